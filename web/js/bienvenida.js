// The first-run welcome: the first time the window opens, before the check of
// the person's computer, it presents Tolvane and BRENK's civic project once
// (`bienvenidaDlg`); "Conocer BRENK" in the settings opens it again.
(function () {
  'use strict';
  if (typeof module === 'object' && module.exports) { module.exports = {}; return; }

  var F = window.F;
  var $ = F.$;

  function armar(d) {
    d.classList.add('dlg-chico', 'bienvenida');
    d.setAttribute('aria-labelledby', 'bienvenidaTitulo');
    d.innerHTML =
      '<h2 id="bienvenidaTitulo">Te damos la bienvenida a Tolvane</h2>' +
      '<p>Tolvane es un estudio de video en tu computador: generas imágenes, videos y música con IA, editas en la línea de tiempo, ' +
      'pones voz y subtítulos, y exportas listo para redes. Claude y otros agentes pueden trabajar contigo sobre los mismos proyectos.</p>' +
      '<p>Lo hace BRENK, un proyecto cívico que enseña a crear con tecnología y comparte sus herramientas con la comunidad. ' +
      'Tus proyectos y archivos se quedan en tu equipo.</p>' +
      '<footer class="dlg-pie">' +
      '<button class="btn" type="button" id="bienvenidaProyecto">Conocer el proyecto</button>' +
      '<button class="btn btn-primario" type="button" data-cerrar="ok">Empezar</button>' +
      '</footer>';
    $('#bienvenidaProyecto', d).onclick = proyecto;
  }

  async function proyecto() {
    try {
      await F.api('/api/bienvenida', { json: { accion: 'proyecto' } });
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    }
  }

  // Opens the dialog and waits until it is closed, then marks it seen.
  async function abrir(enlace) {
    var d = $('#bienvenidaDlg');
    if (!d.innerHTML) armar(d);
    $('#bienvenidaProyecto', d).hidden = !enlace;
    await F.openDialog(d);
    try {
      await F.api('/api/bienvenida', { json: { accion: 'vista' } });
    } catch (e) {
      console.warn('bienvenida:', e.message);
    }
  }

  // The welcome when it is due; a failing question shows nothing.
  F.bienvenidaSiToca = async function () {
    var r;
    try {
      r = await F.api('/api/bienvenida');
    } catch (e) {
      return;
    }
    if (r && r.mostrar) await abrir(r.proyecto);
  };

  F.modules.bienvenida = {
    show: async function () {
      var r = null;
      try { r = await F.api('/api/bienvenida'); } catch (e) { /* drawn without the project link */ }
      abrir(r && r.proyecto);
    },
  };
})();
