// The Biblioteca tab against the real program: imports by drop, the reload
// that follows the state's revision, rename, trash and the desktop calls.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, shot, until, listaParaProbar } = require('../lib/tolvane');

let t;
let b;
let wav;

test.before(async () => {
  t = await startTolvane();
  const f = path.join(t.dir, 'tono.wav');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '0.3', f]);
  wav = fs.readFileSync(f).toString('base64');
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// The page on the Biblioteca tab; requests and toasts are recorded.
async function biblioteca() {
  const p = await openPage(b, null);
  await p.page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'biblioteca');
    // Form bodies as the page hands them to fetch: each part's name and file name.
    window.__forms = [];
    const orig = window.fetch;
    window.fetch = function (url, opts) {
      if (String(url) === '/api/library') window.__libGets = (window.__libGets || 0) + 1;
      if (opts && opts.body instanceof FormData) {
        window.__forms.push({ url: String(url), parts: [...opts.body.entries()].map(([k, v]) => [k, v.name]) });
      }
      return orig.apply(this, arguments);
    };
  });
  p.requests = [];
  p.page.on('request', (r) => p.requests.push({ method: r.method(), url: r.url(), body: r.postData() }));
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  return p;
}
const toasts = (page) => page.evaluate(() => window.__toasts);

// Files dropped on the main area as the desktop hands them over.
async function soltar(page, names, data) {
  await page.evaluate(([names, data]) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    for (const n of names) dt.items.add(new File([bytes], n, { type: 'audio/wav' }));
    const main = document.querySelector('#bibMain');
    main.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
    main.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.__overlay = !document.querySelector('#bibDrop').hidden;
    main.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [names, data]);
}

test('three files dropped on Audios go in one request and appear; an unchanged revision does not reload', async () => {
  const p = await biblioteca();
  const { page, problems } = p;
  await page.click('#bibRail [data-f="audios"]');
  assert.equal(await page.textContent('#bibTitle'), 'Audios');
  const names = ['uno.wav', 'dos & tres.wav', 'cinco.wav'];
  await soltar(page, names, wav);
  assert.equal(await page.evaluate(() => window.__overlay), true);
  await page.waitForFunction(() => document.querySelectorAll('#bibGrid .card[data-path]').length === 3);
  const posts = p.requests.filter((r) => r.method === 'POST' && new URL(r.url).pathname === '/api/library/import');
  assert.equal(posts.length, 1);
  assert.equal(new URL(posts[0].url).searchParams.get('folder'), 'audios');
  const forms = await page.evaluate(() => window.__forms);
  assert.equal(forms.length, 1);
  assert.deepEqual(forms[0].parts, names.map((n) => ['file', n]));
  assert.deepEqual((await page.$$eval('#bibGrid .card-name', (x) => x.map((e) => e.textContent))).sort(), names.slice().sort());
  assert.equal(await page.isHidden('#bibDrop'), true);
  assert.ok((await toasts(page)).some((x) => x.msg === 'Importando 3 archivos…'));
  // The poll may show the files before the import's own answer comes.
  await until('the notice of the import', async () => (await toasts(page)).some((x) => x.msg === '3 archivos importados'));
  for (const n of names) assert.ok(fs.existsSync(path.join(t.ws, 'Audios', n)), n);

  // The same snapshot heard again asks for nothing; a change does.
  await page.waitForFunction(() => { const s = F.modules.biblioteca.state; return !s.loading && s.lastRev === F.S.rev; });
  const otra = await page.evaluate(() => {
    const antes = window.__libGets;
    for (let i = 0; i < 3; i++) F.listeners.forEach((fn) => fn(F.S, false));
    return window.__libGets - antes;
  });
  assert.equal(otra, 0);
  fs.copyFileSync(path.join(t.ws, 'Audios', 'uno.wav'), path.join(t.ws, 'Audios', 'cuatro.wav'));
  await until('the new file', async () => {
    await page.evaluate(() => F.poll(false));
    return (await page.$$('#bibGrid .card[data-path]')).length === 4;
  });
  await page.screenshot({ path: shot('biblioteca-audios') });
  assert.deepEqual(problems, []);
  await p.ctx.close();
});

test('rename follows the new path or keeps the old one with the refusal; trash and the desktop calls', async () => {
  fs.mkdirSync(path.join(t.ws, 'Audios'), { recursive: true });
  for (const n of ['a.wav', 'b.wav']) fs.writeFileSync(path.join(t.ws, 'Audios', n), Buffer.from(wav, 'base64'));
  const p = await biblioteca();
  const { page, problems } = p;
  await page.waitForSelector('#bibGrid .card[data-path="Audios/a.wav"]');
  await page.click('#bibGrid .card[data-path="Audios/a.wav"]');
  assert.equal(await page.isVisible('#bibDetalle'), true);
  assert.deepEqual(await page.$$eval('#bibDetalle [data-act]', (x) => x.map((e) => e.textContent)),
    ['Agregar como música al proyecto abierto', 'Abrir con otra aplicación', 'Mostrar en la carpeta', 'Renombrar', 'Mover a la papelera']);

  const renombrar = async (name) => {
    await page.click('#bibDetalle [data-act="rename"]');
    await page.waitForSelector('#promptDlg[open]');
    assert.equal(await page.inputValue('#promptInput'), 'a');
    await page.fill('#promptInput', name);
    await page.click('#promptDlg button[value="ok"]');
  };
  await renombrar('b');
  await until('the refusal', async () => (await toasts(page)).some((x) => x.msg === 'ya existe un archivo con ese nombre' && x.ms === 7000));
  assert.equal(await page.evaluate(() => F.modules.biblioteca.state.selected), 'Audios/a.wav');
  await renombrar('c');
  await page.waitForSelector('#bibGrid .card.sel[data-path="Audios/c.wav"]');
  assert.ok((await toasts(page)).some((x) => x.msg === 'Renombrado'));

  const opens = () => p.requests.filter((r) => new URL(r.url).pathname === '/api/open').map((r) => JSON.parse(r.body));
  await page.click('#bibDetalle [data-act="folder"]');
  await page.click('#bibRail [data-f=""]');
  await page.click('#bibAbrir');
  await page.click('#bibRail [data-f="audios"]');
  await page.click('#bibAbrir');
  await until('three calls', () => opens().length === 3);
  assert.deepEqual(opens(), [{ what: 'folder', path: 'Audios/c.wav' }, { what: 'workspace', path: '' }, { what: 'dir', path: 'Audios' }]);

  await page.click('#bibGrid .card[data-path="Audios/c.wav"]');
  await page.click('#bibDetalle [data-act="trash"]');
  await page.waitForSelector('#confirmDlg[open]');
  assert.equal(await page.textContent('#confirmTitle'), '¿Mover a la papelera?');
  await page.click('#confirmOk');
  await page.waitForFunction(() => !document.querySelector('#bibGrid .card[data-path="Audios/c.wav"]'));
  assert.equal(await page.isHidden('#bibDetalle'), true);
  assert.ok(!fs.existsSync(path.join(t.ws, 'Audios', 'c.wav')));
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await p.ctx.close();
});

test('the film folder lists films and imports by the picker without a folder', async () => {
  const p = await biblioteca();
  const { page, problems } = p;
  const film = await page.evaluate(() => (F.S.config.folders || []).find((f) => f.kind === 'film'));
  assert.ok(film);
  await page.click(`#bibRail [data-f="${film.key}"]`);
  assert.equal(await page.textContent('#bibGrid .vacio p'), 'Aún no hay películas');
  assert.equal(await page.isVisible('#bibImportar'), true);
  const f = path.join(t.dir, 'picker.wav');
  fs.writeFileSync(f, Buffer.from(wav, 'base64'));
  await page.setInputFiles('#bibArchivos', f);
  await until('the import', async () => (await page.evaluate(() => window.__forms)).length === 1);
  const forms = await page.evaluate(() => window.__forms);
  assert.equal(forms[0].url, '/api/library/import');
  assert.deepEqual(forms[0].parts, [['file', 'picker.wav']]);
  await until('the file', () => fs.existsSync(path.join(t.ws, 'Audios', 'picker.wav')));
  // One file imported becomes the selection once its folder is shown.
  await page.waitForFunction(() => F.modules.biblioteca.state.selected === 'Audios/picker.wav');
  assert.deepEqual(problems, []);
  await p.ctx.close();
});

test('a change asked of Claude from a video aims at the file, its stretch and its frame', async () => {
  const dir = path.join(t.ws, 'Videos importados');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30', '-t', '2', '-c:v', 'libx264',
    '-pix_fmt', 'yuv420p', path.join(dir, 'corto.mp4')]);
  const p = await biblioteca();
  const { page } = p;
  await page.evaluate(() => {
    window.__notas = [];
    F.modules.claude.openNote = (o) => { window.__notas.push(o); return Promise.resolve(null); };
    F.modules.biblioteca.reload();
  });
  await page.click('#bibRail [data-f=""]');
  await page.click('#bibGrid .card[data-path="Videos importados/corto.mp4"]');
  assert.deepEqual(await page.$$eval('#bibDetalle [data-act]', (x) => x.slice(0, 3).map((e) => e.textContent)),
    ['Llevar al editor', 'Pedir un cambio a Claude', 'Extraer el audio']);
  // The note's opener is taken over right before the click: the Claude
  // module may have been set up again since the page started.
  await page.evaluate(() => {
    F.modules.claude.openNote = (o) => { window.__notas.push(o); return Promise.resolve(null); };
  });
  await page.click('#bibDetalle [data-act="claude"]');
  await page.waitForFunction(() => window.__notas.length > 0);
  const [nota] = await page.evaluate(() => window.__notas);
  assert.deepEqual(nota, {
    target: { type: 'media', path: 'Videos importados/corto.mp4', name: 'corto.mp4' },
    range: { from: 0, to: 2 },
    frame: { kind: 'media', path: 'Videos importados/corto.mp4', t: 0 },
  });
  await p.ctx.close();
});
