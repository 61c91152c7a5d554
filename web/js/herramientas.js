// The editor's tools panel. Its calculations come first and are exported to
// Node for the script tests: the colour and zoom presets, the camera box over
// the frame, the stretch a take records and where a take lands once the
// delay between the recorder and the playback is known.
(function () {
  'use strict';

  var r3 = function (v) { return Math.round(v * 1000) / 1000; };

  var TOOLS = [
    ['estilo', 'Estilo', 'Estilo del proyecto y componentes animados: títulos, tercios, llamados y datos'],
    ['voz', 'Grabar voz', 'Grabar tu voz mientras se reproduce el video'],
    ['camara', 'Cámara', 'Grabarte con la cámara, encima del video'],
    ['pantalla', 'Pantalla', 'Grabar tu pantalla con tu voz y, si quieres, tu cámara'],
    ['color', 'Color', 'Filtros y ajustes de color del clip'],
    ['zoom', 'Acercar', 'Acercar o alejar la imagen mientras dura el clip'],
    ['encima', 'Video encima', 'Poner un video, una foto o un logo sobre la secuencia'],
    ['separar', 'Separar audio', 'Pasar el sonido del clip a su propia pista'],
    ['subs', 'Subtítulos', 'Pasar la voz a subtítulos con la palabra resaltada'],
  ];

  var LOOK_FIELDS = ['exposure', 'contrast', 'saturation', 'temp', 'tint', 'fade', 'split', 'grain', 'vignette'];
  var LOOKS = {
    natural: ['Natural', {}],
    calido: ['Cálido', { temp: 0.5, saturation: 0.1, exposure: 0.05 }],
    frio: ['Frío', { temp: -0.5, saturation: -0.05 }],
    byn: ['Blanco y negro', { saturation: -1, contrast: 0.15 }],
    vivido: ['Vívido', { saturation: 0.4, contrast: 0.15 }],
    pelicula: ['Película', { saturation: -0.2, contrast: -0.1, exposure: 0.1, temp: 0.2, vignette: 0.35 }],
    noche: ['Noche', { temp: -0.6, exposure: -0.3, saturation: -0.3, contrast: 0.1 }],
    drama: ['Drama', { contrast: 0.35, saturation: -0.3, exposure: -0.12, vignette: 0.55 }],
    rojo: ['Rojo de película', { saturation: -0.85, temp: 1, tint: 1, exposure: -0.25, contrast: 0.3, vignette: 0.6, grain: 0.3 }],
    cinematico: ['Cinemático', { split: 0.8, contrast: 0.15, saturation: 0.05 }],
    mate: ['Mate', { fade: 0.6, contrast: -0.1, saturation: -0.15 }],
    sepia: ['Sepia', { saturation: -1, temp: 1, fade: 0.15, contrast: 0.05 }],
    vintage: ['Vintage', { fade: 0.35, temp: 0.3, saturation: -0.25, grain: 0.45, vignette: 0.4 }],
    neon: ['Neón', { saturation: 0.3, tint: 0.6, temp: -1, contrast: 0.25, exposure: -0.05 }],
  };
  var ZOOMS = [
    ['Acercar lento', 1, 1.25],
    ['Alejar lento', 1.25, 1],
    ['Acercar fuerte', 1, 1.6],
    ['De cerca, fijo', 1.3, 1.3],
  ];

  // The look a preset button saves; "natural" saves only its name.
  function lookDePreset(key) {
    if (!LOOKS[key]) return null;
    return Object.assign({ preset: key }, key === 'natural' ? {} : LOOKS[key][1]);
  }
  // The look the sliders save: no preset, every one of the nine values.
  function lookDeSliders(vals) {
    var o = { preset: '' };
    LOOK_FIELDS.forEach(function (k) { o[k] = Math.round(+(vals[k] || 0)) / 100; });
    return o;
  }

  // A clip without zoom counts as a still frame at the centre, eased.
  function zoomDe(clip) {
    var z = (clip && clip.zoom) || {};
    return {
      from: z.from || 1, to: z.to || 1,
      x: z.x == null || (!z.from && !z.to) ? 0.5 : z.x,
      y: z.y == null || (!z.from && !z.to) ? 0.5 : z.y,
      ease: z.ease || 'suave',
    };
  }
  function zoomPreset(clip, i) {
    var p = ZOOMS[i];
    if (!p) return null;
    return Object.assign(zoomDe(clip), { from: p[1], to: p[2] });
  }
  // The movement needs a zoom that moves or holds closer than the frame.
  function zoomMovimiento(clip, ease) {
    var z = zoomDe(clip);
    if (z.from === 1 && z.to === 1) return { error: 'Primero elige cuánto acercar' };
    return { zoom: Object.assign(z, { ease: ease }) };
  }

  // The camera box at the bottom right, in fractions of the frame.
  function camaraRect(W, H, shape, aspect) {
    W = W || 1920;
    H = H || 1080;
    var a = shape === 'circle' ? 1 : (aspect > 0 ? aspect : 16 / 9);
    var ancho = W >= H;
    var w = shape === 'circle' ? (ancho ? 0.22 : 0.36) : (ancho ? 0.32 : 0.5);
    var h = w * W / H / a;
    if (h > 0.45) {
      h = 0.45;
      w = h * H * a / W;
    }
    var x = 1 - w - 0.03;
    var y = 1 - h - 0.03 * W / H;
    return { x: r3(x), y: r3(y), w: r3(w), h: r3(h) };
  }

  // The stretch a take records: the marked range, else from the playhead
  // (at most half a second before the end) to the end.
  function rangoToma(mark, t, dur) {
    if (mark && mark.to > mark.from) return { from: mark.from, to: mark.to };
    return { from: Math.max(0, Math.min(t, dur - 0.5)), to: dur };
  }
  // Where a take lands: what was recorded before the sequence moved is cut
  // off, and a take that began late starts later.
  function colocarToma(from, lead) {
    return { start: r3(from + Math.max(0, -lead)), in: r3(Math.max(0, lead)) };
  }

  var puro = {
    TOOLS: TOOLS, LOOKS: LOOKS, LOOK_FIELDS: LOOK_FIELDS, ZOOMS: ZOOMS,
    lookDePreset: lookDePreset, lookDeSliders: lookDeSliders, zoomDe: zoomDe, zoomPreset: zoomPreset,
    zoomMovimiento: zoomMovimiento, camaraRect: camaraRect, rangoToma: rangoToma, colocarToma: colocarToma,
  };
  if (typeof module === 'object' && module.exports) {
    module.exports = puro;
    return;
  }
  window.F.herramientas = puro;
})();
