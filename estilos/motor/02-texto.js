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

