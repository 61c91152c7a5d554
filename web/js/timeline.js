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

  // ===================================================================
  // Drawing
  // ===================================================================
  // The timeline stays one tree for the life of the page. Its lanes are no
  // wider than the window, the stretch in view and one view to each side:
  // the tree is as wide as the whole sequence (what the scroll bar moves
  // over), but it holds only the window (V.desde to V.hasta), a box that
  // moves along it, and its blocks are placed from the window's start. So
  // the engine lays out and paints a few views' width whatever the
  // project's length; scrolling out of the window draws the new one. Every
  // block is described by a key, its class (`c`), the rest of its markup
  // (`a`) and its place (`s`, the style). A redraw compares the
  // descriptions with what each element was drawn from: an element whose
  // markup is the same stays (a new class or place only changes that
  // attribute, which restyles the element alone), the others are made anew
  // in one parse. A selection so changes two classes, and a zoom step or a
  // scroll the blocks of one window.
  function bloque(k, tag, c, a, inner, s) {
    return { k: k, tag: tag, c: c, a: a + '>' + inner + '</' + tag + '>', s: s };
  }
  // Pixels from the window's start to t seconds.
  function px(t) { return (x(t) - x(V.desde)).toFixed(2) + 'px'; }
  // The place of a block from s seconds, d seconds long, at least min pixels wide.
  function lugar(s, d, min) {
    return 'left:' + px(s) + ';width:' + Math.max(min, x(d)).toFixed(2) + 'px';
  }
  // The place of a mark centred on t seconds, d seconds long and at least
  // min pixels wide.
  function centrado(t, d, min) {
    var w = Math.max(min, x(d));
    return 'left:' + (x(t) - x(V.desde) - w / 2).toFixed(2) + 'px;width:' + w.toFixed(2) + 'px';
  }
  // Whether the stretch from s to e reaches into the window.
  function enVentana(s, e) { return s <= V.hasta && e >= V.desde; }
  function hacer(lista) {
    var tpl = document.createElement('template');
    tpl.innerHTML = lista.map(function (it) { return '<' + it.tag + ' class="' + it.c + '" style="' + it.s + '"' + it.a; }).join('');
    var hechos = Array.prototype.slice.call(tpl.content.children);
    lista.forEach(function (it, j) { hechos[j].__a = it.a; hechos[j].__c = it.c; hechos[j].__s = it.s; });
    return hechos;
  }
  // Brings the keyed children of cont, after its first `fijos` children, to
  // the list, in its order.
  function reconciliar(cont, lista, fijos) {
    var viejos = cont.__tl || new Map();
    var nuevos = new Map();
    var faltan = [];
    lista.forEach(function (it) {
      var e = viejos.get(it.k);
      if (e && e.__a === it.a) {
        if (e.__c !== it.c) { e.className = it.c; e.__c = it.c; }
        if (e.__s !== it.s) { e.setAttribute('style', it.s); e.__s = it.s; }
        nuevos.set(it.k, e);
      } else faltan.push(it);
    });
    if (faltan.length) hacer(faltan).forEach(function (e, j) { nuevos.set(faltan[j].k, e); });
    viejos.forEach(function (e, k) { if (nuevos.get(k) !== e) e.remove(); });
    var ref = cont.firstChild;
    for (var f = 0; f < fijos && ref; f++) ref = ref.nextSibling;
    for (var n = 0; n < lista.length; n++) {
      var el = nuevos.get(lista[n].k);
      if (el === ref) { ref = ref.nextSibling; continue; }
      // An element that moved further down is taken out and put back at its
      // turn, so that one moved clip costs one move, not one per clip.
      if (ref && ref.__a !== undefined && el === ref.nextSibling) {
        var fuera = ref;
        ref = el.nextSibling;
        fuera.remove();
        continue;
      }
      cont.insertBefore(el, ref);
    }
    cont.__tl = nuevos;
  }
  // An element changed by hand (a drag) is drawn anew at the next redraw.
  function tocado(el) { if (el) el.__a = null; }

  function etiquetas(total, desde, hasta) {
    var step = paso(E.zoom);
    var html = '';
    var i0 = Math.max(0, Math.floor(desde / step));
    for (var i = i0; i * step <= Math.min(total, hasta) + 1e-9; i++) {
      var t = i * step;
      html += '<span class="tl-etq mono" style="left:' + px(t) + '">' + esc(F.fmtTime(t, step < 1 ? 1 : 0)) + '</span>';
    }
    return html;
  }
  function marcas() {
    var ms = ((E.P && E.P.markers) || []).slice().sort(function (a, b) { return a.t - b.t; });
    var out = [];
    ms.forEach(function (m, i) {
      if (!enVentana(m.t, m.t)) return;
      var sel = E.sel && E.sel.type === 'marker' && E.sel.id === m.id;
      out.push(bloque('m' + m.id, 'button', 'tl-marca' + (sel ? ' sel' : ''), ' data-marca="' + esc(m.id) + '" title="' +
        esc(m.label || F.fmtTime(m.t)) + '"', String(i + 1), 'left:' + px(m.t)));
    });
    if (E.range) out.push(bloque('rango', 'i', 'tl-rango', '', '', lugar(E.range.from, E.range.to - E.range.from, 1)));
    return out;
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
    var out = [];
    lay.forEach(function (l) {
      if (!enVentana(l.start, l.end)) return;
      var c = l.clip;
      var sel = E.sel && E.sel.type === 'clip' && E.sel.id === c.id;
      var b = badge(c);
      var file = String(c.src || '').split(/[\\/]/).pop();
      out.push(bloque('c' + c.id, 'div', 'tl-item tl-clip' + (sel ? ' sel' : ''), ' data-tipo="clip" data-id="' + esc(c.id) + '" title="' + esc(file) + '"',
        (ed.kindOf(c.src) !== 'audio' ? '<img alt="" data-quitar-si-falla loading="lazy" draggable="false" src="' + esc(F.thumbURL(c.src)) + '">' : '') +
        '<span class="tl-nombre-item" translate="no">' + esc(file) + '</span>' + (b ? '<b class="tl-badge" translate="no">' + esc(b) + '</b>' : ''),
        lugar(l.start, l.end - l.start, 2)));
    });
    for (var i = 0; i + 1 < lay.length; i++) {
      var cut = lay[i].end;
      if (!enVentana(cut, cut)) continue;
      var tr = R.transAt(cs, i, lay);
      var sel = E.sel && E.sel.type === 'trans' && E.sel.id === cs[i].id;
      if (tr) {
        var nombre = (ed.TRANS_NAMES && ed.TRANS_NAMES[tr.type]) || tr.type;
        out.push(bloque('t' + cs[i].id, 'button', 'tl-trans' + (sel ? ' sel' : ''), ' data-trans="' + esc(cs[i].id) + '" data-dur="' + tr.dur.toFixed(3) +
          '" title="' + esc('Transición: ' + nombre + ' ' + tr.dur.toFixed(2) + ' s') + '"', '', centrado(cut, tr.dur, 12)));
      } else {
        out.push(bloque('t' + cs[i].id, 'button', 'tl-trans tl-trans-mas' + (sel ? ' sel' : ''), ' data-trans="' + esc(cs[i].id) +
          '" title="Agregar una transición en este corte"', '+', centrado(cut, 0, 12)));
      }
    }
    return out;
  }
  function estadoCapa(id) {
    var s = (E.layers || []).find(function (l) { return l.id === id; });
    if (!s) return '';
    if (s.error || (F.layers && F.layers.failedFor && (F.layers.failedFor(E.pid) || []).some(function (j) { return j.id === id; }))) return ' fallida';
    return s.ready ? '' : ' preparando';
  }
  function bloques(type, t) {
    var limite = E.dur + 5;
    var out = [];
    list(type).forEach(function (it) {
      if (it.track !== t.id) return;
      var s = span(type, it);
      var end = Math.min(s.end, limite);
      if (!enVentana(s.start, end)) return;
      var sel = E.sel && E.sel.type === type && E.sel.id === it.id;
      var label = type === 'text' ? it.text : type === 'fx' ? ((ed.ZONA_NAMES && ed.ZONA_NAMES[it.type]) || it.type) :
        type === 'layer' ? it.name : String(it.src || '').split(/[\\/]/).pop();
      out.push(bloque(type + it.id, 'div', 'tl-item tl-' + type + (sel ? ' sel' : '') + (type === 'layer' ? estadoCapa(it.id) : ''), ' data-tipo="' + type + '" data-id="' + esc(it.id) + '"',
        '<span class="tl-nombre-item" translate="no">' + esc(label || '') + '</span>', lugar(s.start, end - s.start, 4)));
    });
    return out;
  }
  // Where a guide sounds: its items, joined when less than 0.3 s apart.
  function bandas(t) {
    var g = track(t.duck);
    if (!g) return [];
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
    var out = [];
    joined.forEach(function (s, i) {
      if (enVentana(s.start, s.end)) out.push(bloque('banda' + i, 'i', 'tl-duck', ' title="' + esc(title) + '"', '', lugar(s.start, s.end - s.start, 1)));
    });
    return out;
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
  function itemsDe(t, lay) {
    if (t.id === MAIN) return bloquesClips(lay);
    if (isClipsAudio(t)) {
      return lay.filter(function (l) { return enVentana(l.start, l.end); }).map(function (l) {
        return bloque(l.clip.id, 'div', 'tl-item tl-clipaudio' + (l.clip.muted ? ' off' : ''), ' data-tipo="clipaudio" data-id="' + esc(l.clip.id) + '"', '',
          lugar(l.start, l.end - l.start, 2));
      });
    }
    var type = { text: 'text', anim: 'layer', fx: 'fx', audio: 'audio', video: 'overlay' }[t.kind];
    return (t.kind === 'audio' && t.duck ? bandas(t) : []).concat(bloques(type, t));
  }
  // A lane: the row stays while its track does; its class, its head and its
  // blocks follow the track.
  function carriles(vista, lay) {
    var ts = lanes();
    reconciliar(vista, ts.map(function (t) {
      return { k: t.id, tag: 'div', s: '', c: 'tl-fila' + (t.id === MAIN ? ' tl-principal' : '') + (t.locked ? ' bloqueada' : ''),
        a: ' data-track="' + esc(t.id) + '" data-kind="' + esc(t.kind) + '"><div data-cabeza="' + esc(t.id) + '"></div>' +
        '<div class="tl-carril" data-carril="' + esc(t.id) + '"></div></div>' };
    }), 1);
    ts.forEach(function (t) {
      var fila = vista.__tl.get(t.id);
      var cab = fila.firstChild;
      var claseCab = 'tl-cabeza' + (E.track === t.id ? ' sel' : '');
      if (cab.className !== claseCab) cab.className = claseCab;
      var html = '<b translate="no">' + esc(t.id) + '</b><span class="tl-pnombre" translate="no">' + esc(t.name || '') + '</span>' +
        '<span class="tl-botones">' + botones(t) + '</span>';
      if (cab.__h !== html) { cab.innerHTML = html; cab.__h = html; }
      reconciliar(fila.lastChild, itemsDe(t, lay), 0);
    });
  }
  function pedidos() {
    var rs = ((F.S && F.S.requests) || []).filter(function (r) {
      return r.range && r.target && r.target.id === E.pid && r.range.to > r.range.from;
    });
    return rs.filter(function (r) { return enVentana(r.range.from, r.range.to); }).map(function (r) {
      return bloque(r.id, 'button', 'tl-pedido', ' data-pedido="' + esc(r.id) + '" title="' + esc(r.title || '') + '"',
        '<span translate="no">' + esc(r.title || '') + '</span>', lugar(r.range.from, r.range.to - r.range.from, 4));
    });
  }

  // The frame of the tree: the window (the ruler's row, the lanes and the
  // requests' row) and the playhead.
  var V = { tl: null, vista: null, etq: '', total: 0, largo: 1, desde: 0, hasta: 0, zoom: 0 };
  function armazon(el) {
    el.innerHTML =
      '<div class="tl"><div class="tl-vista">' +
      '<div class="tl-fila tl-regla-fila"><div class="tl-cabeza tl-zoom"><input type="range" id="tlZoom" min="8" max="240" step="1" aria-label="Zoom"></div>' +
      '<div class="tl-carril tl-regla" id="tlRegla"><div class="tl-etqs"></div></div></div>' +
      '<div class="tl-fila tl-pedidos"><div class="tl-cabeza"><span class="tl-pnombre">Pedidos a Claude</span></div><div class="tl-carril"></div></div>' +
      '</div><i class="tl-cabezal" id="edCabezal"></i></div>';
    V.tl = el.firstChild;
    V.vista = V.tl.firstChild;
    V.etq = '';
    $('#tlZoom').oninput = function () { zoomAt(+this.value); };
  }
  // The stretch in view, in seconds, for the timeline's width and scroll.
  function enVista(ancho, scroll) {
    var vis = Math.max(ancho - head(), 200);
    return { desde: scroll / E.zoom, hasta: (scroll + vis) / E.zoom, vis: vis / E.zoom };
  }
  // Whether the window drawn still covers the stretch in view.
  function ventanaCubre(el) {
    var v = enVista(el.clientWidth, el.scrollLeft);
    return V.zoom === E.zoom && v.desde >= V.desde && (v.hasta <= V.hasta || V.hasta >= V.largo);
  }
  function dibujarEtiquetas() {
    var clave = E.zoom + ':' + V.total + ':' + V.desde + ':' + V.hasta;
    if (V.etq === clave) return;
    V.etq = clave;
    var cont = $('.tl-etqs', V.tl);
    // The ticks start at the first major one in the window.
    var step = paso(E.zoom);
    var t0 = Math.floor(V.desde / step) * step;
    cont.style.setProperty('--mayor', (step * E.zoom).toFixed(3) + 'px');
    cont.style.left = px(t0);
    cont.style.width = Math.max(0, x(Math.min(V.total, V.hasta) - t0) + 1).toFixed(1) + 'px';
    cont.innerHTML = etiquetas(V.total, V.desde, V.hasta);
  }

  // scroll: where the timeline is to be scrolled to, when a zoom step moves it.
  function renderTimeline(scroll) {
    var el = $('#edTimeline');
    if (!el || !E.P) return;
    var h = head();
    // Read before anything changes, so that reading costs no layout.
    var ancho = el.clientWidth;
    // The scroll is kept across redraws of one project; another starts at its beginning.
    var otro = el.dataset.pid !== String(E.pid);
    if (otro) el.dataset.pid = String(E.pid);
    var sl = scroll != null ? Math.max(0, scroll) : otro ? 0 : el.scrollLeft;
    if (!E.fitDone && ancho > 0 && E.dur > 0) {
      E.zoom = F.clamp(Math.floor((ancho - h - 40) / E.dur), 8, 240);
      E.fitDone = true;
    }
    if (!V.tl || V.tl.parentNode !== el) armazon(el);
    var tl = V.tl;
    var lay = R.layout(E.P.clips || []);
    V.total = Math.max(E.dur, 1);
    // The lanes go on 6 s past the end, room to drop a block there.
    V.largo = V.total + 6;
    var width = (h + x(V.largo)).toFixed(2) + 'px';
    // Only what changed is set: a custom property set again, even to the
    // same value, makes the engine restyle the whole tree.
    if (el.style.getPropertyValue('--cabeza') !== h + 'px') el.style.setProperty('--cabeza', h + 'px');
    if (tl.__ancho !== width) { tl.style.width = width; tl.__ancho = width; }
    // The window: the stretch in view and one view to each side, within the lanes.
    var v = enVista(ancho, sl);
    V.desde = Math.max(0, v.desde - v.vis);
    V.hasta = Math.min(V.largo, v.hasta + v.vis);
    V.zoom = E.zoom;
    var lugarVista = 'margin-left:' + x(V.desde).toFixed(2) + 'px;width:' + (h + x(V.hasta - V.desde)).toFixed(2) + 'px';
    if (V.vista.__s !== lugarVista) { V.vista.setAttribute('style', lugarVista); V.vista.__s = lugarVista; }
    var zoom = $('#tlZoom', tl);
    if (zoom.value !== String(Math.round(E.zoom))) zoom.value = Math.round(E.zoom);
    reconciliar($('#tlRegla', tl), marcas(), 1);
    carriles(V.vista, lay);
    reconciliar($('.tl-pedidos', tl).lastChild, pedidos(), 0);
    dibujarEtiquetas();
    if (scroll != null || otro) el.scrollLeft = sl;
    drawCabezal();
  }
  function zoomAt(z) {
    E.zoom = F.clamp(Math.round(+z || 40), 8, 240);
    // A zoom chosen before the first fit is kept: the fit no longer replaces it.
    E.fitDone = true;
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
      tocado(b);
      if (b) b.style.left = px(t);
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
    tocado(d.el);
    d.el.style.left = px(d.start);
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
      renderTimeline(head() + t * z - px);
    }, { passive: false });
    pl.addEventListener('pointerdown', onVideoDown);
    var pedido = 0;
    el.addEventListener('scroll', function () {
      if (pedido) return;
      pedido = requestAnimationFrame(function () {
        pedido = 0;
        // A drag goes on over the blocks it started with.
        if (V.tl && V.tl.parentNode === el && E.P && !E.drag && !ventanaCubre(el)) renderTimeline();
      });
    }, { passive: true });
  }

  var base = renderTimeline;
  ed.renderTimeline = function () { atar(); base(); };
  ed.zoomAt = zoomAt;
  ed.drawCabezal = drawCabezal;
  ed.timeline = { paso: paso, lanes: lanes, opDeArrastre: opDeArrastre };
})();
