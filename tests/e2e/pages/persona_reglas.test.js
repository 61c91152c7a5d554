// The analysis driver's rules and the object selector, against a stand-in
// analyser (lib/suplente.js) put in place of analizador.js by request
// routing. The program lists a real pending analysis (a layer behind the
// person); its preparation, frames, masks and completion are answered by
// the test, so each rule is seen from the requests the driver makes. The
// waits of the driver (90 s, 30 s, 5 s) run on playwright's page clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, until, listaParaProbar, testClip, shot, brenkEn, onlyChromium } = require('../lib/tolvane');
const { suplente, PAGINA, OTRA } = require('../lib/suplente');

let t;
let b;
let pid;
let cuadroPNG;

const brenk = (...args) => brenkEn(t, ...args);

test.before(async () => {
  t = await startTolvane();
  b = await browser();
  const clip = path.join(t.ws, testClip(t.ws, 'reglas.mp4', '320x180', 2));
  pid = brenk('proyecto', 'nuevo', clip, '--nombre', 'Reglas').out.id;
  const capa = brenk('capa', 'nueva', pid, '--desde', '0', '--hasta', '2');
  assert.equal(capa.code, 0, JSON.stringify(capa.out));
  const ops = brenk('proyecto', 'ops', pid, '--json', JSON.stringify([{ op: 'set_layer', id: capa.out.capa.id, plano: 'detras' }]));
  assert.equal(ops.code, 0, JSON.stringify(ops.out));
  cuadroPNG = execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=64x36', '-frames:v', '1', '-f', 'image2pipe',
    '-c:v', 'png', '-']);
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// A page whose analysis requests are answered by the test: prep is the
// preparation's answer; what the driver asked is noted in the returned record.
async function abrir(prep, o = {}) {
  const { ctx, page, problems } = await openPage(b);
  const n = { preparar: 0, cuadros: [], mascaras: [], listo: [], notas: [], analizador: 0, ocultar: false, sinURL: false };
  if (o.reloj) await page.clock.install();
  await page.addInitScript(() => {
    window.addEventListener('message', (ev) => { if (ev.data && ev.data.otra) (window.__otra = window.__otra || []).push(ev.data.otra); });
  });
  await page.route('**/api/persona/*/preparar', (r) => { n.preparar++; return r.fulfill({ json: prep }); });
  await page.route('**/api/persona/*/cuadro/*', async (r) => {
    n.cuadros.push(Number(r.request().url().split('/').pop()));
    if (o.antesDelCuadro) await o.antesDelCuadro(n).catch(() => { /* the test's own wait says it */ });
    return r.fulfill({ body: cuadroPNG, contentType: 'image/png' });
  });
  await page.route('**/api/persona/*/mascara/*', (r) => {
    n.mascaras.push(Number(r.request().url().split('/').pop()));
    return r.fulfill({ json: { ok: true } });
  });
  await page.route('**/api/persona/*/listo', (r) => {
    n.listo.push(JSON.parse(r.request().postData()));
    return r.fulfill({ json: { ok: true } });
  });
  await page.route('**/analizador.js', (r) => {
    n.analizador++;
    return r.fulfill({ body: suplente(o.modo || ''), contentType: 'text/javascript; charset=utf-8' });
  });
  await page.route('**/analizador.html', (r) => r.fulfill({ body: PAGINA, contentType: 'text/html; charset=utf-8' }));
  await page.route('**/otra.html', (r) => r.fulfill({ body: OTRA, contentType: 'text/html; charset=utf-8' }));
  await page.route('**/nota', (r) => { n.notas.push(JSON.parse(r.request().postData())); return r.fulfill({ body: 'ok' }); });
  await page.route('**/api/state*', async (r) => {
    if (!n.ocultar && !n.sinURL) return r.continue();
    const res = await r.fetch();
    if (res.status() !== 200) return r.fulfill({ response: res });
    const s = await res.json();
    if (n.ocultar) s.personaJobs = [];
    if (n.sinURL) s.personaJobs = s.personaJobs.map((j) => ({ ...j, url: '' }));
    return r.fulfill({ response: res, json: s });
  });
  if (o.antes) await o.antes(n);
  await page.goto(t.address);
  await listaParaProbar(page);
  return { ctx, page, problems, n };
}
// Moves the page's clock on until the condition holds.
async function hasta(page, what, fn, ms) {
  return until(what, async () => { await page.clock.fastForward(ms); return fn(); }, 60000);
}
// The test's answers leave the entry pending in the program, so a completed
// analysis is taken again at once: the first completion is the one looked at.
const esperando = (page) => page.evaluate(() => !F.persona.busy);

const PREP = { frames: 3, width: 64, height: 36, soloCaras: false, modo: 'persona', marca: 0, trazos: null, hechos: [] };

test('an analysis runs frame by frame and completes; the frame goes away', async () => {
  const o = await abrir(PREP);
  try {
    await until('the completion', () => o.n.listo.length >= 1);
    assert.deepEqual(o.n.cuadros.slice(0, 3), [0, 1, 2]);
    assert.deepEqual(o.n.mascaras.slice(0, 3), [0, 1, 2]);
    const face = [0.4, 0.2, 0.2, 0.3, 0.9];
    assert.deepEqual(o.n.listo[0], { frames: 3, caras: [[face], [face], [face]], topes: [0.1, 0.1, 0.1] });
    assert.ok(o.n.notas.every((m) => m.cmd === 'analizar' && m.soloCaras === false));
    await o.page.waitForFunction(() => !document.querySelector('iframe.persona-analizador') && !F.persona.busy);
  } finally {
    await o.ctx.close();
  }
});

test('faces only: no masks and no head tops; taken-over samples need no analyser; no address, no analysis', async () => {
  const caras = await abrir({ ...PREP, frames: 4, soloCaras: true, modo: 'caras' });
  try {
    await until('the faces', () => caras.n.listo.length >= 1);
    assert.deepEqual(caras.n.mascaras, []);
    assert.deepEqual(caras.n.listo[0].topes, []);
    assert.equal(caras.n.listo[0].caras.length, 4);
    assert.ok(caras.n.notas.every((m) => m.soloCaras === true));
  } finally {
    await caras.ctx.close();
  }
  const f = [0.1, 0.1, 0.2, 0.2, 0.8];
  const hechos = await abrir({ ...PREP, hechos: [0, 1, 2].map((i) => ({ i, caras: [f], tope: i ? 0.05 : null })) });
  try {
    await until('the completion', () => hechos.n.listo.length >= 1);
    assert.deepEqual(hechos.n.listo[0], { frames: 3, caras: [[f], [f], [f]], topes: [null, 0.05, 0.05] });
    assert.equal(hechos.n.analizador, 0, 'no analyser frame');
    assert.deepEqual(hechos.n.cuadros, []);
  } finally {
    await hechos.ctx.close();
  }
  const sin = await abrir(PREP, { antes: (n) => { n.sinURL = true; } });
  try {
    await sin.page.evaluate(() => F.poll(true));
    await sin.page.evaluate(() => F.poll(true));
    assert.equal(sin.n.preparar, 0);
    assert.equal(await sin.page.evaluate(() => F.persona.busy), false);
  } finally {
    await sin.ctx.close();
  }
});

// The WebKitGTK driver of the tests offers no page clock.
test('no ready within 90 s, and a silent request, fail with their texts; retry takes the key again', { skip: onlyChromium }, async () => {
  const sinReady = await abrir(PREP, { reloj: true, modo: 'sinready' });
  try {
    await until('the analyser frame', () => sinReady.n.analizador === 1);
    await hasta(sinReady.page, 'the failure', () => sinReady.n.listo.length === 1, 91000);
    assert.deepEqual(sinReady.n.listo[0], { error: 'el analizador no arrancó en 90 s' });
  } finally {
    await sinReady.ctx.close();
  }
  const mudo = await abrir(PREP, { reloj: true, modo: 'mudo' });
  try {
    await until('the first request', () => mudo.n.notas.length === 1);
    await hasta(mudo.page, 'the failure', () => mudo.n.listo.length === 1, 31000);
    assert.deepEqual(mudo.n.listo[0], { error: 'el analizador no respondió a tiempo' });
    await until('the driver to rest', () => esperando(mudo.page));
    const key = await mudo.page.evaluate(() => [...F.persona.failed][0]);
    assert.match(key, /^[0-9a-f]{24}$/);
    // Failed keys are not taken again by the pump.
    await mudo.page.clock.fastForward(5000);
    assert.equal(mudo.n.preparar, 1);
    await mudo.page.evaluate((k) => F.persona.retry(k), key);
    assert.deepEqual(mudo.n.listo[1], { retry: true });
    await until('the key taken again', () => mudo.n.preparar === 2);
  } finally {
    await mudo.ctx.close();
  }
});

test('a frame that navigated elsewhere never receives the frames', { skip: onlyChromium }, async () => {
  // The second frame is handed over once the other page has arrived.
  let page;
  const otra = () => page.evaluate(() => window.__otra || []);
  const o = await abrir(PREP, {
    reloj: true, modo: 'huye',
    antes: async () => {},
    antesDelCuadro: async (n) => { if (n.cuadros.length > 1) await until('the other page', async () => (await otra()).includes('llegue'), 60000); },
  });
  page = o.page;
  try {
    await until('the second frame fetched', () => o.n.cuadros.length >= 2);
    await hasta(o.page, 'the failure', () => o.n.listo.length === 1, 31000);
    assert.deepEqual(o.n.listo[0], { error: 'el analizador no respondió a tiempo' });
    assert.deepEqual(await otra(), ['llegue'], 'the other page got nothing');
  } finally {
    await o.ctx.close();
  }
});

test('a key missing from one poll is tolerated; missing over 5 s stops quietly and is taken again when it returns', { skip: onlyChromium }, async () => {
  const o = await abrir({ ...PREP, frames: 40 }, { reloj: true, modo: 'lento' });
  try {
    await until('the first frame', () => o.n.cuadros.length === 1);
    o.n.ocultar = true;
    await o.page.evaluate(() => F.poll(true));
    o.n.ocultar = false;
    await o.page.evaluate(() => F.poll(true));
    await hasta(o.page, 'more frames', () => o.n.cuadros.length >= 6, 1000);
    o.n.ocultar = true;
    await o.page.evaluate(() => F.poll(true));
    await hasta(o.page, 'the stop', () => esperando(o.page), 1000);
    const vistos = o.n.cuadros.length;
    assert.ok(vistos < 40, 'stopped before the end: ' + vistos);
    assert.deepEqual(o.n.listo, [], 'nothing reported');
    assert.equal(await o.page.evaluate(() => F.persona.failed.size), 0);
    assert.equal(o.n.preparar, 1);
    o.n.ocultar = false;
    await o.page.evaluate(() => F.poll(true));
    await until('the key taken again', () => o.n.preparar === 2);
  } finally {
    await o.ctx.close();
  }
});

test('following an object: from the mark to the end, then back from the mark\'s seeds; a vanished object keeps the seeds', async () => {
  const usuario = [{ quitar: false, puntos: [[0.5, 0.5]] }];
  const o = await abrir({ ...PREP, frames: 20, modo: 'objeto', marca: 10, trazos: usuario });
  try {
    await until('the completion', () => o.n.listo.length >= 1, 60000);
    const orden = [10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0];
    assert.deepEqual(o.n.cuadros.slice(0, 20), orden);
    assert.deepEqual(o.n.mascaras.slice(0, 20), orden);
    assert.deepEqual(o.n.listo[0], { frames: 20, caras: [], topes: [] });
    const semilla = (x) => [{ quitar: false, puntos: [[x, 0.5]] }];
    const vistos = o.n.notas.map((m) => m.trazos);
    assert.deepEqual(vistos[0], usuario, 'the mark sample uses the strokes');
    assert.deepEqual(vistos[1], semilla(0.1));
    assert.deepEqual(vistos[3], semilla(0.12));
    // The fourth answer found almost nothing: the fifth request keeps its seeds.
    assert.deepEqual(vistos[4], semilla(0.12));
    assert.deepEqual(vistos[5], semilla(0.14));
    // The turn backwards starts again from the mark sample's seeds.
    assert.deepEqual(vistos[10], semilla(0.1));
    assert.deepEqual(vistos[11], semilla(0.2));
  } finally {
    await o.ctx.close();
  }
});

// The selector's route installs the object model, which this build does not
// pin: it answers an address that the stand-in serves.
async function dialogo() {
  const o = await abrir(PREP, {
    antes: (n) => n.page,
  });
  await o.page.route('**/api/objeto/selector', (r) => r.fulfill({ json: { url: 'http://localhost:59999/analizador.html' } }));
  await o.page.evaluate((pid) => {
    window.__marcas = undefined;
    F.marcarObjeto({ pid, t: 0.5 }).then((v) => { window.__marcas = v; });
  }, pid);
  await o.page.waitForSelector('#objVista:not([hidden])');
  return o;
}
async function trazo(page, puntos, opts = {}) {
  const box = await page.locator('#objVista').boundingBox();
  const at = (p) => [box.x + p[0] * box.width, box.y + p[1] * box.height];
  await page.mouse.move(...at(puntos[0]));
  await page.mouse.down(opts);
  for (const p of puntos.slice(1)) await page.mouse.move(...at(p));
  await page.mouse.up(opts);
}

test('the object dialog: strokes, the cut-out, the marks text; only removing strokes cannot be used; Escape gives nothing', async () => {
  const o = await dialogo();
  try {
    const usar = () => o.page.isDisabled('#objUsar');
    assert.equal(await usar(), true);
    await o.page.click('#objModo [data-v="quitar"]');
    await trazo(o.page, [[0.7, 0.8]]);
    await until('the removing stroke noted', () => o.page.evaluate(() => document.querySelector('#objInfo').textContent === ''));
    assert.equal(await usar(), true, 'only removing strokes');
    await o.page.click('#objModo [data-v="sumar"]');
    await trazo(o.page, [[0.55, 0.4], [0.56, 0.45]]);
    await o.page.waitForFunction(() => /El objeto ocupa el \d+ % del cuadro\./.test(document.querySelector('#objInfo').textContent));
    await until('the button', async () => !(await usar()));
    await o.page.locator('#objetoDlg').screenshot({ path: shot('objeto-dialogo') });
    // Removing-first order kept: the marks as drawn.
    await o.page.click('#objUsar');
    await o.page.waitForFunction(() => window.__marcas !== undefined);
    assert.equal(await o.page.evaluate(() => window.__marcas), '-70,80; 55,40 56,45');
    assert.equal(await o.page.evaluate(() => document.querySelector('#objetoDlg').open), false);
  } finally {
    await o.ctx.close();
  }
  const e = await dialogo();
  try {
    await e.page.keyboard.press('Escape');
    await e.page.waitForFunction(() => window.__marcas !== undefined);
    assert.equal(await e.page.evaluate(() => window.__marcas), null);
  } finally {
    await e.ctx.close();
  }
});

test('the object dialog keeps 24 strokes of at most 24 points', async () => {
  const o = await dialogo();
  try {
    const largo = [];
    for (let i = 0; i < 30; i++) largo.push([0.05 + i * 0.03, 0.1]);
    await trazo(o.page, largo);
    for (let i = 0; i < 24; i++) await trazo(o.page, [[0.1 + (i % 12) * 0.07, 0.3 + Math.floor(i / 12) * 0.3]]);
    await until('the button', async () => !(await o.page.isDisabled('#objUsar')));
    await o.page.click('#objUsar');
    await o.page.waitForFunction(() => window.__marcas !== undefined);
    const marcas = (await o.page.evaluate(() => window.__marcas)).split('; ');
    assert.equal(marcas.length, 24, 'the 25th stroke is dropped');
    assert.equal(marcas[0].split(' ').length, 24, 'a stroke stops at 24 points');
  } finally {
    await o.ctx.close();
  }
});
