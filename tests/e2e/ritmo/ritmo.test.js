// The page's clip timing module against the project model: the table of
// lengths, source times and transition limits the model computes for
// constant speeds, reverse play, holds and speed ramps, computed again with
// the module the player and the timeline use.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { web } = require('../lib/paths');
const R = require(path.join(web, 'js', 'ritmo.js'));

const programa = process.env.RITMO_TABLA || path.join(require('../lib/paths').bin, 'ritmo_tabla');
const tabla = JSON.parse(execFileSync(programa, { encoding: 'utf8' }));
const cerca = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} against ${b}`);
const nombre = (c) => JSON.stringify(c);

test('clip lengths and source times match the project model', () => {
  assert.ok(tabla.clips.length >= 10);
  const vistos = { ramp: 0, reverse: 0, hold: 0, speed: 0 };
  for (const row of tabla.clips) {
    const c = row.clip;
    if (c.rampa) vistos.ramp++;
    if (c.reverse) vistos.reverse++;
    if (c.hold) vistos.hold++;
    if (c.speed && c.speed !== 1) vistos.speed++;
    cerca(R.Dur(c), row.dur, 'Dur of ' + nombre(c));
    for (const [x, s] of row.srcAt) cerca(R.srcAt(c, x), s, `srcAt(${x}) of ${nombre(c)}`);
  }
  for (const [k, n] of Object.entries(vistos)) assert.ok(n > 0, 'no clip with ' + k);
});

test('the timeline position of a source time inverts srcAt on clips that play forward', () => {
  for (const row of tabla.clips) {
    const c = row.clip;
    if (c.reverse || c.hold || row.dur <= 0) continue;
    for (const [x, s] of row.srcAt) cerca(R.seqAt(c, s), x, `seqAt(${s}) of ${nombre(c)}`);
  }
});

test('the longest transition at each cut matches the model, and what plays follows it', () => {
  for (const seq of tabla.cuts) {
    const lay = R.layout(seq.clips);
    seq.limit.forEach((lim, i) => {
      cerca(R.transLimit(seq.clips, i), lim, `limit at cut ${i} of ${nombre(seq.clips)}`);
      const tr = R.transAt(seq.clips, i, lay);
      const stored = seq.clips[i].trans && i + 1 < seq.clips.length ? seq.clips[i].trans.duration : 0;
      const want = Math.min(stored, lim);
      if (want < 0.1) assert.equal(tr, null, `cut ${i} of ${nombre(seq.clips)}`);
      else {
        cerca(tr.dur, want, 'length');
        cerca(tr.from, lay[i].end - want / 2, 'start');
        cerca(tr.to, lay[i].end + want / 2, 'end');
      }
    });
  }
});

test('the clip under a time: the first ending more than 1e-4 s after it, else the last', () => {
  const lay = R.layout([{ in: 0, out: 2 }, { in: 0, out: 4, speed: 2 }, { in: 0, out: 1 }]);
  const cases = [[0, 0], [1.99995, 1], [1.9998, 0], [2, 1], [3.5, 1], [4, 2], [4.5, 2], [99, 2]];
  for (const [t, i] of cases) assert.equal(R.clipAt(lay, t).index, i, 't=' + t);
  assert.equal(R.clipAt([], 1), null);
});
