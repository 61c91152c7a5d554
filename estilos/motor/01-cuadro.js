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
    COMP[sc.tipo](sc);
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

