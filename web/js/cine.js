// The AI Film window parts and the film job.
//
// The film viewer, F.cine.openFilm(id, el): the film's facts, its page in a
// frame of the preview server driven through the page's bridge (play, pause,
// a time slider, the film's preview audio), its editable files with
// "Guardar", the render with its live log and the copy's path, and "Pedir un
// ajuste" with a still of the frame shown. The bridge answers only this
// window, and this window listens only to the frame's own origin.
//
// The film job (section "Film job" below): the one AI Film production the
// program follows, read from the state's raviDOR.cine; its row in the
// requests list, its view in the tab's main area (the plan's scenes, the
// sample stills, the voice, "Crear y renderizar", the progress and the
// finished film) and the actions on it through POST /api/ai-film.
(function () {
  'use strict';

  // ---- Film job: pure rules (exported to Node) ----
  var ESTADOS_CINE = {
    esperando: 'Esperando el guion',
    escribiendo: 'Codex escribe el guion',
    'revisión': 'Guion para revisar',
    fallo: 'Codex no terminó el guion',
    produciendo: 'Produciendo la película',
    renderizando: 'Renderizando la película',
    listo: 'Película lista',
    error: 'La producción se detuvo',
  };
  var CINE_TRABAJA = ['escribiendo', 'produciendo', 'renderizando'];
  var VOZ_EN_LINEA = /^[a-z]{2,3}-[A-Z]{2}-[A-Za-z]+Neural$/;

  function jobDeEstado(S) { return (S && S.raviDOR && S.raviDOR.cine) || null; }
  // The job linked to a request: the link's job when it belongs to that
  // request and is not finished.
  function vinculoDe(S, id) {
    var c = jobDeEstado(S);
    return c && id && c.pedidoId === id && c.estado !== 'listo' ? c : null;
  }
  function estadoCine(job) {
    if (!job) return '';
    if (job.estado === 'esperando' && job.codex) return ESTADOS_CINE.escribiendo;
    return ESTADOS_CINE[job.estado] || String(job.estado || '');
  }
  // The dot of the job's row, in the requests' visual states.
  function puntoCine(job) {
    if (CINE_TRABAJA.indexOf(job.estado) >= 0) return 'en_curso';
    if (job.estado === 'fallo' || job.estado === 'error') return 'error';
    if (job.estado === 'revisión') return 'necesita_respuesta';
    if (job.estado === 'listo') return 'hecho';
    return 'pendiente';
  }
  function esFilm(id) { return /^AI-Film-[a-f0-9]{16}$/.test(String(id || '')); }
  // What the job is about: the plan's title, else the request's topic or
  // the first line of the text typed in the window.
  function tituloCine(job) {
    if (!job) return '';
    if (job.plan && String(job.plan.titulo || '').trim()) return String(job.plan.titulo).trim();
    var p = String(job.pedido || '').trim();
    if (p.charAt(0) === '{') {
      try {
        var o = JSON.parse(p);
        var b = o && o.pelicula;
        var t = b && String(b.topic || b.name || '').trim();
        if (t) return t.split('\n')[0];
      } catch (e) { /* a text typed in the window */ }
    }
    if (p) return p.split('\n')[0];
    return 'Película de AI Film';
  }
  // A voice the production accepts: the online ones only with consent.
  function vozEnLinea(voz) { return VOZ_EN_LINEA.test(String(voz || '')); }
  function vozAceptada(voz, enLinea) {
    voz = String(voz || '');
    if (voz === 'local-es' || voz === 'sin' || /^chatterbox:/.test(voz) || /^voicebox:/.test(voz)) return true;
    return vozEnLinea(voz) && !!enLinea;
  }
  // The scenes as the review lists them.
  function escenasCine(plan) {
    return ((plan && plan.escenas) || []).map(function (e, i) {
      var original = e.imagen === 'original';
      return {
        n: i + 1, titulo: String(e.titulo || ''), texto: String(e.texto || ''), segundos: Number(e.segundos) || 0,
        original: original, imagen: original ? '' : String(e.imagen || ''), estilo: String(e.estilo || ''),
        capas: (e.capas || []).length,
      };
    });
  }
  function segundosCine(plan) {
    return escenasCine(plan).reduce(function (a, e) { return a + e.segundos; }, 0);
  }
  // The stills' answer (content items: a text item, then its images, per
  // scene) as groups of a scene with its stills.
  function muestrasCine(items) {
    var grupos = [];
    (items || []).forEach(function (it) {
      if (!it) return;
      if (it.type === 'text') {
        var d = {};
        try { d = JSON.parse(it.text) || {}; } catch (e) { d = { estado: String(it.text || '') }; }
        grupos.push({ escena: d.escena, tecnica: d.tecnica || '', alcance: d.alcance || '', segundos: d.segundos || [], estado: d.estado || '', fotos: [] });
        return;
      }
      if (it.type === 'image' && grupos.length && /^image\/(jpeg|png)$/.test(it.mimeType || '')) {
        var g = grupos[grupos.length - 1];
        g.fotos.push({ src: 'data:' + it.mimeType + ';base64,' + String(it.data || ''), t: g.segundos[g.fotos.length] || '' });
      }
    });
    return grupos;
  }
  // Whether "Crear y renderizar" may be pressed: a plan under review (or a
  // failed production to run again), and the stills seen when a storyboard
  // was asked for.
  function puedeCrear(job, vistas) {
    if (!job || !job.plan) return false;
    if (job.estado !== 'revisión' && job.estado !== 'error') return false;
    return !job.storyboard || !!vistas;
  }
  // How far production has gone, 0 to 1, or null while it cannot be told.
  function avanceCine(job) {
    if (!job) return null;
    if (job.estado === 'listo') return 1;
    if (job.estado === 'renderizando') return null;
    if (job.estado !== 'produciendo') return null;
    var m = /(\d+) de (\d+)/.exec(String(job.detalle || ''));
    if (!m || !(Number(m[2]) > 0)) return 0;
    return Math.max(0, Math.min(1, (Number(m[1]) - 1) / Number(m[2])));
  }
  // The job's key: what the view and the list draw from.
  function claveCine(job) {
    return job ? [job.id, job.estado, job.detalle || '', job.proyecto || '', job.plan ? 1 : 0, job.storyboard ? 1 : 0].join('|') : '';
  }

  var puroCine = {
    vinculoDe: vinculoDe, estadoCine: estadoCine, puntoCine: puntoCine, esFilm: esFilm, tituloCine: tituloCine,
    vozEnLinea: vozEnLinea, vozAceptada: vozAceptada, escenasCine: escenasCine, segundosCine: segundosCine,
    muestrasCine: muestrasCine, puedeCrear: puedeCrear, avanceCine: avanceCine, claveCine: claveCine,
  };
  if (typeof module === 'object' && module.exports) { module.exports = puroCine; return; }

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
      F.puente.ordenar(fr.contentWindow, v.origin, cmd, id, t);
    });
  }

  function onMessage(ev) {
    if (!v || !v.origin) return;
    var fr = $('#cnFrame', v.el);
    var m = fr && F.puente.respuesta(ev, fr.contentWindow, v.origin);
    if (!m) return;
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
    return (f.manifestError ? '<p class="cn-manifiesto-error" role="alert">' + esc(f.manifestError) + '</p>' : '') +
      '<p class="muted">' + parts.join(' · ') + '</p>' + (f.notes ? '<p class="cn-notas">' + esc(f.notes) + '</p>' : '');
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
      '<div id="cnPropuesta"></div>' + (d.files || []).map(editorHTML).join('') + '<div id="cnRender"></div></div>';
    v.origin = d.previewUrl ? new URL(d.previewUrl).origin : '';
    showTime(0);
    drawRender();
    frases.visor();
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
      if (await frases.actuar(a)) return;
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

  // ---- Film job ----
  // The view of the link's job in the tab's main area. There is at most one
  // job, and proposing a plan gives it a new id, so the view follows the
  // link's job, whatever id it was opened with.
  var cv = null; // el, key drawn, voice, consent, stills, voices, busy flags

  function rutaCine(json) { return F.api('/api/ai-film', { json: json }); }
  function jobActual() { return jobDeEstado(F.S); }
  function vistaCine() { return !!(cv && cv.el && document.body.contains(cv.el) && cv.el.querySelector('.cj')); }

  function filaCine(job, on) {
    if (!job) return '';
    var det = job.detalle && CINE_TRABAJA.indexOf(job.estado) >= 0 ? ' · <span>' + esc(job.detalle) + '</span>' : '';
    return '<button class="cl-item cj-fila' + (on ? ' on' : '') + '" data-cine="' + esc(job.id) + '">' +
      '<span class="dot dot-' + esc(puntoCine(job)) + '"></span><span class="cl-t" translate="no">' + esc(tituloCine(job)) + '</span>' +
      '<span class="cl-s muted"><span>' + esc(estadoCine(job)) + '</span>' + det + '</span></button>';
  }

  // The voices offered: none, the local Spanish voice, the person's own
  // voices (Chatterbox and Voicebox, once the catalogue answered) and the
  // online ones, which need the consent box.
  function opcionesVozCine() {
    var sel = function (x) { return x === cv.voz ? ' selected' : ''; };
    var out = '<option value="sin"' + sel('sin') + '>' + esc('Sin voz') + '</option>' +
      '<option value="local-es"' + sel('local-es') + '>' + esc('Español local') + '</option>';
    var vs = cv.voces || {};
    var c = vs.chatterbox || {};
    var cbListo = !!c.instalado && !!(c.modelos && c.modelos['es-latam'] && c.modelos['es-latam'].listo);
    var propias = [];
    if (cbListo) (c.voces || []).forEach(function (m) { propias.push(['chatterbox:' + m, m]); });
    if (vs.voicebox && vs.voicebox.abierto) (vs.voicebox.perfiles || []).forEach(function (p) { propias.push(['voicebox:' + p.nombre, p.nombre]); });
    if (propias.length) {
      out += '<optgroup label="' + esc('Tus voces') + '">' + propias.map(function (p) {
        return '<option value="' + esc(p[0]) + '"' + sel(p[0]) + ' translate="no">' + esc(p[1]) + '</option>';
      }).join('') + '</optgroup>';
    }
    var online = (F.voz && F.voz.sinteticas) || [];
    out += '<optgroup label="' + esc('En línea · Microsoft') + '">' + online.map(function (s) {
      return '<option value="' + esc(s.voz) + '"' + sel(s.voz) + '>' + esc(s.nombre) + '</option>';
    }).join('') + '</optgroup>';
    return out;
  }

  function escenasHTML(job) {
    var es = escenasCine(job.plan);
    var p = job.plan;
    return '<section class="card cj-plan"><h3>' + esc('Guion') + '</h3><p class="muted"><span>' + esc(es.length === 1 ? '1 escena' : es.length + ' escenas') + '</span> · ' +
      esc(F.num(segundosCine(p), 1)) + ' s · ' + esc(p.formato || '') + '</p><ol class="cj-escenas">' +
      es.map(function (e) {
        var pic = e.original
          ? '<span>' + esc('Dibujo original') + '</span>' + (e.estilo ? ' · <span translate="no">' + esc(e.estilo) + '</span>' : '')
          : '<span>' + esc('Ilustración') + '</span> · <span translate="no">' + esc(e.imagen) + '</span>';
        return '<li class="cj-escena" data-n="' + e.n + '"><div class="cj-escena-cab"><b translate="no">' + esc(e.titulo) + '</b>' +
          '<span class="muted">' + esc(String(e.segundos)) + ' s · ' + pic + '</span></div>' +
          (e.texto ? '<p class="cj-texto" translate="no">' + esc(e.texto) + '</p>' : '<p class="muted cj-texto">' + esc('Sin locución') + '</p>') + '</li>';
      }).join('') + '</ol></section>';
  }

  function fotosHTML() {
    var m = cv.muestras;
    if (!m || !m.grupos) return '';
    return m.grupos.map(function (g) {
      return '<div class="cj-grupo"><p><b>' + esc('Escena') + ' ' + esc(String(g.escena || '')) + '</b>' +
        (g.tecnica ? ' · <span translate="no">' + esc(g.tecnica) + '</span>' : '') + '</p>' +
        '<div class="cj-fotos">' + g.fotos.map(function (f) {
          return '<figure><img class="cj-foto" src="' + esc(f.src) + '" alt=""><figcaption class="muted">' + esc(String(f.t)) + ' s</figcaption></figure>';
        }).join('') + '</div>' + (g.estado ? '<p class="ayuda cj-muestra-estado">' + esc(g.estado) + '</p>' : '') + '</div>';
    }).join('');
  }

  function revisionHTML(job) {
    var vistas = !!(cv.muestras && cv.muestras.id === job.id && cv.muestras.grupos);
    var listo = puedeCrear(job, vistas);
    var enLinea = vozEnLinea(cv.voz);
    var aceptada = vozAceptada(cv.voz, cv.enLinea);
    var h = '<section class="card cj-muestras"><h3>' + esc('Muestras') + '</h3>' +
      '<p class="ayuda">' + esc(job.storyboard ? 'Pediste un storyboard: mira las muestras antes de crear la película.' : 'Tres fotogramas sin locución de la primera escena, con el motor real.') + '</p>' +
      '<button class="btn" data-cj="muestras"' + (cv.pidiendo ? ' disabled' : '') + '>' + esc(cv.pidiendo ? 'Dibujando las muestras…' : 'Ver muestras') + '</button>' +
      '<div id="cjFotos">' + fotosHTML() + '</div></section>';
    h += '<section class="card cj-voz"><h3>' + esc('Voz') + '</h3><div class="gen-fila"><select id="cjVoz">' + opcionesVozCine() + '</select></div>' +
      (enLinea ? '<label class="campo-switch" id="cjConsiente"><input type="checkbox" id="cjEnLinea"' + (cv.enLinea ? ' checked' : '') + '>' +
        '<span>' + esc('Acepto enviar el texto de la narración por internet a Microsoft para narrarlo.') + '</span></label>'
        : '<p class="ayuda">' + esc(cv.voz === 'sin' ? 'La película se hará sin narración.' : 'El texto se narra en tu equipo.') + '</p>') +
      '<div class="dl-acciones"><button class="btn btn-primario" data-cj="crear"' + (listo && aceptada && !cv.enviando ? '' : ' disabled') + '>' +
      esc(cv.enviando ? 'Enviando…' : 'Crear y renderizar') + '</button>' +
      (!listo && job.storyboard ? '<span class="ayuda">' + esc('Primero mira las muestras.') + '</span>' : '') +
      (listo && !aceptada ? '<span class="ayuda">' + esc('Confirma si quieres enviar el texto por internet.') + '</span>' : '') + '</div></section>';
    return h;
  }

  function dibujarCine() {
    if (!cv || !cv.el) return;
    var job = jobActual();
    cv.clave = claveCine(job);
    if (!job) {
      cv.el.innerHTML = '<div class="cj cj-vacia"><h2>' + esc('AI Film') + '</h2><p class="muted">' + esc('No hay una película en preparación.') + '</p></div>';
      return;
    }
    if (cv.muestras && cv.muestras.id !== job.id) cv.muestras = null;
    var trabaja = CINE_TRABAJA.indexOf(job.estado) >= 0;
    var h = '<div class="cj" data-estado="' + esc(job.estado) + '"><header><h2 translate="no">' + esc(tituloCine(job)) + '</h2>' +
      '<div class="cl-meta"><span class="dot dot-' + esc(puntoCine(job)) + '"></span> <span id="cjEstado">' + esc(estadoCine(job)) + '</span>' +
      ' <span class="tag">' + esc(job.codex ? 'Codex' : 'RaviDOR') + '</span>' +
      (job.pedidoId ? ' <button class="btn btn-sm" data-cj="pedido">' + esc('Ver pedido') + '</button>' : '') + '</div></header>';
    if (job.detalle) h += '<p class="cl-line" id="cjDetalle">' + esc(job.detalle) + '</p>';
    if (job.estado === 'produciendo' || job.estado === 'renderizando') {
      var a = avanceCine(job);
      h += '<div class="cj-avance"><progress id="cjAvance" max="1"' + (a == null ? '' : ' value="' + a + '"') + '></progress></div>';
    }
    if (job.estado === 'esperando' && !job.codex) {
      h += '<p class="cl-line">' + esc('Pide en RaviDOR que escriba el guion de esta película. Su propuesta aparecerá aquí para que la revises.') + '</p>';
      if (job.pedido && !job.pedidoId) h += '<section class="card"><h3>' + esc('Tu pedido') + '</h3><p translate="no">' + esc(job.pedido) + '</p></section>';
    }
    if (job.plan) h += escenasHTML(job);
    if (job.plan && (job.estado === 'revisión' || job.estado === 'error')) h += revisionHTML(job);
    h += '<div class="dl-acciones cj-acciones">';
    if (job.estado === 'listo' && job.proyecto) h += '<button class="btn btn-primario" data-cj="pelicula">' + esc('Ver película') + '</button>';
    if (!trabaja || job.estado === 'escribiendo') {
      h += '<button class="btn" data-cj="descartar">' + esc(job.estado === 'escribiendo' ? 'Detener Codex' : 'Descartar') + '</button>';
    }
    cv.el.innerHTML = h + '</div></div>';
    var sel = $('#cjVoz', cv.el);
    if (sel) sel.value = cv.voz;
  }

  async function cargarVoces() {
    if (cv.voces || cv.cargandoVoces) return;
    cv.cargandoVoces = true;
    var mio = cv;
    try { mio.voces = await F.api('/api/voces'); } catch (e) { mio.voces = {}; }
    mio.cargandoVoces = false;
    if (cv === mio && vistaCine() && $('#cjVoz', cv.el)) {
      $('#cjVoz', cv.el).innerHTML = opcionesVozCine();
      $('#cjVoz', cv.el).value = cv.voz;
    }
  }

  // Shows the link's job in el (the tab's main area); without el, opens
  // the AI Film tab on it.
  function verCine(id, el) {
    if (!el) { F.switchTab('claude', { cine: id || '' }); return; }
    if (!cv || cv.el !== el) cv = { el: el, voz: 'local-es', enLinea: false, muestras: null, voces: null, pidiendo: false, enviando: false };
    dibujarCine();
    cargarVoces();
  }

  async function muestrasDe(job) {
    cv.pidiendo = true;
    dibujarCine();
    var mio = cv;
    try {
      var items = await rutaCine({ accion: 'muestras', id: job.id });
      mio.muestras = { id: job.id, grupos: muestrasCine(items) };
    } catch (e) {
      F.toast(e.message, 'err', 9000);
    }
    mio.pidiendo = false;
    if (cv === mio) dibujarCine();
  }

  async function crearCine(job) {
    if (!vozAceptada(cv.voz, cv.enLinea)) {
      F.toast('Elige una voz y confirma si quieres enviar el texto por internet.', 'err', 7000);
      return;
    }
    cv.enviando = true;
    dibujarCine();
    var mio = cv;
    try {
      await rutaCine({ accion: 'producir', id: job.id, plan: job.plan, voz: cv.voz, enLinea: vozEnLinea(cv.voz) && !!cv.enLinea });
    } catch (e) {
      F.toast(e.message, 'err', 9000);
    }
    mio.enviando = false;
    await F.poll(true);
    if (cv === mio) dibujarCine();
  }

  // Discards the job's proposal, stops Codex or releases the request, once
  // confirmed; resolves to whether it was done.
  async function liberarCine(id) {
    var job = jobActual();
    if (!job || (id && job.id !== id)) { await F.poll(true); return false; }
    var codex = job.estado === 'escribiendo';
    var c = await F.confirmBox(
      codex ? '¿Detener a Codex?' : job.pedidoId ? '¿Liberar el pedido?' : '¿Descartar la película?',
      codex ? 'Codex deja de escribir el guion. El pedido queda guardado y puedes volver a abrirlo.'
        : job.pedidoId ? 'Se descarta la preparación de AI Film. El pedido queda guardado y puedes atenderlo con otro asistente.'
          : 'Se descarta la preparación y su guion. Las películas ya creadas se conservan.',
      codex ? 'Detener' : job.pedidoId ? 'Liberar' : 'Descartar', true);
    if (!c || !c.ok) return false;
    try {
      await rutaCine({ accion: 'descartar', id: job.id });
    } catch (e) {
      F.toast(e.message, 'err', 8000);
      await F.poll(true);
      return false;
    }
    await F.poll(true);
    return true;
  }

  // Opens a film request in AI Film: for the chat assistant, or for Codex.
  async function activarCine(pedidoId, codex) {
    await rutaCine({ accion: codex ? 'codex' : 'pedido', id: pedidoId });
    await F.poll(true);
  }

  // ---- Codex ----
  // A failed Codex job written again: the whole plan, or only the layers
  // its kept draft lists (soloCapas).
  async function reintentarCine(id, soloCapas) {
    await rutaCine({ accion: soloCapas ? 'repararCapas' : 'reintentar', id: id });
    await F.poll(true);
  }

  // A new film through RaviDOR from a text; resolves to the route's answer
  // (`directo` with the permanent link, else the `codigo` to give RaviDOR).
  async function nuevoCine(texto, base, estilo, formato) {
    var body = { accion: 'nuevo', pedido: String(texto || '').trim() };
    if (base) body.base = base;
    if (estilo) body.estilo = estilo;
    if (formato) body.formato = formato;
    var r = await rutaCine(body);
    await F.poll(true);
    return r;
  }

  async function actCine(a) {
    var job = jobActual();
    if (!job) return dibujarCine();
    if (a === 'muestras') return muestrasDe(job);
    if (a === 'crear') return crearCine(job);
    if (a === 'descartar') return liberarCine(job.id);
    if (a === 'pelicula') return F.switchTab('claude', { film: job.proyecto });
    if (a === 'pedido') return F.switchTab('claude', { request: job.pedidoId });
  }

  document.addEventListener('click', function (ev) {
    if (!cv || !cv.el || !cv.el.contains(ev.target)) return;
    var el = ev.target.closest('[data-cj]');
    if (!el || el.disabled) return;
    ev.preventDefault();
    actCine(el.dataset.cj);
  });
  document.addEventListener('change', function (ev) {
    if (!cv || !cv.el || !cv.el.contains(ev.target)) return;
    if (ev.target.id === 'cjVoz') { cv.voz = ev.target.value; if (!vozEnLinea(cv.voz)) cv.enLinea = false; dibujarCine(); }
    else if (ev.target.id === 'cjEnLinea') { cv.enLinea = ev.target.checked; dibujarCine(); }
  });
  F.onState(function (S) {
    if (!vistaCine()) return;
    if (claveCine(jobDeEstado(S)) !== cv.clave) dibujarCine();
  });

  // ---- The sample films' phrases for RaviDOR ----
  // A chat proposes a new version of one phrase of a sample film; only the
  // person applies it. The settings' RaviDOR section grants the 15-minute
  // permission (or, when the connector's port is taken, offers manual mode:
  // the task copied for any chat, its JSON answer pasted back), and the film
  // viewer shows the pending proposal for the open film with apply, preview
  // and discard, then undo. The window never keeps the code.
  var frases = (function () {
    var MUESTRAS = { 'Brenk-Plaza': 'La naranja · Plaza 3D', 'Brenk-Dimensional': 'Vi redoziv er uza duzudad' };
    var st = { elegida: '', clave: '', visor: '' };

    function link() { return F.S && F.S.raviDOR; }
    // A text with its {names} filled in.
    function llenar(text, vals) {
      return String(text).replace(/\{([a-z]+)\}/g, function (m, k) { return vals && k in vals ? String(vals[k]) : m; });
    }
    function presentes() {
      return (F.S.films || []).map(function (f) { return f.id; }).filter(function (id) { return MUESTRAS[id]; });
    }
    function control(json) { return F.api('/api/ravidor', { json: json }); }
    async function copiarTexto(text, aviso) {
      try {
        await navigator.clipboard.writeText(text);
        F.toast(aviso, 'ok', 6000);
      } catch (e) {
        await F.promptBox('Copia este texto', text);
      }
    }
    // The link's entry among the chat's tool servers: the portable edition with a link is the RaviDOR test.
    function entrada() { return F.S.dimensional ? 'tolvane-prueba' : 'tolvane'; }

    function estado(R) {
      if (R.propuesta) return 'Hay una propuesta pendiente. Revísala en la película.';
      if (R.directo) return 'Conectado: RaviDOR trabaja con la película.';
      if (R.codigo && R.consultada) return 'En uso: el chat ya leyó las frases.';
      if (R.codigo) return 'Permiso activo.';
      return 'Sin permiso.';
    }
    function peliculaDe(R) {
      if (R.pelicula) return R.pelicula;
      var hay = presentes();
      if (hay.indexOf(st.elegida) < 0) st.elegida = hay[0] || '';
      return st.elegida;
    }
    function hora(iso) {
      var d = new Date(iso);
      return isNaN(d) ? '' : d.toLocaleTimeString(F.locale(), { hour: '2-digit', minute: '2-digit' });
    }

    // The task for any chat: one phrase in two short lines, JSON only, the skeleton and the 12 phrases.
    function tarea(film, c) {
      var lista = c.frases.map(function (f, i) {
        return (i + 1) + '. ' + f.linea + (f.enfasis ? ' / ' + f.enfasis : '');
      }).join('\n');
      var esqueleto = JSON.stringify({ revision: c.revision, numero: 1, linea: '', enfasis: '' });
      return llenar('Escribe una versión nueva de una de las 12 frases de la película «{titulo}»: dos líneas de hasta 24 caracteres cada una, «linea» y «enfasis» (la segunda puede quedar vacía).', { titulo: MUESTRAS[film] }) + '\n' +
        'Responde solo con JSON, sin ningún otro texto, con esta forma:' + '\n' + esqueleto + '\n\n' +
        'Frases actuales:' + '\n' + lista;
    }
    // The text the person pastes into the chat: the film, the connector, the code and its tools.
    function conexion(R) {
      return llenar('Prueba de Tolvane con la película «{titulo}».', { titulo: MUESTRAS[R.pelicula] || R.pelicula }) + '\n' +
        llenar('Usa el conector {entrada} con este código temporal: {codigo}. No repitas el código en tus respuestas.', { entrada: entrada(), codigo: R.codigo }) + '\n' +
        (R.control ? 'Usa consultar_naranja, después proponer_frase, y usar_brenk para los controles de la ventana.'
          : 'Usa consultar_naranja y después proponer_frase.');
    }
    // The pasted answer without a surrounding code fence, as JSON.
    function leerPegado(text) {
      var m = /^\s*```[A-Za-z]*\s*\n?([\s\S]*?)\n?\s*```\s*$/.exec(text);
      return JSON.parse(m ? m[1] : text);
    }

    function ajustesHTML(R, film) {
      var hay = presentes();
      var html = '<div class="campo"><span>' + esc('Frases de las películas de muestra') + '</span>' +
        '<p class="linea-estado" id="frEstado">' + esc(estado(R)) + '</p>';
      if (R.pelicula) {
        html += '<p id="frPelicula">' + esc('Película') + ': ' + esc(MUESTRAS[R.pelicula] || R.pelicula) + '</p>';
      } else if (hay.length) {
        html += '<label class="linea">' + esc('Película') + ' <select id="frElegir">' + hay.map(function (id) {
          return '<option value="' + esc(id) + '"' + (id === film ? ' selected' : '') + '>' + esc(MUESTRAS[id]) + '</option>';
        }).join('') + '</select></label>';
      } else {
        return html + '<p class="ayuda" id="frSinMuestras">' + esc('No hay películas de muestra en la carpeta de trabajo.') + '</p></div>';
      }
      if (R.codigo) {
        html += '<p id="frPermiso"><span>' + esc(R.control ? 'Frases y controles' : 'Solo frases') + '</span> · <span>' +
          esc(llenar('hasta las {hora}', { hora: hora(R.hasta) })) + '</span></p>' +
          '<div class="linea"><button class="btn btn-sm" id="frConexion">' + esc('Copiar conexión para el chat') + '</button>' +
          '<button class="btn btn-sm" id="frCerrar">' + esc('Cerrar permiso') + '</button></div>';
      } else if (!R.propuesta && !R.directo) {
        if (R.puerto) {
          html += '<div class="linea"><button class="btn btn-sm" id="frSoloFrases">' + esc('Permitir solo frases') + '</button>' +
            '<button class="btn btn-sm" id="frControles">' + esc('Permitir frases y controles') + '</button></div>' +
            '<p class="ayuda">' + esc('El permiso dura 15 minutos.') + '</p>';
        } else {
          html += '<p class="ayuda aviso" id="frOcupado">' + esc('La conexión local está ocupada por otra copia de Tolvane: usa el modo manual.') + '</p>';
        }
        html += '<p class="ayuda">' + esc('Modo manual: copia la tarea en cualquier chat y pega aquí su respuesta.') + '</p>' +
          '<div class="linea"><button class="btn btn-sm" id="frCopiar">' + esc('Copiar tarea para el chat') + '</button></div>' +
          '<textarea id="frRespuesta" rows="4" placeholder="' + esc('Pega aquí la respuesta del chat') + '"></textarea>' +
          '<div class="linea"><button class="btn btn-sm btn-primario" id="frPegar">' + esc('Enviar la propuesta') + '</button></div>';
      }
      return html + '</div>';
    }

    async function accion(json, ok) {
      try {
        var r = await control(json);
        if (ok) F.toast(ok, 'ok', 4000);
        await F.poll(true);
        return r;
      } catch (e) {
        F.toast(e.message, 'err', 8000);
        return null;
      }
    }

    function ajustes() {
      var box = $('#ravidorFrases');
      var R = link();
      if (!box) return;
      box.hidden = !R;
      if (!R) { box.innerHTML = ''; st.clave = ''; return; }
      var film = peliculaDe(R);
      var clave = JSON.stringify([R.pelicula, R.codigo, R.control, R.hasta, R.consultada, R.directo, R.puerto, !!R.propuesta, presentes(), film]);
      if (clave === st.clave && box.firstChild) return;
      // A half-typed answer survives a redraw.
      var escrito = $('#frRespuesta', box) ? $('#frRespuesta', box).value : '';
      st.clave = clave;
      box.innerHTML = ajustesHTML(R, film);
      var on = function (id, fn) { var el = $('#' + id, box); if (el) el.onclick = fn; };
      if ($('#frRespuesta', box)) $('#frRespuesta', box).value = escrito;
      var elegir = $('#frElegir', box);
      if (elegir) elegir.onchange = function () { st.elegida = elegir.value; ajustes(); };
      on('frSoloFrases', function () { accion({ accion: 'autorizar', pelicula: film, control: false }, 'Permiso concedido por 15 minutos.'); });
      on('frControles', function () { accion({ accion: 'autorizar', pelicula: film, control: true }, 'Permiso concedido por 15 minutos.'); });
      on('frCerrar', function () { accion({ accion: 'cerrar', pelicula: film }, 'Permiso cerrado.'); });
      on('frConexion', function () { copiarTexto(conexion(link()), 'Conexión copiada. Pégala en el chat.'); });
      on('frCopiar', async function () {
        var c = await accion({ accion: 'copiar', pelicula: film });
        if (c) await copiarTexto(tarea(film, c), 'Tarea copiada. Pégala en el chat y trae aquí su respuesta.');
      });
      on('frPegar', async function () {
        var area = $('#frRespuesta', box);
        var manual;
        try { manual = leerPegado(area.value); } catch (e) { return F.toast('Pega solo la propuesta en JSON.', 'err', 6000); }
        if (await accion({ accion: 'pegar', pelicula: film, manual: manual }, 'Propuesta recibida. Revísala en la película.')) {
          area.value = '';
          st.clave = '';
          ajustes();
        }
      });
    }

    // The viewer's part: the pending proposal for the open film, or the undo after applying one.
    function visor() {
      var box = v && v.el && $('#cnPropuesta', v.el);
      if (!box) return;
      var R = link();
      var p = R && R.propuesta && R.propuesta.pelicula === v.id ? R.propuesta : null;
      var u = R && !p && R.deshacer && R.deshacer.pelicula === v.id ? R.deshacer : null;
      var clave = JSON.stringify([p, u]);
      if (clave === st.visor && (box.firstChild || (!p && !u))) return;
      st.visor = clave;
      if (!p && !u) { box.innerHTML = ''; return; }
      var linea = function (f) { return esc(f.linea) + (f.enfasis ? ' <b>' + esc(f.enfasis) + '</b>' : ''); };
      if (p) {
        box.innerHTML = '<section class="card cn-propuesta"><h4>' + esc(llenar('Propuesta para la frase {n}', { n: p.numero })) + '</h4>' +
          '<p class="muted">' + esc('Antes') + ': <span id="cnAntes">' + linea(p.antes) + '</span></p>' +
          '<p>' + esc('Después') + ': <span id="cnDespues">' + linea(p.despues) + '</span></p>' +
          '<button class="btn btn-primario" data-cn="frAplicar">' + esc('Aplicar') + '</button> ' +
          '<button class="btn" data-cn="frVer">' + esc('Ver en la vista previa') + '</button> ' +
          '<button class="btn" data-cn="frDescartar">' + esc('Descartar') + '</button></section>';
      } else {
        box.innerHTML = '<section class="card cn-propuesta"><h4>' + esc(llenar('Frase {n} cambiada', { n: u.numero })) + '</h4>' +
          '<p>' + linea(u.despues) + '</p><p class="ayuda">' + esc('Vuelve a renderizar la película para que el video tenga la frase nueva.') + '</p>' +
          '<button class="btn" data-cn="frDeshacer">' + esc('Deshacer') + '</button></section>';
      }
    }
    // The viewer's buttons of this part; true when a is one of them.
    async function actuar(a) {
      var R = link();
      var p = R && R.propuesta, u = R && R.deshacer;
      var id = v.id;
      if (a === 'frVer' && p) { stopLoop(); draw(p.despues.segundo + 0.05); return true; }
      var pide = a === 'frAplicar' && p ? { accion: 'aplicar', id: p.id }
        : a === 'frDescartar' && p ? { accion: 'descartar', id: p.id }
          : a === 'frDeshacer' && u ? { accion: 'deshacer', id: u.id } : null;
      if (!pide) return a.indexOf('fr') === 0;
      pide.pelicula = id;
      var aviso = a === 'frAplicar' ? 'Frase aplicada. Vuelve a renderizar la película.' : a === 'frDeshacer' ? 'Frase restaurada.' : 'Propuesta descartada.';
      var r = await accion(pide, aviso);
      // The phrase file changed: the editors and the page read it again.
      if (r && a !== 'frDescartar' && v && v.id === id) await openFilm(id, v.el);
      return true;
    }

    // A change of the open film handed to RaviDOR as the assignment, or copied for any chat.
    async function ajuste(target, comment, from, to) {
      var text = llenar('Ajuste de la película «{nombre}» ({id}), de {desde} s a {hasta} s:', {
        nombre: (target && target.name) || '', id: (target && target.id) || '', desde: Number(from).toFixed(1), hasta: Number(to).toFixed(1),
      }) + '\n' + comment;
      var R = link();
      if (R && R.conectado) {
        var r = await accion({ accion: 'encargo', encargo: text }, 'Listo. Pide en RaviDOR que atienda el ajuste.');
        return !!r;
      }
      await copiarTexto(text, 'Copiado. Pégalo en RaviDOR.');
      return true;
    }

    return { ajustes: ajustes, visor: visor, actuar: actuar, ajuste: ajuste };
  })();
  F.onState(function () {
    frases.ajustes();
    if (v && v.data && document.body.contains(v.el)) frases.visor();
  });

  F.cine = {
    openFilm: openFilm,
    ajuste: frases.ajuste,
    ajustes: frases.ajustes,
    // Leaving the viewer pauses the film.
    hide: function () { stopLoop(); },
    ocupada: ocupada,
    sinGuardar: sinGuardar,
    // The film job.
    vinculo: function (id) { return vinculoDe(F.S, id); },
    estado: estadoCine,
    fila: filaCine,
    ver: verCine,
    liberar: liberarCine,
    activar: activarCine,
    reintentar: reintentarCine,
    nuevo: nuevoCine,
    esFilm: esFilm,
    reglas: puroCine,
  };
})();
