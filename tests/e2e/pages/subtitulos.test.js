// The Subtítulos tool of the Editor's panel against the real program, with
// the fake whisper-cli of tests/fakes as the recogniser: the sources it
// offers, the job it starts and the notice of its end, and the switch to
// dynamic subtitles while the recogniser is still downloading.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startTolvane, browser, openPage, until, listaParaProbar, testClip: clip } = require('../lib/tolvane');
const { fakes } = require('../lib/paths');
const { textosDe } = require('../lib/diccionarios');

let t;
let b;
const vistos = new Set();

test.before(async () => {
  const model = path.join(require('node:os').tmpdir(), 'ggml-prueba-' + process.pid + '.bin');
  fs.writeFileSync(model, 'modelo');
  t = await startTolvane({}, {
    BRENK_WHISPER: path.join(fakes, 'whisper-cli'),
    BRENK_WHISPER_MODEL: model,
    FAKE_WHISPER_TEXTO: 'hola a todos esto es una prueba',
    // Slow enough to leave the tool while the job runs.
    FAKE_WHISPER_MODO: 'lento',
    FAKE_WHISPER_RTF: '1',
  });
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

async function editor(pid) {
  const p = await openPage(b, null);
  await p.page.addInitScript((pid) => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
    localStorage.setItem('brenk.project', pid);
  }, pid);
  p.posts = [];
  p.page.on('request', (r) => {
    const u = new URL(r.url());
    if (r.method() === 'POST' && /\/subtitles(\/modo)?$/.test(u.pathname)) p.posts.push({ path: u.pathname, body: JSON.parse(r.postData()) });
  });
  return p;
}
async function abrir(p, pid) {
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.waitForFunction((pid) => F.ed.state.P && F.ed.state.P.id === pid, pid);
  await p.page.waitForSelector('#edHerramientas .hr-teclas');
  await p.page.click('#edHerramientas [data-tool="subs"]');
}

test('sources, a job that ends under another tool, and the dynamic switch while the recogniser downloads', async () => {
  const src = clip(t.ws, 'charla.mp4', '320x180', 2);
  const p0 = await openPage(b, t.address);
  await p0.page.waitForFunction(() => window.F && F.S.rev > 0);
  const made = await p0.page.evaluate((src) => F.api('/api/projects', { json: { name: 'Charla', srcs: [src] } }), src);
  // A video over the sequence on a track of its own, and a picture on another.
  const png = path.join(t.ws, 'Imágenes', 'foto.png');
  fs.mkdirSync(path.dirname(png), { recursive: true });
  require('node:child_process').execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=64x64', '-frames:v', '1', png]);
  await p0.page.evaluate(([id, src]) => F.api('/api/projects/' + id + '/ops', { json: { ops: [
    { op: 'add_track', type: 'video', name: 'Encima' },
    { op: 'add_overlay', src, start: 0, track: 'Encima' },
    { op: 'add_track', type: 'video', name: 'Fotos' },
    { op: 'add_overlay', src: 'Imágenes/foto.png', start: 0, track: 'Fotos' },
  ], rev: 0 } }), [made.id, src]);
  await p0.ctx.close();

  const p = await editor(made.id);
  const { page } = p;
  await abrir(p, made.id);
  await page.waitForSelector('#hrCuerpo [data-sub="source"]');
  const fuentes = await page.$$eval('#hrCuerpo [data-sub="source"] option', (os) => os.map((o) => o.textContent));
  const encima = await page.evaluate(() => F.ed.state.P.tracks.find((x) => x.name === 'Encima').id);
  assert.deepEqual(fuentes, ['Todo lo que suena', 'Solo ' + encima + ' «Encima»']);
  await textosDe(page, '#edHerramientas', vistos);

  await page.click('#hrCuerpo [data-accion="crear"]');
  await until('the start', () => p.posts.length === 1, 20000);
  assert.deepEqual(p.posts[0].body, { source: 'mezcla', lang: 'es', highlight: true });
  await page.waitForSelector('#hrCuerpo [data-accion="cancelar"]');
  await textosDe(page, '#edHerramientas', vistos);
  await page.click('#edHerramientas [data-tool="zoom"]');
  await until('the notice', async () => (await page.evaluate(() => window.__toasts))
    .some((x) => /^Subtítulos listos: \d+ en la pista .+«Subtítulos»\.$/.test(x.msg)), 60000);
  await page.waitForFunction(() => F.ed.state.P.texts.length > 0);

  // While the recogniser downloads, the project's subtitles still turn dynamic.
  await page.route('**/api/system-check*', (r) => r.fulfill({
    json: { items: [{ key: 'whisper', name: 'whisper.cpp (subtítulos automáticos)', status: 'missing', detail: 'No está instalado.',
      fix: { id: 'whisper', kind: 'download', label: 'Descargar whisper.cpp' }, fixing: true, fixProgress: 0.3 }] },
  }));
  await page.evaluate(() => F.runCheck(true));
  await page.click('#edHerramientas [data-tool="subs"]');
  await page.waitForSelector('#hrCuerpo [data-seg="modo"]');
  assert.match(await page.textContent('#hrCuerpo'), /Descargando whisper\.cpp 30 %/);
  await textosDe(page, '#edHerramientas', vistos);
  await page.click('#hrCuerpo [data-seg="modo"] [data-valor="dinamicos"]');
  await page.waitForFunction(() => F.ed.state.modoSubtitulos === 'dinamicos', null, { timeout: 30000 });
  assert.deepEqual(p.posts[1], { path: '/api/projects/' + made.id + '/subtitles/modo', body: { modo: 'dinamicos', opciones: {} } });
  await page.waitForSelector('#hrCuerpo [data-op="entrega"]');
  await textosDe(page, '#edHerramientas', vistos);
  await p.ctx.close();
});

test('every text the panel showed has its translation', async () => {
  const { traductor } = require('../lib/diccionarios');
  for (const lang of ['en', 'pt']) {
    const tr = traductor(lang);
    const faltan = [...vistos].filter((x) => tr.traducir(x) === null);
    assert.deepEqual(faltan, [], 'texts without an entry in idiomas/' + lang + '.json');
  }
});
