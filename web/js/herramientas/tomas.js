// The voice and camera tools of the panel: a take recorded over the stretch
// of the sequence (the marked range, else from the playhead to the end) while
// the preview plays, placed where it lines up with the picture: the voice on
// an audio track, the camera as a video on top in the corner; the last voice
// take can be cleaned up.
(function () {
  'use strict';
  var F = window.F;
  var H = F.tools.comun;
  var C = H.captura;
  var X = H.X;
  var T = H.T;
  var $ = F.$;
  var esc = F.esc;
  var ed = H.ed;
  var E = H.E;
  var clips = H.clips;
  var nota = H.nota;
  var FORMATOS = C.FORMATOS;
  var openStream = C.openStream, closeStream = C.closeStream, rectCamara = C.rectCamara, drawSobre = C.drawSobre;
  var grabadora = C.grabadora, aGuardar = C.aGuardar, cuenta = C.cuenta, alReproducir = C.alReproducir;
  var detenida = C.detenida, subir = C.subir, terminar = C.terminar, botonGrabar = C.botonGrabar, ahora = C.ahora;
  var seg = H.seg, errorHTML = H.errorHTML;
  var FORMAS = [['round', 'Redondeada'], ['circle', 'Círculo'], ['rect', 'Rectángulo']];
  function draw(force) { H.draw(force); }
  function baseName(p) { return String(p || '').split(/[\\/]/).pop(); }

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

  function opciones(kind, actual) {
    var n = 0;
    return '<option value="">Predeterminado del sistema</option>' + T.devices.filter(function (d) { return d.kind === kind && d.deviceId; }).map(function (d) {
      n++;
      if (!d.label) return '<option value="' + esc(d.deviceId) + '"' + (d.deviceId === actual ? ' selected' : '') + '>' +
        (kind === 'audioinput' ? 'Micrófono ' : 'Cámara ') + n + '</option>';
      return '<option translate="no" value="' + esc(d.deviceId) + '"' + (d.deviceId === actual ? ' selected' : '') + '>' + esc(d.label) + '</option>';
    }).join('');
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

  function parte(kind) {
    return {
      cuerpo: function () { return cuerpoTomaHTML(kind); },
      entrar: function () {
        if (E().P && clips().length) openStream(kind).then(function () { draw(true); });
      },
      dibujado: function (e) {
        var g = $('#hrGuionTxt', e);
        if (g) g.value = T.guion;
      },
      seg: { shape: function (v) { T.shape = v; draw(true); } },
      acciones: {
        grabar: function () { grabar(kind); },
        detener: C.detener,
        reintentar: function () { T.error = ''; openStream(kind).then(function () { draw(true); }); },
        mejorar: mejorarVoz,
      },
      input: function (i) { if (i.dataset.campo === 'guion') T.guion = i.value; },
      change: function (i) {
        if (i.dataset.campo === 'oir') { T.oir = i.checked; return; }
        if (i.dataset.campo === 'mic' || i.dataset.campo === 'cam') {
          T[i.dataset.campo] = i.value;
          closeStream();
          openStream(kind).then(function () { draw(true); });
        }
      },
    };
  }
  F.tools.parte('voz', parte('voz'));
  F.tools.parte('camara', parte('camara'));
})();
