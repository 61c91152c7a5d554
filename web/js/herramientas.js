// The editor's tools panel. Its calculations come first and are exported to
// Node for the script tests: the colour and zoom presets, the camera box over
// the frame, the stretch a take records and where a take lands once the
// delay between the recorder and the playback is known. The panel's frame
// follows (F.tools: init, sync, open(key), hide): the tool keys, the drawing
// and the events, which it hands to the part of the tool shown. Each tool is
// a part of its own under js/herramientas/, registered with F.tools.parte:
// voice and camera takes (tomas.js) and screen takes (pantalla.js) over the
// window's media capture (captura.js), colour, zoom, a video on top and the
// clip's sound on a track of its own. The parts change projects only through
// the editor's batches (F.ed.ops).
(function () {
  'use strict';

  var r3 = function (v) { return Math.round(v * 1000) / 1000; };

  var TOOLS = [
    ['estilo', 'Estilo', 'Estilo del proyecto y componentes animados: títulos, tercios, llamados y datos'],
    ['voz', 'Grabar voz', 'Grabar tu voz mientras se reproduce el video'],
    ['camara', 'Cámara', 'Grabarte con la cámara, encima del video'],
    ['pantalla', 'Pantalla', 'Grabar tu pantalla con tu voz y, si quieres, tu cámara'],
    ['color', 'Color', 'Filtros y ajustes de color del clip'],
    ['zoom', 'Acercar', 'Acercar o alejar la imagen mientras dura el clip'],
    ['encima', 'Video encima', 'Poner un video, una foto o un logo sobre la secuencia'],
    ['separar', 'Separar audio', 'Pasar el sonido del clip a su propia pista'],
    ['subs', 'Subtítulos', 'Pasar la voz a subtítulos con la palabra resaltada'],
  ];

  var LOOK_FIELDS = ['exposure', 'contrast', 'saturation', 'temp', 'tint', 'fade', 'split', 'grain', 'vignette'];
  // The named looks, key → [label, numbers], from the server's catalogue
  // (GET /catalogos.js; in Node, the global the tests set).
  var CATALOGOS = (typeof window !== 'undefined' ? window : globalThis).BRENK_CATALOGOS || { looks: [] };
  var LOOKS = {};
  CATALOGOS.looks.forEach(function (l) { LOOKS[l.key] = [l.label, l.look]; });
  var ZOOMS = [
    ['Acercar lento', 1, 1.25],
    ['Alejar lento', 1.25, 1],
    ['Acercar fuerte', 1, 1.6],
    ['De cerca, fijo', 1.3, 1.3],
  ];

  // The look a preset button saves; "natural" saves only its name.
  function lookDePreset(key) {
    if (!LOOKS[key]) return null;
    return Object.assign({ preset: key }, key === 'natural' ? {} : LOOKS[key][1]);
  }
  // The look the sliders save: no preset, every one of the nine values.
  function lookDeSliders(vals) {
    var o = { preset: '' };
    LOOK_FIELDS.forEach(function (k) { o[k] = Math.round(+(vals[k] || 0)) / 100; });
    return o;
  }

  // A clip without zoom counts as a still frame at the centre, eased.
  function zoomDe(clip) {
    var z = (clip && clip.zoom) || {};
    return {
      from: z.from || 1, to: z.to || 1,
      x: z.x == null || (!z.from && !z.to) ? 0.5 : z.x,
      y: z.y == null || (!z.from && !z.to) ? 0.5 : z.y,
      ease: z.ease || 'suave',
    };
  }
  function zoomPreset(clip, i) {
    var p = ZOOMS[i];
    if (!p) return null;
    return Object.assign(zoomDe(clip), { from: p[1], to: p[2] });
  }
  // The movement needs a zoom that moves or holds closer than the frame.
  function zoomMovimiento(clip, ease) {
    var z = zoomDe(clip);
    if (z.from === 1 && z.to === 1) return { error: 'Primero elige cuánto acercar' };
    return { zoom: Object.assign(z, { ease: ease }) };
  }

  // The camera box at the bottom right, in fractions of the frame.
  function camaraRect(W, H, shape, aspect) {
    W = W || 1920;
    H = H || 1080;
    var a = shape === 'circle' ? 1 : (aspect > 0 ? aspect : 16 / 9);
    var ancho = W >= H;
    var w = shape === 'circle' ? (ancho ? 0.22 : 0.36) : (ancho ? 0.32 : 0.5);
    var h = w * W / H / a;
    if (h > 0.45) {
      h = 0.45;
      w = h * H * a / W;
    }
    var x = 1 - w - 0.03;
    var y = 1 - h - 0.03 * W / H;
    return { x: r3(x), y: r3(y), w: r3(w), h: r3(h) };
  }

  // The stretch a take records: the marked range, else from the playhead
  // (at most half a second before the end) to the end.
  function rangoToma(mark, t, dur) {
    if (mark && mark.to > mark.from) return { from: mark.from, to: mark.to };
    return { from: Math.max(0, Math.min(t, dur - 0.5)), to: dur };
  }
  // Where a take lands: what was recorded before the sequence moved is cut
  // off, and a take that began late starts later.
  function colocarToma(from, lead) {
    return { start: r3(from + Math.max(0, -lead)), in: r3(Math.max(0, lead)) };
  }

  var puro = {
    TOOLS: TOOLS, LOOKS: LOOKS, LOOK_FIELDS: LOOK_FIELDS, ZOOMS: ZOOMS,
    lookDePreset: lookDePreset, lookDeSliders: lookDeSliders, zoomDe: zoomDe, zoomPreset: zoomPreset,
    zoomMovimiento: zoomMovimiento, camaraRect: camaraRect, rangoToma: rangoToma, colocarToma: colocarToma,
  };
  if (typeof module === 'object' && module.exports) {
    module.exports = puro;
    return;
  }
  window.F.herramientas = puro;
  panel(window.F, puro);

  // ===================================================================
  // The panel's frame
  // ===================================================================
  // A part is { cuerpo() → HTML of its body, acciones: { name: fn(button) },
  // clic(button) → true when it handled a button of its own, seg: { name:
  // fn(value) } for its segmented choices, input(el) and change(el) for its
  // fields, entrar() when its tool is chosen, dibujado(panel) after its body
  // was drawn anew, init() with the panel }; every member is optional. The
  // parts reach what they share through F.tools.comun.
  function panel(F, X) {
    var $ = F.$;
    var esc = F.esc;
    var CLAVE = 'brenk.herramientas';
    var ICONOS = {
      estilo: 'pincel', voz: 'microfono', camara: 'camara', pantalla: 'pantalla', color: 'color', zoom: 'lupa',
      encima: 'encima', separar: 'tijera', subs: 'subtitulos',
    };

    // One record for the panel and its parts (the parts keep their fields here).
    var T = {
      tool: 'voz', open: true,
      stream: null, streamKind: '', mic: '', cam: '', devices: [],
      shape: 'round', oir: false, guion: '',
      pant: { voz: true, sonido: true, camara: false, lugar: 'fin' },
      rec: null, busy: '', error: '', errorDe: '',
      aspect: 0, camRect: null, take: null, meter: null, punto: null,
      html: '',
    };
    try { T.open = localStorage.getItem(CLAVE) !== '0'; } catch (e) { /* open */ }
    var partes = {};
    // What the panel holds outside itself (the capture's streams), let go
    // when the panel closes or the tab is left; set by captura.js.
    var soltar = [];
    var trasDibujar = [];

    function ed() { return F.ed; }
    function E() { return F.ed.state; }
    function el() { return $('#edHerramientas'); }
    function grabando() { return !!T.rec && T.rec.fase !== 'ocupado'; }
    function clips() { return (E().P && E().P.clips) || []; }
    function guardarAbierto() { try { localStorage.setItem(CLAVE, T.open ? '1' : '0'); } catch (e) { /* not kept */ } }

    // The selected clip of the main track, else the selected video on top.
    function clipSel() {
      var s = E().sel;
      if (!s || s.type !== 'clip') return null;
      return ed().clipsWithStart().find(function (c) { return c.id === s.id; }) || null;
    }
    function coloreable() {
      var c = clipSel();
      if (c) return { type: 'clip', item: c };
      var s = E().sel;
      if (s && s.type === 'overlay') {
        var o = ed().findSel(s);
        if (o) return { type: 'overlay', item: o };
      }
      return null;
    }

    // ---- Pieces the parts draw with ----
    function seg(name, lista, actual) {
      return '<div class="segmentado hr-seg" data-seg="' + name + '">' + lista.map(function (o) {
        return '<button type="button" class="seg' + (o[0] === actual ? ' on' : '') + '" data-valor="' + o[0] + '">' + esc(o[1]) + '</button>';
      }).join('') + '</div>';
    }
    function errorHTML(kind) {
      if (!T.error || T.errorDe !== kind) return '';
      return '<div class="hr-error" role="alert"><p>' + esc(T.error) + '</p>' +
        (kind === 'pantalla' ? '' : '<button class="btn btn-sm" data-accion="reintentar">Volver a intentar</button>') + '</div>';
    }
    function nota(txt) { return '<p class="ayuda">' + esc(txt) + '</p>'; }

    // ---- Drawing ----
    function cuerpoHTML() {
      var k = T.tool;
      if (!E().P && k !== 'pantalla') return nota('Abre o crea un proyecto para usar las herramientas.');
      if (T.busy) return '<p class="hr-ocupado">' + F.barsHTML() + ' ' + esc(T.busy) + '</p>';
      var p = partes[k];
      return p && p.cuerpo ? p.cuerpo() : '';
    }
    function panelHTML() {
      if (!T.open) {
        return '<div class="hr-columna">' + X.TOOLS.map(function (t) {
          return '<button class="btn-icono" data-abrir="' + t[0] + '" data-tip="' + esc(t[1]) + '" aria-label="' + esc(t[1]) + '">' + F.icon(ICONOS[t[0]]) + '</button>';
        }).join('') + '</div>';
      }
      var bloqueado = grabando();
      var elegida = X.TOOLS.find(function (t) { return t[0] === T.tool; });
      // The chosen tool's name stands in the heading where the keys fold into a row of icons.
      return '<div class="hr-cab"><h3>Herramientas<span class="hr-elegida">' + esc(elegida ? elegida[1] : '') + '</span></h3><button class="btn-icono" data-accion="cerrar" aria-label="Cerrar" data-tip="Cerrar">' + F.icon('cerrar') + '</button></div>' +
        '<div class="hr-teclas" role="tablist">' + X.TOOLS.map(function (t) {
          return '<button role="tab" class="hr-tecla' + (t[0] === T.tool ? ' on' : '') + '" data-tool="' + t[0] + '" data-tip="' + esc(t[2]) + '"' +
            (bloqueado ? ' disabled' : '') + ' aria-selected="' + (t[0] === T.tool) + '">' + F.icon(ICONOS[t[0]]) + '<span>' + esc(t[1]) + '</span></button>';
        }).join('') + '</div>' +
        '<div class="hr-cuerpo" id="hrCuerpo" data-cuerpo="' + T.tool + '">' + cuerpoHTML() + '</div>';
    }
    // Redraws when what is shown changed; the body keeps its scroll while the
    // tool stays the same.
    function draw(force) {
      var e = el();
      if (!e) return;
      var html = panelHTML();
      e.classList.toggle('abierto', T.open);
      if (force || html !== T.html) {
        var cuerpo = $('#hrCuerpo', e);
        var scroll = cuerpo && cuerpo.dataset.cuerpo === T.tool ? cuerpo.scrollTop : 0;
        e.innerHTML = html;
        T.html = html;
        var nuevo = $('#hrCuerpo', e);
        if (nuevo) nuevo.scrollTop = scroll;
        var p = partes[T.tool];
        if (p && p.dibujado) p.dibujado(e);
      }
      trasDibujar.forEach(function (fn) { fn(); });
    }

    function elegir(key) {
      if (grabando() || !X.TOOLS.some(function (t) { return t[0] === key; })) return;
      soltar.forEach(function (fn) { fn(key); });
      if (key !== T.tool) { T.error = ''; T.errorDe = ''; }
      T.tool = key;
      E().try = null;
      draw(true);
      var p = partes[key];
      if (p && p.entrar) p.entrar();
    }

    function wire(e) {
      e.addEventListener('click', function (ev) {
        var b = ev.target.closest('button');
        if (!b || b.disabled) return;
        if (b.dataset.abrir) { open(b.dataset.abrir); return; }
        if (b.dataset.tool) { elegir(b.dataset.tool); return; }
        var p = partes[T.tool] || {};
        if (p.clic && p.clic(b)) return;
        var sg = b.closest('[data-seg]');
        if (sg) {
          var fn = p.seg && p.seg[sg.dataset.seg];
          if (fn) fn(b.dataset.valor);
          return;
        }
        var a = b.dataset.accion;
        if (a === 'cerrar') {
          if (grabando()) return;
          T.open = false;
          guardarAbierto();
          if (!T.rec) soltar.forEach(function (f) { f(''); });
          E().try = null;
          draw(true);
          return;
        }
        if (a && p.acciones && p.acciones[a]) p.acciones[a](b);
      });
      e.addEventListener('input', function (ev) {
        var p = partes[T.tool];
        if (p && p.input) p.input(ev.target);
      });
      e.addEventListener('change', function (ev) {
        var p = partes[T.tool];
        if (p && p.change) p.change(ev.target);
      });
    }

    function open(key) {
      T.open = true;
      guardarAbierto();
      if (key && !grabando()) elegir(key);
      else draw(true);
    }

    // ---- The tools that other modules draw ----
    // "Estilo" shows the style module's body when it is there.
    partes.estilo = {
      cuerpo: function () {
        return F.estilos && typeof F.estilos.herramienta === 'function' ? '<div id="hrEstilo"></div>'
          : nota('El estilo del proyecto y los componentes animados no están en esta versión.');
      },
      dibujado: function (e) {
        var est = $('#hrEstilo', e);
        if (est) { try { F.estilos.herramienta(est); } catch (err) { console.warn(err); } }
      },
    };

    // What the parts share: the record, the editor's reach and the pieces above.
    var H = {
      T: T, X: X, ed: ed, E: E, clips: clips, clipSel: clipSel, coloreable: coloreable, grabando: grabando,
      draw: draw, seg: seg, errorHTML: errorHTML, nota: nota,
      r3: r3,
      // fn(key) lets go of what the panel holds for a tool other than key ('' for all).
      alSoltar: function (fn) { soltar.push(fn); },
      alDibujar: function (fn) { trasDibujar.push(fn); },
    };

    F.tools = {
      // Registers the part of the tool key (one of X.TOOLS).
      parte: function (key, part) { partes[key] = part; },
      comun: H,
      init: function () {
        var e = el();
        if (!e || e.dataset.hecho) return;
        e.dataset.hecho = '1';
        wire(e);
        Object.keys(partes).forEach(function (k) { if (partes[k].init) partes[k].init(); });
        draw(true);
      },
      // Redraws after a change of the editor; skipped while recording.
      sync: function () {
        if (grabando()) return;
        draw(false);
      },
      open: open,
      // The tab was left: a screen take goes on, any other take or count is cancelled.
      hide: function () {
        if (T.rec && T.rec.kind !== 'pantalla' && T.rec.fase !== 'ocupado') {
          T.rec.cancel = true;
          if (T.rec.wake) T.rec.wake();
        }
        if (!T.rec) soltar.forEach(function (f) { f(''); });
        E().try = null;
      },
      state: T,
    };
  }
})();
