// The style list (one load shared by every caller, loaded again when the
// state's rev moved), the style engine (/estilos/motor.js, loaded once) and
// the painter of the preview sheets of the user's styles, which the state's
// laminaJobs asks for one at a time.
(function () {
  'use strict';
  var F = window.F;
  var C = F.estilos.comun;

  // ---- The style list ----

  var lista = null, listaRev = null;
  // The list as GET /api/estilos answers it; one request shared by every
  // caller, made again once the state's rev moved (or when forced).
  function cargar(force) {
    var rev = F.S && F.S.rev;
    if (!lista || force || (rev != null && rev !== listaRev)) {
      listaRev = rev;
      var p = F.api('/api/estilos');
      p.catch(function () { if (lista === p) lista = null; });
      lista = p;
    }
    return lista;
  }

  // ---- The engine ----

  var motor = null;
  function cargarMotor() {
    if (window.BrenkEstilos) return Promise.resolve(window.BrenkEstilos);
    if (!motor) {
      motor = new Promise(function (ok, mal) {
        var s = document.createElement('script');
        s.src = '/estilos/motor.js';
        s.onload = function () { window.BrenkEstilos ? ok(window.BrenkEstilos) : mal(new Error('no cargó el motor de estilos')); };
        s.onerror = function () { mal(new Error('no cargó el motor de estilos')); };
        document.head.appendChild(s);
      });
      motor.catch(function () { motor = null; });
    }
    return motor;
  }

  // ---- The painter ----

  function imagen(url) {
    return new Promise(function (ok) {
      var img = new Image();
      img.onload = function () { ok(img); };
      img.onerror = function () { ok(null); };
      img.src = url;
    });
  }

  // A cell of a sheet: black, covered by its background picture.
  function fondoCelda(ctx, c, img) {
    ctx.fillStyle = '#000';
    ctx.fillRect(c.x, c.y, c.w, c.h);
    if (!img) return;
    var p = C.cubrir(img.naturalWidth, img.naturalHeight, c.w, c.h);
    ctx.drawImage(img, c.x + p.x, c.y + p.y, p.w, p.h);
  }

  // A cell's label on a dark pill in its top left corner, in px-pixel type.
  function etiquetaCelda(B, ctx, c, texto, px) {
    var k = px / 18;
    ctx.font = '600 ' + px + 'px sans-serif';
    var ew = ctx.measureText(texto).width + 24 * k;
    ctx.fillStyle = 'rgba(0,0,0,0.6)';
    B.rr(ctx, c.x + 12 * k, c.y + 12 * k, ew, 30 * k, 15 * k);
    ctx.fill();
    ctx.fillStyle = '#ffffff';
    ctx.fillText(texto, c.x + 24 * k, c.y + 33 * k);
  }

  // Words laid into lines no wider than ancho, at most max lines.
  function envolver(ctx, texto, ancho, max) {
    var lineas = [], linea = '';
    String(texto || '').split(/\s+/).filter(Boolean).forEach(function (p) {
      var prueba = linea ? linea + ' ' + p : p;
      if (linea && ctx.measureText(prueba).width > ancho) { lineas.push(linea); linea = p; } else linea = prueba;
    });
    if (linea) lineas.push(linea);
    if (lineas.length > max) { lineas = lineas.slice(0, max); lineas[max - 1] += '…'; }
    return lineas;
  }

  function celdaInfo(B, ctx, c, estilo, e) {
    ctx.fillStyle = '#221d27';
    ctx.fillRect(c.x, c.y, c.w, c.h);
    var x = c.x + 40, y = c.y + 62;
    ctx.fillStyle = '#ffffff';
    ctx.font = 'bold 44px sans-serif';
    ctx.fillText(estilo.nombre || estilo.slug || '', x, y);
    ctx.fillStyle = '#c9c2d0';
    ctx.font = '24px sans-serif';
    y += 36;
    if (estilo.lenguaje) ctx.fillText(String(estilo.lenguaje), x, y);
    y += 32;
    envolver(ctx, estilo.linea, 680, 3).forEach(function (l) { ctx.fillText(l, x, y); y += 28; });
    y += 2;
    var colores = estilo.color || {};
    C.MUESTRARIO.forEach(function (k, i) {
      var sx = x + i * 112;
      ctx.fillStyle = colores[k] ? B.col(e, k) : '#000';
      B.rr(ctx, sx, y, 64, 64, 8);
      ctx.fill();
      ctx.fillStyle = '#c9c2d0';
      ctx.font = '16px sans-serif';
      ctx.fillText(k, sx, y + 84);
    });
    y += 140;
    var f = estilo.fuentes || {}, ef = (e && e.fuentes) || {};
    var fam = function (r) { return (ef[r] && ef[r]._familia) ? '"' + ef[r]._familia + '", sans-serif' : 'sans-serif'; };
    ctx.fillStyle = '#ffffff';
    ctx.font = ((f.titulo && f.titulo.peso) || 800) + ' 44px ' + fam('titulo');
    ctx.fillText('Título Aa', x, y);
    ctx.font = ((f.texto && f.texto.peso) || 500) + ' 26px ' + fam('texto');
    ctx.fillText('Texto corrido áéñ 123', x + 260, y);
  }

  // The sheet of a style as a JPEG blob, painted by the engine.
  async function pintarLamina(slug) {
    var res = await fetch('/estilos/' + encodeURIComponent(slug) + '/estilo.json', { cache: 'no-store' }).catch(function () { return null; });
    if (!res || !res.ok) throw new Error('no encontré el estilo');
    var estilo = await res.json().catch(function () { throw new Error('no encontré el estilo'); });
    var B = await cargarMotor();
    var base = new URL('/estilos/' + encodeURIComponent(slug) + '/estilo.json', location.href).href;
    var e = B.Estilo(estilo, base);
    var hoja = document.createElement('canvas');
    hoja.width = C.LAMINA.w;
    hoja.height = C.LAMINA.h;
    var ctx = hoja.getContext('2d');
    ctx.fillStyle = C.LAMINA.fondo;
    ctx.fillRect(0, 0, C.LAMINA.w, C.LAMINA.h);
    for (var i = 0; i < C.CELDAS.length; i++) {
      var c = C.CELDAS[i];
      ctx.save();
      B.rr(ctx, c.x, c.y, c.w, c.h, 6);
      ctx.clip();
      if (c.info) {
        celdaInfo(B, ctx, c, estilo, e);
        ctx.restore();
        continue;
      }
      fondoCelda(ctx, c, await imagen('/estilos/fondos/' + c.fondo));
      var cv = document.createElement('canvas');
      cv.width = c.cuadro.w;
      cv.height = c.cuadro.h;
      var pintar = await B.montar(cv, e, C.contenidoDe(c.comp), { base: base });
      pintar(C.MOMENTO, C.DURACION);
      ctx.drawImage(cv, c.x, c.y, c.w, c.h);
      etiquetaCelda(B, ctx, c, c.comp + ' · ' + c.cuadro.nombre, 18);
      ctx.restore();
    }
    var out = document.createElement('canvas');
    out.width = C.LAMINA.salidaW;
    out.height = C.LAMINA.salidaH;
    out.getContext('2d').drawImage(hoja, 0, 0, C.LAMINA.salidaW, C.LAMINA.salidaH);
    return new Promise(function (ok, mal) {
      out.toBlob(function (b) { b ? ok(b) : mal(new Error('no se guardó la lámina')); }, 'image/jpeg', C.LAMINA.calidad);
    });
  }

  // ---- Pending sheets ----

  var pintando = null; var fallidas = {};

  async function pintarPendiente(slug) {
    var ruta = '/api/estilos/' + encodeURIComponent(slug) + '/lamina';
    try {
      var jpg = await pintarLamina(slug);
      await F.api(ruta, { method: 'PUT', body: jpg, headers: { 'Content-Type': 'image/jpeg' } });
    } catch (err) {
      var texto = (err && err.message) || 'no se guardó la lámina';
      fallidas[slug] = true;
      try { await F.api(ruta + '?error=' + encodeURIComponent(texto), { method: 'PUT' }); } catch (e) { /* ignored */ }
    }
  }

  function alEstado(S) {
    var jobs = (S && S.laminaJobs) || [];
    C.olvidarFallidas(jobs, fallidas);
    if (pintando || !jobs.length) return;
    var slug = C.siguienteLamina(jobs, fallidas);
    if (!slug) return;
    pintando = slug;
    pintarPendiente(slug).then(function () {
      pintando = null;
      if (F.estilos.alCambiar) { try { F.estilos.alCambiar(); } catch (e) { console.warn(e); } }
    });
  }

  Object.assign(C, {
    cargar: cargar, cargarMotor: cargarMotor, imagen: imagen, fondoCelda: fondoCelda,
    etiquetaCelda: etiquetaCelda,
  });
  Object.assign(F.estilos, {
    lista: cargar,
    motor: cargarMotor,
    pintarLamina: pintarLamina,
    pintando: function () { return pintando; },
  });
  F.onState(alEstado);
})();
