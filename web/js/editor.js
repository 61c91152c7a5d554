// The Editor tab. The tab never changes a project by itself: every action
// becomes a batch of edit operations sent to the operations route, and the
// tab replaces its whole copy of the project with the payload that comes
// back.
//
// The file is laid out in sections, one per part of the tab:
//   1. State and helpers        5. Export
//   2. The project copy          6. State poll and progress
//   3. Projects bar and status   7. Keyboard
//   4. Requests to Claude        8. The module
// The preview player, the timeline and the inspector are modules of their
// own (player.js, timeline.js, inspector.js), loaded after this one: each
// adds its entries to F.ed (seek, play, stop, drawPreview, drawOverlay,
// refreshLayerFrames; renderTimeline, zoomAt, drawCabezal; renderInspector,
// removeSelection, split, addMarker, targetTrack and the additions of other
// tabs: addMedia, addSound, addMusic), which this file calls only once the
// page is built.
//
// What the tab uses of the rest of the window, only when it is there:
// F.layers and F.persona (the capture and analysis queues: pending(pid),
// failedFor(pid), progress(key), retry(key), onProgress(fn)), F.editMask,
// F.exportDialog, F.modules.claude.openNote, F.tools and F.estilos.
(function () {
  'use strict';
  var F = window.F;
  var $ = F.$;
  var $$ = F.$$;
  var esc = F.esc;

  // ===================================================================
  // 1. State and helpers
  // ===================================================================
  var MAIN = 'V1';
  var CLAVE = 'brenk.project';
  var E = {
    pid: '', P: null, dur: 0, t: 0, playing: false, sel: null, range: null,
    zoom: 40, fitDone: false, loadedRev: 0, hist: null, render: null,
    layers: [], comps: [], estilo: '', modoSubtitulos: '', track: null, solo: new Set(),
    // An export waiting for animations and analyses: { pid } of its project, with its options.
    exportWhenReady: null, exportOpts: null,
    drag: null, zoneDrag: null, try: null, recMute: false,
  };
  var construido = false;

  // The names of the looks and transitions, from the server's catalogue
  // (GET /catalogos.js, one table each in the program).
  var CATALOGOS = window.BRENK_CATALOGOS || { looks: [], transitions: [] };
  var LOOK_NAMES = {};
  CATALOGOS.looks.forEach(function (l) { LOOK_NAMES[l.key] = l.label; });
  var TRANS_NAMES = {};
  CATALOGOS.transitions.forEach(function (t) { TRANS_NAMES[t.kind] = t.label; });
  var ESCENA_NAMES = { dividir: 'Dividir el cuadro', marco: 'Marco de video corto', cuadricula: 'Cuadrícula', antesdespues: 'Antes y después' };
  var ZONA_NAMES = { blur: 'Desenfoque', pixelate: 'Pixelado', cover: 'Tapado' };
  var PEDIDO_NAMES = {
    pendiente: 'Pendiente', en_curso: 'Claude está trabajando', necesita_respuesta: 'Claude te preguntó algo',
    hecho: 'Hecho', cancelado: 'Cancelado', error: 'Con error',
  };
  var ITEM_KIND = { clip: 'video', overlay: 'video', text: 'text', audio: 'audio', fx: 'fx', layer: 'anim' };
  var IMAGEN = ['jpg', 'jpeg', 'png', 'webp', 'bmp', 'gif', 'tif', 'tiff', 'heic', 'heif'];
  var SONIDO = ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac', 'opus'];

  function kindOf(path) {
    var m = /\.([^./\\]+)$/.exec(String(path || ''));
    var ext = m ? m[1].toLowerCase() : '';
    if (IMAGEN.indexOf(ext) >= 0) return 'image';
    if (SONIDO.indexOf(ext) >= 0) return 'audio';
    return 'video';
  }
  function baseName(p) { return String(p || '').split(/[\\/]/).pop(); }
  function sinExtension(n) { return String(n || '').replace(/\.[^.]+$/, ''); }

  // The clips with their start and end on the sequence, timed by F.ritmo.
  function clipsWithStart() {
    return F.ritmo.layout((E.P && E.P.clips) || []).map(function (l) {
      return Object.assign({}, l.clip, { start: l.start, end: l.end });
    });
  }
  function tracks() { return (E.P && E.P.tracks) || []; }
  function trackOf(item, type) {
    var id = item && item.track;
    if (type === 'clip') id = MAIN;
    return tracks().find(function (tr) { return tr.id === id; }) || null;
  }
  var LISTAS = { clip: 'clips', text: 'texts', audio: 'audio', fx: 'effects', layer: 'layers', overlay: 'overlays', marker: 'markers' };
  function findSel(sel) {
    sel = sel || E.sel;
    if (!sel || !E.P) return null;
    var lista = E.P[LISTAS[sel.type === 'trans' ? 'clip' : sel.type]] || [];
    return lista.find(function (x) { return x.id === sel.id; }) || null;
  }
  function frameURL(t) {
    return F.proyectos.frameURL(E.pid, t);
  }
  function ahora() { return F.tab === 'editor'; }

  // ===================================================================
  // 2. The project copy
  // ===================================================================
  function recordar(pid) {
    try {
      if (pid) localStorage.setItem(CLAVE, pid); else localStorage.removeItem(CLAVE);
    } catch (e) { /* not remembered */ }
  }
  function recordado() {
    try { return localStorage.getItem(CLAVE) || ''; } catch (e) { return ''; }
  }

  var cargando = null;
  var cargandoId = '';   // the project the load under way brings
  var cargas = 0;
  function load(id) {
    id = id || E.pid;
    if (!id) { olvidar(); return Promise.resolve(null); }
    // Only the answer of the latest load counts: an older one arriving late
    // (a poll's reload of the project just left) must not bring it back.
    var n = ++cargas;
    var p = F.proyectos.get(id).then(function (payload) {
      if (n !== cargas) return null;
      setProject(payload);
      return payload;
    }, function () {
      if (n === cargas) olvidar();
      return null;
    }).finally(function () { if (cargando === p) cargando = null; });
    cargando = p;
    cargandoId = id;
    return p;
  }
  function olvidar() {
    E.pid = '';
    E.P = null;
    E.dur = 0;
    E.hist = null;
    E.render = null;
    E.layers = [];
    E.exportWhenReady = null;
    recordar('');
    draw();
  }

  // Applies a payload wholesale.
  function setProject(payload) {
    var p = payload.project;
    var otro = !E.P || E.P.id !== p.id;
    E.hist = payload.history || { undo: 0, redo: 0 };
    E.layers = payload.layers || [];
    E.comps = payload.componentes || [];
    E.estilo = payload.estilo || '';
    E.modoSubtitulos = payload.modoSubtitulos || '';
    E.render = payload.render || null;
    E.P = p;
    E.dur = +payload.duration || 0;
    E.pid = p.id;
    E.loadedRev = p.rev;
    recordar(p.id);
    if (otro) {
      E.t = 0;
      E.sel = null;
      E.range = null;
      E.track = null;
      E.solo.clear();
      E.fitDone = false;
      F.ed.stop();
      // A waiting export belongs to the project it was asked for.
      if (E.exportWhenReady && E.exportWhenReady.pid !== p.id) {
        E.exportWhenReady = null;
        E.exportOpts = null;
      }
    }
    var ids = tracks().map(function (tr) { return tr.id; });
    if (E.track && ids.indexOf(E.track) < 0) E.track = null;
    E.solo.forEach(function (id) { if (ids.indexOf(id) < 0) E.solo.delete(id); });
    E.t = F.clamp(E.t, 0, Math.max(0, E.dur - 0.01));
    if (E.sel && !findSel()) E.sel = null;
    if (E.range && E.range.to > E.dur) E.range = null;
    F.ed.refreshLayerFrames();
    draw();
    F.ed.seek(E.t);
  }

  // Sends one batch made on the copy's revision.
  async function ops(list, notice) {
    if (!E.pid) {
      F.toast('Crea o abre un proyecto primero', 'err', 5000);
      return null;
    }
    // A load that left before this batch answers with the copy the batch
    // replaces: its answer no longer counts.
    ++cargas;
    try {
      var payload = await F.proyectos.ops(E.pid, list, E.loadedRev);
      setProject(payload);
      if (notice) F.toast(notice, 'ok', 2200);
      return payload.project;
    } catch (e) {
      F.toast(e.message, 'err', 7000);
      // Made on a stale copy: the fresh one replaces it; the change is not sent again.
      if (e.message.indexOf('cambió') >= 0) load(E.pid);
      return null;
    }
  }

  async function viaje(dir) {
    var h = E.hist || {};
    if (!E.pid || !(dir === 'undo' ? h.undo : h.redo)) return;
    F.ed.stop();
    ++cargas;
    try {
      var payload = await (dir === 'undo' ? F.proyectos.undo(E.pid) : F.proyectos.redo(E.pid));
      setProject(payload);
      F.toast((dir === 'undo' ? 'Deshice: ' : 'Rehice: ') + (payload.label || ''), 'info', 2200);
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    }
  }

  // ===================================================================
  // 3. Projects bar and status
  // ===================================================================
  function build() {
    var pane = $('#pane-editor');
    pane.innerHTML =
      '<div class="ed">' +
      '<div class="ed-barra vidrio">' +
      '<select id="edProyecto" aria-label="Proyecto"></select>' +
      '<button class="btn c-ico" id="edNuevo">' + F.icon('mas') + '<span class="lbl">Nuevo proyecto</span></button>' +
      '<button class="btn-icono" id="edRenombrar" data-tip="Cambiar el nombre" aria-label="Cambiar el nombre">' + F.icon('lapiz') + '</button>' +
      '<button class="btn-icono" id="edBorrar" data-tip="Mover a la papelera" aria-label="Mover a la papelera">' + F.icon('papelera') + '</button>' +
      '<span class="ed-quien" id="edQuien"></span>' +
      '<div class="ed-estado" id="edEstado"></div>' +
      '<button class="btn-icono" id="edDeshacer" aria-label="Deshacer">' + F.icon('deshacer') + '</button>' +
      '<button class="btn-icono" id="edRehacer" aria-label="Rehacer">' + F.icon('rehacer') + '</button>' +
      '<button class="btn c-ico" id="edClaude">' + F.icon('claude') + '<span class="lbl">Pedir cambio a Claude</span></button>' +
      '<button class="btn btn-primario c-ico" id="edExportar">' + F.icon('exportar') + '<span class="lbl">Exportar</span></button>' +
      '</div>' +
      '<div class="ed-medio"><aside class="ed-herramientas vidrio" id="edHerramientas" aria-label="Herramientas"></aside>' +
      '<div class="ed-vacio vidrio" id="edVacio" hidden></div>' +
      '<div class="ed-cuerpo" id="edCuerpo">' +
      '<section class="ed-player vidrio" id="edPlayer"></section>' +
      '<aside class="ed-inspector vidrio" id="edInspector"></aside>' +
      '</div></div>' +
      '<section class="ed-timeline vidrio" id="edTimeline"></section>' +
      '</div>';
    $('#edProyecto').onchange = function () { if (this.value) load(this.value); };
    $('#edNuevo').onclick = function () { newProject(); };
    $('#edRenombrar').onclick = renombrar;
    $('#edBorrar').onclick = borrar;
    $('#edDeshacer').onclick = function () { viaje('undo'); };
    $('#edRehacer').onclick = function () { viaje('redo'); };
    $('#edExportar').onclick = function () { render(false); };
    $('#edClaude').onclick = function () { pedirCambio('edicion'); };
    $('#edEstado').onclick = function (ev) {
      var b = ev.target.closest('[data-accion]');
      if (!b) return;
      var r = estadoRender();
      if (b.dataset.accion === 'cancelar') F.proyectos.cancelRender(E.pid).catch(function (e) { F.toast(e.message, 'err', 7000); });
      if (b.dataset.accion === 'abrir' && r) F.openPath('file', r.output);
      if (b.dataset.accion === 'carpeta' && r) F.openPath('folder', r.output);
    };
    $('#edVacio').onclick = function (ev) {
      var b = ev.target.closest('[data-accion]');
      if (!b) return;
      if (b.dataset.accion === 'nuevo') newProject();
      if (b.dataset.accion === 'agregar') agregarClips();
    };
    construido = true;
  }

  function draw() {
    if (!construido) return;
    drawBar();
    var vacio = $('#edVacio');
    var cuerpo = $('#edCuerpo');
    var sinClips = E.P && !(E.P.clips || []).length;
    if (!E.P) {
      vacio.innerHTML = '<h2>Arma un video en secuencia</h2><p class="ayuda">Elige clips e imágenes de la biblioteca; después los ordenas, recortas y exportas aquí.</p>' +
        '<button class="btn btn-primario" data-accion="nuevo">Elegir clips de la biblioteca</button>';
    } else if (sinClips) {
      vacio.innerHTML = '<h2>El proyecto está vacío</h2><button class="btn btn-primario" data-accion="agregar">Agregar clips</button>';
    }
    vacio.hidden = !!E.P && !sinClips;
    cuerpo.hidden = !E.P || sinClips;
    $('#edTimeline').hidden = !E.P || sinClips;
    if (E.P && !sinClips) {
      F.ed.drawPreview();
      if (!E.playing) {
        F.ed.renderTimeline();
        F.ed.renderInspector();
      }
    }
    if (F.tools && F.tools.sync) F.tools.sync();
  }

  function estadoRender() {
    return (E.pid && F.S.renders && F.S.renders[E.pid]) || E.render || null;
  }

  function pendientes(pid) {
    var capas = F.layers && F.layers.pending ? F.layers.pending(pid) || [] : [];
    var personas = F.persona && F.persona.pending ? F.persona.pending(pid) || [] : [];
    // Waveforms still being measured: neither queue holds them, yet the
    // export needs them.
    var ondas = pid === E.pid ? E.layers.filter(function (l) { return l.onda && !l.onda.lista && !l.onda.error; }) : [];
    return { capas: capas, personas: personas, ondas: ondas, alguno: capas.length + personas.length + ondas.length > 0 };
  }
  function progresoDe(q, lista) {
    for (var i = 0; i < lista.length; i++) {
      var v = q && q.progress ? q.progress(lista[i].key) : undefined;
      if (v != null) return Math.round(v * 100) + '%';
    }
    return '…';
  }
  var ANALISIS = { persona: 'Analizando a la persona', objeto: 'Siguiendo el objeto', cara: 'Buscando la cara' };

  function drawBar() {
    if (!construido) return;
    var lista = F.S.projects || [];
    var sel = $('#edProyecto');
    sel.innerHTML = lista.length ? lista.map(function (p) {
      return '<option translate="no" value="' + esc(p.id) + '"' + (p.id === E.pid ? ' selected' : '') + '>' +
        esc(p.name) + ' · ' + esc(F.fmtTime(p.duration)) + '</option>';
    }).join('') : '<option value="">Sin proyectos</option>';
    if (E.pid && !lista.some(function (p) { return p.id === E.pid; }) && E.P) {
      sel.insertAdjacentHTML('afterbegin', '<option translate="no" value="' + esc(E.pid) + '" selected>' + esc(E.P.name) + '</option>');
    }
    var r = estadoRender();
    var exportando = !!(r && r.running);
    var sinClips = !E.P || !(E.P.clips || []).length;
    $('#edRenombrar').disabled = sinClips;
    $('#edBorrar').disabled = sinClips;
    $('#edExportar').disabled = sinClips || exportando;
    $('#edClaude').disabled = sinClips;
    var h = E.hist || {};
    var des = $('#edDeshacer'), reh = $('#edRehacer');
    des.disabled = !h.undo;
    reh.disabled = !h.redo;
    des.title = h.undo ? 'Deshacer: ' + (h.undoLabel || '') + ' (Ctrl+Z)' : 'Deshacer (Ctrl+Z)';
    reh.title = h.redo ? 'Rehacer: ' + (h.redoLabel || '') + ' (Ctrl+Mayús+Z)' : 'Rehacer (Ctrl+Mayús+Z)';

    var quien = $('#edQuien');
    quien.innerHTML = E.P && E.P.updatedBy === 'Claude' ? '<span>Claude lo editó</span> <span>' + esc(F.whenText(E.P.updatedAt)) + '</span>' : '';

    var est = $('#edEstado');
    var pend = E.pid ? pendientes(E.pid) : { alguno: false };
    var espera = E.exportWhenReady && E.exportWhenReady.pid === E.pid ? '<span> · luego exporto</span>' : '';
    if (exportando) {
      var pct = Math.round((r.progress || 0) * 100);
      est.innerHTML = '<span>Exportando ' + pct + '%</span><div class="barra"><i style="width:' + pct + '%"></i></div>' +
        '<button class="btn btn-sm" data-accion="cancelar">Cancelar</button>';
    } else if (pend.alguno && pend.capas.length) {
      var n = pend.capas.length;
      est.innerHTML = '<span>' + F.barsHTML() + ' Preparando ' + (n === 1 ? 'la animación' : n + ' animaciones') + ' ' +
        esc(progresoDe(F.layers, pend.capas)) + '</span>' + espera;
    } else if (pend.alguno && pend.personas.length) {
      var modo = pend.personas[0].modo || pend.personas[0].mode || 'persona';
      est.innerHTML = '<span>' + F.barsHTML() + ' ' + esc(ANALISIS[modo] || ANALISIS.persona) + ' ' +
        esc(progresoDe(F.persona, pend.personas)) + '</span>' + espera;
    } else if (pend.alguno) {
      est.innerHTML = '<span>' + F.barsHTML() + ' Midiendo el sonido de la animación…</span>' + espera;
    } else if (r && r.error) {
      est.innerHTML = '<span class="err">' + esc(r.error) + '</span>';
    } else if (r && r.output) {
      est.innerHTML = '<span>Listo: <b translate="no">' + esc(baseName(r.output)) + '</b></span>' +
        '<button class="btn btn-sm" data-accion="abrir">Abrir</button><button class="btn btn-sm" data-accion="carpeta">Mostrar en la carpeta</button>';
    } else {
      est.innerHTML = '';
    }
  }

  async function newProject(srcs) {
    var items = srcs;
    if (!items) {
      items = await F.pickMedia('Nuevo proyecto: elige clips o imágenes', ['video', 'image'], true, 'Crear proyecto');
      if (!items || !items.length) return null;
    }
    var nombre = await F.promptBox('Nombre del proyecto', sinExtension(items[0].name || baseName(items[0].path)));
    if (nombre === null) return null;
    try {
      var p = await F.proyectos.create(nombre, items.map(function (i) { return i.path; }));
      await F.poll(true);
      await open(p.id);
      return p;
    } catch (e) {
      F.toast(e.message, 'err', 7000);
      return null;
    }
  }
  async function renombrar() {
    if (!E.P) return;
    var nombre = await F.promptBox('Nombre del proyecto', E.P.name);
    if (nombre) ops([{ op: 'set_project', name: nombre }]);
  }
  async function borrar() {
    if (!E.P) return;
    var r = await F.confirmBox('¿Mover el proyecto a la papelera?', 'Los videos exportados en Editados se conservan.', 'Mover a la papelera', true);
    if (!r.ok) return;
    try {
      await F.proyectos.remove(E.pid);
      olvidar();
      await F.poll(true);
      var primero = (F.S.projects || [])[0];
      if (primero) await load(primero.id);
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    }
  }
  async function agregarClips() {
    var items = await F.pickMedia('Agregar clips', ['video', 'image'], true, 'Agregar');
    if (!items || !items.length) return;
    ops(items.map(function (i) { return { op: 'add_clip', src: i.path }; }));
  }

  // ===================================================================
  // 4. Requests to Claude
  // ===================================================================
  function pedirCambio(kind, extra) {
    var claude = F.modules.claude;
    if (!E.P || !claude || !claude.openNote) return;
    var r = E.range || { from: Math.max(0, E.t - 1), to: Math.min(E.dur, E.t + 2) };
    var t = E.t >= r.from && E.t <= r.to ? E.t : (r.from + r.to) / 2;
    claude.openNote(Object.assign({
      kind: kind,
      target: { type: 'project', id: E.P.id, name: E.P.name },
      range: { from: r.from, to: r.to },
      frame: { kind: 'project', id: E.P.id, t: t },
      t: t,
    }, extra || {}));
  }

  // A change to one animated layer: its span, and the layer named for the agent.
  function pedirCambioCapa(layer) {
    if (!layer) return;
    var rango = E.range;
    E.range = { from: layer.start || 0, to: Math.min(E.dur, layer.end || E.dur) };
    pedirCambio('animacion', {
      prefix: 'En la animación «' + (layer.name || '') + '» (' + layer.id + ', carpeta ' + (layer.src || layer.dir || '') + '): ',
    });
    E.range = rango;
  }

  // ===================================================================
  // 5. Export
  // ===================================================================
  function fallo(pid) {
    var capa = F.layers && F.layers.failedFor ? F.layers.failedFor(pid) : null;
    capa = Array.isArray(capa) ? capa[0] : capa;
    if (capa) return 'La animación «' + (capa.name || capa.id || '') + '» tiene un error y no se puede exportar: ' + (capa.error || '');
    var per = F.persona && F.persona.failedFor ? F.persona.failedFor(pid) : null;
    per = Array.isArray(per) ? per[0] : per;
    if (per) return 'No se pudo analizar a la persona para «' + (per.name || per.id || '') + '»: ' + (per.error || '');
    var onda = pid === E.pid ? E.layers.find(function (l) { return l.onda && l.onda.error; }) : null;
    if (onda) return 'La animación «' + (onda.name || onda.id) + '» tiene un error y no se puede exportar: ' + onda.onda.error;
    return '';
  }

  var enviando = false;
  async function render(desdeEspera) {
    if (!E.P) return;
    var pid = E.pid;
    if (!(E.P.clips || []).length) {
      F.toast('El proyecto no tiene clips', 'err', 7000);
      return;
    }
    var motivo = fallo(pid);
    if (motivo) {
      // Refused once: a waiting export is dropped, not tried again at every poll.
      E.exportWhenReady = null;
      E.exportOpts = null;
      F.toast(motivo, 'err', 9000);
      drawBar();
      return;
    }
    var opts = desdeEspera ? E.exportOpts : await F.exportDialog(E.P, E.dur);
    if (!opts || E.pid !== pid) return;
    if (pendientes(pid).alguno) {
      E.exportWhenReady = { pid: pid };
      E.exportOpts = opts;
      if (!desdeEspera) F.toast('Preparando las animaciones; el video se exporta solo al terminar.', 'info', 5000);
      drawBar();
      return;
    }
    E.exportWhenReady = null;
    E.exportOpts = null;
    if (enviando) return;
    enviando = true;
    try {
      await F.proyectos.render(pid, Object.assign({ note: '' }, opts));
      await F.poll(true);
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    } finally {
      enviando = false;
      drawBar();
    }
  }

  // ===================================================================
  // 6. State poll and progress
  // ===================================================================
  var firmaTrabajos = '';
  function firma(S, pid) {
    var pares = [];
    (S.layerJobs || []).concat(S.personaJobs || []).forEach(function (j) {
      if (j.project === pid) pares.push([j.key, j.error || '']);
    });
    return JSON.stringify(pares);
  }
  function exportarSiListo(preguntar) {
    var espera = E.exportWhenReady;
    if (!espera || espera.pid !== E.pid) return;
    var pend = pendientes(E.pid);
    if (!pend.alguno) {
      render(true);
    } else if (preguntar && !pend.capas.length && !pend.personas.length) {
      // Waveforms are measured by the program: the fresh payload tells. A
      // load already under way may have left before the measure ended, so
      // the question is asked again once it is back. A load overtaken by a
      // newer one (a poll's reload) brings nothing: the newer one's answer is
      // waited for, or the export would wait for the next change.
      if (cargando) cargando.then(function () { exportarSiListo(true); });
      else load(E.pid).then(function tras() { if (cargando) cargando.then(tras); else exportarSiListo(false); });
    }
  }
  function alEstado(S) {
    if (!construido) return;
    // (a) the waiting export starts once its project has nothing pending.
    exportarSiListo(true);
    // (b) nothing more while another tab is shown or a drag is under way.
    if (!ahora() || E.drag || E.zoneDrag) return;
    // (c) a newer copy on disk, or this project's preparation changed.
    var f = firma(S, E.pid);
    var cambioTrabajos = f !== firmaTrabajos;
    firmaTrabajos = f;
    var resumen = E.pid && (S.projects || []).find(function (p) { return p.id === E.pid; });
    var masNuevo = resumen && E.P && Date.parse(resumen.updatedAt) > Date.parse(E.P.updatedAt);
    if (E.P && (masNuevo || cambioTrabajos) && !E.playing) {
      // A project chosen a moment ago is on its way: reloading the one on
      // view would overtake it and keep the person on the old project.
      if (!cargando || cargandoId === E.pid) load(E.pid);
      return;
    }
    // (d) else redraw.
    drawBar();
    if (!E.playing && E.P) {
      F.ed.renderTimeline();
      F.ed.renderInspector();
    }
  }
  function alProgreso() {
    if (!construido) return;
    exportarSiListo(false);
    if (!ahora() || !E.P) return;
    drawBar();
    if (E.sel && E.sel.type === 'layer' && !E.drag) F.ed.renderInspector();
  }

  // ===================================================================
  // 7. Keyboard
  // ===================================================================
  function enCampo(el) {
    return el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));
  }
  function teclas(ev) {
    if (!ahora() || !E.P || enCampo(document.activeElement) || document.querySelector('dialog[open]')) return;
    var mod = ev.ctrlKey || ev.metaKey;
    var k = ev.key;
    if (mod && (k === 'z' || k === 'Z')) { ev.preventDefault(); viaje(ev.shiftKey ? 'redo' : 'undo'); return; }
    if (mod && (k === 'y' || k === 'Y')) { ev.preventDefault(); viaje('redo'); return; }
    if (mod || ev.altKey) return;
    if (k === ' ') { ev.preventDefault(); if (E.playing) F.ed.stop(); else F.ed.play(); return; }
    if (k === 'Delete' || k === 'Backspace') { ev.preventDefault(); F.ed.removeSelection(); return; }
    if (k === 's' || k === 'S') { ev.preventDefault(); F.ed.split(); return; }
    if (k === 'm' || k === 'M') { ev.preventDefault(); F.ed.addMarker(); return; }
    if (k === 'ArrowLeft' || k === 'ArrowRight') {
      ev.preventDefault();
      F.ed.stop();
      var paso = ev.shiftKey ? 1 : 1 / 30;
      F.ed.seek(E.t + (k === 'ArrowLeft' ? -paso : paso));
      return;
    }
    if (k === 'Escape') {
      E.range = null;
      E.sel = null;
      E.track = null;
      draw();
    }
  }

  // ===================================================================
  // 8. The module
  // ===================================================================
  async function open(id) {
    if (F.tab !== 'editor') F.switchTab('editor');
    if (id && (!E.P || E.P.id !== id)) await load(id);
    else draw();
  }
  F.ed = {
    state: E, MAIN: MAIN, LOOK_NAMES: LOOK_NAMES, TRANS_NAMES: TRANS_NAMES, ESCENA_NAMES: ESCENA_NAMES,
    ZONA_NAMES: ZONA_NAMES, PEDIDO_NAMES: PEDIDO_NAMES,
    ops: ops, load: load, setProject: setProject, render: render, newProject: newProject,
    findSel: findSel, clipsWithStart: clipsWithStart, trackOf: trackOf, kindOf: kindOf,
    frameURL: frameURL, pedirCambio: pedirCambio, pedirCambioCapa: pedirCambioCapa, undo: function () { return viaje('undo'); },
    redo: function () { return viaje('redo'); },
  };

  F.modules.editor = {
    init: function () {
      build();
      if (F.tools && F.tools.init) F.tools.init();
      F.onState(alEstado);
      [F.layers, F.persona].forEach(function (q) { if (q && q.onProgress) q.onProgress(alProgreso); });
      document.addEventListener('keydown', teclas);
    },
    show: function () {
      var id = recordado() || ((F.S.projects || [])[0] || {}).id;
      if (id && (!E.P || E.P.id !== id)) load(id);
      else {
        draw();
        if (F.ed.redibujar) F.ed.redibujar();
      }
    },
    hide: function () {
      F.ed.stop();
      if (F.tools && F.tools.hide) F.tools.hide();
    },
    vista: function () { draw(); },
    current: function () { return E; },
    open: open,
    addMedia: function (path, name) { return F.ed.addMedia(path, name); },
    addSound: function (path, trackName) { return F.ed.addSound(path, trackName); },
    addMusic: function (path) { return F.ed.addMusic(path); },
  };
})();
