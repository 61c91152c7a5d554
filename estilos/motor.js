// The style engine: draws every animated component on one canvas in the
// visual language of a style (estilo.json). Components hold no colours,
// fonts, shadows or curves of their own; they ask the style for them, so the
// same content changes look by changing the style alone.
//
// One script, one global: BrenkEstilos. Layer folders carry a copy of this
// file byte for byte, the style editor loads it from /estilos/motor.js, and
// Node loads its pure logic for the tests (module.exports).
//
// Drawing is stateless: every frame is painted from scratch from the time t,
// and every irregularity comes from hash(), never from Math.random or the
// clock, so the same t always gives the same picture and frames can be
// captured in any order. Sizes are reference pixels of a frame 1080 high.
//
// Sections:
//   1. Frame: numbers, curves, colours, the style object, fonts, text
//      measuring and fitting, the scene's format, timing and steps, scenes
//      and their frames, the layer page.
//   2. Text and surfaces: the text line painter, plates and their
//      patterns, the radius rule, the hand-drawn stroke.
//   3. Components: the chip, the text block, the five basic builders
//      (title, lower third, text box, call to action, figure); every other
//      type draws the title until its builder is here.
(function (root, make) {
  'use strict';
  var B = make();
  if (typeof module === 'object' && module.exports) module.exports = B;
  else root.BrenkEstilos = B;
})(this, function () {
  'use strict';

  // ==== 1. Frame ====

  function clamp(x, a, b) {
    if (a === undefined) { a = 0; b = 1; }
    return x < a ? a : x > b ? b : x;
  }

  // Deterministic noise in [0, 1).
  function hash(n) {
    var v = Math.sin(n * 127.1 + 311.7) * 43758.5453;
    return v - Math.floor(v);
  }

  // A cubic Bézier easing from (0,0) to (1,1) with the two control points:
  // the curve parameter is found from x by Newton's method.
  function bezier(x1, y1, x2, y2) {
    function coord(t, a, b) { var u = 1 - t; return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t; }
    function slope(t, a, b) { var u = 1 - t; return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b); }
    return function (x) {
      x = clamp(x);
      var t = x;
      for (var i = 0; i < 8; i++) {
        var err = coord(t, x1, x2) - x;
        if (Math.abs(err) < 1e-5) break;
        var d = slope(t, x1, x2);
        if (Math.abs(d) < 1e-6) break;
        t -= err / d;
      }
      return coord(clamp(t), y1, y2);
    };
  }

  var ease = {
    lineal: function (x) { return clamp(x); },
    out3: function (x) { x = clamp(x); return 1 - Math.pow(1 - x, 3); },
    in3: function (x) { x = clamp(x); return x * x * x; },
    out5: function (x) { x = clamp(x); return 1 - Math.pow(1 - x, 5); },
    inOut3: function (x) { x = clamp(x); return x < 0.5 ? 4 * x * x * x : 1 - Math.pow(2 - 2 * x, 3) / 2; },
    inOut4: function (x) { x = clamp(x); return x < 0.5 ? 8 * x * x * x * x : 1 - Math.pow(2 - 2 * x, 4) / 2; },
    back: function (x, k) {
      if (k === undefined) k = 1.9;
      var y = clamp(x) - 1;
      return y * y * ((k + 1) * y + k) + 1;
    },
    tecla: bezier(0.32, 0.72, 0, 1),
    suiza: bezier(0.76, 0, 0.18, 1),
  };

  // ---- Colours ----

  var HEX = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

  function esHex(c) { return typeof c === 'string' && HEX.test(c); }

  function hex2rgb(c) {
    var s = String(c).replace('#', '');
    if (s.length === 3) s = s[0] + s[0] + s[1] + s[1] + s[2] + s[2];
    var n = parseInt(s.slice(0, 6), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }

  function aHex(r, g, b) {
    return '#' + [r, g, b].map(function (v) {
      var h = clamp(Math.round(v), 0, 255).toString(16);
      return h.length < 2 ? '0' + h : h;
    }).join('');
  }

  function rgba(c, a) {
    var v = hex2rgb(c);
    return 'rgba(' + v[0] + ',' + v[1] + ',' + v[2] + ',' + a + ')';
  }

  // k below 0 darkens each channel to v (1 + k); above 0 lightens it to v + (255 - v) k.
  function shade(c, k) {
    var v = hex2rgb(c).map(function (x) { return k < 0 ? x * (1 + k) : x + (255 - x) * k; });
    return aHex(v[0], v[1], v[2]);
  }

  // A per-channel mix; when either is no hex colour, the nearer of the two.
  function mezcla(a, b, k) {
    if (!esHex(a) || !esHex(b)) return k > 0.5 ? b : a;
    var x = hex2rgb(a), y = hex2rgb(b);
    return aHex(x[0] + (y[0] - x[0]) * k, x[1] + (y[1] - x[1]) * k, x[2] + (y[2] - x[2]) * k);
  }

  function luminancia(c) {
    var v = hex2rgb(c);
    return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
  }

  // The lighter of two colours; the first on a tie or when either is unreadable.
  function masClaro(a, b) {
    if (!esHex(a) || !esHex(b)) return a;
    return luminancia(b) > luminancia(a) ? b : a;
  }

  // ---- The style object ----

  var POR_DEFECTO = {
    color: {
      superficie: '#ffffff', sobreSuperficie: '#111111', superficie2: '#eeeeee', sobreSuperficie2: '#111111',
      acento: '#ff3b30', sobreAcento: '#ffffff', acento2: '#0a84ff', acento3: '#ffd60a', contorno: '#111111',
      sombra: '#000000', resaltado: '#ffd60a', sobreResaltado: '#111111',
    },
    superficie: {
      relleno: 'plano', radio: 12, contorno: 0,
      sombra: { tipo: 'suave', y: 10, desenfoque: 30, opacidad: 0.3 },
      padding: [24, 34], inclinacion: 0,
    },
    movimiento: {
      entrada: 'suave', salida: 'desvanecer', duracion: 0.6, salidaDuracion: 0.4, escalonado: 0.08, vida: 'ninguna',
    },
    resaltado: { tipo: 'bloque', color: 'resaltado', texto: 'sobreResaltado' },
    tamanos: { titulo: 104, subtitulo: 42, nombre: 50, cargo: 30, texto: 38, etiqueta: 24, dato: 210, cta: 44 },
  };
  var ESCALA = { h: 1.2, v: 1.35, c: 1.25 };
  var ROLES = {
    principal: ['superficie', 'sobreSuperficie'],
    secundaria: ['superficie2', 'sobreSuperficie2'],
    acento: ['acento', 'sobreAcento'],
  };

  function copia(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function esObjeto(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

  // A colour name of the style, or a literal colour passed on as it is.
  function col(e, nombre) {
    if (!nombre) return undefined;
    nombre = String(nombre);
    if (nombre[0] === '#' || nombre.slice(0, 3) === 'rgb') return nombre;
    var c = e && e.color && e.color[nombre];
    return c !== undefined ? c : nombre;
  }

  // A plate role's colours; an unknown role is the principal one.
  function rol(e, nombre) {
    var r = ROLES[nombre] || ROLES.principal;
    return { fondo: col(e, r[0]), tinta: col(e, r[1]) };
  }

  // The style's font entry a role draws with: the role when the style has it, else the fallback.
  function rolDe(e, quiere, resto) {
    return e && e.fuentes && e.fuentes[quiere] ? quiere : resto;
  }

  // The style object from a parsed estilo.json: sections merged one level
  // deep over the defaults (a key given replaces the default key whole).
  function Estilo(datos, base) {
    var e = esObjeto(datos) ? copia(datos) : {};
    Object.keys(POR_DEFECTO).forEach(function (sec) {
      e[sec] = Object.assign(copia(POR_DEFECTO[sec]), esObjeto(e[sec]) ? e[sec] : {});
    });
    ['componentes', 'texto'].forEach(function (sec) { if (!esObjeto(e[sec])) e[sec] = {}; });
    if (!Array.isArray(e.adornos)) e.adornos = [];
    var f = esObjeto(e.fuentes) ? e.fuentes : {};
    if (!esObjeto(f.titulo)) f.titulo = { peso: 800 };
    if (!esObjeto(f.texto)) f.texto = { peso: 500 };
    if (!esObjeto(f.etiqueta)) f.etiqueta = Object.assign(copia(f.texto), { peso: 700, mayus: true, espaciado: 0.08 });
    if (!esObjeto(f.dato)) f.dato = copia(f.titulo);
    e.fuentes = f;
    e.base = base || '';
    e.col = function (n) { return col(e, n); };
    e.rol = function (n) { return rol(e, n); };
    return e;
  }

  // A copy of the style whose accent is the layer's own colour, with an ink
  // that reads on it; nothing changes for anything but a hex colour.
  function conAcento(e, color) {
    if (typeof color !== 'string' || !/^#([0-9a-f]{3}|[0-9a-f]{6})$/i.test(color)) return e;
    var c = Object.assign({}, e);
    c.color = Object.assign({}, e.color, {
      acento: color,
      sobreAcento: luminancia(color) > 150 ? '#111111' : '#ffffff',
    });
    c.col = function (n) { return col(c, n); };
    c.rol = function (n) { return rol(c, n); };
    return c;
  }

  // ---- Fonts ----

  // The address of a style's font file: only a relative path inside the
  // style's folder. A scheme, a leading "/" or "\", a ".." or anything that
  // resolves outside the folder counts as no file (the system font draws),
  // so an imported style cannot make the window fetch other addresses.
  function rutaFuente(archivo, base) {
    if (typeof archivo !== 'string' || !archivo || !base) return null;
    if (/^[a-z][a-z0-9+.\-]*:/i.test(archivo) || /^[\/\\]/.test(archivo)) return null;
    if (archivo.split(/[\/\\]/).some(function (p) { return p === '..' || p === '.'; })) return null;
    var b, u;
    try {
      b = new URL(base);
      u = new URL(archivo, b);
    } catch (err) {
      return null;
    }
    var carpeta = b.pathname.slice(0, b.pathname.lastIndexOf('/') + 1);
    if (u.origin !== b.origin || u.protocol !== b.protocol || u.pathname.indexOf(carpeta) !== 0) return null;
    if (u.search || u.hash) return null;
    return u.href;
  }

  // The family a role draws with (a file's private family once loaded).
  function familiaDe(e, r) {
    var f = (e.fuentes && (e.fuentes[r] || e.fuentes.texto)) || {};
    var fam = f._familia || (!f.archivo && f.familia) || 'system-ui';
    return /^[\w-]+$/.test(fam) ? fam : '"' + String(fam).replace(/["\\]/g, '') + '"';
  }

  function entradaFuente(e, r) {
    return (e.fuentes && (e.fuentes[r] || e.fuentes.texto)) || {};
  }

  // Upper- or lower-cases a text as the role asks, with Spanish rules.
  function caso(e, r, texto) {
    var f = entradaFuente(e, r);
    if (f.mayus) return texto.toLocaleUpperCase('es');
    if (f.minus) return texto.toLocaleLowerCase('es');
    return texto;
  }

  function setFont(ctx, e, r, px) {
    var f = entradaFuente(e, r);
    ctx.font = (f.peso || 400) + ' ' + Math.round(px) + 'px ' + familiaDe(e, r) + ', system-ui, sans-serif';
    if ('letterSpacing' in ctx) ctx.letterSpacing = (f.espaciado ? Math.round(f.espaciado * px * 100) / 100 : 0) + 'px';
    if ('fontStretch' in ctx) ctx.fontStretch = f.ancho || 'normal';
  }

  // ---- Text ----

  // A text cut at every {...}: the parts inside are highlighted runs.
  function marcas(texto) {
    var out = [], re = /\{([^{}]*)\}/g, m, desde = 0;
    texto = String(texto == null ? '' : texto);
    while ((m = re.exec(texto))) {
      if (m.index > desde) out.push({ t: texto.slice(desde, m.index), hl: false });
      if (m[1]) out.push({ t: m[1], hl: true });
      desde = re.lastIndex;
    }
    if (desde < texto.length) out.push({ t: texto.slice(desde), hl: false });
    return out;
  }

  // The words of a text in order: each with its highlight mark, whether it
  // touches the word before (a run boundary with no space, as "{clave}."),
  // and the line breaks the text asks for (null entries).
  function palabrasDe(texto) {
    var out = [], pegada = false;
    marcas(texto).forEach(function (run) {
      run.t.split(/(\s+)/).forEach(function (p) {
        if (!p) return;
        if (/^\s+$/.test(p)) {
          for (var i = 0; i < (p.match(/\n/g) || []).length; i++) out.push(null);
          pegada = false;
          return;
        }
        out.push({ t: p, hl: run.hl, pegada: pegada && out.length > 0 && out[out.length - 1] !== null });
        pegada = true;
      });
    });
    return out;
  }

  // Greedy line breaking of a text in a role at px within maxW.
  function medirTexto(ctx, e, r, texto, px, maxW) {
    setFont(ctx, e, r, px);
    var espacio = ctx.measureText(' ').width;
    var lineas = [], linea = { palabras: [], w: 0 };
    palabrasDe(caso(e, r, String(texto == null ? '' : texto))).forEach(function (p) {
      if (p === null) {
        lineas.push(linea);
        linea = { palabras: [], w: 0 };
        return;
      }
      var w = ctx.measureText(p.t).width;
      var sep = linea.palabras.length && !p.pegada ? espacio : 0;
      if (linea.palabras.length && !p.pegada && linea.w + sep + w > maxW) {
        lineas.push(linea);
        linea = { palabras: [], w: 0 };
        sep = 0;
      }
      linea.palabras.push({ t: p.t, hl: p.hl, x: linea.w + sep, w: w });
      linea.w += sep + w;
    });
    if (linea.palabras.length || lineas.length) lineas.push(linea);
    var lh = px * (entradaFuente(e, r).interlinea || 1.15);
    var ancho = 0;
    lineas.forEach(function (l) { ancho = Math.max(ancho, l.w); });
    return { lineas: lineas, px: px, lh: lh, rol: r, ancho: ancho, alto: lineas.length * lh };
  }

  // Even lines: the narrowest width that keeps the number of lines, so no
  // word is left alone on the last line.
  function equilibrar(ctx, e, r, texto, px, maxW) {
    var m = medirTexto(ctx, e, r, texto, px, maxW);
    if (m.lineas.length < 2 || String(texto).indexOf('\n') >= 0) return m;
    var n = m.lineas.length, lo = 0.45 * maxW, hi = maxW;
    for (var i = 0; i < 10; i++) {
      var mid = (lo + hi) / 2;
      if (medirTexto(ctx, e, r, texto, px, mid).lineas.length === n) hi = mid;
      else lo = mid;
    }
    return medirTexto(ctx, e, r, texto, px, hi + 0.5);
  }

  // Even lines in at most maxLineas lines, shrinking by 0.07 of the size
  // down to 0.51 of it; the text may still keep more lines.
  function ajustarTexto(ctx, e, r, texto, px, maxW, maxLineas) {
    var f = 1, m = equilibrar(ctx, e, r, texto, px, maxW);
    while (m.lineas.length > maxLineas && f > 0.55) {
      f -= 0.07;
      m = equilibrar(ctx, e, r, texto, px * f, maxW);
    }
    return m;
  }

  // Fitted to the lines, then at most 6 times narrowed to a word that cannot be broken.
  function caber(ctx, e, r, texto, px, maxW, maxLineas) {
    var m = ajustarTexto(ctx, e, r, texto, px, maxW, maxLineas);
    for (var i = 0; i < 6 && m.ancho > maxW; i++) {
      m = equilibrar(ctx, e, r, texto, m.px * (maxW / m.ancho) * 0.98, maxW);
    }
    return m;
  }

  // The items of a list field: newlines or "|", trimmed, empty ones dropped.
  function lineasDe(texto, max) {
    return String(texto == null ? '' : texto).split(/[\n|]/)
      .map(function (s) { return s.trim(); })
      .filter(Boolean)
      .slice(0, max === undefined ? 10 : max);
  }

  // The numbers of a number field (times, points, series, zones); pieces
  // that are no number are skipped.
  function numerosDe(texto) {
    return String(texto == null ? '' : texto).split(/[\s,;]+/)
      .filter(Boolean)
      .map(Number)
      .filter(function (v) { return isFinite(v); });
  }

  // ---- The scene's frame ----

  function formato(W, H) {
    var r = W / H;
    return r >= 1.3 ? 'h' : r <= 0.8 ? 'v' : 'c';
  }

  function escala(e, W, H) {
    var f = formato(W, H), dada = e && e.escala && e.escala[f];
    return Math.min(W, H) / 1080 * (typeof dada === 'number' && dada > 0 ? dada : ESCALA[f]);
  }

  function margen(W, H) {
    return Math.round(W * (formato(W, H) === 'v' ? 0.075 : 0.06));
  }

  // A block of w by h placed by a position word in a frame {W, H, m}.
  function lugar(sc, pos, w, h) {
    var v = formato(sc.W, sc.H) === 'v';
    var x = (sc.W - w) / 2, y = sc.H * (v ? 0.44 : 0.48) - h / 2;
    if (pos === 'arriba') y = sc.H * (v ? 0.1 : 0.09);
    else if (pos === 'abajo') y = sc.H * (v ? 0.72 : 0.8) - h;
    else if (pos === 'izquierda') x = sc.m;
    else if (pos === 'derecha') x = sc.W - sc.m - w;
    var g = 0.4 * sc.m;
    x = w > sc.W - 2 * g ? g : clamp(x, g, sc.W - w - g);
    y = h > sc.H - 2 * g ? g : clamp(y, g, sc.H - h - g);
    return { x: x, y: y };
  }

  // ---- Timing ----

  // Entrances and exits of a layer of DUR seconds whose largest stagger
  // index is maxI: together they never take more than 80 % of the layer; a
  // short layer compresses them all by one factor.
  function tiempos(mov, maxI, DUR) {
    mov = Object.assign({}, POR_DEFECTO.movimiento, mov || {});
    maxI = Math.max(0, maxI || 0);
    var necesita = mov.duracion + mov.escalonado * maxI + mov.salidaDuracion + mov.escalonado * maxI * 0.5;
    var k = Math.min(1, 0.8 * DUR / Math.max(0.01, necesita));
    var T = {
      k: k, maxI: maxI, dur: DUR,
      dIn: mov.duracion * k, dOut: mov.salidaDuracion * k, st: mov.escalonado * k,
      finIn: (mov.duracion + mov.escalonado * maxI) * k,
    };
    T.salidaDesde = DUR - T.dOut - T.st * maxI * 0.5;
    return T;
  }

  function inicioEntrada(T, i) { return i * T.st; }
  function inicioSalida(T, i) { return T.salidaDesde + (T.maxI - i) * T.st * 0.5; }
  // Entrance progress, unclamped: it keeps growing after the entrance.
  function progresoEntrada(T, t, desde, dIn) { return (t - desde) / Math.max(0.01, dIn || T.dIn); }
  function progresoSalida(T, t, i) { return clamp((t - inicioSalida(T, i)) / Math.max(0.01, T.dOut)); }

  // The times of n steps: the content's own times first, the rest spread
  // between the end of the entrances and a little before the exits; never
  // decreasing.
  function pasosDe(contenido, n, T) {
    var DUR = T.dur;
    var dados = numerosDe(contenido && contenido.tiempos).filter(function (v) { return v >= 0; });
    var a = Math.min(T.finIn + 0.15, 0.45 * DUR);
    var b = Math.max(a + 0.2, DUR - T.dOut - Math.min(0.9, 0.18 * DUR));
    var out = [];
    for (var k = 0; k < n; k++) {
      var v = k < dados.length ? Math.min(dados[k], DUR - 0.05) : n === 1 ? a : a + k * (b - a) / (n - 1);
      out.push(k > 0 && v < out[k - 1] ? out[k - 1] : v);
    }
    return out;
  }

  // ---- Scenes: built once, painted at any t ----

  var COMP = {};    // component builders by type
  var ADORNO = {};  // decoration builders by tipo
  var EFECTOS = []; // the effect types: they place themselves, decorations name them
  var BASICOS = ['titulo', 'tercio', 'caja', 'cta', 'dato'];

  // The default entrance and exit; the other kinds come with the movement
  // section, and an unknown kind behaves as these.
  var ENTRADAS = {
    suave: function (p, el, sc) { var q = ease.out3(p); return { a: q, ty: (1 - q) * 26 * sc.s }; },
  };
  var SALIDAS = {
    desvanecer: function (p, el, sc) { var q = ease.in3(p); return { a: 1 - q, ty: -16 * sc.s * q }; },
  };

  function neutro() { return { a: 1, tx: 0, ty: 0, sc: 1, rot: 0, clip: null, blur: 0, reg: 0, rgb: 0 }; }

  function cortar(a, b) {
    if (!a || !b) return a || b || null;
    var x = Math.max(a.x, b.x), y = Math.max(a.y, b.y);
    return { x: x, y: y, w: Math.max(0, Math.min(a.x + a.w, b.x + b.w) - x), h: Math.max(0, Math.min(a.y + a.h, b.y + b.h) - y) };
  }

  // An entrance and an exit together: opacities and scales multiply, the
  // rest adds, clips intersect.
  function transformar(kIn, kOut, pIn, pOut, el, sc) {
    var f = neutro();
    var partes = [];
    if (pIn <= 0) f.a = 0;
    else if (pIn < 1) partes.push((ENTRADAS[kIn] || ENTRADAS.suave)(pIn, el, sc));
    if (pOut >= 1) f.a = 0;
    else if (pOut > 0) partes.push((SALIDAS[kOut] || SALIDAS.desvanecer)(pOut, el, sc));
    partes.forEach(function (d) {
      if (d.a !== undefined) f.a *= d.a;
      if (d.sc !== undefined) f.sc *= d.sc;
      ['tx', 'ty', 'rot', 'blur', 'reg', 'rgb'].forEach(function (k) { if (d[k]) f[k] += d[k]; });
      if (d.clip) f.clip = cortar(f.clip, d.clip);
    });
    return f;
  }

  // Builds a scene: the component's elements, measured and placed once.
  // tam is {w, h}; datos holds the layer's optional files (persona,
  // mascaras, material, onda, palabras).
  function construir(ctx, e, tam, contenido, dur, datos) {
    contenido = esObjeto(contenido) ? contenido : {};
    var st = conAcento(e, contenido.color);
    var W = tam.w, H = tam.h;
    var sc = {
      ctx: ctx, e: st, W: W, H: H, c: contenido, formato: formato(W, H), s: escala(st, W, H), m: margen(W, H),
      els: [], ancla: null, nPasos: 0, dur: dur > 0 ? dur : 5, pasosPor: {},
    };
    Object.assign(sc, datos || {});
    sc.tipo = COMP[contenido.componente] ? contenido.componente : 'titulo';
    sc.add = function (el) {
      if (typeof el.i !== 'number') el.i = sc.els.length;
      sc.els.push(el);
      return el;
    };
    if (COMP[sc.tipo]) COMP[sc.tipo](sc);
    if (sc.ancla) {
      var tipo = contenido.componente || 'titulo';
      st.adornos.forEach(function (a) {
        if (!esObjeto(a) || !ADORNO[a.tipo]) return;
        var aplica = Array.isArray(a.en) ? a.en.indexOf(tipo) >= 0 : BASICOS.indexOf(tipo) >= 0;
        if (aplica) ADORNO[a.tipo](sc, a);
      });
    }
    sc.els = sc.els.filter(function (el) { return el.detras; }).concat(sc.els.filter(function (el) { return !el.detras; }));
    return sc;
  }

  // The step times of a scene for a layer length, kept per length.
  function pasosEscena(sc, T) {
    var k = String(T.dur);
    if (!sc.pasosPor[k]) sc.pasosPor[k] = pasosDe(sc.c, sc.nPasos, T);
    return sc.pasosPor[k];
  }

  // The frame values of every element at t, in painting order: what each
  // element's draw operation receives.
  function cuadro(sc, t, dur) {
    var st = sc.e, mov = st.movimiento;
    dur = dur > 0 ? dur : sc.dur;
    var maxI = 0;
    sc.els.forEach(function (el) { maxI = Math.max(maxI, el.i); });
    var T = tiempos(mov, maxI, dur);
    var hold0 = T.finIn, hold1 = T.salidaDesde;
    var tp = hold0 + 0.35 * (hold1 - hold0);
    var nudge = hold1 > hold0 ? 0.5 + 0.5 * Math.sin(Math.PI * 6 * clamp((t - hold0) / (hold1 - hold0))) : 0;
    var pasos = sc.nPasos ? pasosEscena(sc, T) : [];
    var out = [];
    sc.els.forEach(function (el) {
      var desde = typeof el.paso === 'number' && pasos.length ? pasos[Math.min(el.paso, pasos.length - 1)]
        : typeof el.desde === 'number' ? el.desde : el.i * T.st;
      var dIn = el.dIn || T.dIn;
      var pIn = (t - desde) / Math.max(0.01, dIn);
      var pOut = progresoSalida(T, t, el.i);
      var kIn = el.entrada || (el.sup && mov.entradaPlaca) || (el.adorno && mov.entradaAdorno) || mov.entrada;
      var kOut = el.salida || (el.sup && mov.salidaPlaca) || (el.adorno && mov.salidaAdorno) || mov.salida;
      var f = transformar(kIn, kOut, pIn, pOut, el, sc);
      if (mov.vida === 'flotar') f.ty += Math.sin(1.4 * t + 0.7 * el.i) * 3 * sc.s;
      else if (mov.vida === 'respirar' && el.sup) f.sc *= 1 + 0.006 * Math.sin(2.2 * t);
      else if (mov.vida === 'parpadeo' && hash(Math.floor(14 * t) + el.i) > 0.965) f.a *= el.sup ? 0.78 : 0.55;
      if (f.a <= 0.003) return;
      var press = 0, desdePress = -1e9;
      if (el.cta) {
        var propio = typeof el.pressPaso === 'number' && pasos.length;
        var tPress = propio ? pasos[Math.min(el.pressPaso, pasos.length - 1)] : tp;
        if (propio || hold1 - hold0 > 0.5) {
          press = Math.max(0, 1 - Math.abs(t - tPress) / 0.14);
          desdePress = t - tPress;
        }
      }
      f.t = t;
      f.pIn = pIn;
      f.salida = pOut;
      f.pasos = pasos;
      f.dur = dur;
      f.press = press;
      f.desdePress = desdePress;
      f.nudge = el.cta ? nudge : 0;
      f.pHl = el.hlTarde ? clamp((t - T.finIn) / 0.35) : clamp((pIn - 0.6) / 0.6);
      f.cuenta = clamp((t - el.i * T.st) / Math.max(0.3, dIn + 0.6));
      out.push({ el: el, f: f });
    });
    return { T: T, elementos: out };
  }

  // Clears the canvas and paints the scene at t.
  function pintarEscena(sc, e, t, dur) {
    var ctx = sc.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, sc.W, sc.H);
    var a = sc.ancla, incl = sc.e.superficie.inclinacion || 0;
    cuadro(sc, t, dur).elementos.forEach(function (x) {
      var el = x.el, f = x.f, b = el.b || { x: 0, y: 0, w: sc.W, h: sc.H };
      ctx.save();
      ctx.globalAlpha = clamp(f.a);
      if (f.clip) { ctx.beginPath(); ctx.rect(f.clip.x, f.clip.y, f.clip.w, f.clip.h); ctx.clip(); }
      if (incl && a && !el.recto) {
        ctx.translate(a.x + a.w / 2, a.y + a.h / 2);
        ctx.rotate(incl * Math.PI / 180);
        ctx.translate(-(a.x + a.w / 2), -(a.y + a.h / 2));
      }
      var cx = b.x + b.w / 2, cy = b.y + b.h / 2;
      ctx.translate(f.tx + cx, f.ty + cy);
      if (f.rot) ctx.rotate(f.rot * Math.PI / 180);
      if (f.sc !== 1) ctx.scale(f.sc, f.sc);
      ctx.translate(-cx, -cy);
      if (f.blur > 0.3 && soporta(ctx).filtro) ctx.filter = 'blur(' + f.blur.toFixed(1) + 'px)';
      el.dibujar(ctx, f);
      ctx.restore();
    });
  }

  // Canvas features a surface may lack, found once per kind of context.
  function soporta(ctx) {
    if (!ctx.__brenkSoporta) {
      var s = { filtro: 'filter' in ctx, espaciado: 'letterSpacing' in ctx, ancho: 'fontStretch' in ctx };
      try { Object.defineProperty(ctx, '__brenkSoporta', { value: s }); } catch (err) { return s; }
    }
    return ctx.__brenkSoporta;
  }

  // ---- The page ----

  // Registers the style's font files under private family names and waits
  // for them; a file that fails, or lies outside the style folder, leaves
  // the system font.
  function cargarFuentes(e) {
    if (typeof FontFace === 'undefined' || typeof document === 'undefined' || !document.fonts) return Promise.resolve();
    var porRuta = {}, n = 0, cargas = [];
    var slug = String(e.slug || 'estilo').toLowerCase().replace(/[^a-z0-9-]/g, '');
    Object.keys(e.fuentes).forEach(function (r) {
      var f = e.fuentes[r];
      if (!esObjeto(f) || !f.archivo) return;
      var url = rutaFuente(f.archivo, e.base);
      if (!url) return;
      if (!porRuta[url]) {
        var fam = 'brenk-' + slug + '-' + (++n);
        var face = new FontFace(fam, 'url(' + JSON.stringify(url) + ')', { weight: '100 1000', stretch: '50% 200%' });
        porRuta[url] = face.load().then(function (x) { document.fonts.add(x); return fam; }, function () { return null; });
      }
      cargas.push(porRuta[url].then(function (fam) { if (fam) f._familia = fam; }));
    });
    return Promise.all(cargas);
  }

  // A painter for a canvas: fonts first; the scene is rebuilt only when the
  // canvas size, the length or the content changed.
  function montar(canvas, estilo, contenido, opts) {
    opts = opts || {};
    var e = estilo && typeof estilo.rol === 'function' ? estilo : Estilo(estilo, opts.base);
    var ctx = canvas.getContext('2d');
    var datos = {};
    ['persona', 'mascaras', 'material', 'onda', 'palabras'].forEach(function (k) { if (opts[k]) datos[k] = opts[k]; });
    var sc = null, clave = '';
    return cargarFuentes(e).then(function () {
      return function (t, DUR) {
        var k = canvas.width + 'x' + canvas.height + '|' + DUR + '|' + JSON.stringify(contenido);
        if (!sc || k !== clave) {
          sc = construir(ctx, e, { w: canvas.width, h: canvas.height }, contenido, DUR, datos);
          clave = k;
        }
        pintarEscena(sc, e, t, DUR);
      };
    });
  }

  function traer(url, como) {
    return fetch(url, { cache: 'no-store' }).then(function (r) {
      if (!r.ok) throw new Error(url + ': ' + r.status);
      return como === 'texto' ? r.text() : r.json();
    });
  }

  function cargarImagen(url) {
    return new Promise(function (ok) {
      var img = new Image();
      img.onload = function () { ok(img); };
      img.onerror = function () { ok(null); };
      img.src = url;
    });
  }

  // The person's masks, in order; one that fails takes the previous one's
  // place, and when the first fails there are none.
  function cargarMascaras(n) {
    var todas = [];
    for (var i = 0; i < n; i++) todas.push(cargarImagen('mascara/a_' + ('0000' + i).slice(-5) + '.png'));
    return Promise.all(todas).then(function (imgs) {
      if (!imgs.length || !imgs[0]) return null;
      for (var k = 1; k < imgs.length; k++) if (!imgs[k]) imgs[k] = imgs[k - 1];
      return imgs;
    });
  }

  // Runs a layer page: reads the query and the layer's files, builds the
  // painter and sets window.render and window.READY.
  function capa(opts) {
    opts = opts || {};
    var q = new URLSearchParams(location.search);
    var W = parseInt(q.get('w'), 10) || window.innerWidth || 1920;
    var H = parseInt(q.get('h'), 10) || window.innerHeight || 1080;
    var canvas = document.getElementById(opts.canvas || 'c');
    canvas.width = W;
    canvas.height = H;
    var dur = parseFloat(q.get('dur'));
    window.DUR = dur > 0 ? dur : opts.dur > 0 ? opts.dur : 5;
    var rutaEstilo = opts.estilo || 'estilo/estilo.json';
    var base = new URL(rutaEstilo, location.href).href;
    return Promise.all([
      traer(rutaEstilo),
      traer(opts.contenido || 'content.json').then(function (c) { return esObjeto(c) ? c : {}; }, function () { return {}; }),
      q.get('caras') ? traer('persona.json').then(function (p) { return esObjeto(p) ? p : null; }, function () { return null; }) : null,
    ]).then(function (r) {
      var estilo = r[0], contenido = r[1], persona = r[2];
      if (q.get('plano')) contenido.plano = q.get('plano');
      var opciones = { base: base, persona: persona || undefined };
      var tipo = contenido.componente, esperas = [];
      var n = persona && Number(persona.mascaras);
      if (n > 0) esperas.push(cargarMascaras(Math.floor(n)).then(function (m) { if (m) opciones.mascaras = m; }));
      if (tipo === 'galeria') {
        esperas.push(traer('material/lista.json').then(function (l) {
          if (!l || !Array.isArray(l.elementos)) return;
          return Promise.all(l.elementos.map(function (it) {
            return it && it.img ? cargarImagen(it.img).then(function (img) { it.imagen = img; }) : null;
          })).then(function () { opciones.material = l.elementos; });
        }, function () {}));
      }
      if (tipo === 'onda' || tipo === 'edicion') {
        esperas.push(traer('onda.json').then(function (o) { opciones.onda = esObjeto(o) ? o : { falta: true }; },
          function () { opciones.onda = { falta: true }; }));
      }
      if (tipo === 'dinamico') {
        esperas.push(traer('palabras.json').then(function (p) { if (esObjeto(p)) opciones.palabras = p; }, function () {}));
      }
      return Promise.all(esperas).then(function () { return montar(canvas, estilo, contenido, opciones); });
    }).then(function (pintar) {
      window.render = function (t) {
        t = Number(t);
        pintar(isFinite(t) ? t : 0, window.DUR);
      };
      window.render(0);
      window.READY = true;
    });
  }

  // ==== 2. Text and surfaces ====

  // The radius of a box: "pildora" is half its height, a number is scaled, none is square.
  function radioDe(radio, h, s) {
    if (radio === 'pildora') return h / 2;
    return typeof radio === 'number' && isFinite(radio) ? radio * s : 0;
  }

  // Starts a rounded-rectangle path; the radius is clamped to the box.
  function rr(ctx, x, y, w, h, r) {
    r = clamp(r || 0, 0, Math.max(0, Math.min(w / 2, h / 2)));
    ctx.beginPath();
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  }

  // A colour at an opacity: hex colours as rgba, others as they are.
  function conOpacidad(c, a) { return esHex(c) ? rgba(c, a) : c; }

  // The pattern painter of plates (patron and textura), inside a box
  // already clipped by the caller; the opacity multiplies the current one.
  function patron(ctx, e, box, s, P, t) {
    if (!esObjeto(P) || !P.tipo) return;
    var k = (typeof P.escala === 'number' && P.escala > 0 ? P.escala : 1) * s;
    ctx.save();
    ctx.globalAlpha *= typeof P.opacidad === 'number' ? P.opacidad : 0.25;
    ctx.fillStyle = col(e, P.color || 'contorno');
    ctx.strokeStyle = ctx.fillStyle;
    var i, j, x, y, paso;
    if (P.tipo === 'puntos' || P.tipo === 'medios-tonos') {
      paso = 16 * k;
      for (j = 0; j * paso <= box.h + paso; j++) {
        for (i = 0; i * paso <= box.w + paso; i++) {
          x = box.x + i * paso + (j % 2 ? paso / 2 : 0);
          y = box.y + j * paso;
          var r = P.tipo === 'puntos' ? 2.6 * k
            : 1 + 5.5 * k * (clamp((x - box.x) / box.w) + clamp((y - box.y) / box.h)) / 2;
          ctx.beginPath();
          ctx.arc(x, y, r, 0, Math.PI * 2);
          ctx.fill();
        }
      }
    } else if (P.tipo === 'rayas') {
      paso = 18 * k;
      var abajo = box.y + box.h;
      for (x = box.x - box.h; x <= box.x + box.w; x += paso) {
        ctx.beginPath();
        ctx.moveTo(x, abajo);
        ctx.lineTo(x + 5 * k, abajo);
        ctx.lineTo(x + 5 * k + box.h, box.y);
        ctx.lineTo(x + box.h, box.y);
        ctx.closePath();
        ctx.fill();
      }
    } else if (P.tipo === 'cuadricula') {
      paso = 22 * k;
      for (x = box.x; x <= box.x + box.w; x += paso) ctx.fillRect(x, box.y, k, box.h);
      for (y = box.y; y <= box.y + box.h; y += paso) ctx.fillRect(box.x, y, box.w, k);
    } else if (P.tipo === 'lineas') {
      paso = 4 * k;
      var alto = Math.max(1, 1.2 * k), off = ((t || 0) * 40 * k) % paso;
      for (y = box.y - paso + off; y <= box.y + box.h; y += paso) ctx.fillRect(box.x, y, box.w, alto);
    } else if (P.tipo === 'grano') {
      var n = Math.floor(box.w * box.h / (90 * k * k));
      for (i = 0; i < n; i++) ctx.fillRect(box.x + hash(1.7 * i) * box.w, box.y + hash(3.1 * i + 7) * box.h, 1.6 * k, 1.6 * k);
    }
    ctx.restore();
  }

  // Whether a pattern's "solo" list (a role or a list of roles) lets it on a plate of this role.
  function patronEn(P, r) {
    if (!esObjeto(P) || P.solo === undefined || P.solo === null || P.solo === '') return true;
    return (Array.isArray(P.solo) ? P.solo : [P.solo]).indexOf(r) >= 0;
  }

  // A plate, chip or button: shadow, press sink, second ink, fill and
  // finishes. Gives the sink {dx, dy}, by which the caller moves its text.
  function superficie(ctx, e, box, s, opts) {
    opts = opts || {};
    var r = ROLES[opts.rol] ? opts.rol : 'principal';
    var roles = esObjeto(e.superficie.roles) ? e.superficie.roles : {};
    var S = Object.assign({}, e.superficie, esObjeto(roles[r]) ? roles[r] : {}, esObjeto(opts.sup) ? opts.sup : {});
    var fondo = rol(e, r).fondo;
    var rad = radioDe(S.radio, box.h, s);
    var p = clamp(opts.press || 0), reg = opts.reg || 0;
    var sh = esObjeto(S.sombra) ? S.sombra : { tipo: 'ninguna' };
    var tipo = sh.tipo || 'ninguna';
    var colSombra = col(e, sh.color) || col(e, 'sombra');
    var contorno = typeof S.contorno === 'number' ? S.contorno : 0;
    var colContorno = col(e, S.colorContorno || 'contorno');
    function forma(dx, dy) { rr(ctx, box.x + dx, box.y + dy, box.w, box.h, rad); }
    var canto = typeof sh.y === 'number' ? sh.y : 8;
    ctx.save();
    if (tipo === 'dura') {
      forma((sh.x || 0) * s, (sh.y || 0) * s);
      ctx.fillStyle = colSombra;
      ctx.fill();
      if (contorno > 0) { ctx.lineWidth = contorno * s; ctx.strokeStyle = colContorno; ctx.stroke(); }
    } else if (tipo === 'canto') {
      if (sh.desenfoque) {
        ctx.save();
        ctx.shadowColor = conOpacidad(col(e, 'sombra'), typeof sh.opacidad === 'number' ? sh.opacidad : 0.35);
        ctx.shadowBlur = sh.desenfoque * s;
        ctx.shadowOffsetY = 0.4 * sh.desenfoque * s;
        forma(0, canto * s * (1 - 0.7 * p));
        ctx.fillStyle = sh.color ? colSombra : shade(fondo, -0.4);
        ctx.fill();
        ctx.restore();
      }
      forma(0, canto * s * (1 - 0.7 * p));
      ctx.fillStyle = sh.color ? colSombra : esHex(fondo) ? shade(fondo, -0.4) : fondo;
      ctx.fill();
    }
    var dx = 0, dy = 0;
    if (tipo === 'dura') { dx = p * (sh.x || 0) * s * 0.8; dy = p * (sh.y || 0) * s * 0.8; }
    else if (tipo === 'canto') dy = p * canto * s * 0.7;
    ctx.translate(dx, dy);
    if (esObjeto(S.desregistro)) {
      var d = S.desregistro;
      ctx.save();
      ctx.globalAlpha *= typeof d.opacidad === 'number' ? d.opacidad : 0.85;
      forma((d.x || 0) * s * (1 + reg), (d.y || 0) * s * (1 + reg));
      ctx.fillStyle = col(e, d.color || 'acento2');
      ctx.fill();
      ctx.restore();
    }
    ctx.save();
    if (tipo === 'suave' || tipo === 'doble') {
      ctx.shadowColor = conOpacidad(colSombra, (typeof sh.opacidad === 'number' ? sh.opacidad : 0.3) * (1 - 0.4 * p));
      ctx.shadowBlur = (typeof sh.desenfoque === 'number' ? sh.desenfoque : 30) * s;
      ctx.shadowOffsetX = (sh.x || 0) * s;
      ctx.shadowOffsetY = (typeof sh.y === 'number' ? sh.y : 10) * s * (1 - 0.5 * p);
    } else if (tipo === 'brillo') {
      var brillo = col(e, sh.color || 'acento');
      ctx.save();
      ctx.shadowColor = conOpacidad(brillo, typeof sh.opacidad === 'number' ? sh.opacidad : 0.8);
      ctx.shadowBlur = (typeof sh.desenfoque === 'number' ? sh.desenfoque : 30) * s;
      ctx.strokeStyle = conOpacidad(brillo, 0.9);
      ctx.lineWidth = Math.max(1.5, 2 * s);
      forma(0, 0);
      ctx.stroke();
      ctx.restore();
    }
    var relleno = S.relleno || 'plano';
    if (relleno === 'vidrio') {
      var v = Object.assign({ opacidad: 0.55, borde: 'rgba(255,255,255,.6)', brillo: 0.42 }, esObjeto(S.vidrio) ? S.vidrio : {});
      ctx.fillStyle = conOpacidad(fondo, v.opacidad);
    } else if (relleno === 'degradado' || relleno === 'tecla') {
      var par = r === 'acento' ? S.degradadoAcento : r === 'secundaria' ? S.degradado2 : S.degradado;
      var k = r === 'secundaria' ? 0.1 : 0.12;
      if (!Array.isArray(par) || par.length < 2) par = esHex(fondo) ? [shade(fondo, k), shade(fondo, -k)] : [fondo, fondo];
      var ang = (typeof S.angulo === 'number' ? S.angulo : 90) * Math.PI / 180;
      var cx = box.x + box.w / 2, cy = box.y + box.h / 2, rd = Math.hypot(box.w, box.h) / 2;
      var g = ctx.createLinearGradient(cx - Math.cos(ang) * rd, cy - Math.sin(ang) * rd, cx + Math.cos(ang) * rd, cy + Math.sin(ang) * rd);
      g.addColorStop(0, col(e, par[0]));
      g.addColorStop(1, col(e, par[1]));
      ctx.fillStyle = g;
    } else {
      ctx.fillStyle = typeof S.opacidad === 'number' ? conOpacidad(fondo, S.opacidad) : fondo;
    }
    forma(0, 0);
    ctx.fill();
    ctx.restore();
    ctx.save();
    forma(0, 0);
    ctx.clip();
    if (tipo === 'doble') {
      var gl = ctx.createLinearGradient(0, box.y, 0, box.y + box.h);
      gl.addColorStop(0, 'rgba(255,255,255,0.55)');
      gl.addColorStop(0.5, 'rgba(255,255,255,0)');
      gl.addColorStop(1, 'rgba(0,0,0,0.05)');
      ctx.fillStyle = gl;
      ctx.fillRect(box.x, box.y, box.w, box.h);
    }
    if (relleno === 'vidrio') {
      var sheen = ctx.createLinearGradient(box.x, box.y, box.x + box.w * 0.4, box.y + box.h);
      sheen.addColorStop(0, 'rgba(255,255,255,' + v.brillo + ')');
      sheen.addColorStop(0.45, 'rgba(255,255,255,' + 0.15 * v.brillo + ')');
      sheen.addColorStop(1, 'rgba(255,255,255,0)');
      ctx.fillStyle = sheen;
      ctx.fillRect(box.x, box.y, box.w, box.h);
      patron(ctx, e, box, s, { tipo: 'grano', color: '#ffffff', opacidad: 0.08 }, opts.t);
    }
    if (relleno === 'tecla') {
      ctx.fillStyle = 'rgba(255,255,255,0.28)';
      forma(0, -(box.h - 2.5 * s));
      ctx.fill();
    }
    if (patronEn(S.patron, r)) patron(ctx, e, box, s, S.patron, opts.t);
    patron(ctx, e, box, s, S.textura, opts.t);
    ctx.restore();
    if (relleno === 'vidrio') {
      forma(0, 0);
      ctx.lineWidth = Math.max(1, 1.5 * s);
      ctx.strokeStyle = v.borde;
      ctx.stroke();
    }
    if (contorno > 0) {
      forma(0, 0);
      ctx.lineWidth = contorno * s;
      ctx.strokeStyle = colContorno;
      ctx.stroke();
    }
    ctx.restore();
    return { dx: dx, dy: dy };
  }

  // The style's text effect for a role: titulo, dato (else titulo) or cuerpo.
  function efectoDe(e, r) {
    var tx = e.texto || {};
    if (r === 'titulo') return tx.titulo || {};
    if (r === 'dato') return tx.dato || tx.titulo || {};
    return tx.cuerpo || {};
  }

  // Paints one measured line with its highlights and the style's text
  // effects; x is the line's start, y its baseline.
  function dibujarLinea(ctx, e, m, linea, x, y, color, opts) {
    opts = opts || {};
    var fx = esObjeto(opts.efecto) ? opts.efecto : efectoDe(e, m.rol);
    var px = m.px, u = px / 50;
    var pHl = opts.pHl === undefined ? 1 : opts.pHl;
    var hl = e.resaltado || {};
    var hlTipo = hl.tipo || 'bloque';
    var hlColor = col(e, hl.color || 'resaltado'), hlTexto = col(e, hl.texto || 'sobreResaltado');
    ctx.save();
    setFont(ctx, e, m.rol, px);
    ctx.textBaseline = 'alphabetic';
    ctx.textAlign = 'left';
    if (pHl > 0) {
      linea.palabras.forEach(function (p) {
        if (!p.hl) return;
        var sx = x + p.x, top = y - 0.82 * px, alto = 1.02 * px, pad = 0.12 * px;
        var w = (p.w + 2 * pad) * ease.out3(pHl);
        ctx.save();
        ctx.fillStyle = hlColor;
        ctx.strokeStyle = hlColor;
        if (hlTipo === 'bloque') {
          ctx.fillRect(sx - pad, top - 0.3 * pad, w, alto + 0.6 * pad);
        } else if (hlTipo === 'marcador') {
          ctx.globalAlpha *= 0.9;
          ctx.beginPath();
          ctx.moveTo(sx - pad, top + 0.45 * alto);
          ctx.lineTo(sx - pad + w, top + 0.38 * alto);
          ctx.lineTo(sx - pad + w, top + 1.02 * alto);
          ctx.lineTo(sx - pad, top + 1.06 * alto);
          ctx.closePath();
          ctx.fill();
        } else if (hlTipo === 'subrayado') {
          ctx.fillRect(sx, y + 0.1 * px, p.w * ease.out3(pHl), Math.max(3, 0.09 * px));
        } else if (hlTipo === 'recuadro') {
          rr(ctx, sx - pad, top - 0.3 * pad, w, alto + 0.6 * pad, 0.18 * px);
          ctx.lineWidth = Math.max(2, 0.05 * px);
          ctx.stroke();
        }
        ctx.restore();
      });
    }
    var tintaHl = hlTipo === 'bloque' || hlTipo === 'marcador' ? hlTexto : hlColor;
    function tinta(p) { return p.hl && pHl > 0.4 ? tintaHl : color; }
    var degradado = Array.isArray(fx.degradado) && fx.degradado.length >= 2 && !opts.sinDegradado &&
      (ctx.globalCompositeOperation || 'source-over') === 'source-over';
    function relleno(p) {
      if (!degradado || p.hl) return tinta(p);
      var g = ctx.createLinearGradient(x, y - px, x + m.ancho, y);
      g.addColorStop(0, col(e, fx.degradado[0]));
      g.addColorStop(1, col(e, fx.degradado[1]));
      return g;
    }
    function palabras(dx, dy, estilo, trazo) {
      linea.palabras.forEach(function (p) {
        var c = estilo || relleno(p);
        if (trazo) { ctx.strokeStyle = c; ctx.strokeText(p.t, x + p.x + dx, y + dy); }
        else { ctx.fillStyle = c; ctx.fillText(p.t, x + p.x + dx, y + dy); }
      });
    }
    var tr = esObjeto(fx.trazo) && fx.trazo.ancho > 0 ? fx.trazo : null;
    function contorno(dx, dy, estilo) {
      ctx.save();
      ctx.lineJoin = 'round';
      ctx.lineWidth = tr.ancho * u;
      palabras(dx, dy, estilo || col(e, tr.color || 'contorno'), true);
      ctx.restore();
    }
    if (tr) contorno(0, 0);
    var sh = esObjeto(fx.sombra) ? fx.sombra : null;
    if (sh && sh.tipo === 'dura') {
      var cs = col(e, sh.color || 'contorno');
      if (tr) contorno((sh.x || 0) * u, (sh.y || 0) * u, cs);
      palabras((sh.x || 0) * u, (sh.y || 0) * u, cs);
    }
    var dr = esObjeto(fx.desregistro) ? fx.desregistro : null;
    if (dr || opts.reg) {
      var d = dr || { color: 'acento2', x: 3, y: -2 };
      var f = ((opts.reg || 0) + 1) * u;
      ctx.save();
      ctx.globalCompositeOperation = 'multiply';
      palabras((d.x || 0) * f, (d.y || 0) * f, col(e, d.color || 'acento2'));
      ctx.restore();
    }
    if (opts.rgb) {
      ctx.save();
      ctx.globalCompositeOperation = 'lighter';
      palabras(-opts.rgb, 0, 'rgba(255,40,90,.75)');
      palabras(opts.rgb, 0, 'rgba(40,220,255,.75)');
      ctx.restore();
    }
    ctx.save();
    if (sh && sh.tipo === 'suave') {
      ctx.shadowColor = conOpacidad(col(e, sh.color || 'sombra'), typeof sh.opacidad === 'number' ? sh.opacidad : 0.5);
      ctx.shadowBlur = (typeof sh.desenfoque === 'number' ? sh.desenfoque : 18) * u;
      ctx.shadowOffsetY = (typeof sh.y === 'number' ? sh.y : 3) * u;
    }
    if (esObjeto(fx.brillo)) {
      ctx.shadowColor = col(e, fx.brillo.color || 'acento');
      ctx.shadowBlur = (typeof fx.brillo.radio === 'number' ? fx.brillo.radio : 16) * u;
    }
    if (dr) ctx.globalCompositeOperation = 'multiply';
    degradado = degradado && !dr;
    palabras(0, 0, null);
    ctx.restore();
    ctx.restore();
  }

  // A hand-drawn stroke through the points, grown to progress p, with a
  // steady tremor from the seed (two passes, the second fainter).
  function trazoMano(ctx, pts, p, ancho, color, seed) {
    if (!(p > 0) || !Array.isArray(pts) || pts.length < 2) return;
    seed = seed === undefined ? 1 : seed;
    p = clamp(p);
    var cuenta = pts.length, n = Math.max(2, Math.ceil((cuenta - 1) * p) + 1);
    var fr = clamp((cuenta - 1) * p - (n - 2));
    var a = pts[n - 2], b = pts[n - 1];
    var dibujo = pts.slice(0, n - 1).concat([[a[0] + (b[0] - a[0]) * fr, a[1] + (b[1] - a[1]) * fr]]);
    ctx.save();
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.lineWidth = ancho;
    ctx.strokeStyle = color;
    var alfa = ctx.globalAlpha;
    for (var pasada = 0; pasada < 2; pasada++) {
      ctx.globalAlpha = alfa * (pasada ? 0.55 : 1);
      ctx.beginPath();
      dibujo.forEach(function (q, i) {
        var dy = (0.6 * Math.sin(0.55 * i + 1.7 * seed + 2.1 * pasada) +
          0.4 * (hash(Math.floor(i / 6) + 3 * seed + 11 * pasada) - 0.5)) * ancho * 0.45;
        if (i === 0) ctx.moveTo(q[0], q[1] + dy);
        else ctx.lineTo(q[0], q[1] + dy);
      });
      ctx.stroke();
    }
    ctx.restore();
  }

  // ==== 3. Components ====

  // A figure read for counting: the prefix (neither digits nor "-"), the
  // number (a dot before exactly three digits and a word end is a thousands
  // dot; the first comma is the decimal point), its decimals and the
  // separator to show, and the suffix. Null when it holds no number to count.
  function leerCifra(texto) {
    var m = /^([^0-9-]*)(-?[0-9][0-9.,]*)([\s\S]*)$/.exec(String(texto == null ? '' : texto));
    if (!m) return null;
    var num = m[2], resto = m[3];
    // A trailing separator belongs to the suffix ("5." or "3,").
    var cola = /[.,]+$/.exec(num);
    if (cola) { num = num.slice(0, cola.index); resto = cola[0] + resto; }
    var sinMiles = '';
    for (var i = 0; i < num.length; i++) {
      var tras = i + 4 < num.length ? num.charAt(i + 4) : resto.charAt(0);
      var miles = num.charAt(i) === '.' && /^[0-9]{3}$/.test(num.slice(i + 1, i + 4)) && !/[0-9A-Za-z_]/.test(tras);
      if (!miles) sinMiles += num.charAt(i);
    }
    var coma = sinMiles.indexOf(',') >= 0;
    var partes = sinMiles.replace(',', '.').split(/[.,]/);
    var enteros = partes[0], dec = partes.length > 1 ? partes[1] : '';
    var valor = Number(enteros + (dec ? '.' + dec : ''));
    if (!isFinite(valor)) return null;
    return { prefijo: m[1], valor: valor, decimales: dec.length, sep: coma && dec ? ',' : '.', sufijo: resto };
  }

  // The figure shown at count-up progress p (eased out5); the figure's own text once done.
  function cifraEn(texto, p, contar) {
    var c = contar === false ? null : leerCifra(texto);
    if (!c || p >= 1) return String(texto == null ? '' : texto);
    var v = (c.valor * ease.out5(p)).toFixed(c.decimales);
    if (c.sep === ',') v = v.replace('.', ',');
    return c.prefijo + v + c.sufijo;
  }

  function textoDe(v) { return v === undefined || v === null ? '' : String(v).trim(); }

  // A component's options: the style's entry for the type over the builder's defaults.
  function opcionesDe(e, tipo, defecto) {
    var dadas = e.componentes && e.componentes[tipo];
    return Object.assign({}, defecto, esObjeto(dadas) ? dadas : {});
  }

  // The style's plate padding as [vertical, horizontal] reference pixels.
  function paddingDe(e) {
    var p = e.superficie.padding;
    if (typeof p === 'number') return [p, p];
    return Array.isArray(p) && p.length >= 2 ? [Number(p[0]) || 0, Number(p[1]) || 0] : [24, 34];
  }

  // The baseline of a line whose box starts at top: 0.86 px down, the extra
  // line height split above and below.
  function linBase(m, top) { return top + (m.lh - m.px) / 2 + 0.86 * m.px; }

  // A small label on its own plate; the caller adds it as an element.
  function chip(sc, texto, r, x, y, alin, fuente, px) {
    var e = sc.e, s = sc.s;
    fuente = fuente || 'etiqueta';
    px = px || e.tamanos.etiqueta * s;
    var m = medirTexto(sc.ctx, e, fuente, texto, px, 0.86 * sc.W);
    var pv = 0.45 * px, ph = 0.75 * px;
    var lh = m.lineas.length > 1 ? m.lh : 1.1 * px;
    var w = m.ancho + 2 * ph, h = m.lineas.length * lh + 2 * pv;
    var box = { x: alin === 'centro' ? x - w / 2 : x, y: y, w: w, h: h };
    var propia = esObjeto(e.componentes.chip) && esObjeto(e.componentes.chip.sup) ? e.componentes.chip.sup : {};
    var sup = Object.assign({}, e.superficie, propia);
    delete sup.padding;
    if (sup.radio !== 'pildora' && typeof sup.radio === 'number') sup.radio = Math.min(sup.radio, 14);
    if (esObjeto(sup.sombra) && sup.sombra.tipo === 'dura') {
      sup.sombra = Object.assign({}, sup.sombra, { x: (sup.sombra.x || 0) / 2, y: (sup.sombra.y || 0) / 2 });
    }
    var tinta = rol(e, r).tinta;
    return {
      b: box, h: h, m: m,
      dibujar: function (ctx, f) {
        var d = superficie(ctx, e, box, s, { rol: r, sup: sup, press: f.press, reg: f.reg, t: f.t });
        m.lineas.forEach(function (l, k) {
          var lx = alin === 'centro' ? box.x + (w - l.w) / 2 : box.x + ph;
          var top = box.y + pv + k * lh;
          dibujarLinea(ctx, e, m, l, lx + d.dx, top + (lh - px) / 2 + 0.86 * px + d.dy, tinta, { reg: f.reg, pHl: f.pHl });
        });
      },
    };
  }

  // One element per line of a measured text, so lines enter one after another.
  function bloqueTexto(sc, m, x, y, color, alin, anchoCaja, marcasEl) {
    m.lineas.forEach(function (l, k) {
      var lx = alin === 'centro' ? x + (anchoCaja - l.w) / 2 : x;
      var top = y + k * m.lh;
      sc.add(Object.assign({
        b: { x: lx, y: top, w: l.w, h: m.lh },
        dibujar: function (ctx, f) {
          dibujarLinea(ctx, sc.e, m, l, lx, linBase(m, top), color, { pHl: f.pHl, reg: f.reg, rgb: f.rgb });
        },
      }, marcasEl || {}));
    });
  }

  // A title on its plate, with an optional subtitle and pre-title chip.
  COMP.titulo = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx;
    var o = opcionesDe(e, 'titulo', { placa: true, alineacion: 'centro', rolPlaca: 'principal', chip: 'acento' });
    var maxW = sc.W * { h: 0.62, v: 0.8, c: 0.76 }[sc.formato];
    var pxT = e.tamanos.titulo * s * (sc.formato === 'v' ? 0.92 : 1);
    var mt = caber(ctx, e, 'titulo', textoDe(c.titulo) || 'Título', pxT, maxW, 3);
    var sub = textoDe(c.subtitulo);
    var ms = sub ? caber(ctx, e, 'texto', sub, e.tamanos.subtitulo * s, maxW, 3) : null;
    var pad = o.placa ? paddingDe(e).map(function (v) { return v * s * 1.25; }) : [0, 0];
    var gap = e.tamanos.subtitulo * s * 0.45;
    var innerW = Math.max(mt.ancho, ms ? ms.ancho : 0);
    var innerH = mt.alto + (ms ? gap + ms.alto : 0);
    var w = innerW + 2 * pad[1], h = innerH + 2 * pad[0];
    var centro = o.alineacion === 'centro';
    var box = { x: centro ? (sc.W - w) / 2 : sc.m, y: sc.H * (sc.formato === 'v' ? 0.44 : 0.5) - h / 2, w: w, h: h };
    sc.ancla = box;
    var r = o.rolPlaca;
    if (o.placa) {
      sc.add({ b: box, sup: true, dibujar: function (cx, f) { superficie(cx, e, box, s, { rol: r, press: f.press, reg: f.reg, t: f.t }); } });
    }
    var ante = textoDe(c.antetitulo);
    if (ante) {
      var top = box.y - e.tamanos.etiqueta * s * (o.placa ? 1.2 : 2.6);
      var ch = chip(sc, ante, o.chip, centro ? sc.W / 2 : box.x + pad[1], top, centro ? 'centro' : 'inicio');
      sc.add({ b: ch.b, sup: true, dibujar: ch.dibujar });
    }
    var tinta = o.placa ? rol(e, r).tinta : col(e, o.colorTexto || 'sobreSuperficie');
    var alin = centro ? 'centro' : 'inicio';
    bloqueTexto(sc, mt, box.x + pad[1], box.y + pad[0], tinta, alin, innerW);
    if (ms) bloqueTexto(sc, ms, box.x + pad[1], box.y + pad[0] + mt.alto + gap, tinta, alin, innerW);
  };

  // A plate as an element of the scene.
  function placa(sc, box, r, sup) {
    return {
      b: box, sup: true,
      dibujar: function (ctx, f) { superficie(ctx, sc.e, box, sc.s, { rol: r, sup: sup, press: f.press, reg: f.reg, t: f.t }); },
    };
  }

  function union(a, b) {
    var x = Math.min(a.x, b.x), y = Math.min(a.y, b.y);
    return { x: x, y: y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
  }

  // A lower third: the name and the role line near the bottom left.
  COMP.tercio = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx;
    var o = opcionesDe(e, 'tercio', { forma: 'apilada', rolNombre: 'principal', rolCargo: 'acento', desfase: 28, solape: 6 });
    var maxW = sc.W * (sc.formato === 'h' ? 0.5 : 0.82);
    var mn = caber(ctx, e, 'titulo', textoDe(c.nombre) || 'Nombre Apellido', e.tamanos.nombre * s, maxW, 2);
    var mc = caber(ctx, e, 'texto', textoDe(c.cargo) || 'Cargo o descripción', e.tamanos.cargo * s, maxW, 2);
    var P = paddingDe(e).map(function (v) { return v * s; });
    var abajo = sc.H * { h: 0.89, v: 0.74, c: 0.84 }[sc.formato];
    var tintaNombre = rol(e, o.rolNombre).tinta;
    if (o.forma === 'unida' || o.forma === 'barra') {
      var gap = 0.35 * mc.px;
      var w = Math.max(mn.ancho, mc.ancho) + 2 * P[1], h = mn.alto + gap + mc.alto + 2 * P[0];
      var barra = o.forma === 'barra' ? Math.max(8, 12 * s) : 0;
      var x = sc.m + (barra ? barra + 2 * s : 0);
      var box = { x: x, y: abajo - h, w: w, h: h };
      sc.ancla = box;
      if (barra) {
        var bb = { x: sc.m, y: box.y, w: barra + 2 * s, h: h };
        sc.add({ b: bb, sup: true, dibujar: function (cx) { cx.fillStyle = col(e, o.colorBarra || 'acento'); cx.fillRect(bb.x, bb.y, barra, h); } });
        sc.ancla = union(bb, box);
      }
      sc.add(placa(sc, box, o.rolNombre, barra ? { radio: 0 } : undefined));
      bloqueTexto(sc, mn, box.x + P[1], box.y + P[0], tintaNombre, 'inicio', mn.ancho);
      bloqueTexto(sc, mc, box.x + P[1], box.y + P[0] + mn.alto + gap, o.colorCargo ? col(e, o.colorCargo) : tintaNombre, 'inicio', mc.ancho);
      return;
    }
    var cargo = { x: sc.m + o.desfase * s, w: mc.ancho + 1.6 * P[1], h: mc.alto + 1.1 * P[0] };
    cargo.y = abajo - cargo.h;
    var nombre = { x: sc.m, w: mn.ancho + 2 * P[1], h: mn.alto + 1.6 * P[0] };
    nombre.y = cargo.y - nombre.h + o.solape * s;
    sc.ancla = union(nombre, cargo);
    sc.add(placa(sc, nombre, o.rolNombre));
    bloqueTexto(sc, mn, nombre.x + P[1], nombre.y + 0.8 * P[0], tintaNombre, 'inicio', mn.ancho);
    sc.add(placa(sc, cargo, o.rolCargo));
    bloqueTexto(sc, mc, cargo.x + 0.8 * P[1], cargo.y + 0.55 * P[0], rol(e, o.rolCargo).tinta, 'inicio', mc.ancho);
  };

  // A text box with up to six lines, an optional label chip and speech-bubble tail.
  COMP.caja = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx;
    var o = opcionesDe(e, 'caja', { rol: 'principal', chip: 'acento', cola: false });
    var maxW = sc.W * { h: 0.4, v: 0.82, c: 0.66 }[sc.formato];
    var pad = paddingDe(e).map(function (v) { return v * s * 1.2; });
    var texto = textoDe(c.texto) || 'Una idea en pocas palabras, con la {clave} resaltada.';
    var m = caber(ctx, e, 'texto', texto, e.tamanos.texto * s, maxW - 2 * pad[1], 6);
    var etiqueta = textoDe(c.etiqueta);
    var sitio = etiqueta ? e.tamanos.etiqueta * s * 0.9 : 0;
    var w = Math.min(maxW, Math.max(m.ancho + 2 * pad[1], 0.6 * maxW)), h = m.alto + 2 * pad[0] + sitio;
    var cy = sc.H * { h: 0.42, v: 0.3, c: 0.36 }[sc.formato];
    var box = { x: sc.formato === 'h' ? sc.W - sc.m - w : (sc.W - w) / 2, y: cy - h / 2, w: w, h: h };
    sc.ancla = box;
    var plato = placa(sc, box, o.rol);
    if (o.cola) {
      var dibujaPlaca = plato.dibujar;
      plato.dibujar = function (cx, f) { cola(cx, sc, box, o.rol); dibujaPlaca(cx, f); unirCola(cx, sc, box, o.rol); };
    }
    sc.add(plato);
    if (etiqueta) {
      var ch = chip(sc, etiqueta, o.chip, box.x + 0.7 * pad[1], box.y - 0.95 * e.tamanos.etiqueta * s, 'inicio');
      sc.add({ b: ch.b, sup: true, dibujar: ch.dibujar });
    }
    bloqueTexto(sc, m, box.x + pad[1], box.y + pad[0] + sitio, rol(e, o.rol).tinta, 'inicio', m.ancho, { hlTarde: true });
  };

  function puntosCola(sc, box) {
    var x1 = box.x + 0.16 * box.w, y = box.y + box.h;
    return [[x1, y], [x1 + 46 * sc.s, y], [x1 - 18 * sc.s, y + 58 * sc.s]];
  }

  // The tail under a text box: its hard shadow first, then the plate colour.
  function cola(ctx, sc, box, r) {
    var e = sc.e, s = sc.s, pts = puntosCola(sc, box);
    var sh = esObjeto(e.superficie.sombra) ? e.superficie.sombra : {};
    function tri(dx, dy) {
      ctx.beginPath();
      ctx.moveTo(pts[0][0] + dx, pts[0][1] + dy);
      ctx.lineTo(pts[1][0] + dx, pts[1][1] + dy);
      ctx.lineTo(pts[2][0] + dx, pts[2][1] + dy);
      ctx.closePath();
    }
    if (sh.tipo === 'dura') { tri((sh.x || 0) * s, (sh.y || 0) * s); ctx.fillStyle = col(e, sh.color || 'sombra'); ctx.fill(); }
    tri(0, 0);
    ctx.fillStyle = rol(e, r).fondo;
    ctx.fill();
  }

  // Over the plate: the tail's slanted sides outlined, and the plate's own
  // outline covered where the tail joins it.
  function unirCola(ctx, sc, box, r) {
    var e = sc.e, s = sc.s, pts = puntosCola(sc, box), k = e.superficie.contorno;
    if (!(k > 0)) return;
    ctx.save();
    ctx.lineWidth = k * s;
    ctx.strokeStyle = rol(e, r).fondo;
    ctx.beginPath();
    ctx.moveTo(pts[0][0] + k * s, pts[0][1]);
    ctx.lineTo(pts[1][0] - k * s, pts[1][1]);
    ctx.stroke();
    ctx.strokeStyle = col(e, e.superficie.colorContorno || 'contorno');
    ctx.beginPath();
    ctx.moveTo(pts[0][0], pts[0][1]);
    ctx.lineTo(pts[2][0], pts[2][1]);
    ctx.lineTo(pts[1][0], pts[1][1]);
    ctx.stroke();
    ctx.restore();
  }

  // A call to action: a button with a drawn arrow, pressed once; with an
  // after-press text it changes text, colour and icon from the press on.
  COMP.cta = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx;
    var o = opcionesDe(e, 'cta', { rol: 'acento', icono: 'flecha', rolDetalle: 'principal', separacion: 16, rolDespues: 'principal' });
    var px = e.tamanos.cta * s, fuente = o.fuente || 'titulo';
    var mt = caber(ctx, e, fuente, textoDe(c.texto) || 'Sígueme', px, 0.8 * sc.W, 1);
    var despues = textoDe(c.despues);
    var md = despues ? caber(ctx, e, fuente, despues, px, 0.8 * sc.W, 1) : null;
    if (despues && textoDe(c.tiempos)) sc.nPasos = 1;
    var icono = o.icono === 'flecha' || despues ? 0.95 * px : 0;
    var pad = typeof o.padding === 'number' ? [o.padding * s, o.padding * s]
      : Array.isArray(o.padding) ? [o.padding[0] * s, o.padding[1] * s] : [0.55 * px, 0.95 * px];
    var w = Math.max(mt.ancho, md ? md.ancho : 0) + icono + 2 * pad[1], h = mt.lh + 2 * pad[0];
    var box = { x: (sc.W - w) / 2, y: sc.H * { h: 0.76, v: 0.66, c: 0.74 }[sc.formato] - h / 2, w: w, h: h };
    sc.ancla = box;
    var sup = Object.assign({}, esObjeto(o.sup) ? o.sup : {});
    if (o.radio !== undefined) sup.radio = o.radio;
    var detalle = textoDe(c.detalle);
    if (detalle) {
      var ch = chip(sc, detalle, o.rolDetalle, sc.W / 2, 0, 'centro', 'texto', e.tamanos.cargo * s);
      ch.b.y = box.y - o.separacion * s - ch.h;
      sc.add({ b: ch.b, sup: true, dibujar: ch.dibujar });
    }
    var boton = {
      b: box, sup: true, cta: true,
      dibujar: function (cx, f) {
        var pasado = !!md && f.desdePress >= 0;
        var r = pasado ? o.rolDespues : o.rol;
        var d = superficie(cx, e, box, s, { rol: r, sup: sup, press: f.press, reg: f.reg, t: f.t });
        var m = pasado ? md : mt, l = m.lineas[0], tinta = rol(e, r).tinta;
        var derecha = box.x + w - pad[1];
        if (l) {
          var tx = box.x + pad[1] + (w - 2 * pad[1] - icono - l.w) / 2;
          dibujarLinea(cx, e, m, l, tx + d.dx, linBase(m, box.y + pad[0]) + d.dy, tinta, { sinDegradado: true, reg: f.reg });
        }
        if (!icono) return;
        var grosor = Math.max(2, 0.09 * px), my = box.y + h / 2 + d.dy;
        if (pasado) {
          var L = icono / 2, ox = derecha - 0.62 * icono + d.dx;
          trazoMano(cx, [[ox - 0.55 * L, my], [ox - 0.15 * L, my + 0.4 * L], [ox + 0.6 * L, my - 0.45 * L]],
            clamp(f.desdePress / 0.25), grosor, tinta);
          return;
        }
        var largo = 0.55 * icono, ax = derecha - icono / 2 + largo / 2 + f.nudge * 0.18 * icono + d.dx;
        cx.save();
        cx.strokeStyle = tinta;
        cx.lineWidth = grosor;
        cx.lineCap = 'round';
        cx.lineJoin = 'round';
        cx.beginPath();
        cx.moveTo(ax - largo, my);
        cx.lineTo(ax, my);
        cx.moveTo(ax - 0.4 * largo, my - 0.38 * largo);
        cx.lineTo(ax, my);
        cx.lineTo(ax - 0.4 * largo, my + 0.38 * largo);
        cx.stroke();
        cx.restore();
      },
    };
    if (sc.nPasos) boton.pressPaso = 0;
    sc.add(boton);
  };

  // A huge figure that counts up, with its label.
  COMP.dato = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx;
    var o = opcionesDe(e, 'dato', { placa: false, rol: 'principal', colorNumero: 'acento', contar: true });
    var fig = textoDe(c.numero) || '3×';
    var mf = caber(ctx, e, 'dato', fig, e.tamanos.dato * s * (sc.formato === 'v' ? 0.9 : 1), 0.84 * sc.W, 1);
    var etiqueta = textoDe(c.etiqueta), pxE = e.tamanos.subtitulo * s;
    var me = etiqueta ? caber(ctx, e, 'texto', etiqueta, pxE, Math.min(0.8 * sc.W, Math.max(1.4 * mf.ancho, 0.4 * sc.W)), 2) : null;
    var pad = o.placa ? paddingDe(e).map(function (v) { return v * s * 1.4; }) : [0, 0];
    var gap = 0.06 * mf.px, figH = 0.92 * mf.lh;
    var innerW = Math.max(mf.ancho, me && o.placa ? me.ancho : 0);
    var h = figH + (me && o.placa ? gap + me.alto : 0) + 2 * pad[0], w = innerW + 2 * pad[1];
    var box = { x: (sc.W - w) / 2, y: sc.H * (sc.formato === 'v' ? 0.42 : 0.48) - h / 2, w: w, h: h };
    sc.ancla = box;
    if (o.placa) sc.add(placa(sc, box, o.rol));
    var figBox = { x: (sc.W - mf.ancho) / 2, y: box.y + pad[0], w: mf.ancho, h: figH };
    var colorN = col(e, o.colorNumero);
    sc.add({
      b: figBox,
      dibujar: function (cx, f) {
        var texto = cifraEn(fig, f.cuenta, o.contar !== false);
        var m = texto === fig ? mf : medirTexto(cx, e, 'dato', texto, mf.px, Infinity);
        var l = m.lineas[0];
        if (l) dibujarLinea(cx, e, m, l, sc.W / 2 - l.w / 2, linBase(mf, figBox.y), colorN, { reg: f.reg, rgb: f.rgb, pHl: f.pHl });
      },
    });
    if (!me) return;
    if (o.placa) {
      bloqueTexto(sc, me, box.x + pad[1], figBox.y + figH + gap, rol(e, o.rol).tinta, 'centro', innerW);
    } else {
      var ch = chip(sc, etiqueta, o.rolEtiqueta || 'principal', sc.W / 2, figBox.y + figH + 2 * gap, 'centro', 'texto', 0.9 * pxE);
      sc.add({ b: ch.b, sup: true, dibujar: ch.dibujar });
    }
  };

  return {
    // surfaces
    radioDe: radioDe, rr: rr, superficie: superficie, patron: patron, dibujarLinea: dibujarLinea, trazoMano: trazoMano,
    // components
    leerCifra: leerCifra, cifraEn: cifraEn, chip: chip, bloqueTexto: bloqueTexto,
    // scenes and the page
    COMP: COMP, ADORNO: ADORNO, EFECTOS: EFECTOS, construir: construir, cuadro: cuadro, pintarEscena: pintarEscena,
    cargarFuentes: cargarFuentes, montar: montar, capa: capa,
    // frame
    clamp: clamp, hash: hash, ease: ease, bezier: bezier,
    hex2rgb: hex2rgb, esHex: esHex, rgba: rgba, shade: shade, mezcla: mezcla, luminancia: luminancia,
    masClaro: masClaro,
    Estilo: Estilo, col: col, rol: rol, rolDe: rolDe, conAcento: conAcento, POR_DEFECTO: POR_DEFECTO,
    rutaFuente: rutaFuente, setFont: setFont, caso: caso,
    marcas: marcas, medirTexto: medirTexto, equilibrar: equilibrar, ajustarTexto: ajustarTexto, caber: caber,
    lineasDe: lineasDe, numerosDe: numerosDe,
    formato: formato, escala: escala, margen: margen, lugar: lugar,
    tiempos: tiempos, inicioEntrada: inicioEntrada, inicioSalida: inicioSalida,
    progresoEntrada: progresoEntrada, progresoSalida: progresoSalida, pasosDe: pasosDe,
  };
});
