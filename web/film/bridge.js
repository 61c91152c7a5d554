// The bridge of the film preview server, put into every index.html it serves:
// the window drives the page through messages marked __brenk (draw t, take a
// still, take a transparent frame, read the texts) and hears its readiness
// and its errors.
(function () {
  'use strict';
  window.BRENK_PREVIEW = true;
  var padre = window.parent;
  // The window's origins, written in by the preview server: messages go to
  // them alone and only theirs are obeyed.
  var ORIGENES = [];
  function send(m) {
    m.__brenk = 1;
    ORIGENES.forEach(function (o) {
      try { padre.postMessage(m, o); } catch (e) { /* no parent */ }
    });
  }

  window.addEventListener('error', function (ev) {
    var text = String(ev.message || 'error');
    if (ev.filename) text += ' (' + String(ev.filename).split('/').pop() + ':' + (ev.lineno || 0) + ')';
    send({ type: 'error', text: text });
  });
  window.addEventListener('unhandledrejection', function (ev) {
    var r = ev.reason;
    send({ type: 'error', text: 'Promesa rechazada: ' + (r && r.message ? r.message : String(r)) });
  });

  var listo = false;
  var esperado = 0;
  var avisado = false;
  function cuadrado() {
    var q = new URLSearchParams(location.search);
    if (!q.has('cuadrado') || !window.STAGE || !window.STAGE.wrapper) return;
    var b = document.body.style;
    b.width = '1080px';
    b.height = '1080px';
    b.background = '#121214';
    b.display = 'grid';
    b.gridTemplateColumns = '1080px';
    b.placeItems = 'center';
    var w = window.STAGE.wrapper.style;
    w.transform = 'scale(0.5625)';
  }
  function revisar() {
    if (listo) return;
    if (window.READY && typeof window.render === 'function') {
      listo = true;
      cuadrado();
      send({ type: 'ready', dur: Number(window.DUR) || 0, w: window.innerWidth, h: window.innerHeight,
        texts: typeof window.TEXTS === 'function' });
      return;
    }
    esperado += 100;
    if (esperado === 15000 && !avisado) {
      avisado = true;
      send({ type: 'error', text: 'La película no marcó window.READY en 15 s (¿falta una fuente o imagen?).' });
    }
    setTimeout(revisar, 100);
  }
  setTimeout(revisar, 50);
  window.addEventListener('load', revisar);

  // The largest canvas of the page (the first on equal areas).
  function lienzo() {
    var mejor = null;
    var area = -1;
    document.querySelectorAll('canvas').forEach(function (c) {
      var a = c.width * c.height;
      if (a > area) { mejor = c; area = a; }
    });
    return mejor;
  }
  async function dibujar(t) {
    var r = window.render(t);
    if (r && typeof r.then === 'function') await r;
  }
  function datos(c, tipo, calidad) {
    if (!c) return null;
    try { return c.toDataURL(tipo, calidad); } catch (e) { return null; }
  }
  // The 2D contexts of the page's canvases, as the page takes them.
  var contextos2D = new WeakMap();
  var getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function () {
    var ctx = getContext.apply(this, arguments);
    if (typeof CanvasRenderingContext2D === 'function' && ctx instanceof CanvasRenderingContext2D) contextos2D.set(this, ctx);
    return ctx;
  };
  // The canvas's pixels as they are, for the program to encode, when they
  // are what its PNG would hold: a 2D canvas in sRGB. Else, or when the
  // canvas gives none (no size, a picture of another site), null.
  function pixeles(c) {
    var ctx = c && contextos2D.get(c);
    if (!ctx) return null;
    var a = typeof ctx.getContextAttributes === 'function' ? ctx.getContextAttributes() : {};
    if (a && a.colorSpace && a.colorSpace !== 'srgb') return null;
    try { return ctx.getImageData(0, 0, c.width, c.height); } catch (e) { return null; }
  }

  // The canvas's pixels premultiplied, as it holds them: uploaded to a WebGL
  // texture as they are and read back, for the program to make straight with
  // the rounding of the engine's own PNG (WebKitGTK's getImageData rounds
  // halves otherwise). The same 2D sRGB canvases as above; null where WebGL
  // cannot read them (no WebGL, a lost context, a picture of another site).
  var lector = null;
  function premultiplicados(c) {
    var ctx = c && contextos2D.get(c);
    if (!ctx || !c.width || !c.height) return null;
    var a = typeof ctx.getContextAttributes === 'function' ? ctx.getContextAttributes() : {};
    if (a && a.colorSpace && a.colorSpace !== 'srgb') return null;
    if (lector === false) return null;
    try {
      if (!lector) {
        var gc = document.createElement('canvas');
        gc.width = 1;
        gc.height = 1;
        var g0 = gc.getContext('webgl', { alpha: true, premultipliedAlpha: true, antialias: false, depth: false, stencil: false });
        if (!g0) { lector = false; return null; }
        var tex = g0.createTexture();
        g0.bindTexture(g0.TEXTURE_2D, tex);
        g0.texParameteri(g0.TEXTURE_2D, g0.TEXTURE_MIN_FILTER, g0.NEAREST);
        g0.texParameteri(g0.TEXTURE_2D, g0.TEXTURE_MAG_FILTER, g0.NEAREST);
        g0.texParameteri(g0.TEXTURE_2D, g0.TEXTURE_WRAP_S, g0.CLAMP_TO_EDGE);
        g0.texParameteri(g0.TEXTURE_2D, g0.TEXTURE_WRAP_T, g0.CLAMP_TO_EDGE);
        g0.bindFramebuffer(g0.FRAMEBUFFER, g0.createFramebuffer());
        g0.framebufferTexture2D(g0.FRAMEBUFFER, g0.COLOR_ATTACHMENT0, g0.TEXTURE_2D, tex, 0);
        g0.pixelStorei(g0.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
        g0.pixelStorei(g0.UNPACK_FLIP_Y_WEBGL, false);
        g0.pixelStorei(g0.UNPACK_COLORSPACE_CONVERSION_WEBGL, g0.NONE);
        lector = { gl: g0 };
      }
      var g = lector.gl;
      if (g.isContextLost()) return null;
      for (var k = 0; k < 8 && g.getError() !== g.NO_ERROR; k++) { /* earlier errors cleared */ }
      g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, g.RGBA, g.UNSIGNED_BYTE, c);
      if (g.getError() !== g.NO_ERROR || g.checkFramebufferStatus(g.FRAMEBUFFER) !== g.FRAMEBUFFER_COMPLETE) return null;
      // The texture's first row is the canvas's top one, and so is the first row read.
      var px = new Uint8Array(c.width * c.height * 4);
      g.readPixels(0, 0, c.width, c.height, g.RGBA, g.UNSIGNED_BYTE, px);
      if (g.getError() !== g.NO_ERROR) return null;
      return { data: px, width: c.width, height: c.height };
    } catch (e) {
      return null;
    }
  }

  // origen: the window's origin that asked, the one transferred pixels go to.
  async function orden(m, origen) {
    var id = m.id;
    var t = Number(m.t) || 0;
    try {
      if (m.cmd === 'render') {
        await dibujar(t);
        send({ type: 'rendered', id: id, t: t });
      } else if (m.cmd === 'snapshot') {
        await dibujar(t);
        send({ type: 'snapshot', id: id, data: datos(lienzo(), 'image/jpeg', 0.92) });
      } else if (m.cmd === 'png') {
        await dibujar(t);
        var c = lienzo();
        var w = c ? c.width : 0;
        var h = c ? c.height : 0;
        // Asked for pixels, the page hands the canvas over unencoded: the
        // program encodes it, away from the thread the page draws on.
        // Premultiplied ones say so.
        var pre = m.premultiplicados === true ? premultiplicados(c) : null;
        var px = pre || (m.rgba === true ? pixeles(c) : null);
        if (px) {
          try {
            var r = { __brenk: 1, type: 'png', id: id, rgba: px.data.buffer, w: px.width, h: px.height };
            if (pre) r.premultiplicados = true;
            padre.postMessage(r, origen, [px.data.buffer]);
            return;
          } catch (e) { /* sent as a data address */ }
        }
        send({ type: 'png', id: id, data: datos(c, 'image/png'), w: w, h: h });
      } else if (m.cmd === 'texts') {
        var texts = typeof window.TEXTS === 'function' ? await window.TEXTS(t) : [];
        send({ type: 'texts', id: id, texts: texts || [] });
      }
    } catch (e) {
      send({ type: 'error', id: id, text: String((e && e.message) || e) });
    }
  }
  window.addEventListener('message', function (ev) {
    if (ev.source !== padre || ORIGENES.indexOf(ev.origin) < 0) return;
    var m = ev.data;
    if (!m || m.__brenk !== 1) return;
    orden(m, ev.origin);
  });
})();
