// The AI Film window parts and the film job.
//
// The film viewer, F.cine.openFilm(id, el): the film's facts, its page in a
// frame of the preview server driven through the page's bridge (play, pause,
// a time slider, the film's preview audio), its editable files with
// "Guardar", the render with its live log and the copy's path, and "Pedir un
// ajuste" with a still of the frame shown. The bridge answers only this
// window, and this window listens only to the frame's own origin.
(function () {
  'use strict';
  var F = window.F;
  var esc = F.esc;
  var $ = function (sel, el) { return (el || document).querySelector(sel); };

  // ---- Film viewer ----
  var v = null; // the open film: id, el, data, frame origin, time, playing

  function stopLoop() {
    if (!v) return;
    v.playing = false;
    if (v.raf) cancelAnimationFrame(v.raf);
    v.raf = 0;
    var a = $('#cnAudio', v.el);
    if (a) a.pause();
    var b = $('#cnPlay', v.el);
    if (b) b.textContent = 'Reproducir';
  }

  // A command to the page; resolves with its answer (or null after 10 s).
  function orden(cmd, t) {
    return new Promise(function (ok) {
      var fr = v && $('#cnFrame', v.el);
      if (!fr || !fr.contentWindow) return ok(null);
      var id = ++v.seq;
      v.pending[id] = ok;
      setTimeout(function () { if (v && v.pending[id]) { delete v.pending[id]; ok(null); } }, 10000);
      fr.contentWindow.postMessage({ __brenk: 1, cmd: cmd, id: id, t: t }, v.origin);
    });
  }

  function onMessage(ev) {
    if (!v || !v.origin || ev.origin !== v.origin) return;
    var fr = $('#cnFrame', v.el);
    if (!fr || ev.source !== fr.contentWindow) return;
    var m = ev.data;
    if (!m || m.__brenk !== 1) return;
    if (m.type === 'ready') {
      v.dur = Number(m.dur) || (v.data.film.duration || 0);
      v.ready = true;
      var s = $('#cnTime', v.el);
      if (s) { s.max = String(v.dur); s.disabled = false; }
      $('#cnPlay', v.el).disabled = false;
      $('#cnState', v.el).textContent = '';
      draw(v.t);
      return;
    }
    if (m.type === 'error' && !m.id) { $('#cnState', v.el).textContent = m.text || ''; return; }
    if (m.id && v.pending[m.id]) {
      var done = v.pending[m.id];
      delete v.pending[m.id];
      done(m);
    }
  }

  function showTime(t) {
    var s = $('#cnTime', v.el);
    if (s) s.value = String(t);
    var l = $('#cnClock', v.el);
    if (l) l.textContent = F.fmtTime(t) + ' / ' + F.fmtTime(v.dur || 0);
  }
  function draw(t) {
    v.t = t;
    showTime(t);
    if (v.ready && !v.busy) {
      v.busy = true;
      orden('render', t).then(function () { if (v) v.busy = false; });
    }
  }

  function play() {
    if (!v || !v.ready) return;
    if (v.playing) return stopLoop();
    v.playing = true;
    $('#cnPlay', v.el).textContent = 'Pausa';
    var a = $('#cnAudio', v.el);
    if (v.t >= v.dur - 0.05) v.t = 0;
    var t0 = performance.now() - v.t * 1000;
    if (a) { a.currentTime = v.t; a.play().catch(function () {}); }
    var tick = function () {
      if (!v || !v.playing) return;
      var t = a && !a.paused ? a.currentTime : (performance.now() - t0) / 1000;
      if (t >= v.dur) { draw(v.dur); stopLoop(); return; }
      draw(t);
      v.raf = requestAnimationFrame(tick);
    };
    v.raf = requestAnimationFrame(tick);
  }

  function factsHTML(f) {
    var parts = [];
    if (f.style) parts.push(esc('Estilo') + ': ' + esc(f.style));
    if (f.duration) parts.push(esc('Duración') + ': ' + esc(F.fmtTime(f.duration, 0)));
    if (f.size) parts.push(esc('Tamaño') + ': ' + esc(f.size) + (f.fps ? ' · ' + f.fps + ' fps' : ''));
    return '<p class="muted">' + parts.join(' · ') + '</p>' + (f.notes ? '<p class="cn-notas">' + esc(f.notes) + '</p>' : '');
  }

  function editorHTML(e, i) {
    var body;
    if (e.kind === 'texts' && Array.isArray(e.content)) {
      body = e.content.map(function (txt, j) {
        return '<input class="cn-texto" data-i="' + j + '" value="' + esc(typeof txt === 'string' ? txt : JSON.stringify(txt)) + '">';
      }).join('');
    } else {
      body = '<textarea class="cn-json" rows="8">' + esc(JSON.stringify(e.content, null, 2)) + '</textarea>';
    }
    return '<section class="card cn-editable" data-e="' + i + '"><h4>' + esc(e.label || e.file) + '</h4>' +
      (e.note ? '<p class="ayuda">' + esc(e.note) + '</p>' : '') + body +
      '<button class="btn" data-cn="guardar" data-e="' + i + '">' + esc('Guardar') + '</button></section>';
  }

  function renderHTML(f) {
    var r = f.render;
    var running = r && r.running;
    var html = '<section class="card cn-render"><h4>' + esc('Render') + '</h4>' +
      '<button class="btn btn-primario" data-cn="renderizar"' + (running || !f.hasBuild ? ' disabled' : '') + '>' + esc('Renderizar') + '</button> ' +
      '<button class="btn" data-cn="detener"' + (running ? '' : ' disabled') + '>' + esc('Detener') + '</button>';
    if (r && r.error) html += '<p class="err cn-error">' + esc(r.error) + '</p>';
    if (r && r.output) html += '<p class="cn-copia">' + esc('Copia') + ': <a href="#" data-cn="abrir">' + esc(r.output) + '</a></p>';
    if (r && r.log && r.log.length) html += '<pre class="cn-log">' + esc(r.log.join('\n')) + '</pre>';
    return html + '</section>';
  }

  function drawRender() {
    if (!v || !v.data) return;
    var box = $('#cnRender', v.el);
    if (box) box.innerHTML = renderHTML(v.data.film);
    var log = box && $('.cn-log', box);
    if (log) log.scrollTop = log.scrollHeight;
  }

  function drawViewer() {
    var d = v.data, f = d.film;
    var audio = f.previewAudio ? '<audio id="cnAudio" preload="auto" src="' + esc(F.withT('/api/films/' + encodeURIComponent(f.id) + '/audio')) + '"></audio>' : '';
    var frame = d.previewUrl
      ? '<iframe id="cnFrame" class="cn-frame" src="' + esc(d.previewUrl) + '" title="' + esc(f.title) + '"></iframe>'
      : '<p class="muted">' + esc(d.previewError || 'Esta película no tiene vista previa.') + '</p>';
    v.el.innerHTML = '<div class="cn-film"><h2>' + esc(f.title) + '</h2>' + factsHTML(f) +
      '<div class="cn-vista">' + frame + audio +
      '<div class="cn-controles"><button class="btn" id="cnPlay" data-cn="play" disabled>' + esc('Reproducir') + '</button>' +
      '<input type="range" id="cnTime" min="0" max="0" step="0.01" value="0" disabled>' +
      '<span id="cnClock" class="muted"></span> <button class="btn" data-cn="ajuste">' + esc('Pedir un ajuste') + '</button></div>' +
      '<p id="cnState" class="muted">' + (d.previewUrl ? esc('Cargando la película…') : '') + '</p></div>' +
      (d.files || []).map(editorHTML).join('') + '<div id="cnRender"></div></div>';
    v.origin = d.previewUrl ? new URL(d.previewUrl).origin : '';
    showTime(0);
    drawRender();
    $('#cnTime', v.el).addEventListener('input', function (ev) { stopLoop(); draw(Number(ev.target.value)); });
  }

  function contentOf(i) {
    var e = v.data.files[i];
    var box = $('.cn-editable[data-e="' + i + '"]', v.el);
    if (e.kind === 'texts' && Array.isArray(e.content)) {
      return Array.prototype.map.call(box.querySelectorAll('.cn-texto'), function (inp) { return inp.value; });
    }
    return JSON.parse($('.cn-json', box).value);
  }

  async function act(a, el) {
    var id = v.id;
    try {
      if (a === 'play') return play();
      if (a === 'guardar') {
        var i = Number(el.dataset.e);
        var content;
        try { content = contentOf(i); } catch (e) { return F.toast('El contenido no es JSON válido', 'err', 5000); }
        await F.api('/api/films/' + encodeURIComponent(id) + '/files', { method: 'PUT', json: { file: v.data.files[i].file, content: content } });
        v.data.files[i].content = content;
        F.toast('Guardado', 'ok', 2500);
        var fr = $('#cnFrame', v.el);
        if (fr && v.data.previewUrl) { v.ready = false; fr.src = fr.src; }
        return;
      }
      if (a === 'renderizar') {
        await F.api('/api/films/' + encodeURIComponent(id) + '/render', { method: 'POST', json: {} });
        return F.poll(true);
      }
      if (a === 'detener') {
        await F.api('/api/films/' + encodeURIComponent(id) + '/render/stop', { method: 'POST', json: {} });
        return F.poll(true);
      }
      if (a === 'abrir') return F.openPath('file', v.data.film.render.output);
      if (a === 'ajuste') {
        stopLoop();
        var shot = v.ready ? await orden('snapshot', v.t) : null;
        var open = F.openNote || (F.modules.claude && F.modules.claude.openNote);
        if (!open) return;
        open({
          target: { type: 'film', id: id, name: v.data.film.title },
          range: { from: Math.max(0, v.t - 1), to: Math.min(v.dur || v.t + 3, v.t + 3) },
          frame: { kind: 'film', data: shot && shot.data, t: v.t },
        });
      }
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    }
  }

  async function openFilm(id, el) {
    if (v) stopLoop();
    v = { id: id, el: el, data: null, origin: '', t: 0, dur: 0, ready: false, playing: false, seq: 0, pending: {}, busy: false };
    var mine = v;
    el.innerHTML = '<p class="muted">' + esc('Cargando la película…') + '</p>';
    try {
      var d = await F.api('/api/films/' + encodeURIComponent(id));
      if (v !== mine) return;
      v.data = d;
      v.dur = d.film.duration || 0;
      drawViewer();
    } catch (e) {
      if (v === mine) el.innerHTML = '<p class="err">' + esc(e.message) + '</p>';
    }
  }

  document.addEventListener('click', function (ev) {
    if (!v || !v.el || !v.el.contains(ev.target)) return;
    var el = ev.target.closest('[data-cn]');
    if (!el) return;
    ev.preventDefault();
    act(el.dataset.cn, el);
  });
  window.addEventListener('message', onMessage);
  F.onState(function (S) {
    if (!v || !v.data || !document.body.contains(v.el)) return;
    var f = (S.films || []).find(function (x) { return x.id === v.id; });
    if (!f) return;
    var before = JSON.stringify(v.data.film.render || null);
    v.data.film = f;
    if (JSON.stringify(f.render || null) !== before) drawRender();
  });

  // ---- Orders of the chat assistant ----
  // With the control permission the assistant asks the window for an action
  // through the link (S.raviDOR.orden). The window takes each order once,
  // carries it out only while it is still the pending one, in time and with
  // the person not busy, and always answers with "resultado": "ok",
  // "bloqueada" or, for a narration whose panel holds another text,
  // "borrador". Nothing is generated, inserted or exported by an order.
  var atendidas = {};
  var CARPETAS = { narrar: 'voz', extraer: 'extraer', efectos: 'efectos', buscar_sonidos: 'openverse' };
  var EN_VISTA = ['ir_a_frase', 'ir_a_segundo', 'reproducir', 'pausa', 'preparar_exportacion', 'volver'];

  // The film on view has edits not saved yet.
  function sinGuardar() {
    if (!v || !v.data || !document.body.contains(v.el)) return false;
    return (v.data.files || []).some(function (e, i) {
      if (!$('.cn-editable[data-e="' + i + '"]', v.el)) return false;
      try { return JSON.stringify(contentOf(i)) !== JSON.stringify(e.content); } catch (x) { return true; }
    });
  }
  // The person is busy: a dialog is open, the film has unsaved edits or a
  // recording runs.
  function ocupada() {
    if (document.querySelector('dialog[open]')) return true;
    if (sinGuardar()) return true;
    var comun = F.tools && F.tools.comun;
    return !!(comun && typeof comun.grabando === 'function' && comun.grabando());
  }
  function pendiente(o) {
    var L = F.S.raviDOR;
    return !!(L && L.orden && L.orden.id === o.id && Date.now() < Date.parse(o.vence));
  }
  function esperar(cond, o) {
    return new Promise(function (ok) {
      (function mirar() {
        if (cond()) return ok(true);
        if (!pendiente(o)) return ok(false);
        setTimeout(mirar, 50);
      })();
    });
  }
  // The permitted film on view and ready, switching to it when needed.
  async function mostrar(peli, o) {
    var visible = function () { return v && v.id === peli && v.data && document.body.contains(v.el) && F.tab === 'claude'; };
    if (!visible()) F.switchTab('claude', { film: peli });
    return esperar(function () { return visible() && v.ready; }, o);
  }
  function vistaActual(peli) {
    if (F.tab === 'biblioteca') {
      var f = F.modules.biblioteca && F.modules.biblioteca.state.folder;
      return ['voz', 'efectos', 'extraer', 'openverse'].indexOf(f) >= 0 ? f : 'biblioteca';
    }
    if (F.tab === 'claude' && v && v.id === peli && document.body.contains(v.el)) return v.playing ? 'reproduciendo' : 'película en pausa';
    return 'biblioteca';
  }
  // Carries out the order: { estado, vista, posicion }.
  async function cumplir(o, peli) {
    var h = o.herramienta;
    if (h === 'pantalla') {
      var t = v && v.id === peli ? v.t : 0;
      return { estado: 'ok', vista: vistaActual(peli), posicion: Math.round(Math.min(24, Math.max(0, t)) * 100) / 100 };
    }
    if (CARPETAS[h]) {
      F.switchTab('biblioteca', CARPETAS[h]);
      if (h !== 'narrar') return { estado: 'ok' };
      var listo = await esperar(function () { return !!document.getElementById('vozTexto'); }, o);
      if (!listo || !F.voz || !pendiente(o)) return { estado: 'bloqueada' };
      return { estado: F.voz.preparar(o.texto || '') };
    }
    if (EN_VISTA.indexOf(h) < 0) return { estado: 'bloqueada' };
    if (!(await mostrar(peli, o)) || !pendiente(o) || ocupada()) return { estado: 'bloqueada' };
    if (h === 'ir_a_frase' || h === 'ir_a_segundo') {
      stopLoop();
      draw(Math.min(Math.max(0, +o.segundo || 0), v.dur || 0));
    } else if (h === 'reproducir') {
      if (!v.playing) play();
    } else if (h === 'pausa') {
      stopLoop();
    } else if (h === 'preparar_exportacion') {
      var b = $('[data-cn="renderizar"]', v.el);
      if (!b || b.disabled) return { estado: 'bloqueada' };
      b.focus();
      if (document.activeElement !== b) return { estado: 'bloqueada' };
    }
    return { estado: 'ok' };
  }
  async function atender(o, peli) {
    atendidas[o.id] = true;
    var pedir = function (extra) {
      return F.api('/api/ravidor', { json: Object.assign({ id: o.id, pelicula: peli }, extra) });
    };
    try { await pedir({ accion: 'tomar' }); } catch (e) { return; }
    var r;
    try {
      r = ocupada() ? { estado: 'bloqueada' } : await cumplir(o, peli);
    } catch (e) {
      r = { estado: 'bloqueada' };
    }
    try { await pedir(Object.assign({ accion: 'resultado' }, r)); } catch (e) { /* the order ended meanwhile */ }
  }
  F.onState(function (S) {
    var L = S.raviDOR;
    var o = L && L.orden;
    if (!o || atendidas[o.id] || !L.control || !L.pelicula) return;
    atender(o, L.pelicula);
  });

  F.cine = {
    openFilm: openFilm,
    // Leaving the viewer pauses the film.
    hide: function () { stopLoop(); },
    ocupada: ocupada,
  };
})();
