// The feedback dialog and the failure watcher.
//
// The dialog (`feedback`) sends a short report about one area of the program:
// copied as a mail text, opened as a prepared e-mail, or sent to the account
// service while signed in. The watcher counts the results of concrete actions
// (the answers of the call function, forms the browser refuses, jobs that
// end in the state poll) by a key and an area, and when one keeps failing it
// offers the dialog with that area filled in. Its switch and its last pause
// live in local storage ("brenk.feedback", "brenk.feedback.ultimo").
(function () {
  'use strict';

  var AREAS = ['Generar', 'Biblioteca', 'Editor', 'Exportar', 'Subtítulos', 'Textos dinámicos', 'AI Film', 'Comunidad',
    'Voz', 'Ajustes', 'Otro'];
  var TIPOS = ['Problema', 'Duda', 'Sugerencia'];
  var MAX_MENSAJE = 1200;
  // The watcher's times, in milliseconds.
  var PAUSA = 86400000;     // no offer for a day after one
  var OLVIDO = 300000;      // a failure older than this starts again
  var REBOTE = 1500;        // a second failure this soon is the same click
  var AVISO = 20000;        // the offer's life, longer while pointed at
  var REVISAR = 3000;
  var ACCIONES_CINE = ['nuevo', 'codex', 'pedido', 'reintentar', 'repararCapas', 'producir'];

  // The area of a view (the shown tab).
  function areaDeVista(tab) {
    return { generar: 'Generar', biblioteca: 'Biblioteca', editor: 'Editor', claude: 'AI Film', comunidad: 'Comunidad' }[tab] || 'Otro';
  }

  // The key and area an answer of the call function counts under, or null
  // for what does not count (automatic queries, cancellations, this route).
  function claveDeLlamada(path, accion) {
    var p = String(path || '').split('?')[0];
    var m;
    if ((m = /^\/api\/projects\/[^/]+\/(ops|render|subtitles|subtitles\/modo)$/.exec(p))) {
      var areas = { ops: 'Editor', render: 'Exportar', subtitles: 'Subtítulos', 'subtitles/modo': 'Textos dinámicos' };
      return { clave: 'proyecto:' + m[1], area: areas[m[1]] };
    }
    if (/^\/api\/films\/[^/]+\/render$/.test(p)) return { clave: 'pelicula:render', area: 'AI Film' };
    if (/^\/api\/requests\/[^/]+\/run$/.test(p)) return { clave: 'pedido:run', area: 'AI Film' };
    if (p === '/api/ai-film') return ACCIONES_CINE.indexOf(accion) >= 0 ? { clave: 'ai-film:' + accion, area: 'AI Film' } : null;
    var fijas = { '/api/generate': 'Generar', '/api/library/import': 'Biblioteca', '/api/narrar': 'Voz', '/api/config': 'Ajustes' };
    return fijas[p] ? { clave: p, area: fijas[p] } : null;
  }

  // What the state poll's change from S0 to S1 says: results {clave, area, ok}.
  function cambiosDeEstado(S0, S1) {
    var out = [];
    if (!S0 || !S1) return out;
    var cancelado = function (e) { return /cancel/i.test(e || ''); };
    // Exports: running before, ended now.
    Object.keys(S1.renders || {}).forEach(function (id) {
      var a = (S0.renders || {})[id], b = S1.renders[id];
      if (!a || !a.running || !b || b.running) return;
      if (b.error && !cancelado(b.error)) out.push({ clave: 'proyecto:render', area: 'Exportar', ok: false });
      else if (!b.error && b.output) out.push({ clave: 'proyecto:render', area: 'Exportar', ok: true });
    });
    var porId = function (list, id) { return (list || []).filter(function (x) { return (x.id || x.name || x.project) === id; })[0]; };
    (S1.films || []).forEach(function (f) {
      var a = porId(S0.films, f.id || f.name);
      var ra = a && a.render, rb = f.render;
      if (!ra || !ra.running || !rb || rb.running) return;
      if (rb.error && !cancelado(rb.error)) out.push({ clave: 'pelicula:render', area: 'AI Film', ok: false });
      else if (!rb.error && rb.output) out.push({ clave: 'pelicula:render', area: 'AI Film', ok: true });
    });
    (S1.jobs || []).forEach(function (j) {
      var a = (S0.jobs || []).filter(function (x) { return x.key === j.key; })[0];
      if (!a || a.status === j.status) return;
      if (j.status === 'failed') out.push({ clave: '/api/generate', area: 'Generar', ok: false });
      if (j.status === 'succeeded') out.push({ clave: '/api/generate', area: 'Generar', ok: true });
    });
    (S1.subtitles || []).forEach(function (s) {
      var a = porId(S0.subtitles, s.project);
      if (!a || a.status !== 'running' || s.status === 'running') return;
      if (s.status === 'error') out.push({ clave: 'proyecto:subtitles', area: 'Subtítulos', ok: false });
      if (s.status === 'done') out.push({ clave: 'proyecto:subtitles', area: 'Subtítulos', ok: true });
    });
    var cine0 = S0.raviDOR && S0.raviDOR.cine, cine1 = S1.raviDOR && S1.raviDOR.cine;
    if (cine1 && (!cine0 || cine0.estado !== cine1.estado)) {
      if (cine1.estado === 'error' || cine1.estado === 'fallo') out.push({ clave: 'ai-film', area: 'AI Film', ok: false });
      if (cine1.estado === 'listo' || cine1.estado === 'revisión') out.push({ clave: 'ai-film', area: 'AI Film', ok: true });
    }
    var delCine = cine1 && cine1.pedidoId;
    (S1.requests || []).forEach(function (r) {
      var a = porId(S0.requests, r.id);
      if (!a || a.status === r.status || r.id === delCine) return;
      if (r.status === 'error') out.push({ clave: 'pedido:run', area: 'AI Film', ok: false });
      if (r.status === 'hecho') out.push({ clave: 'pedido:run', area: 'AI Film', ok: true });
    });
    return out;
  }

  // The watcher's rule for one result. st: {fallos: clave → time, ultimo:
  // last pause}; cond: {activo, dialogo, oculto}. Answers "exito",
  // "ignorado", "recordado" or "aviso" (st changed as the rule says).
  function regla(st, clave, ok, ahora, cond) {
    if (ok) {
      delete st.fallos[clave];
      return 'exito';
    }
    if (!cond.activo || cond.dialogo || cond.oculto) return 'ignorado';
    if (st.ultimo && ahora - st.ultimo < PAUSA) return 'ignorado';
    var antes = st.fallos[clave];
    if (antes == null || ahora - antes > OLVIDO) {
      st.fallos[clave] = ahora;
      return 'recordado';
    }
    if (ahora - antes < REBOTE) return 'ignorado';
    st.ultimo = ahora;
    st.fallos = {};
    return 'aviso';
  }

  // The report the route takes.
  function cuerpoReporte(v, accion) {
    return {
      area: v.area, tipo: v.tipo, mensaje: String(v.mensaje || '').trim(),
      contacto: accion === 'enviar' && !!v.contacto, version: v.version || '', accion: accion,
    };
  }

  var puro = {
    AREAS: AREAS, TIPOS: TIPOS, areaDeVista: areaDeVista, claveDeLlamada: claveDeLlamada, cambiosDeEstado: cambiosDeEstado,
    regla: regla, cuerpoReporte: cuerpoReporte, PAUSA: PAUSA, OLVIDO: OLVIDO, REBOTE: REBOTE,
  };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;
  var $ = F.$;

  function storeGet(k) { try { return localStorage.getItem(k); } catch (e) { return null; } }
  function storeSet(k, v) { try { localStorage.setItem(k, v); } catch (e) { /* storage off */ } }

  var vigia = { fallos: {}, ultimo: Number(storeGet('brenk.feedback.ultimo')) || 0 };
  var aviso = null;   // the offer shown, with the key it stands for
  var ocupado = false;

  function activo() { return storeGet('brenk.feedback') !== 'no'; }
  function activar(si) { storeSet('brenk.feedback', si ? 'si' : 'no'); }
  function dialogo() { return $('#feedback'); }
  function conCuenta() { return !!(F.S && F.S.cuenta && F.S.cuenta.con); }

  // ---- the watcher
  function contar(clave, area, ok) {
    var r = regla(vigia, clave, ok, Date.now(), {
      activo: activo(), dialogo: dialogo().open, oculto: document.hidden,
    });
    if (r === 'exito' && aviso && aviso.clave === clave) quitarAviso();
    if (r === 'aviso') {
      storeSet('brenk.feedback.ultimo', String(vigia.ultimo));
      mostrarAviso(clave, area);
    }
  }
  function resultado(path, accion, ok) {
    var k = claveDeLlamada(path, accion);
    if (k) contar(k.clave, k.area, ok);
  }

  function quitarAviso() {
    if (!aviso) return;
    clearTimeout(aviso.timer);
    aviso.el.remove();
    aviso = null;
  }
  function mostrarAviso(clave, area) {
    quitarAviso();
    var box = $('#toasts');
    if (!box) return;
    var el = document.createElement('div');
    el.className = 'toast toast-info feedback-aviso';
    el.setAttribute('role', 'status');
    el.innerHTML = '<span><b>' + esc(area) + '</b> <span>¿No puedes avanzar?</span></span>' +
      '<button class="btn btn-sm btn-primario" type="button" data-fb="escribir">Escribir un reporte</button>' +
      '<button class="btn btn-sm" type="button" data-fb="no">Ahora no</button>';
    el.addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-fb]');
      if (!b) return;
      quitarAviso();
      if (b.dataset.fb === 'escribir') abrir(area);
    });
    box.appendChild(el);
    if (F.mostrarToasts) F.mostrarToasts();
    aviso = { el: el, clave: clave };
    var mirar = function () {
      if (!aviso || aviso.el !== el) return;
      if (el.matches(':hover') || el.contains(document.activeElement)) aviso.timer = setTimeout(mirar, REVISAR);
      else quitarAviso();
    };
    aviso.timer = setTimeout(mirar, AVISO);
  }

  // Forms the browser's own checks refuse count as failures of their view.
  function alInvalido(ev) {
    var form = ev.target && ev.target.form;
    if (!form || !form.id || form.id === 'feedbackForm') return;
    if (form.dataset.fbContado) return;
    form.dataset.fbContado = '1';
    setTimeout(function () { delete form.dataset.fbContado; }, 0);
    var area = form.closest('#settings') ? 'Ajustes' : areaDeVista(F.tab);
    contar('form:' + form.id, area, false);
  }
  function alEnviar(ev) {
    var form = ev.target;
    if (form && form.id && form.id !== 'feedbackForm') contar('form:' + form.id, 'Otro', true);
  }

  // ---- the dialog
  function armar() {
    var d = dialogo();
    d.classList.add('dlg-chico');
    d.setAttribute('aria-labelledby', 'feedbackTitulo');
    d.innerHTML =
      '<form id="feedbackForm">' +
      '<h2 id="feedbackTitulo">Enviar comentarios</h2>' +
      '<p class="ayuda">Solo se envían la función, el tipo, tu mensaje y la versión de Tolvane: nada de tus proyectos ni de tus archivos.</p>' +
      '<div class="fila-campos">' +
      '<label class="campo"><span>Función</span><select id="fbArea">' +
      AREAS.map(function (a) { return '<option value="' + esc(a) + '">' + esc(a) + '</option>'; }).join('') + '</select></label>' +
      '<label class="campo"><span>Tipo de comentario</span><select id="fbTipo">' +
      TIPOS.map(function (t) { return '<option value="' + esc(t) + '">' + esc(t) + '</option>'; }).join('') + '</select></label>' +
      '</div>' +
      '<label class="campo"><span>Tu mensaje</span><textarea id="fbMensaje" rows="6" maxlength="' + MAX_MENSAJE +
      '" required placeholder="Cuéntanos qué pasó o qué te gustaría."></textarea></label>' +
      '<label class="campo-switch" id="fbContactoFila"><input type="checkbox" id="fbContacto"><span>Incluir el correo de mi cuenta para que puedan responderme</span></label>' +
      '<p class="feedback-resultado" id="fbResultado" role="status"></p>' +
      '<footer class="dlg-pie">' +
      '<button class="btn" type="button" id="fbCerrar">Cerrar</button>' +
      '<button class="btn" type="button" id="fbCopiar">Copiar reporte</button>' +
      '<button class="btn" type="button" id="fbCorreo">Abrir mi correo</button>' +
      '<button class="btn btn-primario" type="submit" id="fbEnviar">Enviar reporte</button>' +
      '</footer></form>';
    $('#feedbackForm', d).onsubmit = function (ev) {
      ev.preventDefault();
      mandar(conCuenta() ? 'enviar' : 'correo');
    };
    $('#fbCopiar', d).onclick = function () { mandar('copiar'); };
    $('#fbCorreo', d).onclick = function () { mandar('correo'); };
    $('#fbCerrar', d).onclick = function () { if (!ocupado) d.close(); };
    // While a request runs the dialog stays open.
    d.addEventListener('cancel', function (ev) { if (ocupado) ev.preventDefault(); });
  }

  function dibujar() {
    var d = dialogo();
    var con = conCuenta();
    $('#fbContactoFila', d).hidden = !con;
    $('#fbEnviar', d).hidden = !con;
    $$('select, textarea, input, button', d).forEach(function (el) { el.disabled = ocupado; });
  }
  function $$(sel, root) { return Array.prototype.slice.call(root.querySelectorAll(sel)); }

  function decir(txt, error) {
    var r = $('#fbResultado');
    r.textContent = txt || '';
    r.classList.toggle('err', !!error);
  }

  async function copiar(texto) {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      await navigator.clipboard.writeText(texto);
      return;
    }
    throw new Error('sin portapapeles');
  }

  async function mandar(accion) {
    if (ocupado) return;
    var v = {
      area: $('#fbArea').value, tipo: $('#fbTipo').value, mensaje: $('#fbMensaje').value,
      contacto: $('#fbContacto').checked, version: (F.S && F.S.version) || '',
    };
    var cuerpo = cuerpoReporte(v, accion);
    if (!cuerpo.mensaje) {
      decir('Escribe un mensaje.', true);
      $('#fbMensaje').focus();
      return;
    }
    ocupado = true;
    decir('');
    dibujar();
    var r = null, error = null;
    try {
      r = await F.api('/api/feedback', { json: cuerpo });
    } catch (e) {
      error = e;
    }
    ocupado = false;
    dibujar();
    if (accion === 'enviar') {
      if (r && r.ok) {
        pausar();
        dialogo().close();
        var correo = (F.S.cuenta && F.S.cuenta.correo) || '';
        F.toast('¡Gracias! Recibimos tu reporte, enviado con la cuenta ' + correo + '.', 'ok', 6000);
        return;
      }
      decir(error && error.message ? error.message : 'No pudimos confirmar el envío. Puedes abrir tu correo o copiar el reporte.', true);
      return;
    }
    if (error) {
      decir(error.message, true);
      return;
    }
    if (accion === 'copiar') {
      try {
        await copiar(r.texto);
        decir('Reporte copiado. Pégalo en tu correo para enviarlo.');
      } catch (e) {
        decir('No se pudo copiar. Intenta abrir tu correo.', true);
      }
      return;
    }
    decir('Revisa y envía el borrador en tu aplicación de correo. Si no se abre, copia el reporte.');
  }

  // A sent report pauses the watcher as an offer does.
  function pausar() {
    vigia.ultimo = Date.now();
    vigia.fallos = {};
    storeSet('brenk.feedback.ultimo', String(vigia.ultimo));
    quitarAviso();
  }

  function abrir(area) {
    var d = dialogo();
    if (!d.innerHTML) armar();
    $('#fbArea').value = AREAS.indexOf(area) >= 0 ? area : areaDeVista(F.tab);
    decir('');
    dibujar();
    F.openDialog(d);
    $('#fbMensaje').focus();
  }

  var anterior = null;
  F.feedback = { resultado: resultado, activo: activo, activar: activar, abrir: abrir };
  F.modules.feedback = {
    init: function () {
      armar();
      document.addEventListener('invalid', alInvalido, true);
      document.addEventListener('submit', alEnviar, true);
      F.onState(function (S, primero) {
        if (!primero) cambiosDeEstado(anterior, S).forEach(function (c) { contar(c.clave, c.area, c.ok); });
        anterior = S;
        if (dialogo().open) dibujar();
      });
    },
    // The settings' button: the area of the view shown.
    show: function () { abrir(areaDeVista(F.tab)); },
  };
})();
