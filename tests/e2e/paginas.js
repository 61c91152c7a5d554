// The page tests of one engine (TOLVANE_ENGINE): every file of pages/ (or of
// the folder named), two at a time, as `node --test` runs them. CTest runs
// each engine's files as several shares side by side (web_pages_<i> and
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
  const spec = process.env.TOLVANE_PAGINAS_PARTE;
  if (!spec) return [PAGES];
  const m = /^(\d+)\/(\d+)$/.exec(spec);
  if (!m || +m[1] < 1 || +m[1] > +m[2]) throw new Error('TOLVANE_PAGINAS_PARTE is i/n, not ' + spec);
  const all = fs.readdirSync(PAGES).filter((f) => f.endsWith('.test.js')).map((f) => path.join(PAGES, f));
  return share(all, +m[1], +m[2]);
}

// One `node --test` run; its TAP output goes on to ours as it comes.
function run(args) {
  return new Promise((resolve) => {
    const p = spawn(process.execPath, ['--test', '--test-reporter=tap', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    p.stdout.on('data', (b) => { process.stdout.write(b); out += b; });
    p.on('close', (code, signal) => resolve({ code: signal ? 1 : code, out }));
  });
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
  const mine = filesOfRun();
  if (mine.length === 0) process.exit(0);
  const first = await run(['--test-concurrency=2', ...mine]);
  if (first.code === 0 || !webkit) process.exit(first.code);
  const files = failedFiles(first.out);
  if (!files || files.length === 0 || !files.every((f) => crashed(f, since))) process.exit(first.code);
  for (const f of files) {
    console.log(`# WebKitGTK's web process crashed while ${path.relative(PAGES, f)} ran (see ${path.relative(paths.build, LOGS)}/); it runs again alone`);
  }
  const again = await run(['--test-concurrency=1', ...files]);
  console.log(again.code === 0 ? '# the files run again passed' : '# the files run again failed too');
  process.exit(again.code);
}

if (require.main === module) main();
module.exports = { failedFiles, crashed, share };
