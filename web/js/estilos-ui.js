// The style module F.estilos: the style list (one load shared by every
// caller, loaded again when the state's rev moved), the style engine
// (/estilos/motor.js, loaded once) and the painter of the preview sheets of
// the user's styles, which the state's laminaJobs asks for one at a time.
// The style window and editor build on it.
(function () {
  'use strict';

  // ---- The sheet (pure; also loaded by the tests) ----

  // The logical sheet, and the JPEG it is saved as.
  var LAMINA = { w: 2400, h: 1730, fondo: '#16131a', salidaW: 1600, salidaH: 1153, calidad: 0.85 };
  var H = { w: 1920, h: 1080, nombre: '16:9' }, V = { w: 1080, h: 1920, nombre: '9:16' }, C = { w: 1080, h: 1080, nombre: '1:1' };
  // The cells: component, place and size on the sheet, frame and background.
  var CELDAS = [
    { comp: 'titulo', x: 40, y: 40, w: 760, h: 427.5, cuadro: H, fondo: 'cielo-h.jpg' },
    { comp: 'tercio', x: 824, y: 40, w: 760, h: 427.5, cuadro: H, fondo: 'noche-h.jpg' },
    { comp: 'caja', x: 1608, y: 40, w: 760, h: 427.5, cuadro: H, fondo: 'interior-h.jpg' },
    { comp: 'cta', x: 40, y: 491.5, w: 760, h: 427.5, cuadro: H, fondo: 'noche-h.jpg' },
    { comp: 'dato', x: 824, y: 491.5, w: 760, h: 427.5, cuadro: H, fondo: 'cielo-h.jpg' },
    { info: true, x: 1608, y: 491.5, w: 760, h: 427.5 },
    { comp: 'titulo', x: 40, y: 943, w: 420, h: 746.67, cuadro: V, fondo: 'cielo-v.jpg' },
    { comp: 'tercio', x: 484, y: 943, w: 420, h: 746.67, cuadro: V, fondo: 'noche-v.jpg' },
    { comp: 'caja', x: 928, y: 943, w: 420, h: 746.67, cuadro: V, fondo: 'interior-v.jpg' },
    { comp: 'cta', x: 1372, y: 943, w: 420, h: 746.67, cuadro: V, fondo: 'noche-v.jpg' },
    { comp: 'dato', x: 1816, y: 943, w: 544, h: 544, cuadro: C, fondo: 'interior-h.jpg' },
  ];
  // The fixed sample texts of each component.
  var MUESTRAS = {
    titulo: { antetitulo: 'Capítulo 1', titulo: 'El {mejor} momento', subtitulo: 'Cómo empezar hoy' },
    tercio: { nombre: 'Ana Ríos', cargo: 'Directora de arte' },
    caja: { etiqueta: 'Dato clave', texto: 'Lo que se ve en los {primeros} segundos decide todo' },
    cta: { detalle: 'Si te sirvió', texto: 'Suscríbete' },
    dato: { numero: '76 s', etiqueta: 'de atención promedio' },
  };
  // The time painted, within a layer of this length.
  var MOMENTO = 2.6, DURACION = 5;
  // The swatches of the information cell.
  var MUESTRARIO = ['superficie', 'acento', 'acento2', 'acento3', 'contorno', 'resaltado'];

  // The style's content for a cell's component.
  function contenidoDe(comp) {
    return Object.assign({ componente: comp }, MUESTRAS[comp] || {});
  }

  // The place of a picture of iw × ih that covers a w × h box.
  function cubrir(iw, ih, w, h) {
    var s = Math.max(w / iw, h / ih);
    return { w: iw * s, h: ih * s, x: (w - iw * s) / 2, y: (h - ih * s) / 2 };
  }

  // The next sheet to paint: the first pending slug that has not failed in
  // this window.
  function siguienteLamina(jobs, fallidas) {
    for (var i = 0; i < (jobs || []).length; i++) {
      if (!fallidas[jobs[i]]) return jobs[i];
    }
    return null;
  }

  // A failure is remembered only while its slug stays pending: once the
  // style left the list (its failure was stored), it is forgotten, so that
  // when the style comes back (it was changed, or a new sheet was asked for)
  // it is painted again.
  function olvidarFallidas(jobs, fallidas) {
    var pendientes = {};
    (jobs || []).forEach(function (s) { pendientes[s] = true; });
    Object.keys(fallidas).forEach(function (s) { if (!pendientes[s]) delete fallidas[s]; });
  }

  var puro = { LAMINA: LAMINA, CELDAS: CELDAS, MUESTRAS: MUESTRAS, contenidoDe: contenidoDe, cubrir: cubrir,
    siguienteLamina: siguienteLamina, olvidarFallidas: olvidarFallidas };
  if (typeof module === 'object' && module.exports) {
    module.exports = puro;
    return;
  }

  var F = window.F;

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
    MUESTRARIO.forEach(function (k, i) {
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
    hoja.width = LAMINA.w;
    hoja.height = LAMINA.h;
    var ctx = hoja.getContext('2d');
    ctx.fillStyle = LAMINA.fondo;
    ctx.fillRect(0, 0, LAMINA.w, LAMINA.h);
    for (var i = 0; i < CELDAS.length; i++) {
      var c = CELDAS[i];
      ctx.save();
      B.rr(ctx, c.x, c.y, c.w, c.h, 6);
      ctx.clip();
      if (c.info) {
        celdaInfo(B, ctx, c, estilo, e);
        ctx.restore();
        continue;
      }
      ctx.fillStyle = '#000';
      ctx.fillRect(c.x, c.y, c.w, c.h);
      var img = await imagen('/estilos/fondos/' + c.fondo);
      if (img) {
        var p = cubrir(img.naturalWidth, img.naturalHeight, c.w, c.h);
        ctx.drawImage(img, c.x + p.x, c.y + p.y, p.w, p.h);
      }
      var cv = document.createElement('canvas');
      cv.width = c.cuadro.w;
      cv.height = c.cuadro.h;
      var pintar = await B.montar(cv, e, contenidoDe(c.comp), { base: base });
      pintar(MOMENTO, DURACION);
      ctx.drawImage(cv, c.x, c.y, c.w, c.h);
      ctx.font = '600 18px sans-serif';
      var etiqueta = c.comp + ' · ' + c.cuadro.nombre;
      var ew = ctx.measureText(etiqueta).width + 24;
      ctx.fillStyle = 'rgba(0,0,0,0.6)';
      B.rr(ctx, c.x + 12, c.y + 12, ew, 30, 15);
      ctx.fill();
      ctx.fillStyle = '#ffffff';
      ctx.fillText(etiqueta, c.x + 24, c.y + 33);
      ctx.restore();
    }
    var out = document.createElement('canvas');
    out.width = LAMINA.salidaW;
    out.height = LAMINA.salidaH;
    out.getContext('2d').drawImage(hoja, 0, 0, LAMINA.salidaW, LAMINA.salidaH);
    return new Promise(function (ok, mal) {
      out.toBlob(function (b) { b ? ok(b) : mal(new Error('no se guardó la lámina')); }, 'image/jpeg', LAMINA.calidad);
    });
  }

  // ---- Pending sheets ----

  var pintando = null, fallidas = {};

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
    olvidarFallidas(jobs, fallidas);
    if (pintando || !jobs.length) return;
    var slug = siguienteLamina(jobs, fallidas);
    if (!slug) return;
    pintando = slug;
    pintarPendiente(slug).then(function () {
      pintando = null;
      if (F.estilos.alCambiar) { try { F.estilos.alCambiar(); } catch (e) { console.warn(e); } }
    });
  }

  F.estilos = Object.assign(F.estilos || {}, {
    lista: cargar,
    motor: cargarMotor,
    pintarLamina: pintarLamina,
    pintando: function () { return pintando; },
  });
  F.onState(alEstado);
  setTimeout(function () { cargar().catch(function () { /* shown by whoever asks */ }); }, 800);
})();
