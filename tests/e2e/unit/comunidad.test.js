// The community modules' pure rules: the addresses of the pass-through, the
// duration and mark texts, tags, the bell's badge and a quoted thread.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const com = require(path.join(web, 'js', 'comunidad.js'));
const preg = require(path.join(web, 'js', 'preguntas.js'));
const perfil = require(path.join(web, 'js', 'perfil.js'));

test('addresses of results and threads escape ids and keep only the filters given', () => {
  assert.equal(com.rutaResultado('a/b c', 'video'), '/api/comunidad/resultados/a%2Fb%20c/video');
  assert.equal(com.rutaResultado('7'), '/api/comunidad/resultados/7');
  assert.equal(com.rutaResultados({}), '/api/comunidad/resultados');
  assert.equal(com.rutaResultados({ formato: 'vertical', q: 'a&b' }, '12'), '/api/comunidad/resultados?formato=vertical&q=a%26b&antes=12');
  assert.equal(preg.rutaHilos({ orden: 'votos', pagina: 1 }), '/api/comunidad/hilos?orden=votos');
  assert.equal(preg.rutaHilos({ q: '¿cómo?', pagina: 3 }), '/api/comunidad/hilos?q=%C2%BFc%C3%B3mo%3F&pagina=3');
  assert.equal(preg.rutaAdjuntar('hilo', 'h 1', 'foto.PNG'), '/api/comunidad/adjuntar?tipo=hilo&id=h%201&nombre=foto.PNG');
});

test('texts of durations, marks, recipes, tags and badges', () => {
  assert.equal(com.duracionTexto(65.4), '1:05');
  assert.equal(com.duracionTexto(undefined), '0:00');
  assert.equal(com.textoMarca(' Ana '), 'Ana · Tolvane');
  assert.equal(com.textoMarca(''), 'Hecho con Tolvane');
  assert.deepEqual(com.lineasReceta({ receta: [{ k: 'Formato', v: 'x' }, null, { v: 'sin etiqueta' }] }), [{ k: 'Formato', v: 'x' }]);
  assert.deepEqual(com.lineasReceta({ receta: null }), []);
  assert.deepEqual(preg.etiquetas(' Audio, audio ,, Voz,a,b,c,d'), ['audio', 'voz', 'a', 'b', 'c']);
  assert.equal(perfil.textoSinLeer(0), '');
  assert.equal(perfil.textoSinLeer(3), '3');
  assert.equal(perfil.textoSinLeer(12), '9+');
  assert.equal(perfil.textoCita({ titulo: ' Hola ', texto: 'Texto', autor: { nombre: 'Lía' } }), '«Hola» — Lía\n\nTexto');
  assert.deepEqual(perfil.redesDe({ redes: { instagram: 'ana', web: ' ' } }), [['instagram', 'Instagram', 'ana']]);
});
