// The pure helpers of the shell: escaping, formatters, the start-up token
// and the AI Film badge.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const core = require(path.join(web, 'js', 'core.js'));

test('esc escapes the five characters that matter in HTML', () => {
  assert.equal(core.esc('<img src=x onerror="alert(1)">'), '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;');
  assert.equal(core.esc("a & b's"), 'a &amp; b&#39;s');
  assert.equal(core.esc(null), '');
  assert.equal(core.esc(12), '12');
});

test('times and sizes', () => {
  const cases = [
    [core.fmtTime(75.25), '1:15.3'],
    [core.fmtTime(59.96), '1:00.0'],
    [core.fmtTime(5, 0), '0:05'],
    [core.fmtTime(-3), '0:00.0'],
    [core.fmtTime(3600, 0), '60:00'],
    [core.timecode(3723000), '01:02:03'],
    [core.timecode(0), '00:00:00'],
    [core.sizeText(2.5e9), '2,5 GB'],
    [core.sizeText(1e6), '1.000 KB'],
    [core.sizeText(12.3e6), '12,3 MB'],
    [core.money(1234.5), 'US$ 1.234,50'],
    [core.num(0.5, 1), '0,5'],
    [core.clamp(5, 0, 3), 3],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('whenText speaks of moments, minutes, today and other days', () => {
  const now = new Date(2026, 11, 26, 15, 40, 0);
  const at = (ms) => new Date(now.getTime() - ms);
  assert.equal(core.whenText(at(20e3), now), 'hace un momento');
  assert.equal(core.whenText(at(5 * 60e3), now), 'hace 5 min');
  assert.equal(core.whenText(at(3 * 3600e3), now), 'hoy 12:40');
  assert.equal(core.whenText(new Date(2026, 1, 3, 9, 5), now), '3 feb 09:05');
  assert.equal(core.whenText('no es una fecha', now), '');
});

test('the start-up token comes from a fragment of hexadecimal digits', () => {
  const cases = [
    ['#t=ab12CD', 'ab12CD'],
    ['#x=1&t=00ff', '00ff'],
    ['#t=', ''],
    ['#t=zz', ''],
    ['#t=ab12&x=1', 'ab12'],
    ['', ''],
  ];
  for (const [hash, want] of cases) assert.equal(core.tokenDeFragmento(hash), want, hash);
});

test('the AI Film badge counts what waits for an answer', () => {
  const req = (id, status, running) => ({ id, status, running: !!running });
  const S = {
    requests: [req('a', 'necesita_respuesta'), req('b', 'necesita_respuesta', true), req('c', 'hecho'), req('d', 'necesita_respuesta')],
    raviDOR: { cine: { estado: 'escribiendo', pedidoId: 'd' } },
  };
  assert.equal(core.contarClaude(S), 1);
  S.raviDOR.cine.estado = 'revisión';
  assert.equal(core.contarClaude(S), 2);
  S.raviDOR.cine.estado = 'listo';
  assert.equal(core.contarClaude(S), 2);
  assert.equal(core.contarClaude({ requests: [], raviDOR: null }), 0);
});
