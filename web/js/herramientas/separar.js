// The "Separar audio" tool of the panel: the selected clip's sound taken out
// into a file of its own, put on the track "Sonido separado" in line with
// the clip, and the clip muted, in one batch.
(function () {
  'use strict';
  var F = window.F;
  var H = F.tools.comun;
  var T = H.T;
  var r3 = H.r3;
  var ed = H.ed;
  var clipSel = H.clipSel;
  var nota = H.nota;
  function draw(force) { H.draw(force); }
  async function separar() {
    var c = clipSel();
    if (!c || ed().kindOf(c.src) !== 'video' || T.busy) return;
    T.busy = 'Sacando el sonido del clip…';
    draw(true);
    try {
      var r = await F.api('/api/library/extract-audio', { json: { path: c.src, format: 'wav' } });
      await ed().ops([
        { op: 'add_audio', src: r.path, start: r3(c.start), in: c.in || 0, out: c.out, volume: c.volume == null ? 1 : c.volume, track: 'Sonido separado' },
        { op: 'set_clip', id: c.id, muted: true },
      ], 'El sonido quedó en la pista «Sonido separado» y el clip, silenciado');
    } catch (e) {
      F.toast(e.message, 'err', 8000);
    }
    T.busy = '';
    draw(true);
  }

  F.tools.parte('separar', {
    cuerpo: function () {
      var c = clipSel();
      if (!c) return nota('Elige un clip en la línea de tiempo.');
      if (ed().kindOf(c.src) !== 'video') return nota('Una imagen fija no tiene sonido.');
      return nota('El sonido del clip pasa a la pista «Sonido separado» y el clip queda en silencio.') +
        '<button class="btn btn-primario" data-accion="separar">Separar el audio</button>';
    },
    acciones: { separar: separar },
  });
})();
