// The Generate tab against the real program, whose providers are a fake on
// loopback: the starting model by key, the composer's rules, references by
// picker, drop and paste, the region mark, sending, and the gallery of jobs
// as the state poll brings them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, shot, until, listaParaProbar } = require('../lib/tolvane');

let b;
let fake;
let fixtures;
const seen = [];
// What the fake Sand.AI answers for each generation id.
const sandStatus = {};

function media(dir) {
  const out = {};
  const ff = (args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
  out.png = path.join(dir, 'ancha.png');
  ff(['-f', 'lavfi', '-i', 'testsrc2=size=1600x900', '-frames:v', '1', out.png]);
  out.jpg = path.join(dir, 'chica.jpg');
  ff(['-f', 'lavfi', '-i', 'testsrc2=size=320x240', '-frames:v', '1', out.jpg]);
  out.mp4 = path.join(dir, 'clip.mp4');
  ff(['-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', out.mp4]);
  out.wav = path.join(dir, 'tono.wav');
  ff(['-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '3', out.wav]);
  return out;
}

test.before(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-generar-'));
  fixtures = { dir, ...media(dir) };
  const mp4 = fs.readFileSync(fixtures.mp4);
  let nextId = 1;
  fake = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      const u = new URL(req.url, 'http://x');
      seen.push({ method: req.method, path: u.pathname, body });
      const json = (status, v) => { res.writeHead(status, { 'Content-Type': 'application/json' }); res.end(JSON.stringify(v)); };
      if (req.method === 'POST' && u.pathname === '/v2/generations') return json(200, { id: nextId++ });
      const g = /^\/v2\/generations\/(\d+)$/.exec(u.pathname);
      if (g) {
        const s = sandStatus[g[1]] || 'queued';
        const base = 'http://127.0.0.1:' + fake.address().port;
        const out = s === 'succeeded' ? { output: { videoUrl: base + '/archivos/' + g[1] + '.mp4', urlExpiresAt: new Date(Date.now() + 3600e3).toISOString() } } : {};
        return json(200, { id: g[1], status: s, ...out });
      }
      if (u.pathname.startsWith('/archivos/')) { res.writeHead(200, { 'Content-Type': 'video/mp4' }); return res.end(mp4); }
      if (req.method === 'POST' && u.pathname === '/interactions') return json(200, { id: 'g' + nextId++, status: 'in_progress' });
      if (u.pathname.startsWith('/interactions/')) return json(200, { id: u.pathname.split('/').pop(), status: 'in_progress' });
      json(404, { error: { message: 'no' } });
    });
  });
  await new Promise((r) => fake.listen(0, '127.0.0.1', r));
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (fake) fake.close();
  if (fixtures) fs.rmSync(fixtures.dir, { recursive: true, force: true });
});

function providers(keys) {
  const base = 'http://127.0.0.1:' + fake.address().port;
  return { SAND_API_BASE: base, GEMINI_API_BASE: base, OPENROUTER_API_BASE: base, BRENK_FAST: '1', ...keys };
}

async function generar(t, before) {
  const p = await openPage(b, null);
  await p.page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'generar');
  });
  if (before) await before(p.page);
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.waitForSelector('#genEnviar');
  return p;
}
const estado = (page) => page.evaluate(() => JSON.parse(JSON.stringify(F.modules.generar.state())));
const clic = (page, sel) => page.evaluate((s) => document.querySelector(s).click(), sel);
const tip = (page) => page.evaluate(() => document.querySelector('#genEnviar').dataset.tip || '');

// A file into the tab as a drop on the given drop zone, or a paste into the prompt.
async function soltar(page, file, name, zona = 'refs', tipo = 'image/png') {
  const bytes = fs.readFileSync(file).toString('base64');
  await page.evaluate(({ bytes, name, zona, tipo }) => {
    const raw = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([raw], name, { type: tipo }));
    const target = zona === 'pegar' ? document.querySelector('#genPrompt') : document.querySelector('[data-drop="' + zona + '"]');
    if (zona === 'pegar') {
      const ev = new Event('paste', { bubbles: true, cancelable: true });
      Object.defineProperty(ev, 'clipboardData', { value: dt });
      target.dispatchEvent(ev);
    } else {
      const ev = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(ev, 'dataTransfer', { value: dt });
      target.dispatchEvent(ev);
    }
  }, { bytes, name, zona, tipo });
}
const subidas = (page, kind = 'refs') => page.evaluate((k) => F.modules.generar.state()[k].map((r) => r.status + ':' + r.name), kind);

test('the starting model follows the keys, and each composer is drawn', async () => {
  const google = await startTolvane({}, providers({ GEMINI_API_KEY: 'gk-prueba' }));
  try {
    const { page, problems, ctx } = await generar(google);
    assert.equal((await estado(page)).model, 'omni-1.2');
    assert.equal(await page.getAttribute('.gen-modelo.on', 'data-modelo'), 'omni-1.2');
    await page.screenshot({ path: shot('generar-video') });
    await clic(page, '[data-kind] [data-v="image"]');
    await page.screenshot({ path: shot('generar-imagen') });
    await clic(page, '[data-kind] [data-v="music"]');
    await page.screenshot({ path: shot('generar-musica') });
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
    await ctx.close();
  } finally {
    await google.stop();
  }
  const or = await startTolvane({}, providers({ OPENROUTER_API_KEY: 'or-prueba' }));
  try {
    const { page, ctx } = await generar(or);
    assert.equal((await estado(page)).model, 'wan-3.0');
    await ctx.close();
  } finally {
    await or.stop();
  }
});

test('the composer\'s rules, references and sending', async () => {
  const t = await startTolvane({}, providers({ GEMINI_API_KEY: 'gk-prueba' }));
  try {
    const { page, problems, ctx } = await generar(t);
    // Without the provider's key the button says which one is missing.
    await clic(page, '[data-modelo="wan-3.0"]');
    await page.evaluate(() => { const p = document.querySelector('#genPrompt'); p.value = 'un faro'; p.dispatchEvent(new Event('input', { bubbles: true })); });
    assert.equal(await tip(page), 'Agrega tu key de OpenRouter en Ajustes');
    await clic(page, '#genEnviar');
    await until('the reason as a notice', () => page.evaluate(() => window.__toasts.some((x) => x.msg === 'Agrega tu key de OpenRouter en Ajustes')));
    // 20 s, then a model limited to 15 s.
    await page.evaluate(() => { const r = document.querySelector('#genDur'); r.value = '20'; r.dispatchEvent(new Event('change', { bubbles: true })); });
    assert.equal((await estado(page)).duration, 20);
    await clic(page, '[data-modelo="omni-1.2"]');
    assert.equal((await estado(page)).duration, 15);

    // A ".txt" drop is refused; a pasted picture takes its own name.
    await soltar(page, fixtures.jpg, 'nota.txt', 'refs', 'text/plain');
    await until('the refusal', () => page.evaluate(() => window.__toasts.some((x) => x.msg === 'nota.txt: formato no soportado')));
    await soltar(page, fixtures.jpg, 'chica.jpg');
    await soltar(page, fixtures.png, 'image.png', 'pegar');
    await until('both uploads', async () => (await subidas(page)).every((s) => s.startsWith('ok:')) && (await subidas(page)).length === 2);
    const names = (await subidas(page)).map((s) => s.slice(3));
    assert.equal(names[0], 'chica.jpg');
    assert.match(names[1], /^pegada-\d+-0\.png$/);

    // Dragging the second reference onto the first puts it first.
    await page.evaluate(() => {
      const refs = document.querySelectorAll('.gen-ref[data-donde="refs"]');
      const dt = new DataTransfer();
      const ev = (type, el) => { const e = new Event(type, { bubbles: true, cancelable: true }); Object.defineProperty(e, 'dataTransfer', { value: dt }); el.dispatchEvent(e); };
      ev('dragstart', refs[1]);
      ev('drop', refs[0]);
    });
    const order = (await estado(page)).refs.map((r) => r.sha);
    assert.match((await estado(page)).refs[0].name, /^pegada-/);

    // Two variations ask first, with the total; sending posts exactly the video members.
    await clic(page, '[data-count] [data-v="2"]');
    await clic(page, '#genEnviar');
    await page.waitForSelector('#confirmDlg[open]');
    assert.equal(await page.textContent('#confirmTitle'), '¿Generar 2 videos?');
    assert.match(await page.textContent('#confirmText'), /^Se crearán 2 videos de 15 s con Gemini Omni 1\.2\. Costo estimado: US\$ 2,10, que se cobra/);
    const enviado = page.waitForRequest((r) => r.url().endsWith('/api/generate'));
    await clic(page, '#confirmOk');
    const body = JSON.parse((await enviado).postData());
    assert.deepEqual(Object.keys(body), ['model', 'mode', 'prompt', 'duration', 'aspectRatio', 'resolution', 'seedMode', 'seed',
      'generateAudio', 'enhancePrompt', 'refs', 'count']);
    assert.deepEqual(body, { model: 'omni-1.2', mode: 'refs', prompt: 'un faro', duration: 15, aspectRatio: '16:9', resolution: '720p',
      seedMode: 'random', seed: 0, generateAudio: true, enhancePrompt: 'auto', refs: order, count: 2 });
    await until('the notice', () => page.evaluate(() => window.__toasts.some((x) => x.msg === '2 generaciones enviadas.')));
    // Ctrl+Enter in the prompt sends too.
    await clic(page, '[data-count] [data-v="1"]');
    const uno = page.waitForRequest((r) => r.url().endsWith('/api/generate'));
    await page.evaluate(() => document.querySelector('#genPrompt').focus());
    await page.keyboard.press('Control+Enter');
    await uno;
    await until('the notice', () => page.evaluate(() => window.__toasts.some((x) => x.msg === 'Generación enviada. La verás avanzar a la derecha.')));

    // Reloading while a reference uploads keeps the uploaded ones and drops it.
    await page.evaluate(() => {
      const orig = F.api;
      F.api = (p, o) => (p === '/api/assets' ? new Promise(() => { /* held: the upload never ends */ }) : orig(p, o));
    });
    await soltar(page, fixtures.jpg, 'lenta.jpg');
    await until('the held upload', async () => (await subidas(page)).includes('uploading:lenta.jpg'));
    await until('the draft with it', () => page.evaluate(() => /lenta\.jpg/.test(localStorage.getItem('brenk.draft') || '')));
    await page.reload();
    await listaParaProbar(page);
    await page.waitForSelector('#genEnviar');
    assert.deepEqual((await estado(page)).refs.map((r) => r.sha), order);

    // Layers: two things named on one line; a sixth line blocks.
    await clic(page, '[data-kind] [data-v="image"]');
    await clic(page, '[data-itask] [data-v="capas"]');
    await soltar(page, fixtures.jpg, 'chica.jpg');
    await until('the image', async () => (await subidas(page, 'irefs')).every((s) => s.startsWith('ok:')));
    const escribir = (v) => page.evaluate((v) => { const p = document.querySelector('#genPrompt'); p.value = v; p.dispatchEvent(new Event('input', { bubbles: true })); }, v);
    await escribir('la persona; el letrero');
    assert.equal(await page.textContent('#genCuenta'), '2 de 2 a 5');
    assert.equal(await tip(page), '');
    await escribir('a\nb\nc\nd\ne\nf');
    assert.equal(await tip(page), 'Nombra de 2 a 5 cosas, una por línea');

    // A region edit on a 1600×900 image is priced at 2K.
    await clic(page, '[data-itask] [data-v="zona"]');
    await page.evaluate(() => { F.modules.generar.state().irefs = []; F.modules.generar.refresh(); });
    await soltar(page, fixtures.png, 'ancha.png');
    await until('the wide image', async () => (await subidas(page, 'irefs')).join() === 'ok:ancha.png');
    await escribir('que sea de noche');
    assert.equal(await tip(page), 'Marca la zona que quieres corregir');
    await clic(page, '[data-a="zona"]');
    await page.waitForSelector('#maskDlg[open] #mkView:not([hidden])');
    await clic(page, '#mkTool [data-v="rect"]');
    const box = await page.locator('#mkView').boundingBox();
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.7);
    await page.mouse.up();
    await page.waitForFunction(() => !document.querySelector('#mkOk').disabled);
    await clic(page, '#mkOk');
    await page.waitForFunction(() => F.modules.generar.state().izona);
    await page.waitForFunction(() => document.querySelector('#genCosto').textContent === 'US$ 0,05');
    assert.equal(await page.textContent('#genEnviar'), 'Corregir la zona');
    assert.match(await page.textContent('#genZonaTxt'), /^\d+ × \d+ % de la imagen$/);
    await page.screenshot({ path: shot('generar-zona') });

    // "Usar como primer fotograma" from the library switches to a video model with frames.
    fs.mkdirSync(path.join(t.ws, 'Imágenes'), { recursive: true });
    fs.copyFileSync(fixtures.jpg, path.join(t.ws, 'Imágenes', 'foto.jpg'));
    await page.evaluate(() => F.modules.generar.useLibraryItem({ path: 'Imágenes/foto.jpg', name: 'foto', kind: 'image' }, 'first'));
    const s = await estado(page);
    assert.deepEqual([s.kind, s.mode, s.first.status, s.first.sha.length], ['video', 'frames', 'ok', 32]);
    assert.equal(s.model, 'omni-1.2');
    assert.deepEqual(problems.filter((x) => !x.includes('Failed to load resource') && !x.includes('400')), []);
    await ctx.close();
  } finally {
    await t.stop();
  }
});

// A job file as a program would have written it.
function job(ws, j) {
  const dir = path.join(ws, '.brenk', 'generaciones');
  fs.mkdirSync(dir, { recursive: true });
  const now = new Date().toISOString();
  const full = { id: '', provider: 'sand', api: 'v2', modelId: 'magi-2', model: 'magi-2', mode: 'refs', status: 'succeeded', prompt: 'un faro',
    duration: 5, aspectRatio: '16:9', resolution: '1080p', generateAudio: true, enhancePrompt: 'auto', estCost: 0.4,
    createdAt: now, urlExpiresAt: '0001-01-01T00:00:00Z', owner: 'gui', heartbeat: now, ...j };
  fs.writeFileSync(path.join(dir, full.key + '.json'), JSON.stringify(full, null, 2));
}

test('the gallery: tiles redrawn only when they change, media, filters, reuse and delete', async () => {
  const ws = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-galeria-'));
  fs.mkdirSync(path.join(ws, 'Audios'), { recursive: true });
  fs.copyFileSync(fixtures.wav, path.join(ws, 'Audios', 'cancion.wav'));
  job(ws, { key: 'sand-90', id: '90', videoUrl: 'http://127.0.0.1:9/v.mp4', urlExpiresAt: '2020-01-01T00:00:00Z', createdAt: '2026-01-01T00:00:00Z' });
  job(ws, { key: 'sand-91', id: '91', status: 'failed', errorCode: 'content_policy_violation', createdAt: '2026-01-01T00:00:01Z' });
  job(ws, { key: 'sand-92', id: '92', status: 'processing', seed: 7, createdAt: '2026-01-01T00:00:02Z' });
  sandStatus['92'] = 'processing';
  job(ws, { key: 'google-m1', id: 'm1', provider: 'google', api: 'google', kind: 'music', modelId: 'lyria-3.5', model: 'lyria-3.5', duration: 60,
    localPath: 'Audios/cancion.wav', download: 'done', seed: 42, createdAt: '2026-01-01T00:00:03Z' });
  const t = await startTolvane({ autoDownload: true, workspace: ws }, providers({ SAND_API_KEY: 'sk-prueba', GEMINI_API_KEY: 'gk-prueba', BRENK_WORKSPACE: ws }));
  try {
    const { page, problems, ctx } = await generar(t);
    await page.waitForFunction(() => document.querySelectorAll('.gen-tile').length === 4);
    // Filters count active, done and failed jobs.
    const filtros = await page.$$eval('#genFiltros [data-filtro] b', (bs) => bs.map((x) => x.textContent));
    assert.deepEqual(filtros, ['4', '1', '2', '1']);
    // The expired Sand.AI address: no player, but the download action.
    assert.equal(await page.$('.gen-tile[data-key="sand-90"] video'), null);
    assert.ok(await page.$('.gen-tile[data-key="sand-90"] [data-acc="download"]'));
    assert.match(await page.textContent('.gen-tile[data-key="sand-91"]'), /no pasó la moderación/);
    await page.screenshot({ path: shot('generar-galeria') });

    // A new video, followed through the poll: its tile is made anew only when it changes.
    // Every tile element made, once each (a tile moved into place is the same element).
    await page.evaluate(() => {
      window.__nuevos = [];
      const vistos = new WeakSet();
      new MutationObserver((ms) => ms.forEach((m) => m.addedNodes.forEach((n) => {
        if (!n.dataset || vistos.has(n)) return;
        vistos.add(n);
        window.__nuevos.push(n.dataset.key + ':' + n.className);
      }))).observe(document.querySelector('#genLista'), { childList: true });
    });
    await clic(page, '[data-kind] [data-v="video"]');
    await clic(page, '[data-modelo="magi-2"]');
    await page.evaluate(() => { const p = document.querySelector('#genPrompt'); p.value = 'un barco'; p.dispatchEvent(new Event('input', { bubbles: true })); });
    await clic(page, '#genEnviar');
    const key = await page.waitForFunction(() => { const j = F.S.jobs.find((x) => x.prompt === 'un barco'); return j && j.key; }).then((h) => h.jsonValue());
    const id = key.replace('sand-', '');
    const tiles = () => page.evaluate((k) => window.__nuevos.filter((x) => x.startsWith(k + ':')), key);
    await page.waitForFunction((k) => document.querySelector('.gen-tile[data-key="' + k + '"]'), key);
    // Polls that bring nothing new for the tile redraw nothing.
    const revAntes = await page.evaluate(() => F.S.rev);
    await page.waitForFunction((r) => F.S.rev > r + 1, revAntes);
    const antes = (await tiles()).length;
    sandStatus[id] = 'processing';
    await page.waitForFunction((k) => F.S.jobs.find((x) => x.key === k).status === 'processing', key);
    const rev2 = await page.evaluate(() => F.S.rev);
    await page.waitForFunction((r) => F.S.rev > r + 1, rev2);
    await page.waitForFunction((k) => document.querySelector('.gen-tile[data-key="' + k + '"].gen-processing'), key);
    assert.equal((await tiles()).length, antes + 1, (await tiles()).join(' '));
    sandStatus[id] = 'succeeded';
    await page.waitForSelector('.gen-tile[data-key="' + key + '"] video');
    // Made anew at each change of the job: never twice for the same state.
    const todos = await tiles();
    assert.deepEqual(todos.filter((x, i) => i === 0 || x !== todos[i - 1]).length, todos.length, todos.join(' '));

    // A playing song is not redrawn when its job changes.
    await page.evaluate(() => {
      const a = document.querySelector('.gen-tile[data-key="google-m1"] audio');
      a.muted = true;
      return a.play();
    });
    await page.evaluate(() => {
      window.__cancion = document.querySelector('.gen-tile[data-key="google-m1"]');
      const s = JSON.parse(JSON.stringify(F.S));
      s.jobs.find((x) => x.key === 'google-m1').downloadError = 'otra cosa';
      F.S = s;
      F.listeners.forEach((fn) => fn(s, false));
    });
    assert.equal(await page.evaluate(() => window.__cancion === document.querySelector('.gen-tile[data-key="google-m1"]')), true);

    // The song's viewer asks for its lyrics; none were stored beside it.
    await clic(page, '.gen-tile[data-key="google-m1"] [data-acc="letra"]');
    await page.waitForSelector('#viewer[open]');
    await page.waitForFunction(() => document.querySelector('#viewerLyrics').textContent === 'Lyria no devolvió letra para esta canción.');
    await page.evaluate(() => document.querySelector('#viewer').close());

    // Reuse of a fixed-seed job, and the question before deleting an active one.
    await clic(page, '.gen-tile[data-key="google-m1"] [data-acc="reusar"]');
    await clic(page, '.gen-tile[data-key="sand-92"] [data-acc="reusar"]');
    await until('the seed notice', () => page.evaluate(() => window.__toasts.some((x) => x.msg === 'Ajustes cargados con la semilla 7 fija. Cámbiala a Aleatoria si quieres otra versión.')));
    assert.deepEqual(await page.evaluate(() => [F.modules.generar.state().seedMode, F.modules.generar.state().seed]), ['fixed', 7]);
    await clic(page, '.gen-tile[data-key="sand-92"] [data-acc="quitar"]');
    await page.waitForSelector('#confirmDlg[open]');
    assert.equal(await page.textContent('#confirmTitle'), '¿Quitar este video del historial?');
    assert.equal(await page.textContent('#confirmText'), 'Sigue en proceso en el proveedor y se cobrará igual; solo dejarás de seguirlo aquí.');
    await clic(page, '#confirmOk');
    await page.waitForFunction(() => !document.querySelector('.gen-tile[data-key="sand-92"]'));
    assert.ok(!fs.existsSync(path.join(ws, '.brenk', 'generaciones', 'sand-92.json')));
    assert.deepEqual(problems.filter((x) => !x.includes('Failed to load resource')), []);
    await ctx.close();
  } finally {
    await t.stop();
    fs.rmSync(ws, { recursive: true, force: true });
  }
});
