// The editor's tools panel. Its calculations come first and are exported to
// Node for the script tests: the colour and zoom presets, the camera box over
// the frame, the stretch a take records and where a take lands once the
// delay between the recorder and the playback is known. The panel follows
// (F.tools: init, sync, open(key), hide): voice, camera and screen takes
// with the window's media capture, voice clean-up, colour, zoom, a video on
// top and the clip's sound on a track of its own. It changes projects only
// through the editor's batches (F.ed.ops).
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
  // The panel
  // ===================================================================
  function panel(F, X) {
    var $ = F.$;
    var esc = F.esc;
    var CLAVE = 'brenk.herramientas';
    var FORMATOS = {
      voz: ['audio/webm;codecs=opus', 'audio/webm'],
      camara: ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm'],
      pantalla: ['video/webm;codecs=h264,opus', 'video/webm;codecs=vp8,opus', 'video/webm;codecs=vp9,opus', 'video/webm'],
      camaraPantalla: ['video/webm;codecs=h264', 'video/webm;codecs=vp8', 'video/webm'],
    };
    var ICONOS = {
      estilo: 'pincel', voz: 'microfono', camara: 'camara', pantalla: 'pantalla', color: 'color', zoom: 'lupa',
      encima: 'encima', separar: 'tijera', subs: 'subtitulos',
    };
    var SLIDERS = [
      ['exposure', 'Exposición', -100], ['contrast', 'Contraste', -100], ['saturation', 'Saturación', -100],
      ['temp', 'Temperatura (frío a cálido)', -100], ['tint', 'Matiz (verde a magenta)', -100],
      ['fade', 'Mate (negros lavados)', 0], ['split', 'Tonos divididos (sombras frías, luces cálidas)', 0],
      ['grain', 'Grano', 0], ['vignette', 'Viñeta', 0],
    ];
    var FORMAS = [['round', 'Redondeada'], ['circle', 'Círculo'], ['rect', 'Rectángulo']];
    var LUGARES = [['fin', 'Al final'], ['cabezal', 'En el cabezal'], ['nuevo', 'En un proyecto nuevo']];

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

    function ed() { return F.ed; }
    function E() { return F.ed.state; }
    function el() { return $('#edHerramientas'); }
    function grabando() { return !!T.rec && T.rec.fase !== 'ocupado'; }
    function ahora() { return performance.now(); }
    function esperar(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
    function sinExt(n) { return String(n || '').replace(/\.[^./\\]+$/, ''); }
    function baseName(p) { return String(p || '').split(/[\\/]/).pop(); }
    function W() { return (E().P && E().P.width) || 1920; }
    function Hh() { return (E().P && E().P.height) || 1080; }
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

    // ---- Streams ----
    function queNombre(audio, video) {
      return audio && video ? 'la cámara y el micrófono' : video ? 'la cámara' : 'el micrófono';
    }
    function mensajeDe(err, audio, video) {
      var que = queNombre(audio, video);
      var n = err && err.name;
      if (n === 'NotAllowedError' || n === 'SecurityError' || n === 'PermissionDeniedError') {
        return 'El escritorio no deja usar ' + que + '. Dale permiso en la privacidad del escritorio o del navegador y vuelve a intentarlo.';
      }
      if (n === 'NotFoundError' || n === 'OverconstrainedError' || n === 'DevicesNotFoundError') {
        return 'No encontré ' + que + '. Revisa que esté conectado' + (video ? ' y que otra app no la esté usando.' : '.');
      }
      if (n === 'NotReadableError' || n === 'TrackStartError' || n === 'AbortError') {
        return 'Otra aplicación está usando ' + que + '. Ciérrala y vuelve a intentarlo.';
      }
      return 'No pude abrir ' + que + ': ' + ((err && err.message) || String(err));
    }
    function sinCaptura(que) {
      return 'Esta ventana no puede usar ' + que + '. Abre Tolvane en un navegador que permita grabar, como Chromium o Firefox.';
    }
    function quiere(kind) {
      if (kind === 'voz') return { audio: true, video: false };
      if (kind === 'camara') return { audio: true, video: true };
      return { audio: T.pant.voz, video: T.pant.camara };
    }
    async function openStream(kind) {
      var w = quiere(kind);
      if (T.stream && T.streamKind === kind) return T.stream;
      closeStream();
      if (!w.audio && !w.video) return null;
      var md = navigator.mediaDevices;
      if (!md || !md.getUserMedia) {
        T.error = sinCaptura(queNombre(w.audio, w.video));
        T.errorDe = kind;
        return null;
      }
      var c = {};
      if (w.audio) {
        c.audio = { echoCancellation: false, noiseSuppression: false, autoGainControl: false, voiceIsolation: false };
        if (T.mic) c.audio.deviceId = { exact: T.mic };
      }
      if (w.video) {
        c.video = { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30 } };
        if (T.cam) c.video.deviceId = { exact: T.cam };
      }
      try {
        T.stream = await md.getUserMedia(c);
      } catch (e) {
        T.error = mensajeDe(e, w.audio, w.video);
        T.errorDe = kind;
        return null;
      }
      T.streamKind = kind;
      T.error = '';
      T.errorDe = '';
      var a = aspectoCamara();
      if (a) T.aspect = a;
      try { T.devices = await md.enumerateDevices(); } catch (e) { /* the list stays */ }
      if (w.audio) medidor(T.stream);
      return T.stream;
    }
    function pararPistas(s) { if (s) s.getTracks().forEach(function (t) { t.stop(); }); }
    // Stops every track, the meter and its audio context, so that the
    // desktop no longer shows the device in use.
    function closeStream() {
      if (T.meter) {
        cancelAnimationFrame(T.meter.raf);
        try { T.meter.ctx.close(); } catch (e) { /* already closed */ }
        T.meter = null;
      }
      pararPistas(T.stream);
      T.stream = null;
      T.streamKind = '';
      drawCamara();
    }
    function aspectoCamara() {
      var v = T.stream && T.stream.getVideoTracks()[0];
      var s = v && v.getSettings ? v.getSettings() : {};
      return s.width && s.height ? s.width / s.height : 0;
    }
    function medidor(stream) {
      var C = window.AudioContext || window.webkitAudioContext;
      if (!C || !stream.getAudioTracks().length) return;
      try {
        var ctx = new C();
        var an = ctx.createAnalyser();
        an.fftSize = 1024;
        ctx.createMediaStreamSource(stream).connect(an);
        var buf = new Float32Array(an.fftSize);
        var m = T.meter = { ctx: ctx, an: an, raf: 0, pico: 0 };
        var paso = function () {
          an.getFloatTimeDomainData(buf);
          var p = 0;
          for (var i = 0; i < buf.length; i++) p = Math.max(p, Math.abs(buf[i]));
          m.pico = p;
          var b = $('#hrNivel');
          if (b) {
            b.style.width = Math.min(100, p * 140) + '%';
            b.classList.toggle('caliente', p > 0.92);
          }
          m.raf = requestAnimationFrame(paso);
        };
        m.raf = requestAnimationFrame(paso);
      } catch (e) { /* no meter */ }
    }

    // ---- The camera box over the player ----
    function rectCamara() {
      return X.camaraRect(W(), Hh(), T.shape, T.shape === 'circle' ? 1 : aspectoCamara() || T.aspect);
    }
    function drawCamara() {
      var cuadro = $('#pvCuadro');
      var v = $('#hrCamVivo');
      var ver = !!cuadro && !!T.stream && T.stream.getVideoTracks().length > 0 &&
        ((T.open && T.tool === 'camara') || (grabando() && T.rec.kind !== 'voz'));
      if (!ver) { if (v) v.remove(); return; }
      if (!v || v.parentNode !== cuadro) {
        if (v) v.remove();
        v = document.createElement('video');
        v.id = 'hrCamVivo';
        v.className = 'hr-camvivo';
        v.muted = true;
        v.autoplay = true;
        v.playsInline = true;
        cuadro.appendChild(v);
      }
      if (v.srcObject !== T.stream) v.srcObject = T.stream;
      var r = rectCamara();
      v.style.left = r.x * 100 + '%';
      v.style.top = r.y * 100 + '%';
      v.style.width = r.w * 100 + '%';
      v.style.height = r.h * 100 + '%';
      var px = Math.min(r.w * cuadro.clientWidth, r.h * cuadro.clientHeight);
      v.style.borderRadius = T.shape === 'circle' ? '50%' : T.shape === 'round' ? Math.round(px * 0.14) + 'px' : '0';
      v.dataset.rect = JSON.stringify(r);
    }

    // ---- Count, badge and prompter over the player ----
    function sobre() {
      var p = $('#edPlayer');
      if (!p) return null;
      var s = $('#hrSobre', p);
      if (!s) {
        s = document.createElement('div');
        s.id = 'hrSobre';
        s.className = 'hr-sobre';
        p.appendChild(s);
      }
      return s;
    }
    function drawSobre() {
      var s = sobre();
      if (!s) return;
      var r = T.rec;
      if (!r || r.fase === 'ocupado') { s.innerHTML = ''; return; }
      if (r.fase === 'cuenta') {
        s.innerHTML = '<div class="hr-cuenta" id="hrCuenta">' + r.n + '</div>';
        return;
      }
      s.innerHTML = '<div class="hr-badge" id="hrBadge"><i></i><span>Grabando</span>' +
        (r.kind === 'pantalla' ? ' <b class="mono" id="hrReloj">0:00</b>' : '') + '</div>' +
        (T.guion.trim() && r.kind !== 'pantalla' ? '<div class="hr-guion" id="hrGuion" translate="no"><p>' + esc(T.guion).replace(/\n/g, '<br>') + '</p></div>' : '');
    }

    // ---- Voice and camera takes ----
    function primerFormato(lista) {
      var MR = window.MediaRecorder;
      if (!MR) return '';
      for (var i = 0; i < lista.length; i++) if (!MR.isTypeSupported || MR.isTypeSupported(lista[i])) return lista[i];
      return '';
    }
    // A recorder of the first supported format, its data gathered in the list.
    function grabadora(stream, formatos, bits, lista, cada) {
      var o = Object.assign({}, bits);
      var mime = primerFormato(formatos);
      if (mime) o.mimeType = mime;
      var mr = new MediaRecorder(stream, o);
      mr.ondataavailable = function (ev) { if (ev.data && ev.data.size > 0) lista.push(ev.data); };
      mr.start(cada);
      return mr;
    }
    function aGuardar(r) {
      r.fase = 'ocupado';
      T.busy = 'Guardando la toma…';
      draw(true);
      drawSobre();
    }
    // The count 3, 2, 1: false when Escape or Stop cancelled it.
    async function cuenta(r) {
      for (var n = 3; n >= 1; n--) {
        r.n = n;
        drawSobre();
        for (var k = 0; k < 10; k++) {
          if (r.cancel) return false;
          await esperar(100);
        }
      }
      return !r.cancel;
    }
    // The instant the player reports playing: the main video's "playing", at
    // most 900 ms later; at once when the player shows no video.
    function alReproducir(arrancar) {
      var v = ed().player && ed().player.main ? ed().player.main() : null;
      var visible = v && !v.hidden && v.offsetParent !== null;
      if (!visible) { arrancar(); return Promise.resolve(ahora()); }
      return new Promise(function (resolve) {
        var hecho = false;
        var fin = function () {
          if (hecho) return;
          hecho = true;
          v.removeEventListener('playing', fin);
          clearTimeout(tope);
          resolve(ahora());
        };
        v.addEventListener('playing', fin);
        var tope = setTimeout(fin, 900);
        arrancar();
        if (!E().playing) fin();
      });
    }
    function detenida(mr) {
      return new Promise(function (resolve) {
        if (mr.state === 'inactive') return resolve();
        mr.addEventListener('stop', function () { resolve(); }, { once: true });
        try { mr.stop(); } catch (e) { resolve(); }
      });
    }
    async function subir(blob, kind) {
      var fd = new FormData();
      fd.append('file', blob, 'toma.webm');
      return F.api('/api/record?kind=' + encodeURIComponent(kind), { method: 'POST', body: fd });
    }
    async function grabar(kind) {
      if (T.rec || !E().P || !clips().length) return;
      var rango = X.rangoToma(E().range, E().t, E().dur);
      // Taken at once, so that a second press waits for this take.
      var r = T.rec = { kind: kind, fase: 'cuenta', n: 3, cancel: false, stop: false, chunks: [], wake: null, rango: rango };
      var stream = await openStream(kind);
      if (!stream || r.cancel) { T.rec = null; draw(true); return; }
      ed().stop();
      draw(true);
      if (!(await cuenta(r))) { terminar(); return; }
      ed().seek(rango.from);
      var mr;
      try {
        var bits = { audioBitsPerSecond: 160000 };
        if (kind === 'camara') bits.videoBitsPerSecond = 5000000;
        mr = grabadora(stream, FORMATOS[kind], bits, r.chunks, 250);
      } catch (e) {
        F.toast('No pude empezar a grabar: ' + (e.message || e), 'err', 8000);
        terminar();
        return;
      }
      r.tRec = ahora();
      E().recMute = !T.oir;
      r.tPlay = await alReproducir(function () { ed().play(); });
      r.fase = 'grabando';
      draw(true);
      drawSobre();
      await new Promise(function (resolve) {
        r.wake = resolve;
        var paso = function () {
          if (r.cancel || r.stop || !E().playing || E().t >= rango.to - 0.03) return resolve();
          var g = $('#hrGuion');
          if (g) g.scrollTop = g.scrollHeight * (E().t - rango.from) / Math.max(0.5, rango.to - rango.from);
          requestAnimationFrame(paso);
        };
        requestAnimationFrame(paso);
      });
      await detenida(mr);
      ed().stop();
      E().recMute = false;
      if (kind === 'camara') T.camRect = rectCamara();
      var tipo = mr.mimeType || 'video/webm';
      closeStream();
      if (r.cancel || !r.chunks.length) { terminar(); return; }
      aGuardar(r);
      var lugar = X.colocarToma(rango.from, (r.tPlay - r.tRec) / 1000);
      try {
        var up = await subir(new Blob(r.chunks, { type: tipo }), kind);
        await colocar(kind, up, lugar);
      } catch (e) {
        F.toast(e.message, 'err', 8000);
      }
      terminar();
    }
    function terminar() {
      if (T.rec && T.rec.fase !== 'ocupado') { ed().stop(); E().recMute = false; }
      T.rec = null;
      T.busy = '';
      drawSobre();
      draw(true);
    }
    async function colocar(kind, up, lugar) {
      var op;
      var aviso;
      if (kind === 'voz') {
        var tr = ed().targetTrack('audio');
        op = { op: 'add_audio', src: up.path, start: lugar.start, in: lugar.in, volume: 1, track: tr ? tr.id : 'Voz' };
        aviso = 'Toma guardada en Grabaciones y puesta en la pista ' + (tr ? tr.name || tr.id : 'Voz') + '.';
      } else {
        var tv = ed().targetTrack('overlay');
        op = { op: 'add_overlay', src: up.path, start: lugar.start, in: lugar.in, volume: 1, shape: T.shape, fit: 'cover', rect: T.camRect || rectCamara() };
        if (tv) op.track = tv.id;
        aviso = 'Toma de cámara guardada y puesta encima del video.';
      }
      var p = await ed().ops([op]);
      if (!p) return;
      var lista = kind === 'voz' ? p.audio || [] : p.overlays || [];
      var nuevo = lista[lista.length - 1];
      T.take = { kind: kind, path: up.path, duration: up.duration, id: nuevo ? nuevo.id : '', donde: kind === 'voz' ? 'audio' : 'overlay', limpia: false };
      F.toast(aviso, 'ok', 4000);
    }
    function detener() {
      var r = T.rec;
      if (!r) return;
      if (r.fase === 'cuenta') r.cancel = true;
      else r.stop = true;
      if (r.wake) r.wake();
    }

    async function mejorarVoz() {
      var k = T.take;
      if (!k || k.kind !== 'voz' || k.limpia || T.busy) return;
      T.busy = 'Limpiando la voz…';
      draw(true);
      try {
        var r = await F.api('/api/audio/enhance', { json: { src: k.path } });
        var p = await ed().ops([{ op: 'set_audio', id: k.id, src: r.path }], 'Voz mejorada: la toma limpia reemplazó a la original en la pista');
        if (p) { k.limpia = true; k.path = r.path; }
      } catch (e) {
        F.toast(e.message, 'err', 8000);
      }
      T.busy = '';
      draw(true);
    }

    // ---- Screen takes ----
    function lugaresPantalla() {
      if (!E().P) return ['nuevo'];
      if (!clips().length) return ['fin', 'nuevo'];
      return ['fin', 'cabezal', 'nuevo'];
    }
    function lugarPantalla() {
      var l = lugaresPantalla();
      return l.indexOf(T.pant.lugar) >= 0 ? T.pant.lugar : l[0];
    }
    async function grabarPantalla() {
      if (T.rec) return;
      var md = navigator.mediaDevices;
      if (!md || !md.getDisplayMedia || !window.MediaRecorder) {
        T.error = 'Esta ventana no puede grabar la pantalla. Abre Tolvane en un navegador que permita grabar, como Chromium o Firefox.';
        T.errorDe = 'pantalla';
        draw(true);
        return;
      }
      var lugar = lugarPantalla();
      var cabezal = E().t;
      var r = T.rec = { kind: 'pantalla', fase: 'cuenta', n: 3, cancel: false, stop: false, chunks: [], cam: [], wake: null };
      var compartida;
      try {
        compartida = await md.getDisplayMedia({
          video: { frameRate: { max: 30 } }, audio: T.pant.sonido,
          selfBrowserSurface: 'include', surfaceSwitching: 'include', monitorTypeSurfaces: 'include',
        });
      } catch (e) {
        if (e.name !== 'NotAllowedError' && e.name !== 'AbortError') {
          T.error = 'No pude grabar la pantalla: ' + (e.message || e.name);
          T.errorDe = 'pantalla';
        }
        T.rec = null;
        draw(true);
        return;
      }
      var propia = null;
      if (T.pant.voz || T.pant.camara) {
        propia = await openStream('pantalla');
        if (!propia) { pararPistas(compartida); T.rec = null; draw(true); return; }
      }
      var video = compartida.getVideoTracks()[0];
      if (video) video.addEventListener('ended', function () { detener(); });
      draw(true);
      var sonidos = compartida.getAudioTracks().concat(propia ? propia.getAudioTracks() : []);
      var mezcla = null;
      var sonido = sonidos[0] || null;
      if (sonidos.length > 1) {
        try {
          mezcla = new AudioContext({ sampleRate: 48000 });
          var dest = mezcla.createMediaStreamDestination();
          sonidos.forEach(function (t) { mezcla.createMediaStreamSource(new MediaStream([t])).connect(dest); });
          sonido = dest.stream.getAudioTracks()[0];
        } catch (e) {
          mezcla = null;
          sonido = sonidos[0];
        }
      }
      var soltar = function () {
        pararPistas(compartida);
        if (mezcla) { try { mezcla.close(); } catch (e) { /* closed */ } }
        closeStream();
      };
      if (!(await cuenta(r))) { soltar(); terminar(); return; }
      var mr, mc = null;
      try {
        mr = grabadora(new MediaStream([video].concat(sonido ? [sonido] : [])), FORMATOS.pantalla,
          { videoBitsPerSecond: 8000000, audioBitsPerSecond: 160000 }, r.chunks, 1000);
        r.t0 = ahora();
        var camVideo = T.pant.camara && propia ? propia.getVideoTracks()[0] : null;
        if (camVideo) {
          mc = grabadora(new MediaStream([camVideo]), FORMATOS.camaraPantalla, { videoBitsPerSecond: 4000000 }, r.cam, 1000);
          r.t1 = ahora();
        }
      } catch (e) {
        F.toast('No pude empezar a grabar: ' + (e.message || e), 'err', 9000);
        if (mr && mr.state !== 'inactive') mr.stop();
        soltar();
        terminar();
        return;
      }
      var retraso = mc ? (r.t1 - r.t0) / 1000 : 0;
      r.fase = 'grabando';
      draw(true);
      drawSobre();
      var reloj = setInterval(function () {
        var b = $('#hrReloj');
        if (b) b.textContent = F.fmtTime((ahora() - r.t0) / 1000, 0);
      }, 500);
      await new Promise(function (resolve) {
        r.wake = resolve;
        if (r.stop || r.cancel) resolve();
      });
      clearInterval(reloj);
      await detenida(mr);
      if (mc) await detenida(mc);
      if (mc) T.camRect = rectCamara();
      var tipo = mr.mimeType || 'video/webm';
      var tipoCam = mc ? mc.mimeType || 'video/webm' : '';
      soltar();
      if (r.cancel || !r.chunks.length) { terminar(); return; }
      aGuardar(r);
      try {
        var up = await subir(new Blob(r.chunks, { type: tipo }), 'pantalla');
        var cam = mc && r.cam.length ? await subir(new Blob(r.cam, { type: tipoCam }), 'camara') : null;
        await colocarPantalla(up, cam, lugar, cabezal, retraso);
      } catch (e) {
        F.toast(e.message, 'err', 9000);
      }
      terminar();
    }
    async function colocarPantalla(up, cam, lugar, cabezal, retraso) {
      var antes = clips().map(function (c) { return c.id; });
      var p;
      if (lugar === 'nuevo') {
        var hecho = await F.api('/api/projects', { json: { name: sinExt(baseName(up.path)), srcs: [up.path] } });
        await F.poll(true);
        await F.modules.editor.open(hecho.id);
        p = E().P && E().P.id === hecho.id ? E().P : null;
        antes = [];
      } else if (lugar === 'cabezal') {
        var t = Math.min(cabezal, E().dur);
        p = await ed().ops([{ op: 'insert_clip_at', src: up.path, t: t }], 'La toma entró en ' + F.fmtTime(t));
      } else {
        p = await ed().ops([{ op: 'add_clip', src: up.path }], 'La toma quedó al final');
      }
      if (!p) return;
      var nuevo = ed().clipsWithStart().find(function (c) { return antes.indexOf(c.id) < 0; });
      if (!nuevo) return;
      if (cam) {
        var tv = ed().targetTrack('overlay');
        var o = { op: 'add_overlay', src: cam.path, start: r3(nuevo.start + Math.max(0, retraso)), in: r3(Math.max(0, -retraso)), volume: 0,
          shape: T.shape, fit: 'cover', rect: T.camRect || rectCamara() };
        if (tv) o.track = tv.id;
        await ed().ops([o], 'Tu cámara quedó encima de la toma');
      } else {
        F.toast('Toma de pantalla guardada en Grabaciones (' + F.fmtTime(up.duration) + ')', 'ok', 5000);
      }
      E().sel = { type: 'clip', id: nuevo.id };
      ed().seek(nuevo.start + 0.05);
      ed().renderTimeline();
      ed().renderInspector();
    }

    // ---- Colour ----
    // The stored look: a look being tried on a slider is not drawn, so that
    // a redraw from the editor never replaces the slider under the pointer.
    function lookActual(item) { return item.look || {}; }
    function valoresSliders() {
      var v = {};
      SLIDERS.forEach(function (s) {
        var i = $('#hrLook-' + s[0]);
        v[s[0]] = i ? +i.value : 0;
      });
      return v;
    }
    async function guardarLook(look) {
      var c = coloreable();
      if (!c) return;
      var p = await ed().ops([{ op: c.type === 'clip' ? 'set_clip' : 'set_overlay', id: c.item.id, look: look }]);
      E().try = null;
      if (!p) ed().drawPreview();
    }
    async function colorATodos() {
      var c = clipSel();
      if (!c) return;
      var look = c.look || { preset: 'natural' };
      var lista = clips();
      await ed().ops(lista.map(function (x) { return { op: 'set_clip', id: x.id, look: look }; }),
        'Color aplicado a ' + lista.length + ' clips');
    }

    // ---- Zoom ----
    async function guardarZoom(z) {
      var c = clipSel();
      if (!c) return;
      var p = await ed().ops([{ op: 'set_clip', id: c.id, zoom: z }]);
      E().try = null;
      if (!p) ed().drawPreview();
    }
    // The clip's zoom with the factors of the two sliders.
    function zoomSliders(c) {
      return Object.assign(X.zoomDe(c), { from: +$('#hrZoom-from').value / 100, to: +$('#hrZoom-to').value / 100 });
    }
    function movimiento(ease) {
      var c = clipSel();
      if (!c) return;
      var r = X.zoomMovimiento(c, ease);
      if (r.error) { F.toast(r.error, 'err', 4000); return; }
      guardarZoom(r.zoom);
    }
    // The next click inside the frame sets the point.
    function elegirPunto() {
      var c = clipSel();
      var cuadro = $('#pvCuadro');
      if (!c || !cuadro) return;
      T.punto = c.id;
      cuadro.classList.add('hr-apuntando');
      draw(true);
      var alClic = function (ev) {
        ev.preventDefault();
        ev.stopPropagation();
        cuadro.removeEventListener('click', alClic, true);
        cuadro.classList.remove('hr-apuntando');
        T.punto = null;
        var b = cuadro.getBoundingClientRect();
        var cc = clipSel();
        if (!cc || cc.id !== c.id || !b.width || !b.height) { draw(true); return; }
        var x = r3(Math.min(1, Math.max(0, (ev.clientX - b.left) / b.width)));
        var y = r3(Math.min(1, Math.max(0, (ev.clientY - b.top) / b.height)));
        var z = X.zoomDe(cc);
        if (z.from === 1 && z.to === 1) z = X.zoomPreset(cc, 0);
        guardarZoom(Object.assign(z, { x: x, y: y }));
      };
      cuadro.addEventListener('click', alClic, true);
    }

    // ---- Video over and separate sound ----
    async function ponerEncima() {
      var got = await F.pickMedia('Video o imagen para poner encima', ['video', 'image'], false, 'Poner encima');
      var it = got && got[0];
      if (!it) return;
      var tv = ed().targetTrack('overlay');
      var o = { op: 'add_overlay', src: it.path, start: r3(Math.max(0, Math.min(E().t, E().dur - 0.2))) };
      if (tv) o.track = tv.id;
      var p = await ed().ops([o], 'Quedó encima, abajo a la derecha. Arrástralo sobre el video para moverlo.');
      var lista = (p && p.overlays) || [];
      if (!lista.length) return;
      E().sel = { type: 'overlay', id: lista[lista.length - 1].id };
      ed().renderTimeline();
      ed().renderInspector();
      draw(true);
    }
    async function separar() {
      var c = clipSel();
      if (!c || ed().kindOf(c.src) !== 'video' || T.busy) return;
      T.busy = 'Sacando el sonido del clip…';
      draw(true);
      try {
        var r = await F.api('/api/library/extract-audio', { json: { path: c.src, format: 'wav' } });
        await ed().ops([
          { op: 'add_audio', src: r.path, start: r3(c.start), in: c.in || 0, out: c.out, volume: c.volume == null ? 1 : c.volume, track: 'Sonido separado' },
          { op: 'set_clip', id: c.id, muted: true },
        ], 'El sonido quedó en la pista «Sonido separado» y el clip, silenciado');
      } catch (e) {
        F.toast(e.message, 'err', 8000);
      }
      T.busy = '';
      draw(true);
    }

    // ---- Drawing ----
    function opciones(kind, actual) {
      var n = 0;
      return '<option value="">Predeterminado del sistema</option>' + T.devices.filter(function (d) { return d.kind === kind && d.deviceId; }).map(function (d) {
        n++;
        if (!d.label) return '<option value="' + esc(d.deviceId) + '"' + (d.deviceId === actual ? ' selected' : '') + '>' +
          (kind === 'audioinput' ? 'Micrófono ' : 'Cámara ') + n + '</option>';
        return '<option translate="no" value="' + esc(d.deviceId) + '"' + (d.deviceId === actual ? ' selected' : '') + '>' + esc(d.label) + '</option>';
      }).join('');
    }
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
    function botonGrabar(kind, label) {
      var r = T.rec;
      if (r && r.kind === kind && r.fase !== 'ocupado') return '<button class="btn btn-peligro hr-grabar" data-accion="detener">Detener</button>';
      return '<button class="btn btn-primario hr-grabar" data-accion="grabar"' + (T.rec || T.busy ? ' disabled' : '') + '>' + esc(label) + '</button>';
    }
    function cuerpoTomaHTML(kind) {
      if (!clips().length) return nota('Agrega un clip primero');
      var rango = T.rec && T.rec.rango ? T.rec.rango : X.rangoToma(E().range, E().t, E().dur);
      var h = '';
      if (kind === 'camara') {
        h += '<label class="campo"><span>Cámara</span><select data-campo="cam">' + opciones('videoinput', T.cam) + '</select></label>';
      }
      h += '<label class="campo"><span>Micrófono</span><select data-campo="mic">' + opciones('audioinput', T.mic) + '</select></label>';
      h += '<div class="hr-nivel" aria-hidden="true"><i id="hrNivel"></i></div>';
      if (kind === 'camara') h += '<span class="hr-rotulo">Forma</span>' + seg('shape', FORMAS, T.shape);
      h += '<label class="hr-check"><input type="checkbox" data-campo="oir"' + (T.oir ? ' checked' : '') + '> Oír el video mientras grabo</label>';
      h += '<label class="campo"><span>Guion (se ve mientras grabas)</span><textarea rows="3" id="hrGuionTxt" data-campo="guion"></textarea></label>';
      h += '<p class="ayuda" id="hrTramo">Graba de ' + esc(F.fmtTime(rango.from)) + ' a ' + esc(F.fmtTime(rango.to)) + '</p>';
      h += errorHTML(kind) + botonGrabar(kind, kind === 'voz' ? 'Grabar voz' : 'Grabar con la cámara');
      var k = T.take;
      if (kind === 'voz' && k && k.kind === 'voz') {
        h += '<div class="hr-toma"><span>Última toma: <b translate="no">' + esc(baseName(k.path)) + '</b> · ' + esc(F.fmtTime(k.duration)) + '</span>' +
          (k.limpia ? '<span class="ayuda">Voz mejorada</span>' : '<button class="btn btn-sm" data-accion="mejorar"' + (T.busy || T.rec ? ' disabled' : '') + '>Mejorar voz</button>') + '</div>';
      }
      return h;
    }
    function cuerpoPantallaHTML() {
      var lugares = lugaresPantalla();
      var h = '<label class="hr-check"><input type="checkbox" data-pant="voz"' + (T.pant.voz ? ' checked' : '') + '> Grabar mi voz</label>' +
        '<label class="hr-check"><input type="checkbox" data-pant="sonido"' + (T.pant.sonido ? ' checked' : '') + '> Grabar el sonido del equipo</label>' +
        '<label class="hr-check"><input type="checkbox" data-pant="camara"' + (T.pant.camara ? ' checked' : '') + '> Grabar mi cámara</label>';
      h += '<span class="hr-rotulo">Dónde va la toma</span>' + seg('lugar', LUGARES.filter(function (l) { return lugares.indexOf(l[0]) >= 0; }), lugarPantalla());
      return h + errorHTML('pantalla') + botonGrabar('pantalla', 'Grabar la pantalla');
    }
    function cuerpoColorHTML() {
      var c = coloreable();
      if (!c) return nota('Elige un clip o un video de encima en la línea de tiempo.');
      var look = lookActual(c.item);
      var h = '<div class="hr-presets">' + Object.keys(X.LOOKS).map(function (k) {
        return '<button class="btn btn-sm' + (look.preset === k ? ' on' : '') + '" data-look="' + k + '">' + esc(X.LOOKS[k][0]) + '</button>';
      }).join('') + '</div>';
      h += SLIDERS.map(function (s) {
        var v = Math.round((+look[s[0]] || 0) * 100);
        return '<label class="campo hr-slider"><span>' + esc(s[1]) + ' <b id="hrLookTxt-' + s[0] + '">' + (s[2] < 0 && v > 0 ? '+' : '') + v + '</b></span>' +
          '<input type="range" id="hrLook-' + s[0] + '" data-look-slider="' + s[0] + '" min="' + s[2] + '" max="100" step="5" value="' + v + '"></label>';
      }).join('');
      h += '<div class="hr-fila"><button class="btn btn-sm" data-accion="sin-color">Quitar color</button>' +
        (c.type === 'clip' ? '<button class="btn btn-sm" data-accion="color-todos">Aplicar a todos los clips</button>' : '') + '</div>';
      return h;
    }
    function cuerpoZoomHTML() {
      var c = clipSel();
      if (!c) return nota('Elige un clip en la línea de tiempo.');
      var z = X.zoomDe(c);
      var h = '<div class="hr-presets">' + X.ZOOMS.map(function (p, i) {
        return '<button class="btn btn-sm" data-zoom="' + i + '">' + esc(p[0]) + '</button>';
      }).join('') + '</div>';
      h += [['from', 'Empieza en'], ['to', 'Termina en']].map(function (s) {
        var v = Math.round((z[s[0]] || 1) * 100);
        return '<label class="campo hr-slider"><span>' + esc(s[1]) + ' <b id="hrZoomTxt-' + s[0] + '">' + v + ' %</b></span>' +
          '<input type="range" id="hrZoom-' + s[0] + '" data-zoom-slider="' + s[0] + '" min="100" max="300" step="5" value="' + v + '"></label>';
      }).join('');
      h += '<span class="hr-rotulo">Movimiento</span>' + seg('ease', [['suave', 'Suave'], ['lineal', 'Parejo']], z.ease);
      h += '<div class="hr-fila"><button class="btn btn-sm" data-accion="punto"' + (T.punto ? ' disabled' : '') + '>' +
        esc(T.punto ? 'Haz clic en el video' : 'Elegir el punto en el video') + '</button>' +
        '<button class="btn btn-sm" data-accion="ver-clip">Ver el clip</button>' +
        '<button class="btn btn-sm" data-accion="sin-zoom">Quitar acercamiento</button></div>';
      return h;
    }
    function cuerpoHTML() {
      var k = T.tool;
      if (!E().P && k !== 'pantalla') return nota('Abre o crea un proyecto para usar las herramientas.');
      if (T.busy) return '<p class="hr-ocupado">' + F.barsHTML() + ' ' + esc(T.busy) + '</p>';
      switch (k) {
        case 'estilo':
          return F.estilos && typeof F.estilos.herramienta === 'function' ? '<div id="hrEstilo"></div>'
            : nota('El estilo del proyecto y los componentes animados no están en esta versión.');
        case 'voz': case 'camara': return cuerpoTomaHTML(k);
        case 'pantalla': return cuerpoPantallaHTML();
        case 'color': return cuerpoColorHTML();
        case 'zoom': return cuerpoZoomHTML();
        case 'encima':
          return nota('Un video, una foto o un logo encima de la secuencia, desde el cabezal.') +
            '<button class="btn btn-primario" data-accion="encima">Elegir video o imagen</button>';
        case 'separar': {
          var c = clipSel();
          if (!c) return nota('Elige un clip en la línea de tiempo.');
          if (ed().kindOf(c.src) !== 'video') return nota('Una imagen fija no tiene sonido.');
          return nota('El sonido del clip pasa a la pista «Sonido separado» y el clip queda en silencio.') +
            '<button class="btn btn-primario" data-accion="separar">Separar el audio</button>';
        }
        case 'subs': return nota('Los subtítulos automáticos no están en esta versión.');
      }
      return '';
    }
    function panelHTML() {
      if (!T.open) {
        return '<div class="hr-columna">' + X.TOOLS.map(function (t) {
          return '<button class="btn-icono" data-abrir="' + t[0] + '" data-tip="' + esc(t[1]) + '" aria-label="' + esc(t[1]) + '">' + F.icon(ICONOS[t[0]]) + '</button>';
        }).join('') + '</div>';
      }
      var bloqueado = grabando();
      return '<div class="hr-cab"><h3>Herramientas</h3><button class="btn-icono" data-accion="cerrar" aria-label="Cerrar" data-tip="Cerrar">' + F.icon('cerrar') + '</button></div>' +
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
        var g = $('#hrGuionTxt', e);
        if (g) g.value = T.guion;
        var est = $('#hrEstilo', e);
        if (est) { try { F.estilos.herramienta(est); } catch (err) { console.warn(err); } }
      }
      drawCamara();
    }

    function elegir(key) {
      if (grabando() || !X.TOOLS.some(function (t) { return t[0] === key; })) return;
      if (T.stream && T.streamKind !== key) closeStream();
      if (key !== T.tool) { T.error = ''; T.errorDe = ''; }
      T.tool = key;
      E().try = null;
      draw(true);
      if (E().P && clips().length && (key === 'voz' || key === 'camara')) {
        openStream(key).then(function () { draw(true); });
      }
    }

    function wire(e) {
      e.addEventListener('click', function (ev) {
        var b = ev.target.closest('button');
        if (!b || b.disabled) return;
        if (b.dataset.abrir) { open(b.dataset.abrir); return; }
        if (b.dataset.tool) { elegir(b.dataset.tool); return; }
        if (b.dataset.look) { guardarLook(X.lookDePreset(b.dataset.look)); return; }
        if (b.dataset.zoom) {
          var c = clipSel();
          if (c) guardarZoom(X.zoomPreset(c, +b.dataset.zoom));
          return;
        }
        var sg = b.closest('[data-seg]');
        if (sg) {
          var v = b.dataset.valor;
          if (sg.dataset.seg === 'shape') { T.shape = v; draw(true); }
          if (sg.dataset.seg === 'lugar') { T.pant.lugar = v; draw(true); }
          if (sg.dataset.seg === 'ease') movimiento(v);
          return;
        }
        switch (b.dataset.accion) {
          case 'cerrar':
            if (grabando()) return;
            T.open = false;
            guardarAbierto();
            if (!T.rec) closeStream();
            E().try = null;
            draw(true);
            break;
          case 'grabar': if (T.tool === 'pantalla') grabarPantalla(); else grabar(T.tool); break;
          case 'detener': detener(); break;
          case 'reintentar': T.error = ''; openStream(T.tool).then(function () { draw(true); }); break;
          case 'mejorar': mejorarVoz(); break;
          case 'sin-color': guardarLook({ preset: 'natural' }); break;
          case 'color-todos': colorATodos(); break;
          case 'punto': elegirPunto(); break;
          case 'ver-clip': {
            var cc = clipSel();
            if (cc) { ed().seek(Math.min(cc.start + 0.05, cc.end)); ed().play(); }
            break;
          }
          case 'sin-zoom': {
            var cz = clipSel();
            if (cz) guardarZoom(Object.assign(X.zoomDe(cz), { from: 1, to: 1 }));
            break;
          }
          case 'encima': ponerEncima(); break;
          case 'separar': separar(); break;
        }
      });
      e.addEventListener('input', function (ev) {
        var i = ev.target;
        if (i.dataset.campo === 'guion') { T.guion = i.value; return; }
        if (i.dataset.lookSlider) {
          var c = coloreable();
          if (!c) return;
          var k = i.dataset.lookSlider;
          var v = +i.value;
          var b = $('#hrLookTxt-' + k);
          if (b) b.textContent = (+i.min < 0 && v > 0 ? '+' : '') + v;
          E().try = { id: c.item.id, look: X.lookDeSliders(valoresSliders()) };
          ed().drawPreview();
          return;
        }
        if (i.dataset.zoomSlider) {
          var cz = clipSel();
          if (!cz) return;
          var t = $('#hrZoomTxt-' + i.dataset.zoomSlider);
          if (t) t.textContent = i.value + ' %';
          E().try = { id: cz.id, zoom: zoomSliders(cz) };
          ed().seek(i.dataset.zoomSlider === 'from' ? cz.start : Math.max(cz.start, cz.end - 0.05));
        }
      });
      e.addEventListener('change', function (ev) {
        var i = ev.target;
        if (i.dataset.lookSlider) { guardarLook(X.lookDeSliders(valoresSliders())); return; }
        if (i.dataset.zoomSlider) {
          var cz = clipSel();
          if (cz) guardarZoom(zoomSliders(cz));
          return;
        }
        if (i.dataset.campo === 'oir') { T.oir = i.checked; return; }
        if (i.dataset.campo === 'mic' || i.dataset.campo === 'cam') {
          T[i.dataset.campo] = i.value;
          closeStream();
          openStream(T.tool).then(function () { draw(true); });
          return;
        }
        if (i.dataset.pant) {
          T.pant[i.dataset.pant] = i.checked;
          if (T.streamKind === 'pantalla') closeStream();
          draw(true);
        }
      });
    }

    function open(key) {
      T.open = true;
      guardarAbierto();
      if (key && !grabando()) elegir(key);
      else draw(true);
    }

    F.tools = {
      init: function () {
        var e = el();
        if (!e || e.dataset.hecho) return;
        e.dataset.hecho = '1';
        wire(e);
        // Escape ends a take or its count before any other handler of the editor sees it.
        window.addEventListener('keydown', function (ev) {
          if (ev.key !== 'Escape' || !grabando() || F.tab !== 'editor') return;
          ev.preventDefault();
          ev.stopImmediatePropagation();
          detener();
        }, true);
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
        if (!T.rec) closeStream();
        E().try = null;
      },
      state: T,
    };
  }
})();
