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

