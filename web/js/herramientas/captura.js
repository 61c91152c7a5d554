// The media capture that the take tools of the panel share: the streams of
// the microphone and the camera with their level meter, the live camera box
// over the player, the count, the recording badge and the prompter over the
// player, the recorders and the upload of a take. The parts of the voice,
// camera and screen tools reach it as F.tools.comun.captura.
(function () {
  'use strict';
  var F = window.F;
  var H = F.tools.comun;
  var X = H.X;
  var T = H.T;
  var $ = F.$;
  var esc = F.esc;
  var FORMATOS = {
    voz: ['audio/webm;codecs=opus', 'audio/webm'],
    camara: ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm'],
    pantalla: ['video/webm;codecs=h264,opus', 'video/webm;codecs=vp8,opus', 'video/webm;codecs=vp9,opus', 'video/webm'],
    camaraPantalla: ['video/webm;codecs=h264', 'video/webm;codecs=vp8', 'video/webm'],
  };
  var ed = H.ed;
  var E = H.E;
  var grabando = H.grabando;
  function draw(force) { H.draw(force); }
  function ahora() { return performance.now(); }
  function esperar(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function W() { return (E().P && E().P.width) || 1920; }
  function Hh() { return (E().P && E().P.height) || 1080; }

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
  function terminar() {
    if (T.rec && T.rec.fase !== 'ocupado') { ed().stop(); E().recMute = false; }
    T.rec = null;
    T.busy = '';
    drawSobre();
    draw(true);
  }
  function detener() {
    var r = T.rec;
    if (!r) return;
    if (r.fase === 'cuenta') r.cancel = true;
    else r.stop = true;
    if (r.wake) r.wake();
  }

  function botonGrabar(kind, label) {
    var r = T.rec;
    if (r && r.kind === kind && r.fase !== 'ocupado') return '<button class="btn btn-peligro hr-grabar" data-accion="detener">Detener</button>';
    return '<button class="btn btn-primario hr-grabar" data-accion="grabar"' + (T.rec || T.busy ? ' disabled' : '') + '>' + esc(label) + '</button>';
  }

  // A stream of another kind than the tool chosen (or every stream, for '')
  // is let go; the camera box follows every drawing of the panel.
  H.alSoltar(function (key) { if (!key || (T.stream && T.streamKind !== key)) closeStream(); });
  H.alDibujar(drawCamara);
  // Escape ends a take or its count before any other handler of the editor sees it.
  window.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape' || !grabando() || F.tab !== 'editor') return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    detener();
  }, true);

  H.captura = {
    FORMATOS: FORMATOS, ahora: ahora, openStream: openStream, closeStream: closeStream, pararPistas: pararPistas,
    rectCamara: rectCamara, drawSobre: drawSobre, grabadora: grabadora, aGuardar: aGuardar, cuenta: cuenta,
    alReproducir: alReproducir, detenida: detenida, subir: subir, terminar: terminar, detener: detener,
    botonGrabar: botonGrabar,
  };
})();
