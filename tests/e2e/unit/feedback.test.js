// The failure watcher's rules, what it counts from the call function and
// from the state poll, the report body, and the texts of the version banner
// and the support prompt's export moment.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const fb = require(path.join(web, 'js', 'feedback.js'));
const act = require(path.join(web, 'js', 'actualizacion.js'));
const apoyo = require(path.join(web, 'js', 'apoyo.js'));

const abierto = { activo: true, dialogo: false, oculto: false };

test('the rule for one result, in time', () => {
  const casos = [
    // [failures at these times (ms) of one key, the last one's outcome]
    [[0], 'recordado'],
    [[0, 1000], 'ignorado'],
    [[0, 1500], 'aviso'],
    [[0, 2000], 'aviso'],
    [[0, 300000], 'aviso'],
    [[0, 300001], 'recordado'],
    [[0, 360000], 'recordado'],
    [[0, 1000, 2000], 'aviso'],
    [[0, 360000, 362000], 'aviso'],
  ];
  for (const [veces, esperado] of casos) {
    const st = { fallos: {}, ultimo: 0 };
    let r;
    for (const t of veces) r = fb.regla(st, 'proyecto:render', false, 1e12 + t, abierto);
    assert.equal(r, esperado, JSON.stringify(veces));
  }
});

test('an offer pauses the watcher for a day and forgets every failure', () => {
  const st = { fallos: {}, ultimo: 0 };
  const t0 = 1e12;
  fb.regla(st, 'a', false, t0, abierto);
  fb.regla(st, 'b', false, t0, abierto);
  assert.equal(fb.regla(st, 'a', false, t0 + 2000, abierto), 'aviso');
  assert.equal(st.ultimo, t0 + 2000);
  assert.deepEqual(st.fallos, {});
  assert.equal(fb.regla(st, 'b', false, t0 + 3000, abierto), 'ignorado');
  assert.equal(fb.regla(st, 'b', false, t0 + 2000 + fb.PAUSA - 1, abierto), 'ignorado');
  assert.equal(fb.regla(st, 'b', false, t0 + 2000 + fb.PAUSA, abierto), 'recordado');
  // A success forgets its key.
  assert.equal(fb.regla(st, 'b', true, t0 + 2000 + fb.PAUSA + 1, abierto), 'exito');
  assert.deepEqual(st.fallos, {});
});

test('failures are not counted while the watcher cannot offer', () => {
  for (const cond of [{ activo: false }, { dialogo: true }, { oculto: true }]) {
    const st = { fallos: {}, ultimo: 0 };
    const c = Object.assign({}, abierto, cond);
    assert.equal(fb.regla(st, 'k', false, 1e12, c), 'ignorado');
    assert.deepEqual(st.fallos, {});
  }
});

test('what the call function counts', () => {
  const casos = [
    ['/api/projects/p1/ops', undefined, 'proyecto:ops', 'Editor'],
    ['/api/projects/p1/render', undefined, 'proyecto:render', 'Exportar'],
    ['/api/projects/p1/render/cancel', undefined, null],
    ['/api/projects/p1/subtitles', undefined, 'proyecto:subtitles', 'Subtítulos'],
    ['/api/projects/p1/subtitles/modo', undefined, 'proyecto:subtitles/modo', 'Textos dinámicos'],
    ['/api/films/f/render', undefined, 'pelicula:render', 'AI Film'],
    ['/api/films/f/render/stop', undefined, null],
    ['/api/requests/r/run', undefined, 'pedido:run', 'AI Film'],
    ['/api/generate', undefined, '/api/generate', 'Generar'],
    ['/api/narrar', undefined, '/api/narrar', 'Voz'],
    ['/api/config', undefined, '/api/config', 'Ajustes'],
    ['/api/ai-film', 'producir', 'ai-film:producir', 'AI Film'],
    ['/api/ai-film', 'repararCapas', 'ai-film:repararCapas', 'AI Film'],
    ['/api/ai-film', 'estado', null],
    ['/api/feedback', 'enviar', null],
    ['/api/state?rev=3', undefined, null],
  ];
  for (const [p, accion, clave, area] of casos) {
    const k = fb.claveDeLlamada(p, accion);
    if (clave === null) assert.equal(k, null, p);
    else assert.deepEqual(k, { clave, area }, p);
  }
});

test('what the state poll shows ending', () => {
  const S0 = {
    renders: { a: { running: true }, b: { running: true }, c: { running: true }, d: { running: false, error: 'x' } },
    jobs: [{ key: 'j1', status: 'processing' }, { key: 'j2', status: 'processing' }],
    subtitles: [{ project: 'a', status: 'running' }],
    requests: [{ id: 'r1', status: 'en_curso' }, { id: 'r2', status: 'en_curso' }],
    raviDOR: { cine: { estado: 'produciendo', pedidoId: 'r2' } },
    films: [{ id: 'f1', render: { running: true } }],
  };
  const S1 = {
    renders: { a: { running: false, error: 'ffmpeg falló' }, b: { running: false, error: 'exportación cancelada' }, c: { running: false, output: 'Editados/c.mp4' }, d: { running: false, error: 'x' } },
    jobs: [{ key: 'j1', status: 'failed' }, { key: 'j2', status: 'succeeded' }],
    subtitles: [{ project: 'a', status: 'error' }],
    requests: [{ id: 'r1', status: 'hecho' }, { id: 'r2', status: 'error' }],
    raviDOR: { cine: { estado: 'fallo', pedidoId: 'r2' } },
    films: [{ id: 'f1', render: { running: false, error: 'node falló' } }],
  };
  const vistos = fb.cambiosDeEstado(S0, S1).map((c) => c.clave + (c.ok ? '+' : '-'));
  assert.deepEqual(vistos.sort(), [
    '/api/generate+', '/api/generate-', 'ai-film-', 'pedido:run+', 'pelicula:render-', 'proyecto:render+', 'proyecto:render-', 'proyecto:subtitles-',
  ].sort());
  assert.deepEqual(fb.cambiosDeEstado(S1, S1), []);
  assert.deepEqual(apoyo.exportesTerminados(S0.renders, S1.renders), ['c']);
});

test('the report body', () => {
  const v = { area: 'Editor', tipo: 'Duda', mensaje: '  hola \n', contacto: true, version: '6.2.0' };
  assert.deepEqual(fb.cuerpoReporte(v, 'enviar'), { area: 'Editor', tipo: 'Duda', mensaje: 'hola', contacto: true, version: '6.2.0', accion: 'enviar' });
  assert.equal(fb.cuerpoReporte(v, 'correo').contacto, false);
  assert.equal(fb.AREAS.length, 11);
  assert.equal(fb.areaDeVista('claude'), 'AI Film');
  assert.equal(fb.areaDeVista('ajustes'), 'Otro');
});

test('the version banner', () => {
  assert.equal(act.textoAviso({ mostrar: true, ultima: '6.3.0', actual: '6.2.0', seguridad: true }),
    'Hay una versión nueva de Tolvane (6.3.0) con arreglos de seguridad. Tienes la 6.2.0: instálala cuando puedas.');
  assert.equal(act.textoAviso({ mostrar: true, ultima: '6.3.0', actual: '6.2.0' }), 'Hay una versión nueva de Tolvane (6.3.0). Tienes la 6.2.0.');
  assert.equal(act.textoAviso({ mostrar: false, ultima: '6.3.0', actual: '6.2.0' }), '');
  assert.equal(act.textoAviso({ mostrar: true, actual: '6.2.0' }), '');
});
