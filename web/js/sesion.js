// Claude's sign-in, shown in the settings dialog: Claude Code's session
// (/api/claude/auth; "Iniciar sesión" opens its sign-in and the page watches
// for the session for five minutes) and the connector of Claude's desktop app
// (/api/claude-desktop and its "Conectar").
(function () {
  'use strict';
  var F = window.F;
  var $ = F.$;
  var api = F.api;
  var toast = F.toast;
  F.claudeAuth = null;

  function textoSesion(a) {
    if (!a) return { txt: 'Revisando…', boton: 'Iniciar sesión', puede: false };
    if (!a.installed) return { txt: a.detail || 'No encontré Claude Code.', boton: 'Iniciar sesión', puede: false };
    if (!a.known) return { txt: a.detail || 'No pude saber si hay una sesión iniciada.', boton: 'Iniciar sesión', puede: true };
    if (!a.loggedIn) return { txt: 'Sin sesión iniciada', boton: 'Iniciar sesión', puede: true };
    var metodo = a.method === 'claude.ai' ? 'cuenta de Claude' + (a.plan ? ' (' + a.plan + ')' : '')
      : (a.method === 'api_key' || a.method === 'api_key_helper') ? 'API key de la Consola' : (a.method || '');
    var partes = ['Sesión iniciada'];
    if (a.account) partes.push(a.account);
    if (metodo) partes.push(metodo);
    return { txt: partes.join(' · '), boton: 'Cambiar de cuenta', puede: true, ok: true };
  }
  function drawClaudeAuth() {
    var t = textoSesion(F.claudeAuth);
    var line = $('#claudeAuthLine');
    if (!line) return;
    line.textContent = t.txt;
    line.className = 'linea-estado' + (t.ok ? ' ok' : '');
    var b = $('#claudeLoginBtn');
    b.textContent = t.boton;
    b.disabled = !t.puede;
  }
  async function refreshClaudeAuth(fresh) {
    try {
      F.claudeAuth = await api('/api/claude/auth' + (fresh ? '?fresh=1' : ''));
    } catch (e) {
      F.claudeAuth = { installed: false, detail: e.message };
    }
    drawClaudeAuth();
    return F.claudeAuth;
  }
  var vigiaSesion = null;
  async function claudeLogin() {
    var antes = F.claudeAuth && F.claudeAuth.loggedIn ? F.claudeAuth.account || '' : null;
    try {
      await api('/api/claude/login', { method: 'POST' });
    } catch (e) {
      toast(e.message, 'err', 7000);
      return;
    }
    toast('Se abrió Claude Code y tu navegador. Inicia sesión ahí; Brenk lo detecta solo.', 'info', 9000);
    if (vigiaSesion) clearInterval(vigiaSesion);
    var hasta = Date.now() + 5 * 60 * 1000;
    vigiaSesion = setInterval(async function () {
      if (Date.now() > hasta) { clearInterval(vigiaSesion); vigiaSesion = null; return; }
      var a = await refreshClaudeAuth(true);
      if (a && a.loggedIn && (antes === null || (a.account || '') !== antes)) {
        clearInterval(vigiaSesion);
        vigiaSesion = null;
        toast('Listo: Claude Code tiene la sesión iniciada' + (a.account ? ' (' + a.account + ')' : ''), 'ok', 6000);
        var m = F.modules.claude;
        if (m && m.recheck) m.recheck();
      }
    }, 3000);
  }

  function textoConector(s) {
    if (!s) return { txt: 'Revisando…', boton: 'Conectar', puede: false };
    if (!s.command) return { txt: 'Falta la herramienta de consola brenk junto a Tolvane.', boton: 'Conectar', puede: false };
    if (s.connected) return { txt: 'Conectado: Claude lo ve como «' + (s.nombre || 'brenk') + '».', boton: 'Conectar otra vez', puede: true, ok: true };
    if (s.legacy) return { txt: 'Conectado con un nombre antiguo. Conéctalo otra vez para actualizarlo.', boton: 'Conectar', puede: true };
    if (s.other) return { txt: 'Conectado a otra copia de Tolvane.', boton: 'Conectar', puede: true };
    if (!s.installed) return { txt: 'No encontré la app de escritorio de Claude.', boton: 'Conectar', puede: true };
    return { txt: 'Sin conectar', boton: 'Conectar', puede: true };
  }
  function drawDesktop(s) {
    var t = textoConector(s);
    var line = $('#desktopLine');
    line.textContent = t.txt;
    line.className = 'linea-estado' + (t.ok ? ' ok' : '');
    var b = $('#desktopBtn');
    b.textContent = t.boton;
    b.disabled = !t.puede;
  }
  async function refreshDesktop() {
    drawDesktop(null);
    try {
      drawDesktop(await api('/api/claude-desktop'));
    } catch (e) {
      $('#desktopLine').textContent = e.message;
    }
  }
  async function desktopConnect() {
    try {
      var s = await api('/api/claude-desktop/connect', { method: 'POST' });
      toast('Listo: en la app de Claude aparece como «' + ((s && s.nombre) || 'brenk') + '».', 'ok', 10000);
      drawDesktop(s);
    } catch (e) {
      toast(e.message, 'err', 7000);
    }
  }


  // What the settings dialog shows as it opens: the session known so far,
  // then both asked again.
  function mostrar() {
    drawClaudeAuth();
    refreshClaudeAuth(false);
    refreshDesktop();
  }

  function wire() {
    $('#claudeLoginBtn').onclick = claudeLogin;
    $('#desktopBtn').onclick = desktopConnect;
  }

  F.modules.sesion = { init: wire };
  F.sesion = { mostrar: mostrar, entrar: claudeLogin };
  F.refreshClaudeAuth = refreshClaudeAuth;
})();
