// The Editor's timeline: the tracks of the open project as lanes against a
// ruler, with the clips of the main track, the items of every other track,
// the markers, the marked range, the ranges of requests to Claude and the
// playhead. A drag ends in one batch of edit operations sent through the
// tab's ops; the same rules move and resize a zone or the selected video on
// top directly on the preview frame.
//
// Takes over renderTimeline and zoomAt of F.ed and offers drawCabezal to
// the player.
(function () {
  'use strict';
  var F = window.F;
  var R = F.ritmo;
  var ed = F.ed;
  var E = ed.state;
  var $ = F.$;
  var esc = F.esc;
  var MAIN = ed.MAIN;

  var PASOS = [0.5, 1, 2, 5, 10, 15, 30, 60, 120];
  var LISTA = { text: 'texts', fx: 'effects', layer: 'layers', audio: 'audio', overlay: 'overlays', clip: 'clips' };
  var KIND = { text: 'text', fx: 'fx', layer: 'anim', audio: 'audio', overlay: 'video' };
  var OP = { text: 'set_text', fx: 'set_effect', layer: 'set_layer', audio: 'set_audio', overlay: 'set_overlay' };

  function head() { return document.documentElement.dataset.vista === 'compacta' ? 124 : 212; }
  function r3(v) { return Math.round(v * 1000) / 1000; }
  function tracks() { return (E.P && E.P.tracks) || []; }
  function track(id) { return tracks().find(function (t) { return t.id === id; }) || null; }
  function list(type) { return (E.P && E.P[LISTA[type]]) || []; }
  function isClipsAudio(t) { return t && t.kind === 'audio' && t.role === 'clips'; }
  // Where an item lies on the sequence.
  function span(type, it) {
    if (type === 'audio' || type === 'overlay') {
      var len = (+it.out || 0) - (+it.in || 0);
      if (type === 'overlay' && R.isImage(it) && it.duration) len = +it.duration;
      return { start: +it.start || 0, end: (+it.start || 0) + len };
    }
    return { start: +it.start || 0, end: +it.end || 0 };
  }
  function itemTrack(type, it) { return type === 'clip' ? MAIN : it.track; }

  // ===================================================================
  // Layout
  // ===================================================================
  // Lanes from top to bottom: texts, animations, zones and videos, each in
  // reverse track order; then the audio tracks in track order.
  function lanes() {
    var ts = tracks();
    var out = [];
    ['text', 'anim', 'fx', 'video'].forEach(function (k) {
      ts.filter(function (t) { return t.kind === k; }).reverse().forEach(function (t) { out.push(t); });
    });
    ts.filter(function (t) { return t.kind === 'audio'; }).forEach(function (t) { out.push(t); });
    return out;
  }
  function paso(zoom) {
    for (var i = 0; i < PASOS.length; i++) if (PASOS[i] * zoom >= 70) return PASOS[i];
    return 120;
  }
  function x(t) { return t * E.zoom; }
  function ancho(a, b, min) { return Math.max(min, (b - a) * E.zoom); }

  function regla(total) {
    var step = paso(E.zoom);
    var minor = step / 5;
    var html = '';
    for (var i = 0; i * minor <= total + 1e-9; i++) {
      var t = i * minor;
      var major = i % 5 === 0;
      html += '<i class="tl-tick' + (major ? ' mayor' : '') + '" style="left:' + x(t).toFixed(1) + 'px"></i>';
      if (major) html += '<span class="tl-etq mono" style="left:' + x(t).toFixed(1) + 'px">' + esc(F.fmtTime(t, step < 1 ? 1 : 0)) + '</span>';
    }
    var ms = ((E.P && E.P.markers) || []).slice().sort(function (a, b) { return a.t - b.t; });
    ms.forEach(function (m, i) {
      var sel = E.sel && E.sel.type === 'marker' && E.sel.id === m.id;
      html += '<button class="tl-marca' + (sel ? ' sel' : '') + '" data-marca="' + esc(m.id) + '" style="left:' + x(m.t).toFixed(1) + 'px" title="' +
        esc(m.label || F.fmtTime(m.t)) + '">' + (i + 1) + '</button>';
    });
    return html;
  }
  function rango() {
    if (!E.range) return '';
    return '<i class="tl-rango" style="left:' + x(E.range.from).toFixed(1) + 'px;width:' + ancho(E.range.from, E.range.to, 1).toFixed(1) + 'px"></i>';
  }

  function badge(c) {
    if (c.hold) return '⏸';
    if (c.reverse) return '⟲';
    if (c.rampa) return c.rampa.de + '→' + c.rampa.a + '×';
    if (c.speed && c.speed !== 1) return c.speed + '×';
    return '';
  }
  function bloquesClips(lay) {
    var cs = (E.P && E.P.clips) || [];
    var html = lay.map(function (l) {
      var c = l.clip;
      var sel = E.sel && E.sel.type === 'clip' && E.sel.id === c.id;
      var b = badge(c);
      var file = String(c.src || '').split(/[\\/]/).pop();
      return '<div class="tl-item tl-clip' + (sel ? ' sel' : '') + '" data-tipo="clip" data-id="' + esc(c.id) + '" style="left:' + x(l.start).toFixed(1) +
        'px;width:' + ancho(l.start, l.end, 2).toFixed(1) + 'px" title="' + esc(file) + '">' +
        (ed.kindOf(c.src) !== 'audio' ? '<img alt="" data-quitar-si-falla loading="lazy" draggable="false" src="' + esc(F.thumbURL(c.src)) + '">' : '') +
        '<span class="tl-nombre-item" translate="no">' + esc(file) + '</span>' + (b ? '<b class="tl-badge" translate="no">' + esc(b) + '</b>' : '') + '</div>';
    }).join('');
    for (var i = 0; i + 1 < lay.length; i++) {
      var tr = R.transAt(cs, i, lay);
      var cut = lay[i].end;
      var sel = E.sel && E.sel.type === 'trans' && E.sel.id === cs[i].id;
      if (tr) {
        var w = Math.max(12, tr.dur * E.zoom);
        var nombre = (ed.TRANS_NAMES && ed.TRANS_NAMES[tr.type]) || tr.type;
        html += '<button class="tl-trans' + (sel ? ' sel' : '') + '" data-trans="' + esc(cs[i].id) + '" data-dur="' + tr.dur.toFixed(3) + '" style="left:' + (x(cut) - w / 2).toFixed(1) +
          'px;width:' + w.toFixed(1) + 'px" title="' + esc('Transición: ' + nombre + ' ' + tr.dur.toFixed(2) + ' s') + '"></button>';
      } else {
        html += '<button class="tl-trans tl-trans-mas' + (sel ? ' sel' : '') + '" data-trans="' + esc(cs[i].id) + '" style="left:' + (x(cut) - 6).toFixed(1) +
          'px;width:12px" title="Agregar una transición en este corte">+</button>';
      }
    }
    return html;
  }
  function estadoCapa(id) {
    var s = (E.layers || []).find(function (l) { return l.id === id; });
    if (!s) return '';
    if (s.error || (F.layers && F.layers.failedFor && (F.layers.failedFor(E.pid) || []).indexOf(id) >= 0)) return ' fallida';
    return s.ready ? '' : ' preparando';
  }
  function bloques(type, t) {
    var limite = E.dur + 5;
    return list(type).filter(function (it) { return it.track === t.id; }).map(function (it) {
      var s = span(type, it);
      var end = Math.min(s.end, limite);
      var sel = E.sel && E.sel.type === type && E.sel.id === it.id;
      var label = type === 'text' ? it.text : type === 'fx' ? ((ed.ZONA_NAMES && ed.ZONA_NAMES[it.type]) || it.type) :
        type === 'layer' ? it.name : String(it.src || '').split(/[\\/]/).pop();
      return '<div class="tl-item tl-' + type + (sel ? ' sel' : '') + (type === 'layer' ? estadoCapa(it.id) : '') + '" data-tipo="' + type + '" data-id="' + esc(it.id) +
        '" style="left:' + x(s.start).toFixed(1) + 'px;width:' + ancho(s.start, end, 4).toFixed(1) + 'px"><span class="tl-nombre-item" translate="no">' +
        esc(label || '') + '</span></div>';
    }).join('');
  }
  // Where a guide sounds: its items, joined when less than 0.3 s apart.
  function bandas(t) {
    var g = track(t.duck);
    if (!g) return '';
    var spans = [];
    if (isClipsAudio(g)) {
      R.layout((E.P && E.P.clips) || []).forEach(function (l) {
        var c = l.clip;
        if (!c.muted && !c.hold && !c.reverse && !R.isImage(c)) spans.push({ start: l.start, end: l.end });
      });
    } else if (g.kind === 'audio') {
      list('audio').filter(function (a) { return a.track === g.id; }).forEach(function (a) { spans.push(span('audio', a)); });
    } else {
      list('overlay').filter(function (o) { return o.track === g.id && +o.volume > 0; }).forEach(function (o) { spans.push(span('overlay', o)); });
    }
    spans.sort(function (a, b) { return a.start - b.start; });
    var joined = [];
    spans.forEach(function (s) {
      var l = joined[joined.length - 1];
      if (l && s.start - l.end < 0.3) l.end = Math.max(l.end, s.end);
      else joined.push({ start: s.start, end: s.end });
    });
    var title = 'Aquí baja: suena ' + g.id + ' «' + g.name + '»';
    return joined.map(function (s) {
      return '<i class="tl-duck" style="left:' + x(s.start).toFixed(1) + 'px;width:' + ancho(s.start, s.end, 1).toFixed(1) + 'px" title="' + esc(title) + '"></i>';
    }).join('');
  }
  function botones(t) {
    var b = '';
    var btn = function (k, on, icon, label) {
      return '<button class="tl-btn' + (on ? ' on' : '') + '" data-boton="' + k + '" aria-pressed="' + (on ? 'true' : 'false') + '" aria-label="' + label + '" data-tip="' + label + '">' + icon + '</button>';
    };
    if (t.kind === 'audio') b += btn('mute', t.muted, F.icon('audio'), 'Silenciar');
    if (t.kind === 'audio' && !t.role) b += btn('solo', E.solo.has(t.id), 'S', 'Solo');
    if (t.kind !== 'audio' && t.id !== MAIN) b += btn('hide', t.hidden, F.icon('ojo'), 'Ocultar');
    b += btn('lock', t.locked, F.icon('candado'), 'Bloquear');
    return b;
  }
  function carril(t, lay) {
    var inner;
    if (t.id === MAIN) inner = bloquesClips(lay);
    else if (isClipsAudio(t)) {
      inner = lay.map(function (l) {
        return '<div class="tl-item tl-clipaudio' + (l.clip.muted ? ' off' : '') + '" data-tipo="clipaudio" data-id="' + esc(l.clip.id) + '" style="left:' + x(l.start).toFixed(1) +
          'px;width:' + ancho(l.start, l.end, 2).toFixed(1) + 'px"></div>';
      }).join('');
    } else {
      var type = { text: 'text', anim: 'layer', fx: 'fx', audio: 'audio', video: 'overlay' }[t.kind];
      inner = (t.kind === 'audio' && t.duck ? bandas(t) : '') + bloques(type, t);
    }
    var sel = E.track === t.id;
    return '<div class="tl-fila' + (t.id === MAIN ? ' tl-principal' : '') + (t.locked ? ' bloqueada' : '') + '" data-track="' + esc(t.id) + '" data-kind="' + esc(t.kind) + '">' +
      '<div class="tl-cabeza' + (sel ? ' sel' : '') + '" data-cabeza="' + esc(t.id) + '"><b translate="no">' + esc(t.id) + '</b><span class="tl-pnombre" translate="no">' + esc(t.name || '') + '</span>' +
      '<span class="tl-botones">' + botones(t) + '</span></div>' +
      '<div class="tl-carril" data-carril="' + esc(t.id) + '">' + inner + '</div></div>';
  }
  function pedidos() {
    var rs = ((F.S && F.S.requests) || []).filter(function (r) {
      return r.range && r.target && r.target.id === E.pid && r.range.to > r.range.from;
    });
    return '<div class="tl-fila tl-pedidos"><div class="tl-cabeza"><span class="tl-pnombre">Pedidos a Claude</span></div><div class="tl-carril">' +
      rs.map(function (r) {
        return '<button class="tl-pedido" data-pedido="' + esc(r.id) + '" style="left:' + x(r.range.from).toFixed(1) + 'px;width:' + ancho(r.range.from, r.range.to, 4).toFixed(1) +
          'px" title="' + esc(r.title || '') + '"><span translate="no">' + esc(r.title || '') + '</span></button>';
      }).join('') + '</div></div>';
  }

  function renderTimeline() {
    var el = $('#edTimeline');
    if (!el || !E.P) return;
    var h = head();
    if (!E.fitDone && el.clientWidth > 0 && E.dur > 0) {
      E.zoom = F.clamp(Math.floor((el.clientWidth - h - 40) / E.dur), 8, 240);
      E.fitDone = true;
    }
    var lay = R.layout(E.P.clips || []);
    var total = Math.max(E.dur, 1);
    var width = Math.ceil(x(total + 5)) + 40;
    // The scroll is kept across redraws of one project; another starts at its beginning.
    var scroll = el.dataset.pid === String(E.pid) ? el.scrollLeft : 0;
    el.dataset.pid = String(E.pid);
    el.style.setProperty('--cabeza', h + 'px');
    el.innerHTML =
      '<div class="tl" style="width:' + (h + width) + 'px">' +
      '<div class="tl-fila tl-regla-fila"><div class="tl-cabeza tl-zoom"><input type="range" id="tlZoom" min="8" max="240" step="1" value="' + Math.round(E.zoom) +
      '" aria-label="Zoom"></div><div class="tl-carril tl-regla" id="tlRegla">' + regla(total) + rango() + '</div></div>' +
      lanes().map(function (t) { return carril(t, lay); }).join('') + pedidos() +
      '<i class="tl-cabezal" id="edCabezal"></i></div>';
    el.scrollLeft = scroll;
    $('#tlZoom').oninput = function () { zoomAt(+this.value); };
    drawCabezal();
  }
  function zoomAt(z) {
    E.zoom = F.clamp(Math.round(+z || 40), 8, 240);
    renderTimeline();
  }
  function drawCabezal() {
    var el = $('#edTimeline');
    var c = $('#edCabezal');
    if (!el || !c) return;
    var px = x(E.t);
    c.style.left = (head() + px) + 'px';
    if (E.playing) {
      var vis = el.clientWidth - head();
      if (px > el.scrollLeft + vis - 40 || px < el.scrollLeft) el.scrollLeft = Math.max(0, px - 60);
    }
  }

  // ===================================================================
  // Pointer on the timeline
  // ===================================================================
  function tiempo(ev) {
    var el = $('#edTimeline');
    var r = el.getBoundingClientRect();
    return (ev.clientX - r.left + el.scrollLeft - head()) / E.zoom;
  }
  function redraw() { renderTimeline(); if (ed.renderInspector) ed.renderInspector(); }
  function select(sel) { E.sel = sel; redraw(); ed.drawOverlay(); }

  function snapPoints(skip) {
    var pts = [0, E.dur, E.t];
    R.layout((E.P && E.P.clips) || []).forEach(function (l) { pts.push(l.start, l.end); });
    ['text', 'fx', 'layer', 'audio', 'overlay'].forEach(function (type) {
      list(type).forEach(function (it) {
        if (skip && skip.type === type && skip.id === it.id) return;
        var s = span(type, it);
        pts.push(s.start, s.end);
      });
    });
    if (E.range) pts.push(E.range.from, E.range.to);
    ((E.P && E.P.markers) || []).forEach(function (m) { if (!skip || skip.type !== 'marker' || skip.id !== m.id) pts.push(m.t); });
    return pts;
  }
  function snap(t, pts) {
    var best = null, dist = 8 / E.zoom;
    pts.forEach(function (p) { var d = Math.abs(p - t); if (d < dist) { dist = d; best = p; } });
    return best;
  }

  function onDown(ev) {
    if (ev.button !== 0 || !E.P) return;
    var tg = ev.target;
    var b = tg.closest('[data-boton]');
    if (b) { ev.preventDefault(); boton(b.dataset.boton, b.closest('[data-cabeza]').dataset.cabeza); return; }
    var cab = tg.closest('[data-cabeza]');
    if (cab) { E.track = cab.dataset.cabeza; redraw(); return; }
    if (tg.closest('#tlZoom')) return;
    var tr = tg.closest('[data-trans]');
    if (tr) { select({ type: 'trans', id: tr.dataset.trans }); return; }
    var pe = tg.closest('[data-pedido]');
    if (pe) {
      var c = F.modules && F.modules.claude;
      if (c && c.openRequest) c.openRequest(pe.dataset.pedido);
      else if (F.switchTab) F.switchTab('claude');
      return;
    }
    var mk = tg.closest('[data-marca]');
    if (mk) { empezarMarca(ev, mk.dataset.marca); return; }
    var it = tg.closest('[data-tipo]');
    if (it) { empezarItem(ev, it); return; }
    var t = F.clamp(tiempo(ev), 0, Math.max(0, E.dur - 0.01));
    if (tg.closest('#tlRegla')) { ev.preventDefault(); ed.seek(t); empezarRango(ev, t); return; }
    var lane = tg.closest('[data-carril]');
    if (lane) E.track = lane.dataset.carril;
    ed.seek(t);
    redraw();
  }
  function boton(k, id) {
    var t = track(id);
    if (!t) return;
    if (k === 'solo') {
      if (E.solo.has(id)) E.solo.delete(id); else E.solo.add(id);
      redraw();
      ed.seek(E.t, true);
      return;
    }
    var o = { op: 'set_track', id: id };
    o[{ mute: 'muted', hide: 'hidden', lock: 'locked' }[k]] = !t[{ mute: 'muted', hide: 'hidden', lock: 'locked' }[k]];
    ed.ops([o]);
  }
  function seguir(move, up) {
    function fin(ev) {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', fin);
      window.removeEventListener('pointercancel', fin);
      up(ev);
    }
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', fin);
    window.addEventListener('pointercancel', fin);
  }
  function empezarRango(ev, t0) {
    E.range = { from: t0, to: t0 };
    seguir(function (e) {
      var t = F.clamp(tiempo(e), 0, E.dur);
      E.range = { from: Math.min(t0, t), to: Math.max(t0, t) };
      ed.seek(Math.min(t, Math.max(0, E.dur - 0.01)));
      renderTimeline();
    }, function () {
      if (E.range && E.range.to - E.range.from < 0.15) E.range = null;
      redraw();
    });
  }
  function empezarMarca(ev, id) {
    ev.preventDefault();
    var m = ((E.P && E.P.markers) || []).find(function (x) { return x.id === id; });
    if (!m) return;
    E.sel = { type: 'marker', id: id };
    var x0 = ev.clientX, moved = false, t = m.t;
    var pts = snapPoints({ type: 'marker', id: id });
    E.drag = { type: 'marker', id: id };
    seguir(function (e) {
      if (!moved && Math.abs(e.clientX - x0) < 4) return;
      moved = true;
      var v = F.clamp(m.t + (e.clientX - x0) / E.zoom, 0, E.dur);
      var s = snap(v, pts);
      t = s == null ? v : s;
      var b = $('[data-marca="' + CSS.escape(id) + '"]');
      if (b) b.style.left = x(t) + 'px';
    }, function () {
      E.drag = null;
      if (moved) ed.ops([{ op: 'set_marker', id: id, t: r3(t) }]);
      else { ed.seek(m.t); redraw(); }
    });
  }

  // Dragging items: body = move, edges = resize.
  function empezarItem(ev, el) {
    ev.preventDefault();
    var type = el.dataset.tipo, id = el.dataset.id;
    if (type === 'clipaudio') { select({ type: 'clip', id: id }); return; }
    var it = list(type).find(function (x) { return x.id === id; });
    if (!it) return;
    var lay = R.layout(E.P.clips || []);
    var l = type === 'clip' ? lay.find(function (c) { return c.clip.id === id; }) : null;
    var s = l ? { start: l.start, end: l.end } : span(type, it);
    var rect = el.getBoundingClientRect();
    var off = ev.clientX - rect.left;
    var edge = off < Math.min(6, rect.width / 3) ? 'left' : off > rect.width - Math.min(6, rect.width / 3) ? 'right' : 'none';
    var tk = track(itemTrack(type, it));
    E.sel = { type: type, id: id };
    if (tk && tk.locked) { redraw(); return; }
    var d = {
      type: type, id: id, item: it, edge: edge, x0: ev.clientX, y0: ev.clientY, start0: s.start, end0: s.end,
      start: s.start, end: s.end, moved: false, pts: snapPoints({ type: type, id: id }), track: tk && tk.id, over: tk && tk.id, el: el, t0: tiempo(ev),
    };
    E.drag = d;
    seguir(function (e) { moverItem(d, e); }, function (e) { soltarItem(d, e, lay); });
  }
  function moverItem(d, e) {
    var dx = e.clientX - d.x0, dy = e.clientY - d.y0;
    if (!d.moved && Math.abs(dx) < 4 && Math.abs(dy) < 8) return;
    d.moved = true;
    var dt = dx / E.zoom;
    var len = d.end0 - d.start0;
    var clip = d.type === 'clip';
    var cut = d.type === 'text' || d.type === 'fx' || d.type === 'layer';
    if (d.edge === 'left') {
      var v = d.start0 + dt;
      if (!clip) { var sn = snap(v, d.pts); if (sn != null) v = sn; }
      d.start = F.clamp(v, 0, d.end0 - 0.1);
      d.end = d.end0;
    } else if (d.edge === 'right') {
      var w = d.end0 + dt;
      if (!clip) { var sn2 = snap(w, d.pts); if (sn2 != null) w = sn2; }
      d.end = Math.max(d.start0 + 0.1, w);
      if (cut) d.end = Math.min(d.end, Math.max(E.dur, d.start0 + 0.1));
      d.start = d.start0;
    } else {
      var st = d.start0 + dt;
      if (!clip) {
        var a = snap(st, d.pts), b = snap(st + len, d.pts);
        if (a != null) st = a; else if (b != null) st = b - len;
        st = Math.max(0, st);
        if (d.type !== 'audio') st = Math.min(st, Math.max(0, E.dur - len));
      }
      d.start = st;
      d.end = st + len;
      if (cut) d.end = Math.min(d.end, E.dur);
      if (!clip) {
        var fila = document.elementsFromPoint(e.clientX, e.clientY).map(function (n) { return n.closest && n.closest('[data-carril]'); }).find(Boolean);
        var tk = fila && track(fila.dataset.carril);
        d.over = tk && tk.kind === KIND[d.type] && !tk.role && !tk.locked && tk.id !== MAIN ? tk.id : d.track;
      }
    }
    d.el.style.left = x(d.start) + 'px';
    d.el.style.width = Math.max(d.type === 'clip' ? 2 : 4, (d.end - d.start) * E.zoom) + 'px';
    d.el.classList.add('arrastrando');
    var txt = clip && d.edge === 'none' ? 'Suelta para mover el clip aquí' : F.fmtTime(d.start, 2) + ' – ' + F.fmtTime(d.end, 2) +
      (d.edge !== 'none' ? ' · ' + (d.end - d.start).toFixed(2) + ' s' : '');
    d.el.dataset.drag = txt;
    d.el.title = txt;
  }
  function soltarItem(d, e, lay) {
    E.drag = null;
    if (!d.moved) {
      ed.seek(F.clamp(tiempo(e), 0, Math.max(0, E.dur - 0.01)));
      redraw();
      return;
    }
    var o = opDeArrastre(d, lay, tiempo(e));
    if (o) ed.ops([o]);
    else redraw();
  }
  // The operation a finished drag sends, or null.
  function opDeArrastre(d, lay, tPointer) {
    var it = d.item, ds = r3(d.start - d.start0), de = r3(d.end - d.end0);
    var o = null;
    if (d.type === 'clip') {
      var c = it;
      var sp = R.speedOf(c);
      if (d.edge === 'none') {
        var at = lay.findIndex(function (l) { return l.end > tPointer; });
        if (at < 0) at = lay.length - 1;
        var own = lay.findIndex(function (l) { return l.clip.id === c.id; });
        return at === own ? null : { op: 'move_clip', id: c.id, at: at };
      }
      o = { op: 'trim_clip', id: c.id };
      if (R.isImage(c) || c.hold) { o.in = 0; o.out = r3(Math.max(0.1, d.end - d.start)); }
      else if (c.reverse) {
        if (d.edge === 'left') o.out = r3(c.out - ds * sp);
        else o.in = r3(Math.max(0, c.in - de * sp));
      } else if (d.edge === 'left') o.in = r3(Math.max(0, c.in + ds * sp));
      else o.out = r3(c.out + de * sp);
      return o;
    }
    if (d.type === 'text') o = { op: 'set_text', id: it.id, start: r3(d.start), end: r3(d.end) };
    else if (d.type === 'fx' || d.type === 'layer') o = { op: OP[d.type], id: it.id, from: r3(d.start), to: r3(d.end) };
    else {
      o = { op: OP[d.type], id: it.id };
      var image = d.type === 'overlay' && R.isImage(it);
      if (d.edge === 'left') {
        o.start = r3(d.start);
        if (image) o.duration = r3(Math.max(0.1, d.end - d.start));
        else o.in = r3(Math.max(0, (+it.in || 0) + ds));
      } else if (d.edge === 'right') {
        if (image) o.duration = r3(Math.max(0.1, d.end - d.start));
        else o.out = r3(Math.max((+it.in || 0) + 0.1, (+it.out || 0) + de));
      } else o.start = r3(Math.max(0, d.start));
    }
    if (d.over && d.over !== d.track) o.track = d.over;
    return o;
  }

  // ===================================================================
  // Zone and overlay drag on the video
  // ===================================================================
  function onVideoDown(ev) {
    if (ev.button !== 0 || !E.P || !E.sel) return;
    var z = ev.target.closest('[data-zona]'), pip = ev.target.closest('[data-pip]');
    var type = z ? 'fx' : pip ? 'overlay' : '';
    if (!type) return;
    var id = (z || pip).dataset[z ? 'zona' : 'pip'];
    if (E.sel.type !== type || E.sel.id !== id) return;
    var it = list(type).find(function (x) { return x.id === id; });
    if (!it) return;
    var tk = track(it.track);
    if (tk && tk.locked) return;
    ev.preventDefault();
    var cu = $('#pvCuadro');
    var fr = cu.getBoundingClientRect();
    var r0 = Object.assign({ x: 0, y: 0, w: 1, h: 1 }, it.rect || {});
    var box = z || pip;
    var zd = { box: box, item: it, type: type, mode: ev.target.closest('[data-asa]') ? 'resize' : 'move', x0: ev.clientX, y0: ev.clientY, r0: r0, r: Object.assign({}, r0), fw: fr.width, fh: fr.height };
    E.zoneDrag = zd;
    seguir(function (e) {
      var dx = (e.clientX - zd.x0) / zd.fw, dy = (e.clientY - zd.y0) / zd.fh;
      var r = Object.assign({}, zd.r0);
      if (zd.mode === 'move') {
        r.x = F.clamp(r0.x + dx, 0, 1 - r0.w);
        r.y = F.clamp(r0.y + dy, 0, 1 - r0.h);
      } else {
        var w = r0.w + dx, h = r0.h + dy;
        if (type === 'overlay' && (it.shape === 'circle' || e.shiftKey)) {
          var f = Math.max(w / r0.w, h / r0.h);
          w = r0.w * f;
          h = r0.h * f;
        }
        r.w = F.clamp(w, 0.01, 1 - r0.x);
        r.h = F.clamp(h, 0.01, 1 - r0.y);
      }
      zd.r = r;
      box.style.left = r.x * 100 + '%';
      box.style.top = r.y * 100 + '%';
      box.style.width = r.w * 100 + '%';
      box.style.height = r.h * 100 + '%';
    }, function () {
      E.zoneDrag = null;
      var r = zd.r;
      var changed = ['x', 'y', 'w', 'h'].some(function (k) { return Math.abs(r[k] - zd.r0[k]) > 0.002; });
      if (changed) {
        ed.ops([{ op: type === 'fx' ? 'set_effect' : 'set_overlay', id: it.id, rect: { x: r3(r.x), y: r3(r.y), w: r3(r.w), h: r3(r.h) } }]);
      } else {
        ed.drawPreview();
        ed.drawOverlay();
      }
    });
  }

  var atado = false;
  function atar() {
    if (atado) return;
    var el = $('#edTimeline');
    var pl = $('#edPlayer');
    if (!el || !pl) return;
    atado = true;
    el.addEventListener('pointerdown', onDown);
    el.addEventListener('wheel', function (ev) {
      if (!ev.ctrlKey) return;
      ev.preventDefault();
      var r = el.getBoundingClientRect();
      var px = ev.clientX - r.left;
      var t = (px + el.scrollLeft - head()) / E.zoom;
      var z = F.clamp(Math.round(ev.deltaY < 0 ? E.zoom * 1.15 : E.zoom / 1.15), 8, 240);
      if (z === E.zoom) return;
      E.zoom = z;
      renderTimeline();
      el.scrollLeft = Math.max(0, head() + t * z - px);
    }, { passive: false });
    pl.addEventListener('pointerdown', onVideoDown);
  }

  var base = renderTimeline;
  ed.renderTimeline = function () { atar(); base(); };
  ed.zoomAt = zoomAt;
  ed.drawCabezal = drawCabezal;
  ed.timeline = { paso: paso, lanes: lanes, opDeArrastre: opDeArrastre };
})();
