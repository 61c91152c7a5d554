// The mask painter dialog: the person paints or boxes a zone on a frame; the
// result is the frame at the shown size, the zone in white on black, an
// overlay with the tinted zone, and the zone's box in fractions.
(function () {
  'use strict';

  var MAX_LADO = 1600;
  var TINTE = 'rgba(223,83,76,0.55)';
  var MAGENTA = '#ff5cc8';

  // The working size of an image: its own up to 1600 px on the longer side.
  function tamano(w, h) {
    var lado = Math.max(w, h);
    if (lado <= MAX_LADO) return { w: w, h: h };
    var k = MAX_LADO / lado;
    return { w: Math.round(w * k), h: Math.round(h * k) };
  }
  function grosor(g, w) { return g * w / 1280; }
  // The zone's box from an alpha channel sampled every second pixel.
  function zonaDe(alpha, w, h) {
    var x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (var y = 0; y < h; y += 2) {
      for (var x = 0; x < w; x += 2) {
        if (alpha[(y * w + x) * 4 + 3] > 20) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
      }
    }
    if (x1 < 0) return null;
    x1 = Math.min(w, x1 + 2);
    y1 = Math.min(h, y1 + 2);
    return { x: x0 / w, y: y0 / h, w: (x1 - x0) / w, h: (y1 - y0) / h };
  }
  var puro = { tamano: tamano, grosor: grosor, zonaDe: zonaDe };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;

  function editMask(o) {
    o = o || {};
    var modo = o.mode === 'rect' ? 'rect' : 'mask';
    var d = document.getElementById('maskDlg');
    d.innerHTML = '<form method="dialog" class="mk"><header><h2 id="mkTitle"></h2><button type="button" class="btn btn-icon" id="mkClose" aria-label="Cerrar">×</button></header>' +
      '<div class="mk-tools"><div class="seg-group" id="mkTool"><button type="button" class="seg" data-v="brush">' + esc('Pincel') + '</button>' +
      '<button type="button" class="seg" data-v="rect">' + esc('Rectángulo') + '</button><button type="button" class="seg" data-v="erase">' + esc('Borrar') + '</button></div>' +
      '<label>' + esc('Grosor') + ' <input type="range" id="mkGrosor" min="6" max="120" value="36"></label>' +
      '<button type="button" class="btn btn-sm" id="mkClear">' + esc('Limpiar') + '</button></div>' +
      '<p class="muted" id="mkHint"></p>' +
      '<div id="mkDetect" hidden><button type="button" class="btn btn-sm" id="mkDetectBtn">' + esc('Detectar elementos') + '</button> <span class="muted" id="mkDetectNote"></span><div id="mkChips"></div></div>' +
      '<div class="mk-canvas"><p id="mkLoad">' + esc('Cargando fotograma…') + '</p><canvas id="mkView" hidden></canvas></div>' +
      '<p class="muted" id="mkInfo">&nbsp;</p>' +
      '<footer class="dlg-pie"><button type="button" class="btn" id="mkCancel">' + esc('Cancelar') + '</button>' +
      '<button type="button" class="btn btn-primario" id="mkOk" disabled></button></footer></form>';
    var q = function (id) { return d.querySelector('#' + id); };
    q('mkTitle').textContent = o.title || 'Marca el elemento';
    q('mkHint').textContent = o.hint || (modo === 'rect' ? 'Arrastra un rectángulo sobre la zona.' : 'Pinta sobre lo que quieres cambiar, o enciérralo con el rectángulo.');
    q('mkOk').textContent = modo === 'rect' ? 'Usar esta zona' : 'Usar esta marca';
    var tool = modo === 'rect' ? 'rect' : 'brush';
    var setTool = function (t) {
      tool = t;
      d.querySelectorAll('#mkTool [data-v]').forEach(function (b) { b.classList.toggle('on', b.dataset.v === t); });
    };
    setTool(tool);
    var elems = [], elegido = -1;
    if (o.sugerir) { q('mkDetect').hidden = false; q('mkDetectNote').textContent = o.sugerirNota || ''; }

    var img = new Image();
    var view = q('mkView');
    var mask = document.createElement('canvas');
    var W = 0, H = 0, ultimo = null, inicio = null, arrastre = null, zona = null;
    var mctx = mask.getContext('2d');
    function pintar() {
      var c = view.getContext('2d');
      c.clearRect(0, 0, W, H);
      c.drawImage(img, 0, 0, W, H);
      dibujarTinte(c);
      var k = Math.max(1, W / 900);
      elems.forEach(function (e, i) {
        c.save();
        c.strokeStyle = '#fff';
        c.globalAlpha = i === elegido ? 1 : 0.7;
        c.lineWidth = (i === elegido ? 3 : 1.5) * k;
        c.strokeRect(e.x * W, e.y * H, e.w * W, e.h * H);
        if (i === elegido) {
          c.font = Math.round(14 * k) + 'px sans-serif';
          var tw = c.measureText(e.nombre).width;
          c.fillStyle = 'rgba(0,0,0,0.75)';
          c.fillRect(e.x * W, e.y * H - 20 * k, tw + 10 * k, 20 * k);
          c.fillStyle = '#fff';
          c.fillText(e.nombre, e.x * W + 5 * k, e.y * H - 5 * k);
        }
        c.restore();
      });
      if (arrastre) {
        c.save();
        c.strokeStyle = MAGENTA;
        c.setLineDash([10, 6]);
        c.lineWidth = Math.max(2, W / 500);
        c.strokeRect(arrastre.x, arrastre.y, arrastre.w, arrastre.h);
        c.restore();
      }
    }
    function dibujarTinte(c) {
      var t = document.createElement('canvas');
      t.width = W; t.height = H;
      var tc = t.getContext('2d');
      tc.drawImage(mask, 0, 0);
      tc.globalCompositeOperation = 'source-in';
      tc.fillStyle = TINTE;
      tc.fillRect(0, 0, W, H);
      c.drawImage(t, 0, 0);
    }
    function medir() {
      zona = W ? zonaDe(mctx.getImageData(0, 0, W, H).data, W, H) : null;
      q('mkOk').disabled = !zona;
      q('mkInfo').textContent = zona ? 'Zona: ' + Math.round(zona.w * 100) + ' % × ' + Math.round(zona.h * 100) + ' % del cuadro' : '\u00a0';
    }
    function punto(ev) {
      var r = view.getBoundingClientRect();
      return { x: (ev.clientX - r.left) * W / r.width, y: (ev.clientY - r.top) * H / r.height };
    }
    function trazo(p) {
      mctx.save();
      mctx.globalCompositeOperation = tool === 'erase' ? 'destination-out' : 'source-over';
      mctx.strokeStyle = mctx.fillStyle = '#fff';
      mctx.lineCap = 'round';
      mctx.lineJoin = 'round';
      var g = grosor(Number(q('mkGrosor').value), W);
      mctx.lineWidth = g;
      var a = ultimo || p;
      mctx.beginPath(); mctx.moveTo(a.x, a.y); mctx.lineTo(p.x, p.y); mctx.stroke();
      mctx.beginPath(); mctx.arc(p.x, p.y, g / 2, 0, Math.PI * 2); mctx.fill();
      mctx.restore();
      ultimo = p;
    }
    view.addEventListener('pointerdown', function (ev) {
      if (!W) return;
      view.setPointerCapture(ev.pointerId);
      var p = punto(ev);
      if (tool === 'rect') { inicio = p; arrastre = { x: p.x, y: p.y, w: 0, h: 0 }; }
      else { ultimo = null; trazo(p); }
      pintar();
    });
    view.addEventListener('pointermove', function (ev) {
      if (!W || !(ev.buttons & 1)) return;
      var p = punto(ev);
      if (tool === 'rect' && inicio) arrastre = { x: Math.min(inicio.x, p.x), y: Math.min(inicio.y, p.y), w: Math.abs(p.x - inicio.x), h: Math.abs(p.y - inicio.y) };
      else if (tool !== 'rect' && ultimo) trazo(p);
      pintar();
    });
    view.addEventListener('pointerup', function (ev) {
      if (!W) return;
      if (tool === 'rect' && inicio) {
        var p = punto(ev);
        var r = { x: Math.min(inicio.x, p.x), y: Math.min(inicio.y, p.y), w: Math.abs(p.x - inicio.x), h: Math.abs(p.y - inicio.y) };
        if (r.w > 4 && r.h > 4) {
          if (modo === 'rect') mctx.clearRect(0, 0, W, H);
          mctx.fillStyle = '#fff';
          mctx.fillRect(r.x, r.y, r.w, r.h);
        }
      }
      inicio = null; arrastre = null; ultimo = null;
      pintar();
      medir();
    });
    d.querySelector('#mkTool').onclick = function (ev) { var b = ev.target.closest('[data-v]'); if (b) setTool(b.dataset.v); };
    q('mkClear').onclick = function () { mctx.clearRect(0, 0, W, H); pintar(); medir(); };
    q('mkDetectBtn').onclick = async function () {
      var b = q('mkDetectBtn');
      b.disabled = true;
      b.textContent = 'Buscando…';
      try {
        elems = (await o.sugerir()) || [];
        elegido = -1;
        q('mkChips').innerHTML = elems.map(function (e, i) {
          return '<button type="button" class="chip" aria-pressed="false" data-i="' + i + '">' + esc(e.nombre) + '</button>';
        }).join('');
        q('mkDetectNote').textContent = 'Elige uno y ajusta con el pincel o el borrador si hace falta.';
        b.textContent = 'Elementos detectados';
        pintar();
      } catch (e) {
        F.toast(e.message, 'err', 7000);
        b.disabled = false;
        b.textContent = 'Detectar elementos';
      }
    };
    q('mkChips').onclick = function (ev) {
      var c = ev.target.closest('[data-i]');
      if (!c) return;
      elegido = Number(c.dataset.i);
      var e = elems[elegido];
      d.querySelectorAll('#mkChips [data-i]').forEach(function (x) { x.setAttribute('aria-pressed', x === c ? 'true' : 'false'); });
      mctx.clearRect(0, 0, W, H);
      mctx.fillStyle = '#fff';
      mctx.fillRect(e.x * W, e.y * H, e.w * W, e.h * H);
      pintar();
      medir();
    };

    return new Promise(function (resolve) {
      var fin = false;
      var terminar = function (v) {
        if (fin) return;
        fin = true;
        resolve(v);
        if (d.open) d.close();
      };
      img.onload = function () {
        var t = tamano(img.naturalWidth, img.naturalHeight);
        W = t.w; H = t.h;
        view.width = mask.width = W;
        view.height = mask.height = H;
        q('mkLoad').hidden = true;
        view.hidden = false;
        pintar();
      };
      img.onerror = function () { q('mkLoad').textContent = 'No se pudo cargar el fotograma.'; };
      img.src = o.src;
      q('mkCancel').onclick = function () { terminar(null); };
      q('mkClose').onclick = function () { terminar(null); };
      q('mkOk').onclick = function () {
        if (!zona) { F.toast('Marca una zona primero', 'err'); return; }
        var f = document.createElement('canvas');
        f.width = W; f.height = H;
        var fc = f.getContext('2d');
        fc.drawImage(img, 0, 0, W, H);
        var frame = f.toDataURL('image/jpeg', 0.9);
        var m = document.createElement('canvas');
        m.width = W; m.height = H;
        var mc = m.getContext('2d');
        mc.fillStyle = '#000';
        mc.fillRect(0, 0, W, H);
        var blanco = document.createElement('canvas');
        blanco.width = W; blanco.height = H;
        var bc = blanco.getContext('2d');
        bc.drawImage(mask, 0, 0);
        bc.globalCompositeOperation = 'source-in';
        bc.fillStyle = '#fff';
        bc.fillRect(0, 0, W, H);
        mc.drawImage(blanco, 0, 0);
        var ov = f;
        dibujarTinte(fc);
        fc.strokeStyle = MAGENTA;
        fc.lineWidth = Math.max(3, W / 400);
        fc.strokeRect(zona.x * W, zona.y * H, zona.w * W, zona.h * H);
        terminar({ frame: frame, mask: m.toDataURL('image/png'), overlay: ov.toDataURL('image/jpeg', 0.88), rect: zona });
      };
      d.addEventListener('close', function () { terminar(null); }, { once: true });
      F.openDialog(d);
    });
  }

  F.editMask = editMask;
})();
