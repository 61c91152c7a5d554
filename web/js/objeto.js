// The object selector dialog "Marca el objeto": the person marks an object on
// a frame of the video with strokes (what it is and what it is not), sees its
// cut-out from the analyser at once, and takes the marks as a text that the
// highlight component stores and the analysis reads back.
(function () {
  'use strict';

  var MAX_TRAZOS = 24;
  var MAX_PUNTOS = 24;
  var PASO = 0.025;

  // The marks text: strokes joined by "; ", a removing one led by "-", its
  // points "x,y" in percent with at most one decimal.
  function pct(v) { return String(Math.round(v * 1000) / 10); }
  function textoMarcas(trazos) {
    return trazos.map(function (t) {
      return (t.quitar ? '-' : '') + t.puntos.map(function (p) { return pct(p[0]) + ',' + pct(p[1]); }).join(' ');
    }).join('; ');
  }
  // Adds a point to a stroke when it lies far enough from the last one and
  // the stroke has room; whether it was added.
  function agregarPunto(trazo, p) {
    if (trazo.puntos.length >= MAX_PUNTOS) return false;
    var u = trazo.puntos[trazo.puntos.length - 1];
    if (u && Math.hypot(p[0] - u[0], p[1] - u[1]) <= PASO) return false;
    trazo.puntos.push(p);
    return true;
  }
  function hayQueSuma(trazos) { return trazos.some(function (t) { return !t.quitar; }); }
  // The grey mask recoloured for the preview.
  function tenir(px) {
    for (var i = 0; i < px.length; i += 4) {
      var g = px[i];
      px[i] = 255; px[i + 1] = 92; px[i + 2] = 200;
      px[i + 3] = g > 128 ? 150 : Math.round(g * 0.4);
    }
    return px;
  }
  var puro = { textoMarcas: textoMarcas, agregarPunto: agregarPunto, hayQueSuma: hayQueSuma, tenir: tenir,
    MAX_TRAZOS: MAX_TRAZOS, MAX_PUNTOS: MAX_PUNTOS };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;

  var D = {
    trazos: [],
    modo: 'sumar',
    img: null,
    vista: null,     // the preview canvas, or null
    selector: null,  // the analyser frame while the dialog is open
    arrancando: null,
    cortando: false,
    otraVez: false,
    actual: null,    // the stroke being drawn
    resolver: null,
  };

  function dlg() { return document.getElementById('objetoDlg'); }
  function q(id) { return dlg().querySelector('#' + id); }

  function html() {
    return '<header class="dlg-cab"><h2>Marca el objeto</h2><button type="button" class="btn-icono" id="objCerrar" aria-label="Cerrar">' +
      '<svg class="ico" aria-hidden="true"><use href="#i-cerrar"></use></svg></button></header>' +
      '<div class="dlg-cuerpo">' +
      '<p class="ayuda">' + esc('Toca el objeto o pinta encima. Tolvane lo recorta y lo sigue en todo el tramo.') + '</p>' +
      '<div class="linea"><span>' + esc('Qué marcas') + '</span><div class="segmentado" id="objModo" role="group" aria-label="Qué marcas">' +
      '<button type="button" data-v="sumar">' + esc('Es esto') + '</button><button type="button" data-v="quitar">' + esc('Esto no') + '</button></div>' +
      '<button type="button" class="btn btn-sm" id="objDeshacer">' + esc('Deshacer') + '</button>' +
      '<button type="button" class="btn btn-sm" id="objLimpiar">' + esc('Empezar de nuevo') + '</button></div>' +
      '<div class="obj-lienzo"><p id="objCarga"></p><canvas id="objVista" hidden></canvas></div>' +
      '<p class="ayuda" id="objInfo"></p></div>' +
      '<footer class="dlg-pie"><button type="button" class="btn" id="objCancelar">' + esc('Cancelar') + '</button>' +
      '<button type="button" class="btn btn-primario" id="objUsar" disabled>' + esc('Usar este objeto') + '</button></footer>';
  }

  function info(t) { q('objInfo').textContent = t || ''; }

  function estadoUsar() {
    q('objUsar').disabled = !(hayQueSuma(D.trazos) && D.vista && !D.cortando);
  }

  function pintar() {
    var c = q('objVista');
    if (!D.img || !c.width) return;
    var ctx = c.getContext('2d');
    ctx.clearRect(0, 0, c.width, c.height);
    ctx.drawImage(D.img, 0, 0, c.width, c.height);
    if (D.vista) ctx.drawImage(D.vista, 0, 0, c.width, c.height);
    var r = Math.max(4, c.width / 160);
    var todos = D.actual ? D.trazos.concat([D.actual]) : D.trazos;
    todos.forEach(function (t) {
      var color = t.quitar ? '#ff4d5e' : '#38e08c';
      ctx.save();
      ctx.strokeStyle = color;
      ctx.lineWidth = 0.9 * r;
      ctx.lineCap = 'round';
      ctx.lineJoin = 'round';
      ctx.beginPath();
      t.puntos.forEach(function (p, i) {
        var x = p[0] * c.width, y = p[1] * c.height;
        if (i) ctx.lineTo(x, y); else ctx.moveTo(x, y);
      });
      ctx.stroke();
      var p0 = t.puntos[0];
      if (p0) {
        ctx.beginPath();
        ctx.arc(p0[0] * c.width, p0[1] * c.height, 1.3 * r, 0, Math.PI * 2);
        ctx.fillStyle = color;
        ctx.fill();
        ctx.lineWidth = 2;
        ctx.strokeStyle = '#fff';
        ctx.stroke();
      }
      ctx.restore();
    });
  }

  async function vistaDe(png) {
    var bmp = await createImageBitmap(new Blob([png], { type: 'image/png' }));
    var c = document.createElement('canvas');
    c.width = bmp.width;
    c.height = bmp.height;
    var ctx = c.getContext('2d');
    ctx.drawImage(bmp, 0, 0);
    if (bmp.close) bmp.close();
    var im = ctx.getImageData(0, 0, c.width, c.height);
    tenir(im.data);
    ctx.putImageData(im, 0, 0);
    return c;
  }

  async function cortar() {
    if (D.cortando) { D.otraVez = true; return; }
    if (!hayQueSuma(D.trazos)) {
      D.vista = null;
      info('');
      pintar();
      estadoUsar();
      return;
    }
    D.cortando = true;
    estadoUsar();
    var yo = D.resolver;
    try {
      if (!D.selector) {
        info('Preparando el selector (la primera vez baja unos 30 MB)…');
        if (!D.arrancando) D.arrancando = F.persona.selector();
        var s = await D.arrancando;
        if (yo !== D.resolver) { s.cerrar(); return; }
        D.selector = s;
      }
      info('Recortando…');
      var bmp = await createImageBitmap(D.img);
      var trazos = D.trazos.map(function (t) { return { quitar: t.quitar, puntos: t.puntos.slice() }; });
      var r = await D.selector.recortar(bmp, trazos);
      if (yo !== D.resolver) return;
      if (r.area > 0) {
        D.vista = await vistaDe(r.png);
        info('El objeto ocupa el ' + Math.max(1, Math.round(r.area * 100)) + ' % del cuadro.');
      } else {
        D.vista = null;
        info('No encontré un objeto ahí: toca más adentro.');
      }
    } catch (e) {
      D.arrancando = null;
      if (yo === D.resolver) info('No se pudo recortar: ' + ((e && e.message) || e));
    } finally {
      D.cortando = false;
      if (yo === D.resolver) {
        pintar();
        estadoUsar();
        if (D.otraVez) { D.otraVez = false; cortar(); }
      }
    }
  }

  function terminar(valor) {
    var res = D.resolver;
    D.resolver = null;
    if (D.selector) D.selector.cerrar();
    else if (D.arrancando) D.arrancando.then(function (s) { s.cerrar(); }, function () { /* never opened */ });
    D.selector = null;
    D.arrancando = null;
    D.actual = null;
    var d = dlg();
    if (d.open) d.close();
    if (res) res(valor);
  }

  function punto(ev) {
    var c = q('objVista');
    var r = c.getBoundingClientRect();
    var x = r.width ? (ev.clientX - r.left) / r.width : 0, y = r.height ? (ev.clientY - r.top) / r.height : 0;
    return [Math.min(1, Math.max(0, x)), Math.min(1, Math.max(0, y))];
  }

  function cablear() {
    var c = q('objVista');
    c.addEventListener('contextmenu', function (ev) { ev.preventDefault(); });
    c.addEventListener('pointerdown', function (ev) {
      if (!D.img) return;
      ev.preventDefault();
      if (c.setPointerCapture) { try { c.setPointerCapture(ev.pointerId); } catch (e) { /* a synthetic pointer */ } }
      D.actual = { quitar: D.modo === 'quitar' || ev.button === 2 || ev.altKey, puntos: [punto(ev)] };
      pintar();
    });
    c.addEventListener('pointermove', function (ev) {
      if (!D.actual) return;
      if (agregarPunto(D.actual, punto(ev))) pintar();
    });
    var soltar = function () {
      if (!D.actual) return;
      var t = D.actual;
      D.actual = null;
      if (D.trazos.length < MAX_TRAZOS) D.trazos.push(t);
      pintar();
      cortar();
    };
    c.addEventListener('pointerup', soltar);
    c.addEventListener('pointercancel', soltar);
    q('objModo').addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-v]');
      if (!b) return;
      D.modo = b.dataset.v;
      F.setSeg(q('objModo'), D.modo);
    });
    q('objDeshacer').onclick = function () { D.trazos.pop(); pintar(); cortar(); };
    q('objLimpiar').onclick = function () {
      D.trazos = [];
      D.vista = null;
      info('');
      pintar();
      estadoUsar();
    };
    q('objUsar').onclick = function () { if (!q('objUsar').disabled) terminar(textoMarcas(D.trazos)); };
    q('objCancelar').onclick = function () { terminar(null); };
    q('objCerrar').onclick = function () { terminar(null); };
  }

  function init() {
    var d = dlg();
    if (!d || d.dataset.hecho) return;
    d.dataset.hecho = '1';
    d.innerHTML = html();
    cablear();
    // Escape and any other way of closing resolve with nothing.
    d.addEventListener('cancel', function (ev) { ev.preventDefault(); terminar(null); });
    d.addEventListener('close', function () { if (D.resolver) terminar(null); });
  }

  function marcarObjeto(o) {
    o = o || {};
    init();
    if (D.resolver) terminar(null);
    D.trazos = [];
    D.modo = 'sumar';
    D.vista = null;
    D.img = null;
    D.cortando = false;
    D.otraVez = false;
    info('');
    F.setSeg(q('objModo'), 'sumar');
    var c = q('objVista');
    c.hidden = true;
    var carga = q('objCarga');
    carga.hidden = false;
    carga.textContent = 'Cargando el cuadro…';
    estadoUsar();
    var p = new Promise(function (res) { D.resolver = res; });
    var yo = D.resolver;
    var img = new Image();
    img.onload = function () {
      if (yo !== D.resolver) return;
      D.img = img;
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      c.hidden = false;
      carga.hidden = true;
      pintar();
    };
    img.onerror = function () { if (yo === D.resolver) carga.textContent = 'No se pudo cargar el cuadro.'; };
    img.src = F.proyectos.frameURL(o.pid, Math.max(0, +o.t || 0), { base: true, w: 960 });
    F.openDialog(dlg());
    return p;
  }

  F.marcarObjeto = marcarObjeto;
  F.modules.objeto = { init: init };
})();
