// Tu equipo on a fresh machine, against the real program: a search path of
// the system's programs without ffmpeg, yt-dlp, whisper-cli, edge-tts or
// Python, with fake apt-get and pkexec first, so that every row either
// installs what it names or says how the tool is found. The Subtítulos tool
// without a recogniser, and the narration without edge-tts, say the same.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, until, listaParaProbar } = require('../lib/tolvane');
const { fakes } = require('../lib/paths');
const { textosDe, traductor } = require('../lib/diccionarios');

// What a machine lacks before its rows install it.
const FALTAN = new Set(['ffmpeg', 'ffprobe', 'yt-dlp', 'whisper-cli', 'edge-tts', 'python', 'python3', 'py', 'uv']);

let t;
let b;
let dir;
let sistema;
const vistos = new Set();
// What the machine itself reports (paths, versions) needs no translation.
const datos = new Set();
const ordenes = () => path.join(dir, 'ordenes.txt');
const instalados = () => path.join(dir, 'instalados');

test.before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-equipo-'));
  // The system's programs, less what is missing here.
  sistema = path.join(dir, 'sistema');
  fs.mkdirSync(sistema);
  for (const d of ['/usr/bin', '/usr/sbin']) {
    for (const n of fs.readdirSync(d)) {
      if (FALTAN.has(n) || /^python3/.test(n) || fs.existsSync(path.join(sistema, n))) continue;
      fs.symlinkSync(path.join(d, n), path.join(sistema, n));
    }
  }
  const falsos = path.join(dir, 'falsos');
  fs.mkdirSync(falsos);
  for (const f of ['apt-get', 'pkexec']) fs.symlinkSync(path.join(fakes, f), path.join(falsos, f));
  fs.mkdirSync(instalados());
  t = await startTolvane({}, {
    PATH: [path.join(dir, 'falsos'), instalados(), sistema].join(path.delimiter),
    BRENK_EDGE_TTS: '',
    TOLVANE_FAKE_ORDENES: ordenes(),
    // What each package brings, where the search path finds it.
    TOLVANE_FAKE_APT_PROGRAMA: [['yt-dlp', 'yt-dlp'], ['ffmpeg', 'ffmpeg'], ['ffmpeg', 'ffprobe']]
      .map(([pkg, p]) => pkg + '=' + path.join(instalados(), p)).join(':'),
  });
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function equipo() {
  const p = await openPage(b, null, { viewport: { width: 1280, height: 720 } });
  await p.page.addInitScript(() => localStorage.setItem('brenk.equipoVisto', '1'));
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.click('#btnEquipo');
  await p.page.waitForSelector('#checkList .fila[data-key="whisper"]');
  return p;
}
async function datosDe(page) {
  for (const d of await page.$$eval('#checkList [data-dato]', (els) => els.map((el) => el.textContent.trim()))) datos.add(d);
}
const fila = (page, key) => page.textContent('#checkList .fila[data-key="' + key + '"]');
const boton = (page, key) => page.$('#checkList .fila[data-key="' + key + '"] [data-fix]');

test('every row of a fresh machine installs what it names or says how the tool is found', async () => {
  const { ctx, page, problems } = await equipo();
  // whisper.cpp: nothing to download here, so no button; the row says how the recogniser is found.
  assert.equal(await boton(page, 'whisper'), null);
  const whisper = await fila(page, 'whisper');
  assert.match(whisper, /No está instalado\./);
  assert.match(whisper, /Tolvane usa el programa whisper-cli que esté en el camino de búsqueda \(PATH\)/);
  assert.match(whisper, /un modelo de voz ggml-\*\.bin .* en la carpeta \/.+\/Dravik\/whisper\./);
  // ffmpeg and yt-dlp: Debian's packages, through apt-get.
  for (const [key, label] of [['ffmpeg', 'Instalar ffmpeg'], ['ytdlp', 'Instalar yt-dlp']]) {
    const btn = await boton(page, key);
    assert.ok(btn, key + ' offers its install');
    assert.equal((await btn.textContent()).trim(), label);
  }
  // The whisper row's help is there to read at 1280×720: a box of its own with room.
  const ayuda = await page.$eval('#checkList .fila[data-key="whisper"] .ayuda', (el) => {
    const r = el.getBoundingClientRect();
    return { w: r.width, h: r.height, visible: getComputedStyle(el).display !== 'none' };
  });
  assert.ok(ayuda.visible && ayuda.w > 200 && ayuda.h > 10, JSON.stringify(ayuda));
  await textosDe(page, '#checkList', vistos);
  await datosDe(page);
  await page.screenshot({ path: shot('equipo-maquina-nueva') });
  await page.$eval('#checkList .fila[data-key="whisper"]', (el) => el.scrollIntoView({ block: 'center' }));
  await page.screenshot({ path: shot('equipo-maquina-nueva-whisper') });

  for (const [key, pkg, shown] of [['ytdlp', 'yt-dlp', 'yt-dlp'], ['ffmpeg', 'ffmpeg', 'ffmpeg']]) {
    await page.click('#checkList .fila[data-key="' + key + '"] [data-fix]');
    await page.waitForSelector('#confirmDlg[open]');
    assert.equal(await page.textContent('#confirmText'),
      'Brenk instalará ' + shown + ' con apt-get, el instalador de paquetes del sistema, sin abrir una terminal. ' +
      'Puede tardar unos minutos. Si el sistema pide tu contraseña, escríbela. Al terminar, Brenk vuelve a revisar el equipo.');
    await textosDe(page, '#confirmDlg', vistos);
    await page.click('#confirmOk');
    // The list is checked again while the install runs, and the row ends ready.
    await page.waitForFunction((key) => {
      const r = (F.checkItems || []).find((x) => x.key === key);
      return r && r.status === 'ok' && !r.fixing;
    }, key, { timeout: 60000 });
    const llamadas = fs.readFileSync(ordenes(), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.ok(llamadas.some((c) => c.program === 'apt-get' && c.args.join(' ') === 'install -y ' + pkg), JSON.stringify(llamadas));
  }
  await page.waitForFunction(() => !document.querySelector('#checkList .fila[data-key="ytdlp"] [data-fix]'));
  assert.match(await fila(page, 'ytdlp'), new RegExp(instalados() + '/yt-dlp'));
  assert.match(await fila(page, 'ytdlp'), /Es el yt-dlp del sistema\./);
  await textosDe(page, '#checkList', vistos);
  await datosDe(page);
  await page.screenshot({ path: shot('equipo-maquina-nueva-instalada') });
  assert.deepEqual(problems, []);
  await ctx.close();
});

// An install that ends while a check runs: that check can measure the row
// before the install ended and report it as no longer installing. The list
// is then checked once more, and shows the row as it is now.
test('the list shows the installed row when the install ended during a check', async () => {
  const { ctx, page, problems } = await openPage(b, null, { viewport: { width: 1280, height: 720 } });
  let fase = 'instalando';
  await page.route('**/api/system-check*', async (route) => {
    const res = await route.fetch();
    const r = await res.json();
    const row = r.items.find((x) => x.key === 'ytdlp');
    if (fase === 'instalando') Object.assign(row, { status: 'missing', fixing: true });
    else if (fase === 'medida-antes') {
      Object.assign(row, { status: 'missing', fixing: false });
      fase = 'instalado';
    } else Object.assign(row, { status: 'ok', detail: '2026.01.01 · /usr/bin/yt-dlp', help: 'Es el yt-dlp del sistema.', fix: undefined });
    await route.fulfill({ json: r });
  });
  await page.addInitScript(() => localStorage.setItem('brenk.equipoVisto', '1'));
  await page.goto(t.address);
  await listaParaProbar(page);
  await page.click('#btnEquipo');
  await page.waitForSelector('#checkList .fila[data-key="ytdlp"] .fix-run');
  assert.match(await fila(page, 'ytdlp'), /Instalando, puede tardar unos minutos/);
  // From the next check on (the list's own, while the row installs) the install has ended.
  await page.waitForFunction(() => !F.checking);
  fase = 'medida-antes';
  await page.waitForFunction(() => !document.querySelector('#checkList .fila[data-key="ytdlp"] .fix-run') &&
    /2026\.01\.01/.test(document.querySelector('#checkList .fila[data-key="ytdlp"]').textContent));
  assert.equal(fase, 'instalado');
  assert.match(await fila(page, 'ytdlp'), /2026\.01\.01 · \/usr\/bin\/yt-dlpEs el yt-dlp del sistema\./);
  assert.equal(await boton(page, 'ytdlp'), null);
  await page.screenshot({ path: shot('equipo-instalacion-terminada') });
  assert.deepEqual(problems, []);
  await ctx.close();
});

test('the Subtítulos tool without a recogniser offers no download and says how it is found', async () => {
  const p0 = await openPage(b, t.address);
  await p0.page.waitForFunction(() => window.F && F.S.rev > 0);
  const made = await p0.page.evaluate(() => F.api('/api/projects', { json: { name: 'Sin voz' } }));
  await p0.ctx.close();

  const { ctx, page, problems } = await openPage(b, null, { viewport: { width: 1280, height: 720 } });
  await page.addInitScript((pid) => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
    localStorage.setItem('brenk.project', pid);
  }, made.id);
  await page.goto(t.address);
  await listaParaProbar(page);
  await page.waitForFunction((pid) => F.ed.state.P && F.ed.state.P.id === pid, made.id);
  await page.waitForSelector('#edHerramientas .hr-teclas');
  await page.click('#edHerramientas [data-tool="subs"]');
  await page.waitForFunction(() => /Falta whisper\.cpp/.test((document.querySelector('#hrCuerpo') || {}).textContent || ''));
  const cuerpo = await page.textContent('#hrCuerpo');
  assert.match(cuerpo, /Falta whisper\.cpp, el programa que entiende la voz/);
  assert.match(cuerpo, /No está instalado\./);
  assert.match(cuerpo, /whisper-cli que esté en el camino de búsqueda \(PATH\)/);
  assert.doesNotMatch(cuerpo, /195 MB|sin instalar nada/);
  assert.equal(await page.$('#hrCuerpo [data-accion="instalar"]'), null);
  // What it says can be read in the panel: its box has room at 1280×720.
  const caja = await page.$eval('#hrCuerpo', (el) => { const r = el.getBoundingClientRect(); return { w: r.width, h: r.height }; });
  assert.ok(caja.w > 150, 'the tool body is ' + caja.w + ' px wide');
  await textosDe(page, '#edHerramientas', vistos);
  await page.screenshot({ path: shot('subtitulos-sin-reconocedor') });
  assert.deepEqual(problems, []);
  await ctx.close();
});

test('Narrar without edge-tts says plainly what to do', async () => {
  // A machine of the same kind with Debian's ffmpeg, which the narration needs first.
  const conFF = path.join(dir, 'con-ffmpeg');
  fs.mkdirSync(conFF, { recursive: true });
  for (const p of ['ffmpeg', 'ffprobe']) {
    if (!fs.existsSync(path.join(conFF, p))) fs.symlinkSync(path.join('/usr/bin', p), path.join(conFF, p));
  }
  const t2 = await startTolvane({}, { PATH: [conFF, sistema].join(path.delimiter), BRENK_EDGE_TTS: '' });
  const { ctx, page, problems } = await openPage(b, null, { viewport: { width: 1280, height: 720 } });
  await page.addInitScript(() => localStorage.setItem('brenk.equipoVisto', '1'));
  await page.goto(t2.address);
  await listaParaProbar(page);
  await page.evaluate(() => F.switchTab('biblioteca', { herramienta: 'voz' }));
  await page.waitForSelector('#vozTexto');
  await page.fill('#vozTexto', 'Hola, esto es una prueba.');
  await page.waitForSelector('#vozNarrar:not([disabled])');
  await page.click('#vozNarrar');
  await page.waitForSelector('.voz-aviso', { timeout: 60000 });
  assert.equal((await page.textContent('.voz-aviso')).trim(),
    'la voz en línea necesita edge-tts, que no está en este equipo: instálalo en una terminal con «sudo apt install pipx» ' +
    'y «pipx install edge-tts» y vuelve a narrar, o elige en «Voz» una voz de Chatterbox o de Voicebox');
  await textosDe(page, '.voz-aviso', vistos);
  await page.screenshot({ path: shot('narrar-sin-edge-tts') });
  // The refused narration is an answer with an error, which Chromium also logs.
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await ctx.close();
  await t2.stop();
});

test('every text these views showed has its translation', () => {
  for (const lang of ['en', 'pt']) {
    const tr = traductor(lang);
    const faltan = [...vistos].filter((x) => !datos.has(x) && tr.traducir(x) === null);
    assert.deepEqual(faltan, [], 'texts without an entry in idiomas/' + lang + '.json');
  }
});
