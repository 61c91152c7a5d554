// The one way the window speaks to the pages of layers and films, whose
// bridge (web/film/bridge.js) obeys only messages that carry its mark and
// come from the window's origin: every order goes out through `ordenar`, to
// the page's own origin alone, and every answer is taken through
// `respuesta`, from that page and origin alone, so no sender can forget
// what the receiver checks.
(function () {
  'use strict';
  var F = window.F;
  // The origin of a page's address, the one its orders go to.
  function origenDe(url) {
    try { return new URL(url, location.href).origin; } catch (e) { return ''; }
  }
  // Sends one order to a page: cmd ('render', 'snapshot', 'png', 'texts'),
  // its number, the moment in seconds and any further fields. False when the
  // page is gone.
  function ordenar(win, origin, cmd, id, t, extra, transfer) {
    if (!win || !origin) return false;
    var m = { __brenk: 1, cmd: cmd, id: id, t: t };
    if (extra) Object.keys(extra).forEach(function (k) { m[k] = extra[k]; });
    try {
      win.postMessage(m, origin, transfer || []);
      return true;
    } catch (e) {
      return false;
    }
  }
  // The bridge's message in ev when it comes from win at origin, else null.
  function respuesta(ev, win, origin) {
    if (!ev || !win || ev.source !== win || ev.origin !== origin) return null;
    var m = ev.data;
    return m && m.__brenk === 1 ? m : null;
  }
  F.puente = { origenDe: origenDe, ordenar: ordenar, respuesta: respuesta };
})();
