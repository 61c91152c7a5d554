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

