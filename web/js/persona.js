// Person, face and object analysis inside the web view. The driver takes the
// pending analyses of the state's personaJobs one at a time, prepares each,
// feeds its base frames one by one to the analyser page (a hidden frame of
// its own origin, served by the analyser's page server) and hands the masks,
// faces and head tops to the studio. An analysis that failed here is not
// taken again until retry; one whose key left the list for more than 5 s
// stops quietly (the project changed, and may change back).
(function () {
  'use strict';

  var LISTO_MS = 90000;      // the analyser's start
  var PEDIDO_MS = 30000;     // one request
  var OBJETO_MS = 120000;    // one object request
  var AUSENCIA_MS = 5000;    // a key missing from the list
  var AREA_MINIMA = 0.0003;  // an object smaller than this keeps the earlier seeds
  var YA_NO = 'ese análisis ya no hace falta';

  // The samples visited when following an object marked on sample m of n:
  // from the mark to the end, then back from the mark to the start.
  function ordenObjeto(n, m) {
    m = Math.max(0, Math.min(n - 1, m | 0));
    var out = [];
    for (var i = m; i < n; i++) out.push(i);
    for (var j = m - 1; j >= 0; j--) out.push(j);
    return out;
  }
  // The strokes of one object request: the person's on the mark sample or
  // when nothing was found yet, else one adding point per seed.
  function trazosPara(i, marca, trazos, semillas) {
    if (i === marca || !semillas || !semillas.length) return trazos || [];
    return semillas.map(function (s) { return { quitar: false, puntos: [[s[0], s[1]]] }; });
  }
  var puro = { ordenObjeto: ordenObjeto, trazosPara: trazosPara };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;

  var cola = F.colaVentana('persona', 'personaJobs', analizar, function (key) { return postListo(key, { retry: true }); });
  var Q = cola.Q;
  var jobs = cola.jobs;
  var report = cola.report;
  // When the current key was first seen missing from the list, or null.
  Q.ausente = null;

  function ruta(key, rest) { return '/api/persona/' + encodeURIComponent(key) + rest; }
  function postListo(key, body) { return F.api(ruta(key, '/listo'), { json: body }); }

  function conLimite(promise, ms, text) {
    var timer;
    return Promise.race([
      promise,
      new Promise(function (_, reject) { timer = setTimeout(function () { reject(new Error(text)); }, ms); }),
    ]).finally(function () { clearTimeout(timer); });
  }

  // An answer without a text of its own is told with the given one.
  function textoDe(e, otro) {
    var m = String((e && e.message) || e || '');
    return !m || /^Error \d+$/.test(m) ? otro : m;
  }

  // Abandonment: the moment the current key went missing is noted after a
  // poll; one poll without it (a project in the middle of a save) does not
  // stop the analysis, more than 5 s does.
  function notarAusencia() {
    if (!Q.current) return;
    var key = Q.current.key;
    var esta = jobs().some(function (j) { return j.key === key; });
    if (esta) Q.ausente = null;
    else if (Q.ausente == null) Q.ausente = Date.now();
  }
  function seguirONo() {
    if (Q.ausente != null && Date.now() - Q.ausente > AUSENCIA_MS) throw new Error(YA_NO);
  }

  // The analyser in a hidden frame of its own origin (the entry's url). Only
  // that frame's window is heard, and messages go to its origin alone, so a
  // frame that navigated elsewhere never receives the person's video.
  function abrirAnalizador(url) {
    var origin = new URL(url, location.href).origin;
    var frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts allow-same-origin');
    frame.setAttribute('aria-hidden', 'true');
    frame.setAttribute('tabindex', '-1');
    frame.className = 'persona-analizador';
    frame.style.cssText = 'position:fixed;left:0;top:0;width:8px;height:8px;border:0;opacity:0;' +
      'pointer-events:none;z-index:-1;';
    var waiting = new Map();
    var numero = 0;
    var ready = {};
    ready.promise = new Promise(function (res, rej) { ready.resolve = res; ready.reject = rej; });
    ready.promise.catch(function () { /* seen where awaited */ });
    function onMessage(ev) {
      if (ev.source !== frame.contentWindow || ev.origin !== origin) return;
      var m = ev.data;
      if (!m || m.__brenkPersona !== 1) return;
      if (m.id != null && waiting.has(m.id)) {
        var w = waiting.get(m.id);
        waiting.delete(m.id);
        if (m.type === 'error') w.reject(new Error(m.text || 'el analizador falló'));
        else w.resolve(m);
        return;
      }
      if (m.type === 'ready') ready.resolve(m);
      else if (m.type === 'error') ready.reject(new Error(m.text || 'el analizador no arrancó'));
    }
    window.addEventListener('message', onMessage);
    frame.src = url;
    document.body.appendChild(frame);
    return {
      listo: function () { return conLimite(ready.promise, LISTO_MS, 'el analizador no arrancó en 90 s'); },
      pedir: function (msg, transfer, ms) {
        var id = ++numero;
        msg.__brenkPersona = 1;
        msg.id = id;
        var p = new Promise(function (res, rej) { waiting.set(id, { resolve: res, reject: rej }); });
        frame.contentWindow.postMessage(msg, origin, transfer || []);
        return conLimite(p, ms || PEDIDO_MS, 'el analizador no respondió a tiempo').finally(function () {
          waiting.delete(id);
        });
      },
      cerrar: function () {
        window.removeEventListener('message', onMessage);
        waiting.clear();
        frame.remove();
      },
    };
  }

  async function bitmapDe(key, i) {
    var blob;
    try {
      blob = await F.api(ruta(key, '/cuadro/' + i), { blob: true });
    } catch (e) {
      throw new Error(textoDe(e, 'no pude leer el cuadro'));
    }
    return createImageBitmap(blob);
  }

  async function guardarMascara(key, i, png) {
    try {
      await F.api(ruta(key, '/mascara/' + i), { method: 'PUT', headers: { 'Content-Type': 'image/png' }, body: png });
    } catch (e) {
      throw new Error(textoDe(e, 'no se pudo guardar la máscara'));
    }
  }

  function pausa() { return new Promise(function (r) { setTimeout(r, 0); }); }

  async function analizar(job) {
    Q.current = job;
    Q.ausente = null;
    Q.progress[job.key] = 0;
    report();
    var an = null;
    async function analizador() {
      if (!an) {
        an = abrirAnalizador(job.url);
        await an.listo();
      }
      return an;
    }
    try {
      var prep = await F.api(ruta(job.key, '/preparar'), { json: {} });
      var n = prep.frames | 0;
      if (prep.modo === 'objeto') {
        await seguirObjeto(job, prep, n, analizador);
        await postListo(job.key, { frames: n, caras: [], topes: [] });
        return;
      }
      var hechos = new Map();
      (prep.hechos || []).forEach(function (h) { hechos.set(h.i, h); });
      var caras = [], topes = [];
      for (var i = 0; i < n; i++) {
        seguirONo();
        var h = hechos.get(i);
        if (h) {
          caras.push(Array.isArray(h.caras) ? h.caras : []);
          topes.push(typeof h.tope === 'number' ? h.tope : null);
          Q.progress[job.key] = (i + 1) / n;
          if ((i + 1) % 200 === 0) { report(); await pausa(); }
          continue;
        }
        var a = await analizador();
        var bmp = await bitmapDe(job.key, i);
        var r = await a.pedir({ cmd: 'analizar', bmp: bmp, soloCaras: !!prep.soloCaras }, [bmp]);
        caras.push(Array.isArray(r.caras) ? r.caras : []);
        topes.push(typeof r.tope === 'number' ? r.tope : null);
        if (!prep.soloCaras) await guardarMascara(job.key, i, r.png);
        Q.progress[job.key] = (i + 1) / n;
        if (i % 5 === 0) report();
      }
      try {
        await postListo(job.key, { frames: n, caras: caras, topes: prep.soloCaras ? [] : topes });
      } catch (e) {
        throw new Error(textoDe(e, 'no se pudo terminar el análisis'));
      }
    } catch (e) {
      if (e && e.message === YA_NO) return;
      Q.failed.add(job.key);
      try { await postListo(job.key, { error: String((e && e.message) || e) }); } catch (e2) { /* recorded here */ }
    } finally {
      if (an) an.cerrar();
      delete Q.progress[job.key];
      Q.current = null;
      Q.ausente = null;
      report();
    }
  }

  async function seguirObjeto(job, prep, n, analizador) {
    var marca = Math.max(0, Math.min(n - 1, prep.marca | 0));
    var semillas = null, deLaMarca = null;
    var orden = ordenObjeto(n, marca);
    for (var k = 0; k < orden.length; k++) {
      var i = orden[k];
      seguirONo();
      if (i === marca - 1) semillas = deLaMarca;
      var a = await analizador();
      var bmp = await bitmapDe(job.key, i);
      var trazos = trazosPara(i, marca, prep.trazos, semillas);
      var r = await a.pedir({ cmd: 'objeto', bmp: bmp, trazos: trazos }, [bmp], OBJETO_MS);
      if (r.area > AREA_MINIMA && r.semillas && r.semillas.length) semillas = r.semillas;
      if (i === marca) deLaMarca = semillas;
      await guardarMascara(job.key, i, r.png);
      Q.progress[job.key] = (k + 1) / n;
      if (k % 3 === 0) report();
    }
  }


  // An analyser frame for the object selector: recortar sends one frame
  // with the strokes, cerrar removes the frame.
  async function selector() {
    var r = await F.api('/api/objeto/selector', { json: {} });
    var an = abrirAnalizador(r.url);
    try {
      await an.listo();
    } catch (e) {
      an.cerrar();
      throw e;
    }
    return {
      recortar: function (bmp, trazos) {
        return an.pedir({ cmd: 'objeto', bmp: bmp, trazos: trazos }, [bmp], OBJETO_MS);
      },
      cerrar: function () { an.cerrar(); },
    };
  }

  F.persona = {
    pending: cola.pending,
    failedFor: cola.failedFor,
    retry: cola.retry,
    selector: selector,
    onProgress: function (fn) { Q.listeners.push(fn); },
    progress: function (key) { return Q.progress[key]; },
    queue: Q,
  };
  ['busy', 'current', 'failed'].forEach(function (k) {
    Object.defineProperty(F.persona, k, { get: function () { return Q[k]; }, enumerable: true });
  });
  F.onState(function () {
    notarAusencia();
    cola.pump();
  });
})();
