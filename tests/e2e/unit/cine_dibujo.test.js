// The pure parts of the film page's drawing engine, run on the script the
// program embeds (cine/dibujo.js): key interpolation, the plane projection,
// the subtitle parts and the seeded generator.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('../lib/paths');

const AsyncFunction = (async () => {}).constructor;
let m;
test.before(async () => {
  const texto = fs.readFileSync(path.join(root, 'cine', 'dibujo.js'), 'utf8');
  m = await new AsyncFunction(texto + '\nreturn { interpolar, proyectarPlano, parteSubtitulo, generador, camaraEn, pose };')();
});

const cerca = (a, b, msg, tol = 1e-9) => assert.ok(Math.abs(a - b) < tol, msg + ': ' + a + ' ≠ ' + b);
// The speed of column c at u, by a small step.
const velocidad = (claves, u, base, cont, c = 0) => (m.interpolar(claves, u + 1e-5, base, cont)[c] - m.interpolar(claves, u - 1e-5, base, cont)[c]) / 2e-5;

test('keys hold before the first and after the last, and short rows keep the base', () => {
  const claves = [[0.2, 100, 50], [0.8, 300]];
  const base = [7, 8, 9];
  for (const [u, esperado] of [[-1, [100, 50, 9]], [0, [100, 50, 9]], [0.2, [100, 50, 9]], [0.8, [300, 8, 9]], [1, [300, 8, 9]], [2, [300, 8, 9]]])
    for (const cont of [false, true]) assert.deepEqual(m.interpolar(claves, u, base, cont), esperado, 'u ' + u);
  assert.deepEqual(m.interpolar([], 0.5, base, false), base);
  assert.deepEqual(m.interpolar(undefined, 0.5, base, true), base);
});

test('up to 12 rows ease at every key, 13 or more move linearly', () => {
  const filas = (n) => Array.from({ length: n }, (_, i) => [i / (n - 1), i * 10]);
  for (const [n, lineal] of [[12, false], [13, true], [3, false], [40, true]]) {
    const claves = filas(n);
    const a = claves[1][0], b = claves[2][0];
    const medio = m.interpolar(claves, (a + b) / 2, [0], false)[0];
    cerca(medio, 15, n + ' rows at the midpoint');
    const enClave = Math.abs(velocidad(claves, a + 1e-4, [0], false));
    if (lineal) assert.ok(enClave > 5 * (n - 1), n + ' rows: full speed just after a key (' + enClave + ')');
    else assert.ok(enClave < (n - 1), n + ' rows: almost still just after a key (' + enClave + ')');
  }
});

test('the continuous curve passes its keys at speed, never overshoots, and stops where the motion turns', () => {
  const claves = [[0, 0], [0.5, 100], [1, 200]];
  const v = velocidad(claves, 0.5, [0], true);
  cerca(v, 200, 'steady motion keeps its speed through the middle key', 0.01);
  assert.ok(Math.abs(velocidad(claves, 0.5, [0], false)) < 1, 'eased: stops at the key');
  const ida = [[0, 0], [0.3, 100], [0.6, 40], [1, 60]];
  for (let u = 0; u <= 1; u += 0.01) {
    const x = m.interpolar(ida, u, [0], true)[0];
    assert.ok(x >= -1e-9 && x <= 100 + 1e-9, 'no overshoot at ' + u + ': ' + x);
  }
  assert.ok(Math.abs(velocidad(ida, 0.3, [0], true)) < 0.1, 'turning key: still');
  for (const [u, x] of [[0.3, 100], [0.6, 40], [1, 60]]) cerca(m.interpolar(ida, u, [0], true)[0], x, 'passes key ' + u);
  // The camera is continuous only in the 3D style.
  const toma = (estilo) => ({ estilo, camara: [[0, 0], [0.5, 100], [1, 200]] });
  const vel = (estilo) => (m.camaraEn(toma(estilo), 0.50001)[0] - m.camaraEn(toma(estilo), 0.49999)[0]) / 2e-5;
  cerca(vel('brenk-dimensional'), 200, 'the dimensional camera passes 0.5 at speed', 0.01);
  assert.ok(Math.abs(vel('vox-halftone')) < 1, 'vox-halftone stops at 0.5');
  assert.deepEqual(m.camaraEn({}, 0.3), [0, 0, 1, 0, 0]);
});

test('a layer pose fills its defaults', () => {
  assert.deepEqual(m.pose({ x: 5, y: 6 }, 0.5), [5, 6, 1, 0, 1, 0, 1]);
  assert.deepEqual(m.pose({ escala: 2, giro: 30, z: 9, claves: [[0, 1, 2, 3, 4, 0.5, 6, 0.25]] }, 0.5), [1, 2, 3, 4, 0.5, 6, 0.25]);
});

test('the plane projection has a focal length of 1800', () => {
  const casos = [
    // camera, point, [x, y, scale, depth]
    [[0, 0, 1, 0, 0], [100, 50, 0], [100, 50, 1, 1800]],
    [[0, 0, 2, 0, 0], [100, 50, 0], [200, 100, 2, 1800]],
    [[0, 0, 1, 0, 0], [0, 0, 900], [0, 0, 2, 900]],
    [[50, 0, 1, 0, 0], [50, 0, 0], [0, 0, 1, 1800]],
    [[0, 0, 1, 0, 0], [0, 0, 1750], [0, 0, 15, 50]],
    [[0, 0, 1, 90, 0], [100, 0, 0], [0, 0, 1800 / 1700, 1700]],
    [[0, 0, 1, 0, 90], [0, -100, 0], [0, 0, 1800 / 1700, 1700]],
  ];
  for (const [cam, p, esperado] of casos) {
    const r = m.proyectarPlano(cam, ...p);
    esperado.forEach((v, i) => cerca(r[i], v, JSON.stringify([cam, p]) + ' [' + i + ']'));
  }
});

test('a subtitle shows its parts of about equal words in turn', () => {
  const texto = Array.from({ length: 30 }, (_, i) => 'palabra' + i).join(' ');
  const partes = (vertical) => {
    const vistas = [];
    for (let s = 0; s < 10; s += 0.05) {
      const p = m.parteSubtitulo(texto, 0, 10, s, vertical);
      if (vistas[vistas.length - 1] !== p) vistas.push(p);
    }
    return vistas;
  };
  const n = (vertical) => Math.ceil([...texto].length / (vertical ? 44 : 79));
  for (const vertical of [true, false]) {
    const p = partes(vertical);
    assert.equal(p.length, n(vertical));
    assert.equal(p.join(' '), texto, 'every word once, in order');
    for (const x of p) assert.ok(Math.abs(x.split(' ').length - 30 / n(vertical)) <= 1);
  }
  assert.equal(m.parteSubtitulo('corto', 0, 2, 1.99, true), 'corto');
  assert.equal(m.parteSubtitulo('', 0, 2, 1, true), null);
});

test('the seeded generator repeats its sequence', () => {
  const a = m.generador(8041), b = m.generador(8041);
  const primera = [a(), a(), a()];
  assert.deepEqual([b(), b(), b()], primera);
  let estado = 8041;
  estado = Number((BigInt(estado) * 1664525n + 1013904223n) % 4294967296n);
  cerca(primera[0], estado / 4294967296, 'the first value');
  for (let i = 0; i < 1000; i++) {
    const v = a();
    assert.ok(v >= 0 && v < 1);
  }
  assert.notDeepEqual([m.generador(1729)()], [primera[0]]);
});
