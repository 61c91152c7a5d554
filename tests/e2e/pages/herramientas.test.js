// The Editor's tools panel against the real program, with Chromium's fake
// microphone and a fake camera fed from a 16:9 clip made by ffmpeg: voice and
// camera takes, the camera box, colour, zoom and the clip's sound on its own
// track. Batches are read from the operations route's requests.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, calma, shot, until, listaParaProbar, testClip: clip, onlyChromium } = require('../lib/tolvane');

// Until the take under way holds recorded data: its screen or voice, and its camera when it has one.
const grabado = (page) => page.waitForFunction(() => {
  const r = F.tools.state.rec;
  return r && r.chunks.length > 0 && (!r.cam || !r.t1 || r.cam.length > 0);
}, null, { timeout: 30000 });

// Takes are recorded from Chromium's fake camera, microphone and screen, which WebKitGTK has no like of.
const grabando = { skip: onlyChromium };
const { traductor, textosDe } = require('../lib/diccionarios');

let t;
let b;
let clips;
// Every text the panel and its marks over the player showed, for the language test.
const vistos = new Set();
const textos = (page) => textosDe(page, '#edHerramientas, #hrSobre', vistos);

test.before(async () => {
  t = await startTolvane();
  clips = { ancho: clip(t.ws, 'playa.mp4', '320x180', 2), otro: clip(t.ws, 'ciudad.mp4', '320x180', 1), alto: clip(t.ws, 'vertical.mp4', '180x320', 2) };
  const cam = path.join(t.dir, 'camara.y4m');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=15', '-t', '2', '-pix_fmt', 'yuv420p', cam]);
  b = await browser(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--use-file-for-fake-video-capture=' + cam,
    '--autoplay-policy=no-user-gesture-required']);
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

async function proyecto(name, srcs) {
  const p0 = await openPage(b, t.address);
  await p0.page.waitForFunction(() => window.F && F.S.rev > 0);
  const made = await p0.page.evaluate(([name, srcs]) => F.api('/api/projects', { json: { name, srcs } }), [name, srcs]);
  await p0.ctx.close();
  return made;
}

// The page on the Editor tab with the project open. Every batch sent, every
// upload of a take and every toast is recorded; the instants when a recorder
// started and when the main video began to play are noted for the lead.
async function editor(pid, init) {
  const p = await openPage(b, null);
  await p.page.addInitScript((pid) => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
    localStorage.setItem('brenk.project', pid);
    window.__instantes = { rec: [], play: [] };
    const start = MediaRecorder.prototype.start;
    MediaRecorder.prototype.start = function () {
      window.__instantes.rec.push(performance.now());
      return start.apply(this, arguments);
    };
    // Form bodies as the page hands them to fetch: each part's name and file name.
    window.__forms = [];
    const fetch0 = window.fetch;
    window.fetch = function (url, opts) {
      if (opts && opts.body instanceof FormData) {
        window.__forms.push({ url: String(url), parts: [...opts.body.entries()].map(([k, v]) => [k, v.name, v.size]) });
      }
      return fetch0.apply(this, arguments);
    };
    document.addEventListener('playing', (ev) => {
      if (ev.target.id === 'pvA') window.__instantes.play.push(performance.now());
    }, true);
  }, pid);
  if (init) await p.page.addInitScript(init);
  p.ops = [];
  p.records = [];
  p.page.on('request', (r) => {
    const u = new URL(r.url());
    if (r.method() === 'POST' && /\/api\/projects\/[^/]+\/ops$/.test(u.pathname)) p.ops.push(JSON.parse(r.postData()).ops);
    if (r.method() === 'POST' && u.pathname === '/api/record') p.records.push({ kind: u.searchParams.get('kind') });
  });
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.waitForFunction((pid) => F.ed.state.P && F.ed.state.P.id === pid, pid);
  await p.page.waitForSelector('#edHerramientas .hr-teclas');
  return p;
}
const toasts = (page) => page.evaluate(() => window.__toasts);
const elegirClip = (page, i = 0) => page.evaluate((i) => {
  F.ed.state.sel = { type: 'clip', id: F.ed.state.P.clips[i].id };
  F.ed.renderTimeline();
  F.ed.renderInspector();
  F.tools.sync();
}, i);
// The parts of the forms sent to the recording route: name and file name,
// each with some data.
async function partes(page) {
  const forms = (await page.evaluate(() => window.__forms)).filter((f) => f.url.startsWith('/api/record?'));
  return forms.map((f) => f.parts.map(([k, n, size]) => { assert.ok(size > 0); return [k, n]; }));
}

test('a voice take uploads toma.webm and lands with its measured lead; then its voice is cleaned', grabando, async () => {
  const made = await proyecto('Voz', [clips.ancho]);
  // The main video starts playing 0.4 s after it is asked to.
  const p = await editor(made.id, () => {
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      if (this.id !== 'pvA') return play.apply(this, arguments);
      return new Promise((resolve) => setTimeout(resolve, 400)).then(() => play.apply(this, arguments));
    };
  });
  const { page, problems } = p;
  await page.click('#edHerramientas [data-tool="voz"]');
  await page.waitForFunction(() => F.tools.state.streamKind === 'voz');
  await page.waitForFunction(() => parseFloat(document.querySelector('#hrNivel').style.width) > 0);
  await page.fill('#hrGuionTxt', 'Hola, esta es la prueba de la voz.');
  await page.click('#edHerramientas [data-accion="grabar"]');
  await page.waitForSelector('#hrCuenta');
  assert.equal(await page.textContent('#hrCuenta'), '3');
  await page.waitForSelector('#hrBadge', { timeout: 6000 });
  await page.screenshot({ path: shot('herramientas-grabando') });
  await textos(page);
  assert.equal(await page.isDisabled('#edHerramientas [data-tool="color"]'), true);
  await until('the batch', () => p.ops.length === 1, 20000);

  assert.equal(p.records.length, 1);
  assert.equal(p.records[0].kind, 'voz');
  assert.deepEqual(await partes(page), [[['file', 'toma.webm']]]);
  const { rec, play } = await page.evaluate(() => window.__instantes);
  assert.equal(rec.length, 1);
  const lead = (play.find((x) => x >= rec[0]) - rec[0]) / 1000;
  const [op] = p.ops[0];
  const track = await page.evaluate(() => { const tr = F.ed.targetTrack('audio'); return tr ? tr.id : 'Voz'; });
  assert.equal(op.op, 'add_audio');
  assert.match(op.src, /\.(wav|m4a|mp3|webm|ogg|opus)$/);
  assert.deepEqual({ start: op.start, volume: op.volume, track: op.track }, { start: 0, volume: 1, track });
  assert.ok(op.in >= 0.4 && Math.abs(op.in - lead) < 0.03, `in ${op.in}, measured ${lead}`);
  await page.waitForFunction(() => !F.tools.state.rec);
  const aviso = (await toasts(page)).find((x) => x.kind === 'ok');
  assert.match(aviso.msg, /^Toma guardada en Grabaciones y puesta en la pista .+\.$/);
  const audio = await page.evaluate(() => F.ed.state.P.audio);
  assert.equal(audio.length, 1);
  assert.equal(audio[0].in, op.in);
  assert.equal(await page.evaluate(() => F.tools.state.stream), null);

  await textos(page);
  await page.click('#edHerramientas [data-accion="mejorar"]');
  await until('the clean voice', () => p.ops.length === 2, 30000);
  assert.equal(p.ops[1].length, 1);
  assert.equal(p.ops[1][0].op, 'set_audio');
  assert.equal(p.ops[1][0].id, audio[0].id);
  assert.notEqual(p.ops[1][0].src, audio[0].src);
  await page.waitForSelector('#edHerramientas .hr-toma .ayuda');
  await textos(page);
  await page.screenshot({ path: shot('herramientas-voz') });
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await p.ctx.close();
});

test('the camera box of a tall project with a 16:9 camera, and the take placed in it', grabando, async () => {
  const made = await proyecto('Vertical', [clips.alto]);
  const p = await editor(made.id);
  const { page, problems } = p;
  assert.deepEqual(await page.evaluate(() => [F.ed.state.P.width, F.ed.state.P.height]), [1080, 1920]);
  await page.click('#edHerramientas [data-tool="camara"]');
  await page.waitForSelector('#hrCamVivo');
  const box = { x: 0.47, y: 0.825, w: 0.5, h: 0.158 };
  assert.deepEqual(JSON.parse(await page.getAttribute('#hrCamVivo', 'data-rect')), box);
  assert.equal(await page.$eval('#edHerramientas [data-seg="shape"] .on', (e) => e.dataset.valor), 'round');
  await page.screenshot({ path: shot('herramientas-camara') });
  await textos(page);

  // A marked range of one second.
  await page.evaluate(() => { F.ed.state.range = { from: 0.5, to: 1.5 }; F.tools.sync(); });
  await page.click('#edHerramientas [data-accion="grabar"]');
  await until('the batch', () => p.ops.length === 1, 20000);
  assert.equal(p.records.length, 1);
  assert.equal(p.records[0].kind, 'camara');
  assert.deepEqual(await partes(page), [[['file', 'toma.webm']]]);
  const [op] = p.ops[0];
  assert.equal(op.op, 'add_overlay');
  assert.deepEqual({ shape: op.shape, fit: op.fit, volume: op.volume, rect: op.rect }, { shape: 'round', fit: 'cover', volume: 1, rect: box });
  assert.ok(op.start >= 0.5 && op.in >= 0, JSON.stringify(op));
  await page.waitForFunction(() => !F.tools.state.rec);
  assert.ok((await toasts(page)).some((x) => x.msg === 'Toma de cámara guardada y puesta encima del video.'));
  // The take is over: the camera is released and its preview gone.
  assert.equal(await page.$('#hrCamVivo'), null);
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await p.ctx.close();
});

test('a cancelled count and a take without data send nothing', grabando, async () => {
  const made = await proyecto('Nada', [clips.ancho]);
  // A recorder whose device delivers nothing.
  const p = await editor(made.id, () => {
    window.__sinDatos = false;
    const MR = window.MediaRecorder;
    window.MediaRecorder = class extends MR {
      constructor(...a) {
        super(...a);
        this.addEventListener('dataavailable', (ev) => {
          if (!window.__sinDatos) return;
          ev.stopImmediatePropagation();
          window.__tragados = (window.__tragados || 0) + 1;
        });
      }
    };
  });
  const { page, problems } = p;
  await page.click('#edHerramientas [data-tool="voz"]');
  await page.waitForFunction(() => F.tools.state.streamKind === 'voz');
  await page.click('#edHerramientas [data-accion="grabar"]');
  await page.waitForSelector('#hrCuenta');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !F.tools.state.rec);
  assert.deepEqual(await page.evaluate(() => window.__instantes.rec), []);
  // Escape went to the take, not to the editor: the selection stays.
  await elegirClip(page);

  await page.evaluate(() => { window.__sinDatos = true; });
  await page.click('#edHerramientas [data-accion="grabar"]');
  await page.waitForSelector('#hrBadge', { timeout: 6000 });
  // The recorder handed over its first piece, which never reached the take.
  await page.waitForFunction(() => window.__tragados > 0);
  await page.click('#edHerramientas [data-accion="detener"]');
  await page.waitForFunction(() => !F.tools.state.rec);
  await calma(page);
  assert.equal((await page.evaluate(() => window.__instantes.rec)).length, 1);
  assert.deepEqual(p.records, []);
  assert.deepEqual(p.ops, []);
  assert.equal(await page.evaluate(() => F.ed.state.recMute), false);
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await p.ctx.close();
});

test('colour and zoom: presets, sliders, the movement that needs a zoom and the look for every clip', async () => {
  const made = await proyecto('Color', [clips.ancho, clips.otro]);
  const p = await editor(made.id);
  const { page, problems } = p;
  await elegirClip(page);
  await page.click('#edHerramientas [data-tool="zoom"]');
  await textos(page);
  await page.click('#edHerramientas [data-seg="ease"] [data-valor="lineal"]');
  await until('the refusal', async () => (await toasts(page)).some((x) => x.msg === 'Primero elige cuánto acercar'));
  await calma(page);
  assert.deepEqual(p.ops, []);
  const id = await page.evaluate(() => F.ed.state.sel.id);
  await page.click('#edHerramientas [data-zoom="0"]');
  await until('the zoom', () => p.ops.length === 1);
  assert.deepEqual(p.ops[0], [{ op: 'set_clip', id, zoom: { from: 1, to: 1.25, x: 0.5, y: 0.5, ease: 'suave' } }]);
  await page.waitForFunction(() => F.ed.state.P.clips[0].zoom && F.ed.state.P.clips[0].zoom.to === 1.25);
  await page.click('#edHerramientas [data-seg="ease"] [data-valor="lineal"]');
  await until('the movement', () => p.ops.length === 2);
  assert.equal(p.ops[1][0].zoom.ease, 'lineal');
  await page.waitForFunction(() => F.ed.state.P.clips[0].zoom.ease === 'lineal');
  // The next click in the frame sets the point; the movement stays.
  await page.click('#edHerramientas [data-accion="punto"]');
  const caja = await page.$eval('#pvCuadro', (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
  await page.mouse.click(caja.x + caja.w * 0.25, caja.y + caja.h * 0.75);
  await until('the point', () => p.ops.length === 3);
  const z = p.ops[2][0].zoom;
  assert.ok(Math.abs(z.x - 0.25) < 0.01 && Math.abs(z.y - 0.75) < 0.01, JSON.stringify(z));
  assert.deepEqual({ ...z, x: 0, y: 0 }, { from: 1, to: 1.25, x: 0, y: 0, ease: 'lineal' });
  await page.waitForFunction(() => F.ed.state.P.clips[0].zoom.x !== 0.5);

  await page.click('#edHerramientas [data-tool="color"]');
  await page.click('#edHerramientas [data-look="calido"]');
  await until('the preset', () => p.ops.length === 4);
  assert.deepEqual(p.ops[3], [{ op: 'set_clip', id, look: { preset: 'calido', temp: 0.5, saturation: 0.1, exposure: 0.05 } }]);
  await page.waitForFunction(() => (F.ed.state.P.clips[0].look || {}).preset === 'calido');
  await page.waitForSelector('#edHerramientas [data-look="calido"].on');
  assert.equal(await page.textContent('#hrLookTxt-temp'), '+50');
  // Moving a slider is only tried in the preview; releasing it saves.
  await page.$eval('#hrLook-contrast', (el) => { el.value = '20'; el.dispatchEvent(new Event('input', { bubbles: true })); });
  assert.deepEqual(await page.evaluate(() => F.ed.state.try), {
    id, look: { preset: '', exposure: 0.05, contrast: 0.2, saturation: 0.1, temp: 0.5, tint: 0, fade: 0, split: 0, grain: 0, vignette: 0 },
  });
  assert.equal(p.ops.length, 4);
  await page.$eval('#hrLook-contrast', (el) => el.dispatchEvent(new Event('change', { bubbles: true })));
  await until('the sliders', () => p.ops.length === 5);
  assert.deepEqual(p.ops[4], [{ op: 'set_clip', id, look: { preset: '', exposure: 0.05, contrast: 0.2, saturation: 0.1, temp: 0.5, tint: 0, fade: 0, split: 0, grain: 0, vignette: 0 } }]);
  await page.waitForFunction(() => F.ed.state.P.clips[0].look.contrast === 0.2 && !F.ed.state.try);
  await page.screenshot({ path: shot('herramientas-color') });
  await textos(page);

  await page.click('#edHerramientas [data-accion="color-todos"]');
  await until('every clip', () => p.ops.length === 6);
  const look = await page.evaluate(() => F.ed.state.P.clips[0].look);
  const ids = await page.evaluate(() => F.ed.state.P.clips.map((c) => c.id));
  assert.deepEqual(p.ops[5], ids.map((x) => ({ op: 'set_clip', id: x, look })));
  await page.waitForFunction(() => F.ed.state.P.clips[1].look && F.ed.state.P.clips[1].look.contrast === 0.2);
  assert.ok((await toasts(page)).some((x) => x.msg === 'Color aplicado a 2 clips'));
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await p.ctx.close();
});

test('the clip sound on its own track; the panel closed stays closed', async () => {
  const made = await proyecto('Separar', [clips.ancho]);
  const p = await editor(made.id);
  const { page, problems } = p;
  await elegirClip(page);
  for (const k of ['estilo', 'subs', 'separar']) {
    await page.click(`#edHerramientas [data-tool="${k}"]`);
    await textos(page);
  }
  const extraer = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/library/extract-audio');
  await page.click('#edHerramientas [data-accion="separar"]');
  assert.deepEqual(JSON.parse((await extraer).postData()), { path: clips.ancho, format: 'wav' });
  await until('the batch', () => p.ops.length === 1, 20000);
  const id = await page.evaluate(() => F.ed.state.sel.id);
  const [a, m] = p.ops[0];
  assert.equal(p.ops[0].length, 2);
  assert.match(a.src, /\.wav$/);
  assert.deepEqual({ ...a, src: '' }, { op: 'add_audio', src: '', start: 0, in: 0, out: 2, volume: 1, track: 'Sonido separado' });
  assert.deepEqual(m, { op: 'set_clip', id, muted: true });
  await until('the notice', async () => (await toasts(page)).some((x) => x.msg === 'El sonido quedó en la pista «Sonido separado» y el clip, silenciado'));

  await page.click('#edHerramientas [data-accion="cerrar"]');
  assert.equal(await page.evaluate(() => localStorage.getItem('brenk.herramientas')), '0');
  await page.reload();
  await page.waitForFunction(() => window.F && F.ed && F.ed.state.P && !F.checking);
  await page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
  await page.waitForSelector('#edHerramientas .hr-columna');
  await page.screenshot({ path: shot('herramientas-cerrado') });
  await textos(page);
  await page.click('#edHerramientas [data-abrir="zoom"]');
  await page.waitForSelector('#edHerramientas .hr-tecla.on[data-tool="zoom"]');
  assert.notEqual(await page.evaluate(() => localStorage.getItem('brenk.herramientas')), '0');
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await p.ctx.close();
});

test('a screen take with voice and camera goes to the end, its camera over it; without a project only a new one', grabando, async () => {
  const made = await proyecto('Pantalla', [clips.ancho]);
  const p = await editor(made.id);
  const { page, problems } = p;
  await page.click('#edHerramientas [data-tool="pantalla"]');
  assert.deepEqual(await page.$$eval('#edHerramientas [data-seg="lugar"] [data-valor]', (x) => x.map((e) => e.dataset.valor)), ['fin', 'cabezal', 'nuevo']);
  await page.check('#edHerramientas [data-pant="camara"]');
  await textos(page);
  await page.click('#edHerramientas [data-accion="grabar"]');
  await page.waitForSelector('#hrBadge #hrReloj', { timeout: 8000 });
  await page.screenshot({ path: shot('herramientas-pantalla') });
  await textos(page);
  await grabado(page);
  await page.click('#edHerramientas [data-accion="detener"]');
  await until('both batches', () => p.ops.length === 2, 30000);
  assert.deepEqual(p.records.map((r) => r.kind), ['pantalla', 'camara']);
  assert.deepEqual(await partes(page), [[['file', 'toma.webm']], [['file', 'toma.webm']]]);
  const [[clip], [cam]] = p.ops;
  assert.deepEqual(Object.keys(clip), ['op', 'src']);
  assert.equal(clip.op, 'add_clip');
  assert.equal(cam.op, 'add_overlay');
  assert.deepEqual({ volume: cam.volume, shape: cam.shape, fit: cam.fit, rect: cam.rect },
    { volume: 0, shape: 'round', fit: 'cover', rect: { x: 0.65, y: 0.627, w: 0.32, h: 0.32 } });
  assert.ok(cam.start >= 2 && cam.start < 2.5 && cam.in === 0, JSON.stringify(cam));
  await page.waitForFunction(() => !F.tools.state.rec);
  assert.ok((await toasts(page)).some((x) => x.msg === 'Tu cámara quedó encima de la toma'));
  const sel = await page.evaluate(() => [F.ed.state.sel, F.ed.state.P.clips.map((c) => c.id), F.ed.state.t]);
  assert.deepEqual(sel[0], { type: 'clip', id: sel[1][1] });
  assert.ok(sel[2] > 2 && sel[2] < 2.2);

  // With no project open the take can only start a new one.
  await page.evaluate(() => { F.ed.state.P = null; F.ed.state.pid = ''; F.tools.sync(); });
  assert.deepEqual(await page.$$eval('#edHerramientas [data-seg="lugar"] [data-valor]', (x) => x.map((e) => e.dataset.valor)), ['nuevo']);
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await p.ctx.close();
});

test('a screen take at the playhead goes in where the playhead stood; "En un proyecto nuevo" makes a project of it', grabando, async () => {
  const made = await proyecto('Pantalla en el cabezal', [clips.ancho]);
  const p = await editor(made.id);
  const { page } = p;
  const grabar = async () => {
    await page.click('#edHerramientas [data-accion="grabar"]');
    await page.waitForSelector('#hrBadge #hrReloj', { timeout: 8000 });
    await grabado(page);
    await page.click('#edHerramientas [data-accion="detener"]');
    await page.waitForFunction(() => !F.tools.state.rec, null, { timeout: 30000 });
  };
  await page.evaluate(() => F.ed.seek(1));
  await page.click('#edHerramientas [data-tool="pantalla"]');
  await page.click('#edHerramientas [data-seg="lugar"] [data-valor="cabezal"]');
  await grabar();
  await until('the inserted take', () => p.ops.length === 1, 30000);
  const [[ins]] = p.ops;
  assert.deepEqual([ins.op, ins.t, typeof ins.src], ['insert_clip_at', 1, 'string']);
  assert.ok((await toasts(page)).some((x) => x.msg.startsWith('Toma de pantalla guardada en Grabaciones (')));
  const sel = await page.evaluate(() => { const cs = F.ed.clipsWithStart(); const c = cs.find((x) => x.id === F.ed.state.sel.id); return { src: c.src, start: c.start, n: cs.length }; });
  assert.deepEqual([sel.src, sel.start, sel.n], [ins.src, 1, 3]);

  // A new project named after the take's file, opened in the Editor; no batch goes to the old one.
  await page.click('#edHerramientas [data-seg="lugar"] [data-valor="nuevo"]');
  await grabar();
  await page.waitForFunction((id) => F.ed.state.P && F.ed.state.P.id !== id, made.id, { timeout: 30000 });
  const nuevo = await page.evaluate(() => ({ name: F.ed.state.P.name, clips: F.ed.state.P.clips.map((c) => c.src) }));
  assert.equal(nuevo.clips.length, 1);
  assert.equal(nuevo.name, path.basename(nuevo.clips[0]).replace(/\.[^.]+$/, ''));
  assert.equal(p.ops.length, 1);
  await p.ctx.close();
});

test('a video on top starts at the playhead on the target video track and becomes the selection', async () => {
  const made = await proyecto('Encima', [clips.ancho]);
  const p = await editor(made.id);
  const { page, problems } = p;
  await page.evaluate(() => F.ed.seek(1.95));
  const track = await page.evaluate(() => { const tr = F.ed.targetTrack('overlay'); return tr && tr.id; });
  await page.click('#edHerramientas [data-tool="encima"]');
  await textos(page);
  await page.click('#edHerramientas [data-accion="encima"]');
  await page.waitForSelector('#pickerDlg[open]');
  assert.equal(await page.textContent('#pickerTitle'), 'Video o imagen para poner encima');
  await page.click(`#pickerGrid .card[data-path="${clips.otro}"]`);
  await page.click('#pickerOk');
  await until('the batch', () => p.ops.length === 1);
  const want = { op: 'add_overlay', src: clips.otro, start: 1.8 };
  if (track) want.track = track;
  assert.deepEqual(p.ops[0], [want]);
  await page.waitForFunction(() => F.ed.state.sel && F.ed.state.sel.type === 'overlay');
  assert.equal(await page.evaluate(() => F.ed.state.sel.id), await page.evaluate(() => F.ed.state.P.overlays[0].id));
  assert.ok((await toasts(page)).some((x) => x.msg === 'Quedó encima, abajo a la derecha. Arrástralo sobre el video para moverlo.'));
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await p.ctx.close();
});

test('a refused microphone says so in the words of the desktop and offers to try again', grabando, async () => {
  const made = await proyecto('Permiso', [clips.ancho]);
  const p = await editor(made.id, () => {
    window.__pedidos = [];
    navigator.mediaDevices.getUserMedia = (c) => {
      window.__pedidos.push(c);
      return Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
    };
  });
  const { page } = p;
  await page.click('#edHerramientas [data-tool="voz"]');
  await page.waitForSelector('#edHerramientas .hr-error');
  assert.equal(await page.textContent('#edHerramientas .hr-error p'),
    'El escritorio no deja usar el micrófono. Dale permiso en la privacidad del escritorio o del navegador y vuelve a intentarlo.');
  // The voice is taken raw: it is cleaned later, on request.
  const [pedido] = await page.evaluate(() => window.__pedidos);
  assert.deepEqual(pedido, { audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, voiceIsolation: false } });
  await page.click('#edHerramientas [data-accion="reintentar"]');
  await page.waitForFunction(() => window.__pedidos.length === 2);
  await page.click('#edHerramientas [data-accion="grabar"]');
  await page.waitForFunction(() => window.__pedidos.length === 3 && !F.tools.state.rec);
  assert.deepEqual(p.ops, []);
  await page.screenshot({ path: shot('herramientas-permiso') });
  await textos(page);
  await p.ctx.close();
});

// The texts are those the takes showed too.
test('every text the panel showed has its entry in en and pt', grabando, () => {
  for (const s of ['Herramientas', 'Grabando', 'Mejorar voz', 'Grabar la pantalla', 'Separar el audio']) assert.ok(vistos.has(s), s);
  for (const code of ['en', 'pt']) {
    const tr = traductor(code);
    const faltan = [...vistos].filter((s) => tr.traducir(s) === null);
    assert.deepEqual(faltan, [], 'texts without an entry in idiomas/' + code + '.json');
  }
});
