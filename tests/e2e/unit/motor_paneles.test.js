// The style engine's panel effects, backgrounds and covers: their pure
// layout (marks, typing, pushes, goals, tiers, card places, rooms, the
// tunnel, the masthead rule, takes and the time code, the waveform).
const test = require('node:test');
const assert = require('node:assert/strict');
const { motor } = require('../lib/paths');
const M = require(motor);

const close = (a, b, msg, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${msg}: ${a} != ${b}`);

// A 2D context that takes any call, measures letters at half the size and
// notes each text with the opacity in force.
function ctxGrabador() {
  const pila = [];
  const c = {
    globalAlpha: 1, fillStyle: '', font: '10px x', textos: [],
    save() { pila.push(this.globalAlpha); },
    restore() { this.globalAlpha = pila.pop(); },
    measureText(s) { return { width: s.length * Number(/(\d+)px/.exec(this.font)[1]) * 0.5 }; },
    fillText(t) { this.textos.push({ t, a: this.globalAlpha }); },
    createLinearGradient() { return { addColorStop() {} }; },
    createRadialGradient() { return { addColorStop() {} }; },
  };
  return new Proxy(c, { get: (o, k) => (k in o ? o[k] : () => {}), set: (o, k, v) => { o[k] = v; return true; } });
}
const escena = (contenido, estilo = {}, tam = { w: 1920, h: 1080 }, datos) =>
  M.construir(ctxGrabador(), M.Estilo(estilo), tam, contenido, 5, datos);
const unaCara = (cara, n = 30) => ({ cada: 1 / 6, caras: Array.from({ length: n }, () => [cara]), topes: [] });

test('marks take a hex "bien" with an ink that reads on it, else the mark role', () => {
  assert.deepEqual(M.marcaDe(M.Estilo({ color: { bien: '#2fbf71' } }), 'acento'), { fondo: '#2fbf71', tinta: '#111111' });
  assert.deepEqual(M.marcaDe(M.Estilo({ color: { bien: '#1a5c36' } }), 'acento'), { fondo: '#1a5c36', tinta: '#ffffff' });
  assert.deepEqual(M.marcaDe(M.Estilo({ color: { bien: 'verde' } }), 'acento'), { fondo: '#ff3b30', tinta: '#ffffff' }, 'no hex colour');
  assert.deepEqual(M.marcaDe(M.Estilo({}), 'secundaria'), { fondo: '#eeeeee', tinta: '#111111' });
});

test('lista keeps eight items, one step each; a heading when given', () => {
  const sc = escena({ componente: 'lista', elementos: Array.from({ length: 10 }, (_, k) => `e${k}`).join('|'), titulo: 'Hoy' });
  assert.equal(sc.nPasos, 8);
  assert.deepEqual(sc.els.map((e) => e.i), [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5], 'plate, heading, then rows by half steps');
  const recibo = escena({ componente: 'lista', variante: 'recibo' });
  assert.equal(recibo.els.length, 1, 'one paper');
  assert.equal(recibo.nPasos, 3, 'the three placeholders');
});

test('comentario: typing by letters and a space per word, ending 0.25 s before the post', () => {
  const ctx = ctxGrabador();
  const m = M.medirTexto(ctx, M.Estilo({}), 'texto', 'Hola mundo', 20, Infinity);
  const vistos = (p) => M.tecleado(m, p).lineas[0].palabras.map((w) => w.t).join(' ');
  assert.equal(M.tecleado(m, 1).total, 11);
  assert.equal(vistos(0), '');
  assert.equal(vistos(3 / 11), 'Hol');
  assert.equal(vistos(5 / 11), 'Hola', 'the space counts');
  assert.equal(vistos(7 / 11), 'Hola mu');
  assert.equal(vistos(1), 'Hola mundo');
  for (const [post, t0, fin] of [[2, 0.45, 1.75], [0.5, 0.2, 0.5], [3, 0.45, 2.75]]) {
    const T = M.tiemposComentario(post);
    close(T.t0, t0, `start for ${post}`);
    close(T.t0 + T.dur, fin, `end for ${post}`);
  }
  const sc = escena({ componente: 'comentario', tiempos: '2' });
  const f = M.cuadro(sc, 2, 5).elementos[0].f;
  assert.equal(f.press, 1, 'the button is pressed at the post');
  close(M.cuadro(sc, 2.07, 5).elementos[0].f.press, 0.5, 'for 0.14 s around it', 1e-9);
});

test('avisos: a card is pushed by every later card arrived, each easing in over 0.35 s', () => {
  const altos = [100, 120, 80], pasos = [1, 2, 3];
  assert.equal(M.empujeAvisos(altos, 10, pasos, 0, 1.5), 0);
  close(M.empujeAvisos(altos, 10, pasos, 0, 2.35), 130, 'by the second');
  close(M.empujeAvisos(altos, 10, pasos, 0, 3.5), 220, 'by both');
  close(M.empujeAvisos(altos, 10, pasos, 1, 3.5), 90, 'the second by the third');
  assert.equal(M.empujeAvisos(altos, 10, pasos, 2, 4), 0, 'the newest stays on top');
  assert.equal(escena({ componente: 'avisos', mensajes: 'a|b|c|d|e|f|g|h' }).nPasos, 6, 'six at most');
});

test('progreso: the goal, the fill, "bien" only for a full bar, the alert colour for "falla"', () => {
  for (const [v, meta] of [[87, 87], ['87', 87], ['87%', 87], [undefined, 100], ['mucho', 100], [-5, 0], [140, 100], ['', 100]]) {
    assert.equal(M.metaProgreso(v), meta, String(v));
  }
  const o = { rolBarra: 'acento' }, bien = M.Estilo({ color: { bien: '#2fbf71' } });
  close(M.rellenoProgreso(bien, o, 87, false, 4, 3).q, 0.87, 'stops at the goal');
  assert.equal(M.rellenoProgreso(bien, o, 87, false, 4, 3).color, '#ff3b30', 'never green short of 100');
  assert.equal(M.rellenoProgreso(bien, o, 100, false, 3.3, 3).color, '#2fbf71', 'green 0.3 s after the step');
  assert.equal(M.rellenoProgreso(bien, o, 100, false, 0.2, 3).q, 0, 'nothing before 0.4 s');
  const azul = M.Estilo({ color: { acento: '#2255ff' } });
  assert.equal(M.rellenoProgreso(azul, o, 100, true, 2.5, 3).color, '#2255ff');
  assert.equal(M.rellenoProgreso(azul, o, 100, true, 3, 3).color, '#ff4d5e', 'the alert colour without "alerta"');
  assert.equal(M.rellenoProgreso(M.Estilo({ color: { alerta: '#ff0000' } }), o, 50, true, 3, 3).color, '#ff0000');
});

test('niveles: the target tier ignoring case, the first when absent or unknown; six at most', () => {
  assert.deepEqual(M.nivelesDe({ nivel: 'b' }), { tiers: ['S', 'A', 'B', 'C'], destino: 2 });
  assert.equal(M.nivelesDe({ nivel: 'Z' }).destino, 0);
  assert.equal(M.nivelesDe({}).destino, 0);
  assert.deepEqual(M.nivelesDe({ niveles: 'Oro\nPlata\nBronce', nivel: 'PLATA' }).destino, 1);
  assert.equal(M.nivelesDe({ niveles: '1|2|3|4|5|6|7|8' }).tiers.length, 6);
  const sc = escena({ componente: 'niveles', nivel: 'c' });
  const n = sc.elementoNivel;
  assert.ok(n.hasta.y > n.desde.y - 1e9 && n.hasta.y > sc.ancla.y + 2 * (sc.ancla.h / 4), 'the fourth row');
});

test('grafica: the sample series, 24 values at most, fewer than two give 1 2 3', () => {
  assert.deepEqual(M.serieDe({}), [2, 3, 2.6, 4, 3.8, 6, 7.5, 9]);
  assert.deepEqual(M.serieDe({ serie: '5' }), [1, 2, 3]);
  assert.deepEqual(M.serieDe({ serie: '1, 4; 2' }), [1, 4, 2]);
  assert.equal(M.serieDe({ serie: Array.from({ length: 30 }, (_, k) => k).join(' ') }).length, 24);
});

test('tarjetas: never on the face while a place is free, overlapping each other by 8 % at most; fixed offsets without a head', () => {
  const tams = Array.from({ length: 6 }, () => [300, 110]);
  for (const [cara, tam] of [[[0.42, 0.3, 0.16, 0.3, 1], { w: 1920, h: 1080 }], [[0.35, 0.25, 0.3, 0.2, 1], { w: 1080, h: 1920 }], [[0.1, 0.5, 0.15, 0.25, 1], { w: 1920, h: 1080 }]]) {
    const sc = escena({ componente: 'titulo' }, {}, tam, { persona: unaCara(cara) });
    const cab = M.cabezaEscena(sc);
    const cs = M.lugaresTarjetas(sc, tams);
    const rects = cs.map((c, k) => ({ x: c[0] - tams[k][0] / 2, y: c[1] - tams[k][1] / 2, w: tams[k][0], h: tams[k][1] }));
    rects.forEach((r, k) => {
      assert.ok(M.cubreCara(cab.cara, r) <= 0.02, `card ${k} off the face ${JSON.stringify(cara)}`);
      assert.ok(r.x >= 0 && r.y >= 0 && r.x + r.w <= tam.w && r.y + r.h <= tam.h, 'inside');
      rects.slice(0, k).forEach((o) => {
        const x = Math.max(0, Math.min(r.x + r.w, o.x + o.w) - Math.max(r.x, o.x)), y = Math.max(0, Math.min(r.y + r.h, o.y + o.h) - Math.max(r.y, o.y));
        assert.ok(x * y <= 0.08 * r.w * r.h + 1e-6, `cards ${k} overlap`);
      });
    });
  }
  const sin = escena({ componente: 'titulo' });
  const c = M.lugaresTarjetas(sin, [[100, 50]]);
  close(c[0][0], 960 - 0.31 * 1920, 'x offset');
  close(c[0][1], 0.42 * 1080 - 0.24 * 1080, 'y offset');
});

test('sala: a dark style gets a dark wall and a faint light; others a pale wall and a stronger light', () => {
  const oscuro = M.salaDe(M.Estilo({ color: { superficie: '#15151c', sobreSuperficie: '#f2f2f2', acento: '#ff3b30' } }));
  assert.equal(oscuro.oscuro, true);
  assert.equal(oscuro.pared, M.mezcla('#ff3b30', '#0c0c14', 0.78));
  assert.equal(oscuro.luz, 0.1);
  const claro = M.salaDe(M.Estilo({}));
  assert.equal(claro.oscuro, false);
  assert.equal(claro.pared, M.mezcla('#ff3b30', '#ffffff', 0.8));
  assert.equal(claro.tinta, M.mezcla('#ff3b30', '#2a2a3a', 0.35));
  assert.ok(claro.luz > oscuro.luz && M.luminancia(claro.pared) > 180 && M.luminancia(oscuro.pared) < 60);
  assert.equal(M.salaDe(M.Estilo({ color: { superficie: '#15151c', sobreSuperficie: '#333333' } })).oscuro, false, 'a dark plate with dark ink is not a dark style');
});

test('tunel: the mouth at 42 % of the head, reaching every edge; 28 rings, the nearest skipped past 0.3', () => {
  const sc = escena({ componente: 'tunel' });
  const b = M.bocaTunel(sc);
  const w = 0.13 * 1920, h = 1.3 * w, y = 0.22 * 1080 + 0.42 * h;
  close(b.x, 960, 'the assumed head centre', 1e-6);
  close(b.y, y, '42 % of its height', 1e-6);
  close(b.hw, 1.02 * 960, 'half width', 1e-6);
  close(b.hh, 1.02 * (1080 - y), 'half height', 1e-6);
  close(b.R, Math.hypot(b.hw, b.hh), 'radius');
  const rs = M.anillosTunel(sc, b, 0);
  assert.equal(rs.length, 28);
  close(rs[0].z, 1, 'nearest at depth 1');
  assert.equal(rs[0].niebla, 0);
  const luego = M.anillosTunel(sc, b, 0.5 / 1.3);
  close(luego[0].z, 1 - 0.5 * 0.36, 'coming toward the camera', 1e-9);
  assert.equal(M.anillosTunel(sc, b, 2.1 / 1.3)[0].z > 0.3, true, 'none at 0.3 or nearer');
  const conCara = escena({ componente: 'tunel' }, {}, { w: 1920, h: 1080 }, { persona: unaCara([0.2, 0.3, 0.1, 0.2, 1]) });
  assert.ok(M.bocaTunel(conCara).x < 0.3 * 1920, 'at the head');
});

test('portada: the masthead refitted, moved beside the head or shrunk to 0.6; the seal from three headlines', () => {
  const mast = (cara) => {
    const sc = escena({ componente: 'portada' }, {}, { w: 1920, h: 1080 }, cara ? { persona: unaCara(cara) } : undefined);
    return sc.cabecera;
  };
  const libre = mast(null);
  assert.equal(libre.lado, null);
  close(libre.x, (1920 - libre.m.ancho) / 2, 'centred');
  close(libre.top, 0.7 * 115, 'top at 0.7 m');
  const bajo = mast([0.42, 0.5, 0.16, 0.3]);
  assert.equal(bajo.m.px, libre.m.px, 'a low head leaves it');
  // The head's top 0.8 of the way down the cap height's lower part: refitted at 0.8.
  const cap = 0.78 * libre.m.px, top = 0.7 * 115, fh = 0.3 * 1080;
  const alto = mast([0.42, (top + 0.8 * 0.6 * cap + 0.32 * fh) / 1080, 0.16, 0.3]);
  close(alto.k, 0.8, 'k', 1e-6);
  assert.ok(Math.abs(alto.m.px - 0.8 * libre.m.px) < 1, 'refitted');
  const izquierda = mast([0.55, 0.02, 0.16, 0.3]);
  assert.equal(izquierda.lado, 'izquierda');
  close(izquierda.x, 0.6 * 115, '0.6 m from the edge');
  assert.equal(mast([0.2, 0.02, 0.16, 0.3]).lado, 'derecha');
  const ancha = mast([0.3, 0.02, 0.4, 0.3]);
  assert.equal(ancha.lado, null);
  assert.equal(ancha.k, 0.6);
  assert.deepEqual(M.titularesPortada(['a', 'b', 'c']), { columna: ['a', 'b'], sello: 'c' });
  assert.deepEqual(M.titularesPortada(['a']), { columna: ['a'], sello: null });
  assert.deepEqual(M.titularesPortada(['a', 'b']), { columna: ['a', 'b'], sello: null });
  assert.ok(escena({ componente: 'portada', titulares: 'a|b|c' }).sello);
  assert.equal(escena({ componente: 'portada', titulares: 'a' }).sello, undefined);
});

test('edicion: takes counted by cuts passed; the time code at 30 frames a second; two cuts without times, eight at most', () => {
  for (const [t, tc] of [[0, '00:00:00:00'], [1.5, '00:00:01:15'], [61.9, '00:01:01:27'], [3725.5, '01:02:05:15']]) assert.equal(M.codigoTiempo(t), tc);
  assert.equal(M.tomasEn([1, 2], 0.5), '1 toma');
  assert.equal(M.tomasEn([1, 2], 1), '2 tomas');
  assert.equal(M.tomasEn([1, 2], 2.5), '3 tomas');
  assert.equal(escena({ componente: 'edicion' }).nPasos, 2);
  assert.equal(escena({ componente: 'edicion', tiempos: '1 2 3 4 5 6 7 8 9 10' }).nPasos, 8);
});

test('the waveform: from onda.json, flat when marked missing, a sample voice with two silences without any', () => {
  const dada = M.ondaDe({ onda: { cada: 0.1, picos: [0.2, 0.9, 0.1, 2] }, dur: 5 });
  close(M.valorOnda(dada, 0, 0.1), 0.2, 'one sample');
  close(M.valorOnda(dada, 0.05, 0.25), 0.9, 'the highest of the span');
  close(M.valorOnda(dada, 0.3, 0.31), 1, 'clamped to 1');
  assert.equal(M.valorOnda(dada, 9, 10), 0, 'past its end');
  const falta = M.ondaDe({ onda: { falta: true }, dur: 2 });
  assert.equal(falta.picos.length, 200);
  assert.ok(falta.picos.every((v) => v === 0.03));
  const muestra = M.ondaDe({ dur: 10 });
  [[2.8, 3.8], [6.2, 7]].forEach((par, k) => par.forEach((v, j) => close(muestra.silencios[k][j], v, 'silence', 1e-9)));
  assert.ok(M.valorOnda(muestra, 3, 3.5) < 0.04 && M.valorOnda(muestra, 1, 1.5) > 0.5);
});

test('every panel effect, background and cover builds and paints without a document', () => {
  const tipos = {
    lista: ['casillas', 'interruptores', 'pildoras', 'recibo'], comentario: [''], avisos: [''], progreso: ['', 'falla'], niveles: [''],
    grafica: [''], tarjetas: [''], foco: ['', 'destellos'], sala: ['estudio', 'cuadricula', 'lisa'], tunel: ['anillos', 'pasillo'],
    desenfoque: [''], portada: ['clasica', 'minima'], edicion: [''],
  };
  for (const [componente, variantes] of Object.entries(tipos)) {
    for (const variante of variantes) {
      for (const tam of [{ w: 1920, h: 1080 }, { w: 1080, h: 1920 }]) {
        const sc = escena({ componente, variante, titulares: 'Uno|Dos|Tres', titulo: 'Hoy' }, {}, tam);
        assert.equal(sc.tipo, componente);
        for (const t of [0, 0.2, 1.5, 3, 4.9]) M.pintarEscena(sc, sc.e, t, 5);
      }
    }
  }
  // Full-frame backgrounds are never tilted by the style.
  const incl = escena({ componente: 'foco' }, { superficie: { inclinacion: -4 } });
  assert.ok(incl.els.every((e) => e.recto));
});

test('onda: the silences label with a decimal comma, the length of the waveform, silent moments', () => {
  assert.equal(M.etiquetaSilencios([[1, 1.4], [2, 2.3]]), '\u22120,7 s de silencio');
  assert.equal(M.etiquetaSilencios([[1, 1.04]]), 'Sin silencios', '0.05 s or less is none');
  assert.equal(M.etiquetaSilencios(null), 'Sin silencios');
  assert.equal(M.etiquetaSilencios([[2, 1], ['a', 3], [0, 1]]), '\u22121,0 s de silencio', 'only readable spans count');
  assert.equal(M.largoOnda({ cada: 0.01, picos: new Array(300).fill(0) }, 5), 3);
  assert.equal(M.largoOnda({ cada: 0.01, picos: [] }, 5), 5);
  assert.equal(M.enSilencio([[1, 2]], 1), true);
  assert.equal(M.enSilencio([[1, 2]], 2), false);
  const recorte = escena({ componente: 'onda' });
  assert.equal(recorte.nPasos, 0, 'cut at half the layer without times');
  assert.equal(recorte.els.at(-1).desde, 2.5);
  assert.equal(escena({ componente: 'onda', tiempos: '1.5' }).els.at(-1).paso, 0);
});

test('mira locks onto the face box, else a square in the upper middle of the frame', () => {
  const sin = escena({ componente: 'mira' });
  assert.deepEqual(sin.ancla, { x: 0.4 * 1920, y: 0.3 * 1080, w: 0.2 * 1920, h: 0.2 * 1920 });
  assert.equal(sin.nPasos, 0);
  const con = escena({ componente: 'mira', tiempos: '2' }, {}, { w: 1920, h: 1080 }, { persona: unaCara([0.1, 0.2, 0.1, 0.2, 1]) });
  assert.equal(con.nPasos, 1);
  close(con.ancla.x, 192, 'the face', 1e-6);
});

test('resalte: the impact\'s frames at 30 a second; without a document only the zone and the label', () => {
  const fases = Array.from({ length: 9 }, (_, k) => M.faseImpacto(k / 30 + 1 - 1));
  assert.deepEqual(fases, ['blanco', 'blanco', 'negativo', 'negativo', 'negativo', 'blanco', 'blanco', null, null]);
  assert.equal(M.faseImpacto(-0.01), null);
  assert.equal(M.faseImpacto(1 + 2 / 30 - 1), 'negativo', 'a frame time a hair short of its frame');
  const persona = escena({ componente: 'resalte', texto: 'Yo' }, {}, { w: 1920, h: 1080 }, { mascaras: [{}] });
  assert.equal(persona.els.length, 1, 'the label alone');
  const marcado = escena({ componente: 'resalte', variante: 'objeto', objeto: '40,40', texto: 'Esto' });
  assert.equal(marcado.els.length, 0, 'an object not yet cut out draws nothing');
  const zona = escena({ componente: 'resalte', variante: 'objeto', texto: 'Esto' });
  assert.deepEqual(zona.ancla, { x: 0.35 * 1920, y: 0.3 * 1080, w: 0.3 * 1920, h: 0.4 * 1080 });
  assert.equal(zona.els.length, 3, 'the zone, its flash and band, the label');
});
