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
//   4. Movement, decorations and placement: the entrance and exit kinds,
//      the decorations, the effect list, the face samples and the head,
//      and where an effect goes without covering the face.
//   5. Word effects: the giant word, the stamp, the countdown, the light
//      sign, the selection box, the hand-drawn strokes and the falling keys.
//   6. Panel effects: the checklist, the comment, the notifications, the
//      progress bar, the tier table, the chart card and the floating cards.
//   7. Backgrounds and covers: the spotlight, the new room, the tunnel, the
//      blurred background's edges, the magazine cover and the timeline.
//   8. Person and waveform effects: the lock-on marks, the voice's waveform
//      and the highlight of the person, an object or a zone.
//   9. Dynamic texts: the spoken words in seven forms around the speaker.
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

  // The default entrance and exit; the other kinds come with section 4,
  // and an unknown kind behaves as these.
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
    if (sc.ancla && BASICOS.indexOf(sc.tipo) >= 0) sc.mover = movimientoPosicion(sc, textoDe(contenido.posicion));
    return sc;
  }

  // An element without a box is the whole frame.
  function llenaCuadro(sc, el) { return !el.b || (el.b.w >= 0.98 * sc.W && el.b.h >= 0.98 * sc.H); }

  function cajaDe(els) {
    var out = null;
    els.forEach(function (el) { out = out ? union(out, el.b) : { x: el.b.x, y: el.b.y, w: el.b.w, h: el.b.h }; });
    return out;
  }

  // The move of a basic component to its position word: its body (no
  // decorations) placed as a block, the move shortened so that everything,
  // decorations included, stays inside the frame. Null for no move.
  function movimientoPosicion(sc, pos) {
    if (!pos) return null;
    var propios = sc.els.filter(function (el) { return !llenaCuadro(sc, el); });
    var cuerpo = cajaDe(propios.filter(function (el) { return !el.adorno; }));
    var todo = cajaDe(propios);
    if (!cuerpo) return null;
    var p = lugar(sc, pos, cuerpo.w, cuerpo.h);
    var dx = /^(izquierda|derecha|centro)$/.test(pos) ? p.x - cuerpo.x : 0;
    var dy = /^(arriba|abajo|centro)$/.test(pos) ? p.y - cuerpo.y : 0;
    if (todo.w <= sc.W) dx = clamp(dx, -todo.x, sc.W - todo.x - todo.w);
    if (todo.h <= sc.H) dy = clamp(dy, -todo.y, sc.H - todo.y - todo.h);
    if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) return null;
    return { x: dx, y: dy };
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
      var el = x.el, f = x.f, b = cajaElemento(el, sc);
      ctx.save();
      if (sc.mover && !llenaCuadro(sc, el)) ctx.translate(sc.mover.x, sc.mover.y);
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
      if (sc.destello && el.sup && el.b && f.pIn > 0 && f.pIn < 1.6) destello(ctx, sc, el.b, f.pIn);
      ctx.restore();
    });
  }

  // A light band that crosses a plate once as it enters, inside its rounded box.
  function destello(ctx, sc, b, pIn) {
    var s = sc.s, c = b.x - 0.5 * b.w + 1.7 * b.w * ease.inOut3(pIn / 1.4), ancho = 160 * s;
    ctx.save();
    ctx.filter = 'none';
    rr(ctx, b.x, b.y, b.w, b.h, radioDe(sc.e.superficie.radio, b.h, s));
    ctx.clip();
    var g = ctx.createLinearGradient(c - ancho / 2, 0, c + ancho / 2, 0);
    g.addColorStop(0, 'rgba(255,255,255,0)');
    g.addColorStop(0.5, 'rgba(255,255,255,0.55)');
    g.addColorStop(1, 'rgba(255,255,255,0)');
    ctx.fillStyle = g;
    ctx.fillRect(c - ancho / 2, b.y, ancho, b.h);
    ctx.restore();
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

  function tieneClaves(o) { return esObjeto(o) && Object.keys(o).length > 0; }

  // The effect of big letters over video: the style's figure effect (else
  // its title effect), or an outline with a deep soft shadow.
  function efectoGrande(e) {
    var tx = e.texto || {};
    if (tieneClaves(tx.dato)) return tx.dato;
    if (tieneClaves(tx.titulo)) return tx.titulo;
    return { trazo: { ancho: 3, color: 'contorno' }, sombra: { tipo: 'suave', color: 'sombra', opacidad: 0.75, desenfoque: 30, y: 5 } };
  }

  // An effect that reads on any video: the role's own when it has an
  // outline or a shadow, else an outline with a soft shadow.
  function fxLegible(e, r) {
    var fx = efectoDe(e, r);
    if (esObjeto(fx.trazo) || esObjeto(fx.sombra)) return fx;
    return { trazo: { ancho: 5, color: 'contorno' }, sombra: { tipo: 'suave', color: 'sombra', opacidad: 0.7, desenfoque: 22, y: 4 } };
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

  // A button's arrow pointing right: the shaft from x0 to x1 at y, the
  // head's two strokes from (hx, y ± hy) to its tip.
  function flechaBoton(cx, x0, x1, y, hx, hy, color, grosor) {
    cx.save();
    cx.strokeStyle = color;
    cx.lineWidth = grosor;
    cx.lineCap = 'round';
    cx.lineJoin = 'round';
    cx.beginPath();
    cx.moveTo(x0, y);
    cx.lineTo(x1, y);
    cx.moveTo(hx, y - hy);
    cx.lineTo(x1, y);
    cx.lineTo(hx, y + hy);
    cx.stroke();
    cx.restore();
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
        if (!icono || (!pasado && o.icono !== 'flecha')) return;
        var grosor = Math.max(2, 0.09 * px), my = box.y + h / 2 + d.dy;
        if (pasado) {
          var L = icono / 2, ox = derecha - 0.62 * icono + d.dx;
          trazoMano(cx, [[ox - 0.55 * L, my], [ox - 0.15 * L, my + 0.4 * L], [ox + 0.6 * L, my - 0.45 * L]],
            clamp(f.desdePress / 0.25), grosor, tinta);
          return;
        }
        var largo = 0.55 * icono, ax = derecha - icono / 2 + largo / 2 + f.nudge * 0.18 * icono + d.dx;
        flechaBoton(cx, ax - largo, ax, my, ax - 0.4 * largo, 0.38 * largo, tinta, grosor);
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

  // ==== 4. Movement, decorations and placement around the face ====

  // ---- Entrances and exits: a transform per progress ----

  // Scales "from a to 1 by q".
  function hacia(a, b, q) { return a + (b - a) * q; }

  // An element's box; one without a box is the whole frame.
  function cajaElemento(el, sc) { return el.b || { x: 0, y: 0, w: sc.W, h: sc.H }; }

  function clipBarrido(el, sc) {
    var b = cajaElemento(el, sc), s = sc.s;
    return { x: b.x - 60 * s, y: b.y - 60 * s, w: b.w + 120 * s, h: b.h + 120 * s };
  }

  function clipLinea(el, sc) {
    var b = cajaElemento(el, sc), s = sc.s;
    return { x: b.x - 40 * s, y: b.y - 6 * s, w: b.w + 80 * s, h: b.h + 14 * s };
  }

  Object.assign(ENTRADAS, {
    rebote: function (p, el, sc) {
      return { sc: hacia(0.35, 1, ease.back(p, 2.2)), rot: (1 - ease.out3(p)) * -9, a: clamp(5 * p) };
    },
    golpe: function (p) { return { sc: hacia(1.45, 1, ease.back(clamp(1.6 * p), 2.6)), a: clamp(8 * p) }; },
    barrido: function (p, el, sc) {
      var c = clipBarrido(el, sc);
      c.w *= ease.inOut4(p);
      return { clip: c };
    },
    linea: function (p, el, sc) {
      var q = ease.suiza(p);
      return { clip: clipLinea(el, sc), ty: (1 - q) * (cajaElemento(el, sc).h + 10 * sc.s) };
    },
    deslizar: function (p, el, sc) {
      var b = cajaElemento(el, sc);
      return { tx: -(1 - ease.inOut4(p)) * (b.x + b.w + 60 * sc.s) };
    },
    glitch: function (p, el, sc) {
      var k = Math.floor(18 * p);
      return {
        a: p > 0.7 ? 1 : hash(k + 13 * el.i) > 0.45 ? 1 : 0.15,
        tx: (hash(3 * k + el.i) - 0.5) * 40 * sc.s * (1 - p),
        rgb: (1 - p) * 7 * sc.s,
      };
    },
    desenfoque: function (p, el, sc) {
      var q = ease.out3(p);
      return { blur: (1 - q) * 22 * sc.s, a: q, sc: hacia(1.08, 1, q) };
    },
    encendido: function (p) { return { sc: hacia(0.55, 1, ease.back(p, 3)), a: clamp(5 * p) }; },
    imprenta: function (p, el, sc) {
      var q = ease.out3(p);
      return { reg: (1 - q) * 9, a: clamp(3 * p), ty: (1 - q) * 14 * sc.s };
    },
    tecla: function (p, el, sc) {
      var q = ease.tecla(p);
      return { ty: (1 - q) * 70 * sc.s, sc: hacia(0.9, 1, q), a: clamp(3 * p) };
    },
    flotar: function (p, el, sc) {
      var q = ease.tecla(p);
      return { ty: (1 - q) * 46 * sc.s, sc: hacia(0.95, 1, q), a: ease.out3(p) };
    },
    nada: function () { return {}; },
    // Falls hard, bounces and shakes.
    sello: function (p, el, sc) {
      var q = clamp(3.2 * p);
      var d = {
        sc: q < 1 ? hacia(2.4, 0.94, ease.in3(q)) : hacia(0.94, 1, ease.out3(clamp((p - 0.31) * 3))),
        a: clamp(3 * q),
      };
      if (q >= 1 && p < 0.6) {
        var k = (0.6 - p) * 22 * sc.s, n = Math.floor(60 * p);
        d.tx = (hash(n) - 0.5) * k;
        d.ty = (hash(n + 9) - 0.5) * k;
      }
      return d;
    },
  });

  Object.assign(SALIDAS, {
    encoger: function (p) { var q = ease.in3(p); return { sc: hacia(1, 0.4, q), a: 1 - q, rot: 6 * q }; },
    barrido: function (p, el, sc) {
      var q = ease.inOut4(p), c = clipBarrido(el, sc);
      return { clip: { x: c.x + c.w * q, y: c.y, w: c.w * (1 - q), h: c.h } };
    },
    linea: function (p, el, sc) {
      return { clip: clipLinea(el, sc), ty: -ease.suiza(p) * (cajaElemento(el, sc).h + 10 * sc.s) };
    },
    deslizar: function (p, el, sc) { return { tx: ease.inOut4(p) * (sc.W - cajaElemento(el, sc).x + 60 * sc.s) }; },
    glitch: function (p, el, sc) {
      var k = Math.floor(18 * p);
      return {
        a: p > 0.85 ? 0 : hash(k + 7 * el.i) > 0.5 ? 1 - 0.5 * p : 0.1,
        tx: (hash(5 * k + el.i) - 0.5) * 50 * sc.s * p,
        rgb: 8 * sc.s * p,
      };
    },
    desenfoque: function (p, el, sc) { var q = ease.in3(p); return { blur: 20 * sc.s * q, a: 1 - q, sc: hacia(1, 1.05, q) }; },
    imprenta: function (p) { var q = ease.in3(p); return { reg: 8 * q, a: 1 - q }; },
    tecla: function (p, el, sc) { var q = ease.in3(p); return { ty: 60 * sc.s * q, a: 1 - q, sc: hacia(1, 0.94, q) }; },
    golpe: function (p) { var q = ease.in3(p); return { sc: hacia(1, 0.7, q), a: 1 - clamp(1.4 * q) }; },
    nada: function () { return {}; },
  });

  // ---- Decorations: built around the anchor once the component is ----

  // The highest top of the anchor and of every element that is no decoration.
  function lineaSuperior(sc) {
    var top = sc.ancla.y;
    sc.els.forEach(function (el) { if (el.b && !el.adorno) top = Math.min(top, el.b.y); });
    return top;
  }

  function adorno(sc, el) {
    el.adorno = true;
    return sc.add(el);
  }

  function pintarPoligono(ctx, pts) {
    ctx.beginPath();
    pts.forEach(function (p, k) { if (k) ctx.lineTo(p[0], p[1]); else ctx.moveTo(p[0], p[1]); });
    ctx.closePath();
  }

  ADORNO.memphis = function (sc, a) {
    var e = sc.e, b = sc.ancla, s = sc.s * (typeof a.escala === 'number' && a.escala > 0 ? a.escala : 1);
    var der = b.x + b.w, abajo = b.y + b.h, S = sc.s;
    var piezas = [
      ['zigzag', b.x - 70 * S, b.y - 40 * S, 'acento2', -14],
      ['triangulo', der + 30 * S, b.y - 50 * S, 'acento3', 18],
      ['puntos', der + 46 * S, abajo + 10 * S, 'contorno', 0],
      ['circulo', b.x - 54 * S, abajo + 24 * S, 'acento', 0],
      ['onda', b.x + 0.62 * b.w, abajo + 40 * S, 'acento2', -6],
    ];
    piezas.forEach(function (pz, k) {
      var cx = clamp(pz[1], 60 * S, sc.W - 60 * S), cy = clamp(pz[2], 60 * S, sc.H - 60 * S), lado = 60 * s;
      adorno(sc, {
        b: { x: cx - lado / 2, y: cy - lado / 2, w: lado, h: lado }, i: 1 + 0.6 * k,
        dibujar: function (ctx, f) {
          var c = col(e, a.color || pz[3]);
          ctx.translate(cx, cy);
          ctx.rotate((pz[4] + 5 * Math.sin(1.1 * f.t + k)) * Math.PI / 180);
          ctx.fillStyle = c;
          ctx.strokeStyle = c;
          ctx.lineCap = 'round';
          ctx.lineJoin = 'round';
          var i;
          if (pz[0] === 'zigzag') {
            ctx.lineWidth = 9 * s;
            ctx.beginPath();
            for (i = 0; i < 6; i++) ctx[i ? 'lineTo' : 'moveTo']((i - 2.5) * 20 * s, (i % 2 ? -12 : 12) * s);
            ctx.stroke();
          } else if (pz[0] === 'triangulo' || pz[0] === 'circulo') {
            if (pz[0] === 'triangulo') pintarPoligono(ctx, [[0, -34 * s], [32 * s, 24 * s], [-32 * s, 24 * s]]);
            else { ctx.beginPath(); ctx.arc(0, 0, 26 * s, 0, Math.PI * 2); }
            ctx.fill();
            ctx.lineWidth = 4 * s;
            ctx.strokeStyle = col(e, 'contorno');
            ctx.stroke();
          } else if (pz[0] === 'puntos') {
            for (i = 0; i < 9; i++) {
              ctx.beginPath();
              ctx.arc((i % 3 - 1) * 17 * s, (Math.floor(i / 3) - 1) * 17 * s, 4.5 * s, 0, Math.PI * 2);
              ctx.fill();
            }
          } else {
            ctx.lineWidth = 8 * s;
            ctx.beginPath();
            for (i = 0; i <= 40; i++) ctx[i ? 'lineTo' : 'moveTo']((i / 40 - 0.5) * 120 * s, Math.sin(i / 40 * 4 * Math.PI) * 10 * s);
            ctx.stroke();
          }
        },
      });
    });
  };

  ADORNO.estallido = function (sc, a) {
    var e = sc.e, b = sc.ancla, s = sc.s;
    var R = Math.min(0.62 * Math.max(b.w, b.h) + 40 * s, 0.46 * Math.min(sc.W, sc.H));
    var cx = b.x + b.w / 2, cy = b.y + b.h / 2;
    adorno(sc, {
      b: { x: cx - R, y: cy - 0.72 * R, w: 2 * R, h: 1.44 * R }, i: 0, detras: true,
      dibujar: function (ctx, f) {
        var pts = [], giro = 0.08 * f.t;
        for (var k = 0; k < 36; k++) {
          var ang = giro + k * Math.PI / 18, r = k % 2 ? 0.78 * R : R;
          pts.push([cx + Math.cos(ang) * r, cy + Math.sin(ang) * r * 0.72]);
        }
        pintarPoligono(ctx, pts);
        ctx.fillStyle = col(e, a.color || 'acento3');
        ctx.fill();
        ctx.save();
        ctx.clip();
        patron(ctx, e, { x: cx - R, y: cy - R, w: 2 * R, h: 2 * R }, s, { tipo: 'medios-tonos', color: a.puntos || 'acento', opacidad: 0.35, escala: 1.4 }, f.t);
        ctx.restore();
        pintarPoligono(ctx, pts);
        ctx.lineWidth = 6 * s;
        ctx.lineJoin = 'round';
        ctx.strokeStyle = col(e, 'contorno');
        ctx.stroke();
      },
    });
  };

  ADORNO.reticula = function (sc, a) {
    var e = sc.e, b = sc.ancla, s = sc.s;
    var y = lineaSuperior(sc) - 20 * s, largo = Math.max(60 * s, b.w - 30 * s);
    adorno(sc, {
      b: { x: b.x, y: y - 18 * s, w: Math.max(b.w, 30 * s + largo), h: 18 * s }, i: 0,
      dibujar: function (ctx) {
        var c = col(e, a.color || 'acento');
        ctx.fillStyle = c;
        ctx.fillRect(b.x, y - 18 * s, 18 * s, 18 * s);
        ctx.fillStyle = col(e, a.linea || 'acento');
        var g = Math.max(1.5, 2 * s);
        ctx.fillRect(b.x + 30 * s, y - g / 2 - 9 * s, largo, g);
        if (a.indice === false) return;
        var m = medirTexto(ctx, e, 'etiqueta', String(a.indice === undefined ? '01' : a.indice), 20 * s, Infinity);
        if (m.lineas[0]) dibujarLinea(ctx, e, m, m.lineas[0], b.x + b.w - m.ancho, y - 9 * s - 10 * s, c, { efecto: {} });
      },
    });
  };

  ADORNO.bauhaus = function (sc) {
    var e = sc.e, b = sc.ancla, s = sc.s;
    var S = Math.min(140 * s, 0.9 * b.h), der = b.x + b.w, abajo = b.y + b.h;
    var x0 = der + 22 * s, y0 = abajo - S;
    var centros = [[x0, y0], [x0 + 0.55 * S, y0 - 0.5 * S], [x0 + 0.9 * S, y0 + 0.2 * S]];
    if (sc.formato === 'v' || x0 + 1.8 * S > sc.W) {
      var top = lineaSuperior(sc) - 0.95 * S, x = Math.min(sc.W - 0.6 * sc.m, der) - 2.25 * S;
      centros = [[x, top], [x + 0.78 * S, top - 0.12 * S], [x + 1.56 * S, top]];
    }
    var r = 0.42 * S;
    sc.bauhaus = centros;
    ['acento', 'acento2', 'acento3'].forEach(function (c, k) {
      var p = centros[k];
      adorno(sc, {
        b: { x: p[0] - r, y: p[1] - r, w: 2 * r, h: 2 * r }, i: 1 + 0.5 * k,
        dibujar: function (ctx, f) {
          ctx.fillStyle = col(e, c);
          ctx.beginPath();
          if (k === 0) ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
          else if (k === 1) {
            var g = 0.15 * Math.sin(0.6 * f.t) - 0.4;
            ctx.arc(p[0], p[1], r, Math.PI + g, 2 * Math.PI + g);
            ctx.closePath();
          } else ctx.rect(p[0] - 0.8 * r, p[1] - 0.8 * r, 1.6 * r, 1.6 * r);
          ctx.fill();
        },
      });
    });
  };

  // The number beside the signal mark (changing 4 times a second) and the frame counter.
  function senal(t) { return 40 + Math.floor(hash(Math.floor(4 * t)) * 59); }
  function contadorCuadros(t) { return ('0000' + Math.floor(30 * t)).slice(-5); }

  ADORNO.esquinas = function (sc, a) {
    var e = sc.e, b = sc.ancla, s = sc.s, o = 12 * s, L = 26 * s;
    var x0 = b.x - o, y0 = b.y - o, x1 = b.x + b.w + o, y1 = b.y + b.h + o;
    adorno(sc, {
      b: { x: x0, y: y0, w: x1 - x0, h: y1 - y0 }, i: 0,
      dibujar: function (ctx, f) {
        var c = col(e, a.color || 'acento');
        ctx.save();
        ctx.strokeStyle = c;
        ctx.lineWidth = Math.max(2, 3 * s);
        ctx.shadowColor = c;
        ctx.shadowBlur = 12 * s;
        ctx.beginPath();
        [[x0, y0, 1, 1], [x1, y0, -1, 1], [x0, y1, 1, -1], [x1, y1, -1, -1]].forEach(function (k) {
          ctx.moveTo(k[0] + k[2] * L, k[1]);
          ctx.lineTo(k[0], k[1]);
          ctx.lineTo(k[0], k[1] + k[3] * L);
        });
        ctx.stroke();
        ctx.restore();
        var arriba = medirTexto(ctx, e, 'etiqueta', (a.texto !== undefined ? String(a.texto) : 'SEÑAL ') + senal(f.t), 16 * s, Infinity);
        if (arriba.lineas[0]) dibujarLinea(ctx, e, arriba, arriba.lineas[0], x0, y0 - 8 * s, c, { efecto: {} });
        var abajo = medirTexto(ctx, e, 'etiqueta', contadorCuadros(f.t), 16 * s, Infinity);
        if (abajo.lineas[0]) dibujarLinea(ctx, e, abajo, abajo.lineas[0], x1 - abajo.ancho, y1 + 8 * s + 16 * s * 0.86, c, { efecto: {} });
      },
    });
  };

  // The bulbs around a box, numbered as laid out: for each x the top bulb
  // then the bottom one; then for each inner y the left bulb then the right.
  function bombillasDe(x0, y0, x1, y1, paso) {
    var out = [], nx = Math.max(1, Math.round((x1 - x0) / paso)), ny = Math.max(1, Math.round((y1 - y0) / paso));
    var dx = (x1 - x0) / nx, dy = (y1 - y0) / ny, i;
    for (i = 0; i <= nx; i++) { out.push([x0 + i * dx, y0]); out.push([x0 + i * dx, y1]); }
    for (i = 1; i < ny; i++) { out.push([x0, y0 + i * dy]); out.push([x1, y0 + i * dy]); }
    return out;
  }

  ADORNO.bombillas = function (sc, a) {
    var e = sc.e, b = sc.ancla, s = sc.s, o = 18 * s;
    var pts = bombillasDe(b.x - o, b.y - o, b.x + b.w + o, b.y + b.h + o, 34 * s);
    adorno(sc, {
      b: { x: b.x - o, y: b.y - o, w: b.w + 2 * o, h: b.h + 2 * o }, i: 0.5,
      dibujar: function (ctx, f) {
        var c = col(e, a.color || 'acento3'), giro = Math.floor(8 * f.t);
        ctx.fillStyle = c;
        [false, true].forEach(function (encendidas) {
          ctx.save();
          if (encendidas) { ctx.shadowColor = c; ctx.shadowBlur = 16 * s; } else ctx.globalAlpha *= 0.35;
          ctx.beginPath();
          pts.forEach(function (p, k) {
            if (((giro + k) % 3 === 0) !== encendidas) return;
            ctx.moveTo(p[0] + 6 * s, p[1]);
            ctx.arc(p[0], p[1], 6 * s, 0, Math.PI * 2);
          });
          ctx.fill();
          ctx.restore();
        });
      },
    });
  };

  ADORNO.rayos = function (sc, a) {
    var e = sc.e, b = sc.ancla, cx = b.x + b.w / 2, cy = b.y + b.h / 2, R = 0.75 * Math.max(sc.W, sc.H);
    adorno(sc, {
      i: 0, detras: true,
      dibujar: function (ctx, f) {
        ctx.globalAlpha *= typeof a.opacidad === 'number' ? a.opacidad : 0.22;
        ctx.fillStyle = col(e, a.color || 'acento3');
        ctx.beginPath();
        for (var k = 0; k < 16; k++) {
          var a0 = 0.12 * f.t + k * Math.PI / 8;
          ctx.moveTo(cx, cy);
          ctx.arc(cx, cy, R, a0, a0 + Math.PI / 16);
          ctx.closePath();
        }
        ctx.fill();
      },
    });
  };

  // Two soft orbs behind a box; offered to custom layers as well.
  function orbe(ctx, e, b, s, t, W, H, a) {
    a = a || {};
    var R = Math.min(0.5 * Math.max(b.w, b.h) + 120 * s, 0.55 * Math.min(W, H));
    var k = typeof a.opacidad === 'number' ? a.opacidad : 1;
    var x1 = b.x + b.w * (0.3 + 0.06 * Math.sin(0.7 * t)), y1 = b.y + b.h / 2;
    [[x1, y1, a.color || 'acento', 0.55], [x1 + 0.45 * b.w, y1 + 0.15 * b.h, a.color2 || 'acento2', 0.45]].forEach(function (o) {
      var c = col(e, o[2]);
      var g = ctx.createRadialGradient(o[0], o[1], 0, o[0], o[1], R);
      g.addColorStop(0, conOpacidad(c, o[3] * k));
      g.addColorStop(1, conOpacidad(c, 0));
      ctx.fillStyle = g;
      ctx.fillRect(o[0] - R, o[1] - R, 2 * R, 2 * R);
    });
  }

  ADORNO.orbe = function (sc, a) {
    adorno(sc, { i: 0, detras: true, dibujar: function (ctx, f) { orbe(ctx, sc.e, sc.ancla, sc.s, f.t, sc.W, sc.H, a); } });
  };

  ADORNO.destello = function (sc) { sc.destello = true; };

  ADORNO.cinta = function (sc, a) {
    var e = sc.e, b = sc.ancla, s = sc.s, h = 40 * s, w = Math.max(150 * s, 0.34 * b.w);
    var box = { x: b.x, y: b.y - 6 * s - h, w: w, h: h };
    var texto = caso(e, 'etiqueta', a.texto !== undefined ? String(a.texto) : 'En vivo');
    adorno(sc, {
      b: box, i: 0.5,
      dibujar: function (ctx, f) {
        ctx.fillStyle = col(e, a.color || 'acento');
        ctx.fillRect(box.x, box.y, w, h);
        ctx.fillStyle = Math.floor(1.6 * f.t) % 2 === 0 ? '#ffffff' : 'rgba(255,255,255,0.35)';
        ctx.beginPath();
        ctx.arc(box.x + 20 * s, box.y + h / 2, 7.5 * s, 0, Math.PI * 2);
        ctx.fill();
        var m = medirTexto(ctx, e, 'etiqueta', texto, 23 * s, Infinity);
        if (m.lineas[0]) dibujarLinea(ctx, e, m, m.lineas[0], box.x + 38 * s, box.y + h / 2 + 0.36 * 23 * s, '#ffffff', { efecto: {} });
      },
    });
  };

  // ---- Effects and the face ----

  EFECTOS.push('palabra', 'lista', 'sello', 'cuenta', 'comentario', 'avisos', 'letrero', 'progreso', 'niveles',
    'grafica', 'trazo', 'seleccion', 'tarjetas', 'lluvia', 'onda', 'galeria', 'mira', 'foco', 'sala', 'resalte',
    'portada', 'edicion', 'tunel', 'desenfoque', 'dinamico');

  // The first face of a sample when it counts: four numbers, certainty at
  // least 0.5 (1 when absent), a positive size.
  function primeraCara(persona, i) {
    var m = persona && Array.isArray(persona.caras) ? persona.caras[i] : null;
    var f = Array.isArray(m) ? m[0] : null;
    if (!Array.isArray(f) || f.length < 4) return null;
    for (var k = 0; k < 4; k++) if (typeof f[k] !== 'number' || !isFinite(f[k])) return null;
    var certeza = f.length > 4 && typeof f[4] === 'number' ? f[4] : 1;
    return certeza >= 0.5 && f[2] > 0 && f[3] > 0 ? f : null;
  }

  function percentil(v, q) {
    v = v.slice().sort(function (a, b) { return a - b; });
    return v[Math.round(q * (v.length - 1))];
  }

  function cadaCara(persona) { return persona && persona.cada > 0 ? persona.cada : 1 / 6; }

  // The head of samples i0..i1 in pixels, or null when fewer than the
  // minimum share of them hold a face. Percentiles keep one stray detection
  // from moving it.
  function cabezaDeTramo(W, H, persona, i0, i1, minimo) {
    if (!persona || !Array.isArray(persona.caras)) return null;
    i0 = Math.max(0, i0);
    i1 = Math.min(persona.caras.length - 1, i1);
    var muestras = [], n = 0;
    for (var i = i0; i <= i1; i++) {
      n++;
      var f = primeraCara(persona, i);
      if (f) muestras.push({ f: f, i: i });
    }
    if (!muestras.length || muestras.length < minimo * n) return null;
    var izq = percentil(muestras.map(function (m) { return m.f[0] * W; }), 0.1);
    var top = percentil(muestras.map(function (m) { return m.f[1] * H; }), 0.1);
    var der = percentil(muestras.map(function (m) { return (m.f[0] + m.f[2]) * W; }), 0.9);
    var abajo = percentil(muestras.map(function (m) { return (m.f[1] + m.f[3]) * H; }), 0.9);
    var fw = der - izq, fh = abajo - top;
    var topes = Array.isArray(persona.topes) ? persona.topes : [];
    var altos = muestras.map(function (m) { return topes[m.i]; }).filter(function (v) {
      return typeof v === 'number' && v >= 0 && v * H < top;
    }).map(function (v) { return v * H; });
    var cima = altos.length ? percentil(altos, 0.1) : top - 0.32 * fh;
    return {
      cara: { x: izq, y: top, w: fw, h: fh },
      x: izq - 0.1 * fw, y: cima, w: 1.2 * fw, h: abajo + 0.08 * fh - cima, cx: (izq + der) / 2,
    };
  }

  // The head of the whole layer, in pixels, or null.
  function cabeza(W, H, persona) {
    if (!persona || !Array.isArray(persona.caras) || !persona.caras.length) return null;
    return cabezaDeTramo(W, H, persona, 0, persona.caras.length - 1, 0);
  }

  // The scene's head, computed once.
  function cabezaEscena(sc) {
    if (sc._cabeza === undefined) sc._cabeza = cabeza(sc.W, sc.H, sc.persona);
    return sc._cabeza;
  }

  // The head while t0..t1: none when fewer than a third of its samples hold
  // a face (a long layer may cross shots).
  function cabezaEntre(sc, t0, t1) {
    var cada = cadaCara(sc.persona);
    return cabezaDeTramo(sc.W, sc.H, sc.persona, Math.floor(Math.max(0, t0 - 0.1) / cada), Math.ceil((t1 + 0.1) / cada), 1 / 3);
  }

  // A sample's face averaged with its neighbours (itself twice), as fractions.
  function caraSuave(persona, i) {
    var n = persona.caras.length, suma = [0, 0, 0, 0], k = 0;
    [i - 1, i, i, i + 1].forEach(function (j) {
      var f = primeraCara(persona, clamp(j, 0, n - 1));
      if (!f) return;
      for (var q = 0; q < 4; q++) suma[q] += f[q];
      k++;
    });
    return k ? suma.map(function (v) { return v / k; }) : null;
  }

  // The face at t in pixels, smoothed and blended between samples, or null.
  function caraEn(sc, t) {
    var p = sc.persona;
    if (!p || !Array.isArray(p.caras) || !p.caras.length) return null;
    var u = Math.max(0, t) / cadaCara(p), i = Math.floor(u), fr = u - i, n = p.caras.length;
    var a = i < n ? caraSuave(p, i) : null, b = i + 1 < n ? caraSuave(p, i + 1) : null;
    var f = a && b ? a.map(function (v, k) { return v + (b[k] - v) * fr; }) : a || b;
    return f ? { x: f[0] * sc.W, y: f[1] * sc.H, w: f[2] * sc.W, h: f[3] * sc.H } : null;
  }

  // How far to move with the face at t: 0.9 of its offset from the layer's face.
  function seguirCara(sc, t) {
    var c = cabezaEscena(sc), f = c && caraEn(sc, t);
    if (!f) return { x: 0, y: 0 };
    return {
      x: 0.9 * (f.x + f.w / 2 - (c.cara.x + c.cara.w / 2)),
      y: 0.9 * (f.y + f.h / 2 - (c.cara.y + c.cara.h / 2)),
    };
  }

  // The share of a face box, grown by 12 % on every side, that a rectangle covers.
  function cubreCara(cara, r) {
    if (!cara) return 0;
    var g = { x: cara.x - 0.12 * cara.w, y: cara.y - 0.12 * cara.h, w: 1.24 * cara.w, h: 1.24 * cara.h };
    var c = cortar(g, r);
    return c.w * c.h / (g.w * g.h);
  }

  // A block of w by h over the head, the head covering a share of its height
  // (negative leaves air): its place and how much it must shrink to fit.
  function sobreCabeza(sc, w, h, solape, cab) {
    cab = cab || cabezaEscena(sc);
    if (!cab) return null;
    var techo = 0.4 * sc.m, y = cab.y + solape * h - h;
    var x = clamp(cab.cx - w / 2, 0.4 * sc.m, Math.max(0.4 * sc.m, sc.W - w - 0.4 * sc.m));
    var k = y >= techo ? 1 : clamp((cab.y - techo) / Math.max(1, h * (1 - solape)), 0, 1);
    return { x: x, y: Math.max(techo, y), k: k };
  }

  // The head, or one assumed at the centre when there is no face data.
  function cabezaOSupuesta(sc) {
    var c = cabezaEscena(sc);
    if (c) return c;
    var v = sc.formato === 'v', w = (v ? 0.3 : 0.13) * sc.W, h = 1.3 * w;
    var x = (sc.W - w) / 2, y = (v ? 0.24 : 0.22) * sc.H;
    return { supuesta: true, cara: { x: x + 0.08 * w, y: y + 0.24 * h, w: 0.84 * w, h: 0.7 * h }, x: x, y: y, w: w, h: h, cx: sc.W / 2 };
  }

  // The person's mask at t, or null.
  function mascaraEn(sc, t) {
    var m = sc.mascaras;
    if (!Array.isArray(m) || !m.length) return null;
    var cada = sc.persona && sc.persona.cada > 0 ? sc.persona.cada : 1 / 30;
    return m[clamp(Math.floor(Math.max(0, t) / cada), 0, m.length - 1)];
  }

  // Where an effect puts a block of w by h: its position word when the
  // content has one; else the default place, or the first other place
  // that leaves the face uncovered (the least covering one when none does).
  function zona(sc, defecto, w, h) {
    var pos = textoDe(sc.c.posicion);
    if (pos) return lugar(sc, pos, w, h);
    var cab = cabezaEscena(sc);
    if (!cab) return lugar(sc, defecto, w, h);
    var orden = sc.formato === 'h' ? ['izquierda', 'derecha', 'arriba', 'abajo'] : ['abajo', 'arriba', 'izquierda', 'derecha'];
    var mejor = null;
    [defecto].concat(orden.filter(function (p) { return p !== defecto; })).some(function (p) {
      var l = lugar(sc, p, w, h), cubre = cubreCara(cab.cara, { x: l.x, y: l.y, w: w, h: h });
      if (!mejor || cubre < mejor.cubre) mejor = { x: l.x, y: l.y, pos: p, cubre: cubre };
      return cubre <= 0.02;
    });
    return mejor;
  }

  // ==== 5. Word effects ====

  // The lines of a measured text, each centred in a box of width w from x,
  // with their baselines; the letters' own boxes come with them.
  function lineasCentradas(m, x, y, w) {
    return m.lineas.map(function (l, k) {
      return { l: l, x: x + (w - l.w) / 2, y: linBase(m, y + k * m.lh) };
    });
  }

  function pintarLineas(ctx, e, m, lineas, color, opts) {
    lineas.forEach(function (q) { dibujarLinea(ctx, e, m, q.l, q.x, q.y, color, opts); });
  }

  // How far a text effect reaches past the letters, in pixels at px.
  function alcanceEfecto(fx, px) {
    var u = px / 50, sh = esObjeto(fx.sombra) ? fx.sombra : {}, d = 0;
    if (sh.tipo === 'suave') d += (typeof sh.desenfoque === 'number' ? sh.desenfoque : 18) + Math.abs(typeof sh.y === 'number' ? sh.y : 3);
    if (sh.tipo === 'dura') d += Math.abs(sh.x || 0) + Math.abs(sh.y || 0);
    if (esObjeto(fx.brillo)) d = Math.max(d, typeof fx.brillo.radio === 'number' ? fx.brillo.radio : 16);
    if (esObjeto(fx.trazo)) d += fx.trazo.ancho || 0;
    if (esObjeto(fx.desregistro)) d += Math.abs(fx.desregistro.x || 0) + Math.abs(fx.desregistro.y || 0);
    return Math.ceil(d * u + 0.3 * px + 8);
  }

  // A drawing made once while the scene is built, in frame coordinates of
  // the box (with a margin), painted per frame as one picture: big letters
  // with wide soft shadows cost more than the PNG encode of their frame
  // when drawn anew each time. Null where no document exists.
  function instantanea(caja, margen, dibujar) {
    if (typeof document === 'undefined' || !document.createElement) return null;
    var x = Math.floor(caja.x - margen), y = Math.floor(caja.y - margen);
    var cv = document.createElement('canvas');
    cv.width = Math.max(1, Math.ceil(caja.w + 2 * margen) + 1);
    cv.height = Math.max(1, Math.ceil(caja.h + 2 * margen) + 1);
    var cx = cv.getContext('2d');
    if (!cx) return null;
    cx.translate(-x, -y);
    dibujar(cx);
    return function (ctx) { ctx.drawImage(cv, x, y); };
  }

  // The colour of big letters: the style's option when it gives one, else
  // the lighter of the plate and its ink.
  function colorGrande(e, tipo) {
    var dado = e.componentes[tipo] && e.componentes[tipo].color;
    return dado ? col(e, dado) : masClaro(col(e, 'superficie'), col(e, 'sobreSuperficie'));
  }

  // One tongue of a flame: a drop whose tip sways, of three cubic curves.
  function lengua(ctx, x, base, w, h, t, fase) {
    var tx = x + 0.55 * w * Math.sin(7.3 * t + fase) + 0.18 * w * Math.sin(17.1 * t + 2 * fase), ty = base - h;
    ctx.moveTo(tx, ty);
    ctx.bezierCurveTo(tx + 0.35 * w, base - 0.72 * h, x + 1.05 * w, base - 0.6 * h, x + 1.05 * w, base - 0.45 * h);
    ctx.bezierCurveTo(x + 1.05 * w, base + 0.55 * w, x - 1.05 * w, base + 0.55 * w, x - 1.05 * w, base - 0.45 * h);
    ctx.bezierCurveTo(x - 1.05 * w, base - 0.6 * h, tx - 0.35 * w, base - 0.72 * h, tx, ty);
  }

  // A flame of three layers at (x, base), h high.
  function llama(ctx, e, x, base, h, t) {
    var semilla = 1.3;
    [['acento', 1, 0.85], ['acento2', 0.78, 0.95], ['acento3', 0.5, 1]].forEach(function (capa, c) {
      var hc = h * capa[1] * (0.93 + 0.07 * Math.sin(11 * t + 1.7 * c + semilla)), w = 0.2 * h * capa[1];
      var color = col(e, capa[0]);
      ctx.save();
      ctx.globalAlpha *= capa[2];
      ctx.fillStyle = color;
      ctx.shadowColor = color;
      ctx.shadowBlur = (c ? 0.5 : 1.2) * w;
      ctx.beginPath();
      lengua(ctx, x, base, w, hc, t, c);
      lengua(ctx, x - 0.75 * w, base, 0.55 * w, (0.55 + 0.1 * Math.sin(9 * t + c)) * hc, t, c + 2.1);
      lengua(ctx, x + 0.8 * w, base, 0.5 * w, (0.5 + 0.1 * Math.sin(8 * t + 2 * c)) * hc, t, c + 4.2);
      ctx.fill();
      ctx.restore();
    });
  }

  // The 90 confetti pieces tt seconds after the word lands, from (cx, cy).
  function confeti(ctx, e, sc, cx, cy, tt) {
    if (!(tt > 0 && tt <= 3.2)) return;
    var s = sc.s, U = Math.min(sc.W, sc.H), colores = ['acento', 'acento2', 'acento3', 'resaltado'];
    var arrastre = (1 - Math.exp(-2.2 * tt)) / 2.2;
    ctx.save();
    ctx.globalAlpha *= clamp(1.5 * (3.2 - tt));
    for (var i = 0; i < 90; i++) {
      var ang = -Math.PI / 2 + (hash(3.7 * i) - 0.5) * 1.5 * Math.PI, v = (0.5 + 0.8 * hash(5.1 * i)) * 1.1 * U;
      var x = cx + Math.cos(ang) * v * arrastre + 12 * s * Math.sin(3 * tt + i);
      var y = cy + Math.sin(ang) * v * arrastre + 0.275 * U * tt * tt;
      if (y > sc.H + 60 * s) continue;
      var lado = (16 + 16 * hash(9.9 * i)) * s;
      ctx.save();
      ctx.translate(x, y);
      ctx.rotate(tt * (3 + 7 * hash(i)) + i);
      ctx.scale(1, Math.cos(tt * (5 + 6 * hash(2.2 * i)) + i));
      ctx.fillStyle = col(e, colores[i % 4]);
      if (i % 4 === 0) { ctx.beginPath(); ctx.arc(0, 0, 0.3 * lado, 0, Math.PI * 2); ctx.fill(); }
      else ctx.fillRect(-lado / 2, -lado / 4, lado, lado / 2);
      ctx.restore();
    }
    ctx.restore();
  }

  // A giant word: golpe, tachar, a-mano, llama, recorte or confeti.
  COMP.palabra = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, W = sc.W, H = sc.H;
    var o = opcionesDe(e, 'palabra', { color: 'superficie', colorTrazo: 'acento', rolBloque: 'acento' });
    var v = textoDe(c.variante) || 'golpe';
    var fuente = rolDe(e, v === 'a-mano' ? 'mano' : 'grande', 'dato');
    var maxW = W * (sc.formato === 'h' ? 0.72 : 0.86) * (v === 'llama' ? 0.8 : v === 'recorte' ? 0.86 : 1);
    var texto = textoDe(c.palabra) || 'Palabra';
    var px0 = H * { h: 0.36, v: 0.15, c: 0.26 }[sc.formato];
    var m = caber(ctx, e, fuente, texto, px0, maxW, 2);
    if (m.alto > 0.44 * H) m = caber(ctx, e, fuente, texto, m.px * 0.44 * H / m.alto, maxW, 2);
    var fx = efectoGrande(e);
    if (e.componentes.palabra && e.componentes.palabra.color && fx.degradado) {
      fx = Object.assign({}, fx);
      delete fx.degradado;
    }
    var color = colorGrande(e, 'palabra');
    var detalle = textoDe(c.detalle);
    var detras = c.plano === 'detras' && !textoDe(c.posicion), cab = detras ? cabezaEscena(sc) : null;
    var pxDet = 0.9 * e.tamanos.subtitulo * s;
    function medidas(m) {
      var pad = v === 'recorte' ? [0.16 * m.px, 0.3 * m.px] : [0, 0];
      var llamaH = v === 'llama' ? Math.min(1.2 * m.lh, 0.34 * H) : 0;
      var ch = detalle ? chip(sc, detalle, 'principal', 0, 0, 'centro', 'texto', pxDet) : null;
      var separa = detalle ? 24 * s + (v === 'tachar' || v === 'a-mano' ? 0.12 * m.px : 0) : 0;
      var pw = m.ancho + 2 * pad[1], ph = m.alto + 2 * pad[0];
      return {
        m: m, pad: pad, llamaH: llamaH, ch: ch, separa: separa, pw: pw, ph: ph,
        w: Math.max(pw + (llamaH ? 1.1 * 0.7 * llamaH : 0), ch ? ch.b.w : 0),
        h: Math.max(ph, llamaH) + (ch ? separa + ch.h : 0),
      };
    }
    var d = medidas(m), x, y;
    sc.encoge = 1;
    if (cab) {
      var arriba = v === 'recorte' && d.ch ? d.ch.h + 30 * s : 0;
      var sobre = sobreCabeza(sc, d.pw, d.ph, 0.45, cab);
      if (sobre.k < 1) {
        sc.encoge = Math.max(0.35, sobre.k);
        d = medidas(caber(ctx, e, fuente, texto, m.px * sc.encoge, maxW, 2));
        sobre = sobreCabeza(sc, d.pw, d.ph, 0.45, cab);
      }
      x = sobre.x;
      y = sobre.y - arriba;
    } else {
      var p = zona(sc, c.plano === 'detras' ? 'arriba' : sc.formato === 'h' ? 'centro' : 'arriba', d.w, d.h);
      x = p.x + (d.w - d.pw - (d.llamaH ? 0.77 * d.llamaH : 0)) / 2;
      y = p.y + (v === 'recorte' && d.ch ? d.ch.h + d.separa : 0);
    }
    m = d.m;
    var placa = { x: x, y: y, w: d.pw, h: d.ph };
    var lineas = lineasCentradas(m, x + d.pad[1], y + d.pad[0], m.ancho);
    sc.ancla = placa;
    sc.palabra = { m: m, lineas: lineas, placa: placa };
    if (v === 'recorte') {
      sc.add({
        b: placa, sup: true, entrada: 'golpe',
        dibujar: function (cx, f) {
          var h = superficie(cx, e, placa, s, { rol: o.rolBloque, press: f.press, reg: f.reg, t: f.t });
          cx.save();
          cx.globalCompositeOperation = 'destination-out';
          cx.globalAlpha = 1;
          cx.translate(h.dx, h.dy);
          pintarLineas(cx, e, m, lineas, '#000000', { efecto: {} });
          cx.restore();
        },
      });
    } else {
      var entrada = v === 'a-mano' ? 'nada' : v === 'golpe' || v === 'llama' || v === 'confeti' || v === 'tachar' ? 'golpe' : undefined;
      // The word as one picture, unless a highlight grows in it.
      var marcado = m.lineas.some(function (l) { return l.palabras.some(function (w) { return w.hl; }); });
      var foto = marcado ? null : instantanea(placa, alcanceEfecto(fx, m.px), function (cx) {
        pintarLineas(cx, e, m, lineas, color, { efecto: fx });
      });
      sc.add({
        b: placa, entrada: entrada,
        dibujar: function (cx, f) {
          if (v === 'a-mano') {
            var q = ease.inOut3(f.pIn / 1.4);
            cx.beginPath();
            cx.rect(x - 10 * s, y - m.lh, (m.ancho + 20 * s) * q, m.alto + 2 * m.lh);
            cx.clip();
          }
          if (foto && !f.reg && !f.rgb) foto(cx);
          else pintarLineas(cx, e, m, lineas, color, { efecto: fx, reg: f.reg, rgb: f.rgb, pHl: f.pHl });
        },
      });
    }
    var grosor;
    if (v === 'tachar' || v === 'a-mano') {
      sc.nPasos = 1;
      var trazo = col(e, o.colorTrazo);
      if (v === 'tachar') {
        grosor = Math.max(6, 0.11 * m.px);
        sc.add({
          b: placa, paso: 0, entrada: 'nada',
          dibujar: function (cx, f) {
            lineas.forEach(function (q, k) {
              var yb = q.y - 0.33 * m.px, x0 = q.x - 18 * s, x1 = q.x + q.l.w + 18 * s;
              trazoMano(cx, [[x0, yb + 10 * s], [(x0 + x1) / 2, yb - 2 * s], [x1, yb - 12 * s]], ease.out3(f.pIn / 0.9), grosor, trazo, k + 1);
            });
          },
        });
      } else {
        grosor = Math.max(5, 0.07 * m.px);
        var ult = lineas[lineas.length - 1], izq = Math.min.apply(null, lineas.map(function (q) { return q.x; }));
        var pts = [];
        for (var i = 0; i < 13; i++) {
          pts.push([izq - 10 * s + (m.ancho + 30 * s) * i / 12, ult.y + 0.16 * m.px + 4 * s * Math.sin(0.9 * i) + 6 * s * i / 12]);
        }
        sc.add({ b: placa, paso: 0, entrada: 'nada', dibujar: function (cx, f) { trazoMano(cx, pts, ease.out3(f.pIn / 0.7), grosor, trazo); } });
      }
    }
    if (v === 'llama') {
      var fh = d.llamaH, fw = 0.7 * fh, ultima = lineas[lineas.length - 1];
      var fx0 = x + d.pw + 0.6 * fw, base = ultima.y;
      sc.add({ b: { x: fx0 - fw / 2, y: base - fh, w: fw, h: fh }, i: 0.6, entrada: 'desenfoque', dibujar: function (cx, f) { llama(cx, e, fx0, base, fh, f.t); } });
    }
    if (v === 'confeti') {
      var ccx = placa.x + placa.w / 2, ccy = placa.y + 0.45 * placa.h;
      sc.add({ i: 0, entrada: 'nada', dibujar: function (cx, f) { confeti(cx, e, sc, ccx, ccy, 0.6 * f.pIn - 0.1); } });
    }
    if (d.ch) {
      var ch = chip(sc, detalle, 'principal', placa.x + placa.w / 2,
        v === 'recorte' ? placa.y - d.separa - d.ch.h : placa.y + placa.h + d.separa, 'centro', 'texto', pxDet);
      sc.add({ b: ch.b, sup: true, i: 1.2, dibujar: ch.dibujar });
    }
  };

  // Rubber stamp: a turned double outline with worn ink.
  COMP.sello = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx;
    var o = opcionesDe(e, 'sello', { color: 'acento', giro: -12 });
    var fuente = rolDe(e, 'grande', 'titulo');
    var texto = (textoDe(c.texto) || 'No').toLocaleUpperCase('es');
    var px = 1.25 * e.tamanos.titulo * s;
    var m = caber(ctx, e, fuente, texto, px, sc.W * (sc.formato === 'h' ? 0.5 : 0.76), 2);
    px = m.px;
    var w = m.ancho + px, h = m.alto + 0.64 * px;
    var p = zona(sc, 'centro', w, h), box = { x: p.x, y: p.y, w: w, h: h };
    sc.ancla = box;
    var lineas = lineasCentradas(m, box.x, box.y + 0.32 * px, w);
    var semilla = 7.7 * texto.length, n = Math.floor(w * h / (260 * s * s)), lw = Math.max(4, 0.07 * px);
    var giro = typeof o.giro === 'number' ? o.giro : -12;
    sc.add({
      b: box, entrada: 'sello',
      dibujar: function (cx, f) {
        var color = col(e, o.color), mx = box.x + w / 2, my = box.y + h / 2;
        cx.translate(mx, my);
        cx.rotate(giro * Math.PI / 180);
        cx.translate(-mx, -my);
        cx.strokeStyle = color;
        cx.lineWidth = lw;
        rr(cx, box.x + lw / 2, box.y + lw / 2, w - lw, h - lw, 0.14 * px);
        cx.stroke();
        var d = 1.4 * lw;
        cx.lineWidth = 0.45 * lw;
        rr(cx, box.x + d, box.y + d, w - 2 * d, h - 2 * d, 0.08 * px);
        cx.stroke();
        pintarLineas(cx, e, m, lineas, color, { efecto: {}, reg: f.reg });
        cx.save();
        cx.globalCompositeOperation = 'destination-out';
        for (var i = 0; i < n; i++) {
          cx.globalAlpha = 0.35 + 0.65 * hash(5.1 * i + semilla);
          cx.beginPath();
          cx.arc(box.x + hash(1.7 * i + semilla) * w, box.y + hash(3.9 * i + semilla) * h, (0.6 + 2.6 * hash(2.3 * i + semilla)) * s, 0, Math.PI * 2);
          cx.fill();
        }
        cx.restore();
      },
    });
  };

  // The values of a countdown: from numero (1 to 10; 3 when missing or 0)
  // down to 1, then the final word when there is one.
  function valoresCuenta(c) {
    var n = Math.floor(Number(textoDe(c.numero)));
    if (!isFinite(n) || n === 0) n = 3;
    n = clamp(n, 1, 10);
    var out = [];
    for (var k = n; k >= 1; k--) out.push(String(k));
    if (textoDe(c.final)) out.push(textoDe(c.final));
    return out;
  }

  // A flip-clock countdown, one flap per step.
  COMP.cuenta = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx;
    var o = opcionesDe(e, 'cuenta', { rol: 'principal', rolFinal: 'acento' });
    var fuente = rolDe(e, 'grande', 'dato');
    var valores = valoresCuenta(c), hayFinal = !!textoDe(c.final);
    sc.nPasos = valores.length;
    var px = e.tamanos.dato * s * (sc.formato === 'v' ? 0.85 : 1);
    var medidos = valores.map(function (v) { return caber(ctx, e, fuente, v, px, 0.7 * sc.W, 1); });
    var ancho = Math.max.apply(null, medidos.map(function (m) { return m.ancho; }));
    var w = ancho + 0.7 * px, h = 1.05 * medidos[0].lh + 0.3 * px;
    var pos = null;
    if (!textoDe(c.posicion)) {
      var sobre = sobreCabeza(sc, w, h, -0.08);
      if (sobre && sobre.k >= 0.98) pos = sobre;
    }
    pos = pos || zona(sc, 'arriba', w, h);
    var box = { x: pos.x, y: pos.y, w: w, h: h }, medio = box.y + h / 2;
    sc.ancla = box;
    function rolDeValor(k) { return hayFinal && k === valores.length - 1 ? o.rolFinal : o.rol; }
    function mitad(cx, k, arriba, escalaY) {
      var r = rolDeValor(k), m = medidos[k], l = m.lineas[0];
      cx.save();
      cx.beginPath();
      if (arriba) cx.rect(box.x - 4 * s, box.y - 4 * s, w + 8 * s, medio - box.y + 4 * s);
      else cx.rect(box.x - 4 * s, medio, w + 8 * s, h);
      cx.clip();
      if (escalaY !== undefined) { cx.translate(0, medio); cx.scale(1, Math.max(0.001, escalaY)); cx.translate(0, -medio); }
      superficie(cx, e, box, s, { rol: r, sup: { sombra: { tipo: 'ninguna' } } });
      if (l) dibujarLinea(cx, e, m, l, box.x + (w - l.w) / 2, linBase(m, medio - m.lh / 2), rol(e, r).tinta, { efecto: {} });
      cx.restore();
    }
    sc.add({
      b: box, sup: true,
      dibujar: function (cx, f) {
        var k = 0;
        f.pasos.forEach(function (tp, j) { if (f.t >= tp) k = j; });
        var q = k > 0 ? (f.t - f.pasos[k]) / 0.3 : 1;
        cx.save();
        cx.shadowColor = conOpacidad(col(e, 'sombra'), 0.4);
        cx.shadowBlur = 30 * s;
        cx.shadowOffsetY = 12 * s;
        rr(cx, box.x, box.y, w, h, radioDe(e.superficie.radio, h, s));
        cx.fillStyle = rol(e, rolDeValor(k)).fondo;
        cx.fill();
        cx.restore();
        if (q >= 1) { mitad(cx, k, true); mitad(cx, k, false); }
        else {
          mitad(cx, k, true);
          mitad(cx, k - 1, false);
          if (q < 0.5) mitad(cx, k - 1, true, 1 - ease.in3(2 * q));
          else mitad(cx, k, false, ease.out3(2 * q - 1));
        }
        cx.fillStyle = conOpacidad(col(e, 'sombra'), 0.45);
        var g = Math.max(2, 3 * s);
        cx.fillRect(box.x, medio - g / 2, w, g);
      },
    });
  };

  // A copy of the style whose font role draws with thin tubes.
  function conPesoMaximo(e, r, peso) {
    var f = Object.assign({}, entradaFuente(e, r));
    f.peso = Math.min(f.peso || 400, peso);
    var c = Object.assign({}, e, { fuentes: Object.assign({}, e.fuentes) });
    c.fuentes[r] = f;
    return c;
  }

  // The lit cells of a text on an LED board: the text drawn once in white
  // on a hidden canvas and sampled at each cell's centre. None where no
  // document exists.
  function celdasLed(e, m, paso) {
    if (typeof document === 'undefined' || !document.createElement) return [];
    var cv = document.createElement('canvas');
    var W = Math.ceil(m.ancho + 2 * paso), H = Math.ceil(m.alto + 2 * paso);
    cv.width = Math.max(1, W);
    cv.height = Math.max(1, H);
    var cx = cv.getContext('2d');
    if (!cx) return [];
    lineasCentradas(m, paso, paso, m.ancho).forEach(function (q) { dibujarLinea(cx, e, m, q.l, q.x, q.y, '#ffffff', { efecto: {} }); });
    var datos = cx.getImageData(0, 0, cv.width, cv.height).data, out = [];
    for (var y = paso / 2; y < H; y += paso) {
      for (var x = paso / 2; x < W; x += paso) {
        if (datos[(Math.floor(y) * cv.width + Math.floor(x)) * 4 + 3] > 100) out.push([x - paso, y - paso]);
      }
    }
    return out;
  }

  // A light sign over a darkened video: neon tubes or an LED board.
  COMP.letrero = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, W = sc.W, H = sc.H;
    var o = opcionesDe(e, 'letrero', { color: 'acento', oscurecer: 0.62 });
    var v = textoDe(c.variante) === 'puntos' ? 'puntos' : 'neon';
    var fuente = rolDe(e, 'grande', 'titulo');
    var es = v === 'neon' ? conPesoMaximo(e, fuente, 300) : e;
    var texto = textoDe(c.texto) || 'Abierto';
    var maxW = W * (sc.formato === 'h' ? 0.7 : 0.86);
    var m = caber(ctx, es, fuente, texto, H * (sc.formato === 'h' ? 0.2 : 0.09), maxW, 2);
    var detras = c.plano === 'detras' && !textoDe(c.posicion), cab = detras ? cabezaEscena(sc) : null, pos;
    if (cab) {
      pos = sobreCabeza(sc, m.ancho, m.alto, 0.4, cab);
      if (pos.k < 1) {
        m = caber(ctx, es, fuente, texto, m.px * Math.max(0.4, pos.k), maxW, 2);
        pos = sobreCabeza(sc, m.ancho, m.alto, 0.4, cab);
      }
    } else pos = zona(sc, 'arriba', m.ancho, m.alto);
    var box = { x: pos.x, y: pos.y, w: m.ancho, h: m.alto };
    sc.ancla = box;
    var lineas = lineasCentradas(m, box.x, box.y, m.ancho);
    var oscurecer = typeof o.oscurecer === 'number' ? o.oscurecer : 0.62;
    var ccx = box.x + box.w / 2, ccy = box.y + box.h / 2;
    sc.add({
      b: { x: 0, y: 0, w: W, h: H }, i: 0, detras: true, entrada: 'nada', salida: 'nada',
      dibujar: function (cx, f) {
        var a = oscurecer * clamp(f.pIn / 0.6) * (1 - clamp(2 * f.salida));
        if (!(a > 0)) return;
        var g = cx.createRadialGradient(ccx, ccy, 0.1 * Math.min(W, H), ccx, ccy, 0.8 * Math.max(W, H));
        g.addColorStop(0, 'rgba(0,0,0,' + 0.6 * a + ')');
        g.addColorStop(1, 'rgba(0,0,0,' + a + ')');
        cx.fillStyle = g;
        cx.fillRect(0, 0, W, H);
      },
    });
    var color = col(e, o.color);
    if (v === 'neon') {
      // Each letter on its own, in reading order; a word gap counts as one.
      var letras = [], n = 0;
      setFont(ctx, es, fuente, m.px);
      lineas.forEach(function (q) {
        q.l.palabras.forEach(function (p, k) {
          if (k > 0) n++;
          Array.from(p.t).forEach(function (ch, j) {
            var antes = Array.from(p.t).slice(0, j).join('');
            letras.push({ t: ch, x: q.x + p.x + ctx.measureText(antes).width, y: q.y, n: n++ });
          });
        });
        n++;
      });
      var total = Math.max(1, n - 1);
      // A lit tube: three glows, the last nearly white. Each letter's is
      // drawn once as a picture where a document exists (glowing text is
      // slow to draw anew in every frame).
      var encender = function (cx, l) {
        setFont(cx, es, fuente, m.px);
        cx.textBaseline = 'alphabetic';
        cx.textAlign = 'left';
        cx.shadowColor = color;
        [0.55, 0.2, 0.05].forEach(function (b, k) {
          cx.shadowBlur = b * m.px;
          cx.fillStyle = k === 2 ? mezcla(color, '#ffffff', 0.6) : color;
          cx.fillText(l.t, l.x, l.y);
        });
      };
      letras.forEach(function (l) {
        var ancho = ctx.measureText(l.t).width;
        l.foto = instantanea({ x: l.x, y: l.y - m.px, w: ancho, h: 1.3 * m.px }, 0.8 * m.px, function (cx) { encender(cx, l); });
      });
      sc.add({
        b: box, i: 0, entrada: 'nada',
        dibujar: function (cx, f) {
          var q = clamp((f.pIn - 0.5) / 1.4), lit = Math.floor(total * q);
          setFont(cx, es, fuente, m.px);
          cx.textBaseline = 'alphabetic';
          cx.textAlign = 'left';
          cx.fillStyle = conOpacidad(color, 0.16);
          letras.forEach(function (l) { cx.fillText(l.t, l.x, l.y); });
          var alfa = cx.globalAlpha;
          letras.forEach(function (l) {
            if (l.n >= lit) return;
            var a = l.n >= lit - 2 ? (hash(Math.floor(30 * f.t) + l.n) > 0.35 ? 1 : 0.25)
              : hash(Math.floor(6 * f.t) + 7 * l.n) > 0.97 ? 0.5 : 1;
            cx.save();
            cx.globalAlpha = alfa * a;
            if (l.foto) l.foto(cx);
            else encender(cx, l);
            cx.restore();
          });
        },
      });
    } else {
      var paso = Math.max(5, m.px / 11), celdas = celdasLed(es, m, paso), r = 0.42 * paso;
      sc.add({
        b: box, i: 0, entrada: 'nada',
        dibujar: function (cx, f) {
          var q = clamp((f.pIn - 0.5) / 1.4), hasta = box.w * q, t10 = Math.floor(10 * f.t);
          var lit = [], apagadas = [];
          celdas.forEach(function (p) { (p[0] <= hasta && hash(t10 + 0.13 * p[0]) > 0.04 ? lit : apagadas).push(p); });
          function puntos(lista, radio) {
            cx.beginPath();
            lista.forEach(function (p) { cx.moveTo(box.x + p[0] + radio, box.y + p[1]); cx.arc(box.x + p[0], box.y + p[1], radio, 0, Math.PI * 2); });
            cx.fill();
          }
          cx.save();
          cx.fillStyle = conOpacidad(color, 0.09);
          puntos(apagadas, r);
          cx.fillStyle = color;
          cx.shadowColor = color;
          cx.shadowBlur = 3.5 * r;
          puntos(lit, r);
          cx.shadowBlur = 0;
          cx.globalAlpha *= 0.75;
          cx.fillStyle = '#ffffff';
          puntos(lit, 0.45 * r);
          cx.restore();
        },
      });
    }
  };

  var PUNTERO = [[0, 0], [0, 1], [0.28, 0.75], [0.5, 1.12], [0.64, 1.05], [0.45, 0.68], [0.78, 0.68]];

  // An editor's selection box with handles; a cursor grabs its corner and enlarges the figure.
  COMP.seleccion = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx;
    var o = opcionesDe(e, 'seleccion', { color: 'acento2' });
    var fuente = rolDe(e, 'grande', 'dato');
    sc.nPasos = 1;
    var m = caber(ctx, e, fuente, textoDe(c.texto) || '10×', e.tamanos.dato * s * (sc.formato === 'v' ? 0.7 : 0.8), 0.5 * sc.W, 1);
    var bw = 1.6 * m.ancho, bh = 1.6 * m.alto, p = zona(sc, 'centro', bw, bh);
    var mx = p.x + bw / 2, my = p.y + bh / 2, l = m.lineas[0];
    sc.ancla = { x: mx - m.ancho / 2, y: my - m.alto / 2, w: m.ancho, h: m.alto };
    var fx = efectoGrande(e), claro = masClaro(col(e, 'superficie'), col(e, 'sobreSuperficie'));
    function zoom(f) { return 1 + 0.55 * ease.inOut3(clamp((f.t - f.pasos[0] - 0.35) / 0.7)); }
    sc.add({
      b: sc.ancla,
      dibujar: function (cx, f) {
        var k = zoom(f);
        cx.translate(mx, my);
        cx.scale(k, k);
        cx.translate(-mx, -my);
        if (l) dibujarLinea(cx, e, m, l, mx - l.w / 2, linBase(m, my - m.lh / 2), claro, { efecto: fx, reg: f.reg, rgb: f.rgb });
      },
    });
    sc.add({
      b: sc.ancla, entrada: 'nada',
      dibujar: function (cx, f) {
        var t1 = f.pasos[0], k = zoom(f), color = col(e, o.color);
        var w = m.ancho * k + 30 * s, h = 0.9 * m.lh * k + 20 * s, x = mx - w / 2, y = my - h / 2;
        var a = clamp((f.t - Math.min(t1 - 0.4, 0.8)) / 0.2);
        if (a > 0) {
          cx.save();
          cx.globalAlpha *= a;
          cx.strokeStyle = color;
          cx.lineWidth = Math.max(2, 3 * s);
          cx.strokeRect(x, y, w, h);
          var hs = 14 * s;
          [[0, 0], [0.5, 0], [1, 0], [0, 0.5], [1, 0.5], [0, 1], [0.5, 1], [1, 1]].forEach(function (q) {
            cx.fillStyle = '#ffffff';
            cx.fillRect(x + q[0] * w - hs / 2, y + q[1] * h - hs / 2, hs, hs);
            cx.strokeRect(x + q[0] * w - hs / 2, y + q[1] * h - hs / 2, hs, hs);
          });
          cx.restore();
        }
        var u = ease.inOut3(clamp((f.t - (t1 - 0.6)) / 0.6));
        var px = x + w + (1 - u) * 0.18 * sc.W, py = y + h + (1 - u) * 0.2 * sc.H;
        var L = 46 * s * (f.t >= t1 && f.t <= t1 + 1.1 ? 0.9 : 1);
        cx.save();
        cx.shadowColor = 'rgba(0,0,0,0.4)';
        cx.shadowBlur = 10 * s;
        cx.shadowOffsetY = 4 * s;
        pintarPoligono(cx, PUNTERO.map(function (q) { return [px + q[0] * L, py + q[1] * L]; }));
        cx.fillStyle = '#ffffff';
        cx.fill();
        cx.shadowColor = 'rgba(0,0,0,0)';
        cx.strokeStyle = '#111111';
        cx.lineWidth = Math.max(1.5, 2.5 * s);
        cx.lineJoin = 'round';
        cx.stroke();
        cx.restore();
      },
    });
  };

  // The point of a stroke: two percentages of the frame, else the centre.
  function puntoDe(sc) {
    var v = numerosDe(sc.c.punto);
    if (v.length >= 2) return [clamp(v[0], 0, 100) / 100 * sc.W, clamp(v[1], 0, 100) / 100 * sc.H];
    return null;
  }

  // The curved arrow toward a point, from the side with more room: from the
  // left of a point in the right half.
  function flechaHacia(sc, p) {
    var U = Math.min(sc.W, sc.H), L = 0.34 * U, lado = p[0] > sc.W / 2 ? -1 : 1;
    var A = [p[0] + 1.1 * L * lado, p[1] - 0.55 * L], M = [p[0] + 0.55 * L * lado, p[1] - 0.75 * L], B = [p[0] + 0.12 * L * lado, p[1] - 0.12 * L];
    var pts = [];
    for (var i = 0; i <= 20; i++) {
      var t = i / 20, u = 1 - t;
      pts.push([u * u * A[0] + 2 * u * t * M[0] + t * t * B[0], u * u * A[1] + 2 * u * t * M[1] + t * t * B[1]]);
    }
    var a = pts[19], dir = Math.atan2(B[1] - a[1], B[0] - a[0]), h = 0.05 * U;
    return {
      lado: lado, A: A, curva: pts,
      puntas: [-2.5, 2.5].map(function (g) { return [B, [B[0] + Math.cos(dir + g) * h, B[1] + Math.sin(dir + g) * h]]; }),
    };
  }

  function estrella(cx, cy, r, puntas, dentro) {
    var out = [];
    for (var k = 0; k <= 2 * puntas; k++) {
      var a = -Math.PI / 2 + k * Math.PI / puntas, rr = k % 2 ? dentro * r : r;
      out.push([cx + Math.cos(a) * rr, cy + Math.sin(a) * rr]);
    }
    return out;
  }

  // The doodles around a centre of radii rx, ry: each piece with its
  // start and length in entrance units, colour, width and strokes.
  function garabatos(sc, cx, cy, rx, ry, ancho, color, cara) {
    var e = sc.e, fino = 0.75 * ancho, piezas = [], i, pts = [];
    function rot(x, y, g) { return [cx + x * Math.cos(g) - y * Math.sin(g), cy + x * Math.sin(g) + y * Math.cos(g)]; }
    for (i = 0; i < 65; i++) {
      var a = -2.2 + 1.08 * 2 * Math.PI * i / 64, k = 1 + 0.07 * i / 64;
      pts.push(rot(rx * k * Math.cos(a), ry * k * Math.sin(a), -0.12));
    }
    piezas.push({ desde: 0, dura: 0.75, color: color, ancho: fino, trazos: [pts] });
    piezas.push({
      desde: 0.55, dura: 0.35, color: color, ancho: fino,
      trazos: [-2.35, -2.05, -1.75, -1.39, -1.09, -0.79].map(function (a) {
        return [[cx + 1.16 * rx * Math.cos(a), cy + 1.16 * ry * Math.sin(a)], [cx + 1.42 * rx * Math.cos(a), cy + 1.42 * ry * Math.sin(a)]];
      }),
    });
    var re = 0.32 * rx, margen = 0.4 * sc.m;
    function dentro(x, y, r) { return [clamp(x, margen + r, sc.W - margen - r), clamp(y, margen + r, sc.H - margen - r)]; }
    var libres = [];
    var c1 = dentro(cx + 1.5 * rx, cy - 0.3 * ry, re);
    libres.push({ desde: 0.85, dura: 0.45, color: color, ancho: ancho, r: re, c: c1, trazos: [estrella(c1[0], c1[1], re, 5, 0.45)] });
    var rs = 0.27 * rx, c2 = dentro(cx - 1.5 * rx, cy + 0.05 * ry, rs), esp = [];
    for (i = 0; i <= 48; i++) { var g = 2.3 * 2 * Math.PI * i / 48; esp.push([c2[0] + Math.cos(g) * rs * i / 48, c2[1] + Math.sin(g) * rs * i / 48]); }
    libres.push({ desde: 1.05, dura: 0.5, color: color, ancho: ancho, r: rs, c: c2, trazos: [esp] });
    var rb = 0.6 * re, c3 = dentro(cx + 1.12 * rx, cy - 1.2 * ry, rb);
    libres.push({ desde: 1.35, dura: 0.3, color: col(e, 'acento2'), ancho: fino, r: rb, c: c3, trazos: [estrella(c3[0], c3[1], rb, 4, 0.3)] });
    var rc = 0.55 * re, c4 = dentro(cx - 1.15 * rx, cy - 1.1 * ry, rc), cor = [];
    for (i = 0; i <= 40; i++) {
      var q = 2 * Math.PI * i / 40, u = 0.065 * rc;
      cor.push([c4[0] + 16 * Math.pow(Math.sin(q), 3) * u, c4[1] - (13 * Math.cos(q) - 5 * Math.cos(2 * q) - 2 * Math.cos(3 * q) - Math.cos(4 * q)) * u]);
    }
    libres.push({ desde: 1.55, dura: 0.45, color: col(e, 'acento2'), ancho: fino, r: rc, c: c4, trazos: [cor] });
    libres.forEach(function (pz) {
      if (cara && cubreCara(cara, { x: pz.c[0] - pz.r, y: pz.c[1] - pz.r, w: 2 * pz.r, h: 2 * pz.r }) >= 0.02) return;
      piezas.push(pz);
    });
    return piezas;
  }

  // A piece of several strokes draws them one after another.
  function pintarPieza(ctx, pz, p, semilla) {
    var n = pz.trazos.length;
    pz.trazos.forEach(function (pts, k) { trazoMano(ctx, pts, clamp(p * n - k), pz.ancho, pz.color, semilla + k); });
  }

  // Hand-drawn strokes toward a point: an arrow, a circle, an underline, or doodles around the head.
  COMP.trazo = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, W = sc.W, H = sc.H;
    var o = opcionesDe(e, 'trazo', { color: 'acento' });
    var v = textoDe(c.variante);
    if (['circulo', 'subrayado', 'garabatos'].indexOf(v) < 0) v = 'flecha';
    sc.nPasos = 1;
    var dado = puntoDe(sc), p = dado || [W / 2, H * (sc.formato === 'v' ? 0.42 : 0.46)];
    var ancho = Math.max(6, 12 * s), U = Math.min(W, H), color = col(e, o.color);
    var etiqueta = textoDe(c.texto), fuente = rolDe(e, 'mano', 'titulo');
    var ml = etiqueta ? caber(ctx, e, fuente, etiqueta, 2 * e.tamanos.subtitulo * s, 0.5 * W, 2) : null;
    var fx = efectoGrande(e);
    function sombra(cx) { cx.shadowColor = conOpacidad(col(e, 'sombra'), 0.35); cx.shadowBlur = 8 * s; }
    function pintarEtiqueta(cx, x, y, a) {
      if (!ml || !(a > 0)) return;
      var g = 0.4 * sc.m;
      x = clamp(x, g, Math.max(g, W - ml.ancho - g));
      y = clamp(y, g, Math.max(g, H - ml.alto - g));
      cx.save();
      cx.globalAlpha *= a;
      pintarLineas(cx, e, ml, lineasCentradas(ml, x, y, ml.ancho), color, { efecto: fx });
      cx.restore();
    }
    var r = 0.13 * U, pts = [], i, etq;
    if (v === 'garabatos') {
      var cab = dado ? null : cabezaOSupuesta(sc), real = cab && !cab.supuesta ? cab.cara : null;
      var gx = dado ? p[0] : cab.x + cab.w / 2, gy = dado ? p[1] : cab.y + cab.h / 2;
      var rx = dado ? 0.16 * U : 0.8 * cab.w, ry = dado ? 0.14 * U : 0.66 * cab.h;
      var piezas = garabatos(sc, gx, gy, rx, ry, ancho, color, real);
      sc.ancla = { x: gx - rx, y: gy - ry, w: 2 * rx, h: 2 * ry };
      var garabatear = function (cx, pIn) {
        cx.save();
        sombra(cx);
        piezas.forEach(function (pz, k) { pintarPieza(cx, pz, ease.out3((pIn - pz.desde) / pz.dura), 2 + k); });
        cx.restore();
        if (ml) pintarEtiqueta(cx, gx - ml.ancho / 2, gy + 1.3 * ry, clamp((pIn - 1.2) * 3));
      };
      // Once every piece is drawn the doodles only follow the face: one
      // picture of them, made now, stands for them (strokes with shadows
      // are slow to draw anew in every frame).
      var fin = Math.max.apply(null, piezas.map(function (pz) { return pz.desde + pz.dura; }).concat([1.2 + 1 / 3]));
      var todos = [[gx - 2 * rx, gy - 1.6 * ry], [gx + 2 * rx, gy + 1.6 * ry]];
      piezas.forEach(function (pz) { pz.trazos.forEach(function (pts) { todos = todos.concat(pts); }); });
      if (ml) todos.push([gx - ml.ancho / 2, gy + 1.3 * ry + ml.alto], [gx + ml.ancho / 2, gy + 1.3 * ry]);
      var xs = todos.map(function (q) { return q[0]; }), ys = todos.map(function (q) { return q[1]; });
      var x0 = Math.min.apply(null, xs), y0 = Math.min.apply(null, ys);
      var hecho = instantanea({ x: x0, y: y0, w: Math.max.apply(null, xs) - x0, h: Math.max.apply(null, ys) - y0 },
        ancho + 12 * s + (ml ? alcanceEfecto(fx, ml.px) : 0), function (cx) { garabatear(cx, fin); });
      sc.add({
        b: sc.ancla, paso: 0, entrada: 'nada',
        dibujar: function (cx, f) {
          var mov = dado ? { x: 0, y: 0 } : seguirCara(sc, f.t);
          cx.translate(mov.x, mov.y);
          if (hecho && f.pIn >= fin) hecho(cx);
          else garabatear(cx, f.pIn);
        },
      });
      return;
    }
    var flecha = null;
    if (v === 'circulo') {
      for (i = 0; i < 49; i++) {
        var a = -0.6 * Math.PI + 1.1 * 2 * Math.PI * i / 48, k = r * (1 + 0.08 * i / 48);
        pts.push([p[0] + 1.2 * k * Math.cos(a), p[1] + 0.88 * k * Math.sin(a)]);
      }
      etq = [p[0] + 1.25 * r, p[1] - 1.1 * r];
    } else if (v === 'subrayado') {
      for (i = 0; i < 15; i++) pts.push([p[0] - 0.16 * U + 0.32 * U * i / 14, p[1] + 4 * s * Math.sin(0.8 * i) + 0.5 * s * i]);
      etq = [pts[0][0], p[1] + 30 * s];
    } else {
      flecha = flechaHacia(sc, p);
      pts = flecha.curva;
      if (ml) etq = [flecha.A[0] - (flecha.lado < 0 ? 0.85 : 0.15) * ml.ancho, flecha.A[1] - 14 * s - ml.alto];
    }
    var xs = pts.map(function (q) { return q[0]; }), ys = pts.map(function (q) { return q[1]; });
    var x0 = Math.min.apply(null, xs), y0 = Math.min.apply(null, ys);
    sc.ancla = { x: x0, y: y0, w: Math.max.apply(null, xs) - x0, h: Math.max.apply(null, ys) - y0 };
    sc.flecha = flecha;
    sc.add({
      b: sc.ancla, paso: 0, entrada: 'nada',
      dibujar: function (cx, f) {
        cx.save();
        sombra(cx);
        trazoMano(cx, pts, ease.out3(f.pIn / 1.1), ancho, color, 2);
        if (flecha && f.pIn >= 1.1) {
          var q = clamp((f.pIn - 1.1) / 0.3);
          flecha.puntas.forEach(function (pt, k) { trazoMano(cx, pt, q, ancho, color, 5 + k); });
        }
        cx.restore();
        if (ml && etq) pintarEtiqueta(cx, etq[0], etq[1], clamp((f.pIn - 0.4) * 3));
      },
    });
  };

  // The symbols of the falling keys: split at spaces, "|" and commas, 24 at most.
  function simbolosDe(texto) {
    var v = String(textoDe(texto) || 'Ctrl C V Z Enter Esc Tab Alt').split(/[\s|,]+/).filter(Boolean).slice(0, 24);
    return v.length ? v : ['Ctrl'];
  }

  // Where key k is at t (its top), or null while it waits or once its
  // last fall is over: a fall starts only within 75 % of the layer.
  function caidaDe(k, t, dur, H) {
    var tau = t - k.retraso;
    if (tau < 0) return null;
    var ciclo = (H + 3 * k.lado) / k.velocidad, n = Math.floor(tau / ciclo);
    if (k.retraso + n * ciclo > 0.75 * dur) return null;
    var u = tau - n * ciclo;
    return { y: -1.5 * k.lado + u * k.velocidad, giro: k.giro0 + k.giro * tau };
  }

  // Keys raining down, again and again.
  COMP.lluvia = function (sc) {
    var e = sc.e, c = sc.c, ctx = sc.ctx, W = sc.W, H = sc.H, U = Math.min(W, H);
    var simbolos = simbolosDe(c.simbolos), fuente = rolDe(e, 'mono', 'etiqueta');
    var teclas = [];
    for (var i = 0; i < (sc.formato === 'v' ? 26 : 32); i++) {
      var lado = (0.7 + 0.6 * hash(4.1 * i)) * 0.1 * U, t = simbolos[i % simbolos.length];
      var m = medirTexto(ctx, e, fuente, t, 0.42 * lado, Infinity);
      teclas.push({
        t: t, m: m, lado: lado, w: Math.max(lado, m.ancho + 0.6 * lado), x: hash(2.7 * i) * W,
        retraso: 1.6 * hash(6.1 * i), velocidad: (0.55 + 0.6 * hash(1.3 * i)) * H,
        giro: (hash(8.8 * i) - 0.5) * 1.4, giro0: (hash(3.9 * i) - 0.5) * 0.8,
      });
    }
    sc.teclas = teclas;
    sc.ancla = null;
    var tinta = rol(e, 'principal').tinta, sup = { relleno: 'tecla', sombra: { tipo: 'canto', y: 7 }, radio: 10 };
    sc.add({
      b: { x: 0, y: 0, w: W, h: H }, i: 0, entrada: 'nada', salida: 'nada',
      dibujar: function (cx, f) {
        cx.globalAlpha *= 1 - clamp(1.5 * f.salida);
        teclas.forEach(function (k) {
          var q = caidaDe(k, f.t, f.dur, H);
          if (!q) return;
          cx.save();
          cx.translate(k.x, q.y + k.lado / 2);
          cx.rotate(q.giro);
          var box = { x: -k.w / 2, y: -k.lado / 2, w: k.w, h: k.lado };
          var d = superficie(cx, e, box, 0.6 * sc.s, { rol: 'principal', sup: sup, t: f.t });
          var l = k.m.lineas[0];
          if (l) dibujarLinea(cx, e, k.m, l, -l.w / 2 + d.dx, 0.3 * k.m.px + d.dy, tinta, { efecto: {} });
          cx.restore();
        });
      },
    });
  };

  // ==== 6. Panel effects ====

  // The base text size of a panel: the style's text size times the factor
  // of the horizontal format or of the others.
  function pxPanel(sc, h, otro) { return sc.e.tamanos.texto * sc.s * (sc.formato === 'h' ? h : otro); }

  // The plate padding scaled by a factor, as [vertical, horizontal].
  function paddingPor(sc, k) { return paddingDe(sc.e).map(function (v) { return v * sc.s * k; }); }

  // The colours of ticked marks: the style's "bien" when it is a hex
  // colour (with an ink that reads on it), else a plate role.
  function marcaDe(e, rolMarca) {
    var bien = e.color && e.color.bien;
    if (esHex(bien)) return { fondo: bien, tinta: luminancia(bien) > 150 ? '#111111' : '#ffffff' };
    return rol(e, rolMarca);
  }

  // The ink of a text on a fill: dark on a light colour, white on a dark one.
  function tintaSobre(c, umbral) { return esHex(c) && luminancia(c) > umbral ? '#111111' : '#ffffff'; }

  // The first line of a measured text at (x, baseline y).
  function linea0(ctx, e, m, x, y, color, opts) {
    var l = m.lineas[0];
    if (l) dibujarLinea(ctx, e, m, l, x, y, color, opts || { efecto: {} });
  }

  // Measured lines painted from a top, left-aligned.
  function pintarBloque(ctx, e, m, x, top, color, opts) {
    m.lineas.forEach(function (l, k) { dibujarLinea(ctx, e, m, l, x, linBase(m, top + k * m.lh), color, opts); });
  }

  // A checklist ticked at its steps: casillas, interruptores, pildoras or recibo.
  COMP.lista = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, hz = sc.formato === 'h';
    var o = opcionesDe(e, 'lista', { rol: 'principal', rolMarca: 'acento' });
    var v = textoDe(c.variante);
    if (['interruptores', 'pildoras', 'recibo'].indexOf(v) < 0) v = 'casillas';
    var items = lineasDe(c.elementos, 8);
    if (!items.length) items = ['Primero', 'Segundo', 'Tercero'];
    sc.nPasos = items.length;
    var px = pxPanel(sc, 1.45, 1.6) * (v === 'recibo' ? 0.85 : 1), P = paddingPor(sc, 1.15);
    var control = (v === 'interruptores' ? 1.9 : 1.05) * px;
    var antes = v === 'recibo' ? 2.2 * px : control + 0.6 * px;
    var fuente = v === 'recibo' ? 'etiqueta' : 'texto';
    var interior = sc.W * (hz ? 0.42 : 0.86) - 2 * P[1];
    var maxW = interior - (v === 'pildoras' ? 2.7 * px : antes);
    var ms = items.map(function (t) { return caber(ctx, e, fuente, t, px, maxW, 2); });
    var titulo = textoDe(c.titulo);
    var mt = titulo ? caber(ctx, e, 'titulo', titulo, 1.05 * px, interior, 2) : null;
    var gap = 0.62 * px, marca = marcaDe(e, o.rolMarca), tinta = rol(e, o.rol).tinta;
    var cabeza = mt ? mt.alto + (v === 'recibo' ? 1.5 : 1.1) * gap : 0;
    var altos, anchos, w, h;
    if (v === 'pildoras') {
      altos = ms.map(function (m) { return Math.max(m.alto, 1.1 * px) + 0.9 * px; });
      anchos = ms.map(function (m) { return m.ancho + 2.7 * px; });
      w = Math.max.apply(null, anchos.concat([mt ? mt.ancho : 0]));
      h = cabeza + altos.reduce(function (a, b) { return a + b; }, 0) + 0.8 * gap * (items.length - 1);
    } else {
      altos = ms.map(function (m) { return Math.max(m.alto, control * (v === 'interruptores' ? 0.55 : 1)); });
      anchos = ms.map(function (m) { return antes + m.ancho; });
      w = Math.max.apply(null, anchos.concat([mt ? mt.ancho : 0])) + 2 * P[1];
      h = 2 * P[0] + cabeza + altos.reduce(function (a, b) { return a + b; }, 0) + gap * (items.length - 1);
    }
    var p = zona(sc, hz ? 'derecha' : 'abajo', w, h), box = { x: p.x, y: p.y, w: w, h: h };
    sc.ancla = box;
    var tops = [], y = box.y + (v === 'pildoras' ? 0 : P[0]) + cabeza;
    altos.forEach(function (a) { tops.push(y); y += a + (v === 'pildoras' ? 0.8 : 1) * gap; });
    if (v === 'recibo') {
      sc.add({
        b: box, sup: true,
        dibujar: function (cx, f) { recibo(cx, sc, box, o, mt, ms, altos, tops, P, gap, f); },
      });
      return;
    }
    if (v !== 'pildoras') sc.add(placa(sc, box, o.rol));
    if (mt) {
      var tTop = box.y + (v === 'pildoras' ? 0 : P[0]);
      sc.add({ b: { x: box.x, y: tTop, w: w, h: mt.alto }, i: 0.5, dibujar: function (cx, f) {
        pintarBloque(cx, e, mt, v === 'pildoras' ? box.x : box.x + P[1], tTop, v === 'pildoras' ? masClaro(col(e, 'superficie'), col(e, 'sobreSuperficie')) : tinta, { reg: f.reg, efecto: v === 'pildoras' ? fxLegible(e, 'titulo') : undefined });
      } });
    }
    ms.forEach(function (m, k) {
      var top = tops[k], alto = altos[k];
      if (v === 'pildoras') {
        var pw = anchos[k], pb = { x: textoDe(c.posicion) === 'izquierda' ? box.x : box.x + (w - pw) / 2, y: top, w: pw, h: alto };
        sc.add({
          b: pb, i: 0.6 * k, sup: true, cta: true, pressPaso: k,
          dibujar: function (cx, f) {
            var paso = f.pasos[k], hecho = f.t >= paso, r = hecho ? o.rolMarca : o.rol;
            var d = superficie(cx, e, pb, s, { rol: r, sup: { radio: 'pildora' }, press: f.press, reg: f.reg, t: f.t });
            var ink = rol(e, r).tinta, ccx = pb.x + 1.05 * px + d.dx, ccy = pb.y + alto / 2 + d.dy, rc = 0.36 * px;
            cx.save();
            cx.strokeStyle = ink;
            cx.lineWidth = Math.max(2, 0.08 * px);
            cx.beginPath();
            cx.arc(ccx, ccy, rc, 0, Math.PI * 2);
            cx.stroke();
            cx.restore();
            if (hecho) trazoMano(cx, puntosCheck(ccx - rc, ccy - rc, 2 * rc), (f.t - paso) / 0.25, Math.max(2, 0.08 * px), ink, k + 1);
            pintarBloque(cx, e, m, pb.x + 1.75 * px + d.dx, pb.y + (alto - m.alto) / 2 + d.dy, ink, { reg: f.reg });
          },
        });
        return;
      }
      var x = box.x + P[1];
      sc.add({
        b: { x: x, y: top, w: w - 2 * P[1], h: alto }, i: 1 + 0.5 * k,
        dibujar: function (cx, f) {
          var paso = f.pasos[k], q = ease.out3((f.t - paso) / 0.3), cy = top + alto / 2;
          if (v === 'interruptores') interruptor(cx, x, cy, control, q, marca, tinta, s);
          else casilla(cx, e, x, cy - control / 2, control, q, f.t - paso, marca, tinta, px, s);
          var apagado = v === 'casillas' && q > 0.5;
          cx.save();
          if (apagado) cx.globalAlpha *= 0.62;
          pintarBloque(cx, e, m, x + antes, top + (alto - m.alto) / 2, tinta, { reg: f.reg });
          cx.restore();
        },
      });
    });
  };

  // The three points of a check mark in a box of side L from (x, y).
  function puntosCheck(x, y, L) { return [[x + 0.24 * L, y + 0.52 * L], [x + 0.43 * L, y + 0.72 * L], [x + 0.78 * L, y + 0.3 * L]]; }

  // A switch: a round track filled with the mark colour past half, a white knob sliding across.
  function interruptor(cx, x, cy, L, q, marca, tinta, s) {
    var th = 0.55 * L, top = cy - th / 2;
    cx.save();
    rr(cx, x, top, L, th, th / 2);
    cx.fillStyle = q > 0.5 ? marca.fondo : conOpacidad(tinta, 0.22);
    cx.fill();
    var kr = 0.42 * th, kx = x + th / 2 + (L - th) * (q > 0 ? ease.back(q, 1.6) : 0);
    cx.shadowColor = 'rgba(0,0,0,0.3)';
    cx.shadowBlur = 6 * s;
    cx.shadowOffsetY = 2 * s;
    cx.fillStyle = '#ffffff';
    cx.beginPath();
    cx.arc(kx, cy, kr, 0, Math.PI * 2);
    cx.fill();
    cx.restore();
  }

  // A checkbox: outlined in the ink; from its step a mark square grows into it and a check is drawn by hand.
  function casilla(cx, e, x, y, L, q, desde, marca, tinta, px, s) {
    var rad = Math.min(0.28 * L, e.superficie.radio === 'pildora' ? L / 2 : radioDe(e.superficie.radio, L, s));
    cx.save();
    rr(cx, x, y, L, L, rad);
    cx.lineWidth = Math.max(2, 0.07 * px);
    cx.strokeStyle = conOpacidad(tinta, 0.55);
    cx.stroke();
    if (desde >= 0) {
      var k = Math.max(0, ease.back(q, 2)), m = L * k;
      rr(cx, x + (L - m) / 2, y + (L - m) / 2, m, m, rad * k);
      cx.fillStyle = marca.fondo;
      cx.fill();
      trazoMano(cx, puntosCheck(x, y, L), desde / 0.32, Math.max(2.5, 0.11 * px), marca.tinta, 3);
    }
    cx.restore();
  }

  // The paper receipt: it grows as its rows print, with a zigzag bottom edge.
  function recibo(cx, sc, box, o, mt, ms, altos, tops, P, gap, f) {
    var e = sc.e, s = sc.s, r = rol(e, o.rol), impreso = P[0] + (mt ? mt.alto + 1.5 * gap : 0) + 0.6 * P[0];
    altos.forEach(function (a, k) { impreso += (a + gap) * ease.out3((f.t - f.pasos[k]) / 0.35); });
    impreso = Math.min(impreso, box.h);
    var diente = 12 * s, hondo = 7.2 * s, abajo = box.y + impreso, n = Math.max(1, Math.round(box.w / diente));
    function papel() {
      cx.beginPath();
      cx.moveTo(box.x, box.y);
      cx.lineTo(box.x + box.w, box.y);
      for (var i = n; i >= 0; i--) cx.lineTo(box.x + box.w * i / n, abajo - (i % 2 ? hondo : 0));
      cx.closePath();
    }
    cx.save();
    cx.shadowColor = conOpacidad(col(e, 'sombra'), 0.35);
    cx.shadowBlur = 28 * s;
    cx.shadowOffsetY = 10 * s;
    papel();
    cx.fillStyle = r.fondo;
    cx.fill();
    cx.restore();
    cx.save();
    papel();
    cx.clip();
    var y = box.y + P[0];
    if (mt) {
      lineasCentradas(mt, box.x, y, box.w).forEach(function (q) { dibujarLinea(cx, e, mt, q.l, q.x, q.y, r.tinta, { reg: f.reg }); });
      var ry = y + mt.alto + 0.7 * gap;
      cx.strokeStyle = conOpacidad(r.tinta, 0.5);
      cx.lineWidth = Math.max(1, 2 * s);
      if (cx.setLineDash) cx.setLineDash([6 * s, 6 * s]);
      cx.beginPath();
      cx.moveTo(box.x + P[1], ry);
      cx.lineTo(box.x + box.w - P[1], ry);
      cx.stroke();
      if (cx.setLineDash) cx.setLineDash([]);
    }
    ms.forEach(function (m, k) {
      if (f.t < f.pasos[k]) return;
      pintarBloque(cx, e, m, box.x + P[1], tops[k] + (altos[k] - m.alto) / 2, r.tinta, { reg: f.reg });
      var mn = medirTexto(cx, e, 'etiqueta', ('0' + (k + 1)).slice(-2), m.px, Infinity);
      linea0(cx, e, mn, box.x + box.w - P[1] - mn.ancho, linBase(mn, tops[k] + (altos[k] - mn.lh) / 2), r.tinta);
    });
    cx.restore();
  }

  // The text shown while typing at progress p: every word counts its
  // letters plus one, and round(count × p) of them are shown.
  function tecleado(m, p) {
    var total = 0;
    m.lineas.forEach(function (l) { l.palabras.forEach(function (w) { total += w.t.length + 1; }); });
    var quedan = Math.round(total * clamp(p)), fin = null;
    var lineas = m.lineas.map(function (l) {
      var out = { palabras: [], w: 0 };
      l.palabras.forEach(function (w) {
        if (quedan <= 0) return;
        var n = Math.min(w.t.length, quedan);
        quedan -= w.t.length + 1;
        out.palabras.push({ t: w.t.slice(0, n), hl: w.hl, x: w.x, w: n === w.t.length ? w.w : w.w * n / w.t.length });
        out.w = w.x + out.palabras[out.palabras.length - 1].w;
      });
      return out;
    });
    lineas.forEach(function (l, k) { if (l.palabras.length) fin = { k: k, w: l.w }; });
    return { lineas: lineas, fin: fin, total: total };
  }

  // The moments of a comment: typing from t0 for dur seconds, posted at post.
  function tiemposComentario(post) {
    var t0 = Math.min(post - 0.3, 0.45);
    return { t0: t0, dur: Math.max(0.3, post - 0.25 - t0), post: post };
  }

  // A comment typed letter by letter and posted at its step.
  COMP.comentario = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, hz = sc.formato === 'h';
    var o = opcionesDe(e, 'comentario', { rol: 'principal', rolBoton: 'acento' });
    sc.nPasos = 1;
    var px = pxPanel(sc, 1.25, 1.4), limite = sc.W * (hz ? 0.42 : 0.8), P = paddingPor(sc, 1.1);
    var A = 1.5 * px, Bt = 1.6 * px;
    var mt = caber(ctx, e, 'texto', textoDe(c.texto) || '¡Esto es justo lo que necesitaba!', px, limite - A - Bt - 2 * P[1] - px, 3);
    var autor = textoDe(c.autor) || 'tú';
    var ma = caber(ctx, e, 'etiqueta', autor, 0.72 * px, 0.6 * limite, 1);
    var w = Math.min(limite, Math.max(mt.ancho, ma.ancho) + A + Bt + 2 * P[1] + 1.2 * px);
    var h = Math.max(A, ma.alto + mt.alto + 0.2 * px) + 2 * P[0];
    var p = zona(sc, 'abajo', w, h), box = { x: p.x, y: p.y, w: w, h: h };
    sc.ancla = box;
    var inicial = caber(ctx, e, 'titulo', autor.charAt(0).toLocaleUpperCase('es'), 1.05 * A / 2, A, 1);
    var tinta = rol(e, o.rol).tinta, tx = box.x + P[1] + A + 0.6 * px, top = box.y + (h - Math.max(A, ma.alto + mt.alto + 0.2 * px)) / 2;
    var boton = { x: box.x + w - P[1] - Bt, y: box.y + (h - Bt) / 2, w: Bt, h: Bt };
    sc.add({
      b: box, sup: true, cta: true, pressPaso: 0,
      dibujar: function (cx, f) {
        var T = tiemposComentario(f.pasos[0]), posteado = f.t >= T.post;
        superficie(cx, e, box, s, { rol: o.rol, reg: f.reg, t: f.t });
        var ac = rol(e, 'acento'), ax = box.x + P[1] + A / 2, ay = box.y + h / 2;
        cx.fillStyle = ac.fondo;
        cx.beginPath();
        cx.arc(ax, ay, A / 2, 0, Math.PI * 2);
        cx.fill();
        var li = inicial.lineas[0];
        if (li) dibujarLinea(cx, e, inicial, li, ax - li.w / 2, ay + 0.36 * inicial.px, ac.tinta, { efecto: {} });
        cx.save();
        cx.globalAlpha *= 0.7;
        linea0(cx, e, ma, tx, linBase(ma, top), tinta);
        cx.restore();
        var ty = top + ma.alto + 0.2 * px, tip = tecleado(mt, (f.t - T.t0) / T.dur);
        tip.lineas.forEach(function (l, k) { if (l.palabras.length) dibujarLinea(cx, e, mt, l, tx, linBase(mt, ty + k * mt.lh), tinta, { reg: f.reg }); });
        if (!posteado && Math.floor(2.4 * f.t) % 2 === 0) {
          var fin = tip.fin || { k: 0, w: 0 }, base = linBase(mt, ty + fin.k * mt.lh);
          cx.fillStyle = tinta;
          cx.fillRect(tx + fin.w + 0.05 * px, base - 0.8 * px, Math.max(2, 0.07 * px), 0.95 * px);
        }
        var r = posteado ? o.rolBoton : 'secundaria', bi = rol(e, r).tinta;
        var d = superficie(cx, e, boton, s, { rol: r, sup: { radio: 'pildora' }, press: f.press, t: f.t });
        var bx = boton.x + Bt / 2 + d.dx, by = boton.y + Bt / 2 + d.dy, L = 0.26 * Bt, g = Math.max(2, 0.09 * px);
        if (posteado) {
          trazoMano(cx, [[bx - 0.8 * L, by], [bx - 0.2 * L, by + 0.6 * L], [bx + 0.9 * L, by - 0.6 * L]], f.desdePress / 0.22, g, bi, 4);
          return;
        }
        flechaBoton(cx, bx - 0.9 * L, bx + 0.9 * L, by, bx + 0.2 * L, 0.7 * L, bi, g);
      },
    });
  };

  // How far card k of a stack is pushed down at t: by every later card
  // already arrived, each push easing in over 0.35 s.
  function empujeAvisos(altos, gap, pasos, k, t) {
    var d = 0;
    for (var j = k + 1; j < altos.length; j++) if (t >= pasos[j]) d += (altos[j] + gap) * ease.out3((t - pasos[j]) / 0.35);
    return d;
  }

  // Notifications arriving at the top of a stack and pushing the older down.
  COMP.avisos = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, hz = sc.formato === 'h';
    var o = opcionesDe(e, 'avisos', { rol: 'principal' });
    var mensajes = lineasDe(c.mensajes, 6);
    if (!mensajes.length) mensajes = ['¿Ya viste el video?', '¡Me encantó!', 'Pásame el enlace'];
    sc.nPasos = mensajes.length;
    var de = textoDe(c.de) || 'Mensajes';
    var px = pxPanel(sc, 1.3, 1.4), cw = sc.W * (hz ? 0.42 : 0.86), P = paddingPor(sc, 0.9), I = 1.6 * px, gap = 0.4 * px;
    var texto = cw - 2 * P[1] - I - 0.5 * px;
    var md = caber(ctx, e, 'etiqueta', de, 0.72 * px, texto, 1);
    var ms = mensajes.map(function (t) { return caber(ctx, e, 'texto', t, px, texto, 2); });
    var altos = ms.map(function (m) { return Math.max(I, md.alto + m.alto) + 2 * P[0]; });
    var pila = Math.min(0.6 * sc.H, altos.reduce(function (a, b) { return a + b + gap; }, -gap));
    var p = zona(sc, hz ? 'derecha' : 'arriba', cw, pila), x = p.x, top = p.y;
    sc.ancla = { x: x, y: top, w: cw, h: pila };
    var tinta = rol(e, o.rol).tinta, ac = rol(e, 'acento');
    ms.forEach(function (m, k) {
      var h = altos[k];
      sc.add({
        b: { x: x, y: top, w: cw, h: h }, paso: k, entrada: 'nada',
        dibujar: function (cx, f) {
          var q = ease.back(clamp(f.pIn / 0.9), 1.4), baja = empujeAvisos(altos, gap, f.pasos, k, f.t);
          var y = top + baja;
          if (y > sc.H) return;
          var box = { x: x, y: y, w: cw, h: h };
          cx.globalAlpha *= clamp(f.pIn / 0.4) * (baja > sc.H / 2 ? 0.4 : 1);
          var ccx = x + cw / 2, ccy = y + h / 2, k2 = hacia(0.86, 1, q);
          cx.translate((1 - q) * 0.06 * cw, -(1 - q) * 0.5 * h);
          cx.translate(ccx, ccy);
          cx.scale(k2, k2);
          cx.translate(-ccx, -ccy);
          var desde = f.t - f.pasos[k];
          if (desde >= 0 && desde < 0.9) {
            cx.save();
            cx.shadowColor = conOpacidad(ac.fondo, 1 - desde / 0.9);
            cx.shadowBlur = 40 * s;
            rr(cx, box.x, box.y, cw, h, radioDe(e.superficie.radio, h, s));
            cx.fillStyle = ac.fondo;
            cx.fill();
            cx.restore();
          }
          superficie(cx, e, box, s, { rol: o.rol, reg: f.reg, t: f.t });
          var ix = x + P[1], iy = y + (h - I) / 2;
          rr(cx, ix, iy, I, I, 0.26 * I);
          cx.fillStyle = ac.fondo;
          cx.fill();
          burbuja(cx, ix + I / 2, iy + I / 2, 0.3 * I, ac.tinta, Math.max(1.5, 0.07 * I));
          var tx = ix + I + 0.5 * px, ty = y + (h - md.alto - m.alto) / 2;
          cx.save();
          cx.globalAlpha *= 0.72;
          linea0(cx, e, md, tx, linBase(md, ty), tinta);
          cx.restore();
          pintarBloque(cx, e, m, tx, ty + md.alto, tinta, { reg: f.reg });
        },
      });
    });
  };

  // A speech bubble outline of radius r around (x, y).
  function burbuja(cx, x, y, r, color, ancho) {
    cx.save();
    cx.strokeStyle = color;
    cx.lineWidth = ancho;
    cx.lineJoin = 'round';
    rr(cx, x - r, y - 0.75 * r, 2 * r, 1.4 * r, 0.45 * r);
    cx.moveTo(x - 0.35 * r, y + 0.65 * r);
    cx.lineTo(x - 0.55 * r, y + 1.05 * r);
    cx.lineTo(x + 0.05 * r, y + 0.65 * r);
    cx.stroke();
    cx.restore();
  }

  // The goal of a progress bar: a number 0..100, 100 when absent or unreadable.
  function metaProgreso(v) {
    var n = typeof v === 'number' ? v : textoDe(v) === '' ? NaN : Number(textoDe(v).replace(',', '.').replace('%', ''));
    return isFinite(n) ? clamp(n, 0, 100) : 100;
  }

  // The fill of a progress bar at t: the share reached and its colour.
  function rellenoProgreso(e, o, meta, falla, t, paso) {
    var q = meta / 100 * ease.inOut3(clamp((t - 0.4) / Math.max(0.3, paso - 0.4)));
    var color = rol(e, o.rolBarra).fondo, bien = e.color && e.color.bien;
    if (meta === 100 && esHex(bien)) color = mezcla(color, bien, clamp((t - paso) / 0.3));
    var f = falla ? clamp((t - (paso - 0.5)) / 0.5) : 0;
    if (f > 0) color = mezcla(color, esHex(e.color.alerta) ? e.color.alerta : '#ff4d5e', f);
    return { q: q, color: color, f: f };
  }

  // A progress bar filling up to its goal at its step; "falla" breaks down in its last half second.
  COMP.progreso = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx;
    var o = opcionesDe(e, 'progreso', { rol: 'principal', rolBarra: 'acento' });
    var falla = textoDe(c.variante) === 'falla', meta = metaProgreso(c.porcentaje);
    sc.nPasos = 1;
    var px = pxPanel(sc, 1.2, 1.35), w = sc.W * (sc.formato === 'h' ? 0.5 : 0.84), P = paddingPor(sc, 1.1);
    var mt = caber(ctx, e, 'texto', textoDe(c.texto) || 'Cargando…', px, w - 2 * P[1] - 3 * px, 2);
    var bh = 0.62 * px, h = mt.alto + bh + 0.7 * px + 2 * P[0];
    var p = zona(sc, 'centro', w, h), box = { x: p.x, y: p.y, w: w, h: h };
    sc.ancla = box;
    var fuenteCifra = rolDe(e, 'mono', 'etiqueta'), tinta = rol(e, o.rol).tinta;
    var pista = { x: box.x + P[1], y: box.y + P[0] + mt.alto + 0.7 * px, w: w - 2 * P[1], h: bh };
    sc.add({
      b: box, sup: true,
      dibujar: function (cx, f) {
        var paso = f.pasos[0], r = rellenoProgreso(e, o, meta, falla, f.t, paso), t = f.t;
        if (r.f > 0) cx.translate((hash(Math.floor(24 * t)) - 0.5) * 24 * s * r.f, 0);
        superficie(cx, e, box, s, { rol: o.rol, reg: f.reg + 3 * r.f, t: t });
        pintarBloque(cx, e, mt, box.x + P[1], box.y + P[0], tinta, { reg: f.reg, rgb: 6 * s * r.f });
        var mp = medirTexto(cx, e, fuenteCifra, Math.round(100 * r.q) + '%', 0.85 * px, Infinity);
        linea0(cx, e, mp, box.x + w - P[1] - mp.ancho, linBase(mt, box.y + P[0]), tinta);
        rr(cx, pista.x, pista.y, pista.w, bh, bh / 2);
        cx.fillStyle = conOpacidad(tinta, 0.14);
        cx.fill();
        var lleno = Math.max(bh, r.q * pista.w);
        cx.save();
        rr(cx, pista.x, pista.y, lleno, bh, bh / 2);
        cx.fillStyle = r.color;
        cx.fill();
        cx.clip();
        var brillo = pista.x + ((0.8 * t) % 1.4 - 0.2) * lleno, bw = 6 * bh;
        var g = cx.createLinearGradient(brillo - bw / 2, 0, brillo + bw / 2, 0);
        g.addColorStop(0, 'rgba(255,255,255,0)');
        g.addColorStop(0.5, 'rgba(255,255,255,0.45)');
        g.addColorStop(1, 'rgba(255,255,255,0)');
        cx.fillStyle = g;
        cx.fillRect(brillo - bw / 2, pista.y, bw, bh);
        cx.restore();
        if (r.f > 0) franjasFalla(cx, e, box, s, t, r.f);
      },
    });
  };

  // The nine glitch stripes over a breaking panel.
  function franjasFalla(cx, e, box, s, t, f) {
    for (var i = 0; i < 9; i++) {
      if (hash(3 * Math.floor(18 * t) + i) > 0.55 * (1 + f)) continue;
      var y = box.y - 0.4 * box.h + 1.8 * box.h * hash(7 * i + Math.floor(18 * t));
      var alto = (4 + 26 * hash(3.3 * i)) * s, ancho = (0.3 + 0.8 * hash(1.9 * i)) * box.w;
      var x = box.x + (hash(i + Math.floor(30 * t)) - 0.5) * 120 * s * f;
      cx.fillStyle = conOpacidad(col(e, i % 2 ? 'acento2' : 'acento'), 0.55 * f);
      cx.fillRect(x, y, ancho, alto);
    }
  }

  // The tiers of a table and the index of the one the element lands on:
  // the tier equal to `nivel` ignoring case, else the first.
  function nivelesDe(c) {
    var tiers = lineasDe(c.niveles, 6);
    if (!tiers.length) tiers = ['S', 'A', 'B', 'C'];
    var quiere = textoDe(c.nivel).toLocaleLowerCase('es');
    var k = tiers.map(function (t) { return t.toLocaleLowerCase('es'); }).indexOf(quiere);
    return { tiers: tiers, destino: k < 0 ? 0 : k };
  }

  // A tier table; at its step the element flies on an arc into its tier.
  COMP.niveles = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, hz = sc.formato === 'h';
    var o = opcionesDe(e, 'niveles', { rol: 'secundaria', rolElemento: 'principal' });
    var n = nivelesDe(c), tiers = n.tiers;
    sc.nPasos = 1;
    var px = pxPanel(sc, 1.2, 1.35), fila = 2.1 * px, gap = 0.22 * px, tw = sc.W * (hz ? 0.46 : 0.86);
    var alto = tiers.length * fila + (tiers.length - 1) * gap, espera = (hz ? 1.2 : 1.4) * px;
    var p = zona(sc, hz ? 'derecha' : 'arriba', tw, alto + espera + fila), x = p.x, top = p.y;
    sc.ancla = { x: x, y: top, w: tw, h: alto };
    var colores = ['acento', 'acento2', 'acento3', 'resaltado', 'superficie2', 'contorno'];
    var sinSombra = { sombra: { tipo: 'ninguna' } };
    tiers.forEach(function (t, k) {
      var y = top + k * (fila + gap), cuadro = col(e, colores[k % colores.length]);
      var ml = caber(ctx, e, 'titulo', t, 1.1 * px, 0.8 * fila, 1);
      var resto = { x: x + fila + gap, y: y, w: tw - fila - gap, h: fila };
      sc.add({
        b: { x: x, y: y, w: tw, h: fila }, i: 0.5 * k, sup: true,
        dibujar: function (cx, f) {
          rr(cx, x, y, fila, fila, Math.min(0.18 * fila, 14 * s));
          cx.fillStyle = cuadro;
          cx.fill();
          var l = ml.lineas[0];
          if (l) dibujarLinea(cx, e, ml, l, x + (fila - l.w) / 2, linBase(ml, y + (fila - ml.lh) / 2), tintaSobre(cuadro, 140), { efecto: {} });
          superficie(cx, e, resto, s, { rol: o.rol, sup: sinSombra, reg: f.reg, t: f.t });
        },
      });
    });
    var me = caber(ctx, e, 'texto', textoDe(c.elemento) || 'Tolvane', px, tw - fila - 3 * gap - 1.2 * px, 1);
    var ew = me.ancho + 1.2 * px, eh = fila - 0.5 * px;
    var desde = { x: x + (tw - ew) / 2, y: top + alto + espera };
    var hasta = { x: x + fila + 2 * gap + 0.2 * px, y: top + n.destino * (fila + gap) + (fila - eh) / 2 };
    sc.elementoNivel = { desde: desde, hasta: hasta, w: ew, h: eh };
    sc.add({
      b: { x: desde.x, y: desde.y, w: ew, h: eh }, i: 0.5 * tiers.length, entrada: 'golpe',
      dibujar: function (cx, f) {
        var p = ease.inOut4((f.t - f.pasos[0]) / 0.55), arco = Math.sin(Math.PI * p);
        var ex = hacia(desde.x, hasta.x, p), ey = hacia(desde.y, hasta.y, p) - 2.5 * px * arco;
        cx.translate(ex + ew / 2, ey + eh / 2);
        cx.rotate(-0.18 * arco);
        cx.scale(1 + 0.15 * arco, 1 + 0.15 * arco);
        cx.translate(-ew / 2, -eh / 2);
        var d = superficie(cx, e, { x: 0, y: 0, w: ew, h: eh }, s, { rol: o.rolElemento, reg: f.reg, t: f.t });
        linea0(cx, e, me, 0.6 * px + d.dx, linBase(me, (eh - me.lh) / 2) + d.dy, rol(e, o.rolElemento).tinta, { reg: f.reg });
      },
    });
  };

  // The values of a chart: its number list (24 at most), the sample one
  // when the field is empty, 1 2 3 when it holds fewer than two.
  function serieDe(c) {
    if (textoDe(c.serie) === '') return [2, 3, 2.6, 4, 3.8, 6, 7.5, 9];
    var v = numerosDe(c.serie).slice(0, 24);
    return v.length < 2 ? [1, 2, 3] : v;
  }

  // A card with a counting figure and a line chart drawn from the left.
  COMP.grafica = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, hz = sc.formato === 'h';
    var o = opcionesDe(e, 'grafica', { rol: 'principal', color: 'acento' });
    var serie = serieDe(c), px = pxPanel(sc, 1.15, 1.3), P = paddingPor(sc, 1.2), w = sc.W * (hz ? 0.36 : 0.8);
    var interior = w - 2 * P[1], fig = textoDe(c.numero) || '+120%';
    var mf = caber(ctx, e, 'dato', fig, 3.1 * px, interior, 1);
    var etiqueta = textoDe(c.etiqueta), mlab = etiqueta ? caber(ctx, e, 'texto', etiqueta, 0.9 * px, interior, 2) : null;
    var ch = 4.2 * px, sep = 0.3 * px;
    var h = 2 * P[0] + (mlab ? mlab.alto + sep : 0) + mf.lh + sep + ch;
    var p = zona(sc, hz ? 'derecha' : 'arriba', w, h), box = { x: p.x, y: p.y, w: w, h: h };
    sc.ancla = box;
    var tinta = rol(e, o.rol).tinta, color = col(e, o.color);
    var min = Math.min.apply(null, serie), rango = Math.max.apply(null, serie) - min || 1;
    var x0 = box.x + P[1] + 4 * s, x1 = box.x + w - P[1] - 4 * s, abajo = box.y + h - P[0], figTop = box.y + P[0] + (mlab ? mlab.alto + sep : 0);
    var pts = serie.map(function (v, k) { return [x0 + (x1 - x0) * k / (serie.length - 1), abajo - (v - min) / rango * 0.9 * ch]; });
    sc.add({
      b: box, sup: true,
      dibujar: function (cx, f) {
        superficie(cx, e, box, s, { rol: o.rol, reg: f.reg, t: f.t });
        if (mlab) {
          cx.save();
          cx.globalAlpha *= 0.75;
          pintarBloque(cx, e, mlab, box.x + P[1], box.y + P[0], tinta, { reg: f.reg });
          cx.restore();
        }
        var pc = clamp((f.t - 0.35) / 1.6), q = ease.out5(pc), texto = cifraEn(fig, pc);
        var m = texto === fig ? mf : medirTexto(cx, e, 'dato', texto, mf.px, Infinity);
        linea0(cx, e, m, box.x + P[1], linBase(mf, figTop), color);
        if (!(q > 0)) return;
        var xq = x0 + (x1 - x0) * q;
        cx.save();
        cx.beginPath();
        cx.rect(x0 - 4 * s, abajo - ch - 4 * s, xq - x0 + 4 * s, ch + 8 * s);
        cx.clip();
        var g = cx.createLinearGradient(0, abajo - ch, 0, abajo);
        g.addColorStop(0, conOpacidad(color, 0.45));
        g.addColorStop(1, conOpacidad(color, 0));
        cx.beginPath();
        cx.moveTo(x0, abajo);
        pts.forEach(function (q) { cx.lineTo(q[0], q[1]); });
        cx.lineTo(x1, abajo);
        cx.closePath();
        cx.fillStyle = g;
        cx.fill();
        cx.beginPath();
        pts.forEach(function (q, k) { if (k) cx.lineTo(q[0], q[1]); else cx.moveTo(q[0], q[1]); });
        cx.strokeStyle = color;
        cx.lineWidth = Math.max(2.5, 0.1 * px);
        cx.lineJoin = 'round';
        cx.lineCap = 'round';
        cx.shadowColor = color;
        cx.shadowBlur = 0.3 * px;
        cx.stroke();
        cx.restore();
        var u = q * (serie.length - 1), i = Math.min(serie.length - 2, Math.floor(u)), fr = u - i;
        var dy = hacia(pts[i][1], pts[i + 1][1], fr);
        cx.save();
        cx.shadowColor = color;
        cx.shadowBlur = 0.5 * px;
        cx.fillStyle = '#ffffff';
        cx.beginPath();
        cx.arc(xq, dy, 0.22 * px, 0, Math.PI * 2);
        cx.fill();
        cx.restore();
      },
    });
  };

  // The places of floating cards (sizes [w, h] each) as their centres:
  // around the head, each card at the first of nine places that leaves
  // the face uncovered and overlaps no card placed before by more than
  // 8 % of the smaller one; without a head, at fixed offsets.
  function lugaresTarjetas(sc, tams) {
    var W = sc.W, H = sc.H, g = 0.3 * sc.m, cab = cabezaEscena(sc), hz = sc.formato === 'h';
    function dentro(c, t) { return [clamp(c[0], g + t[0] / 2, Math.max(g + t[0] / 2, W - g - t[0] / 2)), clamp(c[1], g + t[1] / 2, Math.max(g + t[1] / 2, H - g - t[1] / 2))]; }
    function rect(c, t) { return { x: c[0] - t[0] / 2, y: c[1] - t[1] / 2, w: t[0], h: t[1] }; }
    if (!cab) {
      var cy = H * (sc.formato === 'v' ? 0.38 : 0.42);
      var tabla = hz ? [[-0.31, -0.24], [0.31, -0.22], [-0.33, 0.12], [0.33, 0.14], [-0.2, -0.38], [0.2, -0.38]]
        : [[-0.26, -0.24], [0.26, -0.2], [-0.27, 0.08], [0.27, 0.12], [-0.2, -0.36], [0.2, -0.34]];
      return tams.map(function (t, k) { var d = tabla[k % 6]; return dentro([W / 2 + d[0] * W, cy + d[1] * H], t); });
    }
    var hueco = 22 * sc.s, cx = cab.cx, medio = cab.cara.y + cab.cara.h / 2, hw = cab.w, hh = cab.h, puestos = [];
    return tams.map(function (t, k) {
      var lado = hw / 2 + hueco + t[0] / 2, encima = cab.y - medio - hueco - t[1] / 2;
      var sitios = [[-lado, -0.3 * hh], [lado, -0.12 * hh], [-lado, 0.42 * hh], [lado, 0.58 * hh], [-0.62 * hw, encima],
        [0.62 * hw, encima], [-lado, 1.05 * hh], [lado, 1.2 * hh], [0, cab.y - medio - 2 * hueco - 1.5 * t[1]]];
      if (k % 2) sitios = sitios.slice(1).concat([sitios[0]]);
      var elegido = null;
      sitios.some(function (d) {
        var c = dentro([cx + d[0], medio + d[1]], t), r = rect(c, t);
        if (cubreCara(cab.cara, r) > 0.02) return false;
        var choca = puestos.some(function (o) {
          var x = cortar(r, o);
          return x.w * x.h > 0.08 * Math.min(r.w * r.h, o.w * o.h);
        });
        if (choca) return false;
        elegido = c;
        return true;
      });
      if (!elegido) elegido = dentro([cx + (k % 2 ? 1 : -1) * lado, medio + (k - 1) * 1.3 * t[1]], t);
      puestos.push(rect(elegido, t));
      return elegido;
    });
  }

  // Cards floating around the head, following its movement.
  COMP.tarjetas = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, W = sc.W, H = sc.H;
    var o = opcionesDe(e, 'tarjetas', { rol: 'principal' });
    var textos = lineasDe(c.tarjetas, 6);
    if (!textos.length) textos = ['Guion listo', '3 tomas', 'Subtítulos', 'Música'];
    var px = 1.35 * e.tamanos.texto * s, P = paddingPor(sc, 0.85), I = 1.05 * px;
    var ms = textos.map(function (t) { return caber(ctx, e, 'texto', t, px, W * (sc.formato === 'h' ? 0.24 : 0.32), 2); });
    var tams = ms.map(function (m) { return [m.ancho + I + 0.5 * px + 2 * P[1], Math.max(m.alto, I) + 2 * P[0]]; });
    var centros = lugaresTarjetas(sc, tams), g = 0.3 * sc.m, tinta = rol(e, o.rol).tinta;
    sc.tarjetas = centros.map(function (q, k) { return { x: q[0] - tams[k][0] / 2, y: q[1] - tams[k][1] / 2, w: tams[k][0], h: tams[k][1] }; });
    sc.ancla = cajaDe(sc.tarjetas.map(function (b) { return { b: b }; }));
    ms.forEach(function (m, k) {
      var b0 = sc.tarjetas[k], w = b0.w, h = b0.h, punto = col(e, ['acento', 'acento2', 'acento3'][k % 3]);
      sc.add({
        b: b0, i: 0.7 * k,
        dibujar: function (cx, f) {
          var mov = seguirCara(sc, f.t);
          var x = clamp(b0.x + mov.x, g, Math.max(g, W - g - w)), y = clamp(b0.y + mov.y + 7 * s * Math.sin(1.3 * f.t + 1.7 * k), g, Math.max(g, H - g - h));
          cx.translate(x + w / 2, y + h / 2);
          cx.rotate(1.5 * Math.sin(0.9 * f.t + k) * Math.PI / 180);
          cx.translate(-w / 2, -h / 2);
          superficie(cx, e, { x: 0, y: 0, w: w, h: h }, s, { rol: o.rol, reg: f.reg, t: f.t });
          cx.fillStyle = punto;
          cx.beginPath();
          cx.arc(P[1] + I / 2, h / 2, I / 2, 0, Math.PI * 2);
          cx.fill();
          pintarBloque(cx, e, m, P[1] + I + 0.5 * px, (h - m.alto) / 2, tinta, { reg: f.reg });
        },
      });
    });
  };

  // ==== 7. Backgrounds and covers ====

  // A full-frame background: one element of the whole frame, never tilted,
  // that animates its own arrival and leaving.
  function fondoEntero(sc, dibujar) {
    sc.add({ b: { x: 0, y: 0, w: sc.W, h: sc.H }, i: 0, recto: true, entrada: 'nada', salida: 'nada', dibujar: dibujar });
  }

  // A radial gradient filling the frame, from stops [position, colour].
  function radial(ctx, W, H, x, y, r0, r1, paradas) {
    var g = ctx.createRadialGradient(x, y, Math.max(0, r0), x, y, Math.max(r0 + 0.01, r1));
    paradas.forEach(function (p) { g.addColorStop(clamp(p[0]), p[1]); });
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, W, H);
  }

  // A spotlight: the room goes dark around the person, a beam from above,
  // a tint of colour; "destellos" adds golden sparks rising.
  COMP.foco = function (sc) {
    var e = sc.e, s = sc.s, W = sc.W, H = sc.H, v = sc.formato === 'v';
    var o = opcionesDe(e, 'foco', { oscurecer: 0.86, color: 'acento' });
    var oscurecer = typeof o.oscurecer === 'number' ? clamp(o.oscurecer) : 0.86;
    var cx = W / 2, cy = H * (v ? 0.4 : 0.46), r = Math.min(W, H) * (v ? 0.5 : 0.56), color = col(e, o.color);
    sc.ancla = null;
    fondoEntero(sc, function (ctx, f) {
      var k = ease.out3(f.pIn / 0.7) * (1 - ease.in3(f.salida)), a = oscurecer * k;
      if (!(k > 0)) return;
      ctx.save();
      radial(ctx, W, H, cx, cy, 0.12 * r, 1.25 * r, [[0, 'rgba(0,0,0,' + 0.5 * a + ')'], [0.5, 'rgba(0,0,0,' + 0.8 * a + ')'], [1, 'rgba(0,0,0,' + a + ')']]);
      var arriba = -10 * s, abajo = cy + 0.8 * r;
      ctx.globalCompositeOperation = 'destination-out';
      pintarPoligono(ctx, [[cx - 0.12 * r, arriba], [cx + 0.12 * r, arriba], [cx + 0.62 * r, abajo], [cx - 0.62 * r, abajo]]);
      var g = ctx.createLinearGradient(0, arriba, 0, abajo);
      g.addColorStop(0, 'rgba(0,0,0,' + 0.4 * k + ')');
      g.addColorStop(1, 'rgba(0,0,0,0)');
      ctx.fillStyle = g;
      ctx.fill();
      ctx.globalCompositeOperation = 'source-over';
      radial(ctx, W, H, cx, cy, 0, r, [[0, conOpacidad(color, 0.16 * k)], [1, conOpacidad(color, 0)]]);
      ctx.restore();
    });
    if (textoDe(sc.c.variante) !== 'destellos') return;
    var oro = mezcla(col(e, 'resaltado'), '#ffc83d', 0.55), n = v ? 46 : 60;
    fondoEntero(sc, function (ctx, f) {
      var k = clamp(f.pIn / 0.9) * (1 - clamp(1.5 * f.salida)), t = f.t;
      if (!(k > 0)) return;
      for (var i = 0; i < n; i++) {
        var vel = (0.05 + 0.09 * hash(2.3 * i)) * H, vuelta = 1.2 * H;
        var y = H - ((t * vel + vuelta * hash(3.1 * i)) % vuelta);
        var x = cx + (hash(7.7 * i) - 0.5) * 2.2 * r + 18 * s * Math.sin(t * (0.8 + 1.4 * hash(i)) + i);
        var rad = (1.6 + 3.2 * hash(9.1 * i)) * s;
        var a = k * (0.4 + 0.6 * Math.abs(Math.sin(t * (2 + 4 * hash(5.5 * i)) + 1.7 * i))) * (0.35 + 0.65 * clamp(1 - Math.abs(x - cx) / (1.3 * r)));
        var g = ctx.createRadialGradient(x, y, 0, x, y, 5 * rad);
        g.addColorStop(0, conOpacidad(oro, 0.55 * a));
        g.addColorStop(1, conOpacidad(oro, 0));
        ctx.fillStyle = g;
        ctx.fillRect(x - 5 * rad, y - 5 * rad, 10 * rad, 10 * rad);
        ctx.fillStyle = conOpacidad(oro, a);
        ctx.beginPath();
        ctx.arc(x, y, rad, 0, Math.PI * 2);
        ctx.fill();
      }
    });
  };

  // The colours of a new room: a dark style (dark plate, light ink) gets a
  // dark wall and a faint light, any other a pale wall and a stronger light.
  function salaDe(e) {
    var sup = col(e, 'superficie'), tin = col(e, 'sobreSuperficie'), ac = col(e, 'acento');
    var oscuro = esHex(sup) && esHex(tin) && luminancia(sup) < 110 && luminancia(tin) > 140;
    return {
      oscuro: oscuro,
      pared: mezcla(ac, oscuro ? '#0c0c14' : '#ffffff', oscuro ? 0.78 : 0.8),
      tinta: mezcla(ac, oscuro ? '#ffffff' : '#2a2a3a', 0.35),
      luz: oscuro ? 0.1 : 0.42,
      vineta: oscuro ? 0.45 : 0.16,
    };
  }

  // A new room behind the person: "estudio", "cuadricula" or a plain wall.
  COMP.sala = function (sc) {
    var e = sc.e, s = sc.s, W = sc.W, H = sc.H, v = sc.formato === 'v', d = salaDe(e);
    var variante = textoDe(sc.c.variante) || 'estudio', U = Math.min(W, H);
    sc.ancla = null;
    fondoEntero(sc, function (ctx, f) {
      var k = ease.out3(f.pIn / 0.5) * (1 - ease.in3(f.salida));
      if (!(k > 0)) return;
      ctx.globalAlpha *= k;
      var g = ctx.createLinearGradient(0, 0, 0, H);
      g.addColorStop(0, shade(d.pared, d.oscuro ? 0.06 : 0.05));
      g.addColorStop(1, shade(d.pared, d.oscuro ? -0.25 : -0.1));
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, W, H);
      var alfa = ctx.globalAlpha, x, y;
      if (variante === 'cuadricula') {
        var u = U / (v ? 14 : 18), ancho = Math.max(1, 1.4 * s);
        ctx.fillStyle = d.tinta;
        for (x = (W / 2) % u; x <= W; x += u) {
          ctx.globalAlpha = alfa * (Math.round(x / u) % 4 === 0 ? 0.32 : 0.15);
          ctx.fillRect(x - ancho / 2, 0, ancho, H);
        }
        for (y = (0.45 * H) % u; y <= H; y += u) {
          ctx.globalAlpha = alfa * (Math.round(y / u) % 4 === 0 ? 0.32 : 0.15);
          ctx.fillRect(0, y - ancho / 2, W, ancho);
        }
        ctx.globalAlpha = alfa;
      } else if (variante === 'estudio') {
        var suelo = H * (v ? 0.8 : 0.76);
        var gs = ctx.createLinearGradient(0, suelo, 0, H);
        gs.addColorStop(0, shade(d.pared, d.oscuro ? -0.35 : -0.18));
        gs.addColorStop(1, shade(d.pared, d.oscuro ? -0.5 : -0.3));
        ctx.fillStyle = gs;
        ctx.fillRect(0, suelo, W, H - suelo);
        ctx.globalAlpha = alfa * 0.18;
        ctx.fillStyle = d.tinta;
        ctx.fillRect(0, suelo - 5 * s, W, 3 * s);
        ctx.globalAlpha = alfa;
        radial(ctx, W, H, W / 2, H * (v ? 0.36 : 0.4), 0, 0.42 * Math.max(W, H), [[0, 'rgba(255,255,255,' + d.luz + ')'], [1, 'rgba(255,255,255,0)']]);
      }
      radial(ctx, W, H, W / 2, H / 2, 0.35 * U, 0.75 * Math.max(W, H), [[0, 'rgba(0,0,0,0)'], [1, 'rgba(0,0,0,' + d.vineta + ')']]);
    });
  };

  // The tunnel's mouth: at the head's centre line and 42 % of its height
  // (the assumed head without face data), with the half-extents that reach
  // every edge and the radius that reaches every corner.
  function bocaTunel(sc) {
    var cab = cabezaOSupuesta(sc), x = cab.cx, y = cab.y + 0.42 * cab.h;
    var hw = 1.02 * Math.max(x, sc.W - x), hh = 1.02 * Math.max(y, sc.H - y);
    return { x: x, y: y, hw: hw, hh: hh, R: Math.hypot(hw, hh) };
  }

  // The rings of the tunnel at t, nearest first: depth z, number j, fog and centre.
  function anillosTunel(sc, boca, t) {
    var avance = 1.3 * t, fr = avance - Math.floor(avance), out = [];
    for (var i = 0; i < 28; i++) {
      var z = 1 + (i - fr) * 0.36;
      if (z <= 0.3) continue;
      var d = 1 - 1 / z;
      out.push({
        z: z, j: Math.floor(avance) + i, niebla: Math.pow(clamp((z - 1) / (0.8 * 28 * 0.36)), 0.75),
        x: boca.x + d * 0.07 * sc.W * Math.sin(0.6 * t), y: boca.y + d * 0.04 * sc.H * Math.cos(0.47 * t),
      });
    }
    return out;
  }

  // A tunnel that opens from the head and comes toward the camera: rings or a corridor.
  COMP.tunel = function (sc) {
    var e = sc.e, s = sc.s, W = sc.W, H = sc.H;
    var pasillo = textoDe(sc.c.variante) === 'pasillo', boca = bocaTunel(sc), R = boca.R;
    var ac = col(e, 'acento'), ac2 = col(e, 'acento2');
    var fondo = mezcla(ac, '#05040a', 0.88), luz = mezcla(col(e, 'acento3'), '#ffffff', 0.6);
    var c1 = mezcla(ac, '#000000', 0.1), c2 = mezcla(ac2, '#08080f', 0.45);
    var borde = mezcla(ac, '#ffffff', 0.3), marco = mezcla(ac, '#ffffff', 0.35);
    sc.boca = boca;
    sc.ancla = null;
    function brilloFinal(ctx, a, r, paradas) {
      var g = ctx.createRadialGradient(a.x, a.y, 0, a.x, a.y, r);
      paradas.forEach(function (p) { g.addColorStop(p[0], conOpacidad(luz, p[1])); });
      ctx.fillStyle = g;
      ctx.fillRect(a.x - r, a.y - r, 2 * r, 2 * r);
    }
    // Each disc is painted only where the next one leaves it showing (an
    // annulus), so the frame is filled about once, not once per near ring.
    function anillos(ctx, rs, t) {
      rs.forEach(function (a, n) {
        var r = R / a.z, c = mezcla(a.j % 2 ? ac : ac2, fondo, a.j % 2 ? 0.3 : 0.62), b = rs[n + 1];
        var rb = b ? R / b.z : 0;
        c = mezcla(mezcla(c, '#000000', 0.55 * (1 - a.niebla)), luz, 0.45 * a.niebla * a.niebla);
        ctx.fillStyle = c;
        ctx.beginPath();
        ctx.arc(a.x, a.y, r, 0, Math.PI * 2);
        if (b) ctx.arc(b.x, b.y, rb, Math.PI * 2, 0, true);
        ctx.fill();
        ctx.fillStyle = 'rgba(255,255,255,' + (0.07 + 0.05 * a.niebla) + ')';
        ctx.beginPath();
        var g0 = 0.3 * a.j + 0.4 * t;
        for (var w = 0; w < 12; w += 2) {
          var w0 = g0 + w * Math.PI / 6, w1 = g0 + (w + 1) * Math.PI / 6;
          if (b) {
            ctx.moveTo(a.x + Math.cos(w0) * r, a.y + Math.sin(w0) * r);
            ctx.arc(a.x, a.y, r, w0, w1);
            ctx.arc(b.x, b.y, rb, w1, w0, true);
          } else {
            ctx.moveTo(a.x, a.y);
            ctx.arc(a.x, a.y, r, w0, w1);
          }
          ctx.closePath();
        }
        ctx.fill();
        ctx.strokeStyle = conOpacidad(borde, 0.75 * (1 - 0.8 * a.niebla));
        ctx.lineWidth = Math.max(1, 4 * s / a.z);
        ctx.beginPath();
        ctx.arc(a.x, a.y, r, 0, Math.PI * 2);
        ctx.stroke();
        if (n === rs.length - 1) brilloFinal(ctx, a, 3 * r, [[0, 1], [0.3, 0.35], [1, 0]]);
      });
    }
    function pasillos(ctx, rs) {
      function esquinas(a) {
        var x = boca.hw / a.z, y = boca.hh / a.z;
        return [[a.x - x, a.y - y], [a.x + x, a.y - y], [a.x + x, a.y + y], [a.x - x, a.y + y]];
      }
      for (var n = rs.length - 2; n >= 0; n--) {
        var a = rs[n], b = rs[n + 1], p = esquinas(a), q = esquinas(b), par = a.j % 2;
        var caras = [
          [[p[3], p[2], q[2], q[3]], par ? shade(c1, -0.25) : c1, 0.05],
          [[p[0], p[1], q[1], q[0]], shade(c2, -0.35), 0.15],
          [[p[0], p[3], q[3], q[0]], par ? shade(c2, -0.2) : c2, 0.08],
          [[p[1], p[2], q[2], q[1]], par ? shade(c2, -0.2) : c2, 0.08],
        ];
        caras.forEach(function (k) {
          pintarPoligono(ctx, k[0]);
          ctx.fillStyle = mezcla(k[1], fondo, clamp(a.niebla + k[2]));
          ctx.fill();
        });
      }
      // Each frame's glow is two wide faint strokes under it: a blurred
      // shadow on 28 frames costs WebKitGTK several PNG encodes a frame.
      for (n = rs.length - 1; n >= 0; n--) {
        var r = rs[n], al = (1 - r.niebla) * 0.95, lw = Math.max(1, 5 * s / r.z), halo = 16 * s / r.z;
        if (al < 0.02) continue;
        pintarPoligono(ctx, esquinas(r));
        [[lw + halo, 0.12], [lw + 0.5 * halo, 0.22], [lw, 1]].forEach(function (q, k) {
          ctx.strokeStyle = conOpacidad(k < 2 ? ac : marco, al * q[1]);
          ctx.lineWidth = q[0];
          ctx.stroke();
        });
      }
      var ult = rs[rs.length - 1];
      brilloFinal(ctx, ult, 2.2 * 2 * boca.hw / ult.z, [[0, 0.95], [0.35, 0.25], [1, 0]]);
    }
    fondoEntero(sc, function (ctx, f) {
      var k = ease.inOut3(f.pIn / 1.2) * (1 - ease.inOut3(f.salida));
      if (!(k > 0)) return;
      var rs = anillosTunel(sc, boca, f.t);
      ctx.save();
      ctx.beginPath();
      if (pasillo) ctx.rect(boca.x - boca.hw * k, boca.y - boca.hh * k, 2 * boca.hw * k, 2 * boca.hh * k);
      else ctx.arc(boca.x, boca.y, R * k, 0, Math.PI * 2);
      ctx.clip();
      ctx.fillStyle = fondo;
      ctx.fillRect(0, 0, W, H);
      if (pasillo) pasillos(ctx, rs);
      else anillos(ctx, rs, f.t);
      if (k < 1) {
        if (pasillo) {
          ctx.strokeStyle = 'rgba(0,0,0,' + 0.6 * (1 - k) + ')';
          ctx.lineWidth = 60 * s * (1 - k);
          ctx.strokeRect(boca.x - boca.hw * k, boca.y - boca.hh * k, 2 * boca.hw * k, 2 * boca.hh * k);
        } else {
          radial(ctx, W, H, boca.x, boca.y, 0.7 * R * k, R * k, [[0, 'rgba(0,0,0,0)'], [1, 'rgba(0,0,0,' + 0.7 * (1 - k) + ')']]);
        }
      }
      ctx.restore();
      if (k < 1) {
        ctx.save();
        ctx.strokeStyle = conOpacidad(ac, 0.9 * (1 - k));
        ctx.lineWidth = Math.max(2, 8 * s * (1 - k));
        ctx.shadowColor = ac;
        ctx.shadowBlur = 20 * s;
        ctx.beginPath();
        if (pasillo) ctx.rect(boca.x - boca.hw * k, boca.y - boca.hh * k, 2 * boca.hw * k, 2 * boca.hh * k);
        else ctx.arc(boca.x, boca.y, R * k, 0, Math.PI * 2);
        ctx.stroke();
        ctx.restore();
      }
    });
  };

  // The darkened edges of a background the export blurs.
  COMP.desenfoque = function (sc) {
    var W = sc.W, H = sc.H;
    sc.ancla = null;
    fondoEntero(sc, function (ctx, f) {
      var k = ease.inOut3(f.pIn / 0.6) * (1 - ease.inOut3(f.salida));
      if (!(k > 0)) return;
      radial(ctx, W, H, W / 2, 0.45 * H, 0.3 * Math.min(W, H), 0.6 * Math.hypot(W, H), [[0, 'rgba(0,0,0,0)'], [1, 'rgba(0,0,0,' + 0.38 * k + ')']]);
    });
  };

  // A mask as an alpha picture: its lightness times its own opacity, so a
  // white-on-black mask and one with a transparent background cut alike.
  // Made once per mask, where a document exists.
  function mascaraAlfa(img, W, H) {
    if (!img || typeof document === 'undefined' || !document.createElement) return null;
    var clave = W + 'x' + H;
    if (img.__brenkAlfa && img.__brenkAlfa.clave === clave) return img.__brenkAlfa.cv;
    var cv = document.createElement('canvas');
    cv.width = W;
    cv.height = H;
    var cx = cv.getContext('2d');
    if (!cx) return null;
    cx.drawImage(img, 0, 0, W, H);
    var d = cx.getImageData(0, 0, W, H), p = d.data;
    for (var i = 0; i < p.length; i += 4) {
      p[i + 3] = Math.round(p[i + 3] * Math.max(p[i], p[i + 1], p[i + 2]) / 255);
      p[i] = p[i + 1] = p[i + 2] = 0;
    }
    cx.putImageData(d, 0, 0);
    try { Object.defineProperty(img, '__brenkAlfa', { value: { clave: clave, cv: cv }, configurable: true }); } catch (err) { return cv; }
    return cv;
  }

  // Cuts the person's mask at t out of what is drawn.
  function recortarPersona(ctx, sc, t) {
    var m = mascaraAlfa(mascaraEn(sc, t), sc.W, sc.H);
    if (!m) return;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'destination-out';
    ctx.drawImage(m, 0, 0);
    ctx.restore();
  }

  // The masthead of a cover: its text fitted, then refitted or moved beside
  // a head that would cover more than 40 % of its lower part.
  function cabeceraPortada(sc, cab) {
    var e = sc.e, ctx = sc.ctx, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v';
    var fuente = rolDe(e, 'grande', 'titulo');
    var texto = (textoDe(sc.c.cabecera) || 'Estudio').toLocaleUpperCase('es');
    var maxW = v ? W - 1.2 * m : W - 2 * m, top = (v ? 1.1 : 0.7) * m;
    var mc = caber(ctx, e, fuente, texto, H * (v ? 0.12 : 0.21), maxW, 1);
    var out = { m: mc, top: top, lado: null, k: 1 };
    if (cab && 0.6 * 0.78 * mc.px > cab.y - top) {
      var k = (cab.y - top) / (0.6 * 0.78 * mc.px);
      var izq = cab.x - 0.9 * m, der = W - 0.9 * m - (cab.x + cab.w);
      if (k >= 0.6) { out.k = k; out.m = caber(ctx, e, fuente, texto, mc.px * k, maxW, 1); }
      else if (Math.max(izq, der) >= 0.24 * W) {
        out.lado = izq >= der ? 'izquierda' : 'derecha';
        out.m = caber(ctx, e, fuente, texto, mc.px, Math.max(izq, der), 1);
      } else { out.k = 0.6; out.m = caber(ctx, e, fuente, texto, mc.px * 0.6, maxW, 1); }
    }
    var w = out.m.ancho;
    out.x = out.lado === 'izquierda' ? 0.6 * m : out.lado === 'derecha' ? W - 0.6 * m - w : (W - w) / 2;
    out.b = { x: out.x, y: top, w: w, h: out.m.lh };
    return out;
  }

  // Where a cover's headlines go: the column and, with three or more, the seal.
  function titularesPortada(lista) {
    var sello = lista.length >= 3 ? lista[lista.length - 1] : null;
    return { columna: sello ? lista.slice(0, -1) : lista.slice(), sello: sello };
  }

  var SOMBRA_PORTADA = 0.42 * 0.8;

  function conSombra(ctx, s, a, blur, y) {
    ctx.shadowColor = 'rgba(0,0,0,' + a + ')';
    ctx.shadowBlur = blur * s;
    ctx.shadowOffsetY = y * s;
  }

  // A magazine cover around the speaker: "clasica" or "minima".
  COMP.portada = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v';
    var o = opcionesDe(e, 'portada', { colorCabecera: 'acento', colorTitular: 'acento', rolSello: 'acento' });
    var minima = textoDe(c.variante) === 'minima';
    var cab = cabezaEscena(sc), cara = cab ? cab.cara : null;
    var lista = lineasDe(c.titulares, 5);
    var colCab = col(e, o.colorCabecera), fx = {};
    var mh = cabeceraPortada(sc, cab);
    sc.cabecera = mh;
    sc.ancla = mh.b;
    sc.add({
      b: mh.b, i: 0.4, entrada: 'golpe',
      dibujar: function (cx, f) {
        cx.save();
        conSombra(cx, s, SOMBRA_PORTADA, 14, 3);
        linea0(cx, e, mh.m, mh.x, linBase(mh.m, mh.top), colCab, { efecto: fx });
        cx.restore();
        recortarPersona(cx, sc, f.t);
      },
    });
    var numero = textoDe(c.numero);
    if (numero) {
      var pxN = 0.95 * e.tamanos.etiqueta * s, mn = medirTexto(ctx, e, 'etiqueta', numero, pxN, Infinity);
      var nx = Math.min(mh.x + mh.m.ancho, W - 0.6 * m) - mn.ancho, ny = mh.top - 0.5 * mn.px;
      sc.add({ b: { x: nx, y: ny - mn.px, w: mn.ancho, h: mn.lh }, i: 1, dibujar: function (cx) {
        conSombra(cx, s, SOMBRA_PORTADA, 14, 3);
        linea0(cx, e, mn, nx, ny, '#ffffff', { efecto: fx });
      } });
    }
    var pasos = minima ? Math.min(1, lista.length) : lista.length;
    sc.nPasos = pasos;
    if (minima && lista.length) {
      var mt = caber(ctx, e, 'titulo', lista[0], 0.5 * e.tamanos.titulo * s, 0.8 * W, 2);
      var fondoT = H * (v ? 0.78 : 0.82), tx = (W - mt.ancho) / 2;
      var caja0 = { x: tx, y: fondoT - mt.alto, w: mt.ancho, h: mt.alto };
      if (cara && cubreCara(cara, caja0) > 0.02) caja0.y = Math.min(cara.y + 1.15 * cara.h, 0.9 * H - mt.alto);
      sc.titulares = [caja0];
      sc.add({
        b: caja0, paso: 0, entrada: 'nada',
        dibujar: function (cx, f) {
          var u = f.t - f.pasos[0], q = ease.out3(u / 0.6);
          if (u < 0) return;
          cx.save();
          cx.globalAlpha *= clamp(u / 0.6);
          cx.translate(0, 24 * s * (1 - q));
          conSombra(cx, s, SOMBRA_PORTADA, 14, 3);
          lineasCentradas(mt, 0, caja0.y, W).forEach(function (q) { dibujarLinea(cx, e, mt, q.l, q.x, q.y, '#ffffff', { efecto: fx }); });
          cx.restore();
          var ancho = Math.min(mt.ancho, 0.3 * W) * ease.out3((u - 0.3) / 0.6);
          cx.fillStyle = colCab;
          cx.fillRect(W / 2 - ancho / 2, caja0.y + mt.alto + 14 * s, ancho, Math.max(3, 5 * s));
        },
      });
    } else if (!minima) {
      portadaClasica(sc, o, lista, mh, cab);
    }
    codigoBarras(sc, minima ? (cab && cab.cx < 0.42 * W ? 'derecha' : 'izquierda') : sc.ladoColumna === 'izquierda' ? 'derecha' : 'izquierda');
    fondoEntero(sc, function (cx, f) {
      var a = 0.9 * (1 - clamp(f.t / 0.32));
      if (!(a > 0)) return;
      cx.fillStyle = 'rgba(255,255,255,' + a + ')';
      cx.fillRect(0, 0, W, H);
    });
  };

  // The column of a classic cover: its side, its sizes and where it stands,
  // narrowed beside the face or moved below it while it covers the face.
  function columnaPortada(sc, col, mh, cab) {
    var e = sc.e, s = sc.s, ctx = sc.ctx, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v', cara = cab ? cab.cara : null;
    var lado = mh.lado || (cab && cab.cx < 0.42 * W ? 'derecha' : 'izquierda');
    var ancho = W * (v ? 0.46 : 0.27), fin = H * (v ? 0.8 : 0.86);
    function medir(f, w) {
      return col.map(function (t, k) {
        return k === 0 ? caber(ctx, e, 'titulo', t, f * (v ? 0.56 : 0.5) * e.tamanos.titulo * s, w, 3)
          : caber(ctx, e, 'texto', t, f * (v ? 1.02 : 0.95) * e.tamanos.subtitulo * s, w, 2);
      });
    }
    function alto(ms) { return ms.reduce(function (a, q, k) { return a + q.alto + (k === 0 ? 10 : 22) * s; }, 0); }
    function caja(w, ms, top) {
      var x = lado === 'izquierda' ? 0.8 * m : W - 0.8 * m - w;
      return { x: x, y: top === undefined ? fin - alto(ms) : top, w: w, h: alto(ms) };
    }
    var ms = medir(1, ancho), b = caja(ancho, ms);
    if (cara && cubreCara(cara, b) > 0.02) {
      var sitio = lado === 'izquierda' ? cara.x - 0.2 * cara.w - 0.8 * m : W - 0.8 * m - (cara.x + 1.2 * cara.w);
      if (sitio >= 0.26 * W) { ancho = Math.min(ancho, sitio); ms = medir(1, ancho); b = caja(ancho, ms); }
      if (cubreCara(cara, b) > 0.02) {
        var antes = b.y, desde = cara.y + 1.2 * cara.h, f;
        for (var i = 0; i < 5; i++) {
          f = 1 - 0.1 * i;
          ms = medir(f, ancho);
          if (desde + alto(ms) <= 0.92 * H) break;
        }
        b = caja(ancho, ms, Math.max(antes, Math.min(desde, 0.92 * H - alto(ms))));
      }
    }
    return { lado: lado, ms: ms, b: b };
  }

  function portadaClasica(sc, o, lista, mh, cab) {
    var e = sc.e, s = sc.s, ctx = sc.ctx, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v';
    var partes = titularesPortada(lista), colCab = col(e, o.colorCabecera);
    var columna = columnaPortada(sc, partes.columna, mh, cab);
    sc.ladoColumna = columna.lado;
    sc.titulares = [];
    var y = columna.b.y, dir = columna.lado === 'izquierda' ? -1 : 1, fx = {};
    columna.ms.forEach(function (mt, k) {
      y += k === 0 ? 0 : 22 * s;
      var top = y, b = { x: columna.b.x, y: top, w: columna.b.w, h: mt.alto };
      var color = k === 0 ? col(e, o.colorTitular) : '#ffffff';
      var borde = columna.lado === 'izquierda' ? b.x : b.x + b.w;
      sc.titulares.push(b);
      y += mt.alto + (k === 0 ? 10 * s : 0);
      sc.add({
        b: b, paso: k, entrada: 'nada',
        dibujar: function (cx, f) {
          var u = f.t - f.pasos[k], q = ease.out3(u / 0.55);
          if (u < 0) return;
          cx.translate(dir * 60 * s * (1 - q), 0);
          cx.globalAlpha *= q;
          conSombra(cx, s, SOMBRA_PORTADA, 14, 3);
          if (k > 0) {
            var bw = 34 * s * q, bh = Math.max(3, 5 * s);
            cx.fillStyle = colCab;
            cx.fillRect(columna.lado === 'izquierda' ? borde : borde - bw, top - 10 * s - bh, bw, bh);
          }
          mt.lineas.forEach(function (l, j) {
            var lx = columna.lado === 'izquierda' ? b.x : b.x + b.w - l.w;
            dibujarLinea(cx, e, mt, l, lx, linBase(mt, top + j * mt.lh), color, { efecto: fx });
          });
        },
      });
    });
    if (!partes.sello) return;
    var r = Math.min(W, H) * (v ? 0.15 : 0.12), cx0 = columna.lado === 'izquierda' ? W - 0.8 * m - r : 0.8 * m + r;
    var cy0 = mh.top + mh.m.lh + r + 40 * s, cara = cab ? cab.cara : null;
    for (var i = 0; i < 8 && cara && cubreCara(cara, { x: cx0 - r, y: cy0 - r, w: 2 * r, h: 2 * r }) > 0.02; i++) cy0 += r / 2;
    cy0 = Math.min(cy0, 0.62 * H);
    var rs = rol(e, o.rolSello), ms = caber(ctx, e, 'etiqueta', partes.sello, 0.36 * r, 1.45 * r, 3);
    sc.sello = { x: cx0, y: cy0, r: r };
    var paso = lista.length - 1;
    sc.add({
      b: { x: cx0 - r, y: cy0 - r, w: 2 * r, h: 2 * r }, paso: paso, entrada: 'nada',
      dibujar: function (cx, f) {
        var u = f.t - f.pasos[paso];
        if (u < 0) return;
        var k = Math.max(0, ease.back(u / 0.5, 2.4));
        cx.translate(cx0, cy0);
        cx.rotate(-0.21);
        cx.scale(k, k);
        var pts = [];
        for (var j = 0; j < 48; j++) {
          var a = j * Math.PI / 24, rr0 = j % 2 ? 0.93 * r : r;
          pts.push([Math.cos(a) * rr0, Math.sin(a) * rr0]);
        }
        cx.save();
        conSombra(cx, s, 0.3, 18, 6);
        pintarPoligono(cx, pts);
        cx.fillStyle = rs.fondo;
        cx.fill();
        cx.restore();
        lineasCentradas(ms, -r, -ms.alto / 2, 2 * r).forEach(function (q) { dibujarLinea(cx, e, ms, q.l, q.x, q.y, rs.tinta, { efecto: {} }); });
      },
    });
  }

  // The barcode of a cover on one side of the frame.
  function codigoBarras(sc, lado) {
    var e = sc.e, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v';
    var w = W * (v ? 0.16 : 0.085), h = 0.6 * w, abajo = H * (v ? 0.8 : 0.86);
    var x = lado === 'derecha' ? W - 0.8 * m - w : 0.8 * m, y = abajo - h;
    var digitos = '';
    for (var d = 0; d < 12; d++) digitos += Math.floor(10 * hash(5.7 * d + 3));
    sc.add({
      b: { x: x, y: y, w: w, h: h }, i: 1.4,
      dibujar: function (cx) {
        cx.fillStyle = '#ffffff';
        cx.fillRect(x, y, w, h);
        cx.fillStyle = '#111111';
        var bx = x + 0.08 * w, alto = 0.68 * h;
        for (var i = 0; bx < x + 0.92 * w; i++) {
          var ancho = (1 + Math.floor(3 * hash(3.3 * i + 1))) * 0.007 * w;
          if (i % 2 === 0) cx.fillRect(bx, y + 0.08 * h, Math.min(ancho, x + 0.92 * w - bx), alto);
          bx += ancho + 0.006 * w * (1 + Math.floor(2 * hash(7.1 * i)));
        }
        cx.font = '600 ' + Math.max(1, Math.round(0.15 * h)) + 'px ' + familiaDe(e, rolDe(e, 'mono', 'etiqueta')) + ', ui-monospace, monospace';
        cx.textAlign = 'center';
        cx.textBaseline = 'alphabetic';
        cx.fillText(digitos, x + w / 2, y + 0.96 * h);
      },
    });
  }

  // The time code of t at 30 frames a second: hours, minutes, seconds and frames.
  function codigoTiempo(t) {
    var cuadros = Math.floor(30 * Math.max(0, t));
    var dos = function (n) { return ('0' + n).slice(-2); };
    return [Math.floor(cuadros / 108000), Math.floor(cuadros / 1800) % 60, Math.floor(cuadros / 30) % 60, cuadros % 30].map(dos).join(':');
  }

  // The takes label: one more take than the cuts already passed.
  function tomasEn(pasos, t) {
    var n = 1;
    pasos.forEach(function (p) { if (t >= p) n++; });
    return n + (n === 1 ? ' toma' : ' tomas');
  }

  // The waveform of a layer (the page's onda.json): a value per `cada`
  // seconds. A waveform marked as missing is flat; with none at all (a
  // preview) a sample voice with two silences.
  function ondaDe(sc) {
    var o = sc.onda, dur = sc.dur;
    if (esObjeto(o) && !o.falta && Array.isArray(o.picos)) {
      return { cada: o.cada > 0 ? o.cada : 0.01, picos: o.picos.map(function (v) { return clamp(Number(v) || 0); }), silencios: Array.isArray(o.silencios) ? o.silencios : [] };
    }
    var n = Math.max(1, Math.round(dur / 0.01)), picos = [];
    if (esObjeto(o)) { for (var i = 0; i < n; i++) picos.push(0.03); return { cada: 0.01, picos: picos, silencios: [] }; }
    var sil = [[0.28 * dur, 0.38 * dur], [0.62 * dur, 0.7 * dur]];
    for (var k = 0; k < n; k++) {
      var t = k * 0.01, calla = sil.some(function (x) { return t >= x[0] && t < x[1]; });
      picos.push(calla ? 0.04 * hash(k) : 0.12 + 0.88 * Math.abs(Math.sin(9.5 * t + 2 * Math.sin(2.3 * t))) * (0.55 + 0.45 * hash(Math.floor(7 * t))));
    }
    return { cada: 0.01, picos: picos, silencios: sil };
  }

  // The value of a waveform over [a, b): its highest sample there.
  function valorOnda(onda, a, b) {
    var i0 = Math.floor(a / onda.cada), i1 = Math.max(i0 + 1, Math.ceil(b / onda.cada)), v = 0;
    for (var i = Math.max(0, i0); i < Math.min(i1, onda.picos.length); i++) v = Math.max(v, onda.picos[i]);
    return v;
  }

  // An editor's timeline: takes cut at the steps under a still playhead.
  COMP.edicion = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, W = sc.W, H = sc.H, v = sc.formato === 'v';
    var cortes = numerosDe(c.tiempos).filter(function (x) { return x >= 0; }).length;
    sc.nPasos = Math.min(8, cortes || 2);
    var pw = W * (v ? 0.92 : 0.64), ph = H * (v ? 0.19 : 0.3);
    var p = zona(sc, 'abajo', pw, ph), box = { x: p.x, y: p.y, w: pw, h: ph };
    sc.ancla = box;
    var pad = 0.07 * ph, nombres = pw * (v ? 0.09 : 0.07), S = v ? 5 : 6;
    var ix = box.x + pad, iw = pw - 2 * pad, iy = box.y + pad, ih = ph - 2 * pad;
    var cab = { y: iy, h: 0.17 * ph }, regla = { y: cab.y + cab.h, h: 0.13 * ph };
    var video = { y: regla.y + regla.h + 0.03 * ph, h: 0.28 * ph };
    var audio = { y: video.y + video.h + 0.04 * ph };
    audio.h = iy + ih - audio.y;
    var pista = { x: ix + nombres, w: iw - nombres };
    var cabezal = mezcla(col(e, 'acento'), '#ff2d55', 0.35), fuente = rolDe(e, 'mono', 'etiqueta');
    var pxCab = 0.5 * cab.h, pxReg = 0.55 * regla.h, pxNom = Math.min(0.3 * video.h, 0.45 * nombres);
    var nombre = textoDe(c.texto) || 'Toma', onda = ondaDe(sc);
    var claroTake = mezcla(col(e, 'acento'), '#1a1a22', 0.3), fueraTake = mezcla(col(e, 'acento2'), '#1a1a22', 0.6);
    var audioDentro = mezcla(col(e, 'acento2'), '#101016', 0.5), audioFuera = mezcla(col(e, 'acento2'), '#101016', 0.75);
    var colorOnda = mezcla(col(e, 'acento2'), '#ffffff', 0.55);
    sc.add({
      b: box, sup: true,
      dibujar: function (cx, f) {
        var t = f.t, dur = f.dur, pasos = f.pasos.slice(0, sc.nPasos);
        function xDe(u) { return pista.x + ((u - t) / S + 0.38) * pista.w; }
        cx.save();
        conSombra(cx, s, 0.4, 26, 8);
        rr(cx, box.x, box.y, pw, ph, Math.min(18 * s, 0.08 * ph));
        cx.fillStyle = 'rgba(18,18,23,.93)';
        cx.fill();
        cx.restore();
        cx.strokeStyle = 'rgba(255,255,255,.09)';
        cx.lineWidth = Math.max(1, s);
        cx.stroke();
        var mc = medirTexto(cx, e, fuente, codigoTiempo(t), pxCab, Infinity);
        linea0(cx, e, mc, ix, linBase(mc, cab.y + (cab.h - mc.lh) / 2), cabezal);
        var mtm = medirTexto(cx, e, fuente, tomasEn(pasos, t), pxCab, Infinity);
        cx.save();
        cx.globalAlpha *= 0.5;
        linea0(cx, e, mtm, ix + iw - mtm.ancho, linBase(mtm, cab.y + (cab.h - mtm.lh) / 2), '#ffffff');
        cx.restore();
        [['V1', video], ['A1', audio]].forEach(function (n) {
          var mn = medirTexto(cx, e, fuente, n[0], pxNom, Infinity), bw = 0.8 * nombres, bh = Math.min(n[1].h, 1.8 * pxNom);
          rr(cx, ix, n[1].y + (n[1].h - bh) / 2, bw, bh, 0.2 * bh);
          cx.fillStyle = 'rgba(255,255,255,0.06)';
          cx.fill();
          cx.save();
          cx.globalAlpha *= 0.55;
          linea0(cx, e, mn, ix + (bw - mn.ancho) / 2, n[1].y + n[1].h / 2 + 0.35 * pxNom, '#ffffff');
          cx.restore();
        });
        cx.save();
        cx.beginPath();
        cx.rect(pista.x, regla.y, pista.w, audio.y + audio.h - regla.y);
        cx.clip();
        var u0 = t - 0.38 * S, u1 = u0 + S;
        cx.fillStyle = 'rgba(255,255,255,0.35)';
        for (var h = Math.ceil(2 * u0); h <= 2 * u1; h++) {
          var u = h / 2, x = xDe(u), largo = h % 2 === 0 ? 0.45 : 0.22;
          cx.fillRect(x, regla.y + regla.h * (1 - largo), Math.max(1, s), regla.h * largo);
          if (h % 2 === 0 && u >= 0) {
            var etq = Math.floor(u / 60) + ':' + ('0' + (u % 60)).slice(-2);
            var me = medirTexto(cx, e, fuente, etq, pxReg, Infinity);
            cx.save();
            cx.globalAlpha *= 0.55;
            linea0(cx, e, me, x + 3 * s, regla.y + 0.6 * regla.h, '#ffffff');
            cx.restore();
          }
        }
        var pasados = pasos.filter(function (q) { return t >= q; });
        var bordes = [-Infinity, 0].concat(pasados, [dur, Infinity]);
        for (var k = 0; k < bordes.length - 1; k++) {
          var a = bordes[k], b = bordes[k + 1];
          if (!(b > a)) continue;
          var xa = Math.max(xDe(a), pista.x - 10), xb = Math.min(xDe(b), pista.x + pista.w + 10);
          if (xb <= xa) continue;
          var dentro = a >= 0 && b <= dur, gap = Math.max(1, 1.5 * s);
          rr(cx, xa + gap, video.y, xb - xa - 2 * gap, video.h, 0.12 * video.h);
          cx.fillStyle = dentro ? claroTake : fueraTake;
          cx.fill();
          cx.fillStyle = 'rgba(255,255,255,0.18)';
          cx.fillRect(xa + gap, video.y, xb - xa - 2 * gap, Math.max(2, 0.08 * video.h));
          rr(cx, xa + gap, audio.y, xb - xa - 2 * gap, audio.h, 0.12 * audio.h);
          cx.fillStyle = dentro ? audioDentro : audioFuera;
          cx.fill();
          if (dentro) {
            var mt = medirTexto(cx, e, fuente, nombre + (pasos.length ? ' ' + k : ''), pxNom, Infinity);
            linea0(cx, e, mt, xa + gap + 0.4 * pxNom, video.y + video.h / 2 + 0.35 * pxNom, '#ffffff');
          }
        }
        var paso = Math.max(2, 3 * s), medio = audio.y + audio.h / 2, du = paso / pista.w * S;
        cx.fillStyle = colorOnda;
        for (var xw = pista.x; xw < pista.x + pista.w; xw += paso) {
          var uw = t + ((xw - pista.x) / pista.w - 0.38) * S;
          if (uw < 0 || uw >= dur) continue;
          var hv = Math.max(1, valorOnda(onda, uw, uw + du) * 0.42 * audio.h);
          cx.fillRect(xw, medio - hv, Math.max(1, 0.6 * paso), 2 * hv);
        }
        pasos.forEach(function (q) {
          var d = t - q;
          if (d < 0 || d > 0.4) return;
          cx.save();
          cx.globalAlpha *= 1 - d / 0.4;
          cx.shadowColor = '#ffffff';
          cx.shadowBlur = 16 * s;
          cx.fillStyle = '#ffffff';
          cx.fillRect(xDe(q) - 3 * s, video.y, 6 * s, audio.y + audio.h - video.y);
          cx.restore();
        });
        cx.restore();
        var xp = pista.x + 0.38 * pista.w, bw = Math.max(2, 3 * s);
        cx.fillStyle = cabezal;
        cx.fillRect(xp - bw / 2, regla.y, bw, audio.y + audio.h - regla.y);
        var hw = 0.35 * regla.h;
        pintarPoligono(cx, [[xp - hw, regla.y], [xp + hw, regla.y], [xp + hw, regla.y + 0.55 * regla.h], [xp, regla.y + regla.h], [xp - hw, regla.y + 0.55 * regla.h]]);
        cx.fill();
      },
    });
  };

  // ==== 8. Person and waveform effects ====

  // Lock-on marks closing on the face: corner brackets or a reticle.
  COMP.mira = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, W = sc.W, H = sc.H;
    var o = opcionesDe(e, 'mira', { color: 'acento' });
    var reticula = textoDe(c.variante) === 'reticula';
    sc.nPasos = numerosDe(c.tiempos).length ? 1 : 0;
    var cab = cabezaEscena(sc), base = cab ? cab.cara : { x: 0.4 * W, y: 0.3 * H, w: 0.2 * W, h: 0.2 * W };
    var fuente = rolDe(e, 'mono', 'etiqueta'), color = col(e, o.color);
    var etiqueta = textoDe(c.texto) || 'FIJADO';
    sc.ancla = base;
    sc.add({
      b: { x: 0, y: 0, w: W, h: H }, i: 0, recto: true, entrada: 'nada', salida: 'nada',
      dibujar: function (ctx, f) {
        var t = f.t, fijo = f.pasos.length ? f.pasos[0] : 0.8;
        var a = (1 - ease.in3(f.salida)) * clamp((t - fijo + 0.7) / 0.2);
        if (!(a > 0)) return;
        var p = ease.out5((t - fijo + 0.55) / 0.55), cara = caraEn(sc, t) || base;
        var g = 0.28 * Math.max(cara.w, cara.h);
        var x = hacia(0.06 * W, cara.x - g, p), y = hacia(0.06 * H, cara.y - g, p);
        var w = hacia(0.88 * W, cara.w + 2 * g, p), h = hacia(0.88 * H, cara.h + 2 * g, p);
        var fl = Math.max(0, 1 - Math.abs(t - fijo) / 0.12);
        ctx.globalAlpha *= a;
        if (fl > 0) {
          ctx.fillStyle = conOpacidad(color, 0.18 * fl);
          ctx.fillRect(x, y, w, h);
        }
        ctx.save();
        ctx.strokeStyle = color;
        ctx.lineWidth = Math.max(2, (3 + 3 * fl) * s);
        ctx.shadowColor = color;
        ctx.shadowBlur = (12 + 30 * fl) * s;
        ctx.lineCap = 'round';
        ctx.beginPath();
        if (reticula) {
          var cx = x + w / 2, cy = y + h / 2, r = Math.max(w, h) / 2, giro = 0.4 * (1 - p) * t;
          ctx.moveTo(cx + r, cy);
          ctx.arc(cx, cy, r, 0, Math.PI * 2);
          for (var k = 0; k < 4; k++) {
            var ang = giro + k * Math.PI / 2;
            ctx.moveTo(cx + Math.cos(ang) * 0.82 * r, cy + Math.sin(ang) * 0.82 * r);
            ctx.lineTo(cx + Math.cos(ang) * 1.14 * r, cy + Math.sin(ang) * 1.14 * r);
          }
        } else {
          var L = 0.22 * Math.min(w, h);
          [[x, y, 1, 1], [x + w, y, -1, 1], [x, y + h, 1, -1], [x + w, y + h, -1, -1]].forEach(function (q) {
            ctx.moveTo(q[0] + q[2] * L, q[1]);
            ctx.lineTo(q[0], q[1]);
            ctx.lineTo(q[0], q[1] + q[3] * L);
          });
        }
        ctx.stroke();
        ctx.restore();
        if (t < fijo) return;
        var me = medirTexto(ctx, e, fuente, etiqueta, 17 * s, Infinity);
        linea0(ctx, e, me, x, y - 12 * s, color);
        var mc = medirTexto(ctx, e, fuente, ('000' + Math.floor(30 * (t - fijo))).slice(-4), 17 * s, Infinity);
        linea0(ctx, e, mc, x + w - mc.ancho, y + h + 26 * s, color);
      },
    });
  };

  // The length of a waveform: its samples times their spacing, else the layer's.
  function largoOnda(onda, dur) { return onda.picos.length ? onda.picos.length * onda.cada : dur; }

  // The label of cut silences: the total with one decimal and a decimal
  // comma after a minus sign, or none worth naming.
  function etiquetaSilencios(silencios) {
    var total = 0;
    (silencios || []).forEach(function (x) {
      if (Array.isArray(x) && x.length >= 2 && isFinite(x[0]) && isFinite(x[1]) && x[1] > x[0]) total += x[1] - x[0];
    });
    return total > 0.05 ? '\u2212' + total.toFixed(1).replace('.', ',') + ' s de silencio' : 'Sin silencios';
  }

  // Whether a time falls in one of the silences.
  function enSilencio(silencios, u) {
    return (silencios || []).some(function (x) { return Array.isArray(x) && u >= x[0] && u < x[1]; });
  }

  // The voice's waveform on a panel: "recorte" marks its silences and cuts
  // them at the step; "vivo" is a recorder of the last seconds.
  COMP.onda = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, v = sc.formato === 'v';
    var o = opcionesDe(e, 'onda', { rol: 'principal', color: 'acento' });
    var alerta = o.alerta ? col(e, o.alerta) : esHex(e.color.alerta) ? e.color.alerta : '#ff4d5e';
    var vivo = textoDe(c.variante) === 'vivo';
    sc.nPasos = !vivo && numerosDe(c.tiempos).length ? 1 : 0;
    var pw = sc.W * (v ? 0.84 : 0.6), ph = sc.H * (v ? 0.11 : 0.2);
    var p = zona(sc, 'abajo', pw, ph), box = { x: p.x, y: p.y, w: pw, h: ph };
    sc.ancla = box;
    var pad = 0.16 * ph, x0 = box.x + 1.4 * pad, iw = pw - 2.8 * pad, bw = 6 * s, n = Math.max(8, Math.floor(iw / (1.7 * bw)));
    var paso = iw / n, medio = box.y + ph / 2, alto = (ph - 2 * pad) / 2;
    var onda = ondaDe(sc), largo = largoOnda(onda, sc.dur), color = col(e, o.color), tinta = rol(e, o.rol).tinta;
    var valores = [], callados = [], j = 0, hablados = 0;
    for (var i = 0; i < n; i++) {
      valores.push(valorOnda(onda, i * largo / n, (i + 1) * largo / n));
      callados.push(enSilencio(onda.silencios, (i + 0.5) * largo / n));
      if (!callados[i]) hablados++;
    }
    // Where each bar ends up once the silences are cut: the spoken ones
    // closed up in the middle of the panel.
    var destino = callados.map(function (callado) {
      var x = x0 + (iw - hablados * paso) / 2 + (j + 0.5) * paso;
      if (!callado) j++;
      return x;
    });
    function barra(ctx, x, valor, ancho) {
      var hh = Math.max(0.6 * bw, valor * alto);
      rr(ctx, x - ancho / 2, medio - hh, ancho, 2 * hh, ancho / 2);
      ctx.fill();
    }
    sc.add(placa(sc, box, o.rol));
    sc.add({
      b: box, i: 0.2, entrada: 'nada',
      dibujar: function (ctx, f) {
        var t = f.t, hasta = Math.min(t, largo);
        ctx.save();
        rr(ctx, box.x, box.y, pw, ph, radioDe(e.superficie.radio, ph, s));
        ctx.clip();
        if (vivo) {
          for (var i = 0; i < n; i++) {
            var u = hasta - 2.6 + i * 2.6 / n;
            if (u < 0) continue;
            ctx.fillStyle = i >= n - 3 ? color : conOpacidad(tinta, 0.55 + 0.45 * i / n);
            barra(ctx, x0 + (i + 0.5) * paso, valorOnda(onda, u, u + 2.6 / n), bw);
          }
          ctx.fillStyle = alerta;
          ctx.globalAlpha *= 0.6 + 0.4 * Math.abs(Math.sin(3 * t));
          ctx.beginPath();
          ctx.arc(box.x + 0.7 * pad, box.y + 0.9 * pad, 0.32 * pad, 0, Math.PI * 2);
          ctx.fill();
          ctx.restore();
          return;
        }
        var corte = f.pasos.length ? f.pasos[0] : f.dur / 2;
        var marca = clamp((t - corte) / 0.3), cierre = ease.inOut3((t - corte - 0.35) / 0.55);
        var vistas = n * ease.out3(f.pIn / 0.9);
        for (var k = 0; k < n; k++) {
          if (k >= vistas) break;
          var xk = x0 + (k + 0.5) * paso, callado = callados[k];
          if (callado && marca > 0 && cierre < 1) {
            ctx.fillStyle = conOpacidad(alerta, 0.22 * (1 - cierre) * marca);
            ctx.fillRect(xk - paso / 2, box.y, paso, ph);
          }
          var dicho = k * largo / n <= hasta;
          var c0 = dicho ? color : conOpacidad(tinta, 0.45);
          ctx.fillStyle = callado && marca > 0 ? (dicho ? mezcla(color, alerta, marca) : conOpacidad(alerta, hacia(0.45, 1, marca))) : c0;
          var ancho = callado ? bw * (1 - cierre) : bw;
          if (ancho > 0.2) barra(ctx, hacia(xk, destino[k], cierre), valores[k], ancho);
        }
        ctx.restore();
      },
    });
    var texto = textoDe(c.texto) || etiquetaSilencios(onda.silencios), pxE = 1.1 * e.tamanos.etiqueta * s;
    var prueba = chip(sc, texto, 'acento', 0, 0, 'inicio', 'etiqueta', pxE);
    var cy = box.y - 10 * s - prueba.h;
    if (cy < 0.4 * sc.m) cy = box.y + ph + 10 * s;
    var ch = chip(sc, texto, 'acento', box.x + pw - 0.6 * pad - prueba.b.w, cy, 'inicio', 'etiqueta', pxE);
    // The label enters at the cut (the recorder's with the panel).
    var el = { b: ch.b, sup: true, i: 0.5, dibujar: ch.dibujar };
    if (!vivo) {
      el.dIn = 0.35;
      if (sc.nPasos) el.paso = 0;
      else el.desde = sc.dur / 2;
    }
    sc.add(el);
  };

  // The person's silhouette at t tinted in one colour, on a hidden
  // frame-sized canvas (one per scene), or null without masks or a document.
  function siluetaEn(sc, t, color) {
    var m = mascaraAlfa(mascaraEn(sc, t), sc.W, sc.H);
    if (!m) return null;
    if (!sc._silueta) {
      var cv = document.createElement('canvas');
      cv.width = sc.W;
      cv.height = sc.H;
      sc._silueta = cv;
    }
    var cx = sc._silueta.getContext('2d');
    cx.globalCompositeOperation = 'copy';
    cx.drawImage(m, 0, 0);
    cx.globalCompositeOperation = 'source-in';
    cx.fillStyle = color;
    cx.fillRect(0, 0, sc.W, sc.H);
    cx.globalCompositeOperation = 'source-over';
    return sc._silueta;
  }

  // The box of a mask's opaque pixels (alpha above 128), measured on a copy
  // whose longer side is 160 pixels, in frame pixels; null when none.
  function cajaMascara(img, W, H) {
    var m = mascaraAlfa(img, W, H);
    if (!m) return null;
    var k = 160 / Math.max(W, H), w = Math.max(1, Math.round(W * k)), h = Math.max(1, Math.round(H * k));
    var cv = document.createElement('canvas');
    cv.width = w;
    cv.height = h;
    var cx = cv.getContext('2d');
    cx.drawImage(m, 0, 0, w, h);
    var d = cx.getImageData(0, 0, w, h).data, x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (var y = 0; y < h; y++) {
      for (var x = 0; x < w; x++) {
        if (d[4 * (y * w + x) + 3] <= 128) continue;
        x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
      }
    }
    return x1 < 0 ? null : { x: x0 / k, y: y0 / k, w: (x1 - x0 + 1) / k, h: (y1 - y0 + 1) / k };
  }

  // The phase of an impact at u seconds after the step, counted in frames
  // of 1/30 s (a frame time a hair short of its frame, as 1 + 2/30 - 1 is,
  // still counts as that frame): "blanco" for frames 0-1 and 5-6,
  // "negativo" for 2-4 (the export inverts the video there), else none.
  function faseImpacto(u) {
    var n = Math.floor(30 * u + 1e-6);
    if (u < 0 || n >= 7) return null;
    return n < 2 || n >= 5 ? 'blanco' : 'negativo';
  }

  // The light band crossing a box diagonally at progress q.
  function bandaLuz(ctx, b, q, s) {
    var a = 0.7 * Math.min(1, 1.8 * Math.sin(Math.PI * q));
    if (!(a > 0)) return;
    var dx = 0.94, dy = 0.34, d = Math.max(0.16 * Math.min(b.w, b.h), 28 * s);
    var p0 = b.x * dx + b.y * dy - d, p1 = (b.x + b.w) * dx + (b.y + b.h) * dy + d, c = hacia(p0, p1, q);
    var g = ctx.createLinearGradient((c - d) * dx, (c - d) * dy, (c + d) * dx, (c + d) * dy);
    g.addColorStop(0, 'rgba(255,255,255,0)');
    g.addColorStop(0.3, 'rgba(255,255,255,' + 0.12 * a + ')');
    g.addColorStop(0.5, 'rgba(255,255,255,' + a + ')');
    g.addColorStop(0.7, 'rgba(255,255,255,' + 0.12 * a + ')');
    g.addColorStop(1, 'rgba(255,255,255,0)');
    ctx.fillStyle = g;
    ctx.fillRect(b.x, b.y, b.w, b.h);
  }

  // The person's glowing silhouette, or a selected zone or object.
  COMP.resalte = function (sc) {
    var e = sc.e, s = sc.s, c = sc.c, ctx = sc.ctx, W = sc.W, H = sc.H;
    var o = opcionesDe(e, 'resalte', { color: 'acento', oscurecer: 0.32 });
    var objeto = textoDe(c.variante) === 'objeto', impacto = textoDe(c.destello) === 'impacto';
    var oscurecer = typeof o.oscurecer === 'number' ? o.oscurecer : 0.32, color = col(e, o.color);
    var mascaras = Array.isArray(sc.mascaras) && sc.mascaras.length && typeof document !== 'undefined';
    sc.nPasos = 1;
    var conSilueta = mascaras, caja = null;
    // Before the person's masks exist a silhouette draws its label alone,
    // and an object marked but not yet cut out draws nothing.
    if (!objeto && !mascaras) return etiquetaResalte(sc, null);
    if (objeto && !mascaras) {
      if (textoDe(c.objeto)) return;
      var z = numerosDe(c.zona);
      if (z.length < 4) z = [35, 30, 30, 40];
      caja = { x: z[0] / 100 * W, y: z[1] / 100 * H, w: z[2] / 100 * W, h: z[3] / 100 * H };
    } else if (objeto) caja = cajaMascara(sc.mascaras[0], W, H) || { x: 0.35 * W, y: 0.3 * H, w: 0.3 * W, h: 0.4 * H };
    function pulso(f) {
      var u = f.t - f.pasos[0];
      if (impacto) return faseImpacto(u) ? 1.9 : 1;
      return 1 + 0.6 * Math.sin(Math.PI * clamp(u / 0.7));
    }
    var cab = cabezaOSupuesta(sc);
    var zonaLuz = caja || { x: cab.x - 0.6 * cab.w, y: cab.y, w: 2.2 * cab.w, h: H - cab.y };
    if (conSilueta) {
      sc.add({
        b: { x: 0, y: 0, w: W, h: H }, i: 0, recto: true, entrada: 'nada', salida: 'nada',
        dibujar: function (cx, f) {
          var k = ease.out3(f.pIn / 0.8) * (1 - ease.in3(f.salida));
          if (!(k > 0)) return;
          cx.fillStyle = 'rgba(0,0,0,' + oscurecer * k + ')';
          cx.fillRect(0, 0, W, H);
          var sil = siluetaEn(sc, f.t, color);
          if (!sil) return;
          cx.save();
          cx.globalAlpha *= k;
          cx.shadowColor = color;
          cx.shadowBlur = 26 * s * pulso(f);
          cx.drawImage(sil, 0, 0);
          cx.shadowBlur = 0;
          for (var j = 0; j < 8; j++) cx.drawImage(sil, Math.cos(j * Math.PI / 4) * 4.5 * s, Math.sin(j * Math.PI / 4) * 4.5 * s);
          cx.restore();
          recortarPersona(cx, sc, f.t);
        },
      });
    } else {
      var r = 0.06 * Math.min(caja.w, caja.h);
      sc.add({
        b: { x: 0, y: 0, w: W, h: H }, i: 0, recto: true, entrada: 'nada', salida: 'nada',
        dibujar: function (cx, f) {
          var k = ease.out3(f.pIn / 0.6) * (1 - ease.in3(f.salida));
          if (!(k > 0)) return;
          cx.save();
          cx.fillStyle = 'rgba(0,0,0,' + oscurecer * k + ')';
          cx.fillRect(0, 0, W, H);
          cx.globalCompositeOperation = 'destination-out';
          cx.globalAlpha = 1;
          rr(cx, caja.x, caja.y, caja.w, caja.h, r);
          cx.fill();
          cx.restore();
          var g = hacia(1.18, 1, ease.out5(f.pIn / 0.7)), bw = caja.w * g, bh = caja.h * g;
          var bx = caja.x + (caja.w - bw) / 2, by = caja.y + (caja.h - bh) / 2;
          var u = f.t - f.pasos[0], brillo = impacto ? pulso(f) : 1 + 0.8 * Math.sin(Math.PI * clamp(u / 0.7));
          cx.save();
          cx.globalAlpha *= k;
          cx.strokeStyle = color;
          cx.lineWidth = 4.5 * s;
          cx.shadowColor = color;
          cx.shadowBlur = 18 * s * brillo;
          rr(cx, bx, by, bw, bh, r * g);
          cx.stroke();
          cx.shadowBlur = 0;
          var m = 11 * s;
          [[bx, by], [bx + bw, by], [bx, by + bh], [bx + bw, by + bh]].forEach(function (q) {
            cx.fillStyle = '#ffffff';
            cx.fillRect(q[0] - m / 2, q[1] - m / 2, m, m);
            cx.lineWidth = 2.5 * s;
            cx.strokeRect(q[0] - m / 2, q[1] - m / 2, m, m);
          });
          cx.restore();
        },
      });
    }
    // The flash and the band follow the step from the element's own time,
    // so that the frame at the step itself already flashes.
    sc.add({
      b: { x: 0, y: 0, w: W, h: H }, i: 0, recto: true, entrada: 'nada',
      dibujar: function (cx, f) {
        var u = f.t - f.pasos[0], q = clamp(u / 0.7), fase = impacto ? faseImpacto(u) : null;
        var sil = conSilueta ? siluetaEn(sc, f.t, '#ffffff') : null;
        if (conSilueta && !sil) return;
        function forma(a) {
          cx.save();
          cx.globalAlpha *= a;
          if (sil) cx.drawImage(sil, 0, 0);
          else { rr(cx, caja.x, caja.y, caja.w, caja.h, 0.06 * Math.min(caja.w, caja.h)); cx.fillStyle = '#ffffff'; cx.fill(); }
          cx.restore();
        }
        if (impacto) { if (fase === 'blanco') forma(1); return; }
        if (!(q > 0 && q < 1)) return;
        forma(0.16 * Math.sin(Math.min(1, 2.5 * q) * Math.PI));
        cx.save();
        if (sil) {
          cx.beginPath();
          cx.rect(zonaLuz.x, zonaLuz.y, zonaLuz.w, zonaLuz.h);
          cx.clip();
        } else {
          rr(cx, caja.x, caja.y, caja.w, caja.h, 0.06 * Math.min(caja.w, caja.h));
          cx.clip();
        }
        bandaLuz(cx, sil ? zonaLuz : caja, q, s);
        if (sil) {
          cx.globalCompositeOperation = 'destination-in';
          cx.drawImage(sil, 0, 0);
        }
        cx.restore();
      },
    });
    etiquetaResalte(sc, caja);
  };

  // The label of a highlight: beside its box, else over the head.
  function etiquetaResalte(sc, caja) {
    var e = sc.e, s = sc.s, texto = textoDe(sc.c.texto);
    sc.ancla = caja || cabezaOSupuesta(sc);
    if (!texto) return;
    var px = 1.1 * e.tamanos.texto * s, prueba = chip(sc, texto, 'acento', 0, 0, 'inicio', 'etiqueta', px), x, y;
    if (caja) {
      x = caja.x;
      y = caja.y - 14 * s - prueba.h;
      if (y < 0.4 * sc.m) y = caja.y + caja.h + 14 * s;
    } else {
      var sobre = sobreCabeza(sc, prueba.b.w, prueba.h, -0.25);
      var p = sobre && sobre.k >= 1 ? sobre : zona(sc, 'arriba', prueba.b.w, prueba.h);
      x = p.x;
      y = p.y;
    }
    var ch = chip(sc, texto, 'acento', x, y, 'inicio', 'etiqueta', px);
    sc.add({ b: ch.b, sup: true, i: 0.5, dibujar: ch.dibujar });
  }

  // ---- The gallery: the user's own pictures and videos ----

  var MUESTRAS_GAL = ['acento', 'acento2', 'acento3'];

  // The items of the layer's material with a picture or a text, at most
  // `max`; without any, n samples numbered from 1, every third no video.
  function itemsGaleria(sc, max, n, aspectoTexto) {
    var lista = (Array.isArray(sc.material) ? sc.material : []).filter(function (it) {
      return it && (it.imagen || textoDe(it.texto));
    }).slice(0, max).map(function (it, k) {
      var img = it.imagen || null, a = 0.5625;
      if (img && img.width > 0 && img.height > 0) a = img.width / img.height;
      else if (!img && textoDe(it.texto)) a = aspectoTexto || 0.5625;
      return { img: img, video: !!it.video, texto: img ? '' : textoDe(it.texto), aspecto: clamp(a, 0.5625, 1.7778), k: k };
    });
    if (lista.length) return lista;
    var out = [];
    for (var k = 0; k < n; k++) out.push({ muestra: k, numero: k + 1, video: k % 3 !== 2, aspecto: 0.5625, k: k });
    return out;
  }

  function colorMuestra(e, it) { return col(e, MUESTRAS_GAL[(it.muestra || it.k || 0) % 3]); }

  // A picture cut to fill the box (centred), or whole inside it.
  function ponerImagen(cx, img, x, y, w, h, entera) {
    var a = img.width / img.height, b = w / h, sw = img.width, sh = img.height, sx = 0, sy = 0;
    if (entera) {
      var dw = a > b ? w : h * a, dh = a > b ? w / a : h;
      cx.drawImage(img, x + (w - dw) / 2, y + (h - dh) / 2, dw, dh);
      return;
    }
    if (a > b) { sw = img.height * b; sx = (img.width - sw) / 2; } else { sh = img.width / b; sy = (img.height - sh) / 2; }
    cx.drawImage(img, sx, sy, sw, sh, x, y, w, h);
  }

  // Paints one piece of w × h with its top-left corner at (x, y).
  function pintarItemGaleria(cx, sc, it, x, y, w, h, op) {
    var e = sc.e, s = sc.s, m = Math.min(w, h), r = (op.radio !== undefined ? op.radio : 0.07) * m;
    cx.save();
    if (op.sombra !== false) {
      var so = op.sombra || { blur: 28, y: 12 };
      cx.shadowColor = 'rgba(0,0,0,0.36)';
      cx.shadowBlur = so.blur * s;
      cx.shadowOffsetY = so.y * s;
    }
    if (op.ficha) {
      rr(cx, x, y, w, h, 0.22 * m);
      cx.fillStyle = '#ffffff';
      cx.fill();
      cx.restore();
      var p = 0.17 * m, iw = w - 2 * p, ih = h - 2 * p;
      if (it.img) ponerImagen(cx, it.img, x + p, y + p, iw, ih, true);
      else if (it.texto) {
        var mt = caber(cx, e, rolDe(e, 'titulo', 'texto'), it.texto, 0.3 * ih, iw, 3);
        cx.save();
        mt.lineas.forEach(function (ln, j) {
          dibujarLinea(cx, e, mt, ln, x + (w - ln.w) / 2, y + (h - mt.alto) / 2 + j * mt.lh + 0.86 * mt.px, '#16161a', { efecto: {} });
        });
        cx.restore();
      } else {
        var c = colorMuestra(e, it), q = Math.min(iw, ih), fx = x + w / 2, fy = y + h / 2, forma = (it.muestra || 0) % 3;
        cx.fillStyle = c;
        cx.beginPath();
        if (forma === 0) cx.arc(fx, fy, q / 2, 0, Math.PI * 2);
        else if (forma === 1) { cx.moveTo(fx, fy - q / 2); cx.lineTo(fx + q / 2, fy + q / 2); cx.lineTo(fx - q / 2, fy + q / 2); cx.closePath(); }
        else rr(cx, fx - q / 2, fy - q / 2, q, q, 0.18 * q);
        cx.fill();
      }
      return;
    }
    if (it.texto) {
      cx.restore();
      cx.save();
      cx.translate(x + w / 2, y + h / 2);
      cx.scale(1.25, 1.25);
      cx.translate(-(x + w / 2), -(y + h / 2));
      superficie(cx, e, { x: x + 0.1 * w, y: y + 0.1 * h, w: 0.8 * w, h: 0.8 * h }, 0.8 * s, { rol: 'principal' });
      cx.restore();
      var rT = rolDe(e, 'titulo', 'texto'), px = Math.min(0.2 * h, 0.62 * e.tamanos.titulo * s);
      var mt2 = caber(cx, e, rT, it.texto, px, 0.82 * w, 4);
      var alto = op.textoArriba ? 0.4 : 0.8;
      for (var i = 0; i < 5 && mt2.alto > alto * h; i++) mt2 = caber(cx, e, rT, it.texto, mt2.px * 0.86, 0.82 * w, 4);
      var top = op.textoArriba ? y + 0.08 * h : y + (h - mt2.alto) / 2;
      mt2.lineas.forEach(function (ln, j) {
        dibujarLinea(cx, e, mt2, ln, x + (w - ln.w) / 2, top + j * mt2.lh + 0.86 * mt2.px, rol(e, 'principal').tinta);
      });
      return;
    }
    rr(cx, x, y, w, h, r);
    if (it.img) {
      cx.fillStyle = '#101014';
      cx.fill();
      cx.restore();
      cx.save();
      rr(cx, x, y, w, h, r);
      cx.clip();
      ponerImagen(cx, it.img, x, y, w, h, false);
      if (op.oscurecer) { cx.fillStyle = 'rgba(0,0,0,' + op.oscurecer + ')'; cx.fillRect(x, y, w, h); }
    } else {
      var c2 = colorMuestra(e, it), g = cx.createLinearGradient(x, y, x + w, y + h);
      g.addColorStop(0, shade(c2, 0.18));
      g.addColorStop(1, shade(c2, -0.42));
      cx.fillStyle = g;
      cx.fill();
      cx.restore();
      cx.save();
      rr(cx, x, y, w, h, r);
      cx.clip();
      cx.fillStyle = 'rgba(255,255,255,0.22)';
      cx.beginPath();
      cx.arc(x + w / 2, y + h / 2 - 0.08 * h, 0.2 * w, 0, Math.PI * 2);
      cx.fill();
      cx.beginPath();
      cx.ellipse(x + w / 2, y + h / 2 + 0.34 * h, 0.42 * w, 0.24 * h, 0, 0, Math.PI * 2);
      cx.fill();
      if (op.oscurecer) { cx.fillStyle = 'rgba(0,0,0,' + op.oscurecer + ')'; cx.fillRect(x, y, w, h); }
    }
    cx.restore();
    cx.save();
    rr(cx, x, y, w, h, r);
    cx.strokeStyle = 'rgba(255,255,255,0.55)';
    cx.lineWidth = Math.max(1, 1.6 * s);
    cx.stroke();
    if (it.video) {
      var rb = 0.085 * m, bx = x + 1.6 * rb, by = y + h - 1.6 * rb;
      cx.fillStyle = 'rgba(0,0,0,0.45)';
      cx.beginPath();
      cx.arc(bx, by, rb, 0, Math.PI * 2);
      cx.fill();
      cx.fillStyle = '#ffffff';
      cx.beginPath();
      cx.moveTo(bx - 0.35 * rb, by - 0.5 * rb);
      cx.lineTo(bx + 0.55 * rb, by);
      cx.lineTo(bx - 0.35 * rb, by + 0.5 * rb);
      cx.closePath();
      cx.fill();
    }
    if (op.numero) {
      var rn = 0.17 * m, nx = x + rn * 0.9, ny = y + rn * 0.9;
      cx.fillStyle = col(e, 'acento');
      cx.beginPath();
      cx.arc(nx, ny, rn, 0, Math.PI * 2);
      cx.fill();
      var rd = rolDe(e, 'dato', 'titulo'), mn = medirTexto(cx, e, rd, String(op.numero), 1.1 * rn, Infinity);
      if (mn.lineas[0]) dibujarLinea(cx, e, mn, mn.lineas[0], nx - mn.ancho / 2, ny + 0.36 * mn.px, rol(e, 'acento').tinta, { efecto: {} });
    }
    cx.restore();
  }

  // A piece painted once on a canvas of its own (with its shadow), drawn
  // per frame centred on (x, y), turned by rot radians and scaled.
  function piezaGaleria(sc, it, w, h, op) {
    var clave = [Math.round(w), Math.round(h), op.ficha ? 1 : 0, op.numero || 0, op.textoArriba ? 1 : 0, op.oscurecer || 0,
      op.radio === undefined ? '' : op.radio, op.sombra === false ? 'n' : op.sombra ? op.sombra.blur : ''].join(':');
    it._piezas = it._piezas || {};
    if (it._piezas[clave]) return it._piezas[clave];
    var mg = op.sombra === false ? 4 : Math.ceil(((op.sombra && op.sombra.blur) || 28) * sc.s * 1.6 + ((op.sombra && op.sombra.y) || 12) * sc.s);
    var img = instantanea({ x: -w / 2, y: -h / 2, w: w, h: h }, mg, function (cx) { pintarItemGaleria(cx, sc, it, -w / 2, -h / 2, w, h, op); });
    var pz = function (ctx, x, y, rot, esc, sx) {
      ctx.save();
      ctx.translate(x, y);
      if (rot) ctx.rotate(rot);
      if (esc !== 1 || (sx !== undefined && sx !== 1)) ctx.scale(esc * (sx === undefined ? 1 : sx), esc);
      if (img) img(ctx);
      else pintarItemGaleria(ctx, sc, it, -w / 2, -h / 2, w, h, op);
      ctx.restore();
    };
    it._piezas[clave] = pz;
    return pz;
  }

  // Repeats a list until it holds at least n entries.
  function repetir(lista, n) {
    var out = lista.slice();
    while (out.length && out.length < n) out.push(lista[out.length % lista.length]);
    return out.map(function (it, k) { return Object.assign({}, it, { _piezas: it._piezas, j: k }); });
  }

  COMP.galeria = function (sc) {
    var W = sc.W, H = sc.H, variante = textoDe(sc.c.variante) || 'pila';
    if (['pila', 'fila', 'orbita', 'carrusel', 'abanico', 'muro', 'corte', 'fichas'].indexOf(variante) < 0) variante = 'fichas';
    var cab = cabezaOSupuesta(sc);
    sc.variante = variante;
    sc.ancla = null;
    var dibujar = GALERIA[variante](sc, cab);
    sc.add({
      b: { x: 0, y: 0, w: W, h: H }, i: 0, recto: true, entrada: 'nada', salida: 'nada',
      dibujar: function (ctx, f) {
        var a = 1 - ease.in3(f.salida);
        if (!(a > 0.003)) return;
        ctx.save();
        ctx.globalAlpha *= a;
        var k = 0.96 + 0.04 * a;
        ctx.translate(W / 2, H / 2);
        ctx.scale(k, k);
        ctx.translate(-W / 2, -H / 2);
        dibujar(ctx, f);
        ctx.restore();
      },
    });
  };

  function pasoDe(f, k) { return f.pasos.length ? f.pasos[Math.min(k, f.pasos.length - 1)] : 0.5 + 0.3 * k; }

  var GALERIA = {};

  // A pile behind the head.
  GALERIA.pila = function (sc, cab) {
    var v = sc.formato === 'v', W = sc.W, H = sc.H, hc = (v ? 0.2 : 0.34) * H;
    var items = itemsGaleria(sc, 12, 6, v ? 1.1 : 1.35);
    sc.nPasos = items.length;
    var y0 = cab.y + 0.3 * cab.h, lado = -1;
    var puestos = items.map(function (it, k) {
      var h = hc * (0.9 + 0.2 * hash(2.3 * k)), w = h * it.aspecto, x, y;
      if (k === 0 && !it.texto) { x = cab.cx; y = y0 - 0.15 * hc; }
      else {
        var d = it.texto ? (0.45 + 0.4 * hash(3.1 * k)) * cab.w + 0.42 * w : (0.35 + 0.75 * hash(3.1 * k)) * 1.1 * cab.w + 0.22 * w;
        x = cab.cx + lado * d;
        lado = -lado;
        y = y0 + (hash(5.7 * k) - 0.6) * 0.8 * hc;
        if (it.texto) { x = clamp(x, w / 2, Math.max(w / 2, W - w / 2)); y = clamp(y, h / 2, Math.max(h / 2, H - h / 2)); }
      }
      return { it: it, x: x, y: y, w: w, h: h, rot: (hash(7.3 * k) - 0.5) * 24 * Math.PI / 180, pz: null };
    });
    return function (ctx, f) {
      puestos.forEach(function (p, k) {
        var q = (f.t - pasoDe(f, k)) / 0.45;
        if (q <= 0) return;
        var u = ease.out3(q);
        p.pz = p.pz || piezaGaleria(sc, p.it, p.w, p.h, {});
        ctx.save();
        ctx.globalAlpha *= clamp((f.t - pasoDe(f, k)) / 0.15);
        p.pz(ctx, p.x, p.y - (1 - u) * 0.45 * hc, p.rot * (1 + 1.4 * (1 - u)), 1 + 0.3 * (1 - u));
        ctx.restore();
      });
      recortarPersona(ctx, sc, f.t);
    };
  };

  // A fan of numbered cards over the head.
  GALERIA.fila = function (sc, cab) {
    var v = sc.formato === 'v', W = sc.W, H = sc.H, m = sc.m, hc = (v ? 0.2 : 0.34) * H;
    var items = itemsGaleria(sc, 6, 5, 0.75), n = items.length;
    sc.nPasos = n;
    var ancho = function (h) { return 0.75 * h * (1 + 0.8 * (n - 1)); };
    if (ancho(hc) > W - 2 * m) hc = (W - 2 * m) / (0.75 * (1 + 0.8 * (n - 1)));
    var sobre = sobreCabeza(sc, ancho(hc), hc, -0.04, cab), lugarFila;
    if (sobre && sobre.k < 1 && sobre.k * hc >= 0.62 * hc) {
      hc *= Math.max(0.62, sobre.k);
      sobre = sobreCabeza(sc, ancho(hc), hc, -0.04, cab);
    }
    if (sobre && sobre.k >= 0.999) lugarFila = sobre;
    else lugarFila = lugar(sc, 'arriba', ancho(hc), hc);
    var cw = 0.75 * hc, x0 = lugarFila.x + cw / 2, cy = lugarFila.y + hc / 2, centro = lugarFila.x + ancho(hc) / 2;
    var puestos = items.map(function (it, k) {
      var d = k - (n - 1) / 2;
      return { it: it, x: x0 + 0.8 * cw * k, y: cy + d * d * 0.035 * hc, rot: 5.5 * d * Math.PI / 180 };
    });
    return function (ctx, f) {
      var t0 = pasoDe(f, 0) - 0.35, qa = (f.t - t0) / 0.35;
      if (qa <= 0) return;
      var aparece = ease.back(qa, 1.4);
      puestos.forEach(function (p, k) {
        var u = ease.out3((f.t - pasoDe(f, k)) / 0.45);
        p.pz = p.pz || piezaGaleria(sc, p.it, cw, hc, { numero: k + 1 });
        p.pz(ctx, hacia(centro, p.x, u), hacia(cy, p.y, u), p.rot * u, 0.6 + 0.4 * aparece);
      });
    };
  };

  // A tilted halo around the head, or a wide carousel at chest height.
  function anilloGaleria(sc, cab, carrusel) {
    var v = sc.formato === 'v', W = sc.W, H = sc.H;
    var items = carrusel ? repetir(itemsGaleria(sc, 12, 8), 7) : repetir(itemsGaleria(sc, 8, 6), 5), n = items.length;
    sc.nPasos = 1;
    sc.piezasGaleria = n;
    var hc, rx, ry, cy;
    if (carrusel) {
      hc = (v ? 0.22 : 0.34) * H;
      rx = Math.min(0.44 * W, Math.max(2.4 * cab.w, 0.3 * W));
      ry = 0.12 * rx;
      cy = Math.min(cab.cara.y + cab.cara.h + 0.62 * hc, H - 0.55 * hc);
    } else {
      hc = clamp(0.62 * cab.h, 0.08 * H, 0.2 * H);
      rx = clamp(1.5 * cab.w, 0.2 * W, 0.46 * W);
      ry = 0.22 * rx;
      cy = Math.max(ry + 0.62 * hc, Math.min(cab.cara.y + 0.08 * cab.cara.h - ry - 0.58 * hc, cab.y + 0.2 * cab.h));
    }
    var cx = cab.cx, sombra = { blur: 34, y: 16 };
    var tams = items.map(function (it) {
      return it.aspecto >= 1 ? { w: hc, h: hc / it.aspecto } : { w: hc * it.aspecto, h: hc };
    });
    return function (ctx, f) {
      var tt = f.t - pasoDe(f, 0) + 0.5;
      if (tt <= 0) return;
      var abre = 0.35 + 0.65 * ease.out3(tt / 1.1);
      var giro = (carrusel ? 0.42 : 0.55) * tt - 1.4 * (1 - ease.out3(tt / 1.6));
      var lista = items.map(function (it, k) {
        var ang = Math.PI / 2 + k * 2 * Math.PI / n + giro;
        return { it: it, k: k, z: Math.sin(ang), x: cx + Math.cos(ang) * rx * abre, y: cy + Math.sin(ang) * ry * abre };
      }).sort(function (a, b) { return a.z - b.z; });
      var cortado = false;
      lista.forEach(function (p) {
        if (p.z >= 0 && !cortado) { recortarPersona(ctx, sc, f.t); cortado = true; }
        var a = ease.out3((tt - 0.06 * p.k) / 0.4);
        if (!(a > 0)) return;
        var esc = carrusel ? 0.74 + 0.26 * p.z : 0.8 + 0.2 * p.z;
        var op = { sombra: sombra, oscurecer: p.z < 0 ? Math.round(0.28 * -p.z * 100) / 100 : 0 };
        var pz = piezaGaleria(sc, p.it, tams[p.k].w, tams[p.k].h, op);
        ctx.save();
        ctx.globalAlpha *= a;
        pz(ctx, p.x, p.y, 0, esc, carrusel ? Math.max(0.16, Math.abs(p.z)) * (p.z < 0 ? 0.92 : 1) : 1);
        ctx.restore();
      });
      if (!cortado) recortarPersona(ctx, sc, f.t);
    };
  }
  GALERIA.orbita = function (sc, cab) { return anilloGaleria(sc, cab, false); };
  GALERIA.carrusel = function (sc, cab) { return anilloGaleria(sc, cab, true); };

  // A hand of cards.
  GALERIA.abanico = function (sc, cab) {
    var v = sc.formato === 'v', W = sc.W, H = sc.H, hc = (v ? 0.22 : 0.32) * H, cw = 0.6 * hc;
    var items = itemsGaleria(sc, 9, 5, 0.6), n = items.length;
    sc.nPasos = n;
    var paso = Math.min(13, 78 / n) * Math.PI / 180, medio = paso * (n - 1) / 2, R = 0.4 * hc + hc / 2;
    var bw = 2 * (0.4 * hc + hc) * Math.sin(medio) + cw * Math.cos(medio), bh = hc + 0.4 * hc;
    var p = zona(sc, 'abajo', bw, bh), px = p.x + bw / 2, py = p.y + hc + 0.4 * hc;
    var desdeAbajo = py - 0.7 * hc > cab.cara.y + cab.cara.h / 2, origen = desdeAbajo ? 1 : -1;
    var puestos = items.map(function (it, k) { return { it: it, ang: -medio + k * paso }; });
    return function (ctx, f) {
      puestos.forEach(function (c, k) {
        var q = (f.t - pasoDe(f, k)) / 0.5;
        if (q <= 0) return;
        var u = ease.out3(q), ang = c.ang * (1 + 1.2 * (1 - u)) + origen * 0.5 * (1 - u);
        var dy = (1 - u) * origen * (desdeAbajo ? H - p.y : p.y + bh);
        c.pz = c.pz || piezaGaleria(sc, c.it, cw, hc, {});
        ctx.save();
        ctx.translate(px, py + dy);
        ctx.rotate(ang);
        c.pz(ctx, 0, -R, 0, 1);
        ctx.restore();
      });
    };
  };

  // A wall of videos drifting upward.
  GALERIA.muro = function (sc) {
    var v = sc.formato === 'v', W = sc.W, H = sc.H, cols = v ? 3 : 6, gap = Math.round(0.012 * W);
    var tw = (W - gap * (cols + 1)) / cols, th = tw * 4 / 3, filas = Math.ceil(H / (th + gap)) + 1;
    var base = itemsGaleria(sc, 1000, 9, 0.75), celdas = [];
    sc.nPasos = 1;
    for (var i = 0; i < cols * filas; i++) celdas.push({ it: base[i % base.length], x: gap + (i % cols) * (tw + gap) + tw / 2, y: gap + Math.floor(i / cols) * (th + gap) + th / 2 });
    var entre = Math.min(0.06, 1.6 / celdas.length);
    return function (ctx, f) {
      var t0 = pasoDe(f, 0);
      if (f.t < t0) return;
      var sube = 0.05 * th * (f.t - t0);
      celdas.forEach(function (c, k) {
        var q = (f.t - t0 - k * entre) / 0.35;
        if (q <= 0) return;
        var pz = piezaGaleria(sc, c.it, tw, th, { radio: 0.04, sombra: false });
        pz(ctx, c.x, c.y - sube, 0, 0.6 + 0.4 * ease.back(q, 1.5));
      });
      recortarPersona(ctx, sc, f.t);
    };
  };

  // A page behind the head that changes on each word.
  GALERIA.corte = function (sc, cab) {
    var v = sc.formato === 'v', W = sc.W, H = sc.H, m = sc.m;
    var items = itemsGaleria(sc, 16, 4, 0.78);
    sc.nPasos = items.length;
    var alto = (v ? 0.42 : 0.72) * H;
    var tams = items.map(function (it) {
      var h = alto, w = h * it.aspecto;
      if (w > 0.9 * W) { w = 0.9 * W; h = w / it.aspecto; }
      return { w: w, h: h };
    });
    return function (ctx, f) {
      var t0 = pasoDe(f, 0) - 0.3;
      if (f.t < t0) return;
      var k = 0;
      for (var j = 0; j < items.length; j++) if (f.t >= pasoDe(f, j)) k = j;
      var tm = tams[k], x = clamp(cab.cx, tm.w / 2 + 0.3 * m, Math.max(tm.w / 2 + 0.3 * m, W - tm.w / 2 - 0.3 * m));
      var y = clamp(cab.y + 0.15 * cab.h, tm.h / 2 + 0.3 * m, Math.max(tm.h / 2 + 0.3 * m, H - tm.h / 2 - 0.3 * m));
      var esc = f.t < pasoDe(f, 0) ? hacia(0.9, 1, ease.out3((f.t - t0) / 0.3)) : 1;
      var desde = f.t - pasoDe(f, k);
      if (k > 0 && desde < 0.16) esc *= 1 + 0.035 * Math.sin(Math.PI * desde / 0.16);
      var pz = piezaGaleria(sc, items[k], tm.w, tm.h, { radio: 0.025, textoArriba: true });
      pz(ctx, x, y, 0, esc);
      recortarPersona(ctx, sc, f.t);
    };
  };

  // Logo chips around the head.
  GALERIA.fichas = function (sc, cab) {
    var W = sc.W, H = sc.H, c = sc.c, mn = Math.min(W, H);
    var items = itemsGaleria(sc, 10, 6, 1), n = items.length;
    sc.nPasos = n;
    var tam = clamp(0.5 * cab.w, 0.1 * mn, 0.22 * mn) * (textoDe(c.tamano) === 'grande' ? 1.6 : textoDe(c.tamano) === 'enorme' ? 2.2 : 1);
    var R = 0.6 * Math.max(cab.w, cab.h) + 0.72 * tam, cx = cab.cx, cy = cab.cara.y + 0.42 * cab.cara.h;
    var sombra = { blur: 22, y: 9 };
    return function (ctx, f) {
      var gira = Math.max(0, f.t - pasoDe(f, 0)) * 0.32;
      items.forEach(function (it, k) {
        var q = (f.t - pasoDe(f, k)) / 0.4;
        if (q <= 0) return;
        var ang = -Math.PI / 2 + k * 2 * Math.PI / n + gira;
        var x = clamp(cx + Math.cos(ang) * R, 0.6 * tam, Math.max(0.6 * tam, W - 0.6 * tam));
        var y = clamp(cy + Math.sin(ang) * R * 0.92, 0.6 * tam, Math.max(0.6 * tam, H - 0.6 * tam));
        var pz = piezaGaleria(sc, it, tam, tam, { ficha: true, sombra: sombra });
        pz(ctx, x, y, 4 * Math.sin(1.1 * f.t + k) * Math.PI / 180, Math.max(0, ease.back(q, 2.2)));
      });
    };
  };

  // ==== 9. Dynamic texts ====

  // The spoken words in short groups around the speaker: each group comes
  // in word by word in one of seven forms, laid out once when the scene is
  // built (with the head of its own span) and only drawn per frame.

  var FORMAS_DIN = ['cascada', 'abajo', 'arco', 'anillo', 'cara', 'detras', 'apilado'];
  var ENTRADAS_DIN = ['mixta', 'latigazo', 'voz', 'curva', 'rebote', 'escala'];

  // The six groups a layer without spoken words shows, one per sixth of its
  // length: text, impact word, form, phrase and line.
  var MUESTRA_DIN = [
    ['Así se ven', 2, 'apilado', 0, 0], ['tus textos', 1, 'arco', 1, 0], ['DINÁMICOS', 0, 'detras', 2, 0],
    ['sin tapar', 1, 'cascada', 3, 0], ['la cara', 1, 'cascada', 3, 1], ['alrededor', 0, 'anillo', 4, 0],
  ];

  function gruposMuestra(dur) {
    var d = (dur > 0 ? dur : 5) / 6;
    return MUESTRA_DIN.map(function (m, k) {
      var t0 = k * d + 0.1, t1 = (k + 1) * d - 0.05, ws = m[0].split(' '), paso = Math.min(0.32, 0.6 * d / ws.length);
      return {
        t0: t0, t1: t1, i: m[1], e: m[2], f: true, fr: m[3], l: m[4], z: '',
        p: ws.map(function (w, j) { return { w: w, t0: t0 + j * paso, t1: Math.min(t1, t0 + (j + 1) * paso) }; }),
      };
    });
  }

  function numero(v, d) { return typeof v === 'number' && isFinite(v) ? v : d; }

  // The groups of a palabras.json, read as the engine needs them (a group
  // without a span or without words is left out); null when the file holds
  // no list of groups.
  function gruposDinamico(palabras) {
    if (!esObjeto(palabras) || !Array.isArray(palabras.grupos)) return null;
    var out = [];
    palabras.grupos.forEach(function (x) {
      if (!esObjeto(x) || !Array.isArray(x.p)) return;
      var t0 = numero(x.t0, NaN), t1 = numero(x.t1, NaN);
      if (!(t1 > t0)) return;
      var p = x.p.filter(function (w) { return esObjeto(w) && textoDe(w.w); }).map(function (w) {
        var a = numero(w.t0, t0);
        return { w: textoDe(w.w), t0: a, t1: Math.max(a, numero(w.t1, a)) };
      });
      if (!p.length) return;
      out.push({
        t0: t0, t1: t1, p: p, i: Math.floor(numero(x.i, 0)), e: FORMAS_DIN.indexOf(x.e) >= 0 ? x.e : 'abajo',
        f: x.f === true, fr: Math.floor(numero(x.fr, -1 - out.length)), l: Math.floor(numero(x.l, 0)),
        z: x.z === 'arriba' ? 'arriba' : '',
      });
    });
    return out;
  }

  // The content options of the component.
  function opcionesDinamicas(c) {
    var entrada = textoDe(c.entrada), intensidad = textoDe(c.intensidad);
    if (ENTRADAS_DIN.indexOf(entrada) < 0) entrada = 'mixta';
    if (intensidad !== 'sobria' && intensidad !== 'intensa') intensidad = 'media';
    return {
      entrada: entrada, intensidad: intensidad, kI: intensidad === 'sobria' ? 0.85 : intensidad === 'intensa' ? 1.15 : 1,
      brillo: textoDe(c.brillo) || 'auto',
      sin: textoDe(c.sin).toLowerCase().split(/[\s,;|]+/).filter(Boolean),
    };
  }

  // Neon on the impact word, multicoloured impact letters and the
  // direction of group k.
  function eleccionesDin(o, g, k) {
    var neon = o.brillo === 'si' ||
      (o.brillo === 'auto' && g.f && hash(2.3 * k + 0.7) < (o.intensidad === 'intensa' ? 0.55 : 0.3));
    return {
      neon: neon, multi: !neon && o.intensidad === 'intensa' && hash(7.7 * k) < 0.4,
      dir: hash(4.1 * k + 0.3) < 0.5 ? -1 : 1,
    };
  }

  // How a form comes in: a ring always turns in, an arc turns in or
  // reveals its letters; the mixed entrance whips the lines in front of the
  // body and speaks the rest letter by letter.
  function entradaDin(o, forma) {
    if (forma === 'anillo') return 'girar';
    if (forma === 'arco') return o.entrada === 'voz' ? 'voz' : 'girar';
    if (o.entrada === 'mixta') return forma === 'cascada' || forma === 'abajo' ? 'latigazo' : 'voz';
    return o.entrada;
  }

  // How a form leaves, and in how long.
  function salidaDin(forma, entrada) {
    if (forma === 'arco') return { tipo: 'girar', dur: 0.3 };
    if (forma === 'anillo') return { tipo: 'girar', dur: 0.42 };
    if (entrada === 'latigazo') return { tipo: 'latigazo', dur: 0.12 };
    return { tipo: 'plana', dur: 0.16 };
  }

  // The first group of the cascade block of every group, or -1: a cascade
  // group with a line number above 0 right after a cascade group of its
  // phrase joins that group's block.
  function bloquesCascada(grupos, formas) {
    var out = [], actual = -1;
    grupos.forEach(function (g, k) {
      var f = formas ? formas[k] : g.e;
      if (f !== 'cascada') {
        actual = -1;
        out.push(-1);
        return;
      }
      var prev = grupos[k - 1], fp = prev ? (formas ? formas[k - 1] : prev.e) : '';
      if (!(g.l > 0 && fp === 'cascada' && prev.fr === g.fr && actual >= 0)) actual = k;
      out.push(actual);
    });
    return out;
  }

  // The form a group takes without a head: a ring becomes an arc, the word
  // behind becomes a stacked title (or the plain form right after one), the
  // words beside the face the plain form; a form so reached that the layer
  // leaves out becomes the plain form.
  function formaSinCabeza(forma, previa, sin) {
    var f;
    if (forma === 'anillo') f = 'arco';
    else if (forma === 'detras') f = previa === 'apilado' || previa === 'detras' ? 'abajo' : 'apilado';
    else if (forma === 'cara') f = 'abajo';
    else return forma;
    return (sin || []).indexOf(f) >= 0 ? 'abajo' : f;
  }

  // The low place of a block of height h: under the chin but in the lower
  // part of the frame, at 6 % of the height in the zone "arriba".
  function yAbajo(W, H, m, v, h, cab, arriba) {
    if (arriba) return 0.06 * H;
    var piso = (v ? 0.8 : 0.88) * H - h;
    if (!cab) return piso - 0.02 * H;
    return clamp(Math.max(cab.cara.y + 1.35 * cab.cara.h, (v ? 0.6 : 0.64) * H), m, Math.max(m, piso));
  }

  function tocan(a, b) { return !!(a && b && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h); }

  // Where a block that would cover the face goes: down to the line under
  // the chin; past the ceiling, above the head when there is room, else as
  // low as the ceiling allows (covering the chin beats leaving the frame).
  function sinSalirse(m, caja, cab, linea, techo) {
    if (!cab || !tocan(caja, cab.cara)) return caja.y;
    if (linea + caja.h <= techo) return linea;
    var encima = cab.y - caja.h - 0.3 * m;
    return encima >= 0.6 * m ? encima : Math.max(m, techo - caja.h);
  }

  // The copies of a motion trail for a move of `distancia` pixels of a word
  // of `px`: how many, and the opacity of each (together they reach 96 %).
  function copiasEstela(distancia, px) {
    var n = clamp(Math.ceil(distancia / Math.max(1, 0.08 * px)), 4, 22);
    return { n: n, alfa: 1 - Math.pow(0.04, 1 / n) };
  }

  // ---- Words as pieces ----

  function fuenteDin(ctx, e, r, px, apretar, italica) {
    setFont(ctx, e, r, px);
    if (italica) ctx.font = 'italic ' + ctx.font;
    if (apretar && 'letterSpacing' in ctx) {
      var f = entradaFuente(e, r);
      ctx.letterSpacing = Math.round(((f.espaciado || 0) - 0.02) * px * 100) / 100 + 'px';
    }
  }

  // The effect a font role's letters take.
  function fxDin(e, r) {
    return fxLegible(e, r === 'titulo' ? 'titulo' : r === 'grande' || r === 'dato' || r === 'contraste' ? 'dato' : 'cuerpo');
  }

  // A word measured in a role and size: its letters with their offsets
  // (prefix widths, so kerning and spacing count) and their start times.
  function piezaDin(L, w, r, px, op) {
    var sc = L.sc, e = sc.e, ctx = sc.ctx;
    op = op || {};
    fuenteDin(ctx, e, r, px, op.apretar, op.italica);
    var texto = op.mayus ? w.w.toLocaleUpperCase('es') : caso(e, r, w.w), cs = Array.from(texto), n = cs.length;
    var paso = Math.min(L.o.entrada === 'curva' ? 0.05 : 0.032, Math.max(0.012, (w.t1 - w.t0) / Math.max(1, n)));
    var t0 = w.t0 - (op.impacto ? 0.04 : 0), letras = [];
    for (var i = 0; i < n; i++) {
      letras.push({ c: cs[i], x: i ? ctx.measureText(cs.slice(0, i).join('')).width : 0, t: t0 + i * paso });
    }
    var ancho = ctx.measureText(texto).width;
    letras.forEach(function (l, i) {
      l.w = (i + 1 < n ? letras[i + 1].x : ancho) - l.x;
    });
    return {
      texto: texto, letras: letras, w: ancho, px: px, rol: r, apretar: !!op.apretar, italica: !!op.italica,
      color: op.color, impacto: !!op.impacto, neon: !!op.neon, multi: !!op.multi, plano: !!op.plano, mayus: !!op.mayus,
      fx: op.plano ? null : fxDin(e, r), t0: w.t0, t1: w.t1, llega: t0 + (n - 1) * paso + L.DL,
      x: 0, y: 0, dir: op.dir || 0, capa: 1, fuente: w,
    };
  }

  // The same word at another size.
  function aTamano(L, pz, px) {
    var otra = piezaDin(L, pz.fuente, pz.rol, px, pz);
    otra.x = pz.x;
    otra.y = pz.y;
    otra.capa = pz.capa;
    return otra;
  }

  function moverPiezas(piezas, dx, dy) { piezas.forEach(function (p) { p.x += dx; p.y += dy; }); }

  function cajaPiezas(piezas) {
    var x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    piezas.forEach(function (p) {
      x0 = Math.min(x0, p.x); x1 = Math.max(x1, p.x + p.w);
      y0 = Math.min(y0, p.y - 0.84 * p.px); y1 = Math.max(y1, p.y + 0.22 * p.px);
    });
    return x1 < x0 ? { x: 0, y: 0, w: 0, h: 0 } : { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
  }

  // Words in a row from x, 0.3 of their size apart, on one baseline.
  function filaDin(L, palabras, r, px, x, base, op) {
    return palabras.map(function (w) {
      var pz = piezaDin(L, w, r, px, op);
      pz.x = x;
      pz.y = base;
      x += pz.w + 0.3 * px;
      return pz;
    });
  }

  function anchoFila(fila, px) {
    return fila.length ? fila[fila.length - 1].x + fila[fila.length - 1].w - fila[0].x : 0;
  }

  // ---- Layouts ----

  // The impact word in capitals with the words before it small above and
  // the words after it smaller below, from a top at a centre.
  function tresNiveles(L, pxI, cx, top) {
    var sc = L.sc, m = sc.m, g = L.g, i = L.imp;
    var imp = piezaDin(L, g.p[i], L.R.impacto, pxI, L.opImpacto({ mayus: true, apretar: true }));
    if (imp.w > L.maxW) imp = aTamano(L, imp, imp.px * L.maxW / imp.w);
    var izq = clamp(cx - imp.w / 2, 0.5 * m, Math.max(0.5 * m, sc.W - 0.5 * m - imp.w));
    var pxS = 0.044 * L.U * L.o.kI, pxB = 0.034 * L.U * L.o.kI, alto = 0, piezas = [];
    var antes = g.p.slice(0, i), despues = g.p.slice(i + 1);
    if (antes.length) {
      piezas = filaDin(L, antes, L.R.alto, pxS, izq + 0.03 * imp.w, top + 0.82 * pxS, { italica: L.R.italica, color: L.claro });
      alto = 1.05 * pxS;
    }
    imp.x = izq;
    imp.y = top + alto + 0.84 * imp.px;
    piezas.push(imp);
    var h = alto + imp.px;
    if (despues.length) {
      var fila = filaDin(L, despues, L.R.bajo, pxB, 0, imp.y + 1.25 * pxB, { color: L.claro });
      moverPiezas(fila, izq + 0.98 * imp.w - anchoFila(fila, pxB), 0);
      piezas = piezas.concat(fila);
      h += 1.35 * pxB;
    }
    var caja = cajaPiezas(piezas);
    caja.y = top;
    caja.h = Math.max(caja.h, h);
    return { piezas: piezas, imp: imp, caja: caja };
  }

  // In front of the body.
  function formaAbajo(L) {
    var sc = L.sc, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v', k = L.k;
    var n = tresNiveles(L, (v ? 0.085 : 0.15) * H * L.o.kI, W / 2, 0);
    var caja = n.caja;
    var cx = W / 2 + [0, -1, 1, 0, 1, -1][k % 6] * (L.o.intensidad === 'sobria' ? 0.04 : 0.09) * W;
    cx = clamp(cx, 0.5 * m + caja.w / 2, Math.max(0.5 * m + caja.w / 2, W - 0.5 * m - caja.w / 2));
    var top;
    if (L.arriba) top = 0.06 * H;
    else {
      var techo = (v ? 0.82 : 0.9) * H;
      top = yAbajo(W, H, m, v, caja.h, L.cab, false) + (hash(3.1 * k) - 0.3) * 0.05 * H;
      top = clamp(top, m, Math.max(m, techo - caja.h));
      var c = L.cab ? L.cab.cara : null;
      if (c) top = sinSalirse(m, { x: cx - caja.w / 2, y: top, w: caja.w, h: caja.h }, L.cab, c.y + 1.3 * c.h, techo);
    }
    moverPiezas(n.piezas, cx - (caja.x + caja.w / 2), top - caja.y);
    return { piezas: n.piezas };
  }

  // The impact word huge behind the head, the small words around it.
  function formaDetras(L) {
    var sc = L.sc, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v', cab = L.cab;
    if (!cab) return null;
    var pxI = (v ? 0.1 : 0.2) * H * L.o.kI;
    var prueba = piezaDin(L, L.g.p[L.imp], L.R.impacto, pxI, L.opImpacto({ mayus: true, apretar: true }));
    if (prueba.w > L.maxW) pxI *= L.maxW / prueba.w;
    var w = prueba.w * pxI / prueba.px, sobre = sobreCabeza(sc, w, pxI, 0.45, cab), topImp;
    if (sobre && sobre.k >= 0.7) {
      if (sobre.k < 0.98) {
        pxI *= sobre.k;
        sobre = sobreCabeza(sc, w * sobre.k, pxI, 0.45, cab);
      }
      topImp = sobre.y;
    } else {
      if (w < 1.9 * cab.w) return null;
      topImp = Math.max(0.6 * m, cab.y - 0.25 * pxI);
    }
    var n = tresNiveles(L, pxI, cab.cx, 0);
    moverPiezas(n.piezas, 0, topImp - (n.imp.y - 0.84 * n.imp.px));
    n.imp.capa = 0;
    // Small words above the frame or over the face go to a row across the body.
    var pxP = 1.2 * L.pxPlano, base = yAbajo(W, H, m, v, pxP, cab, L.arriba) + pxP, fuera = [], piezas = [];
    n.piezas.forEach(function (p) {
      if (p === n.imp) return piezas.push(p);
      var r = { x: p.x, y: p.y - 0.84 * p.px, w: p.w, h: 1.06 * p.px };
      if (r.y < 0.3 * m || tocan(r, cab.cara)) fuera.push(p.fuente);
      else piezas.push(p);
    });
    if (fuera.length) {
      var fila = filaDin(L, fuera, L.R.plano, pxP, 0, base, { color: L.claro });
      moverPiezas(fila, W / 2 - anchoFila(fila, pxP) / 2, 0);
      piezas = piezas.concat(fila);
    }
    return { piezas: piezas };
  }

  // A two-storey title: the other words above the impact word on a plate.
  function formaApilado(L) {
    var sc = L.sc, g = L.g, i = L.imp, px = 1.05 * L.pxPlano;
    var otras = g.p.filter(function (w, j) { return j !== i; });
    var fila = filaDin(L, otras, L.R.plano, px, 0, 0.84 * px, { color: L.claro });
    var altoFila = fila.length ? 1.1 * px : 0;
    var imp = piezaDin(L, g.p[i], L.R.contraste, 2.4 * L.pxPlano, { impacto: true, plano: true, color: col(sc.e, 'sobreAcento') });
    if (imp.w > 0.9 * L.maxW) imp = aTamano(L, imp, imp.px * 0.9 * L.maxW / imp.w);
    var pw = imp.w + 0.44 * imp.px, ph = 1.08 * imp.px, w = Math.max(pw, anchoFila(fila, px)), h = altoFila + ph;
    moverPiezas(fila, (w - anchoFila(fila, px)) / 2, 0);
    imp.x = (w - imp.w) / 2;
    imp.y = altoFila + 0.5 * ph + 0.34 * imp.px;
    var sobre = sobreCabeza(sc, w, h, -0.04, L.cab);
    var p = sobre && sobre.k > 0.92 ? sobre : zona(sc, 'arriba', w, h);
    var piezas = fila.concat([imp]);
    moverPiezas(piezas, p.x, p.y);
    return {
      piezas: piezas,
      placas: [{ x: p.x + (w - pw) / 2, y: p.y + altoFila, w: pw, h: ph, desde: g.p[i].t0 - 0.08, color: col(sc.e, 'acento') }],
    };
  }

  // Beside the face, one word per line toward it.
  function formaCara(L) {
    var sc = L.sc, W = sc.W, H = sc.H, m = sc.m, g = L.g;
    var cara = caraEn(sc, g.t0);
    if (!cara) return null;
    var gap = 0.22 * cara.w, y = 0, piezas = [], ancho = 0;
    g.p.forEach(function (w, j) {
      var imp = j === L.imp;
      var pz = imp ? piezaDin(L, w, L.R.impacto, 1.45 * L.pxPlano, L.opImpacto({}))
        : piezaDin(L, w, L.R.plano, 0.95 * L.pxPlano, { color: L.claro });
      y += (j ? 0.15 * piezas[j - 1].px : 0) + 0.9 * pz.px;
      pz.y = y;
      ancho = Math.max(ancho, pz.w);
      piezas.push(pz);
    });
    var alto = y + 0.25 * piezas[piezas.length - 1].px;
    var izq = cara.x - gap, der = W - (cara.x + cara.w + gap), aIzq = izq >= der;
    if ((aIzq ? izq : der) < ancho + 0.3 * m) return null;
    var top = clamp(cara.y + 0.42 * cara.h - alto / 2, m, Math.max(m, H - m - alto));
    piezas.forEach(function (p) {
      p.x = aIzq ? cara.x - gap - p.w : cara.x + cara.w + gap;
      p.y += top;
      p.sigue = true;
    });
    return { piezas: piezas, cara: cara };
  }

  // The words of a group in one line from its centre: the impact word
  // bigger in its role and the accent; total length Lt.
  function unaLinea(L, px, factor) {
    var x = 0, piezas = L.g.p.map(function (w, j) {
      var imp = j === L.imp;
      var pz = imp ? piezaDin(L, w, L.R.impacto, px * factor, L.opImpacto({ apretar: true }))
        : piezaDin(L, w, L.R.plano, px, { apretar: true, color: L.claro });
      pz.s = x;
      x += pz.w + 0.28 * px;
      return pz;
    });
    var Lt = Math.max(0, x - 0.28 * px);
    piezas.forEach(function (p) { p.s -= Lt / 2; });
    return { piezas: piezas, Lt: Lt, px: px };
  }

  function lineaQueCabe(L, px, factor, maxLt) {
    var l = unaLinea(L, px, factor);
    return l.Lt > maxLt && l.Lt > 0 ? unaLinea(L, px * maxLt / l.Lt, factor) : l;
  }

  // An arc: a halo over the head, or a curve across the chest.
  function formaArco(L) {
    var sc = L.sc, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v', k = L.k, cab = L.cab;
    var l = lineaQueCabe(L, (v ? 0.06 : 0.1) * H * L.o.kI, 1.25, 1.15 * L.maxW), Lt = l.Lt, px = l.px;
    var arco = null;
    if (cab && hash(2.9 * k + 0.1) < 0.5) {
      var R = Math.max(0.62 * cab.h, cab.cara.w, Lt / 2.3), cx = cab.cx, cy = cab.cara.y + 0.45 * cab.cara.h;
      if (cy - R - 0.9 * px >= 0.4 * m && cx - R >= -0.05 * W && cx + R <= 1.05 * W) {
        arco = { cx: cx, cy: cy, R: R, a0: (hash(5.1 * k) - 0.5) * 0.5, arriba: true };
      }
    }
    if (!arco) {
      var R2 = Math.max(1, Lt / 1.55), tilt = L.ch.dir * (L.o.intensidad === 'sobria' ? 0.14 : 0.3);
      var mx = W / 2 + [0, 1, -1][k % 3] * 0.06 * W;
      mx = Lt / 2 + 0.3 * m > W - Lt / 2 - 0.3 * m ? W / 2 : clamp(mx, Lt / 2 + 0.3 * m, W - Lt / 2 - 0.3 * m);
      var my = yAbajo(W, H, m, v, 1.6 * px, cab, L.arriba) + 0.9 * px;
      var techo = (v ? 0.84 : 0.9) * H;
      if (cab && !L.arriba && tocan({ x: mx - Lt / 2, y: my - 0.9 * px, w: Lt, h: 1.6 * px }, cab.cara)) {
        var bajo = cab.cara.y + 1.25 * cab.cara.h + 1.2 * px, encima = cab.y - 0.2 * Lt - 0.6 * px;
        if (bajo + 0.4 * px <= techo) my = bajo;
        else if (encima - 0.9 * px >= 0.4 * m) my = encima;
        else my = techo - 0.4 * px;
      }
      arco = { cx: mx + R2 * Math.sin(tilt), cy: my - R2 * Math.cos(tilt), R: R2, a0: -tilt, arriba: false };
    }
    l.piezas.forEach(function (p) { p.arco = arco; });
    return { piezas: l.piezas };
  }

  // A ring of letters around the head, or around the chest.
  function formaAnillo(L) {
    var sc = L.sc, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v', k = L.k, cab = L.cab;
    if (!cab) return null;
    var px = (v ? 0.058 : 0.1) * H * L.o.kI, anillo = null, l;
    if (hash(1.9 * k + 0.2) < 0.55) {
      l = lineaQueCabe(L, px, 1.12, 2.3 * 0.46 * W);
      var pxL = l.px;
      var rx = Math.max(0.8 * cab.w, l.Lt / 2.3), ry = 0.4 * rx, cy = cab.y + ry - 0.12 * pxL;
      if (cy - ry - 0.85 * pxL >= 0.4 * m) anillo = { cx: cab.cx, cy: cy, rx: rx, ry: ry, frente: -1 };
    }
    if (!anillo) {
      l = lineaQueCabe(L, px, 1.12, 2.3 * 0.47 * W);
      var pxC = l.px;
      var rx2 = Math.max(0.9 * cab.w, l.Lt / 2.3), ry2 = 0.42 * rx2, c = cab.cara;
      var cy2 = Math.max(c.y + 1.95 * c.h, c.y + 1.15 * c.h + 0.85 * pxC - ry2);
      cy2 = Math.min(cy2, (v ? 0.8 : 0.86) * H - ry2);
      anillo = { cx: cab.cx, cy: cy2, rx: rx2, ry: ry2, frente: 1 };
    }
    anillo.tilt = (hash(3.7 * k) - 0.5) * (L.o.intensidad === 'sobria' ? 0.1 : 0.26);
    l.piezas.forEach(function (p) { p.anillo = anillo; });
    return { piezas: l.piezas, anillo: anillo };
  }

  // The lines of a cascade block, one per group, stacked tight.
  function formaCascada(L, miembros) {
    var sc = L.sc, W = sc.W, H = sc.H, m = sc.m, v = sc.formato === 'v', k0 = miembros[0].k, kI = L.o.kI;
    var chico = (v ? 0.046 : 0.062) * H * kI, grande = (v ? 0.078 : 0.105) * H * kI;
    var fuertes = miembros.some(function (x) { return x.g.f; }), previaGrande = false;
    var lineas = miembros.map(function (x, j) {
      var big = x.g.f ? !previaGrande : !fuertes && miembros.length > 1 && j === miembros.length - 1 && !previaGrande;
      previaGrande = big;
      var Lx = x.L, px = big ? grande : chico;
      var rol = big ? (Lx.ch.neon ? Lx.R.contraste : Lx.R.impacto) : Lx.R.plano;
      var apretar = rol !== Lx.R.contraste || !big;
      function medir(px) {
        var xx = 0;
        return x.g.p.map(function (w, i) {
          var pz = piezaDin(Lx, w, rol, px, big ? Lx.opImpacto({ apretar: apretar, impacto: i === Lx.imp })
            : { apretar: apretar, color: Lx.claro });
          pz.impacto = big && i === Lx.imp;
          pz.neon = pz.impacto && Lx.ch.neon;
          pz.multi = pz.impacto && Lx.ch.multi;
          pz.x = xx;
          xx += pz.w + 0.26 * px;
          return pz;
        });
      }
      var ps = medir(px), ancho = anchoFila(ps, px);
      if (ancho > L.maxW) { px *= L.maxW / ancho; ps = medir(px); ancho = anchoFila(ps, px); }
      return { x: x, px: px, piezas: ps, ancho: ancho, grande: big };
    });
    function apilar(f) {
      var base = 0, out = [];
      lineas.forEach(function (ln, j) {
        base += j ? 0.06 * lineas[j - 1].px * f + 0.8 * ln.px * f : 0.78 * ln.px * f;
        out.push(base);
      });
      return { bases: out, alto: base + 0.28 * lineas[lineas.length - 1].px * f };
    }
    var f = 1, pila = apilar(1), cab = L.cab, techo = (v ? 0.84 : 0.9) * H;
    var y = yAbajo(W, H, m, v, pila.alto, cab, L.arriba);
    if (!L.arriba && y + pila.alto > techo) {
      f = clamp((techo - Math.max(m, cab ? cab.cara.y + 1.2 * cab.cara.h : m)) / pila.alto, 0.5, 1);
      if (f < 1) {
        lineas.forEach(function (ln) {
          ln.piezas = ln.piezas.map(function (p) { var q = aTamano(ln.x.L, p, p.px * f); q.x = p.x * f; return q; });
          ln.ancho *= f;
          ln.px *= f;
        });
        pila = apilar(1);
      }
      y = Math.min(y, techo - pila.alto);
    }
    var espejo = hash(1.3 * k0) < 0.5 ? -1 : 1, dx = [], ancho = 0;
    lineas.forEach(function (ln, j) {
      dx.push(espejo * [0, 0.07, -0.05, 0.06][j % 4] * W);
      ancho = Math.max(ancho, ln.ancho + 2 * Math.abs(dx[j]));
    });
    var cx = W / 2 + [0, -1, 1][k0 % 3] * 0.04 * W;
    cx = clamp(cx, ancho / 2 + 0.3 * m, Math.max(ancho / 2 + 0.3 * m, W - ancho / 2 - 0.3 * m));
    if (cab && !L.arriba) {
      y = sinSalirse(m, { x: cx - ancho / 2, y: y, w: ancho, h: pila.alto }, cab, cab.cara.y + 1.2 * cab.cara.h, techo);
    }
    var dirLinea = L.ch.dir;
    var tilt = (hash(5.3 * k0) - 0.5) * (L.o.intensidad === 'intensa' ? 0.3 : L.o.intensidad === 'sobria' ? 0 : 0.18);
    var bloque = { cx: cx, cy: y + pila.alto / 2, tilt: tilt, t0: miembros[0].g.t0 };
    lineas.forEach(function (ln, j) {
      var x0 = cx + dx[j] - ln.ancho / 2, tLinea = ln.x.g.p[0].t0;
      ln.piezas.forEach(function (p) {
        p.x += x0;
        p.y = y + pila.bases[j];
        p.dir = dirLinea;
        p.tLatigazo = tLinea;
      });
      dirLinea = -dirLinea;
      ln.x.resultado = { piezas: ln.piezas, bloque: bloque };
    });
  }

  // ---- The scene's groups ----

  function opImpactoDe(L) {
    return function (op) {
      return Object.assign({ impacto: true, color: col(L.sc.e, 'acento'), neon: L.ch.neon, multi: L.ch.multi }, op);
    };
  }

  // Every group laid out once: form, head, pieces, times.
  function planDinamico(sc, grupos, o) {
    var e = sc.e, W = sc.W, H = sc.H, v = sc.formato === 'v';
    var R = {
      plano: rolDe(e, 'titulo', 'texto'), impacto: rolDe(e, 'grande', 'dato'),
      contraste: rolDe(e, 'contraste', rolDe(e, 'mano', 'dato')), alto: rolDe(e, 'mano', 'texto'),
      italica: !e.fuentes.mano, bajo: 'etiqueta',
    };
    var U = v ? H : sc.formato === 'h' ? 1.25 * H : 1.1 * H;
    var DL = o.intensidad === 'sobria' ? 0.18 : o.intensidad === 'intensa' ? 0.3 : 0.24;
    var bloques = bloquesCascada(grupos);
    var planes = grupos.map(function (g, k) {
      var L = {
        sc: sc, g: g, k: k, o: o, R: R, U: U, DL: DL, maxW: (sc.formato === 'h' ? 0.6 : 0.84) * W,
        pxPlano: 0.04 * U * o.kI, claro: masClaro(col(e, 'superficie'), col(e, 'sobreSuperficie')),
        ch: eleccionesDin(o, g, k), imp: clamp(g.i, 0, g.p.length - 1),
      };
      L.opImpacto = opImpactoDe(L);
      return { g: g, k: k, L: L, bloque: bloques[k] };
    });
    planes.forEach(function (x, k) {
      var b = x.bloque, L = x.L, g = x.g;
      var primero = b >= 0 ? planes[b] : x, ultimo = x;
      if (b >= 0) for (var j = k; j < planes.length && planes[j].bloque === b; j++) ultimo = planes[j];
      x.fin = ultimo.g.t1;
      L.cab = cabezaEntre(sc, primero.g.t0, x.fin);
      L.arriba = primero.g.z === 'arriba';
      var forma = g.e;
      if (!L.cab) forma = formaSinCabeza(forma, k ? planes[k - 1].forma : '', o.sin);
      if (L.arriba && forma !== 'cascada') forma = 'abajo';
      x.forma = forma;
      if (forma === 'cascada') {
        if (b === k) formaCascada(L, planes.filter(function (y) { return y.bloque === b; }));
        return;
      }
      var hecho = { detras: formaDetras, apilado: formaApilado, cara: formaCara, arco: formaArco, anillo: formaAnillo }[forma];
      var r = hecho ? hecho(L) : null;
      if (!r) {
        x.forma = 'abajo';
        r = formaAbajo(L);
      }
      x.resultado = r;
    });
    planes.forEach(function (x) {
      var r = x.resultado || { piezas: [] }, d = x.L.ch.dir;
      x.piezas = r.piezas;
      x.placas = r.placas || [];
      x.anillo = r.anillo || null;
      x.bloqueCascada = r.bloque || null;
      x.caraInicio = r.cara || null;
      x.piezas.forEach(function (p) {
        if (!p.dir) { p.dir = d; d = -d; }
      });
      x.entrada = entradaDin(o, x.forma);
      x.salida = salidaDin(x.forma, x.entrada);
    });
    // A flat exit ends as the next group outside the block comes in.
    planes.forEach(function (x, k) {
      x.hasta = x.fin + x.salida.dur;
      if (x.salida.tipo !== 'plana') return;
      for (var j = k + 1; j < planes.length; j++) {
        if (x.bloque >= 0 && planes[j].bloque === x.bloque) continue;
        x.hasta = Math.min(x.hasta, planes[j].g.t0 - 0.02);
        break;
      }
    });
    return planes;
  }

  // The groups seen at t.
  function visiblesDin(planes, t) {
    return planes.filter(function (x) { return t >= x.g.t0 - 0.05 && t < x.hasta; });
  }

  // ---- Drawing ----

  var NUCLEO_NEON = 0.6;

  function paletaDin(e) { return ['acento', 'acento2', 'acento3', 'resaltado'].map(function (n) { return col(e, n); }); }

  // Paints letters [a, b) of a piece with their baseline start at (x, y);
  // `ligera` paints their fill alone (the copies of a motion trail).
  function pintarLetras(cx, sc, pz, a, b, x, y, ligera) {
    var e = sc.e;
    fuenteDin(cx, e, pz.rol, pz.px, pz.apretar, pz.italica);
    cx.textBaseline = 'alphabetic';
    cx.textAlign = 'left';
    if (pz.multi) {
      var paleta = paletaDin(e);
      for (var i = a; i < b; i++) pintarUna(cx, e, pz, pz.letras[i].c, x + pz.letras[i].x, y, paleta[i % paleta.length], ligera);
      return;
    }
    var texto = pz.letras.slice(a, b).map(function (l) { return l.c; }).join('');
    pintarUna(cx, e, pz, texto, x + (a < pz.letras.length ? pz.letras[a].x : 0), y, pz.color, ligera);
  }

  function pintarUna(cx, e, pz, texto, x, y, color, ligera) {
    var px = pz.px;
    cx.save();
    if (ligera) {
      // A trail's copy: the letters' fill alone, the neon's core half lit.
      cx.fillStyle = pz.neon ? mezcla(color, '#ffffff', NUCLEO_NEON / 2) : color;
      cx.fillText(texto, x, y);
    } else if (pz.neon) {
      var nucleo = mezcla(color, '#ffffff', NUCLEO_NEON);
      cx.shadowColor = color;
      [0.6, 0.22, 0.05].forEach(function (b, j) {
        cx.shadowBlur = b * px;
        cx.fillStyle = j === 2 ? nucleo : color;
        cx.fillText(texto, x, y);
      });
      cx.restore();
      return;
    }
    cx.fillStyle = color;
    var fx = pz.fx;
    if (!fx) {
      cx.fillText(texto, x, y);
      cx.restore();
      return;
    }
    var u = px / 50, tr = esObjeto(fx.trazo) && fx.trazo.ancho > 0 ? fx.trazo : null;
    var sh = esObjeto(fx.sombra) ? fx.sombra : null;
    cx.lineJoin = 'round';
    if (sh && sh.tipo === 'dura') {
      var cs = col(e, sh.color || 'contorno'), sx = (sh.x || 0) * u, sy = (sh.y || 0) * u;
      cx.fillStyle = cs;
      if (tr) { cx.strokeStyle = cs; cx.lineWidth = tr.ancho * u; cx.strokeText(texto, x + sx, y + sy); }
      cx.fillText(texto, x + sx, y + sy);
    }
    if (tr) {
      cx.strokeStyle = col(e, tr.color || 'contorno');
      cx.lineWidth = tr.ancho * u;
      cx.strokeText(texto, x, y);
    }
    if (sh && sh.tipo === 'suave') {
      cx.shadowColor = conOpacidad(col(e, sh.color || 'sombra'), typeof sh.opacidad === 'number' ? sh.opacidad : 0.5);
      cx.shadowBlur = (typeof sh.desenfoque === 'number' ? sh.desenfoque : 18) * u;
      cx.shadowOffsetY = (typeof sh.y === 'number' ? sh.y : 3) * u;
    } else if (esObjeto(fx.brillo)) {
      cx.shadowColor = col(e, fx.brillo.color || 'acento');
      cx.shadowBlur = (typeof fx.brillo.radio === 'number' ? fx.brillo.radio : 16) * u;
    }
    cx.fillStyle = color;
    cx.fillText(texto, x, y);
    cx.restore();
  }

  // Letters a..b of a piece painted once on a canvas of their own (the
  // effects are what costs), drawn per frame as one picture with the
  // baseline start at the origin; painted straight where no document exists.
  // The light picture, without blurs, is a fraction of the size: the older
  // copies of a motion trail use it, as a blur of the move covers theirs.
  function imagenLetras(sc, pz, a, b, ligera) {
    var clave = a + ':' + b + (ligera ? 'l' : '');
    pz._img = pz._img || {};
    if (pz._img[clave] !== undefined) return pz._img[clave];
    var margenFx = ligera ? margenLigero(pz) : pz.neon ? Math.ceil(1.3 * pz.px) : alcanceEfecto(pz.fx || {}, pz.px);
    var x0 = a < pz.letras.length ? pz.letras[a].x : 0, x1 = b > a ? pz.letras[b - 1].x + pz.letras[b - 1].w : x0;
    var caja = { x: x0 - 0.3 * pz.px, y: -1.05 * pz.px, w: x1 - x0 + 0.6 * pz.px, h: 1.4 * pz.px };
    var hecha = instantanea(caja, margenFx, function (cx) { pintarLetras(cx, sc, pz, a, b, 0, 0, ligera); });
    pz._img[clave] = hecha;
    return hecha;
  }

  // What an outline and a hard shadow reach beyond the letters.
  function margenLigero(pz) {
    var fx = pz.fx || {}, u = pz.px / 50, d = esObjeto(fx.trazo) ? fx.trazo.ancho || 0 : 0;
    if (esObjeto(fx.sombra) && fx.sombra.tipo === 'dura') d += Math.abs(fx.sombra.x || 0) + Math.abs(fx.sombra.y || 0);
    return Math.ceil(d * u + 4);
  }

  // Every letter of a piece on one canvas, each in a cell of its own, so
  // that a word drawn letter by letter reads from one picture.
  function atlasLetras(sc, pz, ligera) {
    var clave = ligera ? 'al' : 'a';
    pz._img = pz._img || {};
    if (pz._img[clave] !== undefined) return pz._img[clave];
    var hecho = null;
    if (typeof document !== 'undefined' && document.createElement) {
      var mg = ligera ? margenLigero(pz) : pz.neon ? Math.ceil(1.3 * pz.px) : alcanceEfecto(pz.fx || {}, pz.px);
      var alto = Math.ceil(1.4 * pz.px + 2 * mg) + 1, x = 0, celdas = pz.letras.map(function (l) {
        var c = { sx: x, w: Math.ceil(l.w + 0.6 * pz.px + 2 * mg) + 1 };
        x += c.w;
        return c;
      });
      var cv = document.createElement('canvas');
      cv.width = Math.max(1, x);
      cv.height = alto;
      var cx = cv.getContext('2d');
      if (cx) {
        celdas.forEach(function (c, i) {
          var l = pz.letras[i];
          cx.save();
          cx.beginPath();
          cx.rect(c.sx, 0, c.w, alto);
          cx.clip();
          pintarLetras(cx, sc, pz, i, i + 1, c.sx + mg + 0.3 * pz.px - l.x, mg + 1.05 * pz.px, ligera);
          cx.restore();
        });
        hecho = { cv: cv, celdas: celdas, alto: alto, mg: mg };
      }
    }
    pz._img[clave] = hecho;
    return hecho;
  }

  // Whether this engine paints a turned letter with its blurs faster than
  // it draws a picture of it turned: some rasterise text shadows quickly and
  // resample pictures slowly, others the other way round, and it depends on
  // the canvas. Measured once per page on the layer's own canvas before its
  // first frame (every frame clears it), so one page always paints alike.
  var directas = null;
  function letrasDirectas(sc) {
    if (directas !== null) return directas;
    directas = false;
    if (typeof document === 'undefined' || !document.createElement || typeof performance === 'undefined') return directas;
    // A letter of 100 pixels with the default legible effect, and its
    // picture with the margin that effect needs.
    var foto = document.createElement('canvas'), cx = sc.ctx;
    foto.width = 320;
    foto.height = 340;
    var fx = foto.getContext('2d');
    if (!fx || !cx.canvas) return directas;
    function letra(c, x, y) {
      c.font = '700 100px sans-serif';
      c.shadowColor = 'rgba(0,0,0,0.7)';
      c.shadowBlur = 44;
      c.shadowOffsetY = 8;
      c.lineWidth = 10;
      c.strokeText('M', x, y);
      c.fillStyle = '#ffffff';
      c.fillText('M', x, y);
    }
    letra(fx, 110, 205);
    function medir(pintar) {
      var t0 = performance.now();
      for (var i = 0; i < 12; i++) {
        cx.save();
        cx.translate(160 + 40 * i, 160);
        cx.rotate(0.3 + 0.4 * i);
        pintar();
        cx.restore();
      }
      cx.getImageData(0, 0, 1, 1);
      return performance.now() - t0;
    }
    function conFoto() { cx.drawImage(foto, -160, -170); }
    function recta() { letra(cx, -40, 35); }
    cx.save();
    cx.setTransform(1, 0, 0, 1, 0, 0);
    medir(conFoto);
    medir(recta);
    // Only a clear difference counts: a loaded machine blurs small ones.
    directas = medir(recta) + medir(recta) < 0.7 * (medir(conFoto) + medir(conFoto));
    cx.restore();
    cx.clearRect(0, 0, cx.canvas.width, cx.canvas.height);
    return directas;
  }

  function dibujarLetras(ctx, sc, pz, a, b, ligera, girada) {
    // Without blurs the letters cost less painted straight than any picture
    // drawn turned.
    if (ligera || (girada && letrasDirectas(sc))) return pintarLetras(ctx, sc, pz, a, b, 0, 0, ligera);
    if (b === a + 1) {
      var at = atlasLetras(sc, pz, ligera);
      if (at) {
        var c = at.celdas[a], l = pz.letras[a];
        ctx.drawImage(at.cv, c.sx, 0, c.w, at.alto, l.x - 0.3 * pz.px - at.mg, -1.05 * pz.px - at.mg, c.w, at.alto);
        return;
      }
    }
    var img = imagenLetras(sc, pz, a, b, ligera);
    if (img) img(ctx);
    else pintarLetras(ctx, sc, pz, a, b, 0, 0, ligera);
  }

  // The place of a piece at t as a transform: offset, turn, scale, opacity.
  function trazoLatigazo(x, pz, t) {
    var sc = x.L.sc, W = sc.W, kI = x.L.o.kI, desde = (typeof pz.tLatigazo === 'number' ? pz.tLatigazo : pz.t0) - 0.03;
    var q = (t - desde) / 0.17, u = ease.out5(q), d = pz.dir;
    var r = { dx: (1 - u) * d * 0.42 * W, dy: (1 - u) * 0.12 * pz.px, rot: (1 - u) * d * 0.1, a: clamp(5 * q), s: 1 };
    if (pz.impacto) r.s += 0.06 * kI * Math.max(0, 1 - Math.abs(t - (desde + 0.17)) / 0.14);
    var qo = clamp((t - x.fin) / 0.12);
    if (qo > 0) {
      r.dx -= d * 0.16 * W * ease.in3(qo);
      r.a *= 1 - ease.out3(qo);
    }
    return r;
  }

  // Where a letter of a word on an arc sits at angular offset `giro`.
  function enArco(arco, s, giro) {
    var th = arco.a0 + s / arco.R + giro;
    if (arco.arriba) return { x: arco.cx + arco.R * Math.sin(th), y: arco.cy - arco.R * Math.cos(th), rot: th };
    return { x: arco.cx + arco.R * Math.sin(th), y: arco.cy + arco.R * Math.cos(th), rot: -th };
  }

  // The drift of a group while it stays.
  function derivaDin(x, t) {
    var o = x.L.o, s = x.L.sc.s, k = x.k;
    var amp = o.intensidad === 'sobria' ? 0 : o.intensidad === 'intensa' ? 10 : 5, u = t - x.g.t0;
    if (!amp) return { dx: 0, dy: 0 };
    return {
      dx: Math.sin(1.3 * u + k) * amp * s * 0.6,
      dy: Math.sin(1.9 * u + 0.7 * k) * amp * s * 0.5 - Math.min(u, 1.5) * amp * s * 0.3,
    };
  }

  // Paints a piece whose place at time τ is `en(τ)` ({dx, dy, rot, a, s}
  // about its baseline start), with a trail while it moves.
  function conEstela(ctx, sc, pz, t, obturador, en, dibujar) {
    var ahora = en(t);
    if (!(ahora.a > 0.003)) return;
    var antes = en(t - obturador), dist = Math.hypot(ahora.dx - antes.dx, ahora.dy - antes.dy);
    if (dist < 0.5) return dibujar(ahora, 1, false);
    var c = copiasEstela(dist, pz.px);
    for (var j = 0; j < c.n; j++) {
      var p = j === c.n - 1 ? ahora : en(t - obturador + obturador * j / (c.n - 1));
      if (p.a > 0.003) dibujar(p, c.alfa, j < c.n - 1);
    }
  }

  function ponerEn(ctx, x, y, p) {
    ctx.translate(x + p.dx, y + p.dy);
    if (p.rot) ctx.rotate(p.rot);
    if (p.s !== 1) ctx.scale(p.s, p.s);
  }

  // A plain word: whipped in whole, or letter by letter.
  function pintarPalabra(ctx, x, pz, t, base) {
    var sc = x.L.sc, o = x.L.o, kI = o.kI, DL = x.L.DL;
    var bx = pz.x + base.dx, by = pz.y + base.dy;
    if (x.entrada === 'latigazo') {
      conEstela(ctx, sc, pz, t, 0.05, function (tt) { return trazoLatigazo(x, pz, tt); }, function (p, alfa, ligera) {
        ctx.save();
        ctx.globalAlpha *= p.a * alfa;
        ponerEn(ctx, bx + pz.w / 2, by - 0.35 * pz.px, p);
        ctx.translate(-pz.w / 2, 0.35 * pz.px);
        dibujarLetras(ctx, sc, pz, 0, pz.letras.length, ligera, !!p.rot);
        ctx.restore();
      });
      return;
    }
    var qo = clamp((t - x.fin) / x.salida.dur), salida = ease.in3(qo);
    var pop = pz.impacto ? 1 + 0.08 * kI * Math.max(0, 1 - Math.abs(t - pz.llega) / 0.16) : 1;
    var sube = pz.capa === 0 ? (1 - ease.out3(clamp((t - pz.t0 + 0.05) / 0.35))) * 0.45 * pz.px : 0;
    ctx.save();
    ctx.globalAlpha *= 1 - salida;
    ctx.translate(bx + pz.w / 2, by - 0.35 * pz.px - 14 * sc.s * salida + sube);
    var esc = pop * (1 - 0.08 * salida);
    if (x.entrada === 'escala') {
      var qe = (t - pz.t0) / (1.4 * DL);
      if (qe < 0) { ctx.restore(); return; }
      esc *= 0.35 + 0.65 * ease.back(qe, 2.2);
      ctx.globalAlpha *= ease.out3(clamp(1.6 * qe));
    }
    if (esc !== 1) ctx.scale(esc, esc);
    ctx.translate(-pz.w / 2, 0.35 * pz.px);
    var n = pz.letras.length, ultima = pz.letras[n - 1];
    if (x.entrada === 'escala' || t >= ultima.t + DL) {
      dibujarLetras(ctx, sc, pz, 0, n);
      ctx.restore();
      return;
    }
    for (var i = 0; i < n; i++) {
      var l = pz.letras[i], q = (t - l.t) / DL;
      if (q <= 0) break;
      var a = ease.out3(clamp(1.6 * q)), dx = 0, dy = 0, rot = 0, s = 1, e3 = ease.out3(q);
      if (x.entrada === 'voz') { dy = (1 - e3) * 0.32 * pz.px; s = 0.86 + 0.14 * e3; }
      else if (x.entrada === 'curva') {
        var ang = (1 - e3) * Math.PI / 2;
        dx = -0.9 * pz.px * Math.sin(ang);
        dy = 0.7 * pz.px * (1 - Math.cos(ang));
        rot = -0.5 * (1 - e3);
      } else if (x.entrada === 'rebote') {
        var b = ease.back(q, 2.6);
        dy = -(1 - b) * 0.55 * pz.px; s = 1.35 - 0.35 * b;
      }
      ctx.save();
      ctx.globalAlpha *= a;
      var cxl = l.x + l.w / 2;
      ctx.translate(cxl + dx, -0.35 * pz.px + dy);
      if (rot) ctx.rotate(rot);
      if (s !== 1) ctx.scale(s, s);
      ctx.translate(-cxl, 0.35 * pz.px);
      dibujarLetras(ctx, sc, pz, i, i + 1, false, !!rot);
      ctx.restore();
    }
    ctx.restore();
  }

  // A word on an arc: its letters on the circle, turning in and away.
  function pintarEnArco(ctx, x, pz, t, base) {
    var sc = x.L.sc, arco = pz.arco, d = pz.dir, voz = x.entrada === 'voz', DL = x.L.DL;
    function giroEn(tt) {
      var q = (tt - (pz.t0 - 0.03)) / 0.28, qo = clamp((tt - x.fin) / 0.3);
      return {
        giro: voz ? 0 : (1 - ease.out5(q)) * 0.85 * d + 0.6 * d * ease.in3(qo),
        a: (voz ? 1 : clamp(4 * q)) * (1 - ease.in3(qo)),
      };
    }
    function letras(g, alfa, revelar, ligera) {
      pz.letras.forEach(function (l, i) {
        var a = 1;
        if (revelar) {
          var q = (t - l.t) / DL;
          if (q <= 0) return;
          a = ease.out3(clamp(1.6 * q));
        }
        var p = enArco(arco, pz.s + l.x + l.w / 2, g.giro);
        ctx.save();
        ctx.globalAlpha *= alfa * a * g.a;
        ctx.translate(p.x + base.dx, p.y + base.dy);
        ctx.rotate(p.rot);
        ctx.translate(-(l.x + l.w / 2), 0);
        dibujarLetras(ctx, sc, pz, i, i + 1, ligera, true);
        ctx.restore();
      });
    }
    var ahora = giroEn(t);
    if (!(ahora.a > 0.003)) return;
    if (voz) return letras(ahora, 1, true);
    var antes = giroEn(t - 0.05), dist = Math.abs(ahora.giro - antes.giro) * arco.R;
    if (dist < 0.5) return letras(ahora, 1, false);
    var c = copiasEstela(dist, pz.px);
    for (var j = 0; j < c.n; j++) letras(j === c.n - 1 ? ahora : giroEn(t - 0.05 + 0.05 * j / (c.n - 1)), c.alfa, false, j < c.n - 1);
  }

  // The ring's turn and opacity at t.
  function giroAnillo(x, t) {
    var d = x.L.ch.dir, u = t - x.g.t0, q = (t - (x.g.t0 - 0.05)) / 0.5, qo = clamp((t - x.fin) / 0.42);
    var sway = x.L.o.intensidad === 'sobria' ? 0 : 0.05 * Math.sin(1.1 * u);
    return { giro: (1 - ease.out3(q)) * 2.6 * d + sway + 2.4 * d * ease.in3(qo), a: clamp(3 * q) * (1 - clamp(1.4 * qo)) };
  }

  // The letters of a ring, the back half (pase 0) or the front (pase 1).
  function pintarAnillo(ctx, x, t, pase, base) {
    var sc = x.L.sc, an = x.anillo, ahora = giroAnillo(x, t);
    if (!(ahora.a > 0.003)) return;
    function letras(g, alfa, ligera) {
      var ct = Math.cos(an.tilt), st = Math.sin(an.tilt);
      // A trail's copies (hundreds of letters a frame) set the font once per
      // word and place each letter by its matrix, without saving the state.
      var m0 = ligera ? ctx.getTransform() : null, a0 = ctx.globalAlpha;
      x.piezas.forEach(function (pz) {
        if (ligera) {
          fuenteDin(ctx, sc.e, pz.rol, pz.px, pz.apretar, pz.italica);
          ctx.textBaseline = 'alphabetic';
          ctx.textAlign = 'left';
        }
        var paleta = pz.multi ? paletaDin(sc.e) : null;
        pz.letras.forEach(function (l, i) {
          var phi = g.giro + (pz.s + l.x + l.w / 2) / an.rx, c = Math.cos(phi);
          if (Math.abs(c) < 0.06 || (c < 0) !== (pase === 0)) return;
          var ex = an.rx * Math.sin(phi), ey = an.frente * an.ry * c;
          var tx = an.rx * c, ty = -an.frente * an.ry * Math.sin(phi), rot = Math.atan2(ty, tx);
          if (rot > Math.PI / 2) rot -= Math.PI; else if (rot < -Math.PI / 2) rot += Math.PI;
          if (ligera) {
            var px0 = an.cx + ex * ct - ey * st + base.dx, py0 = an.cy + ex * st + ey * ct + base.dy;
            var r = rot + an.tilt, cr = Math.cos(r), sr = Math.sin(r), ox = -(l.x + l.w / 2), oy = 0.35 * pz.px;
            // translate(px0, py0) · rotate(r) · scale(c, 1) · translate(ox, oy)
            var A = cr * c, B = sr * c, C = -sr, D = cr, E = px0 + A * ox + C * oy, F = py0 + B * ox + D * oy;
            ctx.setTransform(m0.a * A + m0.c * B, m0.b * A + m0.d * B, m0.a * C + m0.c * D, m0.b * C + m0.d * D,
              m0.a * E + m0.c * F + m0.e, m0.b * E + m0.d * F + m0.f);
            ctx.globalAlpha = a0 * alfa * g.a * (pase === 0 ? 0.8 : 1);
            var color = paleta ? paleta[i % paleta.length] : pz.color;
            ctx.fillStyle = pz.neon ? mezcla(color, '#ffffff', NUCLEO_NEON / 2) : color;
            ctx.fillText(l.c, l.x, 0);
            return;
          }
          ctx.save();
          ctx.globalAlpha *= alfa * g.a * (pase === 0 ? 0.8 : 1);
          ctx.translate(an.cx + ex * ct - ey * st + base.dx, an.cy + ex * st + ey * ct + base.dy);
          ctx.rotate(rot + an.tilt);
          ctx.scale(c, 1);
          ctx.translate(-(l.x + l.w / 2), 0.35 * pz.px);
          dibujarLetras(ctx, sc, pz, i, i + 1, ligera, true);
          ctx.restore();
        });
      });
      if (ligera) {
        ctx.setTransform(m0);
        ctx.globalAlpha = a0;
      }
    }
    var antes = giroAnillo(x, t - 0.06), dist = Math.abs(ahora.giro - antes.giro) * an.rx;
    if (dist < 0.5) return letras(ahora, 1);
    var px = x.piezas.length ? x.piezas[0].px : 40, c = copiasEstela(dist, px);
    for (var j = 0; j < c.n; j++) letras(j === c.n - 1 ? ahora : giroAnillo(x, t - 0.06 + 0.06 * j / (c.n - 1)), c.alfa, j < c.n - 1);
  }

  // The accent plate of a stacked title, opening from the left.
  function pintarPlaca(ctx, x, pl, t, base) {
    var q = ease.inOut3((t - pl.desde) / 0.28);
    if (!(q > 0)) return;
    var qo = clamp((t - x.fin) / x.salida.dur);
    ctx.save();
    ctx.globalAlpha *= 1 - ease.in3(qo);
    ctx.fillStyle = pl.color;
    rr(ctx, pl.x + base.dx, pl.y + base.dy - 14 * x.L.sc.s * ease.in3(qo), pl.w * q, pl.h, Math.min(0.12 * pl.h, 14 * x.L.sc.s));
    ctx.fill();
    ctx.restore();
  }

  // One pass over the visible groups: 0 paints what goes behind the person.
  function paseDin(ctx, sc, vistos, t, pase) {
    vistos.forEach(function (x) {
      var der = derivaDin(x, t), media = { dx: 0.5 * der.dx, dy: 0.5 * der.dy };
      var b = x.bloqueCascada;
      if (x.forma === 'anillo') return pintarAnillo(ctx, x, t, pase, media);
      ctx.save();
      var base = der;
      if (b) {
        var amp = x.L.o.intensidad === 'sobria' ? 0 : x.L.o.intensidad === 'intensa' ? 10 : 5;
        base = { dx: Math.sin(1.1 * (t - b.t0) + x.k) * amp * sc.s * 0.5, dy: 0 };
        if (b.tilt) {
          ctx.translate(b.cx, b.cy);
          ctx.rotate(b.tilt);
          ctx.translate(-b.cx, -b.cy);
        }
      }
      if (x.caraInicio) {
        var ahora = caraEn(sc, t) || x.caraInicio, c0 = x.caraInicio;
        base = {
          dx: base.dx + 0.9 * (ahora.x + ahora.w / 2 - (c0.x + c0.w / 2)),
          dy: base.dy + 0.9 * (ahora.y + ahora.h / 2 - (c0.y + c0.h / 2)),
        };
      }
      if (pase === 1) x.placas.forEach(function (pl) { pintarPlaca(ctx, x, pl, t, base); });
      x.piezas.forEach(function (pz) {
        if ((pz.capa === 0 ? 0 : 1) !== pase) return;
        var bp = pz.capa === 0 ? media : base;
        if (pz.arco) pintarEnArco(ctx, x, pz, t, bp);
        else pintarPalabra(ctx, x, pz, t, bp);
      });
      ctx.restore();
    });
  }

  // Groups out of sight let go of their letter pictures (a frame may be
  // asked for at any t, so they are painted again when needed).
  function soltarImagenes(planes, vistos) {
    planes.forEach(function (x) {
      if (!x._imagenes || vistos.indexOf(x) >= 0) return;
      x.piezas.forEach(function (p) { p._img = null; });
      x._imagenes = false;
    });
    vistos.forEach(function (x) { x._imagenes = true; });
  }

  // Dynamic texts: the spoken words of palabras.json, or six sample groups.
  COMP.dinamico = function (sc) {
    var o = opcionesDinamicas(sc.c);
    var grupos = gruposDinamico(sc.palabras) || gruposMuestra(sc.dur);
    var planes = planDinamico(sc, grupos, o);
    sc.dinamico = { grupos: planes, opciones: o, visibles: function (t) { return visiblesDin(planes, t); } };
    sc.add({
      b: { x: 0, y: 0, w: sc.W, h: sc.H }, i: 0, recto: true, entrada: 'nada', salida: 'nada', desde: -1,
      dibujar: function (ctx, f) {
        var vistos = visiblesDin(planes, f.t);
        soltarImagenes(planes, vistos);
        if (!vistos.length) return;
        var detras = vistos.some(function (x) {
          return x.forma === 'anillo' || x.piezas.some(function (p) { return p.capa === 0; });
        });
        if (detras) {
          paseDin(ctx, sc, vistos, f.t, 0);
          if (mascaraEn(sc, f.t)) recortarPersona(ctx, sc, f.t);
        }
        paseDin(ctx, sc, vistos, f.t, 1);
      },
    });
  };

  return {
    // surfaces
    radioDe: radioDe, rr: rr, superficie: superficie, patron: patron, dibujarLinea: dibujarLinea, trazoMano: trazoMano,
    efectoGrande: efectoGrande, fxLegible: fxLegible,
    // components
    leerCifra: leerCifra, cifraEn: cifraEn, chip: chip, bloqueTexto: bloqueTexto,
    // scenes and the page
    COMP: COMP, ADORNO: ADORNO, EFECTOS: EFECTOS, construir: construir, cuadro: cuadro, pintarEscena: pintarEscena,
    transformar: transformar, movimientoPosicion: movimientoPosicion,
    // movement, decorations and the face
    ENTRADAS: ENTRADAS, SALIDAS: SALIDAS, orbe: orbe, senal: senal, contadorCuadros: contadorCuadros,
    cabeza: cabeza, cabezaDeTramo: cabezaDeTramo, cabezaEscena: cabezaEscena, cabezaEntre: cabezaEntre,
    caraEn: caraEn, seguirCara: seguirCara, cubreCara: cubreCara, sobreCabeza: sobreCabeza,
    cabezaOSupuesta: cabezaOSupuesta, mascaraEn: mascaraEn, zona: zona,
    // word effects
    valoresCuenta: valoresCuenta, flechaHacia: flechaHacia, simbolosDe: simbolosDe, caidaDe: caidaDe,
    // panel effects
    marcaDe: marcaDe, tecleado: tecleado, tiemposComentario: tiemposComentario, empujeAvisos: empujeAvisos,
    metaProgreso: metaProgreso, rellenoProgreso: rellenoProgreso, nivelesDe: nivelesDe, serieDe: serieDe,
    lugaresTarjetas: lugaresTarjetas,
    // backgrounds and covers
    salaDe: salaDe, bocaTunel: bocaTunel, anillosTunel: anillosTunel, cabeceraPortada: cabeceraPortada,
    titularesPortada: titularesPortada, codigoTiempo: codigoTiempo, tomasEn: tomasEn, ondaDe: ondaDe, valorOnda: valorOnda,
    // person and waveform effects
    largoOnda: largoOnda, etiquetaSilencios: etiquetaSilencios, enSilencio: enSilencio, faseImpacto: faseImpacto,
    // dynamic texts
    gruposMuestra: gruposMuestra, gruposDinamico: gruposDinamico, opcionesDinamicas: opcionesDinamicas,
    eleccionesDin: eleccionesDin, entradaDin: entradaDin, salidaDin: salidaDin, bloquesCascada: bloquesCascada,
    formaSinCabeza: formaSinCabeza, yAbajo: yAbajo, sinSalirse: sinSalirse, copiasEstela: copiasEstela,
    planDinamico: planDinamico, visiblesDin: visiblesDin,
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
