// The interface language in the page: the dictionary script of the chosen
// language, the translation of what is drawn, the person's own texts left
// alone, and every text the shell shows present in both dictionaries.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTolvane, browser, openPage, listaParaProbar } = require('../lib/tolvane');
const { traductor } = require('../lib/diccionarios');

let b;
test.before(async () => { b = await browser(); });
test.after(async () => { if (b) await b.close(); });

async function pageIn(t) {
  const p = await openPage(b, null);
  await p.page.addInitScript(() => localStorage.setItem('brenk.equipoVisto', '1'));
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
  return p;
}

test('in English the page translates what it draws, and only that', async () => {
  const t = await startTolvane({ idioma: 'en' });
  try {
    const { ctx, page, problems } = await pageIn(t);
    assert.deepEqual(await page.evaluate(() => [brenkIdioma.idioma, brenkIdioma.locale, document.documentElement.lang]),
      ['en', 'en-US', 'en']);
    assert.equal(await page.textContent('#btnAjustes .lbl'), 'Settings');
    assert.equal(await page.getAttribute('#vistaToggle', 'data-tip'), 'Compact view');
    assert.equal(await page.evaluate(() => F.S.config.idiomaActivo), 'en');
    const got = await page.evaluate(async () => {
      const box = document.createElement('div');
      box.innerHTML = '<p id="a">Importando 12 archivos…</p><p id="b">1.234 archivos importados</p>' +
        '<p id="c">muchos archivos importados</p><textarea id="d" placeholder="Buscar por nombre">Ajustes</textarea>' +
        '<p id="e" translate="no">Ajustes</p><div id="f" contenteditable="true">Ajustes</div>' +
        '<button id="g" title="Cerrar" aria-label="Cerrar">Guardar</button>';
      document.querySelector('#pane-generar').appendChild(box);
      await new Promise((r) => setTimeout(r, 50));
      const text = (id) => document.getElementById(id).textContent;
      const before = text('a');
      // A text changed later is translated again; what the translation wrote is not.
      document.querySelector('#a').firstChild.data = 'Cancelar';
      document.querySelector('#g').setAttribute('data-tip', 'Elegir');
      document.querySelector('#d').value = 'Guardar';
      await new Promise((r) => setTimeout(r, 50));
      return {
        a: before, a2: text('a'), b: text('b'), c: text('c'), d: text('d'), dv: document.querySelector('#d').value,
        dp: document.querySelector('#d').placeholder, e: text('e'), f: text('f'), g: text('g'),
        gt: document.querySelector('#g').title, ga: document.querySelector('#g').getAttribute('aria-label'),
        gd: document.querySelector('#g').dataset.tip, t: brenkIdioma.t('Ajustes guardados'), title: document.title,
      };
    });
    assert.deepEqual(got, {
      a: 'Importing 12 files…', a2: 'Cancel', b: '1.234 files imported', c: 'muchos archivos importados',
      d: 'Ajustes', dv: 'Guardar', dp: 'Search by name', e: 'Ajustes', f: 'Ajustes', g: 'Save', gt: 'Close', ga: 'Close',
      gd: 'Choose', t: 'Settings saved', title: 'Tolvane',
    });
    // A message from the program, shown in a notice, arrives translated too.
    await page.evaluate(async () => {
      try { await F.api('/api/projects/nada'); } catch (e) { F.toast(e.message, 'err'); }
    });
    await page.waitForSelector('.toast-err');
    assert.match(await page.textContent('.toast-err'), /^project not found/);
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
    await ctx.close();
  } finally {
    await t.stop();
  }
});

test('in Spanish nothing is translated, and every text shown has its entry in en and pt', async () => {
  const t = await startTolvane({ idioma: 'es' });
  try {
    const { ctx, page } = await pageIn(t);
    const js = await (await page.request.get(t.base + '/idioma/textos.js')).text();
    assert.equal(js, '// El diccionario de la ventana (idioma). Lo usa js/idioma.js.\nwindow.BRENK_IDIOMA = {"idioma":"es"};\n');
    assert.equal(await page.evaluate(() => brenkIdioma.locale), 'es-CO');
    // Every dialog of the shell drawn, with every section open; the system
    // check with the rows its route gives (details are data: versions, paths).
    const textos = new Set();
    const recoger = async () => {
      const found = await page.evaluate((attrs) => {
        const out = [];
        const skip = (el) => el.closest('[translate="no"], [data-dato], script, style, textarea, svg') ||
          el.closest('[hidden]') || (el.closest('dialog') && !el.closest('dialog').open);
        const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n = w.nextNode(); n; n = w.nextNode()) {
          if (!skip(n.parentElement) && /[A-Za-z\u00C0-\u00FF]/.test(n.data)) out.push(n.data.trim());
        }
        for (const el of document.body.querySelectorAll('*')) {
          if (skip(el)) continue;
          for (const a of attrs) {
            const v = el.getAttribute(a);
            if (v && /[A-Za-z\u00C0-\u00FF]/.test(v)) out.push(v.trim());
          }
        }
        return out;
      }, ['title', 'placeholder', 'aria-label', 'alt', 'data-tip']);
      for (const s of found) textos.add(s.replace(/\s+/g, ' '));
    };
    await recoger();
    await page.click('#btnAjustes');
    for (const id of ['secApariencia', 'secClaude', 'secProveedores', 'secCarpeta', 'secAyuda', 'secActualizaciones']) {
      await page.click('#' + id + ' > summary');
      await recoger();
    }
    await page.keyboard.press('Escape');
    await page.click('#btnEquipo');
    await page.waitForSelector('#checkList .grupo');
    await recoger();
    await page.keyboard.press('Escape');
    await page.evaluate(() => F.toast('Ajustes guardados'));
    await recoger();
    // The Editor with a project, and the export dialog in each of its forms.
    const made = await page.evaluate(() => F.api('/api/projects', { json: { name: 'Prueba', srcs: [] } }));
    await page.evaluate((id) => F.modules.editor.open(id), made.id);
    await page.waitForFunction(() => F.ed.state.P);
    await recoger();
    const dlg = page.evaluate(() => F.exportDialog({ name: 'Prueba', width: 1920, height: 1080 }, 60));
    await page.waitForSelector('#exportDlg[open]');
    for (const uso of ['redes', 'mensajes', 'guardar', 'editar', 'audio']) {
      await page.click('#expUsos [data-uso="' + uso + '"]');
      await recoger();
    }
    for (const f of ['wav', 'hevc', 'webm']) {
      await page.click('#expFormatos [data-v="' + f + '"]');
      await recoger();
    }
    await page.click('#expCalidades [data-v="tamano"]');
    await page.fill('#expMB', '1');
    await recoger();
    await page.fill('#expMB', '50');
    await recoger();
    await page.click('#expFormatos [data-v="mp4"]');
    await page.click('#expCalidades [data-v="media"]');
    await recoger();
    await page.keyboard.press('Escape');
    assert.equal(await dlg, null);
    assert.ok(textos.has('¿Para qué es?'));
    assert.ok(textos.has('Proveedores de video e imagen'));
    for (const code of ['en', 'pt']) {
      const tr = traductor(code);
      const faltan = [...textos].filter((s) => tr.traducir(s) === null);
      assert.deepEqual(faltan, [], 'texts without an entry in idiomas/' + code + '.json');
    }
    await ctx.close();
  } finally {
    await t.stop();
  }
});
