// What the person meets in the window, in both engines: every dialog shows
// its body, the status dots have their colours, the Library's tool views
// fill the main area, an H.264/AAC clip plays in the preview and a look
// colours it. Screenshots of each dialog go to build/screenshots/<engine>/.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTolvane, browser, openPage, shot, listaParaProbar, testClip } = require('../lib/tolvane');

let t;
let b;
let clip;
test.before(async () => {
  t = await startTolvane();
  clip = testClip(t.ws, 'barras.mp4', '320x180', 3);
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

async function pagina(tab = 'biblioteca', pid = '') {
  const p = await openPage(b, null);
  await p.page.addInitScript(([tab, pid]) => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', tab);
    if (pid) localStorage.setItem('brenk.project', pid);
  }, [tab, pid]);
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  return p;
}

// The open dialog's body and one control inside it, as laid out: the control
// must be the element found at its own centre.
function medir(page, dlg, control) {
  return page.evaluate(([dlg, control]) => {
    const d = document.querySelector(dlg);
    const body = d.querySelector('.dlg-cuerpo');
    const c = d.querySelector(control);
    c.scrollIntoView({ block: 'nearest' });
    const r = c.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { open: d.open, body: body.getBoundingClientRect().height, content: body.scrollHeight, control: r.height, reached: !!hit && (hit === c || c.contains(hit)) };
  }, [dlg, control]);
}

test('every dialog shows its body with the controls in it', async () => {
  const { page, ctx, problems } = await pagina();
  const casos = [
    { name: 'ajustes', dlg: '#settings', control: '#secApariencia > summary', open: () => page.click('#btnAjustes') },
    { name: 'equipo', dlg: '#checkDlg', control: '#checkSummary', open: () => page.click('#btnEquipo') },
    { name: 'exportar', dlg: '#exportDlg', control: '#expRes', open: () => page.evaluate(() => { F.exportDialog({ name: 'Prueba', width: 1280, height: 720 }, 30); }) },
    { name: 'pedir-cambio', dlg: '#noteDlg', control: '#noteText',
      open: () => page.evaluate(() => { F.openNote({ target: { type: 'media', path: 'a.mp4', name: 'a.mp4' }, range: { from: 0, to: 2 } }); }) },
    { name: 'nueva-pelicula', dlg: '#filmDlg', control: '#filmTopic', open: () => page.evaluate(() => { F.newFilm(); }) },
  ];
  for (const c of casos) {
    await c.open();
    await page.waitForSelector(c.dlg + '[open]');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const m = await medir(page, c.dlg, c.control);
    assert.ok(m.body > 40, c.name + ': the body is ' + m.body + ' px high');
    assert.ok(m.body >= Math.min(m.content, 200), c.name + ': the body shows ' + m.body + ' of ' + m.content + ' px');
    assert.ok(m.control > 0 && m.reached, c.name + ': ' + c.control + ' cannot be reached');
    await page.screenshot({ path: shot('dialogo-' + c.name) });
    await page.evaluate((sel) => document.querySelector(sel).close(), c.dlg);
  }
  // The forms of a request have the dialog's own layout: a label above its field.
  await page.evaluate(() => { F.newFilm(); });
  await page.waitForSelector('#filmDlg[open]');
  const pos = await page.evaluate(() => {
    const ta = document.querySelector('#filmTopic').getBoundingClientRect();
    const lbl = document.querySelector('#filmTopic').closest('label').querySelector('span').getBoundingClientRect();
    const ok = document.querySelector('#filmSave').getBoundingClientRect();
    const d = document.querySelector('#filmDlg').getBoundingClientRect();
    return { labelAbove: lbl.bottom <= ta.top + 1, inset: d.right - ok.right };
  });
  assert.deepEqual([pos.labelAbove, pos.inset >= 10], [true, true]);
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await ctx.close();
});

test('the status dots have the colour of their status', async () => {
  const { page, ctx } = await pagina();
  await page.route('**/api/system-check*', (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ items: [{ key: 'ffmpeg', name: 'ffmpeg', status: 'ok', detail: 'listo' }] }),
  }));
  await page.evaluate(() => { F.checkItems = []; });
  await page.click('#btnEquipo');
  await page.waitForSelector('.fila[data-key="ffmpeg"] .dot');
  const colores = await page.evaluate(() => {
    const out = { fila: getComputedStyle(document.querySelector('.fila[data-key="ffmpeg"] .dot')).backgroundColor };
    const span = document.createElement('span');
    document.body.appendChild(span);
    for (const k of ['ok', 'warn', 'missing', 'hecho', 'error', 'en_curso', 'necesita_respuesta']) {
      span.className = 'dot dot-' + k;
      out[k] = getComputedStyle(span).backgroundColor;
    }
    span.remove();
    return out;
  });
  const grey = 'rgb(136, 136, 136)';
  assert.deepEqual(Object.keys(colores).filter((k) => colores[k] === grey), [], JSON.stringify(colores));
  assert.equal(colores.fila, colores.ok);
  assert.equal(colores.hecho, colores.ok);
  assert.equal(colores.error, colores.missing);
  assert.equal(new Set([colores.ok, colores.warn, colores.missing, colores.en_curso]).size, 4, JSON.stringify(colores));
  await ctx.close();
});

test('the Library\'s tool views and the empty-folder message fill the main area', async () => {
  const { page, ctx } = await pagina();
  const ancho = (sel) => page.evaluate((sel) => document.querySelector(sel).getBoundingClientRect().width, sel);
  // The grid is laid out once the Library's first list arrives.
  await page.waitForFunction(() => document.querySelector('#bibGrid').getBoundingClientRect().width > 0);
  const main = await ancho('#bibGrid');
  assert.ok(main > 600, 'the main area is ' + main + ' px');
  const film = await page.evaluate(() => (F.S.config.folders || []).find((f) => f.kind === 'film').key);
  await page.click(`#bibRail [data-f="${film}"]`);
  await page.waitForSelector('#bibGrid .vacio');
  assert.ok(await ancho('#bibGrid .vacio') > main * 0.9, 'the empty-folder message is ' + (await ancho('#bibGrid .vacio')) + ' px');
  for (const [tool, field] of [['descargar', '#dlURL'], ['extraer', '#bibGrid > *']]) {
    await page.evaluate((h) => F.switchTab('biblioteca', { herramienta: h }), tool);
    await page.waitForSelector(field);
    const w = await ancho(field);
    assert.ok(w > main * 0.5, tool + ': ' + field + ' is ' + w + ' px of ' + main);
    await page.screenshot({ path: shot('biblioteca-' + tool) });
  }
  await ctx.close();
});

// The preview's clip as the person sees it: the page draws a screenshot of
// the window into a canvas and counts the pixels of the preview's box.
async function colorDelPreview(page) {
  const png = (await page.screenshot()).toString('base64');
  return page.evaluate(async (png) => {
    const r = document.querySelector('#pvFotoA').getBoundingClientRect();
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const k = img.naturalWidth / innerWidth;
    const c = document.createElement('canvas');
    c.width = Math.round(r.width * k);
    c.height = Math.round(r.height * k);
    const g = c.getContext('2d');
    g.drawImage(img, r.left * k, r.top * k, r.width * k, r.height * k, 0, 0, c.width, c.height);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let bright = 0;
    let blue = 0;
    let warm = 0;
    for (let i = 0; i < px.length; i += 4) {
      const [R, G, B] = [px[i], px[i + 1], px[i + 2]];
      if (R + G + B < 90) continue;
      bright++;
      if (B > R + 12) blue++;
      if (R >= G - 6 && G >= B - 6 && R > B + 6) warm++;
    }
    return { bright, blue: blue / Math.max(bright, 1), warm: warm / Math.max(bright, 1) };
  }, png);
}

// The Editor with a project of the test clip.
// The project is made by the program's route and remembered, so the tab opens it itself.
async function conBarras() {
  const res = await fetch(t.base + '/api/projects', {
    method: 'POST', headers: { 'X-Token': t.token, 'Content-Type': 'application/json' }, body: JSON.stringify({ name: 'Barras', srcs: [clip] }),
  });
  const made = await res.json();
  const id = (made.project || made).id;
  const p = await pagina('editor', id);
  await p.page.waitForFunction((id) => F.ed.state.P && F.ed.state.P.id === id, id);
  return p;
}
async function verEn(page, t) {
  await page.evaluate((t) => F.ed.seek(t), t);
  await page.waitForFunction(() => { const v = document.querySelector('#pvA'); return v.readyState >= 2 && !v.seeking; });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

test('an H.264/AAC clip plays in the preview', async () => {
  const { page, ctx } = await conBarras();
  // Played as the person plays it: a click, which the engine's autoplay rule asks for.
  await page.click('#pvPlay');
  // Frames of the playing video drawn into a canvas: one has colour.
  const visto = await page.waitForFunction(() => {
    const v = document.querySelector('#pvA');
    if (!v || v.readyState < 2 || v.paused || !v.videoWidth) return false;
    const c = document.createElement('canvas');
    c.width = 64;
    c.height = 36;
    const g = c.getContext('2d');
    g.drawImage(v, 0, 0, 64, 36);
    const px = g.getImageData(0, 0, 64, 36).data;
    let max = 0;
    for (let i = 0; i < px.length; i += 4) max = Math.max(max, px[i], px[i + 1], px[i + 2]);
    return max > 60 ? { w: v.videoWidth, t: v.currentTime, max } : false;
  }, null, { timeout: 20000 });
  assert.equal((await visto.jsonValue()).w, 320);
  await page.screenshot({ path: shot('editor-reproduce') });
  await ctx.close();
});

// The preview as the screen shows it: in WebKitGTK the look reaches the
// video through the page's own drawing, as the SVG filter does in Chromium.
test('a sepia look colours the preview', async () => {
  const { page, ctx } = await conBarras();
  await verEn(page, 1);
  const sin = await colorDelPreview(page);
  assert.ok(sin.bright > 1000 && sin.blue > 0.1, 'without a look: ' + JSON.stringify(sin));
  const id = await page.evaluate(() => F.ed.state.P.clips[0].id);
  await page.evaluate((id) => F.ed.ops([{ op: 'set_clip', id, look: { preset: 'sepia', saturation: -1, temp: 1, fade: 0.15, contrast: 0.05 } }]), id);
  await page.waitForFunction(() => (F.ed.state.P.clips[0].look || {}).preset === 'sepia');
  await verEn(page, 1.5);
  const con = await colorDelPreview(page);
  await page.screenshot({ path: shot('editor-sepia') });
  assert.ok(con.blue < 0.02 && con.warm > 0.8, 'with sepia: ' + JSON.stringify(con));
  await ctx.close();
});

test('small things a new user met: the work folder chooser, the filters, the import notice, the picker', async () => {
  const { page, ctx } = await pagina();
  // No window to show a folder chooser over: the chooser is not offered, and
  // the folder's path is written in its field.
  await page.click('#btnAjustes');
  await page.click('#secCarpeta > summary');
  assert.equal(await page.isVisible('#setCambiarCarpeta'), false);
  await page.keyboard.press('Escape');

  // The import notice goes once the files are in.
  const f = require('node:path').join(t.dir, 'nota.wav');
  require('node:child_process').execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine', '-t', '0.2', f]);
  await page.click('#bibRail [data-f="audios"]');
  await page.setInputFiles('#bibArchivos', f);
  await page.waitForFunction(() => window.__toasts.some((x) => x.msg === '1 archivo importado'));
  await page.waitForFunction(() => ![...document.querySelectorAll('.toast')].some((e) => /Importando/.test(e.textContent)));

  // The picker opened again shows no choice while its list loads.
  let suelta;
  const detenida = new Promise((r) => { suelta = r; });
  const primero = page.evaluate(() => F.pickMedia('Elegir', ['audio'], true));
  await page.waitForSelector('#pickerGrid .card');
  await page.click('#pickerGrid .card');
  assert.equal(await page.textContent('#pickerHint'), '1 elegido');
  await page.click('#pickerOk');
  assert.equal((await primero).length, 1);
  await page.route('**/api/library*', async (route) => { await detenida; await route.continue(); });
  const segundo = page.evaluate(() => F.pickMedia('Elegir', ['audio'], true));
  await page.waitForSelector('#pickerDlg[open]');
  assert.deepEqual([await page.textContent('#pickerHint'), await page.isDisabled('#pickerOk')], ['', true]);
  suelta();
  await page.waitForSelector('#pickerGrid .card');
  await page.keyboard.press('Escape');
  assert.deepEqual(await segundo, []);
  await page.unroute('**/api/library*');

  // The requests' filters show which one is chosen.
  await page.click('[data-tab="claude"]');
  await page.waitForSelector('#clFiltro [data-f="all"]');
  await page.click('#clFiltro [data-f="all"]');
  const fondo = (sel) => page.$eval(sel, (e) => getComputedStyle(e).backgroundColor);
  assert.notEqual(await fondo('#clFiltro [data-f="all"]'), await fondo('#clFiltro [data-f="open"]'));
  await ctx.close();
});
