// The colour tool of the panel: a look preset or the nine sliders for the
// selected clip or video on top, tried in the preview while a slider moves
// and saved when it is let go; one clip's look can go to every clip.
(function () {
  'use strict';
  var F = window.F;
  var H = F.tools.comun;
  var X = H.X;
  var $ = F.$;
  var esc = F.esc;
  var ed = H.ed;
  var E = H.E;
  var clips = H.clips;
  var clipSel = H.clipSel;
  var nota = H.nota;
  var coloreable = H.coloreable;
  var SLIDERS = [
    ['exposure', 'Exposición', -100], ['contrast', 'Contraste', -100], ['saturation', 'Saturación', -100],
    ['temp', 'Temperatura (frío a cálido)', -100], ['tint', 'Matiz (verde a magenta)', -100],
    ['fade', 'Mate (negros lavados)', 0], ['split', 'Tonos divididos (sombras frías, luces cálidas)', 0],
    ['grain', 'Grano', 0], ['vignette', 'Viñeta', 0],
  ];
  // The stored look: a look being tried on a slider is not drawn, so that
  // a redraw from the editor never replaces the slider under the pointer.
  function lookActual(item) { return item.look || {}; }
  function valoresSliders() {
    var v = {};
    SLIDERS.forEach(function (s) {
      var i = $('#hrLook-' + s[0]);
      v[s[0]] = i ? +i.value : 0;
    });
    return v;
  }
  async function guardarLook(look) {
    var c = coloreable();
    if (!c) return;
    var p = await ed().ops([{ op: c.type === 'clip' ? 'set_clip' : 'set_overlay', id: c.item.id, look: look }]);
    E().try = null;
    if (!p) ed().drawPreview();
  }
  async function colorATodos() {
    var c = clipSel();
    if (!c) return;
    var look = c.look || { preset: 'natural' };
    var lista = clips();
    await ed().ops(lista.map(function (x) { return { op: 'set_clip', id: x.id, look: look }; }),
      'Color aplicado a ' + lista.length + ' clips');
  }

  function cuerpoColorHTML() {
    var c = coloreable();
    if (!c) return nota('Elige un clip o un video de encima en la línea de tiempo.');
    var look = lookActual(c.item);
    var h = '<div class="hr-presets">' + Object.keys(X.LOOKS).map(function (k) {
      return '<button class="btn btn-sm' + (look.preset === k ? ' on' : '') + '" data-look="' + k + '">' + esc(X.LOOKS[k][0]) + '</button>';
    }).join('') + '</div>';
    h += SLIDERS.map(function (s) {
      var v = Math.round((+look[s[0]] || 0) * 100);
      return '<label class="campo hr-slider"><span>' + esc(s[1]) + ' <b id="hrLookTxt-' + s[0] + '">' + (s[2] < 0 && v > 0 ? '+' : '') + v + '</b></span>' +
        '<input type="range" id="hrLook-' + s[0] + '" data-look-slider="' + s[0] + '" min="' + s[2] + '" max="100" step="5" value="' + v + '"></label>';
    }).join('');
    h += '<div class="hr-fila"><button class="btn btn-sm" data-accion="sin-color">Quitar color</button>' +
      (c.type === 'clip' ? '<button class="btn btn-sm" data-accion="color-todos">Aplicar a todos los clips</button>' : '') + '</div>';
    return h;
  }

  F.tools.parte('color', {
    cuerpo: cuerpoColorHTML,
    clic: function (b) {
      if (!b.dataset.look) return false;
      guardarLook(X.lookDePreset(b.dataset.look));
      return true;
    },
    acciones: {
      'sin-color': function () { guardarLook({ preset: 'natural' }); },
      'color-todos': colorATodos,
    },
    input: function (i) {
      if (!i.dataset.lookSlider) return;
      var c = coloreable();
      if (!c) return;
      var k = i.dataset.lookSlider;
      var v = +i.value;
      var b = $('#hrLookTxt-' + k);
      if (b) b.textContent = (+i.min < 0 && v > 0 ? '+' : '') + v;
      E().try = { id: c.item.id, look: X.lookDeSliders(valoresSliders()) };
      ed().drawPreview();
    },
    change: function (i) { if (i.dataset.lookSlider) guardarLook(X.lookDeSliders(valoresSliders())); },
  });
})();
