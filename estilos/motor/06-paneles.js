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

