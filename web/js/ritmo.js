// Clip timing, shared by the preview player and the timeline: how sequence
// time and source time map onto each other for a constant speed, reverse
// play, a linear speed ramp and stills, which clip lies under a time, and
// how long the transition at a cut may be. The same formulas as the
// project model and the export, so that what plays matches what exports.
// Pure: no page, no state; loaded by the page as F.ritmo and by Node.
(function (root, make) {
  'use strict';
  var R = make();
  if (typeof module === 'object' && module.exports) module.exports = R;
  else if (root.F) root.F.ritmo = R;
  else root.ritmo = R;
})(typeof window !== 'undefined' ? window : this, function () {
  'use strict';

  var IMAGEN = /\.(jpg|jpeg|png|webp|bmp|gif|tif|tiff|heic|heif)$/i;

  function span(c) { return (+c.out || 0) - (+c.in || 0); }
  function ramped(c) { return !!(c.rampa && !c.hold && !c.reverse); }
  // The plain speed: 1 for a hold, else the stored one (1 when unset).
  function speedOf(c) { return c.hold || !(c.speed > 0) ? 1 : +c.speed; }
  function isImage(c) { return IMAGEN.test(String(c.src || '')); }

  // Timeline seconds for u source seconds of a ramp from de to a over L.
  function rampMap(u, L, de, a) {
    var k = a - de;
    if (Math.abs(k) < 1e-9 || L <= 0) return u / de;
    return (L / k) * Math.log(1 + (k * u) / (de * L));
  }
  // Source seconds played in x timeline seconds of the same ramp.
  function rampInv(x, L, de, a) {
    var k = a - de;
    if (Math.abs(k) < 1e-9 || L <= 0) return x * de;
    return ((de * L) / k) * (Math.exp((k * x) / L) - 1);
  }

  // The clip's length on the timeline.
  function Dur(c) {
    var L = span(c);
    if (ramped(c)) return rampMap(L, L, c.rampa.de, c.rampa.a);
    return L / speedOf(c);
  }
  // The speed x seconds into the clip.
  function speedAt(c, x) {
    if (!ramped(c)) return speedOf(c);
    var L = span(c);
    var r = c.rampa;
    return r.de + ((r.a - r.de) * Math.min(L, rampInv(x, L, r.de, r.a))) / Math.max(1e-6, L);
  }
  // The source time shown x seconds into the clip.
  function srcAt(c, x) {
    if (c.hold) return +c.holdAt || 0;
    if (isImage(c)) return 0;
    var L = span(c);
    if (ramped(c)) return (+c.in || 0) + Math.min(L, rampInv(x, L, c.rampa.de, c.rampa.a));
    if (c.reverse) return (+c.out || 0) - x * speedOf(c);
    return (+c.in || 0) + x * speedOf(c);
  }
  // Timeline seconds into the clip at which source time s plays.
  function seqAt(c, s) {
    var u = s - (+c.in || 0);
    if (ramped(c)) return rampMap(u, span(c), c.rampa.de, c.rampa.a);
    return u / speedOf(c);
  }

  // The clips with their start and end on the sequence.
  function layout(clips) {
    var t = 0;
    return (clips || []).map(function (c, i) {
      var d = Dur(c);
      var o = { clip: c, index: i, start: t, end: t + d, dur: d };
      t += d;
      return o;
    });
  }
  // The clip under t: the first that ends more than 1e-4 s after it; past
  // the end, the last one. null without clips.
  function clipAt(lay, t) {
    if (!lay.length) return null;
    for (var i = 0; i < lay.length; i++) if (lay[i].end > t + 1e-4) return lay[i];
    return lay[lay.length - 1];
  }

  // The longest transition the cut after clip i allows.
  function transLimit(clips, i) {
    if (i + 1 >= clips.length) return 0;
    function half(k) {
      var tr = clips[k].trans;
      return k + 1 < clips.length && tr ? (+tr.duration || 0) / 2 : 0;
    }
    var A = Math.max(0, 0.9 * Dur(clips[i]) - (i > 0 ? half(i - 1) : 0));
    var B = Math.max(0, 0.9 * Dur(clips[i + 1]) - half(i + 1));
    return Math.min(3, 2 * Math.min(A, B));
  }
  // The transition at the cut after clip i as it plays: its type, length
  // and interval; null when there is none or it is limited below 0.1 s.
  function transAt(clips, i, lay) {
    var c = clips[i];
    if (!c || !c.trans || i + 1 >= clips.length) return null;
    var d = Math.min(+c.trans.duration || 0, transLimit(clips, i));
    if (d < 0.1) return null;
    lay = lay || layout(clips);
    var cut = lay[i].end;
    return { type: c.trans.type, dur: d, cut: cut, from: cut - d / 2, to: cut + d / 2, index: i };
  }

  return {
    rampMap: rampMap, rampInv: rampInv, speedOf: speedOf, isImage: isImage, ramped: ramped,
    Dur: Dur, speedAt: speedAt, srcAt: srcAt, seqAt: seqAt, layout: layout, clipAt: clipAt,
    transLimit: transLimit, transAt: transAt,
  };
});
