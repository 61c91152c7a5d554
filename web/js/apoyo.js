// The support prompt: now and then the window invites the person to support
// the maker by a Bre-B transfer or PayPal. The studio decides when (enough
// days of use, at most once a week, silent for months after "Ya apoyé"); the
// window only asks at the right moments: "consulta" at load (which counts the
// day and shows the settings button "Apoyar Tolvane" when payments are set
// up), "inicio" 4 s after load, "exportar" 1.5 s after an export ends with a
// file, and "manual" from that button. While another dialog is open it does
// not ask, so that the weekly turn is not spent on a prompt nobody sees.
(function () {
  'use strict';

  var INICIO = 4000;
  var REINTENTO = 5000;
  var INTENTOS = 24;
  var TRAS_EXPORTAR = 1500;

  // The projects whose export went from running to ended with a file and no error.
  function exportesTerminados(R0, R1) {
    return Object.keys(R1 || {}).filter(function (id) {
      var a = (R0 || {})[id], b = R1[id];
      return a && a.running && b && !b.running && !b.error && !!b.output;
    });
  }

  var puro = { exportesTerminados: exportesTerminados, INICIO: INICIO, REINTENTO: REINTENTO, INTENTOS: INTENTOS, TRAS_EXPORTAR: TRAS_EXPORTAR };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;
  var $ = F.$;

  function otroDialogo() { return !!document.querySelector('dialog[open]'); }

  function armar(d, a) {
    d.classList.add('dlg-chico', 'apoyo');
    d.setAttribute('aria-labelledby', 'apoyoTitulo');
    d.innerHTML =
      '<h2 id="apoyoTitulo">Apoya Tolvane</h2>' +
      '<p>Tolvane es gratis y lo sostiene BRENK, un proyecto cívico que enseña a crear con tecnología. ' +
      'Si te sirve, un aporte ayuda a pagar los servidores, las clases abiertas y el tiempo de quienes lo hacen.</p>' +
      '<section class="apoyo-sec" id="apoyoBreb"><h3>Bre-B</h3>' +
      '<p class="ayuda">Desde la app de tu banco, con esta llave:</p>' +
      '<div class="linea"><code id="apoyoLlave" translate="no"></code><button class="btn btn-sm" type="button" id="apoyoCopiar">Copiar la llave</button></div>' +
      '<p class="ayuda" id="apoyoTitular"></p></section>' +
      '<section class="apoyo-sec" id="apoyoPaypal"><h3>PayPal</h3>' +
      '<button class="btn" type="button" id="apoyoPaypalBtn">Apoyar con PayPal</button></section>' +
      '<p id="apoyoProyecto"><a href="#" id="apoyoProyectoBtn">Conoce el proyecto</a></p>' +
      '<footer class="dlg-pie">' +
      '<button class="btn" type="button" data-cerrar="">Ahora no</button>' +
      '<button class="btn btn-primario" type="button" id="apoyoYa">Ya apoyé</button>' +
      '</footer>';
    $('#apoyoCopiar', d).onclick = copiarLlave;
    $('#apoyoPaypalBtn', d).onclick = function () { accion('paypal'); };
    $('#apoyoProyectoBtn', d).onclick = function (ev) { ev.preventDefault(); accion('proyecto'); };
    $('#apoyoYa', d).onclick = async function () {
      if (await accion('ya')) {
        d.close();
        F.toast('¡Gracias por apoyar Tolvane y BRENK! Esta ventana no volverá a aparecer en unos meses.', 'ok', 7000);
      }
    };
  }

  function mostrar(a) {
    var d = $('#apoyoDlg');
    if (!d.innerHTML) armar(d, a);
    $('#apoyoBreb', d).hidden = !a.breb;
    $('#apoyoLlave', d).textContent = a.breb || '';
    var tit = $('#apoyoTitular', d);
    tit.hidden = !a.titular;
    tit.innerHTML = a.titular ? '<span>La llave está a nombre de </span><b translate="no">' + esc(a.titular) +
      '</b><span>: tu banco te lo muestra antes de confirmar.</span>' : '';
    $('#apoyoPaypal', d).hidden = !a.paypal;
    $('#apoyoProyecto', d).hidden = !a.proyecto;
    F.openDialog(d);
  }

  async function copiarLlave() {
    var llave = $('#apoyoLlave').textContent;
    try {
      if (!navigator.clipboard || !navigator.clipboard.writeText) throw new Error('sin portapapeles');
      await navigator.clipboard.writeText(llave);
      F.toast('Llave copiada. Pégala en la app de tu banco.', 'ok', 5000);
    } catch (e) {
      F.toast('No se pudo copiar: selecciona la llave y cópiala a mano.', 'err', 7000);
    }
  }

  async function accion(a) {
    try {
      await F.api('/api/apoyo', { json: { accion: a } });
      return true;
    } catch (e) {
      F.toast(e.message, 'err', 7000);
      return false;
    }
  }

  // Asks the studio whether the prompt shows at this moment, and shows it.
  async function intentar(momento) {
    if (momento !== 'manual' && otroDialogo()) return false;
    var a;
    try {
      a = await F.api('/api/apoyo?momento=' + encodeURIComponent(momento));
    } catch (e) {
      if (momento === 'manual') F.toast(e.message, 'err', 7000);
      return true;
    }
    if (a && a.mostrar) mostrar(a);
    return true;
  }

  // "inicio": while another dialog is open, again in 5 s, 24 times at most.
  function alInicio(n) {
    if (otroDialogo()) {
      if (n < INTENTOS) setTimeout(function () { alInicio(n + 1); }, REINTENTO);
      return;
    }
    intentar('inicio');
  }

  async function consulta() {
    var a = null;
    try { a = await F.api('/api/apoyo?momento=consulta'); } catch (e) { return; }
    var hueco = $('#apoyoHueco');
    if (!hueco || !a || !a.configurado) return;
    hueco.innerHTML = '<button class="btn btn-sm" type="button" id="setApoyo">Apoyar Tolvane</button>';
    $('#setApoyo', hueco).onclick = function () { intentar('manual'); };
  }

  var renders = null;
  F.modules.apoyo = {
    init: function () {
      consulta();
      setTimeout(function () { alInicio(0); }, INICIO);
      F.onState(function (S, primero) {
        if (!primero && exportesTerminados(renders, S.renders).length) {
          setTimeout(function () { intentar('exportar'); }, TRAS_EXPORTAR);
        }
        renders = S.renders;
      });
    },
  };
})();
