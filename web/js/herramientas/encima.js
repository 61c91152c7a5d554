// The "Video encima" tool of the panel: a video, a picture or a logo put
// over the sequence from the playhead, in the corner, and selected.
(function () {
  'use strict';
  var F = window.F;
  var H = F.tools.comun;
  var r3 = H.r3;
  var ed = H.ed;
  var E = H.E;
  var nota = H.nota;
  function draw(force) { H.draw(force); }
  async function ponerEncima() {
    var got = await F.pickMedia('Video o imagen para poner encima', ['video', 'image'], false, 'Poner encima');
    var it = got && got[0];
    if (!it) return;
    var tv = ed().targetTrack('overlay');
    var o = { op: 'add_overlay', src: it.path, start: r3(Math.max(0, Math.min(E().t, E().dur - 0.2))) };
    if (tv) o.track = tv.id;
    var p = await ed().ops([o], 'Quedó encima, abajo a la derecha. Arrástralo sobre el video para moverlo.');
    var lista = (p && p.overlays) || [];
    if (!lista.length) return;
    E().sel = { type: 'overlay', id: lista[lista.length - 1].id };
    ed().renderTimeline();
    ed().renderInspector();
    draw(true);
  }
  F.tools.parte('encima', {
    cuerpo: function () {
      return nota('Un video, una foto o un logo encima de la secuencia, desde el cabezal.') +
        '<button class="btn btn-primario" data-accion="encima">Elegir video o imagen</button>';
    },
    acciones: { encima: ponerEncima },
  });
})();
