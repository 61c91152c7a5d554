// The Editor's inspector: the fields and buttons of whatever is selected
// (the project when nothing is, a track, or one item of the timeline), with
// the tab's add and cut buttons on top and Claude's work on this project at
// the bottom. A change goes out as one batch through the tab's ops and the
// project that comes back is drawn again whole: no panel remembers a value.
//
// The calculations come first and are exported to Node for the script tests:
// where "Lugar" puts a video on top, the square of a round video, the track a
// new item goes to, the marker rule, the playhead checks of the clip buttons,
// the moves of a track and the scene layout a choice keeps.
//
// Takes over renderInspector, removeSelection and targetTrack of F.ed and
// offers split, addMarker and the entry points addMedia, addSound and
// addMusic that the tab's module hands to other tabs.
(function () {
  'use strict';

  var R = typeof module === 'object' && module.exports ? require('./ritmo.js') : window.F.ritmo;

  var MARGEN = 0.03;
  var CERCA_MARCADOR = 0.05;
  var FORMATOS = [[1920, 1080, 'Horizontal'], [1080, 1920, 'Vertical'], [1080, 1080, 'Cuadrado']];

  function ms(v) { return Math.round((+v || 0) * 1000) / 1000; }
  function r6(v) { return Math.round(v * 1e6) / 1e6; }

  // "Lugar": the rectangle of a video on top, in fractions of the frame.
  // Corners keep the current size unless it is too big for a corner.
  function lugarRect(lugar, rect, W, H) {
    W = W || 1920;
    H = H || 1080;
    if (lugar === 'full') return { x: 0, y: 0, w: 1, h: 1 };
    if (lugar === 'left') return { x: 0, y: 0, w: 0.5, h: 1 };
    if (lugar === 'right') return { x: 0.5, y: 0, w: 0.5, h: 1 };
    if (['br', 'bl', 'tr', 'tl'].indexOf(lugar) < 0) return null;
    var r = rect || {};
    var w = +r.w > 0 ? +r.w : 1;
    var h = +r.h > 0 ? +r.h : 1;
    if (w > 0.6 || h > 0.8) {
      h = Math.min(0.45, 0.32 * h / w);
      w = 0.32;
    }
    var mx = MARGEN, my = MARGEN * W / H;
    var x = lugar === 'br' || lugar === 'tr' ? 1 - w - mx : mx;
    var y = lugar === 'br' || lugar === 'bl' ? 1 - h - my : my;
    return { x: r6(Math.max(0, x)), y: r6(Math.max(0, y)), w: r6(w), h: r6(h) };
  }
  // A round video is square in pixels: its side is the shorter one.
  function circuloRect(rect, W, H) {
    W = W || 1920;
    H = H || 1080;
    var r = rect || { x: 0, y: 0, w: 1, h: 1 };
    var lado = Math.min(+r.w * W, +r.h * H);
    return { x: +r.x || 0, y: +r.y || 0, w: r6(lado / W), h: r6(lado / H) };
  }

  // Where a new item lands: on the chosen track if it fits the item, else
  // on the track of the item in hand, else null and the studio picks one.
  // Clips only ever go to the main track.
  function pistaDestino(tracks, kind, selTrack, itemTrack, main) {
    var ok = function (id, rolOk) {
      var t = (tracks || []).find(function (x) { return x.id === id; });
      return t && t.kind === kind && (rolOk || !t.role) && !t.locked && t.id !== main ? t : null;
    };
    return ok(selTrack, false) || ok(itemTrack, true) || null;
  }

  // A marker within 0.05 s of another is one too many.
  function marcadorCerca(markers, t) {
    return (markers || []).some(function (m) { return Math.abs((+m.t || 0) - t) <= CERCA_MARCADOR + 1e-9; });
  }
  function marcadoresEnOrden(markers) {
    return (markers || []).slice().sort(function (a, b) { return a.t - b.t; });
  }
  // The marker closest to t and its number (markers count from 1, earliest first).
  function marcadorCercano(markers, t) {
    var lista = marcadoresEnOrden(markers);
    var best = -1;
    lista.forEach(function (m, i) {
      if (best < 0 || Math.abs(m.t - t) < Math.abs(lista[best].t - t)) best = i;
    });
    return best < 0 ? null : { marker: lista[best], n: best + 1 };
  }

  // "Congelar cuadro" needs the playhead inside the clip, short of its end.
  function congelarOK(start, end, t) {
    return t >= start - 1e-9 && t < end - 0.02;
  }
  // "Empezar/Terminar en el cabezal": the trim field and the source time
  // under the playhead; a reversed clip plays from its out point, so the two
  // swap. null while the playhead is not over the clip.
  function cabezalTrim(clip, start, end, t, cual) {
    if (t < start - 1e-9 || t > end + 1e-9) return null;
    var inicio = cual === 'empezar';
    var field = inicio !== !!clip.reverse ? 'in' : 'out';
    return { field: field, value: ms(R.srcAt(clip, t - start)) };
  }
  // Splitting needs the playhead away from both ends of the sequence.
  function dividirOK(t, dur) {
    return t >= CERCA_MARCADOR && t <= dur - CERCA_MARCADOR;
  }

  function planas(tracks, kind, main) {
    return (tracks || []).filter(function (t) { return t.kind === kind && !t.role && t.id !== main; });
  }
  // A track may move (and go) when it is a plain one among others of its kind.
  function pistaMovible(tracks, track, main) {
    return !!track && track.id !== main && !track.role && planas(tracks, track.kind, main).length > 1;
  }
  // The place "Subir" or "Bajar" sends: audio goes up towards the start of
  // the list, visual tracks towards its end (drawn on top). null when the
  // track is already there.
  function pistaMovida(tracks, id, dir, main) {
    var t = (tracks || []).find(function (x) { return x.id === id; });
    if (!t) return null;
    var lista = planas(tracks, t.kind, main);
    var i = lista.indexOf(t);
    if (i < 0) return null;
    var arriba = t.kind === 'audio' ? -1 : 1;
    var j = Math.max(0, Math.min(lista.length - 1, i + (dir === 'up' ? arriba : -arriba)));
    return j === i ? null : j;
  }
  // The tracks whose sound can make this one duck: the other audio tracks
  // and the videos on top, except a track that is itself ducked by this one.
  function opcionesDuck(tracks, track, main) {
    return (tracks || []).filter(function (o) {
      return o.id !== track.id && (o.kind === 'audio' || (o.kind === 'video' && o.id !== main)) && o.duck !== track.id;
    });
  }

  // The scene layout a choice of type keeps: none empties it, another type
  // keeps only its window.
  function escenaCon(escena, tipo) {
    if (!tipo) return { tipo: '' };
    var e = escena || {};
    var o = { tipo: tipo, desde: +e.desde || 0 };
    if (e.hasta) o.hasta = e.hasta;
    return o;
  }

  // The output formats offered; another stored size stays offered as it is.
  function formatos(W, H) {
    var out = FORMATOS.map(function (f) { return { w: f[0], h: f[1], name: f[2] }; });
    if (W && H && !out.some(function (f) { return f.w === W && f.h === H; })) out.push({ w: W, h: H, name: W + '×' + H });
    return out;
  }

  // "Texto": three seconds at the playhead, inside the sequence.
  function tramoTexto(t, dur) {
    var start = Math.min(t, Math.max(0, dur - 0.5));
    return { start: ms(start), end: ms(Math.min(dur, start + 3)) };
  }
  // "Zona oculta": the range, else three seconds from the playhead.
  function tramoZona(range, t, dur) {
    if (range && range.to > range.from) return { from: ms(range.from), to: ms(range.to) };
    return { from: ms(t), to: ms(Math.min(dur, t + 3)) };
  }

  var puro = {
    lugarRect: lugarRect, circuloRect: circuloRect, pistaDestino: pistaDestino, marcadorCerca: marcadorCerca,
    marcadorCercano: marcadorCercano, congelarOK: congelarOK, cabezalTrim: cabezalTrim, dividirOK: dividirOK,
    pistaMovible: pistaMovible, pistaMovida: pistaMovida, opcionesDuck: opcionesDuck, escenaCon: escenaCon,
    formatos: formatos, tramoTexto: tramoTexto, tramoZona: tramoZona,
  };
  if (typeof module === 'object' && module.exports) {
    module.exports = puro;
    return;
  }

  // ===================================================================
  // The page
  // ===================================================================
  var F = window.F;
  var ed = F.ed;
  var E = ed.state;
  var $ = F.$;
  var esc = F.esc;
  var MAIN = ed.MAIN;
  F.inspector = puro;

  var LISTAS = { clip: 'clips', text: 'texts', audio: 'audio', fx: 'effects', layer: 'layers', overlay: 'overlays', marker: 'markers' };
  var KIND = { clip: 'video', overlay: 'video', text: 'text', audio: 'audio', fx: 'fx', layer: 'anim' };
  var SET = { text: 'set_text', audio: 'set_audio', fx: 'set_effect', layer: 'set_layer', overlay: 'set_overlay', clip: 'set_clip', trans: 'set_transition' };
  var REMOVE = { clip: 'remove_clip', text: 'remove_text', audio: 'remove_audio', fx: 'remove_effect', layer: 'remove_layer', overlay: 'remove_overlay' };
  var KIND_NAMES = { audio: 'Audio', video: 'Video encima', text: 'Texto', fx: 'Zonas', anim: 'Animación' };
  var LUGARES = [['br', 'Abajo a la derecha'], ['bl', 'Abajo a la izquierda'], ['tr', 'Arriba a la derecha'], ['tl', 'Arriba a la izquierda'],
    ['left', 'Mitad izquierda'], ['right', 'Mitad derecha'], ['full', 'Pantalla completa']];
  var FORMAS = [['rect', 'Rectángulo'], ['round', 'Esquinas redondeadas'], ['circle', 'Círculo']];
  var AJUSTES = [['cover', 'Llenar el recuadro'], ['contain', 'Mostrar entero']];
  var POSICIONES = [['top', 'Arriba'], ['center', 'Centro'], ['lower', 'Tercio inferior'], ['bottom', 'Abajo']];
  var ZONAS = [['blur', 'Desenfocar'], ['pixelate', 'Pixelar'], ['cover', 'Tapar con color']];
  var LADOS = [['izquierda', 'Izquierda'], ['derecha', 'Derecha'], ['abajo', 'Abajo'], ['arriba', 'Arriba']];
  var PLANOS = [['encima', 'Encima del video'], ['detras', 'Detrás de la persona']];
  var DUCKS = [[6, 'Un poco'], [12, 'Medio'], [18, 'Mucho']];
  var VELOCIDADES = [0.25, 0.5, 1, 1.5, 2, 4];
  var RAMPAS = [[1, 4], [1, 2], [4, 1]];
  var NUEVA = '*nueva';  // no track id starts with a star

  function tracks() { return (E.P && E.P.tracks) || []; }
  function track(id) { return tracks().find(function (t) { return t.id === id; }) || null; }
  function lista(type) { return (E.P && E.P[LISTAS[type]]) || []; }
  function baseName(p) { return String(p || '').split(/[\\/]/).pop(); }
  function sinExtension(n) { return String(n || '').replace(/\.[^.]+$/, ''); }
  function W() { return (E.P && E.P.width) || 1920; }
  function H() { return (E.P && E.P.height) || 1080; }
  function segs(v) { return F.fmtTime(v); }
  function pct(v, def) { return Math.round((v == null ? def : +v) * 100); }
  function fraccion(p) { return Math.round(F.clamp(+p || 0, 0, 200)) / 100; }
  function trackDe(type, item) { return track(type === 'clip' || type === 'trans' ? MAIN : item && item.track); }
  function nombrePista(t) { return t ? (t.name || t.id) : ''; }

  // ===================================================================
  // Small builders: every field carries the name of its handler
  // ===================================================================
  var H_ = {};
  var nh = 0;
  function handler(fn) { var k = 'h' + (++nh); H_[k] = fn; return k; }
  function boton(label, fn, extra) {
    extra = extra || {};
    return '<button type="button" class="btn btn-sm' + (extra.cls ? ' ' + extra.cls : '') + '" data-h="' + handler(fn) + '"' +
      (extra.off ? ' disabled' : '') + (extra.siempre ? ' data-siempre' : '') + (extra.tip ? ' data-tip="' + esc(extra.tip) + '"' : '') +
      (extra.pressed != null ? ' aria-pressed="' + (extra.pressed ? 'true' : 'false') + '"' : '') + (extra.dato ? ' translate="no"' : '') + '>' + esc(label) + '</button>';
  }
  function campo(label, input) { return '<label class="campo"><span>' + esc(label) + '</span>' + input + '</label>'; }
  function numero(label, value, fn, o) {
    o = o || {};
    return campo(label, '<input type="number" data-c="' + handler(fn) + '" value="' + esc(value == null ? '' : String(+(+value).toFixed(3))) + '"' +
      ' step="' + (o.step || 0.1) + '"' + (o.min != null ? ' min="' + o.min + '"' : '') + (o.max != null ? ' max="' + o.max + '"' : '') +
      (o.id ? ' id="' + o.id + '"' : '') + '>');
  }
  function texto(label, value, fn, o) {
    o = o || {};
    var attrs = ' data-c="' + handler(fn) + '" maxlength="' + (o.max || 200) + '"' + (o.id ? ' id="' + o.id + '"' : '') + ' translate="no"';
    return campo(label, o.area ? '<textarea rows="3"' + attrs + '>' + esc(value || '') + '</textarea>'
      : '<input type="text"' + attrs + ' value="' + esc(value || '') + '">');
  }
  function opciones(label, pares, actual, fn, o) {
    o = o || {};
    return campo(label, '<select data-c="' + handler(fn) + '"' + (o.id ? ' id="' + o.id + '"' : '') + '>' + pares.map(function (p) {
      return '<option value="' + esc(String(p[0])) + '"' + (String(p[0]) === String(actual) ? ' selected' : '') + (p[2] ? ' disabled' : '') +
        (p[3] ? ' translate="no"' : '') + '>' + esc(p[1]) + '</option>';
    }).join('') + '</select>');
  }
  function casilla(label, on, fn) {
    return '<label class="campo-switch"><input type="checkbox" data-c="' + handler(fn) + '"' + (on ? ' checked' : '') + '><span>' + esc(label) + '</span></label>';
  }
  // Sliders send their value when let go; the number beside them keeps up while they move.
  function deslizador(label, value, min, max, step, fn, o) {
    o = o || {};
    var unidad = o.unidad == null ? ' %' : o.unidad;
    var idl = 'inLbl' + (++nh);
    return '<label class="campo"><span>' + esc(label) + ' <b translate="no"' + (o.lblId ? ' id="' + o.lblId + '"' : '') + ' data-lbl="' + idl + '">' +
      esc(String(value) + unidad) + '</b></span><input type="range" data-c="' + handler(fn) + '" data-sigue="' + idl + '" data-unidad="' + esc(unidad) + '"' +
      (o.mientras ? ' data-mientras="' + handler(o.mientras) + '"' : '') +
      (o.id ? ' id="' + o.id + '"' : '') + ' min="' + min + '" max="' + max + '" step="' + step + '" value="' + value + '"></label>';
  }
  function color(label, value, fn) {
    return campo(label, '<input type="color" data-c="' + handler(fn) + '" value="' + esc(value || '#ffffff') + '">');
  }
  function fila(html) { return '<div class="in-botones">' + html + '</div>'; }

  function send(list, notice) { return ed.ops(list, notice); }
  function setOp(type, id, fields) { return send([Object.assign({ op: SET[type], id: id }, fields)]); }

  // ===================================================================
  // Track select of an item; "Nueva pista…" names a new one
  // ===================================================================
  function selectorPista(type, item) {
    var kind = KIND[type];
    var pares = tracks().filter(function (t) { return t.kind === kind && !t.role && t.id !== MAIN; }).map(function (t) {
      return [t.id, t.id + ' · ' + (t.name || ''), false, true];
    });
    pares.push([NUEVA, 'Nueva pista…']);
    return opciones('Pista', pares, item.track, async function (v) {
      if (v === NUEVA) {
        var nombre = await F.promptBox('Nombre de la pista nueva', '');
        if (!nombre) { renderInspector(true); return; }
        v = nombre;
      }
      if (v !== item.track) setOp(type, item.id, { track: v });
    });
  }
  function quitar(type, id) {
    return boton('Quitar', function () { quitarSeleccion({ type: type, id: id }); }, { cls: 'btn-peligro' });
  }

  // ===================================================================
  // Panels
  // ===================================================================
  // " por …" after a version's time: the window's own author ("tú") reads
  // "por ti"; any other author as stored.
  function porAutor(by) {
    if (!by) return '';
    if (by === 'tú') return ' <span>por ti</span>';
    return ' <span>por</span> <span translate="no">' + esc(by) + '</span>';
  }

  function panelProyecto() {
    var P = E.P;
    var estilo = F.estilos && F.estilos.nombreDe ? F.estilos.nombreDe(E.estilo) : E.estilo;
    var versiones = (P.versions || []).slice().reverse();
    var fmts = formatos(P.width, P.height);
    return '<h3 translate="no">' + esc(P.name) + '</h3>' +
      '<dl class="in-datos"><dt>Duración</dt><dd>' + esc(segs(E.dur)) + '</dd><dt>Clips</dt><dd>' + (P.clips || []).length + '</dd>' +
      '<dt>Versiones</dt><dd>' + versiones.length + '</dd><dt>Estilo</dt><dd translate="no">' + esc(estilo || '—') + '</dd></dl>' +
      fila(boton('Estilo y componentes', function () { if (F.tools && F.tools.open) F.tools.open('estilo'); }) +
        boton('Cambiar el nombre', renombrar)) +
      opciones('Formato de salida', fmts.map(function (f) { return [f.w + 'x' + f.h, f.name + ' ' + f.w + '×' + f.h]; }), P.width + 'x' + P.height, function (v) {
        var p = v.split('x');
        send([{ op: 'set_project', width: +p[0], height: +p[1] }]);
      }, { id: 'inFormato' }) +
      (versiones.length ? '<h4>Versiones exportadas</h4><ul class="ed-versiones">' + versiones.map(function (v) {
        return '<li><button class="btn-enlace" translate="no" data-version="' + esc(v.file) + '" title="' + esc(baseName(v.file)) + '">' + esc(baseName(v.file)) + '</button>' +
          '<span class="ayuda"><span>' + esc(F.whenText(v.renderedAt)) + '</span>' + porAutor(v.by) + '</span>' +
          (v.note ? '<span class="ayuda" translate="no">' + esc(v.note) + '</span>' : '') + '</li>';
      }).join('') + '</ul>' : '');
  }

  function panelPista(t) {
    var ts = tracks();
    var movible = pistaMovible(ts, t, MAIN);
    var items = ['audio', 'texts', 'effects', 'layers', 'overlays'].reduce(function (n, k) {
      return n + ((E.P[k] || []).filter(function (x) { return x.track === t.id; }).length);
    }, 0);
    var h = '<h3>Pista <span translate="no">' + esc(t.id) + '</span></h3><p class="ayuda">' + esc(KIND_NAMES[t.kind] || t.kind) + '</p>' +
      texto('Nombre', t.name, function (v) {
        v = String(v || '').trim();
        if (v && v !== t.name) send([{ op: 'set_track', id: t.id, name: v }]);
      }, { max: 40, id: 'inPistaNombre' });
    if (t.kind === 'audio') {
      h += casilla('Silenciada', t.muted, function (v) { send([{ op: 'set_track', id: t.id, muted: v }]); }) +
        deslizador('Volumen', pct(t.volume, 1), 0, 200, 5, function (v) { send([{ op: 'set_track', id: t.id, volume: fraccion(v) }]); }, { id: 'inPistaVol' });
      var guias = opcionesDuck(ts, t, MAIN).map(function (o) { return [o.id, o.id + ' · ' + (o.name || ''), false, true]; });
      h += opciones('Bajar cuando suena', [['', 'Nunca']].concat(guias), t.duck || '', function (v) {
        send([{ op: 'set_track', id: t.id, duck: v }]);
      }, { id: 'inDuck' });
      if (t.duck) {
        h += opciones('Cuánto baja', DUCKS, t.duckDB || 12, function (v) { send([{ op: 'set_track', id: t.id, duckDB: +v }]); });
      }
    } else if (t.id !== MAIN) {
      h += casilla('Oculta', t.hidden, function (v) { send([{ op: 'set_track', id: t.id, hidden: v }]); });
    }
    h += casilla('Bloqueada', t.locked, function (v) { send([{ op: 'set_track', id: t.id, locked: v }]); });
    var b = '';
    if (movible) {
      b += boton('Subir', function () { moverPista(t.id, 'up'); }) + boton('Bajar', function () { moverPista(t.id, 'down'); });
      if (!items && !t.locked) {
        b += boton('Quitar la pista', function () {
          send([{ op: 'remove_track', id: t.id }]).then(function (p) {
            if (p) { E.track = null; F.toast('Pista ' + t.id + ' quitada', 'ok', 2200); }
          });
        }, { cls: 'btn-peligro' });
      }
    }
    return h + (b ? fila(b) : '');
  }
  function moverPista(id, dir) {
    var at = pistaMovida(tracks(), id, dir, MAIN);
    if (at == null) return;
    send([{ op: 'set_track', id: id, at: at }]);
  }

  function clipInfo(id) {
    var lay = R.layout((E.P && E.P.clips) || []);
    return lay.find(function (l) { return l.clip.id === id; }) || null;
  }

  function panelClip(c) {
    var l = clipInfo(c.id);
    var n = (E.P.clips || []).length;
    var imagen = R.isImage(c);
    var fija = imagen || c.hold;
    var h = '<h3>' + (c.hold ? 'Cuadro congelado' : imagen ? 'Imagen fija' : 'Clip') + '</h3><p class="mono" translate="no">' + esc(baseName(c.src)) + '</p>' +
      '<p class="ayuda">' + esc(segs(l.start)) + ' – ' + esc(segs(l.end)) + '</p>';
    if (fija) {
      var largo = (+c.out || 0) - (+c.in || 0);
      h += numero('Duración (s)', ms(largo), function (v) {
        v = +v;
        if (!(v > 0)) return;
        if (c.hold) setOp('clip', c.id, { duration: v });
        else send([{ op: 'trim_clip', id: c.id, in: 0, out: v }]);
      }, { min: 0.1, id: 'inDuracion' });
    } else {
      h += '<div class="fila-campos">' + numero('Entrada', c.in || 0, function (v) { send([{ op: 'trim_clip', id: c.id, in: +v }]); }, { min: 0, id: 'inEntrada' }) +
        numero('Salida', c.out || 0, function (v) { send([{ op: 'trim_clip', id: c.id, out: +v }]); }, { min: 0, id: 'inSalida' }) + '</div>' +
        fila(boton('Empezar en el cabezal', function () { trimCabezal(c.id, 'empezar'); }) + boton('Terminar en el cabezal', function () { trimCabezal(c.id, 'terminar'); }));
      h += casilla('Al revés', c.reverse, function (v) { setOp('clip', c.id, { reverse: v }); });
    }
    h += casilla('Silenciar este clip', c.muted, function (v) { setOp('clip', c.id, { muted: v }); });
    var vol = pct(c.volume, 1);
    h += deslizador('Volumen', vol, 0, 200, 5, function (v) { setOp('clip', c.id, { volume: fraccion(v) }); }, { id: 'edVol', lblId: 'edVolTxt' });
    if (!fija) {
      var speed = c.rampa ? 0 : R.speedOf(c);
      h += '<h4>Velocidad</h4>' + fila(VELOCIDADES.map(function (s) {
        return boton(String(s).replace('.', ',') + '×', function () { setOp('clip', c.id, { speed: s }); }, { pressed: speed === s, dato: true });
      }).join(''));
      h += '<h4>Rampa</h4>' + fila(RAMPAS.map(function (r) {
        var on = c.rampa && c.rampa.de === r[0] && c.rampa.a === r[1];
        return boton(r[0] + '→' + r[1] + '×', function () { setOp('clip', c.id, { rampa: { de: r[0], a: r[1] } }); }, { pressed: !!on, dato: true });
      }).join('') + (c.rampa ? boton('Sin rampa', function () { setOp('clip', c.id, { speed: 1 }); }) : ''));
      if (c.rampa) {
        h += casilla('Arranca desenfocado (y desenfoque de movimiento donde va rápido)', c.rampa.desenfoque, function (v) {
          setOp('clip', c.id, { rampa: { de: c.rampa.de, a: c.rampa.a, desenfoque: v } });
        });
      }
    }
    var look = c.look ? (ed.LOOK_NAMES[c.look.preset] || 'a mano') : '';
    var z = c.zoom;
    var zoomTxt = '';
    var puntos = z && z.puntos && z.puntos.length;
    if (puntos) zoomTxt = puntos + ' puntos';
    else if (z && (z.from || z.to) && !(z.from === 1 && z.to === 1)) zoomTxt = Math.round((z.from || 1) * 100) + ' % → ' + Math.round((z.to || 1) * 100) + ' %';
    h += '<h4>Imagen</h4>' + fila(boton('Color' + (look ? ': ' + look : ''), function () { herramienta('color'); }) +
      boton('Acercar' + (zoomTxt ? ': ' + zoomTxt : ''), function () { herramienta('zoom'); }));
    h += panelEscena(c);
    h += '<h4>Secuencia</h4>' + fila(
      boton('Antes', function () { send([{ op: 'move_clip', id: c.id, at: l.index - 1 }]); }, { off: l.index === 0 }) +
      boton('Después', function () { send([{ op: 'move_clip', id: c.id, at: l.index + 1 }]); }, { off: l.index >= n - 1 }) +
      boton('Dividir aquí', dividir) +
      (fija ? '' : boton('Congelar cuadro', function () { congelar(c.id); })) +
      (l.index < n - 1 ? boton('Transición', function () { E.sel = { type: 'trans', id: c.id }; redibujar(); }) : '')) +
      fila(quitar('clip', c.id));
    return h;
  }
  function herramienta(k) { if (F.tools && F.tools.open) F.tools.open(k); }

  function panelEscena(c) {
    var e = c.escena || {};
    var tipo = e.tipo || '';
    var h = '<h4>Diseño de escena</h4>' + opciones('Diseño', [['', 'Ninguno']].concat(Object.keys(ed.ESCENA_NAMES).map(function (k) {
      return [k, ed.ESCENA_NAMES[k]];
    })), tipo, async function (v) {
      var o = escenaCon(e, v);
      if (v === 'antesdespues') {
        var elegido = await F.pickMedia('El antes', ['video', 'image'], false, 'Elegir');
        if (!elegido || !elegido.length) { renderInspector(true); return; }
        o.src = elegido[0].path;
      }
      setOp('clip', c.id, { escena: o });
    }, { id: 'inEscena' });
    if (!tipo) return h;
    var cambiar = function (campos) { setOp('clip', c.id, { escena: Object.assign({}, e, campos) }); };
    h += '<div class="fila-campos">' + numero('Desde', e.desde || 0, function (v) { cambiar({ desde: +v }); }, { min: 0 }) +
      numero('Hasta', e.hasta || 0, function (v) { cambiar({ hasta: +v }); }, { min: 0 }) + '</div>';
    if (tipo === 'dividir') h += opciones('Lado', LADOS, e.lado || 'derecha', function (v) { cambiar({ lado: v }); });
    if (tipo === 'dividir' || tipo === 'marco') {
      h += casilla('Fondo de color', !!e.color, function (v) { cambiar({ color: v ? '#1b1b21' : '' }); });
      if (e.color) h += color('Color', e.color, function (v) { cambiar({ color: v }); });
    }
    var multi = tipo === 'cuadricula';
    var medios = multi ? (e.srcs || []) : (e.src ? [e.src] : []);
    h += '<p class="ayuda" translate="no">' + esc(medios.map(baseName).join(', ')) + '</p>' + fila(
      boton(multi ? 'Elegir imágenes' : 'Elegir imagen o video', async function () {
        var elegido = await F.pickMedia(multi ? 'Imágenes de la cuadrícula' : 'Imagen o video de la escena', ['video', 'image'], multi, 'Elegir');
        if (!elegido || !elegido.length) return;
        if (multi) cambiar({ srcs: elegido.slice(0, 8).map(function (i) { return i.path; }) });
        else cambiar({ src: elegido[0].path });
      }) + (!multi && e.src ? boton('Solo color', function () { cambiar({ src: '' }); }) : ''));
    return h;
  }

  function panelTransicion(c) {
    var clips = E.P.clips || [];
    var i = clips.findIndex(function (x) { return x.id === c.id; });
    var limite = R.transLimit(clips, i);
    var corto = limite < 0.1;
    var tipo = c.trans && c.trans.type ? c.trans.type : '';
    var pares = [['corte', 'Corte seco']].concat(Object.keys(ed.TRANS_NAMES).map(function (k) { return [k, ed.TRANS_NAMES[k], corto]; }));
    var h = '<h3>Transición</h3>' + opciones('Tipo', pares, tipo || 'corte', function (v) {
      setOp('trans', c.id, { type: v }).then(function (p) { if (p && v !== 'corte') verTransicion(c.id); });
    }, { id: 'inTransTipo' });
    if (corto) h += '<p class="ayuda">Los clips de este corte son muy cortos para una transición.</p>';
    else if (tipo) {
      var max = Math.floor(limite * 10) / 10;
      var d = Math.min(max, Math.max(0.2, +(c.trans.duration || 0.6)));
      var guardada = c.trans.duration;
      h += deslizador('Duración', d.toFixed(1), 0.2, max.toFixed(1), 0.1, function (v) {
        setOp('trans', c.id, { type: tipo || 'fade', duration: +v }).then(function (p) {
          // Refused: the preview goes back to the stored length.
          if (!p) { previaTransicion(c, guardada); ed.renderTimeline(); }
        });
      }, { unidad: ' s', id: 'inTransDur', mientras: function (v) { previaTransicion(c, +v); } });
    }
    return h + (tipo ? fila(boton('Quitar la transición', quitarTransicion.bind(null, c.id), { cls: 'btn-peligro' })) : '');
  }
  // While the duration slider moves, only the preview follows: the length
  // tried is drawn on the timeline and the picture shows the blend's middle.
  function previaTransicion(c, d) {
    var clips = E.P.clips || [];
    var i = clips.findIndex(function (x) { return x.id === c.id; });
    if (i < 0 || !clips[i].trans || !isFinite(d)) return;
    clips[i].trans.duration = d;
    ed.renderTimeline();
    var tr = R.transAt(clips, i);
    if (tr) ed.seek(tr.cut);
  }
  function quitarTransicion(id) { send([{ op: 'set_transition', id: id, type: 'corte' }], 'Transición quitada'); }
  function verTransicion(id) {
    var clips = E.P.clips || [];
    var i = clips.findIndex(function (x) { return x.id === id; });
    var tr = R.transAt(clips, i);
    if (!tr) return;
    ed.seek(Math.max(0, tr.from - 0.5));
    ed.play();
    setTimeout(function () { if (E.playing) ed.stop(); }, (tr.dur + 1) * 1000);
  }

  function panelMarcador(m) {
    var n = marcadoresEnOrden(E.P.markers).findIndex(function (x) { return x.id === m.id; }) + 1;
    return '<h3>Marcador ' + n + '</h3>' +
      texto('Nota', m.label, function (v) { send([{ op: 'set_marker', id: m.id, text: String(v || '') }]); }, { max: 80, id: 'inNota' }) +
      numero('En (s)', m.t, function (v) { send([{ op: 'set_marker', id: m.id, t: ms(v) }]); }, { min: 0, step: 0.01 }) +
      fila(boton('Quitar el marcador', function () { quitarSeleccion({ type: 'marker', id: m.id }); }, { cls: 'btn-peligro' }));
  }

  function panelOverlay(o) {
    var imagen = R.isImage(o);
    var h = '<h3>Video encima</h3><p class="mono" translate="no">' + esc(baseName(o.src)) + '</p>' + selectorPista('overlay', o) +
      '<div class="fila-campos">' + numero('Empieza en', o.start || 0, function (v) { setOp('overlay', o.id, { start: +v }); }, { min: 0 });
    if (imagen) h += numero('Duración (s)', o.duration || ((+o.out || 0) - (+o.in || 0)), function (v) { setOp('overlay', o.id, { duration: +v }); }, { min: 0.1 }) + '</div>';
    else {
      h += numero('Volumen (%)', pct(o.volume, 0), function (v) { setOp('overlay', o.id, { volume: fraccion(v) }); }, { min: 0, max: 200, step: 5 }) + '</div>' +
        '<div class="fila-campos">' + numero('Desde', o.in || 0, function (v) { setOp('overlay', o.id, { in: +v }); }, { min: 0 }) +
        numero('Hasta', o.out || 0, function (v) { setOp('overlay', o.id, { out: +v }); }, { min: 0 }) + '</div>';
    }
    h += fila(boton('Empezar en el cabezal', function () { setOp('overlay', o.id, { start: ms(Math.min(E.t, E.dur - 0.1)) }); }));
    h += opciones('Ajuste', AJUSTES, o.fit || 'cover', function (v) { setOp('overlay', o.id, { fit: v }); }) +
      deslizador('Opacidad', pct(o.opacity, 1), 5, 100, 5, function (v) { setOp('overlay', o.id, { opacity: Math.round(+v) / 100 }); }) +
      opciones('Lugar', [['', 'Elegir…']].concat(LUGARES), '', function (v) {
        var r = lugarRect(v, o.rect, W(), H());
        if (r) setOp('overlay', o.id, { rect: r });
      }, { id: 'inLugar' }) +
      opciones('Forma', FORMAS, o.shape || 'rect', function (v) {
        var f = { shape: v };
        if (v === 'circle') f.rect = circuloRect(o.rect, W(), H());
        setOp('overlay', o.id, f);
      }, { id: 'inForma' });
    h += fila(boton('Color', function () { herramienta('color'); }) + quitar('overlay', o.id));
    return h;
  }

  function panelTexto(x) {
    var estilos = F.estilos && F.estilos.opcionesTexto ? F.estilos.opcionesTexto(x.estilo) : null;
    var h = '<h3>Texto</h3>' + texto('Texto', x.text, function (v) { setOp('text', x.id, { text: String(v) }); }, { area: true, max: 2000, id: 'inTexto' }) +
      selectorPista('text', x) +
      '<div class="fila-campos">' + numero('Desde', x.start || 0, function (v) { setOp('text', x.id, { start: +v }); }, { min: 0 }) +
      numero('Hasta', x.end || 0, function (v) { setOp('text', x.id, { end: +v }); }, { min: 0 }) + '</div>' +
      opciones('Posición', POSICIONES, x.position || 'bottom', function (v) { setOp('text', x.id, { position: v }); }) +
      numero('Tamaño', x.size || 60, function (v) { setOp('text', x.id, { size: Math.round(F.clamp(+v, 16, 220)) }); }, { min: 16, max: 220, step: 1 });
    if (estilos) h += campo('Estilo', '<select data-c="' + handler(function (v) { setOp('text', x.id, { estilo: v }); }) + '">' + estilos + '</select>');
    h += color('Color', x.color || '#ffffff', function (v) { setOp('text', x.id, { color: v }); }) +
      casilla('Con caja', x.box, function (v) { setOp('text', x.id, { box: v }); }) + fila(quitar('text', x.id));
    return h;
  }

  function panelAudio(a) {
    return '<h3>Audio</h3><p class="mono" translate="no">' + esc(baseName(a.src)) + '</p>' + selectorPista('audio', a) +
      '<div class="fila-campos">' + numero('Empieza en', a.start || 0, function (v) { setOp('audio', a.id, { start: +v }); }, { min: 0 }) +
      '</div>' + fila(boton('Empezar en el cabezal', function () { setOp('audio', a.id, { start: ms(E.t) }); })) +
      deslizador('Volumen', pct(a.volume, 1), 0, 200, 5, function (v) { setOp('audio', a.id, { volume: fraccion(v) }); }) +
      '<div class="fila-campos">' + numero('Desde', a.in || 0, function (v) { setOp('audio', a.id, { in: +v }); }, { min: 0 }) +
      numero('Hasta', a.out || 0, function (v) { setOp('audio', a.id, { out: +v }); }, { min: 0 }) + '</div>' +
      '<div class="fila-campos">' + numero('Entra en (s)', a.fadeIn || 0, function (v) { setOp('audio', a.id, { fadeIn: +v }); }, { min: 0 }) +
      numero('Sale en (s)', a.fadeOut || 0, function (v) { setOp('audio', a.id, { fadeOut: +v }); }, { min: 0 }) + '</div>' +
      fila(quitar('audio', a.id));
  }

  function panelZona(z) {
    var h = '<h3>Zona oculta</h3>' + opciones('Tipo', ZONAS, z.type || 'blur', function (v) { setOp('fx', z.id, { type: v }); }) + selectorPista('fx', z);
    if (z.type === 'cover') h += color('Color', z.color || '#000000', function (v) { setOp('fx', z.id, { color: v }); });
    h += '<div class="fila-campos">' + numero('Desde', z.start || 0, function (v) { setOp('fx', z.id, { from: +v }); }, { min: 0 }) +
      numero('Hasta', z.end || 0, function (v) { setOp('fx', z.id, { to: +v }); }, { min: 0 }) + '</div>' +
      fila(boton('Todo el video', function () { send([{ op: 'set_effect', id: z.id, from: 0, to: ms(E.dur) }], 'La zona cubre todo el video'); }) +
        boton('Desde el cabezal', function () {
          if (E.t >= (+z.end || 0) - 0.1) { F.toast('Pon el cabezal antes del final de la zona', 'err', 4000); return; }
          setOp('fx', z.id, { from: ms(E.t) });
        }) +
        boton('Marcar la zona', async function () {
          if (!F.editMask) return;
          var t = F.clamp(E.t, +z.start || 0, +z.end || 0) + 0.01;
          var r = await F.editMask({ src: ed.frameURL(t), title: 'Marca la zona', mode: 'rect' });
          if (r && r.rect) setOp('fx', z.id, { rect: r.rect });
        })) + fila(quitar('fx', z.id));
    return h;
  }

  function panelCapa(layer) {
    var st = (E.layers || []).find(function (s) { return s.id === layer.id; }) || {};
    var comp = (E.comps || []).some(function (c) { return c === layer.id || (c && (c.id === layer.id || c.layer === layer.id || c.capa === layer.id)); });
    var h = '<h3>' + (comp ? 'Componente' : 'Animación') + '</h3><p class="mono" translate="no">' + esc(layer.name || layer.id) + '</p>';
    h += '<div class="in-estado">' + estadoCapa(st) + '</div>';
    if (comp && F.estilos && F.estilos.compInspector) h += '<div id="inComp"></div>';
    if (!comp) h += texto('Nombre', layer.name, function (v) { v = String(v || '').trim(); if (v) setOp('layer', layer.id, { name: v }); }, { max: 80 });
    h += selectorPista('layer', layer) +
      '<div class="fila-campos">' + numero('Desde', layer.start || 0, function (v) { setOp('layer', layer.id, { from: +v }); }, { min: 0 }) +
      numero('Hasta', layer.end || 0, function (v) { setOp('layer', layer.id, { to: +v }); }, { min: 0 }) + '</div>' +
      opciones('Plano', PLANOS, layer.plano || 'encima', function (v) { setOp('layer', layer.id, { plano: v }); });
    h += fila(boton('Pedir un cambio a Claude', function () { ed.pedirCambioCapa(layer); }, { siempre: true }) +
      boton('Carpeta', function () {
        var dir = String(layer.dir || st.dir || '');
        F.openPath('dir', /[\\/]/.test(dir) ? dir : 'Proyectos Claude/capas/' + dir);
      }, { siempre: true }) + quitar('layer', layer.id));
    return h;
  }
  function progreso(q, key) {
    var v = q && q.progress && key ? q.progress(key) : null;
    return v == null ? '…' : Math.round(v * 100) + '%';
  }
  var ANALISIS = {
    persona: ['No se pudo analizar a la persona', 'La persona está recortada en todo el tramo.', 'Analizando a la persona'],
    objeto: ['No se pudo seguir el objeto', 'El objeto está recortado en todo el tramo.', 'Siguiendo el objeto'],
    caras: ['No se pudo buscar la cara', 'Se acomoda sin tapar la cara.', 'Buscando la cara'],
  };
  function estadoCapa(st) {
    var lineas = [];
    var pagina = ed.layerError ? ed.layerError(st.id) : '';
    if (pagina) lineas.push('<p class="err">' + esc(pagina) + '</p>');
    else if (st.error) {
      lineas.push('<p class="err"><span>' + esc('No se pudo preparar: ' + st.error) + '</span> ' +
        boton('Reintentar', function () { if (F.layers && F.layers.retry) F.layers.retry(st.key); }) + '</p>');
    } else if (st.ready) lineas.push('<p>Lista para exportar.</p>');
    else lineas.push('<p>Preparando para exportar · ' + esc(progreso(F.layers, st.key)) + '</p>');
    var per = st.persona;
    if (per) {
      var t = ANALISIS[per.modo] || ANALISIS.persona;
      if (per.error) {
        lineas.push('<p class="err"><span>' + esc(t[0] + ': ' + per.error) + '</span> ' +
          boton('Reintentar', function () { if (F.persona && F.persona.retry) F.persona.retry(per.key); }) + '</p>');
      } else if (per.ready) {
        var listo = (per.modo || 'persona') === 'persona' && st.plano === 'detras' ? 'La persona queda delante.' : t[1];
        lineas.push('<p>' + esc(listo) + '</p>');
      } else lineas.push('<p>' + esc(t[2]) + ' · ' + esc(progreso(F.persona, per.key)) + '</p>');
    }
    if (st.onda) {
      if (st.onda.error) lineas.push('<p class="err">' + esc('No se pudo medir el audio: ' + st.onda.error) + '</p>');
      else lineas.push('<p>' + (st.onda.lista ? 'Sigue el audio de este tramo.' : 'Midiendo el audio…') + '</p>');
    }
    return lineas.join('');
  }

  // Claude's work requests for this project, shown under every panel.
  function pedidos() {
    var rs = ((F.S && F.S.requests) || []).filter(function (r) { return r.target && r.target.id === E.pid; });
    if (!rs.length) return '';
    return '<h4>Pedidos a Claude</h4><ul class="in-pedidos">' + rs.map(function (r) {
      var rango = r.range && r.range.to > r.range.from ? segs(r.range.from) + ' – ' + segs(r.range.to) : '';
      return '<li><button class="btn-enlace" data-pedido="' + esc(r.id) + '"><span class="chip">' + esc(ed.PEDIDO_NAMES[r.status] || r.status || '') + '</span> ' +
        '<b translate="no">' + esc(r.title || '') + '</b></button>' +
        (r.running ? '<span class="ayuda">Claude Code trabajando</span>' : '') +
        (rango ? '<span class="ayuda">' + esc(rango) + '</span>' : '') + '</li>';
    }).join('') + '</ul>';
  }

  // The tab's action buttons.
  function acciones() {
    var r = E.range && E.range.to > E.range.from ? E.range : null;
    var tipos = [['', 'Agregar pista…']].concat(['audio', 'video', 'text', 'fx', 'anim'].map(function (k) { return [k, KIND_NAMES[k]]; }));
    return '<div class="in-acciones">' + fila(
      boton('Clip o imagen', agregarClips) + boton('Música o voz', agregarAudio) + boton('Texto', agregarTexto) +
      boton(r ? 'Ocultar una zona' : 'Zona oculta', agregarZona) + boton('Dividir', dividir) +
      (r ? boton('Quitar tramo', quitarTramo) + boton('Animación con Claude', function () { ed.pedirCambio('animacion'); }) : '')) +
      '<select class="in-agregar-pista" id="inAgregarPista" aria-label="Agregar pista" data-c="' + handler(agregarPista) + '">' +
      tipos.map(function (p) { return '<option value="' + p[0] + '">' + esc(p[1]) + '</option>'; }).join('') + '</select></div>';
  }

  // ===================================================================
  // Drawing
  // ===================================================================
  var firma = '';
  function escribiendo(el) {
    var a = document.activeElement;
    return a && el.contains(a) && /^(INPUT|TEXTAREA)$/.test(a.tagName) && a.type !== 'range' && a.type !== 'checkbox';
  }
  function renderInspector(forzar) {
    var el = $('#edInspector');
    if (!el || !E.P) return;
    var item = ed.findSel();
    var s = item ? E.sel : null;
    var capa = s && s.type === 'layer' ? (E.layers || []).find(function (l) { return l.id === s.id; }) : null;
    var f = JSON.stringify([E.P.rev, E.pid, s, E.track, E.range, item, capa, (F.S && F.S.requests || []).length]);
    // A poll with nothing new does not take a field away from the person typing in it.
    if (forzar !== true && f === firma && escribiendo(el)) return;
    firma = f;
    H_ = {};
    var tk = s ? trackDe(s.type, item) : (E.track ? track(E.track) : null);
    var panel;
    if (!s && tk) panel = panelPista(tk);
    else if (!s) panel = panelProyecto();
    else if (s.type === 'clip') panel = panelClip(item);
    else if (s.type === 'trans') panel = panelTransicion(item);
    else if (s.type === 'marker') panel = panelMarcador(item);
    else if (s.type === 'overlay') panel = panelOverlay(item);
    else if (s.type === 'text') panel = panelTexto(item);
    else if (s.type === 'audio') panel = panelAudio(item);
    else if (s.type === 'fx') panel = panelZona(item);
    else if (s.type === 'layer') panel = panelCapa(item);
    else panel = panelProyecto();
    var bloqueada = s && s.type !== 'marker' && tk && tk.locked;
    el.innerHTML = acciones() + '<div class="in-panel" id="inPanel">' +
      (bloqueada ? '<p class="in-bloqueo" id="inBloqueo">La pista ' + esc(tk.id) + ' está bloqueada. Desbloquéala en su cabecera para cambiar este elemento.</p>' : '') +
      panel + '</div>' + pedidos();
    if (bloqueada) {
      el.querySelectorAll('#inPanel input, #inPanel select, #inPanel textarea, #inPanel button').forEach(function (x) {
        if (!x.hasAttribute('data-siempre')) x.disabled = true;
      });
    }
    var hueco = $('#inComp', el);
    if (hueco && F.estilos && F.estilos.compInspector) F.estilos.compInspector(hueco, item, { locked: !!bloqueada });
    atar(el);
    if (F.tools && F.tools.sync) F.tools.sync();
  }
  function redibujar() {
    ed.renderTimeline();
    renderInspector(true);
    ed.drawOverlay();
  }

  var atado = null;
  function atar(el) {
    if (atado === el) return;
    atado = el;
    el.addEventListener('click', function (ev) {
      var v = ev.target.closest('[data-version]');
      if (v) { F.openPath('file', v.dataset.version); return; }
      var p = ev.target.closest('[data-pedido]');
      if (p) { F.switchTab('claude', { request: p.dataset.pedido }); return; }
      var b = ev.target.closest('[data-h]');
      if (b && !b.disabled && H_[b.dataset.h]) H_[b.dataset.h]();
    });
    el.addEventListener('input', function (ev) {
      var x = ev.target;
      if (x.dataset && x.dataset.sigue) {
        var lbl = el.querySelector('[data-lbl="' + x.dataset.sigue + '"]');
        if (lbl) lbl.textContent = x.value + (x.dataset.unidad || '');
      }
      var mientras = x.dataset && H_[x.dataset.mientras];
      if (mientras) mientras(x.value);
    });
    el.addEventListener('change', function (ev) {
      var x = ev.target;
      var fn = x.dataset && H_[x.dataset.c];
      if (!fn) return;
      // A number field left empty or unreadable changes nothing.
      if (x.type === 'number' && (x.value.trim() === '' || !isFinite(+x.value))) { renderInspector(true); return; }
      fn(x.type === 'checkbox' ? x.checked : x.value, x);
    });
  }

  // ===================================================================
  // Actions
  // ===================================================================
  function destino(type) {
    var item = ed.findSel();
    var itemTrack = E.sel && item && KIND[E.sel.type] === KIND[type] ? (E.sel.type === 'clip' ? MAIN : item.track) : '';
    return pistaDestino(tracks(), KIND[type], E.track, itemTrack, MAIN);
  }
  function conPista(o, type) {
    var t = destino(type);
    if (t) o.track = t.id;
    return o;
  }
  function sinProyecto() {
    if (E.pid) return false;
    F.toast('Crea o abre un proyecto primero', 'err', 5000);
    return true;
  }
  function nuevoUltimo(type, antes) {
    var ids = new Set(antes.map(function (x) { return x.id; }));
    var nuevo = lista(type).filter(function (x) { return !ids.has(x.id); }).pop();
    return nuevo || null;
  }

  async function agregarClips() {
    if (sinProyecto()) return;
    var items = await F.pickMedia('Agregar clips o imágenes', ['video', 'image'], true, 'Agregar');
    if (!items || !items.length) return;
    var n = items.length;
    send(items.map(function (i) {
      var o = { op: 'add_clip', src: i.path };
      if (ed.kindOf(i.path) === 'image') o.duration = 3;
      return o;
    }), n + ' agregado' + (n > 1 ? 's' : '') + ' al final');
  }
  async function agregarAudio() {
    if (sinProyecto()) return;
    var items = await F.pickMedia('Agregar música o voz', ['audio', 'video'], true, 'Agregar');
    if (!items || !items.length) return;
    send(items.map(function (i) { return conPista({ op: 'add_audio', src: i.path, start: ms(E.t) }, 'audio'); }), 'Audio agregado en el cabezal');
  }
  async function agregarTexto() {
    if (sinProyecto()) return;
    if (!(E.dur > 0)) { F.toast('Agrega un clip primero', 'err', 5000); return; }
    var tr = tramoTexto(E.t, E.dur);
    var antes = lista('text').slice();
    var p = await send([conPista({ op: 'add_text', text: 'Escribe aquí', start: tr.start, end: tr.end }, 'text')]);
    if (!p) return;
    var nuevo = nuevoUltimo('text', antes);
    if (!nuevo) return;
    E.sel = { type: 'text', id: nuevo.id };
    redibujar();
    var campoTexto = $('#inTexto');
    if (campoTexto) { campoTexto.focus(); campoTexto.select(); }
  }
  async function agregarZona() {
    if (sinProyecto() || !F.editMask) return;
    var tr = tramoZona(E.range, E.t, E.dur);
    var t = tr.from + Math.min(0.5, (tr.to - tr.from) / 2);
    var r = await F.editMask({ src: ed.frameURL(t), title: 'Marca la zona que quieres ocultar', mode: 'rect' });
    if (!r || !r.rect) return;
    var antes = lista('fx').slice();
    var p = await send([conPista({ op: 'add_effect', type: 'blur', from: tr.from, to: tr.to, rect: r.rect }, 'fx')],
      'Zona desenfocada agregada. Cambia el tipo en el panel derecho.');
    if (!p) return;
    var nuevo = nuevoUltimo('fx', antes);
    if (nuevo) { E.sel = { type: 'fx', id: nuevo.id }; redibujar(); }
  }
  function quitarTramo() {
    var r = E.range;
    if (!r || !(r.to > r.from)) return;
    send([{ op: 'cut_range', from: ms(r.from), to: ms(r.to) }], 'Tramo de ' + (r.to - r.from).toFixed(1).replace('.', ',') + ' s quitado').then(function (p) {
      if (p) { E.range = null; redibujar(); }
    });
  }
  async function agregarPista(kind, sel) {
    if (sel) sel.value = '';
    if (!kind) return;
    var p = await send([{ op: 'add_track', type: kind }]);
    if (!p) return;
    var nuevas = planas(tracks(), kind, MAIN);
    var t = nuevas[nuevas.length - 1];
    if (!t) return;
    E.sel = null;
    E.track = t.id;
    redibujar();
    F.toast('Pista ' + t.id + ' agregada', 'ok', 2200);
  }
  async function renombrar() {
    if (!E.P) return;
    var nombre = await F.promptBox('Nombre del proyecto', E.P.name);
    if (nombre) send([{ op: 'set_project', name: nombre }]);
  }

  function dividir() {
    if (!E.P) return;
    if (!dividirOK(E.t, E.dur)) { F.toast('Pon el cabezal dentro de un clip para dividir', 'err', 4000); return; }
    send([{ op: 'split', t: ms(E.t) }]);
  }
  async function addMarker() {
    if (!E.P) return;
    var t = ms(E.t);
    if (marcadorCerca(E.P.markers, t)) { F.toast('Ya hay un marcador en ese punto', 'info', 2000); return; }
    var p = await send([{ op: 'add_marker', t: t }]);
    if (!p) return;
    var m = marcadorCercano(E.P.markers, E.t);
    if (!m) return;
    E.sel = { type: 'marker', id: m.marker.id };
    redibujar();
    F.toast('Marcador ' + m.n + ' en ' + segs(m.marker.t), 'ok', 2200);
  }
  function trimCabezal(id, cual) {
    var l = clipInfo(id);
    var r = l && cabezalTrim(l.clip, l.start, l.end, E.t, cual);
    if (!r) { F.toast('Pon el cabezal dentro del clip', 'err', 4000); return; }
    var o = { op: 'trim_clip', id: id };
    o[r.field] = r.value;
    send([o]);
  }
  async function congelar(id) {
    var l = clipInfo(id);
    if (!l || !congelarOK(l.start, l.end, E.t)) { F.toast('Pon el cabezal dentro del clip', 'err', 4000); return; }
    var antes = lista('clip').slice();
    var p = await send([{ op: 'freeze_frame', t: ms(E.t), duration: 2 }], 'Cuadro congelado de 2 s; cambia su duración en el panel');
    if (!p) return;
    var nuevo = lista('clip').find(function (c) { return c.hold && !antes.some(function (a) { return a.id === c.id; }); });
    if (nuevo) { E.sel = { type: 'clip', id: nuevo.id }; redibujar(); }
  }

  // Delete, Backspace and the remove buttons: the selection goes first.
  function quitarSeleccion(s) {
    s = s || E.sel;
    if (!s || !ed.findSel(s)) return;
    E.sel = null;
    if (s.type === 'trans') { quitarTransicion(s.id); return; }
    if (s.type === 'marker') { send([{ op: 'remove_marker', id: s.id }]); return; }
    var op = REMOVE[s.type];
    if (op) send([{ op: op, id: s.id }]);
    else redibujar();
  }

  // ===================================================================
  // Entry points of other tabs
  // ===================================================================
  async function addMedia(path, name) {
    var imagen = ed.kindOf(path) === 'image';
    if (!E.pid) {
      try {
        var p = await F.proyectos.create(sinExtension(name || baseName(path)), [path]);
        await F.poll(true);
        await F.modules.editor.open(p.id);
        return p;
      } catch (e) {
        F.toast(e.message, 'err', 7000);
        return null;
      }
    }
    if (ed.kindOf(path) === 'audio') return addSound(path);
    var o = { op: 'add_clip', src: path };
    if (imagen) o.duration = 3;
    return send([o], 'Agregado al final de «' + E.P.name + '»');
  }
  async function addSound(path, trackName) {
    if (!E.pid) { F.toast('Abre o crea un proyecto en el Editor primero', 'err', 6000); return null; }
    var start = ms(E.t);
    var o = { op: 'add_audio', src: path, start: start, volume: 0.8 };
    var t = destino('audio');
    if (t) o.track = t.id;
    else if (trackName) o.track = trackName;
    var antes = lista('audio').slice();
    var p = await send([o]);
    if (!p) return null;
    var nuevo = nuevoUltimo('audio', antes);
    var tk = nuevo ? track(nuevo.track) : null;
    F.toast('En «' + E.P.name + '», pista ' + (nombrePista(tk) || o.track || '') + ', en ' + segs(start), 'ok', 3000);
    return p;
  }
  async function addMusic(path) {
    if (!E.pid) { F.toast('Crea un proyecto en el Editor primero; después agrega la música', 'err', 6000); return null; }
    return send([{ op: 'add_audio', src: path, start: 0, track: 'Música' }], 'Música agregada desde el inicio de «' + E.P.name + '», pista Música');
  }

  ed.renderInspector = renderInspector;
  ed.removeSelection = function () { quitarSeleccion(); };
  ed.split = dividir;
  ed.addMarker = addMarker;
  ed.targetTrack = destino;
  ed.addMedia = addMedia;
  ed.addSound = addSound;
  ed.addMusic = addMusic;
  ed.inspector = { lugarRect: lugarRect, circuloRect: circuloRect, acciones: { agregarClips: agregarClips, agregarAudio: agregarAudio,
    agregarTexto: agregarTexto, agregarZona: agregarZona, quitarTramo: quitarTramo, agregarPista: agregarPista } };
})();
