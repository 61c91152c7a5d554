// The version notice: 4 s after the page loads, then every 12 hours, and
// 0.8 s after the settings are saved (so turning notices back on checks at
// once), the window asks the studio whether a newer version is published and
// shows a banner in `avisoVersion` with "Ir a la descarga" and "Ahora no".
(function () {
  'use strict';

  var PRIMERA = 4000;
  var CADA = 12 * 3600 * 1000;
  var TRAS_AJUSTES = 800;

  // The banner's text for a state answer, or "" when there is nothing to show.
  function textoAviso(a) {
    if (!a || a.mostrar !== true || !a.ultima) return '';
    if (a.seguridad) return 'Hay una versión nueva de Tolvane (' + a.ultima + ') con arreglos de seguridad. Tienes la ' + a.actual + ': instálala cuando puedas.';
    return 'Hay una versión nueva de Tolvane (' + a.ultima + '). Tienes la ' + a.actual + '.';
  }

  var puro = { textoAviso: textoAviso, PRIMERA: PRIMERA, CADA: CADA, TRAS_AJUSTES: TRAS_AJUSTES };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;
  var $ = F.$;
  var mostrada = '';

  function dibujar(a) {
    var b = $('#avisoVersion');
    if (!b) return;
    var txt = textoAviso(a);
    mostrada = txt ? a.ultima : '';
    if (!txt) {
      b.hidden = true;
      b.innerHTML = '';
      return;
    }
    b.classList.toggle('aviso-seguridad', !!a.seguridad);
    b.innerHTML = '<span>' + esc(txt) + '</span>' +
      '<button class="btn btn-sm btn-primario" type="button" id="avisoDescargar">Ir a la descarga</button>' +
      '<button class="btn btn-sm" type="button" id="avisoAhoraNo">Ahora no</button>';
    $('#avisoDescargar', b).onclick = descargar;
    $('#avisoAhoraNo', b).onclick = ahoraNo;
    b.hidden = false;
  }

  async function revisar() {
    try {
      dibujar(await F.api('/api/actualizacion'));
    } catch (e) {
      // A failed request leaves the banner as it was.
    }
  }
  async function descargar() {
    try {
      await F.api('/api/actualizacion', { json: { accion: 'descargar' } });
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    }
  }
  function ahoraNo() {
    var v = mostrada;
    dibujar(null);
    F.api('/api/actualizacion', { json: { accion: 'ahora-no', version: v } }).catch(function () { /* ignored */ });
  }

  F.modules.actualizacion = {
    init: function () {
      setTimeout(function () {
        revisar();
        setInterval(revisar, CADA);
      }, PRIMERA);
      var guardar = $('#setGuardar');
      if (guardar) guardar.addEventListener('click', function () { setTimeout(revisar, TRAS_AJUSTES); });
    },
  };
})();
