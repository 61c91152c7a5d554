// The system check "Tu equipo": the rows of /api/system-check in their
// groups (what is essential, what each feature needs, what is optional), the
// summary and its next step, the repairs and the list checked again while one
// runs, the top bar's dot, and the first start (the welcome, then the check
// when something essential is missing).
(function () {
  'use strict';

  // ---- Groups (pure; also loaded by the tests) ----
  var GRUPOS = [
    { t: 'Lo esencial', d: 'Lo usan el editor, las miniaturas, los fotogramas y los renders.', k: ['ffmpeg'], opt: false },
    { t: 'Para generar con IA', d: 'Videos, imágenes y música desde la pestaña Generar.', k: ['keys'], opt: false },
    { t: 'Para trabajar con Codex', d: 'Opcional. Usa tu sesión de RaviDOR en AI Film.', k: ['codex'], opt: true },
    { t: 'Para trabajar con Claude', d: 'Los pedidos de cambios desde el Editor y la pestaña AI Film.', k: ['claude', 'claude_login', 'bash'], opt: false },
    { t: 'Para películas de código', d: 'Ver, ajustar y renderizar las películas de Davirazad Adavi.', k: ['node', 'explainer', 'explainer_browser'], opt: false },
    { t: 'Sonidos con earshot', d: 'Opcional. Claude crea y ubica efectos de sonido en tu PC.', k: ['python', 'vozever'], opt: true },
    { t: 'Subtítulos automáticos', d: 'Opcional. Pasar la voz a subtítulos con la palabra resaltada, en tu PC y sin internet.', k: ['whisper'], opt: true },
    { t: 'Descargar de redes', d: 'Opcional. Bajar videos y audios de YouTube, Instagram, TikTok y otros sitios desde la Biblioteca.', k: ['ytdlp'], opt: true },
  ];
  var OTROS = { t: 'Otros', d: '', k: [], opt: false };

  // Rows into their groups, in the fixed order; unknown keys go to "Otros";
  // empty groups are left out.
  function agrupar(items) {
    var grupos = GRUPOS.map(function (g) { return { g: g, rows: [] }; });
    var otros = { g: OTROS, rows: [] };
    (items || []).forEach(function (it) {
      var destino = otros;
      for (var i = 0; i < GRUPOS.length; i++) {
        if (GRUPOS[i].k.indexOf(it.key) >= 0) { destino = grupos[i]; break; }
      }
      destino.rows.push(it);
    });
    grupos.push(otros);
    return grupos.filter(function (x) { return x.rows.length > 0; });
  }
  function estadoGrupo(g, rows) {
    if (rows.some(function (r) { return r.fixing; })) return 'Instalando';
    var faltan = rows.filter(function (r) { return r.status === 'missing'; }).length;
    if (faltan) {
      if (g.opt) return 'Sin instalar';
      return faltan === 1 ? 'Falta 1' : 'Faltan ' + faltan;
    }
    if (rows.some(function (r) { return r.status === 'warn'; })) return 'Revisar';
    return 'Listo';
  }
  // The rows that count for the summary: those of the groups that are not optional.
  function filasNecesarias(items) {
    var out = [];
    agrupar(items).forEach(function (x) { if (!x.g.opt) out = out.concat(x.rows); });
    return out;
  }


  var puro = { agrupar: agrupar, estadoGrupo: estadoGrupo, filasNecesarias: filasNecesarias, GRUPOS: GRUPOS };
  if (typeof module === 'object' && module.exports) {
    module.exports = puro;
    return;
  }

  var F = window.F;
  var $ = F.$;
  var api = F.api;
  var esc = F.esc;
  var toast = F.toast;
  var barsHTML = F.barsHTML;
  var openDialog = F.openDialog;
  var confirmBox = F.confirmBox;
  F.checkItems = [];
  F.checking = null;

  // ---- The check ----
  var checkPendiente = null;
  var checkDeNuevo = false;
  var relevo = null;
  // Checks are numbered as they start. A repair under way, or started from
  // this page, asks for one check more after one that started later than the
  // repair saw no repair running (reparacionDesde: the first check started
  // after the repair).
  var checks = 0;
  var reparacionDesde = 0;
  function runCheck(fresh) {
    if (F.checking) {
      if (!fresh) return F.checking;
      // A fresh check waits for the one in flight, then runs once more.
      if (!checkPendiente) {
        checkPendiente = F.checking.then(function () { checkPendiente = null; return runCheck(true); });
      }
      return checkPendiente;
    }
    var n = ++checks;
    F.checking = api('/api/system-check' + (fresh ? '?fresh=1' : '')).then(function (r) {
      F.checkItems = (r && r.items) || [];
      window.dispatchEvent(new CustomEvent('brenk:check', { detail: F.checkItems }));
      drawCheck(n);
      return F.checkItems;
    }, function (e) {
      var sum = $('#checkSummary');
      if (sum) sum.innerHTML = '<p class="err">' + esc(e.message) + '</p>';
      return F.checkItems;
    }).finally(function () { F.checking = null; });
    return F.checking;
  }

  function drawCheck(n) {
    var items = F.checkItems || [];
    var needed = filasNecesarias(items);
    // The top-bar dot.
    var dot = $('#equipoDot');
    if (dot) {
      var falta = needed.some(function (r) { return r.status === 'missing'; });
      var revisar = needed.some(function (r) { return r.status === 'warn'; });
      dot.hidden = !falta && !revisar;
      dot.classList.toggle('fuerte', falta);
    }
    var list = $('#checkList');
    if (!list) return;
    var html = agrupar(items).map(function (x) {
      var g = x.g;
      var st = estadoGrupo(g, x.rows);
      return '<section class="grupo">' +
        '<header><h3>' + esc(g.t) + '</h3><span class="chip chip-' + (st === 'Listo' ? 'ok' : st === 'Instalando' ? 'run' : 'warn') + '">' + esc(st) + '</span></header>' +
        (g.d ? '<p class="ayuda">' + esc(g.d) + '</p>' : '') +
        x.rows.map(function (r) { return filaCheck(r, g.opt); }).join('') + '</section>';
    }).join('');
    list.innerHTML = html;
    drawSummary(items, needed);
    if (items.some(function (r) { return r.fixing; })) {
      if (!reparacionDesde) reparacionDesde = checks + 1;
      if (!relevo) relevo = setTimeout(function () { relevo = null; runCheck(false); }, 3000);
    } else if (reparacionDesde && n >= reparacionDesde) {
      // The repair ended while this check ran: its rows may have been
      // measured before it ended, so the list is checked once more.
      reparacionDesde = 0;
      runCheck(true);
    }
  }
  // ffmpeg's version line goes on with its copyright, which the check cuts
  // short: the version alone reads whole.
  function detalleFila(r) {
    var d = r.detail || '';
    return r.key === 'ffmpeg' ? d.replace(/\s+Copyright\b.*$/, '') : d;
  }
  function filaCheck(r, opt) {
    var st = r.status === 'missing' && opt ? 'pending' : r.status;
    var acc = '';
    if (r.fixing) {
      var k = r.fix && r.fix.kind;
      acc = '<span class="fix-run">' + barsHTML() + ' ' + esc(k === 'download'
        ? 'Descargando ' + Math.round((r.fixProgress || 0) * 100) + '%'
        : k === 'console' ? 'Instalando: sigue en la ventana que se abrió' : 'Instalando, puede tardar unos minutos') + '</span>';
    } else if (r.fix) {
      acc = '<button class="btn btn-sm' + (r.status === 'missing' && !opt ? ' btn-primario' : '') + '" data-fix="' + esc(r.key) + '">' + esc(r.fix.label) + '</button>';
    }
    return '<div class="fila" data-key="' + esc(r.key) + '">' +
      '<span class="dot dot-' + esc(st) + '"></span>' +
      '<div class="fila-txt"><b>' + esc(r.name) + '</b><span class="det" data-dato>' + esc(detalleFila(r)) + '</span>' +
      (r.help ? '<span class="ayuda">' + esc(r.help) + '</span>' : '') +
      (r.fixError ? '<span class="err">' + esc(r.fixError) + '</span>' : '') + '</div>' +
      '<div class="fila-acc">' + acc + '</div></div>';
  }
  function drawSummary(items, needed) {
    var sum = $('#checkSummary');
    if (!sum) return;
    var listos = needed.filter(function (r) { return r.status === 'ok'; }).length;
    var pct = needed.length ? Math.round((listos / needed.length) * 100) : 100;
    var titulo, linea = '', boton = '';
    var reparando = items.find(function (r) { return r.fixing; });
    var fallida = items.find(function (r) { return r.fixError; });
    var falta = needed.find(function (r) { return r.status === 'missing'; });
    var revisa = needed.find(function (r) { return r.status === 'warn'; });
    if (reparando) {
      titulo = reparando.key === 'codex_login' ? 'Iniciar sesión en Codex' : 'Instalando…';
      linea = reparando.fix && reparando.fix.kind === 'console'
        ? 'Sigue los pasos en la ventana que se abrió. Esta lista se actualiza sola.'
        : 'Se instala en segundo plano. Esta lista se actualiza sola.';
    } else if (fallida) {
      titulo = fallida.name;
      linea = fallida.fixError;
    } else if (falta || revisa) {
      var r = falta || revisa;
      titulo = (falta ? 'Sigue con: ' : 'Revisa: ') + r.name;
      var esencial = needed.some(function (x) { return x.status === 'missing' && (x.key === 'ffmpeg' || x.key === 'keys'); });
      linea = esencial ? 'Sin esto casi nada funciona. Usa el botón de su grupo.' : 'Lo que falta solo afecta a la función de su grupo.';
      if (r.fix) boton = '<button class="btn btn-primario" data-fix="' + esc(r.key) + '">' + esc(r.fix.label) + '</button>';
    } else {
      titulo = 'Todo listo para trabajar';
    }
    sum.innerHTML = '<div class="resumen-txt"><h3>' + esc(titulo) + '</h3>' + (linea ? '<p>' + esc(linea) + '</p>' : '') + boton + '</div>' +
      '<div class="resumen-cuenta"><span>' + listos + ' de ' + needed.length + '</span>' +
      '<div class="barra"><i style="width:' + pct + '%"></i></div></div>';
  }
  async function runFix(key) {
    var r = (F.checkItems || []).find(function (x) { return x.key === key; });
    if (!r || !r.fix) return;
    var fix = r.fix;
    if (fix.confirm) {
      var c = await confirmBox(fix.label, fix.confirm, fix.label);
      if (!c.ok) return;
    }
    if (fix.kind === 'settings') { F.openSettings(); return; }
    if (fix.kind === 'login') { F.sesion.entrar(); return; }
    try {
      var a = await api('/api/system-fix', { json: { id: fix.id } });
      reparacionDesde = checks + 1;
      var k = a && a.kind;
      if (k === 'url') toast('Se abrió la página de descarga. Cuando termines de instalar, revisa la lista otra vez.', 'info', 9000);
      else if (k === 'silencio') toast('Se instala sin ventanas; esta lista se actualiza sola.', 'info', 7000);
      else if (k === 'console') toast('Se abrió una ventana con la instalación. Al cerrarla se revisa la lista otra vez.', 'info', 9000);
    } catch (e) {
      toast(e.message, 'err', 7000);
    }
    runCheck(true);
  }
  function openEquipo() {
    var d = $('#checkDlg');
    drawCheck();
    if (!F.checkItems.length) $('#checkSummary').innerHTML = barsHTML();
    runCheck(false);
    return openDialog(d).then(function () { F.storeSet('brenk.equipoVisto', '1'); });
  }

  // F.arrancando stays true from the first snapshot until the system check
  // is opened or found needless.
  async function primerArranque(sinClaves) {
    F.arrancando = true;
    try {
      await bienvenidaYEquipo(sinClaves);
    } finally {
      F.arrancando = false;
    }
  }
  async function bienvenidaYEquipo(sinClaves) {
    if (typeof F.bienvenidaSiToca === 'function') {
      try { await F.bienvenidaSiToca(); } catch (e) { console.warn(e); }
    }
    if (F.storeGet('brenk.equipoVisto') !== '1' || sinClaves) {
      openEquipo();
      return;
    }
    var items = await runCheck(false);
    var falta = (items || []).some(function (r) { return (r.key === 'ffmpeg' || r.key === 'keys') && r.status === 'missing'; });
    if (falta) openEquipo();
  }


  function wire() {
    $('#btnEquipo').onclick = openEquipo;
    $('#checkDlg').addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-fix]');
      if (b) runFix(b.dataset.fix);
    });
    $('#checkRecheck').onclick = function () { runCheck(true); };
  }

  F.modules.equipo = { init: wire };
  Object.assign(F, puro, { openEquipo: openEquipo, runCheck: runCheck, runFix: runFix, primerArranque: primerArranque });
})();
