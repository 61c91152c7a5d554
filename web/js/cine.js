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
  };
})();
