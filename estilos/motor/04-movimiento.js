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

