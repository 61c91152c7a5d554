// The sheet painter's pure rules: the cells, the sample texts, which pending
// sheet comes next and when a failed one is tried again.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const e = require(path.join(web, 'js', 'estilos', 'reglas.js'));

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

test('the editor writes by dotted path: objects made on the way, an empty value removes the key', () => {
  const o = { fuentes: { titulo: { archivo: 'fuentes/a.ttf', peso: 700 } } };
  e.ponerEn(o, 'superficie.sombra.tipo', 'dura');
  e.ponerEn(o, 'fuentes.titulo.archivo', '');
  e.ponerEn(o, 'subtitulos.archivo', '');
  e.ponerEn(o, 'superficie.radio', 0);
  assert.deepEqual(o, { fuentes: { titulo: { peso: 700 } }, superficie: { sombra: { tipo: 'dura' }, radio: 0 } });
  assert.equal(e.leerEn(o, 'superficie.sombra.tipo'), 'dura');
  assert.equal(e.leerEn(o, 'nada.de.nada'), undefined);
});

test('contrast badges: the ratio with one decimal, marked from 4.5 and 3, nothing for other forms', () => {
  const casos = [
    ['#000000', '#ffffff', '21.0', 'bien'], ['#fff', '#000', '21.0', 'bien'], ['#777777', '#ffffff', '4.5', 'justo'],
    ['#999999', '#ffffff', '2.8', 'mal'], ['#123456', '#123456', '1.0', 'mal'],
  ];
  for (const [a, b, txt, nivel] of casos) {
    const i = e.insignia(e.contraste(a, b));
    assert.equal(i.texto, txt, a + ' ' + b);
    assert.equal(i.nivel, nivel, a + ' ' + b);
  }
  assert.equal(e.insignia(e.contraste('#000000', '#ffffff')).tip, 'Contraste 21.0 (bien desde 4,5)');
  for (const v of ['rgba(0,0,0,.5)', 'acento', '', '#12345', undefined]) assert.equal(e.insignia(e.contraste(v, '#fff')), null, String(v));
});

test('the live view loops over 5.6 s and holds at 5 for the last 0.6 s', () => {
  for (const [s, t] of [[0, 0], [2.6, 2.6], [4.99, 4.99], [5.3, 5], [5.59, 5], [5.6, 0], [8.2, 2.6]]) {
    assert.ok(Math.abs(e.tiempoVista(s) - t) < 1e-9, s + ' → ' + e.tiempoVista(s));
  }
  assert.equal(e.contenidoVista('mano').variante, 'a-mano');
  assert.equal(e.contenidoVista('letrero').componente, 'letrero');
  assert.equal(e.contenidoVista('foco').componente, 'foco');
});

test('the review chip: errors first, then warnings, none without either', () => {
  assert.deepEqual(e.chipRevision({ errores: ['a', 'b'], avisos: ['c'] }), { texto: '2 cosas por corregir', tip: 'a · b', mal: true });
  assert.equal(e.chipRevision({ errores: ['a'] }).texto, '1 cosa por corregir');
  assert.equal(e.chipRevision({ avisos: ['c'] }).texto, '1 aviso');
  assert.equal(e.chipRevision({ avisos: ['c', 'd', 'e'] }).texto, '3 avisos');
  assert.equal(e.chipRevision({}), null);
});

test('font choices leave out the subtitle font unless it is the one chosen', () => {
  const archivos = ['estilo.json', 'fuentes/Rubik.woff2', 'fuentes/subtitulos.ttf', 'fuentes/OFL-Rubik.txt', 'fuentes/x.OTF'];
  assert.deepEqual(e.fuentesDe(archivos, ''), ['fuentes/Rubik.woff2', 'fuentes/x.OTF']);
  assert.deepEqual(e.fuentesDe(archivos, 'fuentes/subtitulos.ttf'), ['fuentes/Rubik.woff2', 'fuentes/subtitulos.ttf', 'fuentes/x.OTF']);
});

test('brand files for Claude: 25 MB each, ten at most, and together within what the request route reads', () => {
  const MB = 1048576;
  const f = (name, mb) => ({ name, size: mb * MB });
  let r = e.admitirArchivos([], [f('a.pdf', 26), f('b.pdf', 1)]);
  assert.deepEqual(r.lista.map((x) => x.name), ['b.pdf']);
  assert.deepEqual(r.avisos, ['a.pdf pesa más de 25 MB']);
  r = e.admitirArchivos(Array.from({ length: 10 }, (_, i) => f(i + '.png', 0.1)), [f('once.png', 0.1)]);
  assert.equal(r.lista.length, 10);
  assert.deepEqual(r.avisos, ['Como máximo 10 archivos']);
  // Two files of 20 MB would make a body the route refuses: the second stays out.
  r = e.admitirArchivos([f('a.pdf', 20)], [f('b.pdf', 20), f('c.txt', 5)]);
  assert.deepEqual(r.lista.map((x) => x.name), ['a.pdf', 'c.txt']);
  assert.deepEqual(r.avisos, ['Entre todos, los archivos pasan de 29 MB']);
  // What is held fits the route's 40 MiB as data URLs inside the JSON body.
  const total = r.lista.reduce((s, x) => s + x.size, 0);
  assert.ok(Math.ceil(29 * MB / 3) * 4 + 64 * 1024 < 40 * MB && total <= 29 * MB);
});

test('the weight offered for a family', () => {
  const estatica = { nombre: 'Estática', pesos: [300, 500, 700] };
  const variable = { nombre: 'Variable', pesos: [200, 700], variable: true };
  const casos = [
    [estatica, 600, 'titulo', null, 500],
    [estatica, 400, 'titulo', null, 300],
    [estatica, undefined, 'texto', null, 500],
    [estatica, undefined, 'titulo', null, 700],
    [variable, 900, 'titulo', null, 700],
    [variable, undefined, 'mano', null, 400],
    [variable, 100, 'titulo', null, 200],
    [estatica, 600, 'titulo', { pesos: { 'Estática': 300 } }, 300],
    [estatica, 600, 'titulo', { pesos: { 'Estática': 400 } }, 500],
    [variable, 600, 'titulo', { pesos: { Variable: 650 } }, 650],
  ];
  for (const [fam, peso, rol, par, want] of casos) assert.equal(e.pesoOfrecido(fam, peso, rol, par), want, JSON.stringify([fam.nombre, peso, rol, par]));
  assert.deepEqual([e.textoPesos(variable), e.textoPesos({ pesos: [400] }), e.textoPesos(estatica)], ['pesos 200 a 700', 'peso 400', '3 pesos']);
  assert.deepEqual(['mano', 'grande', 'mono', 'texto', 'titulo'].map(e.categoriaDeRol), ['mano', 'grande', 'mono', '', '']);
  assert.deepEqual(e.CATEGORIAS.map((c) => c[0]), ['', 'sans', 'serif', 'grande', 'mano', 'mono', 'fontshare', 'mias']);
});

test('the catalogue count line in its order of precedence', () => {
  const par = { fuente: 'Helvetica', rasgos: 'sin serifa, neutra', nota: 'es de pago' };
  assert.equal(e.lineaCatalogo('helvetica', 12, par),
    '«Helvetica» (sin serifa, neutra) no está en el catálogo: es de pago. Si tienes su licencia, agrégala en «Mis fuentes». Primero van las libres que más se le parecen.');
  assert.equal(e.lineaCatalogo('  ', 120, null), '120 en la selección. Escribe un nombre para buscar en todo Google Fonts.');
  assert.equal(e.lineaCatalogo('ro', 1200, null, (n) => '1.' + (n - 1000)), '1.200 tipografías');
  assert.equal(e.lineaCatalogo('roboto', 1, null), '1 tipografía');
  assert.equal(e.lineaCatalogo('zzz', 0, null), 'Ninguna con ese nombre. Prueba con otra palabra o con «Todas».');
  assert.deepEqual(e.filtrarMias([{ familia: 'Marca Sans', archivo: 'marca.ttf' }, { familia: 'Otra', archivo: 'MIA.otf' }], 'mia').map((f) => f.familia), ['Otra']);
  assert.equal(e.textoAgregadas('marca.zip', [{ familia: 'A' }, { familia: 'B' }]), 'Agregadas 2 fuentes de marca.zip');
  assert.equal(e.textoAgregadas('a.ttf', [{ familia: 'A' }]), 'Agregada: A');
});

test('the effects sheet: 8 columns of 190 × 338, the three vertical backgrounds in turn', () => {
  const h = e.hojaEfectos(e.EFECTOS.length);
  assert.equal(e.EFECTOS.length, 18);
  assert.deepEqual([h.w, h.h], [24 * 2 + 8 * 190 + 7 * 10, 24 * 2 + 50 + 3 * 338 + 2 * 10]);
  assert.deepEqual(h.celdas.slice(0, 4).map((c) => c.fondo), ['interior-v.jpg', 'noche-v.jpg', 'cielo-v.jpg', 'interior-v.jpg']);
  assert.deepEqual([h.celdas[8].x, h.celdas[8].y], [24, 24 + 50 + 338 + 10]);
  for (const [k] of e.EFECTOS) assert.equal(e.muestraEfecto(k).contenido.componente, k);
});

test('touching the video: the 30 % position rule, points and zones over 2 %', () => {
  for (const [x, y, pos] of [[0.5, 0.1, 'arriba'], [0.1, 0.29, 'arriba'], [0.5, 0.8, 'abajo'], [0.1, 0.5, 'izquierda'],
    [0.9, 0.5, 'derecha'], [0.5, 0.5, 'centro'], [0.3, 0.3, 'centro'], [0.71, 0.7, 'derecha']]) {
    assert.equal(e.posicionDeToque(x, y), pos, x + ', ' + y);
  }
  assert.equal(e.textoPunto(0.25, 0.5), '25, 50');
  assert.equal(e.textoPunto(0.12345, 0.99999), '12.3, 100');
  for (const [caja, txt] of [[[0.1, 0.2, 0.5, 0.6], '10, 20, 40, 40'], [[0.5, 0.6, 0.1, 0.2], '10, 20, 40, 40'],
    [[0.1, 0.1, 0.12, 0.5], ''], [[0.1, 0.1, 0.5, 0.115], ''], [[0.1, 0.1, 0.121, 0.131], '10, 10, 2.1, 3.1']]) {
    assert.equal(e.textoZona(...caja), txt, caja.join());
  }
});

test('times from words: the layer\'s span, in order, to the hundredth; moments added once, sorted', () => {
  const texts = [
    { start: 1, words: [{ s: 0, w: 'uno' }, { s: 0.5, w: 'dos' }, { s: 2, w: 'tres' }, { s: 5, w: 'cuatro' }] },
    { start: 0.995, words: [{ s: 0, w: 'justo' }] },
    { start: 0, text: 'sin palabras' },
  ];
  assert.deepEqual(e.palabrasEnCapa(texts, 1, 5), [{ w: 'justo', t: 0 }, { w: 'uno', t: 0 }, { w: 'dos', t: 0.5 }, { w: 'tres', t: 2 }]);
  assert.deepEqual(e.palabrasEnCapa(texts, 6.5, 9), []);
  assert.equal(e.sumarTiempo('', 3), '3');
  assert.equal(e.sumarTiempo('3', 1), '1, 3');
  assert.equal(e.sumarTiempo('1, 3', 3), '1, 3');
  assert.equal(e.sumarTiempo('2.5;0.4 7', 1.25), '0.4, 1.25, 2.5, 7');
});

test('a component added near the end stops at the project\'s end; the count words', () => {
  assert.equal(e.finComponente(9.5, 4, 10), 10);
  assert.equal(e.finComponente(2, '2.5', 10), 4.5);
  for (const mal of ['', 'x', undefined]) assert.equal(e.finComponente(1, mal, 10), 5);
  assert.equal(e.cuenta(1, 'componente actualizado', 'componentes actualizados'), '1 componente actualizado');
  assert.equal(e.cuenta(3, 'componente actualizado', 'componentes actualizados'), '3 componentes actualizados');
});
