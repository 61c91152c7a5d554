// The real Tolvane program for the page tests: its own data folder, work
// folder and runtime folder in a temporary folder, a free port, no display
// (so it opens no window but hands its address to xdg-open, here a fake that
// notes it), and the two engines a person meets the page in: Debian's
// Chromium driven by playwright-core, and WebKitGTK, the window's own, driven
// through WebKitWebDriver (lib/webkit.js), with the same page calls.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const { chromium } = require('playwright-core');
const webkit = require('./webkit');
const { freePort, until } = require('./util');
const { bin, fakes, root, shots } = require('./paths');

// The engine of this run: TOLVANE_ENGINE=webkit or chromium (the default).
const engines = ['chromium', 'webkit'];
const engine = process.env.TOLVANE_ENGINE || 'chromium';
if (!engines.includes(engine)) throw new Error('TOLVANE_ENGINE is chromium or webkit, not ' + engine);
// For test options: { skip: onlyChromium } where a test needs what only Chromium has.
const onlyChromium = engine !== 'chromium' && 'needs Chromium';
// For test options: { todo: pendingInWebKit } on a test still failing in WebKitGTK: it runs and
// reports there without failing the run, until it is mended.
const pendingInWebKit = engine === 'webkit' && 'still failing in WebKitGTK';

// The outside services' addresses, all on a closed port of loopback, for
// every test that does not give a fake in its env: a lookup of the real hosts
// can hang for seconds here, and the page's start waits for the price list
// (GET /api/models).
const SIN_SERVICIOS = Object.fromEntries(['OPENROUTER_API_BASE', 'GEMINI_API_BASE', 'SAND_API_BASE', 'OPENVERSE_API_BASE']
  .map((v) => [v, 'http://127.0.0.1:1']));

// Starts the program. config: settings written into config.json first;
// env: variables added to the program's environment; opts.motor: the test
// build (Tolvane-prueba, in the fakes folder) with a copy of the fixture
// engine (tests/styles/motor) as its engine folder, t.motor; opts.falsos:
// names of tests/fakes programs put first on its search path.
async function startTolvane(config = {}, extraEnv = {}, opts = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-e2e-'));
  const home = path.join(dir, 'datos');
  const ws = path.join(dir, 'trabajo');
  const run = path.join(dir, 'run');
  const fakeBin = path.join(dir, 'bin');
  for (const d of [home, ws, run, fakeBin]) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  fs.symlinkSync(path.join(fakes, 'xdg-open'), path.join(fakeBin, 'xdg-open'));
  // opts.falsos: more fake programs put on the program's search path (such as 'codex').
  for (const f of opts.falsos || []) fs.symlinkSync(path.join(fakes, f), path.join(fakeBin, f));
  let motor = '';
  if (opts.motor) {
    motor = path.join(dir, 'motor');
    fs.cpSync(path.join(root, 'tests', 'styles', 'motor'), motor, { recursive: true });
    config = { explainerLib: motor, ...config };
    extraEnv = { MOTOR_PLAYWRIGHT: path.dirname(require.resolve('playwright-core')), ...extraEnv };
  }
  // The first-run welcome counts as seen unless a test clears it (bienvenida: '').
  fs.writeFileSync(path.join(home, 'config.json'), JSON.stringify({ workspace: ws, bienvenida: '2026-01-01', ...config }, null, 2));
  const abiertos = path.join(dir, 'abiertos.txt');
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_DATA_HOME: path.join(dir, 'share'),
    XDG_RUNTIME_DIR: run,
    BRENK_HOME: home,
    BRENK_WORKSPACE: ws,
    BRENK_PORT: String(port),
    BRENK_STDOUT: '1',
    TOLVANE_FAKE_ABRIR: abiertos,
    // Downloads see a disk of the test's own with room to spare, however full the shared disk is.
    BRENK_DESCARGA_LIBRE: String(2 ** 40),
    ...SIN_SERVICIOS,
    ...extraEnv,
    // The fake xdg-open (and opts.falsos) come first on any search path, a test's own too.
    PATH: fakeBin + path.delimiter + (extraEnv.PATH || process.env.PATH),
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const program = opts.motor ? path.join(fakes, 'Tolvane-prueba') : path.join(bin, 'Tolvane');
  const proc = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.on('data', (b) => { out += b; });
  proc.stderr.on('data', (b) => { out += b; });
  // The log line names the port; the fake xdg-open got the whole address.
  await until('the program to listen', () => /en el puerto (\d+)/.test(out));
  const address = await until('the address', () => {
    try {
      return fs.readFileSync(abiertos, 'utf8').split('\n').find((l) => l.startsWith('http://'));
    } catch (e) {
      return null;
    }
  });
  const u = new URL(address);
  const t = {
    dir, home, ws, motor, port: Number(u.port), address,
    base: u.origin, token: new URLSearchParams(u.hash.slice(1)).get('t'),
    output: () => out,
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await new Promise((r) => proc.once('exit', r));
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
  return t;
}

// Chromium's flags for every test (the sandbox flag is added by playwright
// itself when running as root).
const CHROMIUM_ARGS = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
// How long a page call waits for what it needs before it fails: long enough
// for a machine under the load of a whole run, never waited out by a test
// that passes.
const ESPERA = 60000;

// The engine as the tests drive it (this run's unless named); Chromium with
// a test's own flags added. Without flags of its own, a file that the page
// runner runs reaches the Chromium its worker keeps (TOLVANE_CHROMIUM_WS):
// its close ends the file's contexts, not that browser. Both give
// newContext, newPage and close.
async function browser(extraArgs = [], opts = {}) {
  if ((opts.engine || engine) === 'webkit') return webkit.launch();
  const ws = process.env.TOLVANE_CHROMIUM_WS;
  const b = ws && extraArgs.length === 0
    ? await chromium.connect(ws)
    : await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: [...CHROMIUM_ARGS, ...extraArgs] });
  const newContext = b.newContext.bind(b);
  const newPage = b.newPage.bind(b);
  b.newContext = async (o) => {
    const c = await newContext(o);
    c.setDefaultTimeout(ESPERA);
    return c;
  };
  b.newPage = async (o) => {
    const p = await newPage(o);
    p.setDefaultTimeout(ESPERA);
    return p;
  };
  return b;
}

// Counts the page's own requests (fetch) started and under way, for
// calma(), in a page that takes it as an init script before it loads
// (page.addInitScript(contarPedidos)); the state poll, which always waits
// for the next change, is not counted.
const contarPedidos = () => {
  if (window.__enVuelo !== undefined || typeof window.fetch !== 'function') return;
  window.__enVuelo = 0;
  window.__pedidas = 0;
  const orig = window.fetch;
  window.fetch = function (input) {
    const url = String((input && input.url) || input);
    if (/\/api\/state\b/.test(url)) return orig.apply(this, arguments);
    window.__pedidas++;
    window.__enVuelo++;
    const fin = () => { window.__enVuelo--; };
    const p = orig.apply(this, arguments);
    p.then(fin, fin);
    return p;
  };
};

// Until the page has done what it was handed: it drew two frames and ran
// the timers then due, and, where contarPedidos counts them, no request of
// its own is under way and none started meanwhile. What a click or a state
// makes the page send has then been sent.
async function calma(page) {
  for (;;) {
    const quieta = await page.evaluate(() => new Promise((done) => {
      const n = window.__pedidas || 0;
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(!(window.__enVuelo > 0) && (window.__pedidas || 0) === n), 0)));
    }));
    if (quieta) return;
    await page.waitForFunction(() => !(window.__enVuelo > 0));
  }
}

// Until what the page shows has settled: every animation and transition
// that ends has ended (a theme's colours fade in), and two frames are drawn.
async function asentada(page) {
  await page.waitForFunction(() => document.getAnimations().every((a) =>
    a.playState !== 'running' || a.effect.getComputedTiming().iterations === Infinity));
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

// A page that records script errors and security-policy reports.
async function openPage(b, url, opts = {}) {
  const ctx = await b.newContext({ viewport: { width: 1440, height: 920 }, ...opts });
  const page = await ctx.newPage();
  const problems = [];
  if (ctx.onProblem) {
    ctx.onProblem((s) => problems.push(s));
  } else {
    page.on('pageerror', (e) => problems.push('script error: ' + e.message));
    page.on('console', (m) => {
      const txt = m.text();
      if (m.type() === 'error' || /Content Security Policy/i.test(txt)) problems.push(m.type() + ': ' + txt);
    });
  }
  if (url) await page.goto(url);
  return { ctx, page, problems };
}

// A screenshot's path: build/screenshots/<engine>/<name>.png.
function shot(name) {
  const dir = path.join(shots, engine);
  fs.mkdirSync(dir, { recursive: true });
  return path.join(dir, name + '.png');
}

// Waits for the page's first state with the first start's welcome and system
// check done, closes the dialogs a first start opens, and records every notice in window.__toasts.
async function listaParaProbar(page) {
  await page.waitForFunction(() => window.F && F.S.rev > 0 && !F.checking && !F.arrancando);
  await page.evaluate(() => {
    document.querySelectorAll('dialog[open]').forEach((d) => d.close());
    window.__toasts = [];
    const orig = F.toast;
    F.toast = function (msg, kind, ms, action) { window.__toasts.push({ msg, kind, ms }); return orig(msg, kind, ms, action); };
  });
}

// A short clip with a 440 Hz tone, made by ffmpeg in the work folder's
// imported videos; its path relative to the work folder.
function testClip(ws, name, size, secs) {
  const dir = path.join(ws, 'Videos importados');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=30`, '-f', 'lavfi', '-i', 'sine=frequency=440',
    '-t', String(secs), '-shortest', '-ac', '2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', path.join(dir, name)]);
  return 'Videos importados/' + name;
}

// brenk on a started program's folders: its JSON answer and its exit code.
function brenkEn(t, ...args) {
  const env = {
    ...process.env, HOME: t.dir, BRENK_HOME: t.home, BRENK_WORKSPACE: t.ws,
    XDG_CONFIG_HOME: path.join(t.dir, 'config'), XDG_CACHE_HOME: path.join(t.dir, 'cache'),
    XDG_DATA_HOME: path.join(t.dir, 'share'), XDG_RUNTIME_DIR: path.join(t.dir, 'run'),
  };
  const r = spawnSync(path.join(bin, 'brenk'), args, { env, encoding: 'utf8' });
  return { code: r.status, out: JSON.parse(r.stdout || 'null') };
}

// One JSON call to the started program's routes with its token; a refusal
// throws with the route and the answer.
async function apiEn(t, method, route, body) {
  const res = await fetch(t.base + route, {
    method, headers: { 'X-Token': t.token, 'Content-Type': 'application/json' }, body: body && JSON.stringify(body),
  });
  const j = await res.json();
  if (!res.ok) throw new Error(route + ': ' + JSON.stringify(j));
  return j;
}

module.exports = { CHROMIUM_ARGS, startTolvane, browser, openPage, calma, contarPedidos, asentada, shot, until, listaParaProbar, testClip, brenkEn, apiEn, engine, engines, onlyChromium, pendingInWebKit };
