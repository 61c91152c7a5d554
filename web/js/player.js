// The Editor's preview player: plays the open project in the window without
// rendering it. The clips play from their source files through the media
// route; speed, ramps, looks, zooms, transitions, scene layouts, videos on
// top, zones, texts, animated layers and the mix are approximated with the
// page's own drawing on top of and around the playing media. Timing comes
// from the shared clip timing module (F.ritmo), so that what plays matches
// what exports in time.
//
// The player reads the tab's state (F.ed.state) and never sends edits. It
// takes over the player entries of F.ed: seek, play, stop, drawPreview,
// drawOverlay and refreshLayerFrames.
(function () {
  'use strict';
  var F = window.F;
  var R = F.ritmo;
  var ed = F.ed;
  var E = ed.state;
  var $ = F.$;
  var esc = F.esc;

  // ===================================================================
  // State
  // ===================================================================
  var P = {
    jump: 0.12,         // how long the main video takes to reach a new time after a seek
    lastFix: 0,         // the last correction seek while playing (performance.now ms)
    clock: { t: 0, w: 0 },
    cur: null,          // the clip under the playhead: { clip, index, start, end }
    src: '',            // the file loaded in the main video
    m: 0,               // which of the two picture slots is on view (SLOTS)
    loading: false,
    seeking: false,
    seekFrom: 0,
    raf: 0,
    lienzoRaf: 0,       // the frame that draws the looks' canvases (where the engine cannot filter a video)
    audio: new Map(),   // id + source → { el, gain }
    overlays: new Map(),// id + source → element
    frames: new Map(),  // layer id → { el, url, ready, asked, busy, error }
    k: 1,
    espera: 0,          // the timer of the texts that wait for a paused seek's frame (pintar), 0 when none
    trasCuadro: null,   // what the main video's next seeked calls: the texts, once its frame is on screen
  };
  var ctx = null;       // the audio context, made on the first sound
  // The two picture slots. The one on view (the main) shows the clip under the
  // playhead; the other holds the incoming clip of a transition, or the next
  // clip loaded ahead of a cut. Crossing a cut or a transition swaps the two,
  // so no element has to load a new source while the film plays (an engine
  // that builds its media pipeline on the page's thread would stall there).
  var AHEAD = 2;        // seconds before a clip, sound or video on top comes on that it starts loading
  var SLOTS = [{ foto: '#pvFotoA', v: '#pvA', img: '#pvImgA' }, { foto: '#pvFotoB', v: '#pvB', img: '#pvImgB' }];
  function slot(main) {
    var s = SLOTS[main ? P.m : 1 - P.m];
    return { foto: $(s.foto), v: $(s.v), img: $(s.img) };
  }
  function mainV() { return slot(true).v; }
  // The slots trade places: the other becomes the one on view, on top of the
  // stacking only while it is the second picture of a transition.
  function swap() {
    P.m = 1 - P.m;
    var m = slot(true), o = slot(false);
    m.foto.hidden = false;
    m.foto.classList.remove('pv-segunda');
    o.foto.classList.add('pv-segunda');
    m.foto.style.zIndex = '';
    o.v.muted = true;
    P.src = m.v.dataset.origen || '';
    P.loading = false;
    P.seeking = false;
  }
  var gains = new WeakMap();
  // The window's engine, WebKitGTK (Chromium also names AppleWebKit).
  var VENTANA = /AppleWebKit/.test(navigator.userAgent) && !/Chrome\//.test(navigator.userAgent);

  function W() { return (E.P && E.P.width) || 1920; }
  function H() { return (E.P && E.P.height) || 1080; }
  function clips() { return (E.P && E.P.clips) || []; }
  function tracks() { return (E.P && E.P.tracks) || []; }
  function track(id) { return tracks().find(function (t) { return t.id === id; }) || null; }
  function clipsTrack() { return tracks().find(function (t) { return t.kind === 'audio' && t.role === 'clips'; }) || null; }
  function vol(v) { return v == null ? 1 : +v; }
  function shown(id) { var t = track(id); return !t || !t.hidden; }
  function audible(t) {
    if (!t || t.muted) return false;
    if (E.solo && E.solo.size) return E.solo.has(t.id);
    return true;
  }
  function smooth(p) { p = F.clamp(p, 0, 1); return p * p * (3 - 2 * p); }

  // ===================================================================
  // Sound: every element plays through a gain node, so that a volume above
  // 1 sounds as loud as the export makes it.
  // ===================================================================
  function audioCtx() {
    if (ctx) return ctx;
    var C = window.AudioContext || window.webkitAudioContext;
    if (!C) return null;
    try { ctx = new C(); } catch (e) { ctx = null; }
    return ctx;
  }
  function setGain(el, g) {
    g = Math.max(0, +g || 0);
    var node = gains.get(el);
    if (!node) {
      var c = audioCtx();
      if (c) {
        try {
          var srcNode = c.createMediaElementSource(el);
          node = c.createGain();
          srcNode.connect(node);
          node.connect(c.destination);
          gains.set(el, node);
        } catch (e) { node = null; }
      }
    }
    if (node) {
      el.volume = 1;
      if (Math.abs(node.gain.value - g) > 1e-4) node.gain.value = g;
    } else {
      el.volume = Math.min(1, g);
    }
  }
  function gainOf(el) {
    var node = gains.get(el);
    return node ? node.gain.value : el.volume;
  }

  // ===================================================================
  // The frame and its pictures
  // ===================================================================
  function build() {
    var el = $('#edPlayer');
    if (!el) return null;
    if (el.querySelector('.pv-cuadro')) return el;
    el.innerHTML =
      '<div class="ed-pantalla pv-caja"><div class="pv-cuadro" id="pvCuadro">' +
      '<div class="pv-escena" id="pvEscena"></div>' +
      '<div class="pv-foto" id="pvFotoA"><video id="pvA" playsinline preload="auto"></video><img id="pvImgA" alt="" hidden></div>' +
      '<div class="pv-foto pv-segunda" id="pvFotoB" hidden><video id="pvB" playsinline preload="auto" muted></video><img id="pvImgB" alt="" hidden></div>' +
      '<div class="pv-velo" id="pvVelo" hidden></div>' +
      '<div class="pv-grano" id="pvGrano" hidden></div><div class="pv-vineta" id="pvVineta" hidden></div>' +
      '<div class="pv-encima" id="pvEncima"></div>' +
      '<div class="pv-capas" id="pvCapas"></div>' +
      '<div class="pv-marcas" id="pvMarcas"></div>' +
      '</div></div>' +
      '<div class="ed-controles"><button class="btn-icono" id="pvPlay" aria-label="Reproducir">' + F.icon('play') + '</button>' +
      '<span class="mono" id="edTiempo"></span></div>' +
      '<svg class="pv-filtros" width="0" height="0" aria-hidden="true"><defs id="pvFiltros"></defs></svg>';
    $('#pvPlay').onclick = function () { if (E.playing) ed.stop(); else ed.play(); };
    P.m = 0;
    P.src = '';
    P.loading = false;
    ['#pvA', '#pvB'].forEach(function (s) { $(s).addEventListener('seeked', seeked); });
    if (window.ResizeObserver) new ResizeObserver(fit).observe($('.pv-caja', el));
    return el;
  }
  function seeked(ev) {
    if (ev.target !== mainV()) return;
    if (P.trasCuadro) {
      var f = P.trasCuadro;
      P.trasCuadro = null;
      f();
    }
    if (P.seeking && E.playing) {
      var dt = (performance.now() - P.seekFrom) / 1000;
      if (dt < 1.5) P.jump = F.clamp(0.6 * P.jump + 0.4 * dt, 0, 0.4);
    }
    P.seeking = false;
  }
  // The frame at the project's size scaled into the box, in whole pixels.
  function fit() {
    var box = $('.pv-caja');
    var cu = $('#pvCuadro');
    if (!box || !cu || !E.P) return;
    var bw = box.clientWidth, bh = box.clientHeight;
    if (!bw || !bh) return;
    var k = Math.min(bw / W(), bh / H());
    P.k = k;
    cu.style.width = Math.floor(W() * k) + 'px';
    cu.style.height = Math.floor(H() * k) + 'px';
    P.frames.forEach(function (f) { f.el.style.transform = 'scale(' + k + ')'; });
  }
  function fijar(v, time) {
    if (v === mainV()) {
      P.seeking = true;
      P.seekFrom = performance.now();
    }
    v.currentTime = Math.max(0, time);
  }
  // Where a seek aims while playing: ahead by the jump estimate.
  function lead(c, x, local) {
    return Math.min(local + P.jump * R.speedAt(c, x), Math.max(local, (+c.out || 0) - 0.05));
  }
  // The clock at the wall time w (performance.now() ms, now unless given).
  function clockNow(w) {
    if (!E.playing) return E.t;
    return P.clock.t + ((w || performance.now()) - P.clock.w) / 1000;
  }

  // ===================================================================
  // Seek, play, stop
  // ===================================================================
  function seek(t, keepPlaying) {
    if (!E.P) return;
    build();
    var on = E.playing && keepPlaying !== false;
    if (E.playing && !on) parar(false);
    E.t = F.clamp(+t || 0, 0, Math.max(0, E.dur - 0.01));
    var lay = R.layout(clips());
    var cur = R.clipAt(lay, E.t);
    P.cur = cur;
    if (cur && !R.isImage(cur.clip) && P.src !== cur.clip.src) {
      var o = slot(false).v;
      if (o.dataset.origen === cur.clip.src) swap();
    }
    var v = slot(true).v;
    var img = slot(true).img;
    var mueve = false;
    if (cur) {
      var c = cur.clip;
      var x = E.t - cur.start;
      var local = R.srcAt(c, x);
      var manual = !!(c.hold || c.reverse);
      if (R.isImage(c)) {
        img.src = F.mediaURL(c.src);
        img.hidden = false;
        v.hidden = true;
        v.pause();
      } else {
        img.hidden = true;
        v.hidden = false;
        var ct = clipsTrack();
        v.muted = !!(c.muted || manual || (ct && !audible(ct)) || E.recMute);
        setGain(v, vol(c.volume) * vol(ct && ct.volume) * duckGain(ct, E.t, cur));
        var rate = manual ? 1 : R.speedAt(c, x);
        if (Math.abs(v.playbackRate - rate) > 0.004) v.playbackRate = rate;
        if (P.src !== c.src) {
          P.src = c.src;
          P.loading = true;
          v.onloadedmetadata = function () {
            v.onloadedmetadata = null;
            if (v !== mainV()) return;
            P.loading = false;
            var now = clockNow();
            var cc = E.playing ? R.clipAt(R.layout(clips()), now) : P.cur;
            if (!cc) return;
            var xx = now - cc.start;
            var ll = R.srcAt(cc.clip, xx);
            var man = !!(cc.clip.hold || cc.clip.reverse);
            fijar(v, E.playing && !man ? lead(cc.clip, xx, ll) : ll);
            if (E.playing && !man) v.play().catch(function () {});
          };
          v.src = v.dataset.src = F.mediaURL(c.src);
          v.dataset.origen = c.src;
          mueve = true;
        } else if (!P.loading) {
          var tol = on ? 0.12 * rate : 0.05;
          if (Math.abs(v.currentTime - local) > tol) {
            fijar(v, on && !manual ? lead(c, x, local) : local);
            mueve = true;
          }
          if (manual) v.pause();
          if (on && !manual && v.paused) v.play().catch(function () {});
        }
      }
    }
    P.clock = { t: E.t, w: performance.now() };
    pintar(!on && mueve);
  }
  function play() {
    if (!E.P || E.playing || !clips().length) return;
    if (E.t >= E.dur - 0.05) E.t = 0;
    var c = audioCtx();
    if (c && c.state === 'suspended') c.resume().catch(function () {});
    E.playing = true;
    seek(E.t, true);
    // The next clip takes its source before the clock starts: giving a
    // picture a source can hold the page for a tenth of a second in the
    // window's engine, and here that time is not lost from playing.
    if (P.cur) ahead(P.cur, E.t);
    P.clock = { t: E.t, w: performance.now() };
    var b = $('#pvPlay');
    if (b) { b.innerHTML = F.icon('pausa'); b.setAttribute('aria-label', 'Pausar'); }
    P.raf = requestAnimationFrame(paso);
  }
  function parar(redraw) {
    if (P.raf) cancelAnimationFrame(P.raf);
    P.raf = 0;
    var was = E.playing;
    E.playing = false;
    ['#pvA', '#pvB'].forEach(function (s) { var v = $(s); if (v) v.pause(); });
    P.audio.forEach(function (a) { a.el.pause(); });
    P.overlays.forEach(function (o) { if (o.tagName === 'VIDEO') o.pause(); });
    var b = $('#pvPlay');
    if (b) { b.innerHTML = F.icon('play'); b.setAttribute('aria-label', 'Reproducir'); }
    if (was && redraw !== false && E.P) pintar();
  }
  function stop() { parar(true); }
  // The frame at the playhead drawn again, as the Editor comes back into
  // view: a paused video of a tab that was hidden keeps its frame loaded,
  // but the window's engine paints nothing of it until it seeks.
  function redibujar() {
    if (!E.P) return;
    var v = mainV();
    if (v && !v.hidden && v.readyState >= 1 && !P.loading) {
      // A seek to the very time it shows is no seek for WebKitGTK, which
      // then keeps painting nothing: it goes a millisecond on, the same
      // frame (back, at the end).
      var t = v.currentTime;
      fijar(v, t + 0.001 <= (v.duration || 0) ? t + 0.001 : Math.max(0, t - 0.001));
    }
    pintar();
  }

  // Follows the clock on a playing video: a muted one is nudged by its rate,
  // one with sound keeps its rate and is sought once it lags too far.
  function follow(v, c, x, nowMs) {
    var want = R.srcAt(c, x);
    var sp = R.speedAt(c, x);
    var lag = (want - v.currentTime) / sp;
    var factor = 1;
    var seek = false;
    if (Math.abs(lag) > 0.35 && nowMs - P.lastFix > 500 && want < (+c.out || 0) - 0.05) {
      P.lastFix = nowMs;
      fijar(v, lead(c, x, want));
      seek = true;
    } else if (v.muted && Math.abs(lag) > 0.03) {
      factor = Math.round(F.clamp(1 + 1.5 * lag, 0.75, 1.25) / 0.05) * 0.05;
    }
    if (v.paused && v.currentTime < (+c.out || 0) - 0.02) v.play();
    var rate = F.clamp(sp * factor, 0.1, 8);
    if (Math.abs(v.playbackRate - rate) > 0.004) v.playbackRate = rate;
    return { lag: lag, rate: v.playbackRate, seek: seek };
  }

  function paso() {
    if (!E.playing) return;
    P.raf = requestAnimationFrame(paso);
    var w = performance.now();
    var t = clockNow(w);
    var cur = P.cur;
    if (!cur) { stop(); return; }
    var c = cur.clip;
    var v = mainV();
    var last = cur.index === clips().length - 1;
    if (c.reverse && !c.hold && !P.loading && !P.seeking) v.currentTime = Math.max(0, R.srcAt(c, Math.min(t, cur.end) - cur.start));
    if (!last) ahead(cur, t);
    if (t >= (last ? cur.end - 0.01 : cur.end)) {
      if (last) { stop(); seek(0); return; }
      // The next clip from this frame's reading of the clock: the time its
      // loading takes is played time, not time the clock loses.
      seek(t, true);
      P.clock = { t: E.t, w: w };
      return;
    }
    if (!R.isImage(c) && !c.hold && !c.reverse && !P.loading && !P.seeking) {
      try { follow(v, c, t - cur.start, performance.now()); } catch (e) { /* a media element that cannot play now */ }
    }
    E.t = t;
    pintar();
  }

  // In the last seconds before the next clip comes on view (at a cut or where
  // its transition begins), its source loads into the other slot, paused at
  // its first frame, unless a transition is using that slot now.
  function ahead(cur, t) {
    var cs = clips();
    var next = cs[cur.index + 1];
    if (!next || R.isImage(next) || next.src === P.src || P.trans) return;
    var sl = slot(false), o = sl.v;
    if (o.dataset.origen === next.src) return;
    var tr = R.transAt(cs, cur.index, R.layout(cs));
    var on = tr ? tr.from : cur.end;
    if (on - t > AHEAD) return;
    sl.img.hidden = true;
    o.hidden = false;
    o.dataset.origen = next.src;
    o.src = o.dataset.src = F.mediaURL(next.src);
    o.muted = true;
    o.pause();
    o.currentTime = Math.max(0, R.srcAt(next, 0));
  }

  // The frame at E.t. After a paused seek (trasCuadro) in the window's
  // engine the texts over the picture and the time follow once the video
  // shows its new frame: in WebKitGTK a frame in which only the video changed
  // is composited at once, but one that also repaints the page (the time,
  // the playhead, the texts) redraws the glass panels over the background,
  // a good part of a second on a busy machine, and the video's new frame
  // waits behind it. Chromium repaints them at once beside the frame.
  // Seeks that follow before the frame (a dragged playhead) keep the one
  // wait: its texts show the time of the last.
  function pintar(trasCuadro) {
    drawPreview();
    drawAudio();
    drawLayers(false);
    if (trasCuadro && VENTANA) {
      if (!P.espera) esperarCuadro();
      return;
    }
    if (P.espera) { clearTimeout(P.espera); P.espera = 0; }
    P.trasCuadro = null;
    textos();
  }
  function esperarCuadro() {
    var v = mainV();
    var fin = function () {
      if (!P.espera) return;
      clearTimeout(P.espera);
      P.espera = 0;
      P.trasCuadro = null;
      textos();
    };
    // A seek that never ends (a file that stops loading) still moves them.
    P.espera = setTimeout(fin, 1500);
    P.trasCuadro = function () {
      if (v.requestVideoFrameCallback) v.requestVideoFrameCallback(function () { fin(); });
      else requestAnimationFrame(function () { requestAnimationFrame(fin); });
    };
  }
  function textos() {
    drawOverlay();
    drawTiempo();
  }
  function drawTiempo() {
    var el = $('#edTiempo');
    var ahora = F.fmtTime(E.t);
    if (el) el.textContent = ahora + ' / ' + F.fmtTime(E.dur);
    // Other texts that name the playhead (the style tool's "Agregar en") follow it.
    F.$$('[data-cabezal]').forEach(function (x) { if (x.textContent !== ahora) x.textContent = ahora; });
    if (ed.drawCabezal) ed.drawCabezal();
  }

  // ===================================================================
  // Audio items and ducking
  // ===================================================================
  function guideSounds(g, t, cur) {
    if (!g || !audible(g) && g.kind === 'audio') return false;
    if (g.kind === 'audio' && g.role === 'clips') {
      var c = cur && cur.clip;
      return !!(c && !c.muted && !c.hold && !c.reverse && !R.isImage(c));
    }
    if (g.kind === 'audio') {
      return ((E.P && E.P.audio) || []).some(function (a) {
        return a.track === g.id && t >= a.start && t < a.start + (a.out - a.in);
      });
    }
    return ((E.P && E.P.overlays) || []).some(function (o) {
      return o.track === g.id && vol(o.volume) > 0 && t >= o.start && t < o.start + (o.out - o.in);
    });
  }
  function duckGain(tr, t, cur) {
    if (!tr || !tr.duck) return 1;
    var g = track(tr.duck);
    if (!guideSounds(g, t, cur)) return 1;
    return Math.pow(10, -(tr.duckDB || 12) / 20);
  }
  function drawAudio() {
    var items = (E.P && E.P.audio) || [];
    var keep = new Set();
    var t = E.t;
    items.forEach(function (a) {
      var key = a.id + '|' + a.src;
      keep.add(key);
      var tr = track(a.track);
      var end = a.start + (a.out - a.in);
      var heard = !tr || audible(tr);
      var on = t >= a.start && t < end && heard;
      var s = P.audio.get(key);
      if (!s && heard && t >= a.start - AHEAD && t < end) {
        // A sound about to start loads ahead, at its first moment.
        var el = new Audio();
        el.preload = 'auto';
        el.src = F.mediaURL(a.src);
        el.currentTime = +a.in || 0;
        s = { el: el };
        P.audio.set(key, s);
      }
      if (!on) { if (s) s.el.pause(); return; }
      s.el.muted = !!E.recMute;
      setGain(s.el, vol(a.volume) * vol(tr && tr.volume) * duckGain(tr, t, P.cur));
      var want = (+a.in || 0) + (t - a.start);
      if (Math.abs(s.el.currentTime - want) > 0.35) s.el.currentTime = want;
      if (E.playing && s.el.paused) s.el.play().catch(function () {});
      if (!E.playing) s.el.pause();
    });
    P.audio.forEach(function (s, key) {
      if (!keep.has(key)) { s.el.pause(); s.el.removeAttribute('src'); P.audio.delete(key); }
    });
  }

  // ===================================================================
  // Looks, zooms, transitions, scene layouts, videos on top
  // ===================================================================
  var CURVAS = { r: [-0.1, 0.12], g: [0.04, 0.02], b: [0.12, -0.1] };
  // A look as the preview applies it: the colour matrix of an SVG
  // feColorMatrix (rows of five, on sRGB values from 0 to 1) and the split
  // toning's curves.
  function lookMatrix(look) {
    var s = 1 + (+look.saturation || 0), c = 1 + (+look.contrast || 0), b = 0.2 * (+look.exposure || 0);
    var t = +look.temp || 0, ti = +look.tint || 0, lift = 0.22 * (+look.fade || 0);
    var luma = [0.2126, 0.7152, 0.0722];
    var gain = [1 + 0.12 * t + 0.04 * ti, 1 + 0.02 * t - 0.1 * ti, 1 - 0.12 * t + 0.04 * ti];
    var m = [];
    for (var i = 0; i < 3; i++) {
      for (var j = 0; j < 3; j++) m.push((1 - lift) * gain[i] * c * ((1 - s) * luma[j] + (i === j ? s : 0)));
      m.push(0, (1 - lift) * gain[i] * (0.5 * (1 - c) + b) + lift);
    }
    m.push(0, 0, 0, 1, 0);
    var split = +look.split || 0;
    return { m: m, split: split, key: m.map(function (v) { return v.toFixed(4); }).join(' ') + '|' + split };
  }
  // The split toning's curve of one channel ("r", "g", "b") at 17 points from 0 to 1.
  function curva(ch, split) {
    var AB = CURVAS[ch], pts = [];
    for (var k = 0; k <= 16; k++) {
      var v = k / 16;
      pts.push(F.clamp(v + split * (AB[0] * Math.pow(1 - v, 3) + AB[1] * v * v * v), 0, 1));
    }
    return pts;
  }
  function lookFilter(look) {
    if (!look) return '';
    var lm = lookMatrix(look);
    var id = 'pvLook' + hash(lm.key);
    if (!document.getElementById(id)) {
      var curvas = '';
      if (lm.split > 0) {
        curvas = '<feComponentTransfer>' + ['r', 'g', 'b'].map(function (ch) {
          var pts = curva(ch, lm.split).map(function (v) { return v.toFixed(4); });
          return '<feFunc' + ch.toUpperCase() + ' type="table" tableValues="' + pts.join(' ') + '"/>';
        }).join('') + '</feComponentTransfer>';
      }
      var defs = $('#pvFiltros');
      if (defs) {
        defs.insertAdjacentHTML('beforeend', '<filter id="' + id + '" color-interpolation-filters="sRGB">' +
          '<feColorMatrix type="matrix" values="' + lm.key.split('|')[0] + '"/>' + curvas + '</filter>');
      }
    }
    return 'url(#' + id + ')';
  }

  // WebKitGTK draws a video in a layer of its own, which a CSS or SVG filter
  // does not reach: there a look on a video is drawn by the page, the video's
  // frames through the same matrix and curves into a canvas over it.
  var FILTRA_VIDEO = !VENTANA;
  // The look as tables for the canvas: per output channel, the part of each
  // input channel's value and the offset, then the curve (0-255 to 0-255).
  function lookTablas(look) {
    var lm = lookMatrix(look);
    var parts = [], curvas = [];
    for (var i = 0; i < 3; i++) {
      for (var j = 0; j < 3; j++) {
        var p = new Float32Array(256);
        for (var x = 0; x < 256; x++) p[x] = lm.m[i * 5 + j] * x + (j === 0 ? 255 * lm.m[i * 5 + 4] : 0);
        parts.push(p);
      }
      var lut = new Uint8ClampedArray(256);
      var pts = lm.split > 0 ? curva('rgb'[i], lm.split) : null;
      for (var y = 0; y < 256; y++) {
        if (!pts) { lut[y] = y; continue; }
        var q = y / 255 * 16, k = Math.min(15, Math.floor(q));
        lut[y] = Math.round(255 * (pts[k] + (pts[k + 1] - pts[k]) * (q - k)));
      }
      curvas.push(lut);
    }
    return { key: lm.key, parts: parts, curvas: curvas };
  }
  // The canvas of a picture for its look; none where the engine filters the video.
  function lookEnLienzo(foto, look, video) {
    var L = foto._lienzo;
    if (!L) {
      if (FILTRA_VIDEO || !look || !video) return false;
      var cv = document.createElement('canvas');
      cv.className = 'pv-lienzo';
      foto.appendChild(cv);
      L = foto._lienzo = { cv: cv, v: foto.querySelector('video'), tablas: null, hecho: '' };
    }
    var on = !!(look && video);
    L.cv.hidden = !on;
    if (!on) return false;
    var key = lookMatrix(look).key;
    if (!L.tablas || L.tablas.key !== key) L.tablas = lookTablas(look);
    if (!P.lienzoRaf) P.lienzoRaf = requestAnimationFrame(dibujarLienzos);
    return true;
  }
  // Each shown canvas gets its video's frame once it changes, while a look is on.
  function dibujarLienzos() {
    P.lienzoRaf = 0;
    var vivos = 0;
    ['#pvFotoA', '#pvFotoB'].forEach(function (s) {
      var foto = $(s), L = foto && foto._lienzo;
      if (!L || L.cv.hidden || foto.hidden) return;
      vivos++;
      var v = L.v;
      if (v.readyState < 2 || v.seeking || !v.videoWidth) return;
      var w = Math.max(1, Math.min(v.videoWidth, Math.round(foto.clientWidth * (window.devicePixelRatio || 1))));
      var h = Math.max(1, Math.round(w * v.videoHeight / v.videoWidth));
      var hecho = v.currentTime + '|' + w + 'x' + h + '|' + L.tablas.key;
      if (hecho === L.hecho) return;
      if (L.cv.width !== w || L.cv.height !== h) { L.cv.width = w; L.cv.height = h; }
      var g = L.cv.getContext('2d', { willReadFrequently: true });
      g.drawImage(v, 0, 0, w, h);
      var img = g.getImageData(0, 0, w, h), px = img.data;
      var T = L.tablas.parts, C = L.tablas.curvas;
      for (var i = 0; i < px.length; i += 4) {
        var r = px[i], gg = px[i + 1], b = px[i + 2];
        px[i] = C[0][Math.max(0, Math.min(255, Math.round(T[0][r] + T[1][gg] + T[2][b])))];
        px[i + 1] = C[1][Math.max(0, Math.min(255, Math.round(T[3][r] + T[4][gg] + T[5][b])))];
        px[i + 2] = C[2][Math.max(0, Math.min(255, Math.round(T[6][r] + T[7][gg] + T[8][b])))];
      }
      g.putImageData(img, 0, 0);
      L.hecho = hecho;
    });
    if (vivos) P.lienzoRaf = requestAnimationFrame(dibujarLienzos);
  }
  function hash(s) {
    var h = 0;
    for (var i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) | 0;
    return (h >>> 0).toString(36);
  }
  function zoomOf(c, x, dur) {
    var z = c.zoom;
    if (!z) return null;
    var ease = z.ease === 'lineal' ? function (p) { return F.clamp(p, 0, 1); } : smooth;
    var pts = z.puntos || [];
    if (!pts.length) {
      var p = ease(dur > 0 ? x / dur : 1);
      return { s: z.from + (z.to - z.from) * p, x: z.x, y: z.y };
    }
    return entrePuntos(pts, x, ease);
  }
  function entrePuntos(pts, x, ease) {
    if (x <= pts[0].t) return { s: pts[0].z, x: pts[0].x, y: pts[0].y };
    for (var i = 1; i < pts.length; i++) {
      if (x < pts[i].t) {
        var a = pts[i - 1], b = pts[i];
        var p = ease((x - a.t) / Math.max(1e-6, b.t - a.t));
        return { s: a.z + (b.z - a.z) * p, x: a.x + (b.x - a.x) * p, y: a.y + (b.y - a.y) * p };
      }
    }
    var l = pts[pts.length - 1];
    return { s: l.z, x: l.x, y: l.y };
  }
  function camara(t) {
    var st = (E.layers || []).find(function (s) {
      return s.camara && s.camara.length && t >= s.start && t <= s.end && shown(layerTrack(s.id));
    });
    if (!st) return null;
    return { id: st.id, z: entrePuntos(st.camara, t - st.start, function (p) { return F.clamp(p, 0, 1); }) };
  }
  function layerTrack(id) {
    var l = ((E.P && E.P.layers) || []).find(function (x) { return x.id === id; });
    return l && l.track;
  }
  function transform(z) {
    if (!z) return '';
    return 'scale(' + z.s + ')';
  }
  function origin(z) { return z && z.x != null ? (z.x * 100) + '% ' + (z.y * 100) + '%' : '50% 50%'; }
  function aplicar(foto, c, x, dur, t) {
    var tr = E.try && E.try.id === c.id ? E.try : null;
    var look = (tr && tr.look) || c.look;
    var z = tr && tr.zoom ? tr.zoom : null;
    var cam = camara(t);
    var zz = cam ? cam.z : zoomOf(z ? Object.assign({}, c, { zoom: z }) : c, x, dur);
    var blur = '';
    if (c.rampa && c.rampa.desenfoque && x < 0.5) {
      var q = Math.pow(1 - x / 0.5, 2);
      blur = ' blur(' + (q * 0.012 * H() * P.k).toFixed(2) + 'px)';
    }
    var enLienzo = lookEnLienzo(foto, look, !R.isImage(c));
    foto.style.filter = ((enLienzo ? '' : lookFilter(look)) + blur).trim();
    foto.style.transformOrigin = origin(zz);
    foto.style.transform = transform(zz);
    return look;
  }
  function drawLookExtras(look) {
    var g = $('#pvGrano'), vg = $('#pvVineta');
    var grain = look && +look.grain > 0 ? +look.grain : 0;
    g.hidden = !grain;
    if (grain) g.style.opacity = String(0.08 + 0.3 * grain);
    var vi = look && +look.vignette > 0 ? +look.vignette : 0;
    vg.hidden = !vi;
    if (vi) {
      vg.style.background = 'radial-gradient(ellipse at center, rgba(0,0,0,0) ' + (62 - 22 * vi) + '%, rgba(0,0,0,' + (0.35 + 0.45 * vi) + ') 100%)';
    }
  }
  function reset(el) {
    el.style.opacity = '';
    el.style.clipPath = '';
    el.style.webkitMaskImage = el.style.maskImage = '';
    el.style.translate = '';
    el.style.scale = '';
  }

  // The transition on view at t, with the other clip.
  function transicionEn(t, lay) {
    var cs = clips();
    for (var i = 0; i + 1 < cs.length; i++) {
      var tr = R.transAt(cs, i, lay);
      if (tr && t >= tr.from && t < tr.to) return tr;
    }
    return null;
  }
  function drawPreview() {
    if (!E.P || !build()) return;
    fit();
    var t = E.t;
    var lay = R.layout(clips());
    var cur = R.clipAt(lay, t);
    var fa = slot(true).foto, fb = slot(false).foto, velo = $('#pvVelo');
    fa.hidden = false;
    reset(fa); reset(fb);
    velo.hidden = true;
    if (!cur) return;
    var look = aplicar(fa, cur.clip, t - cur.start, cur.dur, t);
    drawLookExtras(look);
    var tr = transicionEn(t, lay);
    P.trans = tr;
    if (tr) {
      var antes = t < tr.cut;
      var other = lay[antes ? tr.index + 1 : tr.index];
      segunda(fb, other, t);
      var p = F.clamp((t - tr.from) / tr.dur, 0, 1);
      dibujarTransicion(tr.type, p, antes, antes ? fa : fb, antes ? fb : fa, fb, velo);
    } else {
      fb.hidden = true;
      var vb = slot(false).v;
      if (vb && !vb.paused) vb.pause();
    }
    escena(cur, t, !!tr);
    encima(t);
  }
  // The second picture of a transition: the other clip at its time for the clock.
  function segunda(fb, other, t) {
    fb.hidden = false;
    var c = other.clip;
    var vb = slot(false).v, ib = slot(false).img;
    aplicar(fb, c, Math.max(0, t - other.start), other.dur, t);
    if (R.isImage(c)) {
      ib.hidden = false;
      vb.hidden = true;
      var u = F.mediaURL(c.src);
      if (ib.getAttribute('src') !== u) ib.src = u;
      return;
    }
    ib.hidden = true;
    vb.hidden = false;
    var manual = !!(c.hold || c.reverse);
    var want = Math.max(0, R.srcAt(c, Math.max(0, t - other.start)));
    var u2 = F.mediaURL(c.src);
    if (vb.dataset.src !== u2) { vb.dataset.src = u2; vb.dataset.origen = c.src; vb.src = u2; }
    var rate = manual ? 1 : R.speedAt(c, Math.max(0, t - other.start));
    if (Math.abs(vb.playbackRate - rate) > 0.004) vb.playbackRate = rate;
    if (Math.abs(vb.currentTime - want) > (E.playing ? 0.25 : 0.04)) vb.currentTime = want;
    if (E.playing && !manual && vb.paused) vb.play().catch(function () {});
    if ((!E.playing || manual) && !vb.paused) vb.pause();
  }
  // A: outgoing picture, B: incoming; the second picture is always on top.
  function dibujarTransicion(type, p, antes, A, B, top, velo) {
    var pct = function (v) { return (v * 100).toFixed(2) + '%'; };
    switch (type) {
      case 'fadeblack':
      case 'fadewhite':
        velo.hidden = false;
        velo.style.background = type === 'fadeblack' ? '#000' : '#fff';
        velo.style.opacity = String(1 - Math.abs(2 * p - 1));
        (antes ? B : A).style.opacity = '0';
        break;
      case 'wipeleft':
        if (antes) B.style.clipPath = 'inset(0 0 0 ' + pct(1 - p) + ')';
        else A.style.clipPath = 'inset(0 ' + pct(p) + ' 0 0)';
        break;
      case 'slideleft':
        A.style.translate = pct(-p) + ' 0';
        B.style.translate = pct(1 - p) + ' 0';
        break;
      case 'circleopen':
        if (antes) B.style.clipPath = 'circle(' + pct(p * 0.72) + ' at 50% 50%)';
        else A.style.webkitMaskImage = A.style.maskImage = 'radial-gradient(circle at 50% 50%, transparent ' + pct(p) + ', #000 ' + pct(p) + ')';
        break;
      case 'puntos': {
        var cell = (W() / 40) * P.k;
        var q = p < 0.5 ? 1 - 2 * p : 2 * p - 1;
        var r = Math.max(0, q * cell * 0.72);
        var onView = p < 0.5 ? A : B;
        var hidden = p < 0.5 ? B : A;
        hidden.style.opacity = '0';
        onView.style.webkitMaskImage = onView.style.maskImage = 'radial-gradient(circle at center, #000 ' + r.toFixed(2) + 'px, transparent ' + r.toFixed(2) + 'px)';
        onView.style.webkitMaskSize = onView.style.maskSize = cell.toFixed(2) + 'px ' + cell.toFixed(2) + 'px';
        break;
      }
      case 'zoomin':
        A.style.scale = String(1 + 0.6 * p);
        if (antes) B.style.opacity = String(p); else A.style.opacity = String(1 - p);
        break;
      default:
        if (antes) B.style.opacity = String(p); else A.style.opacity = String(1 - p);
    }
    top.style.zIndex = '2';
  }
  function picture(src) {
    return R.isImage({ src: src }) ? F.mediaURL(src) : F.thumbURL(src);
  }
  function escena(cur, t, trans) {
    var box = $('#pvEscena'), fa = slot(true).foto;
    var c = cur.clip, e = c.escena;
    box.innerHTML = '';
    box.className = 'pv-escena';
    if (!e || trans) return;
    var T = t - cur.start - (+e.desde || 0);
    var D = (e.hasta ? +e.hasta : cur.dur) - (+e.desde || 0);
    if (!(T >= 0 && T < D)) return;
    var k = smooth(Math.min(T / 0.45, (D - T) / 0.45));
    var media = e.src ? '<img alt="" src="' + esc(picture(e.src)) + '">' : '';
    if (e.tipo === 'dividir') {
      var lado = e.lado || 'abajo';
      var sign = lado === 'abajo' || lado === 'derecha' ? 1 : -1;
      var vert = lado === 'abajo' || lado === 'arriba';
      var mv = (25 * k * sign) + '%';
      fa.style.translate = vert ? '0 ' + mv : mv + ' 0';
      var pos = sign > 0 ? (-50 + 50 * k) : (100 - 50 * k);
      box.classList.add('pv-dividir');
      box.innerHTML = '<div class="pv-panel" style="' + (vert ? 'left:0;right:0;height:50%;top:' : 'top:0;bottom:0;width:50%;left:') + pos + '%;background:' +
        esc(e.color || '#16161a') + '">' + media + '</div>';
    } else if (e.tipo === 'marco') {
      fa.style.scale = String(1 - 0.22 * k);
      fa.style.borderRadius = (5 * k) + '%';
      fa.style.boxShadow = '0 ' + (12 * k) + 'px ' + (40 * k) + 'px rgba(0,0,0,' + (0.5 * k) + ')';
      box.style.background = e.color ? e.color : '';
      if (!e.color) box.innerHTML = '<div class="pv-fondo-borroso"></div>';
    } else if (e.tipo === 'cuadricula') {
      fa.style.scale = String(1 - (1 - 0.3253) * k);
      var srcs = e.srcs && e.srcs.length ? e.srcs : [c.src];
      var cells = '', n = 0;
      for (var r = 0; r < 3; r++) {
        for (var col = 0; col < 3; col++) {
          if (r === 1 && col === 1) continue;
          cells += '<img class="pv-celda" alt="" style="left:' + (1.2 + col * 32.93) + '%;top:' + (1.2 + r * 32.93) + '%;opacity:' + k +
            '" src="' + esc(picture(srcs[n++ % srcs.length])) + '">';
        }
      }
      box.style.background = '#000';
      box.innerHTML = cells;
    } else if (e.tipo === 'antesdespues') {
      var Pv = 1 - 0.5 * smooth(T / 0.9) + 0.15 * Math.sin((2 * Math.PI * (T - 0.9)) / 2.6) * F.clamp((T - 0.9) / 0.5, 0, 1);
      box.classList.add('pv-antes');
      box.innerHTML = '<div class="pv-antes-media" style="clip-path:inset(0 ' + ((1 - Pv) * 100).toFixed(2) + '% 0 0)">' + media + '</div>' +
        '<i class="pv-linea" style="left:' + (Pv * 100).toFixed(2) + '%"></i><span class="pv-lbl pv-izq">ANTES</span><span class="pv-lbl pv-der">DESPUÉS</span>';
    }
  }
  function trackOrder(id) {
    var i = tracks().findIndex(function (t) { return t.id === id; });
    return i < 0 ? 0 : i;
  }
  function encima(t) {
    var box = $('#pvEncima');
    var list = (E.P && E.P.overlays) || [];
    var keep = new Set();
    list.forEach(function (o) {
      var key = o.id + '|' + o.src;
      var len = (+o.out || 0) - (+o.in || 0);
      if (o.duration && R.isImage(o)) len = +o.duration;
      var on = t >= o.start && t < o.start + len && shown(o.track);
      var el = P.overlays.get(key);
      if (!el && shown(o.track) && t >= o.start - AHEAD && t < o.start + len) {
        // One about to come on loads ahead, hidden, at its first moment.
        el = document.createElement(R.isImage(o) ? 'img' : 'video');
        el.className = 'pv-pip';
        el.hidden = true;
        if (el.tagName === 'VIDEO') { el.playsInline = true; el.muted = true; el.preload = 'auto'; }
        el.src = F.mediaURL(o.src);
        if (el.tagName === 'VIDEO') el.currentTime = +o.in || 0;
        box.appendChild(el);
        P.overlays.set(key, el);
      }
      if (!on) { if (el) { el.hidden = true; if (el.tagName === 'VIDEO') el.pause(); } return; }
      keep.add(key);
      el.hidden = false;
      var r = o.rect || { x: 0, y: 0, w: 1, h: 1 };
      var fw = W() * P.k, fh = H() * P.k;
      el.style.left = (r.x * 100) + '%';
      el.style.top = (r.y * 100) + '%';
      el.style.width = (r.w * 100) + '%';
      el.style.height = (r.h * 100) + '%';
      el.style.objectFit = o.fit === 'contain' ? 'contain' : 'cover';
      el.style.opacity = String(+o.opacity > 0 ? +o.opacity : 1);
      el.style.borderRadius = o.shape === 'circle' ? '50%' : o.shape === 'round' ? (0.14 * Math.min(r.w * fw, r.h * fh)) + 'px' : '0';
      el.style.zIndex = String(1 + trackOrder(o.track));
      el.style.filter = lookFilter((E.try && E.try.id === o.id && E.try.look) || o.look);
      if (el.tagName === 'VIDEO') {
        el.muted = !(+o.volume > 0) || !!E.recMute;
        el.volume = Math.min(1, Math.max(0, +o.volume || 0));
        var want = (+o.in || 0) + (t - o.start);
        if (E.playing) {
          if (el.paused) el.play().catch(function () {});
          if (Math.abs(el.currentTime - want) > 0.3) el.currentTime = want;
        } else {
          if (!el.paused) el.pause();
          if (Math.abs(el.currentTime - want) > 0.04) el.currentTime = want;
        }
      }
      var sel = E.sel && E.sel.type === 'overlay' && E.sel.id === o.id;
      el.classList.toggle('sel', !!sel);
    });
    P.overlays.forEach(function (el, key) {
      var still = list.some(function (o) { return o.id + '|' + o.src === key; });
      if (!still) { if (el.tagName === 'VIDEO') el.pause(); el.remove(); P.overlays.delete(key); }
    });
  }

  // ===================================================================
  // Zones and texts
  // ===================================================================
  function drawOverlay() {
    var box = $('#pvMarcas');
    if (!box || !E.P || E.zoneDrag) return;
    var t = E.t;
    var fh = H() * P.k;
    var items = [];
    ((E.P.effects) || []).forEach(function (z) {
      if (!shown(z.track) || t < z.start || t > z.end) return;
      var r = z.rect || { x: 0, y: 0, w: 1, h: 1 };
      var sel = E.sel && E.sel.type === 'fx' && E.sel.id === z.id;
      items.push({ o: trackOrder(z.track), html: '<div class="pv-zona pv-' + esc(z.type) + (sel ? ' sel' : '') + '" data-zona="' + esc(z.id) +
        '" style="left:' + r.x * 100 + '%;top:' + r.y * 100 + '%;width:' + r.w * 100 + '%;height:' + r.h * 100 + '%' +
        (z.type === 'cover' ? ';background:' + esc(z.color || '#000') : '') + '">' + (sel ? '<i class="pv-asa" data-asa="1"></i>' : '') + '</div>' });
    });
    ((E.P.overlays) || []).forEach(function (o) {
      if (!(E.sel && E.sel.type === 'overlay' && E.sel.id === o.id) || !shown(o.track)) return;
      var len = R.isImage(o) && o.duration ? +o.duration : (+o.out || 0) - (+o.in || 0);
      if (t < o.start || t >= o.start + len) return;
      var r = o.rect || { x: 0, y: 0, w: 1, h: 1 };
      items.push({ o: 1e6, html: '<div class="pv-pipmarco" data-pip="' + esc(o.id) + '" style="left:' + r.x * 100 + '%;top:' + r.y * 100 + '%;width:' + r.w * 100 +
        '%;height:' + r.h * 100 + '%"><i class="pv-asa" data-asa="1"></i></div>' });
    });
    var sub = F.estilos && F.estilos.sub;
    ((E.P.texts) || []).forEach(function (x) {
      if (!shown(x.track) || t < x.start || t > x.end) return;
      var st = !x.estilo || !sub ? null : typeof sub === 'function' ? sub(x.estilo) : sub[x.estilo] || null;
      var pos = x.position === 'top' ? 'top:8%' : x.position === 'center' ? 'top:50%;transform:translateY(-50%)' :
        x.position === 'lower' ? 'top:70%' : 'bottom:9%';
      var size = Math.max(8, ((+x.size || 48) * fh) / H());
      var color = (st && st.color) || x.color || '#fff';
      var font = (st && st.font) || (st ? 'Barlow' : '');
      var boxc = st && st.box;
      var hl = (st && st.highlight) || '#ffd400';
      var body;
      if (x.highlight && x.words && x.words.length) {
        var at = t - x.start, cual = -1;
        x.words.forEach(function (w, i) { if (w.s <= at) cual = i; });
        var i = 0;
        body = String(x.text || '').split(/(\s+)/).map(function (p) {
          if (!p) return '';
          if (/^\s+$/.test(p)) return p.indexOf('\n') >= 0 ? '<br>' : ' ';
          var h = i++ === cual;
          return h ? '<mark style="color:' + esc(hl) + '">' + esc(p) + '</mark>' : esc(p);
        }).join('');
      } else {
        body = esc(x.text || '').replace(/\n/g, '<br>');
      }
      items.push({ o: trackOrder(x.track), html: '<div class="pv-texto' + (x.box || boxc ? ' caja' : '') + '" style="' + pos + ';font-size:' + size.toFixed(1) +
        'px;color:' + esc(color) + (font ? ';font-family:' + esc(JSON.stringify(font)) : '') + (boxc ? ';background:' + esc(boxc) : '') + '">' + body + '</div>' });
    });
    items.sort(function (a, b) { return a.o - b.o; });
    box.innerHTML = items.map(function (i) { return i.html; }).join('');
  }

  // ===================================================================
  // Animated layers
  // ===================================================================
  function refreshLayerFrames() {
    var box = $('#pvCapas');
    if (!box) { build(); box = $('#pvCapas'); }
    if (!box) return;
    var want = new Map();
    (E.layers || []).forEach(function (s) { if (s.url) want.set(s.id, s); });
    P.frames.forEach(function (f, id) {
      var s = want.get(id);
      if (!s || s.url !== f.url) { f.el.remove(); P.frames.delete(id); }
    });
    want.forEach(function (s, id) {
      if (P.frames.has(id)) return;
      var el = document.createElement('iframe');
      el.className = 'pv-capa';
      el.setAttribute('sandbox', 'allow-scripts allow-same-origin');
      el.setAttribute('aria-hidden', 'true');
      el.tabIndex = -1;
      el.width = String(W());
      el.height = String(H());
      el.style.transform = 'scale(' + P.k + ')';
      el.hidden = true;
      el.src = s.url;
      box.appendChild(el);
      P.frames.set(id, { el: el, url: s.url, origin: F.puente.origenDe(s.url), ready: false, asked: 0, busy: false, error: '', n: 0 });
    });
    drawLayers(true);
  }
  function drawLayers(force) {
    var t = E.t;
    var now = performance.now();
    P.frames.forEach(function (f, id) {
      var s = (E.layers || []).find(function (x) { return x.id === id; });
      if (!s) return;
      var vis = t >= s.start && t <= s.end && shown(layerTrack(id));
      f.el.hidden = !vis;
      f.el.style.zIndex = String(1 + trackOrder(layerTrack(id)));
      if (!vis || !f.ready) return;
      if (f.busy && !force && now - f.asked < 400) return;
      f.busy = true;
      f.asked = now;
      F.puente.ordenar(f.el.contentWindow, f.origin, 'render', ++f.n, t - s.start);
    });
  }
  window.addEventListener('message', function (ev) {
    P.frames.forEach(function (f, id) {
      var d = F.puente.respuesta(ev, f.el.contentWindow, f.origin);
      if (!d) return;
      if (d.type === 'ready') { f.ready = true; drawLayers(true); }
      if (d.type === 'rendered') {
        f.busy = false;
        f.visto = +d.t;
        // A paused seek made while the page drew an earlier moment was
        // skipped: the moment at the playhead is asked for now.
        var s = (E.layers || []).find(function (x) { return x.id === id; });
        if (!E.playing && s && Math.abs(E.t - s.start - f.visto) > 0.0005) drawLayers(false);
      }
      if (d.type === 'error') f.error = String(d.text || '');
    });
  });
  // The page's own error of a layer, for the inspector.
  function layerError(id) {
    var f = P.frames.get(id);
    return f && f.error ? 'La animación tiene un error: ' + f.error : '';
  }

  ed.seek = seek;
  ed.play = play;
  ed.stop = stop;
  ed.redibujar = redibujar;
  ed.drawPreview = drawPreview;
  ed.drawOverlay = drawOverlay;
  ed.refreshLayerFrames = refreshLayerFrames;
  ed.layerError = layerError;
  ed.player = {
    follow: follow, gainOf: gainOf, duckGain: duckGain, lookFilter: lookFilter,
    main: mainV,
    second: function () { return slot(false).foto; },
    transition: function () { return P.trans || null; },
    // A layer's page in the preview: ready, and the moment it last drew.
    capa: function (id) {
      var f = P.frames.get(id);
      return f ? { ready: f.ready, visto: f.visto == null ? null : f.visto, error: f.error } : null;
    },
    jump: function () { return P.jump; },
    audio: function () { return P.audio; },
    clock: clockNow,
  };
})();
