// The shell of the page: the client state F that every module shares, the
// start-up token, the call function, the state poll, tab switching, the
// settings dialog, the system check "Tu equipo", the shared dialogs,
// notices, tooltips, the library picker, the viewer and the formatters.
//
// Every module registers itself in F.modules under its key with any of
// init(), ready(), show(arg), hide(), refresh() and recheck(), and listens to
// state snapshots through F.onState(fn), where fn(S, first) gets the new
// snapshot and whether it is the first one.
//
// HTML is built as strings: every value that an agent, a file or the person
// wrote goes through esc() before it reaches innerHTML.
(function () {
  'use strict';

  // ---- Formatters (pure; also loaded by the tests) ----

  function esc(v) {
    return String(v == null ? '' : v)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }
  function locale() {
    var bi = typeof window !== 'undefined' && window.brenkIdioma;
    return (bi && bi.locale) || 'es-CO';
  }
  function clamp(v, lo, hi) { return Math.min(hi, Math.max(lo, v)); }
  function num(v, dec) {
    dec = dec == null ? 0 : dec;
    return Number(v || 0).toLocaleString(locale(), { minimumFractionDigits: dec, maximumFractionDigits: dec });
  }
  function money(v) { return 'US$ ' + num(v, 2); }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  // Minutes and seconds: 75.25 s with 1 decimal is "1:15.3".
  function fmtTime(sec, dec) {
    dec = dec == null ? 1 : dec;
    sec = Math.max(0, Number(sec) || 0);
    var f = Math.pow(10, dec);
    var total = Math.round(sec * f) / f;
    var m = Math.floor(total / 60);
    var s = total - m * 60;
    var txt = s.toFixed(dec);
    if (s < 10) txt = '0' + txt;
    return m + ':' + txt;
  }
  function timecode(ms) {
    var s = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
    return pad2(Math.floor(s / 3600)) + ':' + pad2(Math.floor(s / 60) % 60) + ':' + pad2(s % 60);
  }
  var MESES = ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sep', 'oct', 'nov', 'dic'];
  function whenText(t, ahora) {
    var d = t instanceof Date ? t : new Date(t);
    if (isNaN(d)) return '';
    var now = ahora instanceof Date ? ahora : new Date(ahora == null ? Date.now() : ahora);
    var seg = (now - d) / 1000;
    if (seg < 60) return 'hace un momento';
    if (seg < 3600) return 'hace ' + Math.floor(seg / 60) + ' min';
    var hora = pad2(d.getHours()) + ':' + pad2(d.getMinutes());
    if (d.toDateString() === now.toDateString()) return 'hoy ' + hora;
    return d.getDate() + ' ' + MESES[d.getMonth()] + ' ' + hora;
  }
  function sizeText(b) {
    b = Number(b) || 0;
    if (b > 1e9) return num(b / 1e9, 1) + ' GB';
    if (b > 1e6) return num(b / 1e6, 1) + ' MB';
    return num(b / 1e3, 0) + ' KB';
  }
  function icon(name) {
    return '<svg class="ico" aria-hidden="true"><use href="#i-' + esc(name) + '"></use></svg>';
  }
  function barsHTML() {
    return '<span class="barras" aria-hidden="true"><i></i><i></i><i></i><i></i></span>';
  }
  function withT(url) {
    return url + (url.indexOf('?') >= 0 ? '&' : '?') + 'k=' + encodeURIComponent(TOKEN);
  }
  function mediaURL(path) { return withT('/api/media?path=' + encodeURIComponent(path)); }
  function thumbURL(path) { return withT('/api/thumb?path=' + encodeURIComponent(path)); }

  // The token from a fragment "#t=<hex>", else none.
  function tokenDeFragmento(hash) {
    var m = /(?:^#|[#&])t=([0-9a-fA-F]+)(?:&|$)/.exec(hash || '');
    return m ? m[1] : '';
  }

  // The AI Film badge: requests waiting for an answer (not the one a chat
  // film job holds while it is unfinished), plus one for a film job that
  // needs a look.
  function contarClaude(S) {
    var cine = S && S.raviDOR && S.raviDOR.cine;
    var enCine = cine && cine.estado !== 'listo' ? cine.pedidoId : '';
    var n = 0;
    (S && S.requests || []).forEach(function (r) {
      if (!r.running && r.status === 'necesita_respuesta' && !(enCine && r.id === enCine)) n++;
    });
    if (cine && (cine.estado === 'revisión' || cine.estado === 'fallo' || cine.estado === 'error')) n++;
    return n;
  }

  // ---- System-check groups ----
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

  var puro = {
    esc: esc, locale: locale, clamp: clamp, num: num, money: money, fmtTime: fmtTime, timecode: timecode,
    whenText: whenText, sizeText: sizeText, icon: icon, barsHTML: barsHTML,
    tokenDeFragmento: tokenDeFragmento, contarClaude: contarClaude, agrupar: agrupar,
    estadoGrupo: estadoGrupo, filasNecesarias: filasNecesarias, GRUPOS: GRUPOS,
  };
  if (typeof module === 'object' && module.exports) {
    var TOKEN = '';
    module.exports = puro;
    return;
  }

  // ---- The page ----
  var $ = function (sel, root) { return (root || document).querySelector(sel); };
  var $$ = function (sel, root) { return Array.prototype.slice.call((root || document).querySelectorAll(sel)); };

  var F = window.F = {
    S: { rev: 0, config: {}, jobs: [], projects: [], requests: [], films: [], renders: {} },
    tab: 'generar',
    modules: {},
    models: [],
    listeners: [],
    onState: function (fn) { F.listeners.push(fn); },
    claudeAuth: null,
    checkItems: [],
    checking: null,
  };

  // Start-up token: from the fragment into the window's session storage, and
  // out of the address; a reload finds it there.
  var TOKEN = tokenDeFragmento(location.hash);
  if (TOKEN) {
    try { sessionStorage.setItem('brenk.t', TOKEN); } catch (e) { /* kept for this page */ }
    history.replaceState(null, '', location.pathname);
  } else {
    try { TOKEN = sessionStorage.getItem('brenk.t') || ''; } catch (e) { TOKEN = ''; }
  }

  function storeGet(k) { try { return localStorage.getItem(k); } catch (e) { return null; } }
  function storeSet(k, v) { try { localStorage.setItem(k, v); } catch (e) { /* storage off */ } }

  async function api(path, opts) {
    opts = opts || {};
    var headers = Object.assign({ 'X-Token': TOKEN }, opts.headers || {});
    var body = opts.body;
    var conJSON = opts.json !== undefined;
    if (conJSON) {
      body = JSON.stringify(opts.json);
      headers['Content-Type'] = 'application/json';
    }
    var method = opts.method || (body !== undefined ? 'POST' : 'GET');
    var res = await fetch(path, { method: method, headers: headers, body: body, signal: opts.signal });
    if (conJSON && res.status !== 401 && res.status !== 403 && res.status !== 409 && F.feedback) {
      try { F.feedback.resultado(path, opts.json && opts.json.accion, res.ok); } catch (e) { console.warn(e); }
    }
    if (res.status === 204) return null;
    if (res.ok && opts.blob) return res.blob();
    var data = null;
    var txt = await res.text();
    try { data = txt ? JSON.parse(txt) : null; } catch (e) { data = null; }
    if (!res.ok) throw new Error((data && data.error) || ('Error ' + res.status));
    return data;
  }

  // ---- State poll ----
  var enCurso = false;
  async function poll(force) {
    if (enCurso && !force) return;
    enCurso = true;
    var ctl = new AbortController();
    var limite = setTimeout(function () { ctl.abort(); }, 15000);
    try {
      var s = await api('/api/state' + (force ? '' : '?rev=' + F.S.rev), { signal: ctl.signal });
      if (s) {
        var primero = !F.S.rev;
        F.S = s;
        drawBanner();
        drawBadge();
        F.listeners.forEach(function (fn) {
          try { fn(s, primero); } catch (e) { console.warn('estado: un módulo falló:', e); }
        });
        if (primero && !s.dimensional) {
          var c = s.config || {};
          primerArranque(!c.hasSandKey && !c.hasORKey && !c.hasGoogleKey);
        }
      }
    } catch (e) {
      // Network failures and the time limit end the poll quietly; the next one follows.
      if (e.name !== 'AbortError' && !(e instanceof TypeError)) console.warn('estado:', e.message);
    } finally {
      clearTimeout(limite);
      enCurso = false;
    }
  }

  async function loadModels() {
    try {
      var r = await api('/api/models');
      F.models = (r && r.models) || [];
    } catch (e) {
      console.warn('modelos:', e.message);
    }
    return F.models;
  }

  function drawBanner() {
    var b = $('#banner');
    if (!b) return;
    var S = F.S;
    if (S.authError) {
      b.innerHTML = '<span>' + esc(S.authError) + '</span> <button class="btn btn-sm" id="bannerAjustes">Abrir ajustes</button>';
      $('#bannerAjustes').onclick = function () { openSettings(); };
      b.hidden = false;
    } else if (S.config && S.config.ffmpeg === false) {
      b.innerHTML = '<span>No se encontró ffmpeg: el editor, las miniaturas y los fotogramas no funcionarán. Debe estar en la carpeta ffmpeg junto a Tolvane.</span>';
      b.hidden = false;
    } else {
      b.innerHTML = '';
      b.hidden = true;
    }
  }
  function drawBadge() {
    var el = $('#claudeBadge');
    if (!el) return;
    var n = contarClaude(F.S);
    el.textContent = n ? String(n) : '';
    el.hidden = !n;
  }

  // ---- Tabs ----
  var PALETAS = { generar: 'mango', claude: 'brasa' };
  function switchTab(name, arg) {
    if (!$('#pane-' + name)) name = 'generar';
    var prev = F.tab;
    if (prev !== name && F.modules[prev] && F.modules[prev].hide) {
      try { F.modules[prev].hide(); } catch (e) { console.warn(e); }
    }
    F.tab = name;
    document.body.dataset.seccion = name;
    document.body.dataset.pal = PALETAS[name] || 'brand';
    $$('[data-tab]').forEach(function (b) {
      var yo = b.dataset.tab === name;
      b.setAttribute('aria-selected', yo ? 'true' : 'false');
      b.classList.toggle('on', yo);
    });
    $$('.pane').forEach(function (p) { p.hidden = p.id !== 'pane-' + name; });
    var m = F.modules[name];
    if (m && m.show) {
      try { m.show(arg); } catch (e) { console.warn(e); }
    }
    storeSet('brenk.tab', name);
  }

  function primeraPestana() {
    var guardada = storeGet('brenk.tab');
    if (guardada) return { tab: F.modules[guardada] ? guardada : 'generar' };
    var S = F.S;
    if (S.dimensional) {
      var films = S.films || [];
      var hay = function (id) { return films.some(function (f) { return f.id === id || f.name === id; }); };
      if (S.raviDOR && hay('Brenk-Plaza')) return { tab: 'claude', arg: 'Brenk-Plaza' };
      if (hay('Brenk-Dimensional')) return { tab: 'claude', arg: 'Brenk-Dimensional' };
    }
    return { tab: 'generar' };
  }

  // ---- Notices ----
  function toast(msg, kind, ms, action) {
    if (!msg) return;
    var box = $('#toasts');
    if (!box) return;
    var el = document.createElement('div');
    el.className = 'toast toast-' + (kind || 'ok');
    el.setAttribute('role', kind === 'err' ? 'alert' : 'status');
    var span = document.createElement('span');
    span.textContent = msg;
    el.appendChild(span);
    var quitar = function () { el.remove(); };
    if (action && action.label) {
      var b = document.createElement('button');
      b.className = 'btn btn-sm';
      b.textContent = action.label;
      b.onclick = function () { quitar(); if (action.fn) action.fn(); };
      el.appendChild(b);
    }
    box.appendChild(el);
    mostrarToasts();
    setTimeout(quitar, ms || 4800);
    return quitar;
  }
  function mostrarToasts() {
    var box = $('#toasts');
    if (!box) return;
    var arriba = dialogoArriba();
    var destino = arriba || document.body;
    if (box.parentElement !== destino) destino.appendChild(box);
    if (box.showPopover && !box.matches(':popover-open')) {
      try { box.showPopover(); } catch (e) { /* shown as a plain box */ }
    }
  }

  // ---- Dialogs ----
  var nivel = 0;
  function dialogoArriba() {
    var open = $$('dialog[open]');
    open.sort(function (a, b) { return (+a.dataset.nivel || 0) - (+b.dataset.nivel || 0); });
    return open[open.length - 1] || null;
  }
  function openDialog(dlg) {
    if (typeof dlg === 'string') dlg = $('#' + dlg);
    return new Promise(function (resolve) {
      var cerrar = function () {
        dlg.removeEventListener('close', cerrar);
        var box = $('#toasts');
        if (box && box.parentElement === dlg) { document.body.appendChild(box); mostrarToasts(); }
        resolve(dlg.returnValue);
      };
      dlg.addEventListener('close', cerrar);
      dlg.returnValue = '';
      dlg.dataset.nivel = String(++nivel);
      if (!dlg.open) dlg.showModal();
      var box = $('#toasts');
      if (box && box.children.length) mostrarToasts();
    });
  }
  async function confirmBox(title, text, button, danger, checkbox) {
    var d = $('#confirmDlg');
    $('#confirmTitle', d).textContent = title || '';
    $('#confirmText', d).textContent = text || '';
    var ok = $('#confirmOk', d);
    ok.textContent = button || 'Aceptar';
    ok.classList.toggle('btn-peligro', !!danger);
    var fila = $('#confirmCheckRow', d);
    var box = $('#confirmCheck', d);
    box.checked = false;
    fila.hidden = !checkbox;
    $('#confirmCheckText', d).textContent = checkbox || '';
    var r = await openDialog(d);
    return { ok: r === 'ok', checked: !!checkbox && box.checked };
  }
  async function promptBox(title, value) {
    var d = $('#promptDlg');
    $('#promptTitle', d).textContent = title || '';
    var inp = $('#promptInput', d);
    inp.value = value || '';
    setTimeout(function () { inp.focus(); inp.select(); }, 0);
    var r = await openDialog(d);
    return r === 'ok' ? inp.value.trim() : null;
  }

  async function openPath(what, path) {
    try {
      await api('/api/open', { json: { what: what, path: path || '' } });
    } catch (e) {
      toast(e.message, 'err', 6000);
    }
  }
  async function openURL(url) {
    try {
      await api('/api/open', { json: { what: 'url', url: url } });
    } catch (e) {
      toast(e.message, 'err', 6000);
    }
  }

  // ---- Library picker ----
  function pickMedia(title, kinds, multi, button) {
    kinds = kinds && kinds.length ? kinds : ['video', 'image', 'audio'];
    var d = $('#pickerDlg');
    $('#pickerTitle', d).textContent = title || 'Elegir de la biblioteca';
    $('#pickerOk', d).textContent = button || 'Elegir';
    var elegidos = [];
    var items = [];
    var carpeta = '';
    var folders = ((F.S.config && F.S.config.folders) || []).filter(function (f) {
      return f.kind !== 'film' && kinds.indexOf(f.kind) >= 0;
    });
    var barra = $('#pickerFolders', d);
    barra.innerHTML = '<button class="seg on" data-f="">Todo</button>' + folders.map(function (f) {
      return '<button class="seg" data-f="' + esc(f.key) + '">' + esc(f.name) + '</button>';
    }).join('');
    var buscar = $('#pickerSearch', d);
    buscar.value = '';
    var grid = $('#pickerGrid', d);
    var ok = $('#pickerOk', d);
    var hint = $('#pickerHint', d);
    // Nothing is chosen yet: the previous choice does not show while the list loads.
    ok.disabled = true;
    hint.textContent = '';
    var nombreCarpeta = function (key) {
      var f = ((F.S.config && F.S.config.folders) || []).find(function (x) { return x.key === key; });
      return f ? f.name : key;
    };
    var pintar = function () {
      var q = buscar.value.trim().toLowerCase();
      var vis = items.filter(function (it) {
        return kinds.indexOf(it.kind) >= 0 && (!q || String(it.name).toLowerCase().indexOf(q) >= 0);
      });
      grid.innerHTML = vis.length ? vis.map(function (it) {
        var sel = elegidos.some(function (e) { return e.path === it.path; });
        var img = it.kind === 'audio' ? '<div class="card-ico">' + icon('audio') + '</div>'
          : '<img loading="lazy" alt="" data-quitar-si-falla src="' + esc(thumbURL(it.path)) + '">';
        return '<button class="card' + (sel ? ' sel' : '') + '" data-path="' + esc(it.path) + '">' +
          '<div class="card-img">' + img + (it.duration ? '<span class="dur">' + esc(fmtTime(it.duration, 0)) + '</span>' : '') + '</div>' +
          '<div class="card-name" translate="no">' + esc(it.name) + '</div>' +
          '<div class="card-meta">' + esc(nombreCarpeta(it.folder)) + ' · ' + esc(whenText(it.mod)) + '</div></button>';
      }).join('') : '<p class="vacio">No hay nada aquí todavía.</p>';
      ok.disabled = !elegidos.length;
      hint.textContent = elegidos.length ? (elegidos.length === 1 ? '1 elegido' : elegidos.length + ' elegidos') : '';
    };
    var cargar = async function () {
      grid.innerHTML = barsHTML();
      try {
        var r = await api('/api/library' + (carpeta ? '?folder=' + encodeURIComponent(carpeta) : ''));
        items = (r && r.items) || [];
      } catch (e) {
        items = [];
        toast(e.message, 'err', 6000);
      }
      pintar();
    };
    barra.onclick = function (ev) {
      var b = ev.target.closest('[data-f]');
      if (!b) return;
      carpeta = b.dataset.f;
      setSeg(barra, carpeta);
      cargar();
    };
    buscar.oninput = pintar;
    grid.onclick = function (ev) {
      var c = ev.target.closest('.card');
      if (!c) return;
      var it = items.find(function (x) { return x.path === c.dataset.path; });
      if (!it) return;
      var ya = elegidos.findIndex(function (e) { return e.path === it.path; });
      if (multi) {
        if (ya >= 0) elegidos.splice(ya, 1); else elegidos.push(it);
      } else {
        elegidos = ya >= 0 ? [] : [it];
      }
      pintar();
    };
    grid.ondblclick = function (ev) {
      if (multi) return;
      var c = ev.target.closest('.card');
      var it = c && items.find(function (x) { return x.path === c.dataset.path; });
      if (!it) return;
      elegidos = [it];
      d.close('ok');
    };
    cargar();
    return openDialog(d).then(function (r) { return r === 'ok' ? elegidos : []; });
  }

  // ---- Viewer ----
  function openViewer(src, text, facts, actions, isImage, isAudio, lyrics) {
    var d = $('#viewer');
    var media = $('#viewerMedia', d);
    if (isImage) {
      media.innerHTML = '<img alt="" src="' + esc(src) + '">';
    } else {
      media.innerHTML = '<video controls autoplay playsinline src="' + esc(src) + '"></video>';
    }
    $('#viewerText', d).textContent = text || '';
    $('#viewerFacts', d).innerHTML = (facts || []).map(function (f) {
      return Array.isArray(f) ? '<li><b>' + esc(f[0]) + '</b> ' + esc(f[1]) + '</li>' : '<li>' + esc(f) + '</li>';
    }).join('');
    var acts = $('#viewerActions', d);
    acts.innerHTML = '';
    (actions || []).forEach(function (a) {
      var b = document.createElement('button');
      b.className = 'btn' + (a.primary ? ' btn-primario' : '');
      b.textContent = a.label;
      b.onclick = function () { a.fn && a.fn(); };
      acts.appendChild(b);
    });
    var letra = $('#viewerLyrics', d);
    letra.hidden = !isAudio;
    if (isAudio) {
      letra.textContent = 'Cargando la letra…';
      Promise.resolve(typeof lyrics === 'function' ? lyrics() : lyrics).then(function (t) {
        letra.textContent = t ? t : 'Esta canción no trae letra: es instrumental o Lyria no la devolvió.';
      }, function () {
        letra.textContent = 'Esta canción no trae letra: es instrumental o Lyria no la devolvió.';
      });
    }
    d.onclick = function (ev) { if (ev.target === d) d.close(); };
    return openDialog(d).then(function (r) {
      var v = $('video', media);
      if (v) { v.pause(); v.removeAttribute('src'); v.load(); }
      media.innerHTML = '';
      return r;
    });
  }

  // ---- Segmented controls and sliders ----
  function setSeg(group, value) {
    if (typeof group === 'string') group = $(group);
    if (!group) return;
    $$('[data-v],[data-f]', group).forEach(function (b) {
      var v = b.dataset.v !== undefined ? b.dataset.v : b.dataset.f;
      b.classList.toggle('on', v === value);
      b.setAttribute('aria-pressed', v === value ? 'true' : 'false');
    });
  }
  function fillRange(r) {
    var min = +r.min || 0, max = +r.max || 100;
    var p = max > min ? ((+r.value - min) / (max - min)) * 100 : 0;
    r.style.setProperty('--fill', clamp(p, 0, 100) + '%');
  }

  // ---- Settings ----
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
    drawClaudeAuth();
    refreshClaudeAuth(false);
    refreshDesktop();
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

  // ---- Claude Code sign-in and the Claude desktop connector ----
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

  // ---- System check "Tu equipo" ----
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
    if (fix.kind === 'settings') { openSettings(); return; }
    if (fix.kind === 'login') { claudeLogin(); return; }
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
    return openDialog(d).then(function () { storeSet('brenk.equipoVisto', '1'); });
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
    if (storeGet('brenk.equipoVisto') !== '1' || sinClaves) {
      openEquipo();
      return;
    }
    var items = await runCheck(false);
    var falta = (items || []).some(function (r) { return (r.key === 'ffmpeg' || r.key === 'keys') && r.status === 'missing'; });
    if (falta) openEquipo();
  }

  // ---- Tooltips ----
  var tipTimer = null;
  var tipEl = null;
  function textoTip(el) {
    if (el.dataset.tip) return el.dataset.tip;
    if (el.classList.contains('c-ico')) {
      var l = el.querySelector('.lbl');
      if (l && (document.documentElement.dataset.vista === 'compacta' || l.offsetWidth === 0)) return l.textContent.trim();
    }
    return '';
  }
  function showTip(el) {
    var txt = textoTip(el);
    if (!txt) return;
    var tip = $('#tip');
    tip.textContent = txt;
    tip.hidden = false;
    var r = el.getBoundingClientRect();
    var w = tip.offsetWidth, h = tip.offsetHeight;
    var top = r.bottom + 8;
    if (top + h > innerHeight - 6) top = r.top - 8 - h;
    var left = clamp(r.left + r.width / 2 - w / 2, 6, innerWidth - w - 6);
    tip.style.top = Math.max(6, top) + 'px';
    tip.style.left = left + 'px';
    tipEl = el;
  }
  function hideTip() {
    clearTimeout(tipTimer);
    tipTimer = null;
    tipEl = null;
    var tip = $('#tip');
    if (tip) tip.hidden = true;
  }
  function wireTips() {
    var target = function (ev) { return ev.target && ev.target.closest ? ev.target.closest('[data-tip], .c-ico') : null; };
    // After a press no tip shows until the pointer leaves the place: a
    // button drawn anew under it (the tool keys) would have its tip over the tool.
    var pulsado = null;
    var lejos = function (ev) { return !pulsado || Math.abs(ev.clientX - pulsado.x) > 3 || Math.abs(ev.clientY - pulsado.y) > 3; };
    document.addEventListener('pointermove', function (ev) { if (lejos(ev)) pulsado = null; }, true);
    document.addEventListener('mouseover', function (ev) {
      var el = target(ev);
      if (!el || el === tipEl) return;
      hideTip();
      if (!lejos(ev)) return;
      tipTimer = setTimeout(function () { showTip(el); }, 260);
    });
    document.addEventListener('mouseout', function (ev) {
      var el = target(ev);
      if (el && !el.contains(ev.relatedTarget)) hideTip();
    });
    // A focus from the keyboard shows the tip; one that a click gave does
    // not: the button may be drawn anew under the pointer, and the tip of
    // the one it replaced would stay over the tool.
    var porPuntero = false;
    document.addEventListener('focusin', function (ev) { var el = target(ev); if (el && !porPuntero) showTip(el); });
    document.addEventListener('focusout', hideTip);
    document.addEventListener('pointerdown', function (ev) { porPuntero = true; pulsado = { x: ev.clientX, y: ev.clientY }; hideTip(); }, true);
    document.addEventListener('scroll', hideTip, true);
    document.addEventListener('keydown', function (ev) {
      porPuntero = false;
      if (ev.key === 'Escape') hideTip();
    }, true);
  }

  // ---- Wiring ----
  function wire() {
    $$('[data-tab]').forEach(function (b) { b.onclick = function () { switchTab(b.dataset.tab); }; });
    $('#btnEquipo').onclick = openEquipo;
    $('#btnCarpeta').onclick = function () { openPath('workspace', ''); };
    $('#btnAjustes').onclick = openSettings;
    // The account's own modules draw these (sign-in and account, messages).
    $('#btnCuenta').onclick = function () { F.openCuenta(); };
    $('#btnMensajes').onclick = function () { if (typeof F.openMensajes === 'function') F.openMensajes(); };
    $('#vistaToggle').onclick = function () {
      window.brenkVista(window.brenkVista() === 'compacta' ? 'completa' : 'compacta');
    };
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
    $('#claudeLoginBtn').onclick = claudeLogin;
    $('#desktopBtn').onclick = desktopConnect;
    $('#setVerEquipo').onclick = function () { d.close(); openEquipo(); };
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
    $('#checkDlg').addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-fix]');
      if (b) runFix(b.dataset.fix);
    });
    $('#checkRecheck').onclick = function () { runCheck(true); };
    // Closing buttons of the shared dialogs.
    document.addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-cerrar]');
      if (b) {
        var dlg = b.closest('dialog');
        if (dlg) dlg.close(b.dataset.cerrar);
      }
      var link = ev.target.closest('[data-url]');
      if (link) {
        ev.preventDefault();
        openURL(link.dataset.url);
      }
    });
    // Files dragged over the page never navigate away.
    ['dragover', 'drop'].forEach(function (t) {
      window.addEventListener(t, function (ev) { ev.preventDefault(); });
    });
    $$('input[type=range]').forEach(function (r) {
      fillRange(r);
      r.addEventListener('input', function () { fillRange(r); });
    });
    wireTips();
  }

  async function start() {
    wire();
    Object.keys(F.modules).forEach(function (k) {
      var m = F.modules[k];
      if (m.init) { try { m.init(); } catch (e) { console.warn(k + ':', e); } }
    });
    await poll(true);
    await loadModels();
    Object.keys(F.modules).forEach(function (k) {
      var m = F.modules[k];
      if (m.ready) { try { m.ready(); } catch (e) { console.warn(k + ':', e); } }
    });
    var p = primeraPestana();
    switchTab(p.tab, p.arg);
    setInterval(function () { poll(false); }, 1200);
  }

  Object.assign(F, puro, {
    api: api, withT: withT, mediaURL: mediaURL, thumbURL: thumbURL, poll: poll, loadModels: loadModels,
    switchTab: switchTab, toast: toast, openDialog: openDialog, confirmBox: confirmBox, promptBox: promptBox,
    openPath: openPath, openURL: openURL, pickMedia: pickMedia, openViewer: openViewer, setSeg: setSeg,
    fillRange: fillRange, openSettings: openSettings, saveSettings: saveSettings, openEquipo: openEquipo,
    runCheck: runCheck, runFix: runFix, refreshClaudeAuth: refreshClaudeAuth, $: $, $$: $$,
    mostrarToasts: mostrarToasts,
  });
  // The shared helpers as plain names too, for the modules that follow.
  ['api', 'withT', 'mediaURL', 'thumbURL', 'toast', 'esc', 'icon', 'money', 'num', 'fmtTime', 'timecode',
    'whenText', 'sizeText', 'barsHTML', 'setSeg', 'fillRange', 'clamp', '$', '$$', 'switchTab', 'poll',
    'openDialog', 'confirmBox', 'promptBox', 'openPath', 'openURL', 'pickMedia', 'openViewer'].forEach(function (n) {
    window[n] = F[n];
  });

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
