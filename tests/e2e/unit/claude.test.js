// The requests panel's pure rules: ranking, filter, texts and note checks.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const c = require(path.join(web, 'js', 'claude.js'));
const m = require(path.join(web, 'js', 'mascara.js'));

test('requests rank by visual status, then newest update', () => {
  const reqs = [
    { id: 'p1', status: 'pendiente', updatedAt: '2026-01-01T10:00:00Z' },
    { id: 'run', status: 'pendiente', running: true, updatedAt: '2026-01-01T09:00:00Z' },
    { id: 'q', status: 'necesita_respuesta', updatedAt: '2026-01-01T08:00:00Z' },
    { id: 'p2', status: 'pendiente', updatedAt: '2026-01-01T11:00:00Z' },
    { id: 'h', status: 'hecho', updatedAt: '2026-01-01T12:00:00Z' },
    { id: 'x', status: 'raro', updatedAt: '2026-01-01T12:00:00Z' },
  ];
  const o = c.ordenar(reqs, 'open', '', {});
  assert.deepEqual(o.list.map((r) => r.id), ['q', 'run', 'p2', 'p1', 'x']);
  assert.equal(o.hidden, 1);
  assert.deepEqual(c.ordenar(reqs, 'open', 'h', {}).list.map((r) => r.id), ['q', 'run', 'p2', 'p1', 'h', 'x']);
  assert.equal(c.ordenar(reqs, 'all', '', {}).hidden, 0);
  // A film job in review counts as a question.
  const S = { raviDOR: { cine: { pedidoId: 'p1', estado: 'revisión' } } };
  assert.equal(c.ordenar(reqs, 'open', '', S).list[0].id, 'p1');
});

test('texts of the panel', () => {
  assert.equal(c.verTerminados(1), 'Ver 1 terminado');
  assert.equal(c.verTerminados(3), 'Ver 3 terminados');
  assert.equal(c.instruccion('r1', 'D:\\Videos'), 'Atiende el pedido r1 de Tolvane. Mi carpeta de trabajo es D:\\Videos. Lee primero CLAUDE.md y .brenk/pedidos/r1/PEDIDO.md, y usa la herramienta brenk para trabajar.');
  const money = (v) => 'US$ ' + v.toFixed(2);
  assert.equal(c.costText(1.5, 'claude.ai', money), 'incluido en tu plan (equivale a US$ 1.50 a precio de API)');
  assert.equal(c.costText(1.5, 'api_key', money), 'US$ 1.50 (se cobra a tu API key)');
  assert.equal(c.costText(1.5, '', money), 'equivale a US$ 1.50 a precio de API (con un plan Pro o Max no se cobra aparte)');
});

test('note checks and the time of the frame to mark', () => {
  for (const [text, from, to, want] of [
    ['', 0, 2, 'Escribe qué hay que cambiar'],
    ['x', 10, 10, 'El tramo debe terminar después de empezar'],
    ['x', -1, 2, 'El tramo debe terminar después de empezar'],
    ['x', 3, 2, 'El tramo debe terminar después de empezar'],
    ['x', 0, 2, ''],
  ]) assert.equal(c.validarNota(text, from, to), want, JSON.stringify([text, from, to]));
  assert.equal(c.tiempoMarca(0.5, 0, 2), 0.5);
  assert.equal(c.tiempoMarca(5, 0, 2), 1);
  assert.equal(c.tiempoMarca(undefined, 2, 4), 3);
});

test('the painter works on at most 1600 px and measures the zone in fractions', () => {
  assert.deepEqual(m.tamano(3840, 2160), { w: 1600, h: 900 });
  assert.deepEqual(m.tamano(1280, 720), { w: 1280, h: 720 });
  assert.deepEqual(m.tamano(1080, 1920), { w: 900, h: 1600 });
  assert.equal(m.grosor(36, 1600), 45);
  const w = 10, h = 10;
  const a = new Uint8Array(w * h * 4);
  assert.equal(m.zonaDe(a, w, h), null);
  a[(2 * w + 4) * 4 + 3] = 255;
  assert.deepEqual(m.zonaDe(a, w, h), { x: 0.4, y: 0.2, w: 0.2, h: 0.2 });
});

test('the RaviDOR registration in words and where panel requests go', () => {
  assert.match(c.registroTexto('registrado'), /ya tiene el conector/);
  assert.match(c.registroTexto('desactivado'), /desactivado/);
  assert.match(c.registroTexto('revisar'), /Revisa los servidores MCP/);
  assert.equal(c.registroTexto('otro'), c.registroTexto('sinVerificar'));
  assert.deepEqual(c.destinoPanel({ panel: 'imagen' }), { tab: 'generar' });
  assert.deepEqual(c.destinoPanel({ panel: 'ai_film', proyecto: 'p' }), { tab: 'claude', arg: { film: 'p' } });
  assert.deepEqual(c.destinoPanel({ panel: 'editor' }), { tab: 'editor', proyecto: '' });
  assert.deepEqual(c.destinoPanel({ panel: 'extraer' }), { tab: 'biblioteca', arg: { herramienta: 'extraer' } });
  assert.deepEqual(c.destinoPanel({ panel: 'biblioteca' }), { tab: 'biblioteca', arg: '' });
});

test('the new-film dialog\'s style picker: categories, search, the brief\'s value and the example', () => {
  const styles = [
    { slug: 'brenk-dimensional', name: 'Brenk Dimensional', category: 'Tolvane', film: 'La naranja · Plaza 3D', duration: 24, uses: ['9:16'] },
    { slug: 'stat-chart-race', name: 'Carrera de barras animada', original: 'Stat Chart Race', category: 'Business, Money & Global Maps', line: 'Bars that race.', uses: ['Rankings'] },
    { slug: 'swiss-kinetic', name: 'Tipografía de cuadrícula suiza', original: 'Swiss Kinetic', category: 'Cinematic Essays & Visual Craft', film: 'Grid', duration: 9 },
  ];
  assert.deepEqual(c.categoriasDe(styles), ['Tolvane', 'Business, Money & Global Maps', 'Cinematic Essays & Visual Craft']);
  assert.equal(c.categoriaES('Business, Money & Global Maps'), 'Negocios, dinero y mapas');
  assert.equal(c.categoriaES('Otra'), 'Otra');
  const slugs = (cat, q) => c.filtrarEstilos(styles, cat, q).map((s) => s.slug);
  assert.deepEqual(slugs('', ''), ['brenk-dimensional', 'stat-chart-race', 'swiss-kinetic']);
  assert.deepEqual(slugs('Cinematic Essays & Visual Craft', ''), ['swiss-kinetic']);
  // By the engine's title, the category in Spanish, the line, a use, the slug, in any case.
  for (const [q, want] of [['stat chart', ['stat-chart-race']], ['negocios', ['stat-chart-race']], ['RACE.', ['stat-chart-race']],
    ['rankings', ['stat-chart-race']], ['swiss-k', ['swiss-kinetic']], ['naranja', ['brenk-dimensional']], ['nada así', []]]) {
    assert.deepEqual(slugs('', q), want, q);
  }
  assert.equal(c.valorEstilo(styles[2]), 'Tipografía de cuadrícula suiza (swiss-kinetic)');
  assert.equal(c.valorEstilo({ name: 'Sin slug' }), 'Sin slug');
  assert.equal(c.valorEstilo(null), '');
  assert.equal(c.nombreEstilo('Tipografía de cuadrícula suiza (swiss-kinetic)'), 'Tipografía de cuadrícula suiza');
  assert.equal(c.nombreEstilo('Mi estilo (a mano)'), 'Mi estilo (a mano)');
  assert.equal(c.nombreEstilo(''), 'Automático');
  assert.deepEqual(c.ejemploDe(styles[0], '9:16'), { film: 'La naranja · Plaza 3D', duration: 24 });
  assert.deepEqual(c.ejemploDe(styles[0], '16:9'), { film: 'Al aire', duration: 12 });
  assert.deepEqual(c.ejemploDe(styles[2], '1:1'), { film: 'Grid', duration: 9 });
  assert.equal(c.iniciales('Carrera de barras animada'), 'CD');
});

test('the new film\'s brief: trimmed texts, the language by default, materials only for Claude Code', () => {
  const f = { topic: 'Tema', notes: '  notas ', style: ' Beta (b) ', duration: 60, aspect: '9:16', language: ' ', voice: ' cálida ',
    materials: ['a.png', 'b.mp4'], storyboard: 1 };
  assert.deepEqual(c.briefFilm(f, 'claude'), { topic: 'Tema', notes: 'notas', style: 'Beta (b)', duration: 60, aspect: '9:16',
    language: 'Español', voice: 'cálida', materials: ['a.png', 'b.mp4'], storyboard: true });
  assert.deepEqual(c.briefFilm(f, 'codex').materials, []);
  assert.deepEqual(c.briefFilm(f, 'ravidor').materials, []);
  assert.equal(c.ordenFilm(c.briefFilm(f, 'ravidor')),
    'Tema\n\nNotas: notas\n\nEstilo: Beta · 60 s · 9:16 · Español · Voz: cálida\n\nQuiero ver un storyboard antes de que la hagas completa.');
});
