// Capture of animated layer frames: while the page is open it draws every
// pending layer of the state's layerJobs (the person's and the agents'), a
// few at a time, each in a hidden frame of the layer's full size loaded from
// the film preview server. The page bridge draws each moment and hands over
// its canvas's pixels, which the program encodes on threads of its own (a
// canvas whose pixels it cannot hand over goes as its PNG); every frame is
// uploaded as it comes, then the drawing is closed as done or failed. A
// layer that failed here is not drawn again until retry (the Editor's
// "Reintentar").
(function () {
  'use strict';

  var LISTO_MS = 25000;   // the page's readiness
  var CUADRO_MS = 8000;   // one frame
  var SUBIDAS = 4;        // frames of a layer uploaded at once
  // How the page hands its canvas over. WebKitGTK's getImageData rounds
  // translucent pixels otherwise than its PNG of the canvas (it divides by
  // the alpha and rounds halves up; the PNG, like Chromium's getImageData
  // and PNG, multiplies by its reciprocal and rounds halves to even), so
  // there the canvas goes premultiplied, as it holds them, and the program
  // makes it straight the PNG's way; elsewhere as getImageData gives it.
  var WEBKIT = /AppleWebKit/.test(navigator.userAgent) && !/Chrome\//.test(navigator.userAgent);
  var PIXELES = WEBKIT ? { premultiplicados: true } : { rgba: true };
  // Layers drawn at once. Every layer page runs on the page's one thread
  // with the window, so more at once only hide the waits of the uploads:
  // about one per five cores, at most three. In WebKitGTK one: there its
  // pages draw no faster side by side, and three drawn at once with their
  // pixels handed over ran past the time limit of a frame under load.
  var CAPAS = WEBKIT ? 1 : Math.max(1, Math.min(3, Math.floor((navigator.hardwareConcurrency || 4) / 5)));

  var cola = F.colaVentana('capas', 'layerJobs', capture, function (key) { return postDone(key, { retry: true }); }, CAPAS);
  var Q = cola.Q;
  var report = cola.report;

  function doneURL(key) { return '/api/layer-frames/' + encodeURIComponent(key) + '/done'; }
  async function postDone(key, body) {
    return F.api(doneURL(key), { json: body });
  }

  // The data address's Base64 part as bytes (the page's policy lets it
  // fetch nothing but its own origin).
  function bytesOf(dataURL) {
    var bin = atob(dataURL.slice(dataURL.indexOf(',') + 1));
    var out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  function withLimit(promise, ms, text) {
    var timer;
    return Promise.race([
      promise,
      new Promise(function (_, reject) { timer = setTimeout(function () { reject(new Error(text)); }, ms); }),
    ]).finally(function () { clearTimeout(timer); });
  }

  async function capture(job) {
    Q.progress[job.key] = 0;
    report();
    var frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts allow-same-origin');
    frame.setAttribute('aria-hidden', 'true');
    frame.setAttribute('tabindex', '-1');
    frame.className = 'capa-captura';
    frame.style.cssText = 'position:fixed;left:0;top:0;width:' + job.width + 'px;height:' + job.height + 'px;' +
      'border:0;opacity:0;pointer-events:none;z-index:-1;transform:scale(0.01);transform-origin:0 0;' +
      'background:transparent;';
    var waiting = new Map();
    var ready = {};
    ready.promise = new Promise(function (res, rej) { ready.resolve = res; ready.reject = rej; });
    ready.promise.catch(function () { /* settled through the race below */ });
    // The page's bridge talks to this window alone, and only the page's own
    // origin is heard and spoken to.
    var origin = F.puente.origenDe(job.url);
    function onMessage(ev) {
      var m = F.puente.respuesta(ev, frame.contentWindow, origin);
      if (!m) return;
      if (m.id != null && waiting.has(m.id)) {
        var w = waiting.get(m.id);
        waiting.delete(m.id);
        if (m.type === 'error') w.reject(new Error(m.text || 'error'));
        else w.resolve(m);
        return;
      }
      if (m.type === 'ready') ready.resolve(m);
      else if (m.type === 'error') ready.reject(new Error(m.text || 'error'));
    }
    window.addEventListener('message', onMessage);
    var numero = 0;
    // One request at a time: the page draws one moment and hands it over
    // before it is asked for the next, as its pixels where they are taken.
    var turno = Promise.resolve();
    function ask(cmd, t) {
      var p = turno.then(function () {
        var id = ++numero;
        var reply = new Promise(function (res, rej) { waiting.set(id, { resolve: res, reject: rej }); });
        F.puente.ordenar(frame.contentWindow, origin, cmd, id, t, PIXELES);
        return reply;
      });
      turno = p.catch(function () { /* the next request goes on */ });
      return p;
    }
    try {
      frame.src = job.url;
      document.body.appendChild(frame);
      await withLimit(ready.promise, LISTO_MS, 'la capa no marcó window.READY en 25 s');
      // The page draws frame i + 1 while earlier frames are uploaded: up to
      // SUBIDAS at once (each frame has its own name); the first to fail
      // stops the capture.
      var frameAt = function (i) {
        return withLimit(ask('png', i / job.fps), CUADRO_MS, 'la capa no respondió a tiempo');
      };
      var subir = async function (i, m) {
        var url = '/api/layer-frames/' + encodeURIComponent(job.key) + '/' + i;
        var opts = { method: 'PUT', headers: { 'Content-Type': 'image/png' } };
        if (m.rgba) {
          url += '?w=' + (m.w | 0) + '&h=' + (m.h | 0) + (m.premultiplicados === true ? '&alfa=premultiplicada' : '');
          opts = { method: 'PUT', headers: { 'Content-Type': 'application/octet-stream' }, body: new Uint8Array(m.rgba) };
        } else opts.body = bytesOf(m.data);
        return F.api(url, opts).catch(function (e) {
          // An answer without a text of its own is told as such.
          throw new Error(/^Error \d+$/.test(e.message) ? 'no se pudo guardar el fotograma' : e.message);
        });
      };
      var enCurso = new Set();
      var hechos = 0;
      // A frame under way until it is stored; a failed one stays in the
      // set, so the next wait on the set throws its error. A reply without
      // a picture throws at once.
      var lanzar = function (i, m) {
        if (!m.data && !m.rgba) throw new Error('la capa no dibuja en un <canvas>');
        var p = subir(i, m).then(function () {
          enCurso.delete(p);
          hechos++;
          Q.progress[job.key] = hechos / job.frames;
          if (hechos % 5 === 1) report();
        });
        p.catch(function () { /* seen when awaited */ });
        enCurso.add(p);
      };
      var next = job.frames > 0 ? frameAt(0) : null;
      for (var i = 0; i < job.frames; i++) {
        var m = await next;
        next = i + 1 < job.frames ? frameAt(i + 1) : null;
        if (next) next.catch(function () { /* seen when awaited */ });
        lanzar(i, m);
        if (enCurso.size >= SUBIDAS) await Promise.race(enCurso);
      }
      await Promise.all(enCurso);
      await postDone(job.key, { frames: job.frames });
    } catch (e) {
      Q.failed.add(job.key);
      try { await postDone(job.key, { error: String((e && e.message) || e) }); } catch (e2) { /* noted locally */ }
    } finally {
      window.removeEventListener('message', onMessage);
      frame.remove();
      delete Q.progress[job.key];
      report();
    }
  }

  F.layers = {
    pending: cola.pending,
    failedFor: cola.failedFor,
    retry: cola.retry,
    onProgress: function (fn) { Q.listeners.push(fn); },
    progress: function (key) { return Q.progress[key]; },
    simultaneas: cola.simultaneos,
    queue: Q,
  };
  F.onState(function () { cola.pump(); });
})();
