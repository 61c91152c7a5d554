// The page tests of one engine (TOLVANE_ENGINE): every file of pages/ (or of
// the folder named), TOLVANE_PAGINAS_A_LA_VEZ files at a time (3 unless
// set), each file in a `node --test` of its own. Each of those places (a
// worker) starts its engine once and keeps it for the files it runs: one
// Chromium that each file's tests reach through playwright's connect
// (TOLVANE_CHROMIUM_WS), or one Xvfb for WebKitGTK's browsers
// (TOLVANE_XVFB_DISPLAY); each file still makes its own contexts and pages.
// The longest files start first, by the times of the last run kept in
// build/paginas-tiempos-<engine>.json (by their size before any run), and
// each file's output is written whole when it ends. CTest may also run each
// engine's files as several shares side by side (web_pages_<i> and
// web_pages_webkit_<i>): TOLVANE_PAGINAS_PARTE "i/n" takes the i-th of n.
//
// Under the load of a whole CI run a WebKitGTK web process now and then
// crashes inside the engine (MiniBrowser prints "WebProcess CRASHED" to the
// context's log under build/webkit-logs/), and the test it ran fails with
// "Could not parse script result" or "session deleted because of page crash
// or hang". When every file with a failing test saw such a crash, those files
// run once more, alone, and the run then passes only if they pass. Any other
// failure fails the run as it stands.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const paths = require('./lib/paths');
const { startXvfb } = require('./lib/webkit');
const { CHROMIUM_ARGS } = require('./lib/tolvane');

const PAGES = process.argv[2] ? path.resolve(process.argv[2]) : path.join(__dirname, 'pages');
const LOGS = path.join(paths.build, 'webkit-logs');
const webkit = (process.env.TOLVANE_ENGINE || 'chromium') === 'webkit';

// The i-th (1-based) of n shares of the files, dealt so that each share holds
// about as much test code (its bytes, a stand-in for its run time): the
// largest file first, each to the lightest share so far. The same files
// always make the same shares.
function share(files, i, n) {
  const sized = files.map((f) => ({ f, size: fs.statSync(f).size }))
    .sort((a, b) => b.size - a.size || (a.f < b.f ? -1 : 1));
  const shares = Array.from({ length: n }, () => ({ size: 0, files: [] }));
  for (const x of sized) {
    const lightest = shares.reduce((a, b) => (b.size < a.size ? b : a));
    lightest.size += x.size;
    lightest.files.push(x.f);
  }
  return shares[i - 1].files.sort();
}

// The files this run takes: all of PAGES, or its share.
function filesOfRun() {
  const all = fs.readdirSync(PAGES).filter((f) => f.endsWith('.test.js')).map((f) => path.join(PAGES, f));
  const spec = process.env.TOLVANE_PAGINAS_PARTE;
  if (!spec) return all.sort();
  const m = /^(\d+)\/(\d+)$/.exec(spec);
  if (!m || +m[1] < 1 || +m[1] > +m[2]) throw new Error('TOLVANE_PAGINAS_PARTE is i/n, not ' + spec);
  return share(all, +m[1], +m[2]);
}

// How long each file took in the last run of this engine (seconds by file name).
const TIEMPOS = path.join(paths.build, 'paginas-tiempos-' + (webkit ? 'webkit' : 'chromium') + '.json');
function tiempos() {
  try { return JSON.parse(fs.readFileSync(TIEMPOS, 'utf8')); } catch (e) { return {}; }
}
function guardarTiempos(medidos) {
  try {
    fs.mkdirSync(path.dirname(TIEMPOS), { recursive: true });
    fs.writeFileSync(TIEMPOS, JSON.stringify({ ...tiempos(), ...medidos }, null, 1));
  } catch (e) { /* the next run orders by size */ }
}
// The files, longest first: the last run's time, else the size (a file of
// 10 kB counts as about 20 s); the same files always come in the same order.
function orden(files, kept = tiempos()) {
  const peso = (f) => kept[path.basename(f)] ?? fs.statSync(f).size / 500;
  return files.map((f) => ({ f, w: peso(f) })).sort((a, b) => b.w - a.w || (a.f < b.f ? -1 : 1)).map((x) => x.f);
}

// The engine of one worker, started with its first file and kept for the
// next ones; started again if it went away.
class Motor {
  async env() {
    if (webkit) {
      if (!this.xvfb || this.xvfb.proc.exitCode !== null) this.xvfb = await startXvfb();
      return { TOLVANE_XVFB_DISPLAY: this.xvfb.display };
    }
    if (!this.server || this.cerrado) {
      const { chromium } = require('playwright-core');
      this.cerrado = false;
      this.server = await chromium.launchServer({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
      this.server.on('close', () => { this.cerrado = true; });
    }
    return { TOLVANE_CHROMIUM_WS: this.server.wsEndpoint() };
  }
  async close() {
    if (this.server && !this.cerrado) await this.server.close().catch(() => {});
    if (this.xvfb && this.xvfb.proc.exitCode === null) {
      this.xvfb.proc.kill('SIGTERM');
      await new Promise((r) => this.xvfb.proc.once('exit', r));
    }
  }
}

// One file in a `node --test` of its own; its TAP output goes on to ours
// whole when it ends.
function runFile(file, env) {
  return new Promise((resolve) => {
    const t0 = Date.now();
    const p = spawn(process.execPath, ['--test', '--test-reporter=tap', file], {
      stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env },
    });
    const parts = [];
    p.stdout.on('data', (b) => parts.push(b));
    p.stderr.on('data', (b) => parts.push(b));
    p.on('close', (code, signal) => {
      const secs = (Date.now() - t0) / 1000;
      process.stdout.write(`# ${path.basename(file)} (${secs.toFixed(1)} s)\n` + Buffer.concat(parts).toString('utf8'));
      resolve({ file, code: signal ? 1 : code, secs });
    });
  });
}

// The files over `atOnce` workers, each taking the next file when it is free.
async function runFiles(files, atOnce) {
  const queue = [...files];
  const results = [];
  const worker = async () => {
    const motor = new Motor();
    try {
      for (let f = queue.shift(); f; f = queue.shift()) results.push(await runFile(f, await motor.env()));
    } finally {
      await motor.close();
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(atOnce, files.length)) }, worker));
  return results;
}

// The test files of the failures in a TAP output, or null when a failure
// names no file.
function failedFiles(out) {
  const files = new Set();
  let failing = false, named = true;
  for (const line of out.split('\n')) {
    if (/^\s*(not )?ok \d+ /.test(line)) {
      if (failing && !named) return null;
      failing = /^\s*not ok /.test(line) && !/# (SKIP|TODO)/.test(line);
      named = false;
      continue;
    }
    const m = failing && line.match(/^\s*location: '(.+?\.test\.js):\d+:\d+'/);
    if (m) { files.add(m[1]); named = true; }
  }
  if (failing && !named) return null;
  return [...files];
}

// Whether a web process crashed in a context of this test file since `since`,
// by the logs in dir (lib/webkit.js names them after the file).
function crashed(file, since, dir = LOGS) {
  const base = path.basename(file, '.js') + '-';
  let names = [];
  try { names = fs.readdirSync(dir); } catch (e) { return false; }
  return names.some((n) => {
    if (!n.startsWith(base)) return false;
    const f = path.join(dir, n);
    try {
      return fs.statSync(f).mtimeMs >= since && fs.readFileSync(f, 'utf8').includes('WebProcess CRASHED');
    } catch (e) {
      return false;
    }
  });
}

async function main() {
  const since = Date.now();
  const mine = orden(filesOfRun());
  if (mine.length === 0) process.exit(0);
  const atOnce = Number(process.env.TOLVANE_PAGINAS_A_LA_VEZ) || 3;
  const first = await runFiles(mine, atOnce);
  guardarTiempos(Object.fromEntries(first.map((r) => [path.basename(r.file), Math.round(r.secs)])));
  const failed = first.filter((r) => r.code !== 0).map((r) => r.file).sort();
  if (failed.length === 0) process.exit(0);
  console.log('# files that failed: ' + failed.map((f) => path.basename(f)).join(', '));
  if (!webkit || !failed.every((f) => crashed(f, since))) process.exit(1);
  for (const f of failed) {
    console.log(`# WebKitGTK's web process crashed while ${path.relative(PAGES, f)} ran (see ${path.relative(paths.build, LOGS)}/); it runs again alone`);
  }
  const again = await runFiles(failed, 1);
  const ok = again.every((r) => r.code === 0);
  console.log(ok ? '# the files run again passed' : '# the files run again failed too');
  process.exit(ok ? 0 : 1);
}

if (require.main === module) main();
module.exports = { failedFiles, crashed, share, orden };
