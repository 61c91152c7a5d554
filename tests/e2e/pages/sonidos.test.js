// The Library's "Buscar sonidos" view against the real program and a fake
// Openverse on loopback: a search shows the catalogue's sounds, "Descargar"
// puts one in Audios (through a redirect to a ".MP3" address) and its card
// then plays it, and the detail of the downloaded audio shows its licence.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, shot, until, listaParaProbar } = require('../lib/tolvane');

let t;
let b;
let fake;
const seen = [];

function registro(base, id, title, license, creator) {
  return {
    id, title, foreign_landing_url: 'https://freesound.org/s/' + id, url: base + '/go/' + id, creator, creator_url: null,
    license, license_version: '4.0', license_url: null, source: 'freesound', category: 'sound_effect', filesize: null,
    filetype: null, attribution: null, duration: 1000, tags: [{ name: 'lluvia' }],
  };
}

test.before(async () => {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'tolvane-openverse-'));
  const f = path.join(dir, 'lluvia.mp3');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '1', '-c:a', 'libmp3lame', f]);
  const mp3 = fs.readFileSync(f);
  fs.rmSync(dir, { recursive: true, force: true });
  fake = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://x');
    seen.push(u);
    const base = 'http://127.0.0.1:' + fake.address().port;
    const uno = registro(base, '8c2d1e99', 'Lluvia sobre tejado', 'by', 'Ana');
    const dos = registro(base, '7a1b2c3d', 'Trueno lejano', 'by-nc', 'Bea');
    const json = (v) => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end(JSON.stringify(v)); };
    if (u.pathname === '/audio/') return json({ result_count: 2, page_count: 1, page: 1, results: [uno, dos] });
    if (u.pathname === '/audio/8c2d1e99/') return json(uno);
    if (u.pathname === '/go/8c2d1e99') { res.writeHead(302, { Location: '/archivos/lluvia.MP3' }); return res.end(); }
    if (u.pathname === '/archivos/lluvia.MP3') { res.writeHead(200, { 'Content-Type': 'application/octet-stream' }); return res.end(mp3); }
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => fake.listen(0, '127.0.0.1', r));
  t = await startTolvane({}, { OPENVERSE_API_BASE: 'http://127.0.0.1:' + fake.address().port });
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
  if (fake) fake.close();
});

// A page on the Library's "Buscar sonidos" view.
async function buscarSonidos() {
  const p = await openPage(b, null);
  await p.page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'biblioteca');
  });
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.click('#bibRail [data-f="openverse"]');
  return p;
}

test('a search shows the catalogue, a download lands in Audios and plays, its detail names the licence', async () => {
  const { page, problems } = await buscarSonidos();
  assert.equal(await page.textContent('#bibTitle'), 'Sonidos de Openverse');
  await page.fill('#sonQ', 'lluvia');
  await page.click('#sonBuscar');
  await page.waitForFunction(() => document.querySelectorAll('#sonRes .son-card').length === 2);

  const q = seen.find((u) => u.pathname === '/audio/').searchParams;
  assert.equal(q.get('q'), 'lluvia');
  assert.equal(q.get('source'), 'freesound');  // "Efectos" is the first choice
  assert.equal(q.get('license_type'), 'commercial');
  const cards = await page.$$eval('#sonRes .son-card', (cs) => cs.map((c) => c.textContent));
  assert.match(cards[0], /Lluvia sobre tejado/);
  assert.match(cards[0], /Ana · CC BY 4\.0 · 0:01/);
  assert.match(cards[0], /Pide crédito/);
  assert.match(cards[0], /Uso comercial/);
  assert.match(cards[1], /CC BY-NC 4\.0/);
  assert.match(cards[1], /Sin uso comercial/);
  await page.screenshot({ path: shot('sonidos-busqueda') });

  await page.click('[data-son-dl="8c2d1e99"]');
  await page.waitForSelector('.son-card[data-son="8c2d1e99"] audio');
  const file = path.join(t.ws, 'Audios', 'Lluvia sobre tejado_openverse-8c2d1e.mp3');
  assert.ok(fs.existsSync(file));
  const index = JSON.parse(fs.readFileSync(path.join(t.ws, '.brenk', 'sonidos.json'), 'utf8'));
  assert.equal(index['Audios/Lluvia sobre tejado_openverse-8c2d1e.mp3'].license, 'by');
  // The card plays the file from the work folder.
  await page.evaluate(() => {
    const a = document.querySelector('.son-card[data-son="8c2d1e99"] audio');
    a.muted = true;
    a.play().catch((e) => { window.__playError = String(e); });
  });
  await page.waitForFunction(() => {
    const a = document.querySelector('.son-card[data-son="8c2d1e99"] audio');
    return window.__playError || a.currentTime > 0;
  });
  assert.equal(await page.evaluate(() => window.__playError || ''), '');
  // "Llevar al editor" hands the sound to the editor, which wants a project first.
  await page.click('[data-son-ed]');
  await until('the editor to answer', () => page.evaluate(() => window.__toasts.some((x) => /proyecto/.test(x.msg))));

  // The downloaded audio, in the Audios folder, names its licence.
  await page.click('#bibRail [data-f="audios"]');
  await page.waitForSelector('#bibGrid .card[data-path="Audios/Lluvia sobre tejado_openverse-8c2d1e.mp3"]');
  await page.click('#bibGrid .card[data-path="Audios/Lluvia sobre tejado_openverse-8c2d1e.mp3"]');
  await page.waitForSelector('#bibDetalle dd.bib-licencia');
  assert.equal(await page.textContent('#bibDetalle dd.bib-licencia'), 'CC BY 4.0 · Ana · Pide crédito');

  // Back in the search, the result is still shown as downloaded.
  await page.click('#bibRail [data-f="openverse"]');
  await page.waitForSelector('.son-card[data-son="8c2d1e99"] audio');
  assert.deepEqual(problems, []);
  await page.context().close();
});

test('the catalogue\'s refusal is shown in the view', async () => {
  const { page, problems } = await buscarSonidos();
  await page.fill('#sonQ', 'x'.repeat(200));
  await page.evaluate(() => { document.querySelector('#sonQ').value += 'y'; });  // past maxlength, as a paste could not
  await page.click('#sonBuscar');
  await page.waitForFunction(() => /200 caracteres/.test(document.querySelector('#sonRes').textContent));
  assert.equal((await page.textContent('#sonRes')).trim(), 'la búsqueda tiene más de 200 caracteres');
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await page.context().close();
});
