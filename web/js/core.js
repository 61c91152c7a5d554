// The shell of the page: the client state F that every module shares, the
// start-up token, the call function, the state poll, tab switching, the
// shared dialogs, notices, tooltips, the library picker, the viewer and the
// formatters. The settings dialog (ajustes.js), Claude's sign-in (sesion.js)
// and the system check "Tu equipo" (equipo.js) are modules of their own.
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

  var puro = {
    esc: esc, locale: locale, clamp: clamp, num: num, money: money, fmtTime: fmtTime, timecode: timecode,
    whenText: whenText, sizeText: sizeText, icon: icon, barsHTML: barsHTML,
    tokenDeFragmento: tokenDeFragmento, contarClaude: contarClaude,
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
        if (primero && !s.dimensional && F.primerArranque) {
          var c = s.config || {};
          F.primerArranque(!c.hasSandKey && !c.hasORKey && !c.hasGoogleKey);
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
      $('#bannerAjustes').onclick = function () { F.openSettings(); };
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
    $('#btnCarpeta').onclick = function () { openPath('workspace', ''); };
    // The account's own modules draw these (sign-in and account, messages).
    $('#btnCuenta').onclick = function () { F.openCuenta(); };
    $('#btnMensajes').onclick = function () { if (typeof F.openMensajes === 'function') F.openMensajes(); };
    $('#vistaToggle').onclick = function () {
      window.brenkVista(window.brenkVista() === 'compacta' ? 'completa' : 'compacta');
    };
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
    fillRange: fillRange, storeGet: storeGet, storeSet: storeSet, $: $, $$: $$, mostrarToasts: mostrarToasts,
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
