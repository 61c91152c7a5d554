// The inspector's calculations: where "Lugar" and "Forma" put a video on
// top, the track a new item goes to, the marker rule, the playhead checks
// of the clip buttons and the moves of a track.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const I = require(path.join(web, 'js', 'inspector.js'));

test('"Lugar" places against the corner margins, shrinking what is too big for a corner', () => {
  const cases = [
    // [lugar, rect, W, H, want]
    ['full', { x: 0.2, y: 0.2, w: 0.3, h: 0.3 }, 1920, 1080, { x: 0, y: 0, w: 1, h: 1 }],
    ['left', null, 1920, 1080, { x: 0, y: 0, w: 0.5, h: 1 }],
    ['right', null, 1920, 1080, { x: 0.5, y: 0, w: 0.5, h: 1 }],
    // A small rectangle keeps its size; the vertical margin is 0.03 × 16/9.
    ['br', { x: 0, y: 0, w: 0.3, h: 0.3 }, 1920, 1080, { x: 0.67, y: 0.646667, w: 0.3, h: 0.3 }],
    ['tl', { x: 0.5, y: 0.5, w: 0.3, h: 0.3 }, 1920, 1080, { x: 0.03, y: 0.053333, w: 0.3, h: 0.3 }],
    // The whole frame in a corner: 0.32 wide, 0.32 × h ÷ w high.
    ['tr', { x: 0, y: 0, w: 1, h: 1 }, 1920, 1080, { x: 0.65, y: 0.053333, w: 0.32, h: 0.32 }],
    // Too tall: the height is held at 0.45.
    ['bl', { x: 0, y: 0, w: 0.5, h: 0.9 }, 1920, 1080, { x: 0.03, y: 0.496667, w: 0.32, h: 0.45 }],
    // A tall frame: the vertical margin is 0.03 × 9/16; never below 0.
    ['br', { w: 0.4, h: 0.5 }, 1080, 1920, { x: 0.57, y: 0.483125, w: 0.4, h: 0.5 }],
    ['bl', { w: 0.3, h: 0.3 }, 10000, 100, { x: 0.03, y: 0, w: 0.3, h: 0.3 }],
  ];
  for (const [lugar, rect, w, h, want] of cases) assert.deepEqual(I.lugarRect(lugar, rect, w, h), want, lugar + ' ' + JSON.stringify(rect));
  assert.equal(I.lugarRect('centro', null, 1920, 1080), null);
});

test('a round video is square in pixels', () => {
  assert.deepEqual(I.circuloRect({ x: 0.1, y: 0.2, w: 0.5, h: 0.5 }, 1920, 1080), { x: 0.1, y: 0.2, w: 0.28125, h: 0.5 });
  assert.deepEqual(I.circuloRect({ x: 0, y: 0, w: 0.2, h: 0.9 }, 1080, 1920), { x: 0, y: 0, w: 0.2, h: 0.1125 });
  assert.deepEqual(I.circuloRect({ x: 0, y: 0, w: 0.5, h: 0.5 }, 0, 0), { x: 0, y: 0, w: 0.28125, h: 0.5 });
});

test('the target track: the selected track, else the selected item\'s, else none', () => {
  const tracks = [
    { id: 'V1', kind: 'video' }, { id: 'V2', kind: 'video' }, { id: 'A0', kind: 'audio', role: 'clips' },
    { id: 'A1', kind: 'audio' }, { id: 'A2', kind: 'audio', locked: true }, { id: 'T1', kind: 'text' },
  ];
  const cases = [
    // [kind, selected track, selected item's track, want]
    ['audio', 'A1', '', 'A1'],
    ['audio', 'A0', '', null],      // a track with a role takes nothing new
    ['audio', 'A2', '', null],      // locked
    ['audio', 'T1', 'A1', 'A1'],    // the selected track is of another kind: the item's
    ['audio', 'A2', 'A1', 'A1'],
    ['audio', null, 'A2', null],
    ['video', 'V1', '', null],      // the main track holds clips only
    ['video', null, 'V1', null],
    ['video', 'V2', '', 'V2'],
    ['text', null, null, null],
  ];
  for (const [kind, sel, item, want] of cases) {
    const got = I.pistaDestino(tracks, kind, sel, item, 'V1');
    assert.equal(got ? got.id : null, want, [kind, sel, item].join(' '));
  }
});

test('markers: one within 0.05 s of another is refused; the nearest is numbered in time order', () => {
  const ms = [{ id: 'm2', t: 3 }, { id: 'm1', t: 1 }];
  for (const [t, cerca] of [[1.03, true], [0.97, true], [1.05, true], [1.06, false], [0.94, false], [2, false]]) {
    assert.equal(I.marcadorCerca(ms, t), cerca, String(t));
  }
  assert.equal(I.marcadorCerca([], 0), false);
  assert.deepEqual(I.marcadorCercano(ms, 2.9), { marker: { id: 'm2', t: 3 }, n: 2 });
  assert.deepEqual(I.marcadorCercano(ms, 0), { marker: { id: 'm1', t: 1 }, n: 1 });
  assert.equal(I.marcadorCercano([], 0), null);
});

test('the playhead checks of the clip buttons', () => {
  // Freezing needs the playhead at or after the start and before end − 0.02.
  for (const [t, ok] of [[2, true], [1.99, false], [3.97, true], [3.99, false], [4, false]]) {
    assert.equal(I.congelarOK(2, 4, t), ok, String(t));
  }
  // Trimming at the playhead: the source time under it, rounded to ms;
  // a reversed clip swaps in and out.
  const clip = { src: 'a.mp4', in: 1, out: 5, speed: 2 };
  assert.deepEqual(I.cabezalTrim(clip, 10, 12, 11, 'empezar'), { field: 'in', value: 3 });
  assert.deepEqual(I.cabezalTrim(clip, 10, 12, 11.0004, 'terminar'), { field: 'out', value: 3.001 });
  const rev = { src: 'a.mp4', in: 1, out: 5, reverse: true };
  assert.deepEqual(I.cabezalTrim(rev, 0, 4, 1, 'empezar'), { field: 'out', value: 4 });
  assert.deepEqual(I.cabezalTrim(rev, 0, 4, 1, 'terminar'), { field: 'in', value: 4 });
  assert.equal(I.cabezalTrim(clip, 10, 12, 9.9, 'empezar'), null);
  assert.equal(I.cabezalTrim(clip, 10, 12, 12.1, 'terminar'), null);
  // Splitting keeps 0.05 s from both ends of the sequence.
  for (const [t, ok] of [[0.04, false], [0.05, true], [5, true], [9.95, true], [9.96, false]]) assert.equal(I.dividirOK(t, 10), ok, String(t));
});

test('moving a track: audio goes up towards the list\'s start, visual tracks towards its end', () => {
  const tracks = [
    { id: 'V1', kind: 'video' }, { id: 'V2', kind: 'video' }, { id: 'V3', kind: 'video' },
    { id: 'A0', kind: 'audio', role: 'clips' }, { id: 'A1', kind: 'audio' }, { id: 'A2', kind: 'audio' }, { id: 'T1', kind: 'text' },
  ];
  const cases = [
    ['V2', 'up', 1], ['V3', 'up', null], ['V3', 'down', 0], ['V2', 'down', null],
    ['A1', 'up', null], ['A1', 'down', 1], ['A2', 'up', 0], ['T1', 'up', null], ['nada', 'up', null],
  ];
  for (const [id, dir, want] of cases) assert.equal(I.pistaMovida(tracks, id, dir, 'V1'), want, id + ' ' + dir);
  assert.deepEqual(['V1', 'V2', 'A0', 'A1', 'T1'].map((id) => I.pistaMovible(tracks, tracks.find((t) => t.id === id), 'V1')),
    [false, true, false, true, false]);
  // What a track may duck under: any other audio track or video on top, never one already ducking under it.
  const duck = [{ id: 'V1', kind: 'video' }, { id: 'V2', kind: 'video' }, { id: 'A1', kind: 'audio' }, { id: 'A2', kind: 'audio', duck: 'A1' },
    { id: 'A3', kind: 'audio' }, { id: 'T1', kind: 'text' }];
  assert.deepEqual(I.opcionesDuck(duck, duck[2], 'V1').map((t) => t.id), ['V2', 'A3']);
});

test('scene layouts, output formats and the spans of new texts and zones', () => {
  assert.deepEqual(I.escenaCon({ tipo: 'marco', desde: 1, hasta: 2, color: '#111111', src: 'x.png' }, ''), { tipo: '' });
  assert.deepEqual(I.escenaCon({ tipo: 'marco', desde: 1, hasta: 2, color: '#111111' }, 'dividir'), { tipo: 'dividir', desde: 1, hasta: 2 });
  assert.deepEqual(I.escenaCon(null, 'cuadricula'), { tipo: 'cuadricula', desde: 0 });
  assert.deepEqual(I.formatos(1920, 1080).map((f) => f.name), ['Horizontal', 'Vertical', 'Cuadrado']);
  assert.deepEqual(I.formatos(1280, 720).pop(), { w: 1280, h: 720, name: '1280×720' });
  assert.deepEqual(I.tramoTexto(9.9, 10), { start: 9.5, end: 10 });
  assert.deepEqual(I.tramoTexto(2, 10), { start: 2, end: 5 });
  assert.deepEqual(I.tramoTexto(0.2, 0.3), { start: 0, end: 0.3 });
  assert.deepEqual(I.tramoZona({ from: 1, to: 2.5 }, 7, 10), { from: 1, to: 2.5 });
  assert.deepEqual(I.tramoZona(null, 8.12345, 10), { from: 8.123, to: 10 });
});
