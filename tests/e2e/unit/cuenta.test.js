// The account dialogs' pure rules: the button's label, the seats text, what
// a class's button does, and the profile body the route takes.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const c = require(path.join(web, 'js', 'cuenta.js'));

test('the button reads "Entrar" signed out, the community name signed in', () => {
  assert.equal(c.etiquetaBoton({ con: false }), 'Entrar');
  assert.equal(c.etiquetaBoton(undefined), 'Entrar');
  assert.equal(c.etiquetaBoton({ con: true, nombre: 'Ana' }), 'Ana');
  assert.equal(c.etiquetaBoton({ con: true, nombre: '' }), 'Tu cuenta');
});

test('seats and the class buttons', () => {
  assert.equal(c.textoCupos(0), 'Sin cupos');
  assert.equal(c.textoCupos(1), 'Queda 1 cupo');
  assert.equal(c.textoCupos(7), 'Quedan 7 cupos');
  const libre = { id: 'a', libres: 2, mia: false };
  const llena = { id: 'b', libres: 0, mia: false };
  const mia = { id: 'c', libres: 0, mia: true };
  assert.equal(c.accionClase(libre, [libre, llena]), 'reservar');
  assert.equal(c.accionClase(libre, [libre, mia]), 'mover');
  assert.equal(c.accionClase(llena, [libre, llena]), 'lleno');
  assert.equal(c.accionClase(mia, [libre, mia]), 'tuyo');
});

test('the profile form becomes the route\'s body, every link present', () => {
  assert.deepEqual(c.cuerpoPerfil({ nombre: 'Ana', instagram: '@ana' }),
    { nombre: 'Ana', redes: { instagram: '@ana', tiktok: '', youtube: '', web: '' } });
  assert.deepEqual(c.CAMPOS.map((f) => [f.k, f.max]),
    [['nombre', 40], ['instagram', 60], ['tiktok', 60], ['youtube', 60], ['web', 200]]);
});
