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

