// The pure parts of the object selector and of the analysis driver: the
// marks text, the stroke's growth, the preview's colours, the order in which
// an object is followed and the strokes of each request.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');

const objeto = require(path.join(web, 'js', 'objeto.js'));
const persona = require(path.join(web, 'js', 'persona.js'));

test('the marks text: strokes in order, removing ones led by "-", percent with one decimal at most', () => {
  const casos = [
    [[{ quitar: false, puntos: [[0.55, 0.4], [0.56, 0.45]] }, { quitar: true, puntos: [[0.7, 0.8]] }], '55,40 56,45; -70,80'],
    [[{ quitar: false, puntos: [[0.12345, 0.99999]] }], '12.3,100'],
    [[{ quitar: false, puntos: [[0, 1]] }], '0,100'],
    [[], ''],
  ];
  for (const [trazos, texto] of casos) assert.equal(objeto.textoMarcas(trazos), texto);
});

test('a stroke grows by points more than 0.025 apart, up to 24', () => {
  const t = { quitar: false, puntos: [[0, 0]] };
  assert.equal(objeto.agregarPunto(t, [0.02, 0]), false);
  assert.equal(objeto.agregarPunto(t, [0.026, 0]), true);
  for (let i = 2; i < 40; i++) objeto.agregarPunto(t, [i * 0.03, 0]);
  assert.equal(t.puntos.length, objeto.MAX_PUNTOS);
  assert.equal(objeto.hayQueSuma([{ quitar: true, puntos: [] }]), false);
  assert.equal(objeto.hayQueSuma([{ quitar: true, puntos: [] }, { quitar: false, puntos: [] }]), true);
});

test('the preview tints the grey mask', () => {
  const px = new Uint8ClampedArray([200, 200, 200, 255, 100, 100, 100, 255, 128, 128, 128, 255]);
  assert.deepEqual([...objeto.tenir(px)], [255, 92, 200, 150, 255, 92, 200, 40, 255, 92, 200, 51]);
});

test('an object is followed from the mark to the end, then back; seeds replace the strokes', () => {
  assert.deepEqual(persona.ordenObjeto(20, 10), [10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0]);
  assert.deepEqual(persona.ordenObjeto(3, 7), [2, 1, 0]);
  assert.deepEqual(persona.ordenObjeto(3, -1), [0, 1, 2]);
  const mias = [{ quitar: false, puntos: [[0.5, 0.5]] }];
  assert.deepEqual(persona.trazosPara(4, 4, mias, [[0.1, 0.2]]), mias);
  assert.deepEqual(persona.trazosPara(5, 4, mias, null), mias);
  assert.deepEqual(persona.trazosPara(5, 4, mias, [[0.1, 0.2], [0.3, 0.4]]),
    [{ quitar: false, puntos: [[0.1, 0.2]] }, { quitar: false, puntos: [[0.3, 0.4]] }]);
});
