// The tools panel's calculations: the camera box, where a take lands, the
// colour and zoom presets and the zoom movement's precondition.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
require('../lib/catalogos').instalar();
const H = require(path.join(web, 'js', 'herramientas.js'));

test('the camera box at the bottom right of wide, tall and missing frames', () => {
  const cases = [
    [[1080, 1920, 'round', 16 / 9], { x: 0.47, y: 0.825, w: 0.5, h: 0.158 }],
    [[1920, 1080, 'circle', 16 / 9], { x: 0.75, y: 0.556, w: 0.22, h: 0.391 }],
    [[0, 0, 'rect', 0], { x: 0.65, y: 0.627, w: 0.32, h: 0.32 }],
    // A portrait camera in a wide frame is held at 0.45 of the height.
    [[1920, 1080, 'rect', 9 / 16], { x: 0.828, y: 0.497, w: 0.142, h: 0.45 }],
  ];
  for (const [args, want] of cases) assert.deepEqual(H.camaraRect(...args), want, args.join(' '));
});

test('a take lands after the delay between recorder and playback', () => {
  assert.deepEqual(H.colocarToma(2, 0.4), { start: 2, in: 0.4 });
  assert.deepEqual(H.colocarToma(2, -0.25), { start: 2.25, in: 0 });
  assert.deepEqual(H.colocarToma(0, 0.12345), { start: 0, in: 0.123 });
  assert.deepEqual(H.rangoToma({ from: 1, to: 3 }, 5, 10), { from: 1, to: 3 });
  assert.deepEqual(H.rangoToma(null, 9.9, 10), { from: 9.5, to: 10 });
  assert.deepEqual(H.rangoToma(null, 0, 0.2), { from: 0, to: 0.2 });
});

test('colour presets and sliders', () => {
  assert.deepEqual(H.lookDePreset('natural'), { preset: 'natural' });
  assert.deepEqual(H.lookDePreset('frio'), { preset: 'frio', temp: -0.5, saturation: -0.05 });
  assert.equal(H.lookDePreset('otro'), null);
  const l = H.lookDeSliders({ exposure: 15, temp: -50, grain: 30 });
  assert.equal(l.preset, '');
  assert.deepEqual(Object.keys(l).slice(1).sort(), H.LOOK_FIELDS.slice().sort());
  assert.deepEqual([l.exposure, l.temp, l.grain, l.contrast], [0.15, -0.5, 0.3, 0]);
});

test('zoom presets keep the point; the movement needs a zoom', () => {
  const sin = { id: 'c1' };
  assert.deepEqual(H.zoomMovimiento(sin, 'lineal'), { error: 'Primero elige cuánto acercar' });
  assert.deepEqual(H.zoomPreset({ zoom: { from: 1, to: 1.2, x: 0.2, y: 0.7, ease: 'lineal' } }, 2),
    { from: 1, to: 1.6, x: 0.2, y: 0.7, ease: 'lineal' });
  assert.deepEqual(H.zoomPreset(sin, 0), { from: 1, to: 1.25, x: 0.5, y: 0.5, ease: 'suave' });
  assert.deepEqual(H.zoomMovimiento({ zoom: { from: 1.3, to: 1.3, x: 0.4, y: 0.4 } }, 'lineal').zoom,
    { from: 1.3, to: 1.3, x: 0.4, y: 0.4, ease: 'lineal' });
});
