// The screen tool of the panel: the screen (or a window) recorded with the
// person's voice, the computer's sound and, when asked, the camera, placed
// at the end of the sequence, at the playhead or in a project of its own;
// the camera goes on top of the take in the corner.
(function () {
  'use strict';
  var F = window.F;
  var H = F.tools.comun;
  var T = H.T;
  var $ = F.$;
  var r3 = H.r3;
  var ed = H.ed;
  var E = H.E;
  var clips = H.clips;
  var seg = H.seg;
  function draw(force) { H.draw(force); }
  var C = H.captura;
  var FORMATOS = C.FORMATOS;
  var openStream = C.openStream, closeStream = C.closeStream, pararPistas = C.pararPistas, rectCamara = C.rectCamara;
  var drawSobre = C.drawSobre, grabadora = C.grabadora, aGuardar = C.aGuardar, cuenta = C.cuenta, detenida = C.detenida;
  var subir = C.subir, terminar = C.terminar, detener = C.detener, botonGrabar = C.botonGrabar, ahora = C.ahora;
  var errorHTML = H.errorHTML;
  var LUGARES = [['fin', 'Al final'], ['cabezal', 'En el cabezal'], ['nuevo', 'En un proyecto nuevo']];
  function sinExt(n) { return String(n || '').replace(/\.[^./\\]+$/, ''); }
  function baseName(p) { return String(p || '').split(/[\\/]/).pop(); }

  function lugaresPantalla() {
    if (!E().P) return ['nuevo'];
    if (!clips().length) return ['fin', 'nuevo'];
    return ['fin', 'cabezal', 'nuevo'];
  }
  function lugarPantalla() {
    var l = lugaresPantalla();
    return l.indexOf(T.pant.lugar) >= 0 ? T.pant.lugar : l[0];
  }
  // In the window (WebKitGTK), a screen take the desktop cannot give is
  // refused with the sentence naming what is missing, handed over as
  // window.__brenkPantalla and the event "brenk:pantalla", which may come
  // just after the refusal. Elsewhere the browser speaks for itself: ''.
  function enVentana() {
    return !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.external);
  }
  function faltaEnVentana() {
    if (window.__brenkPantalla) return Promise.resolve(String(window.__brenkPantalla));
    if (!enVentana()) return Promise.resolve('');
    return new Promise(function (resolve) {
      var listo = function (ev) { clearTimeout(plazo); resolve(String((ev && ev.detail) || '')); };
      var plazo = setTimeout(function () { window.removeEventListener('brenk:pantalla', listo); resolve(''); }, 2000);
      window.addEventListener('brenk:pantalla', listo, { once: true });
    });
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
      // The window says which piece of the desktop a refused take lacked.
      // (The engine may refuse by itself, with another error, where it finds nothing to capture.)
      var falta = e.name !== 'AbortError' ? await faltaEnVentana() : '';
      if (falta) {
        T.error = falta;
        T.errorDe = 'pantalla';
      } else if (e.name !== 'NotAllowedError' && e.name !== 'AbortError') {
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
      var hecho = await F.proyectos.create(sinExt(baseName(up.path)), [up.path]);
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

  function cuerpoPantallaHTML() {
    var lugares = lugaresPantalla();
    var h = '<label class="hr-check"><input type="checkbox" data-pant="voz"' + (T.pant.voz ? ' checked' : '') + '> Grabar mi voz</label>' +
      '<label class="hr-check"><input type="checkbox" data-pant="sonido"' + (T.pant.sonido ? ' checked' : '') + '> Grabar el sonido del equipo</label>' +
      '<label class="hr-check"><input type="checkbox" data-pant="camara"' + (T.pant.camara ? ' checked' : '') + '> Grabar mi cámara</label>';
    h += '<span class="hr-rotulo">Dónde va la toma</span>' + seg('lugar', LUGARES.filter(function (l) { return lugares.indexOf(l[0]) >= 0; }), lugarPantalla());
    return h + errorHTML('pantalla') + botonGrabar('pantalla', 'Grabar la pantalla');
  }

  F.tools.parte('pantalla', {
    cuerpo: cuerpoPantallaHTML,
    seg: { lugar: function (v) { T.pant.lugar = v; draw(true); } },
    acciones: { grabar: grabarPantalla, detener: detener },
    change: function (i) {
      if (!i.dataset.pant) return;
      T.pant[i.dataset.pant] = i.checked;
      if (T.streamKind === 'pantalla') closeStream();
      draw(true);
    },
  });
})();
