// The zoom tool of the panel: how close the selected clip starts and ends
// (presets or two sliders, tried in the preview), how it moves and the
// point of the picture it moves towards.
(function () {
  'use strict';
  var F = window.F;
  var H = F.tools.comun;
  var X = H.X;
  var T = H.T;
  var $ = F.$;
  var esc = F.esc;
  var r3 = H.r3;
  var ed = H.ed;
  var E = H.E;
  var clipSel = H.clipSel;
  var nota = H.nota;
  var seg = H.seg;
  function draw(force) { H.draw(force); }
  async function guardarZoom(z) {
    var c = clipSel();
    if (!c) return;
    var p = await ed().ops([{ op: 'set_clip', id: c.id, zoom: z }]);
    E().try = null;
    if (!p) ed().drawPreview();
  }
  // The clip's zoom with the factors of the two sliders.
  function zoomSliders(c) {
    return Object.assign(X.zoomDe(c), { from: +$('#hrZoom-from').value / 100, to: +$('#hrZoom-to').value / 100 });
  }
  function movimiento(ease) {
    var c = clipSel();
    if (!c) return;
    var r = X.zoomMovimiento(c, ease);
    if (r.error) { F.toast(r.error, 'err', 4000); return; }
    guardarZoom(r.zoom);
  }
  // The next click inside the frame sets the point.
  function elegirPunto() {
    var c = clipSel();
    var cuadro = $('#pvCuadro');
    if (!c || !cuadro) return;
    T.punto = c.id;
    cuadro.classList.add('hr-apuntando');
    draw(true);
    var alClic = function (ev) {
      ev.preventDefault();
      ev.stopPropagation();
      cuadro.removeEventListener('click', alClic, true);
      cuadro.classList.remove('hr-apuntando');
      T.punto = null;
      var b = cuadro.getBoundingClientRect();
      var cc = clipSel();
      if (!cc || cc.id !== c.id || !b.width || !b.height) { draw(true); return; }
      var x = r3(Math.min(1, Math.max(0, (ev.clientX - b.left) / b.width)));
      var y = r3(Math.min(1, Math.max(0, (ev.clientY - b.top) / b.height)));
      var z = X.zoomDe(cc);
      if (z.from === 1 && z.to === 1) z = X.zoomPreset(cc, 0);
      guardarZoom(Object.assign(z, { x: x, y: y }));
    };
    cuadro.addEventListener('click', alClic, true);
  }

  function cuerpoZoomHTML() {
    var c = clipSel();
    if (!c) return nota('Elige un clip en la línea de tiempo.');
    var z = X.zoomDe(c);
    var h = '<div class="hr-presets">' + X.ZOOMS.map(function (p, i) {
      return '<button class="btn btn-sm" data-zoom="' + i + '">' + esc(p[0]) + '</button>';
    }).join('') + '</div>';
    h += [['from', 'Empieza en'], ['to', 'Termina en']].map(function (s) {
      var v = Math.round((z[s[0]] || 1) * 100);
      return '<label class="campo hr-slider"><span>' + esc(s[1]) + ' <b id="hrZoomTxt-' + s[0] + '">' + v + ' %</b></span>' +
        '<input type="range" id="hrZoom-' + s[0] + '" data-zoom-slider="' + s[0] + '" min="100" max="300" step="5" value="' + v + '"></label>';
    }).join('');
    h += '<span class="hr-rotulo">Movimiento</span>' + seg('ease', [['suave', 'Suave'], ['lineal', 'Parejo']], z.ease);
    h += '<div class="hr-fila"><button class="btn btn-sm" data-accion="punto"' + (T.punto ? ' disabled' : '') + '>' +
      esc(T.punto ? 'Haz clic en el video' : 'Elegir el punto en el video') + '</button>' +
      '<button class="btn btn-sm" data-accion="ver-clip">Ver el clip</button>' +
      '<button class="btn btn-sm" data-accion="sin-zoom">Quitar acercamiento</button></div>';
    return h;
  }

  F.tools.parte('zoom', {
    cuerpo: cuerpoZoomHTML,
    clic: function (b) {
      if (!b.dataset.zoom) return false;
      var c = clipSel();
      if (c) guardarZoom(X.zoomPreset(c, +b.dataset.zoom));
      return true;
    },
    seg: { ease: movimiento },
    acciones: {
      punto: elegirPunto,
      'ver-clip': function () {
        var cc = clipSel();
        if (cc) { ed().seek(Math.min(cc.start + 0.05, cc.end)); ed().play(); }
      },
      'sin-zoom': function () {
        var cz = clipSel();
        if (cz) guardarZoom(Object.assign(X.zoomDe(cz), { from: 1, to: 1 }));
      },
    },
    input: function (i) {
      if (!i.dataset.zoomSlider) return;
      var cz = clipSel();
      if (!cz) return;
      var t = $('#hrZoomTxt-' + i.dataset.zoomSlider);
      if (t) t.textContent = i.value + ' %';
      E().try = { id: cz.id, zoom: zoomSliders(cz) };
      ed().seek(i.dataset.zoomSlider === 'from' ? cz.start : Math.max(cz.start, cz.end - 0.05));
    },
    change: function (i) {
      if (!i.dataset.zoomSlider) return;
      var cz = clipSel();
      if (cz) guardarZoom(zoomSliders(cz));
    },
  });
})();
