// The view "Narrar con voz" of the Biblioteca tab against the real program:
// the fake edge-tts, Chatterbox's real servidor.py under Debian's python3
// with the stand-in modules of tests/fakes/chatterbox, a fake nvidia-smi
// that reads its card from a file, and a loopback fake of Voicebox.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, until, listaParaProbar, testClip } = require('../lib/tolvane');
const { root, fakes } = require('../lib/paths');

let t;
let b;
let dir;
let vb;
const perfiles = [{ id: 'p1', name: 'Ana', language: 'es', voice_type: 'cloned', sample_count: 2 }];
const gpu = () => path.join(dir, 'gpu.txt');

// The engine folder as an install leaves it, with both models.
function motor(cb) {
  fs.mkdirSync(path.join(cb, 'venv', 'bin'), { recursive: true });
  fs.symlinkSync('/usr/bin/python3', path.join(cb, 'venv', 'bin', 'python'));
  fs.writeFileSync(path.join(cb, 'listo.txt'), 'a'.repeat(40) + '\n');
  fs.copyFileSync(path.join(root, 'chatterbox', 'servidor.py'), path.join(cb, 'servidor.py'));
  for (const [m, t3] of [['es-latam', 't3_es_mx_latam.safetensors'], ['v3', 't3_mtl23ls_v3.safetensors']]) {
    fs.mkdirSync(path.join(cb, 'modelos', m), { recursive: true });
    fs.writeFileSync(path.join(cb, 'modelos', m, 'listo.txt'), m + '\n');
    fs.writeFileSync(path.join(cb, 'modelos', m, t3), 'pesos');
  }
}

test.before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-voz-'));
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(path.join(fakes, 'xdg-open'), path.join(bin, 'xdg-open'));
  fs.writeFileSync(path.join(bin, 'nvidia-smi'), '#!/bin/sh\ncat "' + gpu() + '" 2>/dev/null\nexit 0\n', { mode: 0o755 });
  fs.writeFileSync(gpu(), '');
  motor(path.join(dir, 'chatterbox'));
  vb = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'application/json');
    if (req.url === '/profiles') return res.end(JSON.stringify(perfiles));
    res.statusCode = 404;
    res.end('{"detail":"no"}');
  });
  await new Promise((r) => vb.listen(0, '127.0.0.1', r));
  t = await startTolvane({}, {
    PATH: bin + path.delimiter + process.env.PATH,
    BRENK_EDGE_TTS: path.join(fakes, 'edge-tts'),
    BRENK_CHATTERBOX_DIR: path.join(dir, 'chatterbox'),
    BRENK_VOICEBOX_URL: 'http://127.0.0.1:' + vb.address().port,
    PYTHONPATH: path.join(root, 'tests', 'fakes', 'chatterbox'),
    FAKE_TORCH_DISPOSITIVO: 'cpu',
  });
  testClip(t.ws, 'charla.mp4', '160x90', 10);
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
  if (vb) vb.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// The view open and its catalogue loaded; the bodies of the voice routes noted.
async function panel() {
  const p = await openPage(b, null);
  await p.page.addInitScript(() => localStorage.setItem('brenk.equipoVisto', '1'));
  p.calls = [];
  p.page.on('request', (r) => {
    const u = new URL(r.url());
    if (/^\/api\/(narrar|config|voces)/.test(u.pathname)) p.calls.push({ path: u.pathname, body: r.postData() });
  });
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.evaluate(() => F.switchTab('biblioteca', { herramienta: 'voz' }));
  await p.page.waitForFunction(() => F.voz.state.voces && !F.voz.state.cargando);
  return p;
}
const estado = (page, key) => page.$eval('[data-tarjeta="' + key + '"] .voz-estado', (e) => e.textContent);
const toasts = (page) => page.evaluate(() => window.__toasts.map((x) => x.msg));
const cuerpos = (p, ruta) => p.calls.filter((c) => c.path === ruta).map((c) => JSON.parse(c.body || 'null'));

test('without a usable card the Chatterbox card says so', async () => {
  fs.writeFileSync(gpu(), '');
  const { ctx, page, problems } = await panel();
  assert.equal(await estado(page, 'cb'), 'No disponible en este equipo');
  await page.click('[data-plegar="cb"]');
  await page.waitForSelector('[data-tarjeta="cb"] .voz-cuerpo');
  assert.match(await page.textContent('[data-tarjeta="cb"] .voz-cuerpo'), /Chatterbox necesita una tarjeta NVIDIA/);
  assert.match(await estado(page, 'vb'), /Abierto · 1 voz/);
  assert.deepEqual(await page.evaluate(() => F.voz.sinteticas.map((s) => s.voz)),
    ['es-VE-SebastianNeural', 'es-CO-SalomeNeural', 'es-CO-GonzaloNeural', 'es-MX-DaliaNeural', 'es-ES-AlvaroNeural']);
  await page.screenshot({ path: shot('voz-sin-tarjeta') });
  assert.deepEqual(problems, []);
  await ctx.close();
});

test('a new voice is made, chosen, narrated with and given to Claude', async () => {
  fs.writeFileSync(gpu(), 'NVIDIA GeForce RTX 4070\n');
  const p = await panel();
  const { ctx, page, problems } = p;
  assert.equal(await estado(page, 'cb'), 'Instalado');
  await page.click('[data-plegar="cb"]');
  await page.click('[data-accion="nueva"]');
  await page.waitForFunction(() => { const s = document.getElementById('vozNArchivo'); return s && s.value === 'Videos importados/charla.mp4'; });
  assert.equal(await page.inputValue('#vozNNombre'), 'Mi voz');
  assert.equal(await page.isDisabled('[data-accion="guardar"]'), true);
  await page.check('#vozNPermiso');
  await page.waitForSelector('[data-accion="guardar"]:not([disabled])');
  await page.click('[data-accion="guardar"]');
  await page.waitForFunction(() => F.voz.state.voz === 'chatterbox:Mi voz' && !F.voz.state.nueva);
  assert.equal(await page.inputValue('#vozVoz'), 'chatterbox:Mi voz');
  assert.ok((await toasts(page)).includes('Tu voz quedó guardada en Voces'));
  assert.ok(fs.existsSync(path.join(t.ws, 'Voces', 'Mi voz.wav')));

  await page.fill('#vozTexto', 'Hola, esta es mi voz.');
  await page.waitForSelector('#vozNarrar:not([disabled])');
  await page.click('#vozNarrar');
  await page.waitForFunction(() => F.voz.state.hechas.length === 1, null, { timeout: 120000 });
  assert.deepEqual(cuerpos(p, '/api/narrar').pop(), { texto: 'Hola, esta es mi voz.', nombre: '', voz: 'chatterbox:Mi voz', velocidad: '' });
  assert.ok((await toasts(page)).includes('Narración guardada en Audios'));
  assert.match(await page.textContent('.dl-lista .fila'), /Tu voz: Mi voz/);

  await page.check('#vozClaude');
  await until('the setting', () => cuerpos(p, '/api/config').length === 1);
  assert.deepEqual(cuerpos(p, '/api/config')[0], { vozChatterbox: 'Mi voz' });
  await page.waitForFunction(() => window.__toasts.some((x) => x.msg === 'Claude narrará con tu voz'));
  await page.screenshot({ path: shot('voz-narrada') });
  assert.deepEqual(problems, []);
  await ctx.close();
});

test('one preview at a time: a second one aborts the first, whose late answer never plays', async () => {
  const { ctx, page, problems } = await panel();
  const r = await page.evaluate(async () => {
    const soltar = [];
    const senales = [];
    const sonadas = [];
    const fetch0 = window.fetch;
    window.fetch = (url, opts) => {
      if (!String(url).includes('/api/voces/muestra')) return fetch0(url, opts);
      senales.push(opts.signal);
      // Each answer waits for the test; an aborted request still answers late.
      return new Promise((ok) => soltar.push(() => ok(new Response(new Blob(['RIFF']), { status: 200, headers: { 'Content-Type': 'audio/wav' } }))));
    };
    HTMLMediaElement.prototype.play = function () { sonadas.push(this.src); return Promise.resolve(); };
    const a = document.createElement('div');
    a.innerHTML = F.voz.botonMuestra() + F.voz.botonMuestra();
    document.body.appendChild(a);
    const [b1, b2] = a.querySelectorAll('button');
    F.voz.escuchar(b1, 'es-CO-SalomeNeural');
    const cargando = b1.textContent;
    F.voz.escuchar(b2, 'es-MX-DaliaNeural');
    const tras = { b1: b1.textContent, b2: b2.textContent, abortada: senales[0].aborted };
    soltar[0]();
    await new Promise((x) => setTimeout(x, 50));
    const tarde = sonadas.length;
    soltar[1]();
    await new Promise((x) => setTimeout(x, 50));
    const fin = { b2: b2.textContent, pulsado: b2.getAttribute('aria-pressed'), sonadas: sonadas.length };
    F.voz.detenerMuestra();
    window.fetch = fetch0;
    return { cargando, tras, tarde, fin, despues: b2.textContent };
  });
  assert.equal(r.cargando, 'Cancelar muestra');
  assert.deepEqual(r.tras, { b1: 'Escuchar muestra', b2: 'Cancelar muestra', abortada: true });
  assert.equal(r.tarde, 0);
  assert.deepEqual(r.fin, { b2: 'Detener muestra', pulsado: 'true', sonadas: 1 });
  assert.equal(r.despues, 'Escuchar muestra');
  assert.deepEqual(problems, []);
  await ctx.close();
});

test('a text handed in never replaces a draft, and a deleted profile falls back to Sebastián', async () => {
  const { ctx, page, problems } = await panel();
  assert.equal(await page.evaluate(() => F.voz.preparar('Un texto de Claude')), 'ok');
  assert.equal(await page.inputValue('#vozTexto'), 'Un texto de Claude');
  assert.equal(await page.evaluate(() => F.voz.preparar('otro')), 'borrador');
  assert.equal(await page.inputValue('#vozTexto'), 'Un texto de Claude');
  assert.equal(await page.evaluate(() => F.voz.preparar('x'.repeat(3001))), 'bloqueada');

  await page.selectOption('#vozVoz', 'voicebox:Ana');
  await page.waitForFunction(() => F.voz.state.voz === 'voicebox:Ana');
  perfiles.splice(0, perfiles.length);
  await page.click('[data-plegar="vb"]');
  await page.click('[data-tarjeta="vb"] [data-accion="buscar"]');
  await page.waitForFunction(() => F.voz.state.voz === 'es-VE-SebastianNeural' && !F.voz.state.cargando);
  assert.equal(await page.inputValue('#vozVoz'), 'es-VE-SebastianNeural');
  assert.match(await estado(page, 'vb'), /Abierto · 0 voces/);
  perfiles.push({ id: 'p1', name: 'Ana', language: 'es', voice_type: 'cloned', sample_count: 2 });
  await page.evaluate(() => F.switchTab('generar'));
  assert.equal(await page.evaluate(() => F.voz.preparar('otra cosa')), 'bloqueada');
  assert.deepEqual(problems, []);
  await ctx.close();
});
