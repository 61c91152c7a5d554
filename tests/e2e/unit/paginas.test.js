// The page runs' runner (paginas.js): which files a TAP output's failures
// name, and whether a WebKitGTK web process crashed in one of them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { failedFiles, crashed, share } = require('../paginas');

const TAP = `TAP version 13
# Subtest: every word effect variant
ok 1 - every word effect variant
  ---
  duration_ms: 2605.8
  location: '/c/tests/e2e/pages/motor_efectos.test.js:17:1'
  ...
# Subtest: every decoration
not ok 2 - every decoration
  ---
  duration_ms: 7682.9
  location: '/c/tests/e2e/pages/motor_efectos.test.js:22:1'
  failureType: 'testCodeFailure'
  error: 'Could not parse script result'
  ...
ok 3 - a screen take # SKIP needs Chromium
  ---
  location: '/c/tests/e2e/pages/herramientas.test.js:300:1'
  ...
not ok 4 - three clips play in step # TODO mended later
  ---
  location: '/c/tests/e2e/pages/player.test.js:200:1'
  ...
not ok 5 - colour and zoom
  ---
  location: '/c/tests/e2e/pages/herramientas.test.js:228:1'
  name: 'NoSuchSessionError'
  ...
1..5
`;

test('the failures name their files; skipped, todo and passing tests do not count', () => {
  assert.deepEqual(failedFiles(TAP), ['/c/tests/e2e/pages/motor_efectos.test.js', '/c/tests/e2e/pages/herramientas.test.js']);
  assert.deepEqual(failedFiles(TAP.replace(/not ok/g, 'ok')), []);
  // A failure without a location (a file that did not load) names no file.
  assert.equal(failedFiles('not ok 1 - /c/tests/e2e/pages/roto.test.js\n  ---\n  error: x\n  ...\n1..1\n'), null);
  assert.equal(failedFiles('ok 1 - a\nnot ok 2 - b\n'), null);
});

test('a crash counts only in a log of that file written since the run began', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'paginas-'));
  try {
    const file = '/c/tests/e2e/pages/motor_efectos.test.js';
    const since = Date.now() - 1000;
    fs.writeFileSync(path.join(dir, 'motor_efectos.test-100-1.log'), 'ALSA lib pcm.c: Unknown PCM default\n');
    fs.writeFileSync(path.join(dir, 'otro.test-100-1.log'), '** (MiniBrowser:9): WARNING **: WebProcess CRASHED\n');
    assert.equal(crashed(file, since, dir), false);
    const log = path.join(dir, 'motor_efectos.test-100-2.log');
    fs.writeFileSync(log, '** (MiniBrowser:9256): WARNING **: 00:26:59.628: WebProcess CRASHED\n');
    assert.equal(crashed(file, since, dir), true);
    // A log left by an earlier run does not.
    const old = (since - 60000) / 1000;
    fs.utimesSync(log, old, old);
    assert.equal(crashed(file, since, dir), false);
    assert.equal(crashed(file, since, path.join(dir, 'no-hay')), false);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The runner on a folder of its own: a.test.js fails once beside a crash
// log (as a WebKitGTK crash leaves it), b.test.js fails as told.
function correr(engine, { crash = true, bFalla = false } = {}) {
  const { spawnSync } = require('node:child_process');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'paginas-'));
  try {
    const pages = path.join(dir, 'pages');
    fs.mkdirSync(pages);
    fs.writeFileSync(path.join(pages, 'a.test.js'), `
const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
test('a', () => {
  const b = process.env.TOLVANE_BUILD_DIR;
  if (fs.existsSync(path.join(b, 'vez'))) return;
  fs.writeFileSync(path.join(b, 'vez'), '1');
  fs.mkdirSync(path.join(b, 'webkit-logs'), { recursive: true });
  fs.writeFileSync(path.join(b, 'webkit-logs', 'a.test-1-1.log'), ${JSON.stringify(crash ? 'WebProcess CRASHED\n' : 'ALSA\n')});
  throw new Error('Could not parse script result');
});`);
    fs.writeFileSync(path.join(pages, 'b.test.js'), `require('node:test')('b', () => { if (${bFalla}) throw new Error('b'); });`);
    // Without this test's own runner context, which would change how the
    // runner's `node --test` reports.
    const env = { ...process.env, TOLVANE_ENGINE: engine, TOLVANE_BUILD_DIR: dir };
    delete env.NODE_TEST_CONTEXT;
    delete env.TOLVANE_PAGINAS_PARTE;
    const r = spawnSync(process.execPath, [path.join(__dirname, '..', 'paginas.js'), pages], { env, encoding: 'utf8' });
    return { code: r.status, again: /runs again alone/.test(r.stdout) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('a WebKitGTK file that failed beside a crash runs again alone; nothing else does', () => {
  assert.deepEqual(correr('webkit'), { code: 0, again: true });
  // Another failure beside it, or a failure without a crash, fails the run.
  assert.deepEqual(correr('webkit', { bFalla: true }), { code: 1, again: false });
  assert.deepEqual(correr('webkit', { crash: false }), { code: 1, again: false });
  // Chromium's runs are never run again.
  assert.deepEqual(correr('chromium'), { code: 1, again: false });
});

test('the shares of the page files hold each file once and about the same weight', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'paginas-partes-'));
  try {
    const sizes = [9000, 7000, 5000, 4000, 3000, 3000, 2000, 1000, 500];
    const files = sizes.map((n, i) => {
      const f = path.join(dir, 'p' + i + '.test.js');
      fs.writeFileSync(f, 'x'.repeat(n));
      return f;
    });
    const shares = [1, 2, 3].map((i) => share(files, i, 3));
    assert.deepEqual(shares.flat().sort(), [...files].sort());
    const weights = shares.map((s) => s.reduce((a, f) => a + fs.statSync(f).size, 0));
    assert.ok(Math.max(...weights) - Math.min(...weights) <= 1000, 'weights ' + weights);
    // The same files always make the same shares, whatever order they come in.
    assert.deepEqual([1, 2, 3].map((i) => share([...files].reverse(), i, 3)), shares);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
