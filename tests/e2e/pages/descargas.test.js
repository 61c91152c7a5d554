// The downloads panel of the Biblioteca tab against the real program in
// Debian's Chromium, with a fake yt-dlp that knows three kinds of links.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, until, listaParaProbar } = require('../lib/tolvane');

// Links with "solo-audio" have no video, "uhd" offers 2160 and 1080,
// anything else 1080 and 720; a link with "lento" reports progress for a while.
const FAKE = `#!/bin/sh
shift
if [ "$1" = "--version" ]; then echo 2026.12.06; exit 0; fi
for url in "$@"; do :; done
if [ "$1" = "-J" ]; then
  case "$url" in
    *solo-audio*) echo '{"title":"Solo un tema","uploader":"Alguien","extractor_key":"Generic","duration":75,"formats":[{"vcodec":"none"}]}';;
    *uhd*) echo '{"title":"Toma 4K","duration":10,"formats":[{"vcodec":"vp9","width":3840,"height":2160},{"vcodec":"avc1","width":1920,"height":1080}]}';;
    *) echo '{"title":"Toma HD","duration":10,"formats":[{"vcodec":"avc1","width":1920,"height":1080},{"vcodec":"avc1","width":1280,"height":720}]}';;
  esac
  exit 0
fi
dir=""; prev=""
for a in "$@"; do [ "$prev" = "-P" ] && dir="$a"; prev="$a"; done
case "$url" in
  *lento*) i=1; while [ $i -le 60 ]; do echo "BRENK $i.0%|1.0MiB/s|00:30"; i=$((i+1)); sleep 0.1; done;;
esac
printf v > "$dir/Toma [t1].mp4"
echo "BRENKFILE $dir/Toma [t1].mp4"
`;

let t;
let b;
let fakeDir;
test.before(async () => {
  fakeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-ytdlp-'));
  const fake = path.join(fakeDir, 'yt-dlp');
  fs.writeFileSync(fake, FAKE, { mode: 0o755 });
  t = await startTolvane({}, { BRENK_YTDLP: fake });
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
  if (fakeDir) fs.rmSync(fakeDir, { recursive: true, force: true });
});

// The download view open, with yt-dlp ready; every call of the download routes noted.
async function panel() {
  const p = await openPage(b, null);
  await p.page.addInitScript(() => localStorage.setItem('brenk.equipoVisto', '1'));
  p.calls = [];
  p.page.on('request', (r) => {
    if (r.url().includes('/api/download/')) p.calls.push({ path: new URL(r.url()).pathname, body: r.postData() });
  });
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
  await p.page.evaluate(() => F.switchTab('biblioteca', { herramienta: 'descargar' }));
  await p.page.waitForSelector('#dlRevisar:not([disabled])');
  return p;
}
// Each text pasted into the link field in turn, all in one task: the page
// reads the field after each paste, so every read sees the last text.
async function pegar(page, ...texts) {
  await page.evaluate((vs) => {
    const i = document.getElementById('dlURL');
    i.focus();
    for (const v of vs) {
      i.value = v;
      i.dispatchEvent(new Event('input', { bubbles: true }));
      i.dispatchEvent(new ClipboardEvent('paste', { bubbles: true }));
    }
  }, texts);
}
function segmento(page, id) {
  return page.$$eval('#' + id + ' > button', (bs) => bs.map((x) => ({ t: x.textContent, on: x.classList.contains('on') })));
}
const llamadas = (p, ruta) => p.calls.filter((c) => c.path === ruta);

test('a link without video offers only the sound and starts as audio at the highest quality', async () => {
  const p = await panel();
  const { page } = p;
  await pegar(page, 'hola mundo', 'https://videos.example/solo-audio');
  await page.waitForSelector('.dl-titulo');
  // Only the web address checked, once; the words before it called nothing.
  assert.equal(llamadas(p, '/api/download/info').length, 1);
  assert.deepEqual(JSON.parse(llamadas(p, '/api/download/info')[0].body), { url: 'https://videos.example/solo-audio', browser: '' });
  assert.equal(await page.textContent('.dl-titulo'), 'Solo un tema');
  assert.deepEqual(await segmento(page, 'dlModo'), [{ t: 'Solo el audio', on: true }]);
  assert.equal(await page.$('#dlCalidad'), null);
  assert.match(await page.textContent('.dl-enlace'), /Queda en Audios\./);
  await page.screenshot({ path: shot('descargas-solo-audio') });
  await page.click('#dlBajar');
  await until('the start call', () => llamadas(p, '/api/download/start').length === 1);
  assert.deepEqual(JSON.parse(llamadas(p, '/api/download/start')[0].body), {
    url: 'https://videos.example/solo-audio', mode: 'audio', quality: 'max', format: 'mp3', browser: '', title: 'Solo un tema',
  });
  // The list shows the record once the poll brings it, and the form is empty again.
  await page.waitForSelector('#dlFilas .dl-fila');
  assert.equal(await page.inputValue('#dlURL'), '');
  assert.match(await page.textContent('#dlFilas'), /Solo audio · MP3/);
  await p.ctx.close();
});

test('a quality the next link does not offer falls back to the highest', async () => {
  const p = await panel();
  const { page } = p;
  await pegar(page, 'https://videos.example/uhd');
  await page.waitForSelector('#dlCalidad');
  await page.click('#dlCalidad > button[data-v="2160"]');
  assert.deepEqual((await segmento(page, 'dlCalidad')).find((x) => x.on), { t: '2160p · 4K', on: true });
  await page.fill('#dlURL', 'https://videos.example/hd');
  await page.click('#dlRevisar');
  await page.waitForFunction(() => document.querySelector('.dl-titulo') && document.querySelector('.dl-titulo').textContent === 'Toma HD');
  assert.deepEqual(await segmento(page, 'dlCalidad'), [
    { t: 'La más alta disponible (1080p)', on: true },
    { t: '1080p · Full HD', on: false },
    { t: '720p · HD', on: false },
  ]);
  await page.click('#dlBajar');
  await until('the start call', () => llamadas(p, '/api/download/start').length === 1);
  const body = JSON.parse(llamadas(p, '/api/download/start')[0].body);
  assert.equal(body.quality, 'max');
  assert.equal(body.mode, 'av');
  assert.equal(body.format, 'mp4');
  await p.ctx.close();
});

test('typing in the form survives the redraws of a running download', async () => {
  const p = await panel();
  const { page } = p;
  await pegar(page, 'https://videos.example/lento');
  await page.waitForSelector('#dlBajar');
  await page.click('#dlBajar');
  await page.waitForSelector('#dlFilas [data-cancelar]');
  const primero = await page.textContent('#dlFilas');
  await page.click('#dlURL');
  const texto = 'https://videos.example/otra-toma-que-escribo-a-mano';
  await page.keyboard.type(texto, { delay: 40 });
  await until('the running row to move', async () => (await page.textContent('#dlFilas')) !== primero);
  assert.equal(await page.inputValue('#dlURL'), texto);
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'dlURL');
  assert.equal(await page.evaluate(() => document.getElementById('dlURL').selectionStart), texto.length);
  await page.screenshot({ path: shot('descargas-en-curso') });
  await page.click('#dlFilas [data-cancelar]');
  await page.waitForFunction(() => /Cancelada/.test(document.getElementById('dlFilas').textContent), null, { timeout: 15000 });
  await page.waitForSelector('#dlQuitar');
  await page.click('#dlQuitar');
  await page.waitForFunction(() => !document.querySelector('#dlFilas .dl-fila'), null, { timeout: 15000 });
  assert.equal(await page.inputValue('#dlURL'), texto);
  await p.ctx.close();
});

test('with no reviewed yt-dlp to install, the card says which one serves and offers no download', async () => {
  const p = await openPage(b, null);
  const { page } = p;
  await page.addInitScript(() => localStorage.setItem('brenk.equipoVisto', '1'));
  // The row as this build's check gives it when nothing is pinned and no yt-dlp is on the search path.
  const help = 'No hay una versión revisada de yt-dlp para este sistema: Tolvane usa el yt-dlp del sistema (el paquete ' +
    'yt-dlp de Debian, en el camino de búsqueda) o la copia que nombre la variable BRENK_YTDLP.';
  await page.route('**/api/system-check*', (r) => r.fulfill({
    json: { items: [{ key: 'ytdlp', name: 'yt-dlp (descargar de redes)', status: 'missing', detail: 'No está instalado.', help }] },
  }));
  await page.goto(t.address);
  await listaParaProbar(page);
  await page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
  await page.evaluate(() => F.switchTab('biblioteca', { herramienta: 'descargar' }));
  await page.waitForSelector('.dl-tarjeta.dl-falta');
  assert.match(await page.textContent('.dl-falta'), /BRENK_YTDLP/);
  assert.doesNotMatch(await page.textContent('.dl-falta'), /23 MB/);
  assert.equal(await page.$('#dlReparar'), null);
  await p.ctx.close();
});
