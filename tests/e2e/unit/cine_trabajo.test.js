// The film job's pure rules in the window: which job a request is linked to,
// its texts, the voices production takes, the stills' answer, when "Crear y
// renderizar" may be pressed and how far production has gone.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const c = require(path.join(web, 'js', 'cine.js'));

test('a request is linked to the link\'s job while it is not finished', () => {
  const S = (estado) => ({ raviDOR: { cine: { id: 'j1', pedidoId: 'p1', estado } } });
  assert.equal(c.vinculoDe(S('revisión'), 'p1').id, 'j1');
  assert.equal(c.vinculoDe(S('escribiendo'), 'p1').id, 'j1');
  assert.equal(c.vinculoDe(S('listo'), 'p1'), null);
  assert.equal(c.vinculoDe(S('revisión'), 'p2'), null);
  assert.equal(c.vinculoDe({ raviDOR: { cine: { id: 'j', estado: 'esperando' } } }, ''), null);
  assert.equal(c.vinculoDe({ raviDOR: null }, 'p1'), null);
  assert.equal(c.vinculoDe({}, 'p1'), null);
});

test('every state has its text and dot', () => {
  const estados = ['esperando', 'escribiendo', 'revisión', 'fallo', 'produciendo', 'renderizando', 'listo', 'error'];
  const textos = new Set(estados.map((e) => c.estadoCine({ estado: e })));
  assert.equal(textos.size, 8);
  assert.equal(c.estadoCine({ estado: 'revisión' }), 'Guion para revisar');
  assert.deepEqual(estados.map((e) => c.puntoCine({ estado: e })),
    ['pendiente', 'en_curso', 'necesita_respuesta', 'error', 'en_curso', 'en_curso', 'hecho', 'error']);
  assert.equal(c.estadoCine(null), '');
});

test('the job\'s title: the plan, the request\'s topic, the typed text', () => {
  for (const [job, want] of [
    [{ plan: { titulo: '  El faro  ' }, pedido: 'otro' }, 'El faro'],
    [{ pedido: JSON.stringify({ indicaciones: [], maxCost: 0, pedidoId: 'p', pelicula: { topic: 'Las abejas\ny su danza' } }) }, 'Las abejas'],
    [{ pedido: 'Una película sobre el mar\ncon olas' }, 'Una película sobre el mar'],
    [{ pedido: '{no es JSON' }, '{no es JSON'],
    [{}, 'Película de AI Film'],
  ]) assert.equal(c.tituloCine(job), want);
});

test('voices: the local ones pass, an online voice only with consent', () => {
  for (const [voz, enLinea, want] of [
    ['sin', false, true], ['local-es', false, true], ['chatterbox:Ana', false, true], ['voicebox:', false, true],
    ['voicebox', false, false], ['es-VE-SebastianNeural', false, false], ['es-VE-SebastianNeural', true, true],
    ['es-ve-SebastianNeural', true, false], ['', true, false], [undefined, false, false],
  ]) assert.equal(c.vozAceptada(voz, enLinea), want, voz + ' ' + enLinea);
  assert.equal(c.vozEnLinea('es-MX-DaliaNeural'), true);
  assert.equal(c.vozEnLinea('local-es'), false);
});

test('the plan\'s scenes and length as the review lists them', () => {
  const plan = { titulo: 'T', formato: '16:9', escenas: [
    { titulo: 'Uno', texto: 'Hola', imagen: 'original', estilo: 'brenk-dimensional', capas: [{}, {}], segundos: 5 },
    { titulo: 'Dos', texto: '', imagen: 'faro', segundos: 7.5 },
  ] };
  assert.deepEqual(c.escenasCine(plan), [
    { n: 1, titulo: 'Uno', texto: 'Hola', segundos: 5, original: true, imagen: '', estilo: 'brenk-dimensional', capas: 2 },
    { n: 2, titulo: 'Dos', texto: '', segundos: 7.5, original: false, imagen: 'faro', estilo: '', capas: 0 },
  ]);
  assert.equal(c.segundosCine(plan), 12.5);
  assert.deepEqual(c.escenasCine(null), []);
});

test('the stills\' answer becomes one group per scene, each with its stills', () => {
  const txt = (n) => ({ type: 'text', text: JSON.stringify({ escena: n, tecnica: 'capas', alcance: 'a', segundos: ['0.6', '2.5', '4.4'], estado: 'Muestras sin locución.' }) });
  const img = (d) => ({ type: 'image', data: d, mimeType: 'image/jpeg' });
  const g = c.muestrasCine([txt(1), img('QQ'), img('Qg'), img('Qw'), txt(3), img('RA'), { type: 'image', data: 'x', mimeType: 'text/html' }]);
  assert.equal(g.length, 2);
  assert.deepEqual(g[0].fotos.map((f) => [f.src, f.t]), [
    ['data:image/jpeg;base64,QQ', '0.6'], ['data:image/jpeg;base64,Qg', '2.5'], ['data:image/jpeg;base64,Qw', '4.4']]);
  assert.equal(g[0].estado, 'Muestras sin locución.');
  assert.equal(g[1].escena, 3);
  assert.equal(g[1].fotos.length, 1, 'an item that is not a picture is left out');
  assert.deepEqual(c.muestrasCine([img('QQ')]), [], 'a picture before any scene is left out');
  assert.deepEqual(c.muestrasCine(null), []);
});

test('Crear y renderizar: a plan under review, the stills seen when a storyboard was asked', () => {
  const plan = { escenas: [] };
  for (const [job, vistas, want] of [
    [{ estado: 'revisión', plan }, false, true],
    [{ estado: 'error', plan }, false, true],
    [{ estado: 'revisión', plan, storyboard: true }, false, false],
    [{ estado: 'revisión', plan, storyboard: true }, true, true],
    [{ estado: 'revisión' }, true, false],
    [{ estado: 'esperando', plan }, true, false],
    [{ estado: 'produciendo', plan }, true, false],
    [{ estado: 'listo', plan }, true, false],
    [null, true, false],
  ]) assert.equal(c.puedeCrear(job, vistas), want, JSON.stringify(job) + ' ' + vistas);
});

test('progress follows the scenes being prepared', () => {
  for (const [job, want] of [
    [{ estado: 'produciendo', detalle: 'Preparando las escenas…' }, 0],
    [{ estado: 'produciendo', detalle: 'Preparando escena 1 de 2' }, 0],
    [{ estado: 'produciendo', detalle: 'Preparando escena 2 de 2' }, 0.5],
    [{ estado: 'produciendo', detalle: 'Preparando escena 5 de 0' }, 0],
    [{ estado: 'renderizando', detalle: 'Creando el MP4…' }, null],
    [{ estado: 'listo' }, 1],
    [{ estado: 'revisión' }, null],
  ]) assert.equal(c.avanceCine(job), want, JSON.stringify(job));
});

test('AI Film folders by their id', () => {
  for (const [id, want] of [
    ['AI-Film-0123456789abcdef', true], ['AI-Film-0123456789ABCDEF', false], ['AI-Film-xyz', false],
    ['x/AI-Film-0123456789abcdef', false], ['', false], [null, false],
  ]) assert.equal(c.esFilm(id), want, String(id));
});
