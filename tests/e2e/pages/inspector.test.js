// The Editor's inspector against the real program: what its fields send, and
// what the export then makes of it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { startTolvane, browser, openPage, shot } = require('../lib/tolvane');

let t;
let b;
let src;

test.before(async () => {
  t = await startTolvane();
  const dir = path.join(t.ws, 'Videos importados');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30', '-f', 'lavfi', '-i', 'sine=frequency=440',
    '-t', '1', '-shortest', '-ac', '2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', path.join(dir, 'tono.mp4')]);
  src = 'Videos importados/tono.mp4';
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// The loudest sample of a file's sound, in dB (silence reads about -91).
function maxVolume(file) {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-i', file, '-af', 'volumedetect', '-f', 'null', '-'], { encoding: 'utf8' });
  const m = /max_volume: (-?[\d.]+|-inf) dB/.exec(r.stderr);
  assert.ok(m, r.stderr);
  return m[1] === '-inf' ? -Infinity : Number(m[1]);
}

test('the clip volume slider sends its fraction, 0 at 0 %, and a clip at 0 % exports silent', async () => {
  const { ctx, page, problems } = await openPage(b, null);
  await page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
  });
  const sent = [];
  page.on('request', (r) => { if (/\/ops$/.test(r.url())) sent.push(JSON.parse(r.postData())); });
  await page.goto(t.address);
  await page.waitForFunction(() => window.F && F.S.rev > 0 && !F.checking);
  await page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
  const made = await page.evaluate((src) => F.api('/api/projects', { json: { name: 'Mudo', srcs: [src] } }), src);
  await page.evaluate((id) => F.ed.load(id), made.id);
  await page.waitForFunction((id) => F.ed.state.P && F.ed.state.P.id === id, made.id);
  const clipId = await page.evaluate(() => {
    F.ed.state.sel = { type: 'clip', id: F.ed.state.P.clips[0].id };
    F.ed.renderInspector();
    return F.ed.state.sel.id;
  });
  assert.equal(await page.textContent('#edVolTxt'), '100 %');

  for (const [pct, volume] of [[150, 1.5], [55, 0.55], [0, 0]]) {
    const n = sent.length;
    await page.$eval('#edVol', (el, pct) => {
      el.value = String(pct);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }, pct);
    assert.equal(await page.textContent('#edVolTxt'), pct + ' %');
    await page.waitForFunction((v) => F.ed.state.P.clips[0].volume === v, volume);
    assert.equal(sent.length, n + 1);
    assert.deepEqual(sent[n].ops, [{ op: 'set_clip', id: clipId, volume }]);
  }
  // Drawn again from the stored project, the slider stays at 0 %.
  await page.evaluate(() => F.ed.renderInspector());
  assert.equal(await page.$eval('#edVol', (el) => el.value), '0');
  await page.screenshot({ path: shot('inspector-volumen') });

  await page.evaluate((id) => F.api('/api/projects/' + id + '/render', { json: { format: 'mp3', quality: 'media' } }), made.id);
  await page.waitForFunction((id) => { const r = F.S.renders && F.S.renders[id]; return r && !r.running && (r.output || r.error); },
    made.id, { timeout: 120000 });
  const r = await page.evaluate((id) => F.S.renders[id], made.id);
  assert.equal(r.error || '', '');
  assert.ok(maxVolume(path.join(t.ws, r.output)) <= -90);
  // The source itself is loud, so the silence is the volume's.
  assert.ok(maxVolume(path.join(t.ws, src)) > -30);
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await ctx.close();
});
