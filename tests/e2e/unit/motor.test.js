// The style engine's pure logic: format and scale, timing and steps,
// curves, noise, colours, the style object, font addresses and text fitting.
const test = require('node:test');
const assert = require('node:assert/strict');
const { motor } = require('../lib/paths');
const M = require(motor);

const close = (a, b, msg, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${msg}: ${a} != ${b}`);

// A 2D context whose letters are half the font size wide, as far as
// measuring goes; `ancho` replaces that rule where a test needs another.
function ctxFalso(ancho) {
  return {
    font: '', letterSpacing: '0px', fontStretch: 'normal', medidas: [],
    measureText(s) {
      const px = Number(/(\d+)px/.exec(this.font)[1]);
      this.medidas.push(px);
      return { width: ancho ? ancho(s, px) : s.length * px * 0.5 };
    },
  };
}

test('format, scale and margin by frame size', () => {
  const e = M.Estilo({});
  const cases = [
    [1920, 1080, 'h', 1.2, 115],
    [1080, 1920, 'v', 1.35, 81],
    [1080, 1080, 'c', 1.25, 65],
    [1440, 1080, 'h', 1.2, 86],
    [1000, 1200, 'c', 1000 / 1080 * 1.25, 60],
  ];
  for (const [W, H, f, s, m] of cases) {
    assert.equal(M.formato(W, H), f, `${W}x${H}`);
    close(M.escala(e, W, H), s, `${W}x${H} scale`);
    assert.equal(M.margen(W, H), m, `${W}x${H} margin`);
  }
  close(M.escala(M.Estilo({ escala: { v: 1.5 } }), 1080, 1920), 1.5, 'the style factor');
});

test('timing: nothing compressed while it fits, one factor when it does not', () => {
  const T2 = M.tiempos({}, 3, 2);
  assert.equal(T2.k, 1);
  close(T2.dIn + 3 * T2.st + T2.dOut + 3 * T2.st * 0.5, 1.36, 'needed time');
  close(T2.finIn, 0.84, 'end of entrances');
  const T1 = M.tiempos({}, 3, 1);
  close(T1.k, 0.8 / 1.36, 'factor of a 1 s layer');
  close(T1.dIn, 0.6 * 0.8 / 1.36, 'entrance');
  for (const T of [T1, T2, M.tiempos({ escalonado: 0.2 }, 5, 3)]) {
    const n = T.maxI;
    assert.ok(M.inicioSalida(T, n) < M.inicioSalida(T, 0), 'the last to arrive leaves first');
    close(M.inicioSalida(T, 0) + T.dOut, T.dur, 'the first finishes leaving at DUR', 1e-12);
    close(M.progresoSalida(T, T.dur, 0), 1, 'exit done at DUR', 1e-12);
    close(M.progresoEntrada(T, M.inicioEntrada(T, n) + T.dIn / 2, M.inicioEntrada(T, n)), 0.5, 'entrance half way');
  }
  assert.ok(M.progresoEntrada(T2, 1.5, 0) > 1, 'entrance progress keeps growing');
});

test('steps spread between the entrances and the exits, or at the given times', () => {
  const T = M.tiempos({}, 3, 5);
  const a = 0.84 + 0.15, b = 5 - 0.4 - 0.9;
  const p = M.pasosDe({}, 3, T);
  assert.equal(p.length, 3);
  close(p[0], a, 'first');
  close(p[1], (a + b) / 2, 'middle');
  close(p[2], b, 'last');
  assert.deepEqual(M.pasosDe({ tiempos: '2, 1' }, 2, T), [2, 2]);
  assert.deepEqual(M.pasosDe({ tiempos: '-1; x 9' }, 1, T), [4.95], 'negative and unreadable skipped, capped');
  close(M.pasosDe({}, 1, T)[0], a, 'one step at the end of the entrances');
  // A short layer: the first step no later than 45 % of it.
  const S = M.tiempos({}, 3, 1);
  close(M.pasosDe({}, 2, S)[0], 0.45, 'a short layer');
});

test('curves', () => {
  for (const [k, f] of Object.entries(M.ease)) {
    close(f(0), 0, `${k}(0)`, 1e-4);
    close(f(1), 1, `${k}(1)`, 1e-4);
    close(f(-3), f(0), `${k} clamps below`);
    close(f(7), f(1), `${k} clamps above`);
  }
  close(M.ease.out3(0.5), 0.875, 'out3');
  close(M.ease.in3(0.5), 0.125, 'in3');
  close(M.ease.inOut3(0.25), 0.0625, 'inOut3');
  close(M.ease.inOut4(0.75), 1 - Math.pow(0.5, 4) / 2, 'inOut4');
  assert.ok(M.ease.back(0.8) > 1, 'back overshoots');
  close(M.ease.back(0.5, 0), 1 - 0.125, 'back with k 0');
  // The Bézier curves against the curve found by bisection.
  const curves = { tecla: [0.32, 0.72, 0, 1], suiza: [0.76, 0, 0.18, 1] };
  for (const [k, [x1, y1, x2, y2]] of Object.entries(curves)) {
    const c = (t, a, b) => 3 * (1 - t) ** 2 * t * a + 3 * (1 - t) * t * t * b + t ** 3;
    for (let x = 0.05; x < 1; x += 0.1) {
      let lo = 0, hi = 1;
      for (let i = 0; i < 60; i++) { const m = (lo + hi) / 2; if (c(m, x1, x2) < x) lo = m; else hi = m; }
      close(M.ease[k](x), c(lo, y1, y2), `${k}(${x.toFixed(2)})`, 2e-3);
    }
  }
});

test('noise is deterministic and in [0, 1)', () => {
  const v = Math.sin(311.7) * 43758.5453;
  assert.equal(M.hash(0), v - Math.floor(v));
  for (let n = -50; n < 50; n += 0.37) {
    const h = M.hash(n);
    assert.ok(h >= 0 && h < 1, `hash(${n})`);
    assert.equal(M.hash(n), h);
  }
  assert.notEqual(M.hash(1), M.hash(2));
});

test('colour helpers', () => {
  assert.deepEqual(M.hex2rgb('#abc'), [170, 187, 204]);
  assert.deepEqual(M.hex2rgb('0a84ff'), [10, 132, 255]);
  assert.equal(M.rgba('#ff0000', 0.5), 'rgba(255,0,0,0.5)');
  assert.equal(M.shade('#808080', -0.5), '#404040');
  assert.equal(M.shade('#000000', 0.5), '#808080');
  assert.equal(M.shade('#FFFFFF', 0.3), '#ffffff');
  assert.equal(M.mezcla('#000000', '#ffffff', 0.5), '#808080');
  assert.equal(M.mezcla('#ff0000', '#0000ff', 0.25), '#bf0040');
  assert.equal(M.mezcla('red', '#ffffff', 0.7), '#ffffff', 'not a hex colour: the nearer one');
  assert.equal(M.mezcla('red', '#ffffff', 0.3), 'red');
  close(M.luminancia('#ffffff'), 255, 'white', 1e-9);
  close(M.luminancia('#ffd60a'), 0.2126 * 255 + 0.7152 * 214 + 0.0722 * 10, 'yellow');
  assert.equal(M.masClaro('#000000', '#ffffff'), '#ffffff');
  assert.equal(M.masClaro('#777777', '#777'), '#777777', 'the first on a tie');
  assert.equal(M.masClaro('nada', '#ffffff'), 'nada', 'the first on failure');
});

test('the style object: defaults merged one level deep, colour names and roles', () => {
  const dada = {
    color: { acento: '#00ff00' },
    superficie: { sombra: { tipo: 'dura', x: 4 } },
    fuentes: { texto: { familia: 'Inter', peso: 450 } },
    adornos: [{ tipo: 'destello' }],
  };
  const e = M.Estilo(dada, 'http://127.0.0.1/capa/estilo/estilo.json');
  assert.equal(e.color.acento, '#00ff00');
  assert.equal(e.color.sobreAcento, '#ffffff');
  assert.deepEqual(e.superficie.sombra, { tipo: 'dura', x: 4 }, 'a key given replaces the default whole');
  assert.equal(e.superficie.radio, 12);
  assert.deepEqual(e.superficie.padding, [24, 34]);
  assert.equal(e.movimiento.duracion, 0.6);
  assert.equal(e.tamanos.dato, 210);
  assert.deepEqual(e.fuentes.titulo, { peso: 800 });
  assert.deepEqual(e.fuentes.etiqueta, { familia: 'Inter', peso: 700, mayus: true, espaciado: 0.08 });
  assert.deepEqual(e.fuentes.dato, { peso: 800 });
  assert.deepEqual(e.componentes, {});
  assert.equal(e.adornos.length, 1);
  assert.equal(dada.color.sobreAcento, undefined, 'the parsed file is not changed');

  assert.equal(e.col(''), undefined);
  assert.equal(e.col('#123456'), '#123456');
  assert.equal(e.col('rgba(1,2,3,.5)'), 'rgba(1,2,3,.5)');
  assert.equal(e.col('acento'), '#00ff00');
  assert.equal(e.col('tomato'), 'tomato', 'a CSS colour name passes through');
  assert.deepEqual(e.rol('acento'), { fondo: '#00ff00', tinta: '#ffffff' });
  assert.deepEqual(e.rol('secundaria'), { fondo: '#eeeeee', tinta: '#111111' });
  assert.deepEqual(e.rol('otra'), { fondo: '#ffffff', tinta: '#111111' }, 'an unknown role is principal');
  assert.equal(M.rolDe(e, 'mano', 'texto'), 'texto');
  assert.equal(M.rolDe(e, 'titulo', 'texto'), 'titulo');
});

test("the layer's own accent picks an ink that reads on it", () => {
  const e = M.Estilo({});
  const cases = [['#ffd60a', '#111111'], ['#0a84ff', '#ffffff'], ['#FFF', '#111111'], ['#000', '#ffffff']];
  for (const [c, tinta] of cases) {
    const a = M.conAcento(e, c);
    assert.deepEqual(a.rol('acento'), { fondo: c, tinta }, c);
    assert.equal(a.col('superficie'), '#ffffff');
  }
  assert.equal(e.color.acento, '#ff3b30', 'the style itself is unchanged');
  for (const c of ['rojo', '#12345', '', undefined, 'ffd60a']) assert.equal(M.conAcento(e, c), e, String(c));
});

test("a font file only inside the style's folder", () => {
  const base = 'http://127.0.0.1:5123/capas/c1/estilo/estilo.json';
  assert.equal(M.rutaFuente('fuentes/Inter.woff2', base), 'http://127.0.0.1:5123/capas/c1/estilo/fuentes/Inter.woff2');
  assert.equal(M.rutaFuente('Inter Var.ttf', base), 'http://127.0.0.1:5123/capas/c1/estilo/Inter%20Var.ttf');
  const fuera = [
    'https://example.com/f.woff2', 'http:f.woff2', 'data:font/woff2;base64,AAAA', 'javascript:alert(1)',
    '/etc/passwd', '//example.com/f.woff2', '\\\\host\\f.ttf', '../otro/f.woff2', 'fuentes/../../f.woff2',
    'fuentes\\..\\..\\f.ttf', '%2e%2e/f.woff2', 'fuentes/%2E%2E/%2e%2e/f.woff2', './f.ttf', 'f.ttf?x=1', '', null, 7,
  ];
  for (const a of fuera) assert.equal(M.rutaFuente(a, base), null, String(a));
  assert.equal(M.rutaFuente('f.ttf', ''), null, 'no base address');
});

test('marked words', () => {
  assert.deepEqual(M.marcas('Una idea en pocas palabras, con la {clave} resaltada.'), [
    { t: 'Una idea en pocas palabras, con la ', hl: false },
    { t: 'clave', hl: true },
    { t: ' resaltada.', hl: false },
  ]);
  assert.deepEqual(M.marcas('{}'), []);
  assert.deepEqual(M.marcas('a{}b'), [{ t: 'a', hl: false }, { t: 'b', hl: false }]);
  assert.deepEqual(M.marcas(null), []);
  const m = M.medirTexto(ctxFalso(), M.Estilo({}), 'texto', 'con la {clave}.', 20, 1000);
  const palabras = m.lineas[0].palabras;
  assert.deepEqual(palabras.map((p) => [p.t, p.hl]), [['con', false], ['la', false], ['clave', true], ['.', false]]);
  assert.equal(palabras[3].x, palabras[2].x + palabras[2].w, 'no space where the text has none');
});

test('line breaking', () => {
  const e = M.Estilo({});
  const ctx = ctxFalso();
  // px 20: a letter is 10 wide, a space 10.
  const m = M.medirTexto(ctx, e, 'texto', 'uno dos tres cuatro', 20, 75);
  assert.deepEqual(m.lineas.map((l) => l.palabras.map((p) => p.t).join(' ')), ['uno dos', 'tres', 'cuatro']);
  assert.equal(m.lineas[0].palabras[1].x, 40);
  assert.equal(m.lineas[0].w, 70);
  assert.equal(m.ancho, 70 + 0 * 0);
  close(m.lh, 23, 'line height');
  close(m.alto, 69, 'block height');
  const n = M.medirTexto(ctx, e, 'texto', 'a\n\nb', 20, 1000);
  assert.deepEqual(n.lineas.map((l) => l.palabras.length), [1, 0, 1], 'newlines break, several give empty lines');
  const w = M.medirTexto(ctx, e, 'texto', 'x anchísimapalabra y', 20, 50);
  assert.deepEqual(w.lineas.map((l) => l.palabras.length), [1, 1, 1], 'a wide word alone on its line');
  assert.equal(M.medirTexto(ctx, e, 'texto', '', 20, 50).ancho, 0);
  const et = M.medirTexto(ctx, e, 'etiqueta', 'acción', 20, 500);
  assert.equal(et.lineas[0].palabras[0].t, 'ACCIÓN', 'upper case for labels');
  assert.equal(ctx.letterSpacing, '1.6px');
  assert.match(ctx.font, /^700 20px system-ui, system-ui, sans-serif$/);
});

test('even lines leave no word alone', () => {
  const ctx = ctxFalso();
  const e = M.Estilo({});
  const texto = 'aaaa bbbb cccc dddd eeee ffff';
  const cuenta = (m) => m.lineas.map((l) => l.palabras.length);
  assert.deepEqual(cuenta(M.medirTexto(ctx, e, 'texto', texto, 20, 250)), [5, 1]);
  const m = M.equilibrar(ctx, e, 'texto', texto, 20, 250);
  assert.deepEqual(cuenta(m), [3, 3]);
  assert.ok(m.ancho <= 250);
  assert.deepEqual(cuenta(M.equilibrar(ctx, e, 'texto', 'aaaa bbbb cccc dddd eeee\nffff', 20, 250)), [5, 1],
    'a text with its own newline keeps its lines');
});

test('fitting: lines shrink by 0.07 down to 0.51; a wide word gets at most six width fits', () => {
  const e = M.Estilo({});
  // Six words of ten letters: at px 100 one a line, at 51 two a line.
  const texto = 'aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee ffffffffff';
  const m = M.ajustarTexto(ctxFalso(), e, 'texto', texto, 100, 600, 2);
  close(m.px, 51, 'shrunk to 0.51', 1e-6);
  assert.equal(m.lineas.length, 3, 'it may keep more lines than asked');
  const corto = M.ajustarTexto(ctxFalso(), e, 'texto', 'aaaaaaaaaa bbbbbbbbbb', 100, 600, 2);
  assert.equal(corto.px, 100, 'nothing shrinks when it fits');
  // One word that a width fit cannot narrow: 400 wide at any size.
  const c = M.caber(ctxFalso(() => 400), e, 'titulo', 'Supercalifragilístico', 100, 300, 3);
  assert.ok(c.ancho > 300, 'it may still overflow');
  close(c.px, 100 * Math.pow(300 / 400 * 0.98, 6), 'six width fits', 1e-6);
  const d = M.caber(ctxFalso(), e, 'titulo', 'Supercalifragilístico', 100, 300, 3);
  assert.ok(d.ancho <= 300, 'a fit that works stops');
});

test('list and number fields', () => {
  assert.deepEqual(M.lineasDe(' uno \n\n dos|tres | '), ['uno', 'dos', 'tres']);
  assert.equal(M.lineasDe(Array.from({ length: 14 }, (_, i) => i).join('\n')).length, 10);
  assert.equal(M.lineasDe('a|b|c', 2).length, 2);
  assert.deepEqual(M.numerosDe(' 1.5, 2;3  4 ,, x -1'), [1.5, 2, 3, 4, -1]);
  assert.deepEqual(M.numerosDe(undefined), []);
});

test('placing a block by position', () => {
  const h = { W: 1920, H: 1080, m: 115 };
  assert.deepEqual(M.lugar(h, 'centro', 400, 200), { x: 760, y: 1080 * 0.48 - 100 });
  assert.equal(M.lugar(h, 'arriba', 400, 200).y, 1080 * 0.09);
  assert.equal(M.lugar(h, 'abajo', 400, 200).y, 1080 * 0.8 - 200);
  assert.equal(M.lugar(h, 'izquierda', 400, 200).x, 115);
  assert.equal(M.lugar(h, 'derecha', 400, 200).x, 1920 - 115 - 400);
  const v = { W: 1080, H: 1920, m: 81 };
  assert.equal(M.lugar(v, '', 400, 200).y, 1920 * 0.44 - 100);
  assert.equal(M.lugar(v, 'abajo', 400, 2000).y, 0.4 * 81, 'larger than the frame');
});

test('radius rule: a pill is round at any height, a large radius is clamped', () => {
  assert.equal(M.radioDe('pildora', 80, 1.2), 40);
  assert.equal(M.radioDe('pildora', 33, 2), 16.5);
  assert.equal(M.radioDe(12, 80, 1.5), 18);
  assert.equal(M.radioDe(undefined, 80, 1.5), 0);
  assert.equal(M.radioDe('grande', 80, 1.5), 0);
  const radios = [];
  const ctx = { beginPath() {}, moveTo() {}, closePath() {}, arcTo(a, b, c, d, r) { radios.push(r); } };
  M.rr(ctx, 0, 0, 300, 40, 500);
  M.rr(ctx, 0, 0, 300, 40, -5);
  M.rr(ctx, 0, 0, 300, 40, 10);
  assert.deepEqual(radios, [20, 20, 20, 20, 0, 0, 0, 0, 10, 10, 10, 10]);
});

test('a figure counts with its prefix, suffix and separators', () => {
  const cases = [
    // text, value, decimals, shown half way with out5, read as
    ['76 s', 76, 0, '74 s'],
    ['+120%', 120, 0, '+116%'],
    ['3,5×', 3.5, 1, '3,4×'],
    ['1.500', 1500, 0, '1453'],
    ['1.000.000 €', 1000000, 0, '968750 €'],
    ['2.5', 2.5, 1, '2.4'],
    ['-40', -40, 0, '-39'],
  ];
  for (const [texto, valor, decimales, mitad] of cases) {
    const c = M.leerCifra(texto);
    assert.ok(c, texto);
    assert.equal(c.valor, valor, texto);
    assert.equal(c.decimales, decimales, texto);
    assert.equal(M.cifraEn(texto, 0.5), mitad, texto);
    assert.equal(M.cifraEn(texto, 1), texto, `${texto} ends on its own text`);
  }
  assert.equal(M.cifraEn('-40', 0), '0', 'a negative figure counts down from 0');
  assert.equal(M.leerCifra('Sin cifra'), null);
  assert.equal(M.cifraEn('Sin cifra', 0.3), 'Sin cifra', 'no digits stays');
  assert.equal(M.cifraEn('76 s', 0.3, false), '76 s', 'contar false never counts');
  assert.deepEqual(M.leerCifra('x3'), { prefijo: 'x', valor: 3, decimales: 0, sep: '.', sufijo: '' });
});

// A scene of a component type registered for the test; its elements draw nothing.
function escenaDe(construye, contenido = {}, estilo = {}, tam = { w: 1920, h: 1080 }, dur = 5) {
  M.COMP.prueba = construye;
  try {
    return M.construir({}, M.Estilo(estilo), tam, { componente: 'prueba', ...contenido }, dur);
  } finally {
    delete M.COMP.prueba;
  }
}
const nada = () => {};

test('a scene: elements behind first, decorations by their list, unknown types as titulo', () => {
  const vistos = [];
  M.ADORNO.marca = (sc, a) => { vistos.push(a.id); sc.add({ adorno: true, detras: true, id: 'adorno-' + a.id, dibujar: nada }); };
  try {
    const adornos = [{ tipo: 'marca', id: 'sin-en' }, { tipo: 'marca', id: 'en', en: ['prueba'] }, { tipo: 'otro', en: ['prueba'] }];
    const sc = escenaDe((s) => {
      s.ancla = { x: 0, y: 0, w: 10, h: 10 };
      s.add({ id: 'a', dibujar: nada });
      s.add({ id: 'b', detras: true, dibujar: nada });
      s.add({ id: 'c', i: 0.5, dibujar: nada });
    }, {}, { adornos });
    assert.deepEqual(vistos, ['en'], 'an entry without en is for the basic components only');
    assert.deepEqual(sc.els.map((e) => e.id), ['b', 'adorno-en', 'a', 'c']);
    assert.deepEqual(sc.els.map((e) => e.i), [1, 3, 0, 0.5], 'the running count unless given');
    assert.equal(sc.formato, 'h');
    close(sc.s, 1.2, 'scale');
    assert.equal(sc.m, 115);
  } finally {
    delete M.ADORNO.marca;
  }
  const titulo = M.COMP.titulo;
  M.COMP.titulo = (s) => { s.add({ id: 'titulo', dibujar: nada }); };
  try {
    const sc = M.construir({}, M.Estilo({}), { w: 1080, h: 1920 }, { componente: 'no-existe' }, 0);
    assert.equal(sc.tipo, 'titulo');
    assert.equal(sc.dur, 5, 'the length defaults to 5 s');
    assert.equal(M.construir({}, M.Estilo({}), { w: 10, h: 10 }, null).els[0].id, 'titulo', 'no content');
  } finally {
    M.COMP.titulo = titulo;
  }
  const acento = escenaDe(nada, { color: '#ffd60a' });
  assert.deepEqual(acento.e.rol('acento'), { fondo: '#ffd60a', tinta: '#111111' }, "the layer's accent");
});

test('frame values: the default fade, the press, highlights and the count', () => {
  const sc = escenaDe((s) => {
    s.add({ id: 'placa', sup: true, dibujar: nada });
    s.add({ id: 'boton', cta: true, dibujar: nada });
    s.add({ id: 'texto', hlTarde: true, dibujar: nada });
  });
  const en = (t, dur = 5) => Object.fromEntries(M.cuadro(sc, t, dur).elementos.map((x) => [x.el.id, x.f]));
  assert.deepEqual(Object.keys(en(0)), [], 'nothing before its entrance');
  const T = M.tiempos({}, 2, 5);
  const medio = en(2);
  assert.equal(medio.placa.a, 1);
  assert.equal(medio.placa.ty, 0, 'neutral once entered');
  const entrando = en(0.3).placa;
  close(entrando.a, M.ease.out3(0.5), 'fading in');
  close(entrando.ty, (1 - M.ease.out3(0.5)) * 26 * 1.2, 'rising');
  // The press: 35 % into the hold, 0.14 s each side.
  const tp = T.finIn + 0.35 * (T.salidaDesde - T.finIn);
  close(en(tp).boton.press, 1, 'pressed at the press moment', 1e-9);
  close(en(tp + 0.07).boton.press, 0.5, 'half', 1e-9);
  assert.equal(en(tp + 0.15).boton.press, 0);
  assert.equal(en(tp).placa.press, 0, 'only buttons are pressed');
  assert.equal(en(tp).placa.nudge, 0);
  const corto = M.tiempos({}, 2, 1.2);
  assert.ok(corto.salidaDesde - corto.finIn <= 0.5);
  for (let t = 0; t < 1.2; t += 0.01) assert.equal(en(t, 1.2).boton?.press || 0, 0, 'a short hold is never pressed');
  // Highlights: after all entrances for hlTarde, else from the entrance's progress.
  assert.equal(en(T.finIn).texto.pHl, 0);
  close(en(T.finIn + 0.175).texto.pHl, 0.5, 'late highlight');
  close(en(0.6).placa.pHl, (1 - 0.6) / 0.6, 'highlight by entrance');
  close(en(0.6).placa.cuenta, 0.6 / 1.2, 'count-up progress');
  // A press step.
  const paso = escenaDe((s) => { s.nPasos = 1; s.add({ cta: true, pressPaso: 0, dibujar: nada }); }, { tiempos: '1.5' });
  close(M.cuadro(paso, 1.5, 5).elementos[0].f.press, 1, 'pressed at its step');
  close(M.cuadro(paso, 1.5, 5).elementos[0].f.desdePress, 0, 'since the press');
});

test('life while it stays', () => {
  const sc = escenaDe((s) => { s.add({ sup: true, dibujar: nada }); s.add({ dibujar: nada }); }, {}, { movimiento: { vida: 'flotar' } });
  const f = M.cuadro(sc, 2, 5).elementos;
  close(f[1].f.ty, Math.sin(2.8 + 0.7) * 3 * 1.2, 'floating');
  const p = escenaDe((s) => { s.add({ sup: true, dibujar: nada }); }, {}, { movimiento: { vida: 'parpadeo' } });
  for (let k = 0; k < 14 * 3; k++) {
    const t = 1 + k / 14 + 0.01;
    const a = M.cuadro(p, t, 5).elementos[0].f.a;
    if (M.hash(Math.floor(14 * t)) > 0.965) { close(a, 0.78, 'a blink'); } else close(a, 1, 'lit');
  }
  const r = escenaDe((s) => { s.add({ sup: true, dibujar: nada }); }, {}, { movimiento: { vida: 'respirar' } });
  close(M.cuadro(r, 2, 5).elementos[0].f.sc, 1 + 0.006 * Math.sin(4.4), 'breathing');
});

// A 2D context that notes each fill: its style, where its path starts (with
// the translation in force), the shadow and the opacity.
function ctxDibujo() {
  const pila = [];
  const c = {
    dx: 0, dy: 0, globalAlpha: 1, fillStyle: '', strokeStyle: '', shadowColor: '', shadowOffsetY: 0, lineWidth: 1,
    rellenos: [], rects: [], inicio: null,
    save() { pila.push([this.dx, this.dy, this.globalAlpha, this.fillStyle, this.shadowColor, this.shadowOffsetY]); },
    restore() { [this.dx, this.dy, this.globalAlpha, this.fillStyle, this.shadowColor, this.shadowOffsetY] = pila.pop(); },
    translate(x, y) { this.dx += x; this.dy += y; },
    beginPath() {}, closePath() {}, clip() {}, stroke() {}, arc() { this.inicio = this.inicio || [0, 0]; },
    moveTo(x, y) { this.inicio = [x + this.dx, y + this.dy]; },
    lineTo() {}, arcTo() {},
    fill() { this.rellenos.push({ estilo: this.fillStyle, en: this.inicio, sombra: this.shadowColor, sy: this.shadowOffsetY, a: this.globalAlpha }); },
    fillRect(x, y, w, h) { this.rects.push([x + this.dx, y + this.dy, w, h, this.fillStyle]); },
    createLinearGradient() { return { addColorStop() {} }; },
  };
  return c;
}

test('a pressed plate sinks toward its shadow; soft shadows shrink instead', () => {
  const box = { x: 100, y: 50, w: 200, h: 60 };
  const placa = (sombra, press) => {
    const ctx = ctxDibujo();
    const e = M.Estilo({ superficie: { radio: 0, sombra } });
    const hundido = M.superficie(ctx, e, box, 1, { press });
    return { ctx, hundido };
  };
  const dura = placa({ tipo: 'dura', x: 6, y: 8, color: '#222222' }, 1);
  close(dura.hundido.dx, 4.8, 'x sink');
  close(dura.hundido.dy, 6.4, 'y sink');
  assert.deepEqual(dura.ctx.rellenos.map((r) => [r.estilo, r.en]), [['#222222', [106, 58]], ['#ffffff', [104.8, 56.4]]],
    'the shadow, then the plate 80 % onto it');
  const canto = placa({ tipo: 'canto' }, 1);
  close(canto.hundido.dy, 8 * 0.7, 'a key sinks 70 % of its edge');
  assert.equal(canto.ctx.rellenos[0].estilo, M.shade('#ffffff', -0.4), 'the edge: the plate darkened');
  close(canto.ctx.rellenos[0].en[1], 50 + 8 * 0.3, 'the edge shows 30 % when pressed');
  const suave = placa({ tipo: 'suave', y: 10, desenfoque: 30, opacidad: 0.3 }, 1);
  assert.deepEqual(suave.hundido, { dx: 0, dy: 0 }, 'soft shadows stay');
  assert.equal(suave.ctx.rellenos[0].sombra, 'rgba(0,0,0,' + 0.3 * 0.6 + ')');
  assert.equal(suave.ctx.rellenos[0].sy, 5);
  assert.equal(placa({ tipo: 'suave' }, 0).ctx.rellenos[0].sy, 10);
});

test('patterns: only on the roles of their list; scan lines move, grain does not', () => {
  const box = { x: 0, y: 0, w: 200, h: 100 };
  const e = M.Estilo({ superficie: { sombra: { tipo: 'ninguna' }, patron: { tipo: 'cuadricula', solo: 'acento', color: '#123456' } } });
  const rayas = (r) => { const ctx = ctxDibujo(); M.superficie(ctx, e, box, 1, { rol: r }); return ctx.rects.filter((x) => x[4] === '#123456').length; };
  assert.ok(rayas('acento') > 0, 'on an accent plate');
  assert.equal(rayas('principal'), 0);
  assert.equal(rayas('secundaria'), 0);
  const lista = M.Estilo({ superficie: { patron: { tipo: 'cuadricula', solo: ['secundaria', 'principal'] } } });
  const ctx = ctxDibujo();
  M.superficie(ctx, lista, box, 1, { rol: 'principal' });
  assert.ok(ctx.rects.length > 0, 'a list of roles');

  const lineas = (t) => { const c = ctxDibujo(); M.patron(c, e, box, 1.2, { tipo: 'lineas' }, t); return c.rects.map((r) => r[1]); };
  const a = lineas(0), b = lineas(0.05);
  const paso = 4 * 1.2;
  close(((b[0] - a[0]) % paso + paso) % paso, 40 * 1.2 * 0.05, 'scan lines move 40 s px per second', 1e-9);
  const grano = (t) => { const c = ctxDibujo(); M.patron(c, e, box, 1, { tipo: 'grano' }, t); return c.rects; };
  assert.equal(grano(0).length, Math.floor(200 * 100 / 90));
  assert.deepEqual(grano(0), grano(3.7), 'the same grain in every frame');
});

function ctxTexto() {
  const c = ctxDibujo();
  c.textos = [];
  c.globalCompositeOperation = 'source-over';
  c.fillText = function (t, x, y) { this.textos.push({ t, x, y, estilo: this.fillStyle, op: this.globalCompositeOperation }); };
  c.strokeText = function () {};
  c.measureText = (s) => ({ width: s.length * 10 });
  return c;
}

test('highlights: "color" changes only the ink, past 0.4; a highlighted word never takes the gradient', () => {
  const e = M.Estilo({ resaltado: { tipo: 'color', color: '#00aa00' }, texto: { cuerpo: { degradado: ['#ff0000', '#0000ff'] } } });
  const pinta = (pHl, estilo = e, opts = {}) => {
    const ctx = ctxTexto();
    const m = M.medirTexto(ctx, estilo, 'texto', 'con la {clave} aquí', 20, 1000);
    ctx.textos = [];
    ctx.rects = [];
    M.dibujarLinea(ctx, estilo, m, m.lineas[0], 10, 100, '#111111', { pHl, ...opts });
    return ctx;
  };
  const antes = pinta(0.3), despues = pinta(0.5);
  assert.deepEqual(antes.rects, [], 'nothing behind the word');
  assert.deepEqual(despues.rects, []);
  const clave = (ctx) => ctx.textos.find((x) => x.t === 'clave').estilo;
  assert.equal(clave(antes), '#111111', 'the line ink until 0.4');
  assert.equal(clave(despues), '#00aa00', 'the highlight colour past it');
  assert.equal(typeof despues.textos.find((x) => x.t === 'con').estilo, 'object', 'plain words take the gradient');
  assert.equal(typeof clave(pinta(0)), 'string', 'a highlighted word never takes it');
  assert.equal(typeof pinta(1, e, { sinDegradado: true }).textos[0].estilo, 'string', 'sinDegradado');
  // A block: drawn behind, growing, and the block's own ink.
  const bloque = M.Estilo({});
  const b = pinta(1, bloque);
  assert.equal(b.rects.length, 1);
  assert.equal(b.rects[0][4], '#ffd60a');
  assert.equal(clave(b), '#111111');
  assert.ok(pinta(0.2, bloque).rects[0][2] < b.rects[0][2], 'the block grows');
  assert.equal(pinta(0, bloque).rects.length, 0, 'no highlight at 0');
  // A second ink: the words multiply over it.
  const riso = pinta(1, M.Estilo({ texto: { cuerpo: { desregistro: { color: '#ff00ff', x: 2, y: 2 } } } }));
  assert.ok(riso.textos.every((x) => x.op === 'multiply'));
  assert.equal(riso.textos.length, 8);
});

test('titulo: the placeholder on the principal plate, centred; a long title fits 3 lines or stops at 0.51', () => {
  for (const [w, h, cy] of [[1920, 1080, 0.5], [1080, 1920, 0.44], [1080, 1080, 0.5]]) {
    const sc = M.construir(ctxFalso(), M.Estilo({}), { w, h }, {}, 5);
    const [placa, linea] = sc.els;
    assert.ok(placa.sup, 'the plate first');
    close(placa.b.x + placa.b.w / 2, w / 2, `${w}x${h} centred`, 1e-6);
    close(placa.b.y + placa.b.h / 2, h * cy, `${w}x${h} at its height`, 1e-6);
    assert.deepEqual(sc.ancla, placa.b);
    assert.equal(sc.els.length, 2);
    const ctx = ctxTexto();
    linea.dibujar(ctx, { pHl: 1 });
    assert.deepEqual(ctx.textos.map((t) => [t.t, t.estilo]), [['Título', '#111111']], 'the principal ink');
    close(ctx.textos[0].x, (w - linea.b.w) / 2, 'the line centred', 1e-6);
  }
  const largo = Array.from({ length: 30 }, (_, i) => 'palabra' + i).join(' ');
  const sc = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { titulo: largo }, 5);
  const lineas = sc.els.filter((e) => !e.sup);
  const px = 104 * 1.2;
  const m = M.caber(ctxFalso(), sc.e, 'titulo', largo, px, 1920 * 0.62, 3);
  assert.ok(m.lineas.length <= 3 || Math.abs(m.px - 0.51 * px) < 1e-6, `${m.lineas.length} lines at ${m.px}`);
  assert.equal(lineas.length, m.lineas.length);
  for (const l of lineas) assert.ok(l.b.w <= 1920 * 0.62 + 0.5);
  // The pre-title chip above the plate, the subtitle under the title.
  const todo = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { titulo: 'Hola', antetitulo: 'Nuevo', subtitulo: 'Y más' }, 5);
  assert.equal(todo.els.length, 4);
  const [placa, chip, t1, t2] = todo.els;
  close(chip.b.y, placa.b.y - 24 * 1.2 * 1.2, 'the chip above the plate');
  assert.ok(t2.b.y > t1.b.y + t1.b.h, 'the subtitle under the title');
});

test('tercio: the bar form has square corners and an accent bar; stacked plates with no overlap touch', () => {
  const barra = M.construir(ctxFalso(), M.Estilo({ componentes: { tercio: { forma: 'barra' } } }), { w: 1920, h: 1080 }, { componente: 'tercio' }, 5);
  const [bar, plate] = barra.els;
  const ctx = ctxDibujo();
  const radios = [];
  ctx.arcTo = (a, b, c, d, r) => radios.push(r);
  bar.dibujar(ctx, {});
  assert.equal(ctx.rects[0][4], '#ff3b30', 'the accent bar');
  close(ctx.rects[0][2], Math.max(8, 12 * 1.2), 'its width');
  plate.dibujar(ctx, {});
  assert.ok(radios.length > 0 && radios.every((r) => r === 0), 'square corners');
  close(plate.b.y + plate.b.h, 1080 * 0.89, 'on the bottom line', 1e-6);
  assert.ok(plate.b.x >= bar.b.x + bar.b.w - 1e-6, 'the bar precedes the plate');

  const apilada = M.construir(ctxFalso(), M.Estilo({ componentes: { tercio: { solape: 0 } } }), { w: 1920, h: 1080 }, { componente: 'tercio' }, 5);
  const placas = apilada.els.filter((e) => e.sup);
  assert.equal(placas.length, 2);
  close(placas[0].b.y + placas[0].b.h, placas[1].b.y, 'touching', 1e-9);
  assert.equal(placas[0].b.x, 115, 'the name plate at the margin');
  close(placas[1].b.x, 115 + 28 * 1.2, 'the role plate shifted');
  const solapa = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'tercio' }, 5).els.filter((e) => e.sup);
  close(solapa[0].b.y + solapa[0].b.h - solapa[1].b.y, 6 * 1.2, 'overlapping by solape', 1e-9);
});

test('caja: at the right margin in 16:9, centred at 30 % in 9:16, one word still 60 % wide', () => {
  const h = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'caja' }, 5).els[0].b;
  close(h.x + h.w, 1920 - 115, 'right edge at W - m', 1e-9);
  close(h.y + h.h / 2, 1080 * 0.42, 'centre at 42 %', 1e-9);
  const v = M.construir(ctxFalso(), M.Estilo({}), { w: 1080, h: 1920 }, { componente: 'caja' }, 5).els[0].b;
  close(v.x + v.w / 2, 540, 'centred', 1e-9);
  close(v.y + v.h / 2, 1920 * 0.3, 'at 30 %', 1e-9);
  const uno = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'caja', texto: 'Sí' }, 5).els[0].b;
  close(uno.w, 0.6 * 0.4 * 1920, 'one word: 60 % of the maximum', 1e-9);
  const et = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'caja', etiqueta: 'Ojo' }, 5);
  assert.equal(et.els.length, 2 + et.els.filter((e) => !e.sup).length);
  assert.ok(et.els.filter((e) => !e.sup).every((e) => e.hlTarde), 'highlights after all entrances');
  const cola = M.construir(ctxFalso(), M.Estilo({ componentes: { caja: { cola: true } } }), { w: 1920, h: 1080 }, { componente: 'caja' }, 5);
  const ctx = ctxDibujo();
  cola.els[0].dibujar(ctx, {});
  assert.equal(ctx.rellenos[0].estilo, '#ffffff', 'the tail in the plate colour');
});

test('cta: the after-press text at 35 % of the hold, or at its step; never pressed on a short hold', () => {
  const textoEn = (sc, t, dur = 5) => {
    const x = M.cuadro(sc, t, dur).elementos.find((e) => e.el.cta);
    if (!x) return null;
    const ctx = ctxTexto();
    x.el.dibujar(ctx, x.f);
    return { texto: ctx.textos.map((e) => e.t).join(' '), press: x.f.press, fondo: ctx.rellenos[ctx.rellenos.length - 1]?.estilo };
  };
  const sc = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'cta', despues: 'Siguiendo' }, 5);
  const T = M.tiempos({}, 0, 5);
  const tp = T.finIn + 0.35 * (T.salidaDesde - T.finIn);
  assert.equal(textoEn(sc, tp - 0.01).texto, 'Sígueme');
  assert.equal(textoEn(sc, tp - 0.01).fondo, '#ff3b30', 'the accent before');
  assert.equal(textoEn(sc, tp + 0.01).texto, 'Siguiendo');
  assert.equal(textoEn(sc, tp + 0.01).fondo, '#ffffff', 'rolDespues after');
  close(textoEn(sc, tp).press, 1, 'pressed', 1e-9);
  assert.equal(textoEn(sc, tp + 0.14).press, 0, '0.14 s each side');
  assert.ok(textoEn(sc, tp - 0.1).press > 0);
  const paso = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'cta', despues: 'Siguiendo', tiempos: '1.5' }, 5);
  assert.equal(paso.nPasos, 1);
  assert.equal(textoEn(paso, 1.49).texto, 'Sígueme');
  assert.equal(textoEn(paso, 1.5).texto, 'Siguiendo');
  close(textoEn(paso, 1.5).press, 1, 'pressed at its step', 1e-9);
  const corto = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'cta', despues: 'Siguiendo' }, 1.2);
  for (let t = 0; t <= 1.2; t += 0.02) {
    const r = textoEn(corto, t, 1.2);
    if (r) { assert.equal(r.press, 0, `t ${t}`); assert.equal(r.texto, 'Sígueme'); }
  }
  const box = sc.els[0].b;
  close(box.y + box.h / 2, 1080 * 0.76, 'at 76 % of the height', 1e-9);
  const detalle = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'cta', detalle: '¿Te gustó?' }, 5);
  const [chip, boton] = detalle.els;
  close(chip.b.y + chip.b.h, boton.b.y - 16 * 1.2, 'the chip above the button', 1e-9);
});

test('dato: the figure counts to its own text; without a plate the label has a chip', () => {
  const sc = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'dato', numero: '1.500', etiqueta: 'personas' }, 5);
  assert.deepEqual(sc.els.map((e) => !!e.sup), [false, true], 'the figure, then the label chip');
  const fig = sc.els[0];
  const dibuja = (t) => {
    const f = M.cuadro(sc, t, 5).elementos.find((x) => x.el === fig)?.f;
    const ctx = ctxTexto();
    if (f) fig.dibujar(ctx, f);
    return ctx.textos.map((x) => x.t).join('');
  };
  assert.equal(dibuja(0.3), String(Math.round(1500 * M.ease.out5(0.3 / 1.2))));
  assert.equal(dibuja(2), '1.500', 'ends on its own text');
  const fijo = M.construir(ctxFalso(), M.Estilo({ componentes: { dato: { contar: false } } }), { w: 1920, h: 1080 }, { componente: 'dato', numero: '76 s' }, 5);
  const ctx = ctxTexto();
  fijo.els[0].dibujar(ctx, M.cuadro(fijo, 0.3, 5).elementos[0].f);
  assert.equal(ctx.textos.map((x) => x.t).join(' '), '76 s', 'contar false never counts');
  const conPlaca = M.construir(ctxFalso(), M.Estilo({ componentes: { dato: { placa: true } } }), { w: 1080, h: 1920 }, { componente: 'dato', etiqueta: 'más' }, 5);
  assert.ok(conPlaca.els[0].sup, 'the plate first');
  close(conPlaca.els[0].b.y + conPlaca.els[0].b.h / 2, 1920 * 0.42, 'at 42 % in vertical', 1e-9);
  assert.equal(conPlaca.els.filter((e) => e.sup).length, 1, 'with a plate the label has no chip');
});

test('a hand-drawn stroke grows smoothly and trembles the same every time', () => {
  const trazo = (p) => {
    const puntos = [];
    const ctx = { save() {}, restore() {}, beginPath() {}, stroke() {}, globalAlpha: 1, moveTo(x, y) { puntos.push([x, y]); }, lineTo(x, y) { puntos.push([x, y]); } };
    M.trazoMano(ctx, [[0, 0], [100, 0], [200, 0]], p, 10, '#000');
    return puntos;
  };
  assert.deepEqual(trazo(0), []);
  const mitad = trazo(0.75);
  assert.equal(mitad.length, 6, 'three points, two passes');
  close(mitad[2][0], 150, 'the last point between the second and the third');
  assert.deepEqual(trazo(0.75), mitad, 'deterministic');
  assert.equal(trazo(1)[2][0], 200);
});

// A 2D context that takes any call: texts and fills are noted with the
// opacity and translation in force; every other call does nothing.
function ctxGrabador() {
  const pila = [];
  const c = {
    dx: 0, dy: 0, globalAlpha: 1, fillStyle: '', strokeStyle: '', font: '10px x', globalCompositeOperation: 'source-over',
    textos: [], rects: [], gradientes: 0,
    save() { pila.push([this.dx, this.dy, this.globalAlpha, this.fillStyle]); },
    restore() { [this.dx, this.dy, this.globalAlpha, this.fillStyle] = pila.pop(); },
    translate(x, y) { this.dx += x; this.dy += y; },
    measureText(s) { return { width: s.length * Number(/(\d+)px/.exec(this.font)[1]) * 0.5 }; },
    fillText(t, x, y) { this.textos.push({ t, x: x + this.dx, y: y + this.dy, a: this.globalAlpha, estilo: this.fillStyle }); },
    fillRect(x, y, w, h) { this.rects.push({ x: x + this.dx, y: y + this.dy, w, h, estilo: this.fillStyle, a: this.globalAlpha }); },
    createLinearGradient() { c.gradientes++; return { addColorStop() {}, lineal: true }; },
    createRadialGradient() { return { addColorStop() {}, radial: true }; },
  };
  return new Proxy(c, { get: (o, k) => (k in o ? o[k] : () => {}) });
}

test('the position move: the body to its place, kept inside the frame; none without a word or for effects', () => {
  const tercio = (pos, estilo = {}) => M.construir(ctxFalso(), M.Estilo(estilo), { w: 1920, h: 1080 }, { componente: 'tercio', posicion: pos }, 5);
  const quieto = tercio('');
  assert.equal(quieto.mover, null);
  const cuerpo = (sc) => {
    const b = sc.els.filter((e) => e.b && !e.adorno).map((e) => e.b);
    const x = Math.min(...b.map((r) => r.x)), y = Math.min(...b.map((r) => r.y));
    return { x, y, w: Math.max(...b.map((r) => r.x + r.w)) - x, h: Math.max(...b.map((r) => r.y + r.h)) - y };
  };
  const c = cuerpo(quieto);
  const arriba = tercio('arriba');
  close(c.y + arriba.mover.y, 1080 * 0.09, 'its top at 9 % of the height');
  assert.equal(arriba.mover.x, 0, '"arriba" changes y alone');
  const derecha = tercio('derecha');
  close(c.x + c.w + derecha.mover.x, 1920 - 115, 'its right edge at W - m');
  assert.equal(derecha.mover.y, 0);
  const centro = tercio('centro');
  close(c.x + c.w / 2 + centro.mover.x, 960, 'centred', 1e-6);
  close(c.y + c.h / 2 + centro.mover.y, 1080 * 0.48, 'at 48 %', 1e-6);
  assert.equal(tercio('izquierda').mover, null, 'already at the margin: under half a pixel is no move');
  assert.equal(tercio('en-ninguna-parte').mover, null, 'an unknown word moves nothing');
  // A decoration above the body shortens the move up so that it stays inside.
  const cinta = tercio('arriba', { adornos: [{ tipo: 'estallido' }, { tipo: 'rayos' }] });
  const todo = cinta.els.filter((e) => e.b && !(e.b.w >= 0.98 * 1920 && e.b.h >= 0.98 * 1080));
  const top = Math.min(...todo.map((e) => e.b.y));
  assert.ok(top + cinta.mover.y >= -1e-9, 'the starburst stays in the frame');
  close(top + cinta.mover.y, 0, 'shortened to the frame', 1e-9);
  assert.ok(cinta.mover.y > arriba.mover.y, 'a shorter move than without it');
  const efecto = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'sello', posicion: 'arriba' }, 5);
  assert.equal(efecto.mover, undefined, 'effects place themselves');
  // At paint time every element but one that fills the frame is moved.
  const ctx = ctxGrabador();
  const pintado = M.construir(ctx, M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'titulo', posicion: 'arriba' }, 5);
  ctx.textos = [];
  M.pintarEscena(pintado, pintado.e, 2.6, 5);
  const [linea] = ctx.textos;
  const quieta = M.construir(ctxGrabador(), M.Estilo({}), { w: 1920, h: 1080 }, {}, 5);
  assert.ok(linea.y < quieta.els[1].b.y, 'the title drawn higher');
});

test('the light sweep crosses a plate while it enters, with the decoration only', () => {
  const barridos = (adornos, t) => {
    const ctx = ctxGrabador();
    const sc = M.construir(ctx, M.Estilo({ adornos }), { w: 1920, h: 1080 }, {}, 5);
    ctx.rects = [];
    M.pintarEscena(sc, sc.e, t, 5);
    return ctx.rects.filter((r) => r.w === 160 * 1.2);
  };
  assert.equal(barridos([{ tipo: 'destello' }], 0.3).length, 1, 'during the entrance');
  assert.equal(barridos([{ tipo: 'destello' }], 0.9).length, 1, 'still before 1.6 of it');
  assert.equal(barridos([{ tipo: 'destello' }], 2.6).length, 0, 'not once it is over');
  assert.equal(barridos([], 0.3).length, 0, 'not without the decoration');
  const a = barridos([{ tipo: 'destello' }], 0.1)[0], b = barridos([{ tipo: 'destello' }], 0.4)[0];
  assert.ok(b.x > a.x, 'from left to right');
});

test('big letters and legible text: the style\'s own effect when it has one, else an outline and a shadow', () => {
  const fuera = { trazo: { ancho: 3, color: 'contorno' }, sombra: { tipo: 'suave', color: 'sombra', opacidad: 0.75, desenfoque: 30, y: 5 } };
  const cases = [
    [{}, fuera],
    [{ texto: { titulo: { brillo: { color: 'acento' } } } }, { brillo: { color: 'acento' } }],
    [{ texto: { titulo: { brillo: {} }, dato: { trazo: { ancho: 2 } } } }, { trazo: { ancho: 2 } }],
    [{ texto: { dato: {} } }, fuera],
  ];
  for (const [estilo, fx] of cases) assert.deepEqual(M.efectoGrande(M.Estilo(estilo)), fx, JSON.stringify(estilo));
  const legible = { trazo: { ancho: 5, color: 'contorno' }, sombra: { tipo: 'suave', color: 'sombra', opacidad: 0.7, desenfoque: 22, y: 4 } };
  assert.deepEqual(M.fxLegible(M.Estilo({}), 'texto'), legible);
  assert.deepEqual(M.fxLegible(M.Estilo({ texto: { cuerpo: { brillo: {} } } }), 'texto'), legible, 'a glow alone is not enough');
  const propio = { sombra: { tipo: 'dura', x: 2, y: 2 } };
  assert.deepEqual(M.fxLegible(M.Estilo({ texto: { cuerpo: propio } }), 'etiqueta'), propio);
  assert.deepEqual(M.fxLegible(M.Estilo({ texto: { titulo: { trazo: { ancho: 1 } } } }), 'titulo'), { trazo: { ancho: 1 } });
});

// An element of a 1920 by 1080 scene for the transforms.
const escena = { s: 1.2, W: 1920, H: 1080 };
const elemento = { i: 2, b: { x: 400, y: 300, w: 500, h: 120 } };

test('entrances and exits: neutral at their ends, unknown names as the defaults, invisible after the exit', () => {
  const f = (kIn, kOut, pIn, pOut) => M.transformar(kIn, kOut, pIn, pOut, elemento, escena);
  const suave = f('suave', 'desvanecer', 0.5, 0);
  close(suave.a, 0.875, 'suave: opacity');
  close(suave.ty, 3.25 * 1.2, 'suave: 3.25 s down');
  assert.deepEqual(f('no-existe', 'desvanecer', 0.37, 0), f('suave', 'desvanecer', 0.37, 0), 'an unknown entrance');
  assert.deepEqual(f('suave', 'no-existe', 1, 0.42), f('suave', 'desvanecer', 1, 0.42), 'an unknown exit');
  assert.equal(Object.keys(M.ENTRADAS).length, 14);
  assert.equal(Object.keys(M.SALIDAS).length, 11);
  const neutro = { a: 1, tx: 0, ty: 0, sc: 1, rot: 0, blur: 0, reg: 0, rgb: 0 };
  for (const k of Object.keys(M.ENTRADAS)) {
    const casi = f(k, 'desvanecer', 0.9999, 0);
    for (const [c, v] of Object.entries(neutro)) close(casi[c], v, `${k} near its end: ${c}`, 0.02 * (c === 'a' || c === 'sc' ? 1 : 10));
    assert.equal(f(k, 'desvanecer', 0, 0).a, 0, `${k}: invisible before`);
    assert.deepEqual(f(k, 'desvanecer', 1, 0), { ...neutro, clip: null }, `${k}: neutral once entered`);
  }
  for (const k of Object.keys(M.SALIDAS)) {
    const casi = f('suave', k, 1, 0.0001);
    for (const [c, v] of Object.entries(neutro)) {
      if (k === 'glitch' && c === 'a') continue; // it blinks from its first frame
      close(casi[c], v, `${k} at its start: ${c}`, 0.02);
    }
    assert.equal(f('suave', k, 1, 1).a, 0, `${k}: invisible after the exit`);
  }
  // glitch: fully opaque from 0.7, its jitter shrinking to nothing.
  for (let p = 0.71; p < 1; p += 0.02) assert.equal(f('glitch', 'desvanecer', p, 0).a, 1, `glitch at ${p}`);
  assert.ok(Math.abs(f('glitch', 'desvanecer', 0.999, 0).tx) < 0.03 && f('glitch', 'desvanecer', 0.999, 0).rgb < 0.01);
  const vistos = new Set();
  for (let p = 0.01; p < 0.7; p += 0.01) vistos.add(f('glitch', 'desvanecer', p, 0).a);
  assert.deepEqual([...vistos].sort(), [0.15, 1], 'it blinks before');
  // The wipe grows from the left; the combination multiplies, adds and intersects.
  const barre = f('barrido', 'desvanecer', 0.5, 0).clip;
  close(barre.x, 400 - 72, 'from 60 s left of the box');
  close(barre.w, (500 + 144) * 0.5, 'half of it at half way');
  const junto = f('barrido', 'barrido', 0.5, 0.5);
  close(junto.clip.x, 400 - 72 + 644 * 0.5, 'the exit wipe from its middle');
  close(junto.clip.w, 0, 'nothing left where both meet', 1e-9);
  const dos = f('rebote', 'encoger', 0.5, 0.5);
  const a = M.ENTRADAS.rebote(0.5, elemento, escena), b = M.SALIDAS.encoger(0.5, elemento, escena);
  close(dos.a, a.a * b.a, 'opacities multiply');
  close(dos.sc, a.sc * b.sc, 'scales multiply');
  close(dos.rot, a.rot + b.rot, 'rotations add');
  // The stamp falls, bounces and shakes until 0.6.
  const sello = (p) => M.ENTRADAS.sello(p, elemento, escena);
  close(sello(0).sc, 2.4, 'from 2.4 times');
  close(sello(0.999 / 3.2).sc, 0.94, 'landed at 0.94', 1e-2);
  assert.ok(sello(0.4).tx !== undefined && sello(0.65).tx === undefined, 'shaking until 0.6');
});

test('plates, decorations and texts take their own entrances', () => {
  const sc = escenaDe((s) => {
    s.add({ id: 'placa', sup: true, b: elemento.b, dibujar: nada });
    s.add({ id: 'adorno', adorno: true, b: elemento.b, dibujar: nada });
    s.add({ id: 'texto', b: elemento.b, dibujar: nada });
    s.add({ id: 'propia', sup: true, entrada: 'golpe', b: elemento.b, dibujar: nada });
  }, {}, { movimiento: { entradaPlaca: 'barrido', entradaAdorno: 'deslizar', entrada: 'tecla' } });
  const f = Object.fromEntries(M.cuadro(sc, 0.35, 5).elementos.map((x) => [x.el.id, x.f]));
  assert.ok(f.placa.clip && f.placa.ty === 0, 'the plate wiped in from the left');
  assert.ok(f.adorno.tx < 0 && !f.adorno.clip, 'the decoration slides');
  assert.ok(f.texto.ty > 0 && !f.texto.clip, 'the text takes entrada');
  assert.ok(f.propia.sc !== 1 && f.propia.a === 1 && !f.propia.clip, "an element's own kind wins");
});

test('decorations: by their list, never on effects without one; bauhaus steps into a row at the edge', () => {
  const adornos = (componente, lista) => M.construir(ctxFalso(), M.Estilo({ adornos: lista }), { w: 1920, h: 1080 }, { componente }, 5)
    .els.filter((e) => e.adorno).length;
  const soloDato = [{ tipo: 'cinta', en: ['dato'] }];
  assert.equal(adornos('dato', soloDato), 1);
  for (const c of ['titulo', 'caja', 'palabra']) assert.equal(adornos(c, soloDato), 0, c);
  const general = [{ tipo: 'memphis' }];
  assert.equal(adornos('caja', general), 5, 'five memphis pieces');
  for (const c of ['palabra', 'sello', 'trazo']) assert.equal(adornos(c, general), 0, `${c} is an effect`);
  assert.equal(adornos('sello', [{ tipo: 'esquinas', en: ['sello'] }]), 1, 'an effect named by the list');
  assert.equal(adornos('titulo', [{ tipo: 'no-existe' }, { tipo: 'rayos' }]), 1, 'an unknown tipo is skipped');
  // bauhaus: beside the text box at the right margin the shapes would pass
  // the edge, so they stand in a row above it; beside a left title, beside it.
  const bauhaus = (componente, w, h, mas = {}) => M.construir(ctxFalso(), M.Estilo({ adornos: [{ tipo: 'bauhaus' }], ...mas }), { w, h }, { componente }, 5);
  const caja = bauhaus('caja', 1920, 1080);
  const top = Math.min(...caja.els.filter((e) => !e.adorno).map((e) => e.b.y));
  assert.ok(caja.bauhaus.every(([, y]) => y < top), 'a row above the box');
  assert.ok(caja.bauhaus[1][1] < caja.bauhaus[0][1], 'the half circle a little higher');
  const izq = bauhaus('titulo', 1920, 1080, { componentes: { titulo: { alineacion: 'izquierda' } } });
  assert.ok(izq.bauhaus[0][0] > izq.ancla.x + izq.ancla.w, 'beside the title');
  const v = bauhaus('titulo', 1080, 1920, { componentes: { titulo: { alineacion: 'izquierda' } } });
  assert.ok(v.bauhaus.every(([, y]) => y < v.ancla.y), 'always a row in vertical');
});

test('esquinas: a signal number four times a second and a five-digit frame counter', () => {
  for (let t = 0; t < 3; t += 0.05) {
    assert.equal(M.senal(t), M.senal(Math.floor(4 * t) / 4), 'steady within a quarter second');
    assert.ok(M.senal(t) >= 40 && M.senal(t) <= 98);
  }
  const cambia = new Set([0, 0.25, 0.5, 0.75, 1, 1.25].map(M.senal));
  assert.ok(cambia.size >= 4, 'it changes');
  assert.equal(M.contadorCuadros(2), '00060');
  assert.equal(M.contadorCuadros(0.99), '00029');
  const ctx = ctxGrabador();
  const sc = M.construir(ctx, M.Estilo({ adornos: [{ tipo: 'esquinas' }] }), { w: 1920, h: 1080 }, {}, 5);
  const esq = sc.els.find((e) => e.adorno);
  ctx.textos = [];
  esq.dibujar(ctx, { t: 2 });
  assert.deepEqual(ctx.textos.map((x) => x.t), ['SEÑAL', String(M.senal(2)), '00060']);
});

// Face samples: one face per sample as [x, y, w, h, certainty] fractions.
const persona = (caras, mas = {}) => ({ cada: 0.5, caras: caras.map((c) => (c ? [c] : [])), topes: [], ...mas });
const medio = [0.45, 0.35, 0.1, 0.2, 0.9];

test('the head: percentiles of the valid first faces; none below a certainty of 0.5', () => {
  const p = persona([medio, medio, medio, medio, medio, medio, medio, medio, medio, [0.9, 0.9, 0.05, 0.05, 0.9]]);
  const c = M.cabeza(1920, 1080, p);
  close(c.cara.x, 0.45 * 1920, 'one stray detection does not move it', 1e-6);
  close(c.cara.w, 0.1 * 1920, 'face width', 1e-6);
  close(c.x, c.cara.x - 0.1 * c.cara.w, 'head left', 1e-6);
  close(c.w, 1.2 * c.cara.w, 'head width', 1e-6);
  close(c.y, c.cara.y - 0.32 * c.cara.h, 'no tops: above the face by 0.32 of it', 1e-6);
  close(c.y + c.h, c.cara.y + 1.08 * c.cara.h, 'to under the chin', 1e-6);
  close(c.cx, 0.5 * 1920, 'its centre line', 1e-6);
  const topes = M.cabeza(1920, 1080, { ...p, topes: [0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.95] });
  close(topes.y, 0.2 * 1080, 'the tops measured on the mask', 1e-6);
  assert.equal(M.cabeza(1920, 1080, persona([[...medio.slice(0, 4), 0.4], [...medio.slice(0, 4), 0.2]])), null, 'all below 0.5');
  assert.ok(M.cabeza(1920, 1080, persona([medio.slice(0, 4)])), 'no certainty counts as 1');
  assert.equal(M.cabeza(1920, 1080, persona([[0.1, 0.1, 0, 0.2, 1], [0.1, 0.1]])), null, 'no size, too few numbers');
  assert.equal(M.cabeza(1920, 1080, null), null);
});

test('the head of a time span needs a third of its samples; the face at t is smoothed and blended', () => {
  // 40 samples, one every 0.5 s; only every fourth holds a face.
  const caras = Array.from({ length: 40 }, (_, i) => (i % 4 === 0 ? medio : null));
  const sc = escenaDe(nada, {}, {}, { w: 1920, h: 1080 }, 20);
  sc.persona = persona(caras);
  assert.equal(M.cabezaEntre(sc, 2, 12), null, 'a quarter of the span');
  assert.ok(M.cabeza(1920, 1080, sc.persona), 'the whole layer has one');
  const densa = escenaDe(nada, {}, {}, { w: 1920, h: 1080 }, 20);
  densa.persona = persona(Array.from({ length: 40 }, (_, i) => (i % 2 === 0 ? medio : null)));
  assert.ok(M.cabezaEntre(densa, 2, 12), 'half of them');
  // Blending: a face moving right by 0.1 per sample.
  const mueve = escenaDe(nada, {}, {}, { w: 1000, h: 1000 }, 5);
  mueve.persona = persona([0, 1, 2, 3, 4].map((k) => [0.1 * k, 0.2, 0.1, 0.1, 1]));
  close(M.caraEn(mueve, 1).x, 200, 'sample 2 averaged with its neighbours', 1e-6);
  close(M.caraEn(mueve, 1.25).x, 250, 'half way to sample 3', 1e-6);
  close(M.caraEn(mueve, 0).x, (0 + 0 + 0 + 100) / 4, 'the first sample: clamped neighbours', 1e-6);
  close(M.seguirCara(mueve, 1).x, 0.9 * (200 + 50 - M.cabeza(1000, 1000, mueve.persona).cara.x - M.cabeza(1000, 1000, mueve.persona).cara.w / 2), 'following', 1e-6);
  assert.equal(M.caraEn(escenaDe(nada), 1), null);
  assert.deepEqual(M.seguirCara(escenaDe(nada), 1), { x: 0, y: 0 });
  // Masks: one per sample, clamped to the list.
  const m = escenaDe(nada);
  m.mascaras = ['a', 'b', 'c'];
  assert.equal(M.mascaraEn(m, 0.05), 'b', '1/30 s each without cada');
  assert.equal(M.mascaraEn(m, 9), 'c');
  m.persona = { cada: 1 };
  assert.equal(M.mascaraEn(m, 1.5), 'b');
});

test('placement around the face: the default, then the other places; the assumed head without data', () => {
  const sc = escenaDe(nada, {}, {}, { w: 1920, h: 1080 });
  assert.equal(M.zona(sc, 'centro', 400, 300).x, (1920 - 400) / 2, 'no face: the default place');
  sc._cabeza = undefined;
  sc.persona = persona([[0.45, 0.35, 0.1, 0.2, 1]]);
  const z = M.zona(sc, 'centro', 400, 300);
  assert.equal(z.pos, 'izquierda', 'a face in the middle sends it left');
  close(z.x, 115, 'at the margin');
  const v = escenaDe(nada, {}, {}, { w: 1080, h: 1920 });
  v.persona = persona([[0.4, 0.35, 0.2, 0.15, 1]]);
  assert.equal(M.zona(v, 'centro', 400, 300).pos, 'abajo', 'vertical: below first');
  const dado = escenaDe(nada, { posicion: 'arriba' }, {}, { w: 1920, h: 1080 });
  dado.persona = sc.persona;
  close(M.zona(dado, 'centro', 400, 300).y, 0.09 * 1080, 'the position word wins', 1e-9);
  // Nothing free: the least covering place.
  const grande = escenaDe(nada, {}, {}, { w: 1920, h: 1080 });
  grande.persona = persona([[0.05, 0.05, 0.9, 0.9, 1]]);
  assert.ok(['centro', 'izquierda', 'derecha', 'arriba', 'abajo'].includes(M.zona(grande, 'centro', 1500, 900).pos));
  assert.equal(M.cubreCara({ x: 100, y: 100, w: 100, h: 100 }, { x: 0, y: 0, w: 50, h: 50 }), 0);
  close(M.cubreCara({ x: 100, y: 100, w: 100, h: 100 }, { x: 0, y: 0, w: 1000, h: 1000 }), 1, 'all of it');
  const supuesta = M.cabezaOSupuesta(escenaDe(nada));
  assert.ok(supuesta.supuesta);
  close(supuesta.w, 0.13 * 1920, 'assumed width');
  close(supuesta.y, 0.22 * 1080, 'assumed top');
  close(supuesta.cara.y, supuesta.y + 0.24 * supuesta.h, 'its face');
  assert.ok(!M.cabezaOSupuesta(sc).supuesta, 'a real head when there is one');
  // Over the head: the shrink factor when it would pass the ceiling.
  const alta = escenaDe(nada, {}, {}, { w: 1920, h: 1080 });
  alta.persona = persona([[0.45, 0.2, 0.1, 0.2, 1]]);
  const cab = M.cabeza(1920, 1080, alta.persona);
  const sobre = M.sobreCabeza(alta, 600, 400, 0.45);
  close(sobre.y, 0.4 * 115, 'held at the ceiling');
  close(sobre.k, (cab.y - 46) / (400 * 0.55), 'how much to shrink', 1e-9);
  assert.equal(M.sobreCabeza(alta, 100, 10, 0.45).k, 1, 'a small block fits');
  assert.equal(M.sobreCabeza(escenaDe(nada), 100, 10, 0.45), null);
});

test('word effects: countdown values, the arrow from the room, falling keys', () => {
  assert.deepEqual(M.valoresCuenta({ numero: 12, final: '¡Ya!' }), ['10', '9', '8', '7', '6', '5', '4', '3', '2', '1', '¡Ya!']);
  for (const n of [undefined, '', 'x', 0, '0']) assert.deepEqual(M.valoresCuenta({ numero: n }), ['3', '2', '1'], `numero ${n}`);
  assert.deepEqual(M.valoresCuenta({ numero: '-2' }), ['1']);
  // A point 80 % across: the arrow starts left of it; in the left half, right of it.
  const sc = escenaDe(nada);
  const derecha = M.flechaHacia(sc, [0.8 * 1920, 0.3 * 1080]);
  assert.ok(derecha.A[0] < 0.8 * 1920 && derecha.curva.every(([x]) => x <= 0.8 * 1920), 'from the left');
  const izquierda = M.flechaHacia(sc, [0.3 * 1920, 0.5 * 1080]);
  assert.ok(izquierda.A[0] > 0.3 * 1920, 'from the right');
  close(derecha.curva[20][0], 0.8 * 1920 - 0.12 * 0.34 * 1080, 'its end near the point', 1e-6);
  assert.deepEqual(M.simbolosDe('X'), ['X']);
  assert.deepEqual(M.simbolosDe('a|b, c  d'), ['a', 'b', 'c', 'd']);
  assert.equal(M.simbolosDe(Array.from({ length: 30 }, (_, i) => 'k' + i).join(' ')).length, 24);
  assert.equal(M.simbolosDe('').length, 8, 'the placeholder');
  const una = M.construir(ctxFalso(), M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'lluvia', simbolos: 'X' }, 5);
  assert.equal(una.teclas.length, 32);
  assert.ok(una.teclas.every((k) => k.t === 'X'), 'one symbol on every key');
  assert.equal(M.construir(ctxFalso(), M.Estilo({}), { w: 1080, h: 1920 }, { componente: 'lluvia' }, 5).teclas.length, 26);
  // No fall starts after 75 % of the layer: a key seen late has been falling since before it.
  const dur = 6;
  for (const k of una.teclas) {
    for (let t = 0; t <= dur; t += 0.05) {
      const q = M.caidaDe(k, t, dur, 1080);
      if (!q) continue;
      const desde = t - (q.y + 1.5 * k.lado) / k.velocidad;
      assert.ok(desde <= 0.75 * dur + 1e-9, `a fall started at ${desde}`);
      assert.ok(q.y >= -1.5 * k.lado - 1e-9 && q.y <= 1080 + 1.5 * k.lado + 1e-9);
    }
  }
});

test('cta: an icon other than the arrow takes no room and draws nothing before the press', () => {
  const ancho = (icono, mas = {}) => M.construir(ctxFalso(), M.Estilo({ componentes: { cta: { icono } } }), { w: 1920, h: 1080 }, { componente: 'cta', ...mas }, 5);
  const px = 44 * 1.2;
  close(ancho('flecha').els[0].b.w - ancho('ninguno').els[0].b.w, 0.95 * px, 'the arrow room', 1e-9);
  const conDespues = ancho('ninguno', { despues: 'Hecho' });
  close(conDespues.els[0].b.w - ancho('ninguno', { texto: 'Sígueme' }).els[0].b.w, 0.95 * px, 'room for the check mark', 1e-9);
  const trazos = (t) => {
    let n = 0;
    const ctx = new Proxy(ctxGrabador(), { get: (o, k) => (k === 'stroke' ? () => { n++; } : o[k]) });
    const x = M.cuadro(conDespues, t, 5).elementos.find((e) => e.el.cta);
    x.el.dibujar(ctx, x.f);
    return n;
  };
  assert.equal(trazos(1.5), 0, 'no arrow before the press');
  assert.ok(trazos(2.3) > 0, 'the check mark after it');
});

test('the LED board draws nothing where no document exists; every word effect builds and paints without one', () => {
  const ctx = ctxGrabador();
  const sc = M.construir(ctx, M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'letrero', variante: 'puntos' }, 5);
  assert.equal(sc.els.length, 2, 'the darkness and the board');
  ctx.textos = [];
  M.pintarEscena(sc, sc.e, 3, 5);
  assert.deepEqual(ctx.textos, []);
  for (const [componente, variantes] of Object.entries({
    palabra: ['golpe', 'tachar', 'a-mano', 'llama', 'recorte', 'confeti'], sello: [''], cuenta: [''], letrero: ['neon'],
    seleccion: [''], trazo: ['flecha', 'circulo', 'subrayado', 'garabatos'], lluvia: [''],
  })) {
    for (const variante of variantes) {
      for (const tam of [{ w: 1920, h: 1080 }, { w: 1080, h: 1920 }]) {
        const e = M.construir(ctxGrabador(), M.Estilo({}), tam, { componente, variante, texto: 'Hola', detalle: 'Más' }, 5);
        assert.equal(e.tipo, componente);
        for (const t of [0, 0.4, 1.5, 3, 4.9]) M.pintarEscena(e, e.e, t, 5);
      }
    }
  }
});

test('estallido: its outline strokes the starburst, not the last dot of its pattern', () => {
  let lados = 0;
  const trazos = [];
  const ctx = new Proxy(ctxGrabador(), {
    get: (o, k) => (k === 'beginPath' ? () => { lados = 0; } : k === 'lineTo' ? () => { lados++; } : k === 'stroke' ? () => { trazos.push(lados); } : o[k]),
  });
  const sc = M.construir(ctx, M.Estilo({ adornos: [{ tipo: 'estallido' }] }), { w: 1920, h: 1080 }, {}, 5);
  sc.els.find((e) => e.adorno).dibujar(ctx, { t: 1 });
  assert.deepEqual(trazos, [35], 'one outline of 36 corners');
});

test("palabra: a colour the style chooses drops the effect's gradient; sello wears as many holes as its size asks", () => {
  const tinta = (estilo) => {
    const ctx = ctxGrabador();
    const sc = M.construir(ctx, M.Estilo(estilo), { w: 1920, h: 1080 }, { componente: 'palabra' }, 5);
    ctx.textos = [];
    M.pintarEscena(sc, sc.e, 2.6, 5);
    return ctx.textos.map((t) => t.estilo);
  };
  const texto = { dato: { degradado: ['#ff0000', '#00ff00'] } };
  assert.ok(tinta({ texto }).some((e) => typeof e === 'object'), 'the gradient of the big-letter effect');
  assert.deepEqual([...new Set(tinta({ texto, componentes: { palabra: { color: '#123456' } } }))], ['#123456'], 'the chosen colour instead');
  assert.deepEqual([...new Set(tinta({}))], ['#ffffff'], 'the lighter of the plate and its ink');

  let agujeros = 0;
  const ctx = new Proxy(ctxGrabador(), {
    get: (o, k) => (k === 'arc' ? () => { if (o.globalCompositeOperation === 'destination-out') agujeros++; } : o[k]),
    set: (o, k, v) => { o[k] = v; return true; },
  });
  const sc = M.construir(ctx, M.Estilo({}), { w: 1920, h: 1080 }, { componente: 'sello', texto: 'Sí' }, 5);
  const b = sc.ancla;
  sc.els[0].dibujar(ctx, { t: 2, reg: 0 });
  assert.equal(agujeros, Math.floor(b.w * b.h / (260 * 1.2 * 1.2)));
});

// ---- Dynamic texts ----

test('dynamic texts: the six sample groups over the sixths of the layer', () => {
  const g = M.gruposMuestra(12);
  assert.deepEqual(g.map((x) => x.p.map((w) => w.w).join(' ')), ['Así se ven', 'tus textos', 'DINÁMICOS', 'sin tapar', 'la cara', 'alrededor']);
  assert.deepEqual(g.map((x) => [x.i, x.e, x.l]), [[2, 'apilado', 0], [1, 'arco', 0], [0, 'detras', 0], [1, 'cascada', 0], [1, 'cascada', 1], [0, 'anillo', 0]]);
  assert.ok(g.every((x) => x.f), 'every sample group is strong');
  assert.equal(g[3].fr, g[4].fr, 'the two cascade lines share a phrase');
  assert.equal(new Set(g.map((x) => x.fr)).size, 5);
  close(g[2].t0, 4.1, 'third start');
  close(g[2].t1, 5.95, 'third end');
  // Words follow each other every min(0.32, 0.6 d / words).
  close(g[0].p[1].t0 - g[0].p[0].t0, 0.32, 'long layer');
  const corta = M.gruposMuestra(3);
  close(corta[0].p[1].t0 - corta[0].p[0].t0, 0.6 * 0.5 / 3, 'short layer');
});

test('dynamic texts: palabras.json read, options, choices and cascade blocks', () => {
  assert.equal(M.gruposDinamico(null), null);
  assert.equal(M.gruposDinamico({ version: 1 }), null);
  const g = M.gruposDinamico({ grupos: [
    { t0: 0, t1: 1, p: [{ w: 'hola', t0: 0, t1: 0.4 }], i: 0, e: 'raro', fr: 0 },
    { t0: 2, t1: 1, p: [{ w: 'al revés' }] },
    { t0: 1, t1: 2, p: [] },
    { t0: 1, t1: 2, p: [{ w: ' ' }, { w: 'sí', t0: 1.2 }], e: 'arco', f: true, z: 'arriba', l: 2 },
  ] });
  assert.equal(g.length, 2, 'groups without a span or words are left out');
  assert.equal(g[0].e, 'abajo', 'an unknown form is the plain one');
  assert.deepEqual(g[1].p, [{ w: 'sí', t0: 1.2, t1: 1.2 }]);
  assert.deepEqual([g[1].f, g[1].z, g[1].l], [true, 'arriba', 2]);

  const o = M.opcionesDinamicas({ entrada: 'rebote', intensidad: 'sobria', brillo: 'no', sin: 'arco, anillo;cara|detras  apilado' });
  assert.deepEqual([o.entrada, o.kI, o.brillo, o.sin], ['rebote', 0.85, 'no', ['arco', 'anillo', 'cara', 'detras', 'apilado']]);
  const d = M.opcionesDinamicas({ entrada: 'otra', intensidad: 'x' });
  assert.deepEqual([d.entrada, d.intensidad, d.kI, d.brillo, d.sin], ['mixta', 'media', 1, 'auto', []]);
  assert.equal(M.opcionesDinamicas({ intensidad: 'intensa' }).kI, 1.15);

  // Neon: always with "si", never with anything but "si" or "auto", on some strong groups with "auto".
  const fuerte = { f: true }, floja = { f: false };
  const ks = Array.from({ length: 40 }, (_, k) => k);
  assert.ok(ks.every((k) => M.eleccionesDin({ brillo: 'si', intensidad: 'media' }, floja, k).neon));
  assert.ok(ks.every((k) => !M.eleccionesDin({ brillo: 'no', intensidad: 'intensa' }, fuerte, k).neon));
  assert.ok(ks.every((k) => !M.eleccionesDin({ brillo: 'auto', intensidad: 'media' }, floja, k).neon));
  const auto = ks.filter((k) => M.eleccionesDin({ brillo: 'auto', intensidad: 'media' }, fuerte, k).neon).length;
  const intensa = ks.filter((k) => M.eleccionesDin({ brillo: 'auto', intensidad: 'intensa' }, fuerte, k).neon).length;
  assert.ok(auto > 0 && auto < 40 && intensa > auto, `some strong groups: ${auto}, more when intense: ${intensa}`);
  assert.ok(ks.every((k) => { const c = M.eleccionesDin({ brillo: 'si', intensidad: 'intensa' }, fuerte, k); return !(c.neon && c.multi); }));

  // Entrances and exits per form.
  const mixta = { entrada: 'mixta' }, curva = { entrada: 'curva' }, voz = { entrada: 'voz' };
  assert.deepEqual(['cascada', 'abajo', 'detras', 'arco', 'anillo'].map((f) => M.entradaDin(mixta, f)), ['latigazo', 'latigazo', 'voz', 'girar', 'girar']);
  assert.deepEqual(['cascada', 'arco', 'anillo'].map((f) => M.entradaDin(curva, f)), ['curva', 'girar', 'girar']);
  assert.deepEqual(['arco', 'anillo'].map((f) => M.entradaDin(voz, f)), ['voz', 'girar']);
  assert.deepEqual([['arco', 'voz'], ['anillo', 'girar'], ['abajo', 'latigazo'], ['cara', 'voz']].map(([f, e]) => M.salidaDin(f, e)),
    [{ tipo: 'girar', dur: 0.3 }, { tipo: 'girar', dur: 0.42 }, { tipo: 'latigazo', dur: 0.12 }, { tipo: 'plana', dur: 0.16 }]);

  // Cascade blocks: lines above 0 join the cascade group just before them of their phrase.
  const c = (fr, l, e = 'cascada') => ({ e, fr, l });
  const cases = [
    [[c(0, 0), c(0, 1), c(0, 2)], [0, 0, 0]],
    [[c(0, 0), c(1, 1)], [0, 1]],
    [[c(0, 0), c(0, 0)], [0, 1]],
    [[c(0, 0), c(0, 1, 'abajo'), c(0, 2)], [0, -1, 2]],
    [[c(0, 1), c(0, 2)], [0, 0]],
  ];
  for (const [grupos, esperado] of cases) assert.deepEqual(M.bloquesCascada(grupos), esperado, JSON.stringify(grupos));
});

test('dynamic texts: forms without a head, the low place, keeping clear of the face, trail copies', () => {
  const cases = [
    ['anillo', '', [], 'arco'], ['anillo', '', ['arco'], 'abajo'], ['detras', 'arco', [], 'apilado'],
    ['detras', 'apilado', [], 'abajo'], ['detras', 'detras', [], 'abajo'], ['detras', '', ['apilado'], 'abajo'],
    ['cara', '', [], 'abajo'], ['cascada', '', [], 'cascada'], ['arco', '', ['arco'], 'arco'], ['apilado', 'detras', [], 'apilado'],
  ];
  for (const [forma, previa, sin, esperado] of cases) assert.equal(M.formaSinCabeza(forma, previa, sin), esperado, `${forma} after ${previa} without ${sin}`);

  const cab = { cara: { x: 400, y: 300, w: 240, h: 300 }, x: 376, y: 200, w: 288, h: 424, cx: 520 };
  close(M.yAbajo(1080, 1920, 81, true, 200, null, true), 0.06 * 1920, 'arriba');
  close(M.yAbajo(1080, 1920, 81, true, 200, null, false), 0.8 * 1920 - 200 - 0.02 * 1920, 'no head, vertical');
  close(M.yAbajo(1920, 1080, 115, false, 200, null, false), 0.88 * 1080 - 200 - 0.02 * 1080, 'no head, horizontal');
  close(M.yAbajo(1080, 1920, 81, true, 200, cab, false), 0.6 * 1920, 'a high face: 60 % of the height');
  const bajo = { ...cab, cara: { ...cab.cara, y: 1000 } };
  close(M.yAbajo(1080, 1920, 81, true, 200, bajo, false), 0.8 * 1920 - 200, 'a low face: at most the floor');
  close(M.yAbajo(1080, 1920, 81, true, 2000, bajo, false), 81, 'never above the margin');

  // A block that touches the face goes down to the line, else above the head, else as low as it may.
  close(M.sinSalirse(81, { x: 0, y: 1200, w: 300, h: 100 }, cab, 700, 1500), 1200, 'clear of the face: stays');
  close(M.sinSalirse(81, { x: 450, y: 500, w: 300, h: 100 }, cab, 700, 1500), 700, 'down to the line');
  close(M.sinSalirse(81, { x: 450, y: 500, w: 300, h: 100 }, cab, 1450, 1500), 200 - 100 - 0.3 * 81, 'above the head');
  close(M.sinSalirse(81, { x: 450, y: 500, w: 300, h: 150 }, cab, 1450, 1500), 1350, 'no room above: under the ceiling');
  assert.equal(M.sinSalirse(81, { x: 450, y: 500, w: 300, h: 100 }, null, 1450, 1500), 500, 'no head: stays');

  // Trail copies: 4 to 22, each at 1 - 0.04^(1/n), together 96 %.
  for (const [dist, px, n] of [[0, 100, 4], [30, 100, 4], [50, 100, 7], [100, 50, 22], [1000, 100, 22], [3, 5, 4]]) {
    const c = M.copiasEstela(dist, px);
    assert.equal(c.n, n, `${dist} px of a ${px} px word`);
    close(c.alfa, 1 - Math.pow(0.04, 1 / n), 'opacity', 1e-12);
    close(1 - Math.pow(1 - c.alfa, c.n), 0.96, 'together', 1e-9);
  }
});
