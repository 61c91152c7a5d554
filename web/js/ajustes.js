// The settings dialog: the three providers' keys (saved, replaced and
// tried), the generation defaults, the working folder, Claude Code's
// permission (the one without review asks first), the programs' paths, the
// language, the theme and the view, and the links to the welcome, the system
// check and the feedback. Claude's sign-in in the same dialog is sesion.js's.
(function () {
  'use strict';
  var F = window.F;
  var $ = F.$;
  var $$ = F.$$;
  var api = F.api;
  var toast = F.toast;
  var setSeg = F.setSeg;
  var openDialog = F.openDialog;
  var confirmBox = F.confirmBox;
  var poll = F.poll;
  var loadModels = F.loadModels;

  var PERMISOS = {
    auto: 'Un clasificador revisa cada acción antes de que Claude Code la haga. Recomendado.',
    acceptEdits: 'Solo archivos y la consola de Tolvane; los demás comandos se rechazan.',
    bypassPermissions: 'Sin restricciones: Claude Code hace lo que decida sin preguntar.',
  };
  var permisoAnterior = 'auto';
  var permisoConfirmado = false;

  var CLAVES = [
    { campo: 'orKey', id: 'setOrKey', tiene: 'hasORKey', mask: 'orKeyMasked', prov: 'openrouter', pista: 'sk-or-v1-…' },
    { campo: 'googleKey', id: 'setGoogleKey', tiene: 'hasGoogleKey', mask: 'googleKeyMasked', prov: 'google', pista: 'AIza…' },
    { campo: 'sandKey', id: 'setSandKey', tiene: 'hasSandKey', mask: 'sandKeyMasked', prov: 'sand', pista: 'Opcional: para Magi 2' },
  ];

  function openSettings() {
    var d = $('#settings');
    var c = F.S.config || {};
    CLAVES.forEach(function (k) {
      var inp = $('#' + k.id);
      inp.value = '';
      inp.placeholder = c[k.tiene] ? 'Guardada (' + (c[k.mask] || '') + '). Pega otra para reemplazarla.' : k.pista;
      var st = $('#' + k.id + 'Estado');
      st.textContent = c[k.tiene] ? 'Guardada' : 'Sin configurar';
      st.className = 'estado-key' + (c[k.tiene] ? ' ok' : '');
    });
    $('#setAutoDownload').checked = !!c.autoDownload;
    $('#setAvisoVersiones').checked = c.avisoVersiones !== false;
    $('#setSandModel').value = c.sandModel || 'magi-2';
    $('#setSandPrice').value = c.sandPrice != null && c.sandPrice !== 0 ? c.sandPrice : 0.08;
    $('#setWorkspace').value = c.workspaceSaved || c.workspace || '';
    // The folder picker is offered only where one can show (the window); elsewhere the path is typed.
    $('#setCambiarCarpeta').hidden = c.canPickFolder !== true;
    var perm = c.claudePermission || 'auto';
    $('#setPermiso').value = perm;
    permisoAnterior = perm;
    permisoConfirmado = false;
    pistaPermiso();
    $('#setClaudePath').value = c.claudePath || '';
    $('#setBashPath').value = c.bashPath || '';
    var lib = $('#setExplainer');
    lib.value = c.explainerLib || '';
    lib.readOnly = !!F.S.dimensional;
    $('#setIdioma').value = c.idioma || '';
    setSeg('#setTema', window.brenkTema ? window.brenkTema() : 'auto');
    setSeg('#setVista', window.brenkVista ? window.brenkVista() : 'completa');
    var fb = $('#setFeedback');
    if (fb) fb.checked = !F.feedback || F.feedback.activo();
    $('#setVersion').textContent = F.S.version || '';
    $$('details.sec', d).forEach(function (s) { s.open = false; });
    F.sesion.mostrar();
    openDialog(d);
  }

  function pistaPermiso() {
    $('#setPermisoPista').textContent = PERMISOS[$('#setPermiso').value] || '';
  }
  async function cambioPermiso() {
    var sel = $('#setPermiso');
    var nuevo = sel.value;
    if (nuevo === 'bypassPermissions' && permisoAnterior !== 'bypassPermissions') {
      var r = await confirmBox('¿Quitar la revisión de Claude Code?',
        'Claude Code podrá borrar archivos, instalar programas y ejecutar cualquier comando en tu PC sin que nadie lo revise.',
        'Quitar la revisión', true, 'Entiendo el riesgo y quiero quitar la revisión.');
      if (r.ok && r.checked) {
        permisoConfirmado = true;
      } else {
        if (r.ok) toast('Para quitar la revisión tienes que marcar la casilla.', 'err', 6000);
        sel.value = permisoAnterior;
        permisoConfirmado = false;
      }
    }
    if (sel.value !== 'bypassPermissions') permisoConfirmado = false;
    pistaPermiso();
  }

  async function saveSettings(silent) {
    var v = function (id) { return $('#' + id).value.trim(); };
    var price = parseFloat(v('setSandPrice'));
    var body = {
      autoDownload: $('#setAutoDownload').checked,
      avisoVersiones: $('#setAvisoVersiones').checked,
      sandModel: v('setSandModel') || 'magi-2',
      sandPrice: isFinite(price) ? price : 0,
      workspace: v('setWorkspace'),
      claudePermission: $('#setPermiso').value,
      claudePermissionConfirm: permisoConfirmado,
      claudePath: v('setClaudePath'),
      explainerLib: v('setExplainer'),
      bashPath: v('setBashPath'),
    };
    CLAVES.forEach(function (k) {
      var typed = v(k.id);
      if (typed) body[k.campo] = typed;
    });
    try {
      var r = await api('/api/config', { json: body });
      if (!silent && F.feedback) F.feedback.activar($('#setFeedback').checked);
      CLAVES.forEach(function (k) { $('#' + k.id).value = ''; });
      permisoAnterior = body.claudePermission;
      await poll(true);
      loadModels().then(function () {
        var g = F.modules.generar;
        if (g && g.refresh) g.refresh();
      });
      if (r && r.restart) toast('Cierra y vuelve a abrir Tolvane para usar la nueva carpeta de trabajo.', 'info', 9000);
      else if (!silent) toast('Ajustes guardados', 'ok', 2500);
      return true;
    } catch (e) {
      toast(e.message, 'err', 7000);
      return false;
    }
  }

  async function testKey(k) {
    var st = $('#' + k.id + 'Estado');
    st.textContent = 'Comprobando…';
    st.className = 'estado-key';
    if (!(await saveSettings(true))) {
      st.textContent = '';
      return;
    }
    try {
      await api('/api/test-key', { json: { provider: k.prov } });
      st.textContent = 'La key funciona';
      st.className = 'estado-key ok';
    } catch (e) {
      st.textContent = e.message;
      st.className = 'estado-key err';
    }
  }

  async function cambiarIdioma() {
    try {
      await api('/api/config', { json: { idioma: $('#setIdioma').value } });
      location.reload();
    } catch (e) {
      toast(e.message, 'err', 7000);
    }
  }

  async function elegirCarpeta() {
    try {
      var r = await api('/api/pick-folder', { json: { title: 'Elige la carpeta de trabajo de Tolvane', initial: $('#setWorkspace').value.trim() } });
      if (r && r.ok) $('#setWorkspace').value = r.path;
    } catch (e) {
      toast(e.message, 'err', 6000);
    }
  }


  function wire() {
    $('#btnAjustes').onclick = openSettings;
    var d = $('#settings');
    // One section open at a time.
    $$('details.sec', d).forEach(function (s) {
      s.addEventListener('toggle', function () {
        if (s.open) $$('details.sec', d).forEach(function (o) { if (o !== s) o.open = false; });
      });
    });
    $('#setGuardar').onclick = async function () { if (await saveSettings(false)) d.close(); };
    $('#setCancelar').onclick = function () { d.close(); };
    $('#setPermiso').onchange = cambioPermiso;
    $('#setIdioma').onchange = cambiarIdioma;
    $('#setTema').onclick = function (ev) {
      var b = ev.target.closest('[data-v]');
      if (b) setSeg('#setTema', window.brenkTema(b.dataset.v));
    };
    $('#setVista').onclick = function (ev) {
      var b = ev.target.closest('[data-v]');
      if (b) setSeg('#setVista', window.brenkVista(b.dataset.v));
    };
    $('#setCambiarCarpeta').onclick = elegirCarpeta;
    $('#setVerEquipo').onclick = function () { d.close(); F.openEquipo(); };
    $('#setBienvenida').onclick = function () {
      var b = F.modules.bienvenida;
      if (b && b.show) { d.close(); b.show(); }
    };
    $('#setFeedbackBtn').onclick = function () {
      var f = F.modules.feedback;
      if (f && f.show) f.show();
    };
    CLAVES.forEach(function (k) {
      $('#' + k.id + 'Test').onclick = function () { testKey(k); };
    });
  }

  F.modules.ajustes = { init: wire };
  Object.assign(F, { openSettings: openSettings, saveSettings: saveSettings });
})();
