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

