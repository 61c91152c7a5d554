// The style engine: draws every animated component on one canvas in the
// visual language of a style (estilo.json). Components hold no colours,
// fonts, shadows or curves of their own; they ask the style for them, so the
// same content changes look by changing the style alone.
//
// One script, one global: BrenkEstilos. Layer folders carry a copy of this
// file byte for byte, the style editor loads it from /estilos/motor.js, and
// Node loads its pure logic for the tests (module.exports). Its source is
// estilos/motor/, which the build joins in name order: this head, one file
// per section below, and what it exports (10-publico.js).
//
// Drawing is stateless: every frame is painted from scratch from the time t,
// and every irregularity comes from hash(), never from Math.random or the
// clock, so the same t always gives the same picture and frames can be
// captured in any order. Sizes are reference pixels of a frame 1080 high.
//
// Sections:
//   1. Frame: numbers, curves, colours, the style object, fonts, text
//      measuring and fitting, the scene's format, timing and steps, scenes
//      and their frames, the layer page.
//   2. Text and surfaces: the text line painter, plates and their
//      patterns, the radius rule, the hand-drawn stroke.
//   3. Components: the chip, the text block, the five basic builders
//      (title, lower third, text box, call to action, figure); a content
//      without a known type draws the title.
//   4. Movement, decorations and placement: the entrance and exit kinds,
//      the decorations, the effect list, the face samples and the head,
//      and where an effect goes without covering the face.
//   5. Word effects: the giant word, the stamp, the countdown, the light
//      sign, the selection box, the hand-drawn strokes and the falling keys.
//   6. Panel effects: the checklist, the comment, the notifications, the
//      progress bar, the tier table, the chart card and the floating cards.
//   7. Backgrounds and covers: the spotlight, the new room, the tunnel, the
//      blurred background's edges, the magazine cover and the timeline.
//   8. Person and waveform effects: the lock-on marks, the voice's waveform
//      and the highlight of the person, an object or a zone.
//   9. Dynamic texts: the spoken words in seven forms around the speaker.
(function (root, make) {
  'use strict';
  var B = make();
  if (typeof module === 'object' && module.exports) module.exports = B;
  else root.BrenkEstilos = B;
})(this, function () {
  'use strict';

