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

