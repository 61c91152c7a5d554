// The sheet painter's pure rules: the cells, the sample texts, which pending
// sheet comes next and when a failed one is tried again.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const e = require(path.join(web, 'js', 'estilos-ui.js'));

test('the sheet holds the five components in three shapes and the information cell', () => {
  assert.equal(e.CELDAS.length, 11);
  assert.deepEqual(e.CELDAS.filter((c) => c.info).map((c) => [c.x, c.y]), [[1608, 491.5]]);
  for (const comp of ['titulo', 'tercio', 'caja', 'cta', 'dato']) {
    const shapes = e.CELDAS.filter((c) => c.comp === comp).map((c) => c.cuadro.nombre);
    assert.deepEqual(shapes, comp === 'dato' ? ['16:9', '1:1'] : ['16:9', '9:16'], comp);
    assert.equal(e.contenidoDe(comp).componente, comp);
  }
  for (const c of e.CELDAS) {
    assert.ok(c.x + c.w <= e.LAMINA.w && c.y + c.h <= e.LAMINA.h, JSON.stringify(c));
    if (c.cuadro) assert.ok(Math.abs(c.w / c.h - c.cuadro.w / c.cuadro.h) < 0.01, JSON.stringify(c));
  }
  assert.equal(e.contenidoDe('dato').numero, '76 s');
  assert.deepEqual(e.cubrir(200, 100, 100, 100), { w: 200, h: 100, x: -50, y: 0 });
});

test('a failed sheet waits until its style left the pending list and came back', () => {
  const fallidas = {};
  assert.equal(e.siguienteLamina(['a', 'b'], fallidas), 'a');
  fallidas.a = true;
  e.olvidarFallidas(['a', 'b'], fallidas);
  assert.equal(e.siguienteLamina(['a', 'b'], fallidas), 'b');
  assert.equal(e.siguienteLamina(['a'], fallidas), null);
  // Its failure was stored: it left the list, and the failure is forgotten.
  e.olvidarFallidas(['b'], fallidas);
  assert.deepEqual(fallidas, {});
  // Fixed and asked for again, it is painted again.
  e.olvidarFallidas(['a'], fallidas);
  assert.equal(e.siguienteLamina(['a'], fallidas), 'a');
  assert.equal(e.siguienteLamina([], fallidas), null);
});
