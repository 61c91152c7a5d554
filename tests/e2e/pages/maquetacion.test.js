// How the boxes a new person meets are laid out, at 1280×720 and 1920×1080,
// against the real program: Ajustes keeps Cancelar and Guardar on the right
// of its footer, "Pedir un cambio" keeps its stretch on one line, a film
// request shows its whole name tag, a reply box as wide as its card and
// one-line buttons, the exported versions show the file above when and who
// ("por ti" for the window's own exports), unchecked boxes are drawn light,
// and the system check's ffmpeg row shows its version whole. A screenshot of
// each box goes to build/screenshots/<engine>/.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTolvane, browser, openPage, shot, until, listaParaProbar, testClip, apiEn } = require('../lib/tolvane');

const TAMANOS = [[1280, 720], [1920, 1080]];
const TEMA = 'Un día en la vida de una abeja explicada en 30 segundos';

let t;
let b;
let pid;
let pedido;
test.before(async () => {
  t = await startTolvane();
  const clip = testClip(t.ws, 'tono.mp4', '320x180', 1);
  const made = await apiEn(t, 'POST', '/api/projects', { name: 'Corto', srcs: [clip] });
  pid = (made.project || made).id;
  await apiEn(t, 'POST', '/api/projects/' + pid + '/render', { note: 'primera versión para revisar', format: 'mp4', quality: 'liviana', height: 0, loudness: '' });
  await until('the export', async () => {
    const r = (await apiEn(t, 'GET', '/api/state')).renders[pid];
    return r && !r.running && (r.output || r.error);
  }, 120000);
  pedido = (await apiEn(t, 'POST', '/api/requests', { kind: 'pelicula', maxCost: 0, run: false, brief: {
    topic: TEMA, notes: '', style: '', duration: 30, aspect: '16:9', language: 'Español', voice: '', materials: [], storyboard: false } })).request;
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

async function pagina(w, h, tab) {
  const p = await openPage(b, null, { viewport: { width: w, height: h } });
  await p.page.addInitScript(([tab, pid]) => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', tab);
    localStorage.setItem('brenk.project', pid);
  }, [tab, pid]);
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  return p;
}
const pintado = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
// The boxes of the selectors, as laid out, with the lines their text takes.
function cajas(page, sels) {
  return page.evaluate((sels) => {
    const out = {};
    for (const [k, sel] of Object.entries(sels)) {
      const el = document.querySelector(sel);
      if (!el) { out[k] = null; continue; }
      const r = el.getBoundingClientRect();
      const rango = document.createRange();
      rango.selectNodeContents(el);
      const lineas = new Set([...rango.getClientRects()].filter((x) => x.width > 0).map((x) => Math.round(x.bottom))).size;
      out[k] = { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height,
        lineas, cortado: el.scrollWidth > el.clientWidth + 1, texto: el.textContent.trim() };
    }
    return out;
  }, sels);
}
// How light the middle of an element is drawn (0 black to 255 white), read
// from a screenshot of the window.
async function luz(page, sel) {
  const png = (await page.screenshot()).toString('base64');
  return page.evaluate(async ([png, sel]) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const k = img.naturalWidth / innerWidth;
    const c = document.createElement('canvas');
    c.width = c.height = 6;
    const g = c.getContext('2d');
    g.drawImage(img, (r.left + r.width / 2 - 3) * k, (r.top + r.height / 2 - 3) * k, 6 * k, 6 * k, 0, 0, 6, 6);
    const px = g.getImageData(0, 0, 6, 6).data;
    let sum = 0;
    for (let i = 0; i < px.length; i += 4) sum += (px[i] + px[i + 1] + px[i + 2]) / 3;
    return sum / (px.length / 4);
  }, [png, sel]);
}

for (const [w, h] of TAMANOS) {
  test(`Ajustes, "Pedir un cambio" and the system check at ${w}×${h}`, async () => {
    const { page, ctx, problems } = await pagina(w, h, 'editor');
    await page.click('#btnAjustes');
    await page.waitForSelector('#settings[open]');
    await pintado(page);
    const a = await cajas(page, { pie: '#settings .dlg-pie', equipo: '#setVerEquipo', cancelar: '#setCancelar', guardar: '#setGuardar' });
    assert.ok(Math.abs(a.cancelar.top - a.guardar.top) < 2, JSON.stringify(a));
    assert.ok(a.pie.right - a.guardar.right < 30, 'Guardar stands at the right: ' + JSON.stringify(a));
    assert.ok(a.cancelar.top < a.equipo.bottom, 'Cancelar is on the first row: ' + JSON.stringify(a));
    await page.screenshot({ path: shot(`maquetacion-ajustes-${w}`) });
    await page.evaluate(() => document.querySelector('#settings').close());

    await page.evaluate(() => { F.openNote({ target: { type: 'media', path: 'tono.mp4', name: 'tono.mp4' }, range: { from: 0, to: 2 } }); });
    await page.waitForSelector('#noteDlg[open]');
    await pintado(page);
    const n = await cajas(page, { nombre: '#noteDlg .nota-rango b', desde: '#noteFrom', hasta: '#noteTo' });
    assert.ok(Math.abs(n.desde.top - n.hasta.top) < 2 && n.hasta.top < n.nombre.bottom, '"hasta" on the line of "desde": ' + JSON.stringify(n));
    assert.ok(n.desde.width >= 60 && n.hasta.width >= 60, JSON.stringify(n));
    await page.screenshot({ path: shot(`maquetacion-pedir-cambio-${w}`) });
    await page.evaluate(() => document.querySelector('#noteDlg').close());

    await page.click('#btnEquipo');
    await page.waitForSelector('.fila[data-key="ffmpeg"] .det');
    const f = await cajas(page, { det: '.fila[data-key="ffmpeg"] .det' });
    assert.match(f.det.texto, /^ffmpeg version \S+$/);
    assert.equal(f.det.cortado, false);
    await page.screenshot({ path: shot(`maquetacion-equipo-${w}`) });
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
    await ctx.close();
  });

  test(`a film request and the exported versions at ${w}×${h}`, async () => {
    const { page, ctx, problems } = await pagina(w, h, 'editor');
    await page.waitForSelector('#edInspector [data-version]');
    await page.evaluate(() => document.querySelector('.ed-versiones').scrollIntoView({ block: 'nearest' }));
    await pintado(page);
    const v = await cajas(page, { fila: '.ed-versiones li', archivo: '.ed-versiones li > .btn-enlace', cuando: '.ed-versiones li > .ayuda' });
    assert.equal(v.archivo.texto, 'Corto_v1.mp4');
    assert.equal(v.archivo.lineas, 1);
    assert.ok(v.archivo.width >= v.fila.width * 0.9, 'the file name has the row: ' + JSON.stringify(v));
    assert.ok(v.cuando.top >= v.archivo.bottom - 1, 'when and who below the file: ' + JSON.stringify(v));
    assert.match(v.cuando.texto, /^hace .+ por ti$/);
    // The stored author stays the window's word.
    assert.equal(await page.evaluate(() => F.ed.state.P.versions[0].by), 'tú');
    await page.screenshot({ path: shot(`maquetacion-versiones-${w}`) });

    await page.evaluate((id) => F.switchTab('claude', { request: id }), pedido.id);
    await page.waitForSelector('#clHead [data-a="target"]');
    await page.waitForSelector('#clReply');
    await pintado(page);
    const c = await cajas(page, { nombre: '#clHead [data-a="target"]', caja: '#clReplyBox', respuesta: '#clReply', guardar: '#clReplyBox [data-a="reply"]' });
    assert.equal(c.nombre.texto, pedido.brief.name + '…');
    assert.equal(c.nombre.cortado, false, JSON.stringify(c.nombre));
    assert.ok(c.respuesta.width >= c.caja.width * 0.9, 'the reply box is ' + c.respuesta.width + ' of ' + c.caja.width + ' px');
    assert.equal(c.guardar.lineas, 1, '"Solo guardar" on one line');
    await page.screenshot({ path: shot(`maquetacion-pedido-${w}`) });

    await page.evaluate(() => F.switchTab('generar'));
    await page.waitForSelector('#genEnviar');
    for (const [tipo, caja] of [['music', '#genInstr'], ['image', '#genTrans']]) {
      await page.evaluate((v) => document.querySelector('[data-kind] [data-v="' + v + '"]').click(), tipo);
      await page.waitForSelector(caja);
      assert.equal(await page.evaluate((s) => document.querySelector(s).checked, caja), false);
      await pintado(page);
      const claro = await luz(page, caja);
      assert.ok(claro > 170, caja + ' unchecked is drawn at ' + Math.round(claro) + ' of 255');
      await page.screenshot({ path: shot(`maquetacion-casilla-${tipo}-${w}`) });
    }
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
    await ctx.close();
  });
}
