// The export dialog: five ready-made uses, then format, quality (or an exact
// size), resolution and loudness, with a size estimate that follows every
// change. F.exportDialog(project, duration) resolves to the options of the
// render route, or null when the dialog was closed without "Exportar".
//
// The calculations (offered heights, picture size, estimate, use matching)
// are plain functions shared with the tests.
(function () {
  'use strict';

  var USOS = [
    { id: 'redes', nombre: 'Redes sociales', sub: 'Instagram, TikTok, YouTube', format: 'mp4', quality: 'alta', height: 0, loudness: 'redes', icono: 'generar' },
    { id: 'mensajes', nombre: 'Mensajes y correo', sub: 'WhatsApp, Telegram, correo', format: 'mp4', quality: 'liviana', height: 720, loudness: 'redes', icono: 'claude' },
    { id: 'guardar', nombre: 'Con todo el peso', sub: 'La mejor calidad, sin achicar', format: 'mp4', quality: 'max', height: 0, loudness: '', icono: 'carpeta' },
    { id: 'editar', nombre: 'Editar en otro programa', sub: 'Premiere, DaVinci, Final Cut', format: 'prores', quality: 'max', height: 0, loudness: '', icono: 'editor' },
    { id: 'audio', nombre: 'Solo el sonido', sub: 'MP3 para música o voz', format: 'mp3', quality: 'alta', height: 0, loudness: '', icono: 'audio' },
  ];
  var FORMATOS = [
    { v: 'mp4', label: 'MP4', hint: 'H.264. Se abre en cualquier teléfono, computador o red social.' },
    { v: 'hevc', label: 'MP4 H.265', hint: 'Pesa cerca de 40 % menos con la misma calidad. Algunos equipos y programas viejos no lo abren.' },
    { v: 'webm', label: 'WebM', hint: 'Para páginas web. Los navegadores lo abren; algunos teléfonos y editores no.' },
    { v: 'prores', label: 'MOV ProRes', hint: 'Para seguir editando en otro programa. Pesa muchísimo: no es para compartir.' },
    { v: 'mp3', label: 'MP3', hint: 'Solo el sonido, comprimido.' },
    { v: 'wav', label: 'WAV', hint: 'Solo el sonido, sin comprimir.' },
  ];
  var CALIDADES = [
    { v: 'max', label: 'Máxima', hint: 'Casi sin pérdida. Archivo grande; tarda más en exportar.' },
    { v: 'alta', label: 'Alta', hint: 'Buena calidad y peso moderado. La opción de siempre.' },
    { v: 'media', label: 'Equilibrada', hint: 'La diferencia casi no se nota y pesa cerca de la mitad.' },
    { v: 'liviana', label: 'Liviana', hint: 'Comprime fuerte: en movimientos rápidos se ven detalles borrosos.' },
    { v: 'tamano', label: 'Tamaño exacto', hint: 'Exporta en dos pasadas para quedar justo debajo de los MB que pongas. Tarda el doble.' },
  ];
  var AUDIO_KBPS = { max: 320, alta: 192, media: 160, liviana: 128, tamano: 128 };
  var PCM_KBPS = 1536;
  var VIDEO_KBPS = {
    mp4: { max: 14000, alta: 7000, media: 3800, liviana: 2000 },
    hevc: { max: 8000, alta: 4200, media: 2300, liviana: 1200 },
    webm: { max: 9000, alta: 4500, media: 2500, liviana: 1300 },
  };
  var PRORES_KBPS = 147000;
  var OTRO_KBPS = 4000;
  var ALTURAS = [2160, 1440, 1080, 720, 480, 360];
  var OMISION = { format: 'mp4', quality: 'alta', targetMB: 16, height: 0, loudness: 'redes' };
  var CLAVE = 'brenk.export';

  function esAudio(f) { return f === 'mp3' || f === 'wav'; }
  function admiteTamano(f) { return f === 'mp4' || f === 'webm'; }
  function extension(f) {
    return f === 'hevc' ? 'mp4' : f === 'prores' ? 'mov' : f;
  }

  // The context of one opening: the project's size and duration.
  function contexto(project, dur) {
    var w = (project && +project.width) || 1920;
    var h = (project && +project.height) || 1080;
    return { w: w, h: h, corto: Math.min(w, h), dur: Math.max(0.1, +dur || 0) };
  }
  // 0 (the project's size), then the standard heights below its short side.
  function alturas(ctx) {
    return [0].concat(ALTURAS.filter(function (a) { return a < ctx.corto; }));
  }
  function tamanoCuadro(ctx, alto) {
    if (!alto || alto >= ctx.corto) return [ctx.w, ctx.h];
    var k = alto / ctx.corto;
    var par = function (v) { return Math.max(2, 2 * Math.round((v * k) / 2)); };
    return ctx.w < ctx.h ? [alto, par(ctx.h)] : [par(ctx.w), alto];
  }

  function audioKbps(st) {
    if (st.format === 'wav' || st.format === 'prores') return PCM_KBPS;
    return AUDIO_KBPS[st.quality] || AUDIO_KBPS.alta;
  }
  function videoKbps(st) {
    if (st.format === 'prores') return PRORES_KBPS;
    var t = VIDEO_KBPS[st.format];
    return (t && t[st.quality]) || OTRO_KBPS;
  }

  // The estimate: { mb, exacto (wav), tope (exact size), pocos (too small), minimo }.
  function estimar(st, ctx) {
    var d = ctx.dur;
    if (esAudio(st.format)) {
      var r = st.format === 'wav' ? PCM_KBPS : AUDIO_KBPS[st.quality] || AUDIO_KBPS.alta;
      return { mb: (r * d) / 8 / 1024, exacto: st.format === 'wav' };
    }
    var a = audioKbps(st);
    if (st.quality === 'tamano') {
      var v = (st.targetMB * 1024 * 1024 * 8 * 0.94) / Math.max(d, 0.1) / 1000 - a;
      var minimo = Math.ceil(((100 + a) * 1000 * d) / 8 / 1024 / 1024 / 0.94);
      return { mb: st.targetMB, tope: true, pocos: v < 100, minimo: minimo };
    }
    var wh = tamanoCuadro(ctx, st.height);
    var k = Math.pow((wh[0] * wh[1]) / (1920 * 1080), 0.9);
    return { mb: ((videoKbps(st) * k + a) * 1000 * d) / 8 / 1024 / 1024 };
  }

  function numero(v, dec, locale) {
    return Number(v).toLocaleString(locale || 'es-CO', { maximumFractionDigits: dec });
  }
  function textoTamano(mb, locale) {
    if (mb >= 1024) return numero(mb / 1024, 1, locale) + ' GB';
    if (mb >= 10) return numero(Math.round(mb), 0, locale) + ' MB';
    return numero(mb, 1, locale) + ' MB';
  }

  // The use whose options the state holds: quality does not count for
  // ProRes, height not for sound alone, loudness not for the use "audio".
  function usoDe(st) {
    for (var i = 0; i < USOS.length; i++) {
      var u = USOS[i];
      if (u.format !== st.format) continue;
      if (u.format !== 'prores' && u.quality !== st.quality) continue;
      if (!esAudio(u.format) && u.height !== st.height) continue;
      if (u.id !== 'audio' && u.loudness !== st.loudness) continue;
      return u.id;
    }
    return '';
  }

  // A use's options into the state. A height the project cannot offer
  // becomes the project's own size when the project is no larger than the
  // use asks for (a 1280×720 project for "Mensajes y correo" stays at 720),
  // else the smallest offered height.
  function aplicarUso(st, id, ctx) {
    var u = USOS.find(function (x) { return x.id === id; });
    if (!u) return st;
    var out = Object.assign({}, st, { format: u.format, quality: u.quality, height: u.height, loudness: u.loudness });
    var of = alturas(ctx);
    if (of.indexOf(out.height) < 0) out.height = ctx.corto <= out.height ? 0 : of[of.length - 1];
    return out;
  }

  function elegirFormato(st, f) {
    var out = Object.assign({}, st, { format: f });
    // Loudness kept only within the same kind of output.
    if (esAudio(f) !== esAudio(st.format) && !out.loudness) out.loudness = '';
    return normalizar(out);
  }

  function normalizar(st, ctx) {
    var out = Object.assign({}, st);
    if (!FORMATOS.some(function (f) { return f.v === out.format; })) out.format = 'mp4';
    if (!CALIDADES.some(function (q) { return q.v === out.quality; })) out.quality = 'alta';
    if (out.quality === 'tamano' && !admiteTamano(out.format)) out.quality = 'alta';
    var mb = +out.targetMB;
    out.targetMB = isFinite(mb) && mb >= 1 ? Math.min(4000, mb) : 1;
    out.height = +out.height || 0;
    if (ctx && alturas(ctx).indexOf(out.height) < 0) out.height = 0;
    if (typeof out.loudness !== 'string') out.loudness = '';
    return out;
  }

  // The options of the render route.
  function opciones(st) {
    var o = {
      format: st.format,
      quality: st.format === 'prores' || st.format === 'wav' ? 'max' : st.quality,
      height: esAudio(st.format) ? 0 : st.height,
      loudness: st.loudness,
    };
    if (o.quality === 'tamano') o.targetMB = st.targetMB;
    return o;
  }

  var puro = {
    USOS: USOS, FORMATOS: FORMATOS, CALIDADES: CALIDADES, OMISION: OMISION,
    contexto: contexto, alturas: alturas, tamanoCuadro: tamanoCuadro, estimar: estimar,
    textoTamano: textoTamano, usoDe: usoDe, aplicarUso: aplicarUso, elegirFormato: elegirFormato,
    normalizar: normalizar, opciones: opciones, extension: extension, esAudio: esAudio,
  };
  if (typeof module === 'object' && module.exports) {
    module.exports = puro;
    return;
  }

  // ---- The dialog ----
  var F = window.F;
  var $ = F.$;
  var esc = F.esc;
  var st = null;
  var ctx = null;
  var cableado = false;

  function leerGuardado() {
    try { return JSON.parse(localStorage.getItem(CLAVE) || 'null') || {}; } catch (e) { return {}; }
  }
  function guardar() {
    try { localStorage.setItem(CLAVE, JSON.stringify(st)); } catch (e) { /* not remembered */ }
  }
  function locale() { return (window.brenkIdioma && window.brenkIdioma.locale) || 'es-CO'; }

  function dibujar() {
    var d = $('#exportDlg');
    var uso = usoDe(st);
    $('#expUsos', d).innerHTML = USOS.map(function (u) {
      return '<button class="uso' + (u.id === uso ? ' on' : '') + '" data-uso="' + u.id + '" aria-pressed="' + (u.id === uso) + '">' +
        F.icon(u.icono) + '<b>' + esc(u.nombre) + '</b><span>' + esc(u.sub) + '</span></button>';
    }).join('') + (uso ? '' : '<span class="uso uso-medida">' + F.icon('ajustes') + '<b>A tu medida</b></span>');

    $('#expFormatos', d).innerHTML = FORMATOS.map(function (f) {
      return '<button data-v="' + f.v + '"' + (f.v === st.format ? ' class="on"' : '') + '>' + esc(f.label) + '</button>';
    }).join('');
    $('#expFormatoPista', d).textContent = FORMATOS.find(function (f) { return f.v === st.format; }).hint;

    var audio = esAudio(st.format);
    $('#expCampoCalidad', d).hidden = st.format === 'prores' || st.format === 'wav';
    $('#expCalidades', d).innerHTML = CALIDADES.filter(function (q) { return !(audio && q.v === 'tamano'); }).map(function (q) {
      var off = q.v === 'tamano' && !admiteTamano(st.format);
      return '<button data-v="' + q.v + '"' + (q.v === st.quality ? ' class="on"' : '') +
        (off ? ' disabled data-tip="El tamaño exacto funciona con MP4 o WebM"' : '') + '>' + esc(q.label) +
        (audio ? '<small>' + AUDIO_KBPS[q.v] + ' kbps</small>' : '') + '</button>';
    }).join('');
    $('#expFilaMB', d).hidden = st.quality !== 'tamano';
    $('#expCalidadPista', d).textContent = audio
      ? 'Más kbps, más fiel y más pesado. 192 kbps ya suena bien en audífonos.'
      : CALIDADES.find(function (q) { return q.v === st.quality; }).hint;

    $('#expCampoRes', d).hidden = audio;
    $('#expRes', d).innerHTML = alturas(ctx).map(function (a) {
      var wh = tamanoCuadro(ctx, a);
      return '<option value="' + a + '"' + (a === st.height ? ' selected' : '') + '>' +
        (a ? a + 'p · ' : 'Original · ') + wh[0] + '×' + wh[1] + '</option>';
    }).join('');
    $('#expVolumen', d).value = st.loudness;

    var e = estimar(st, ctx);
    var tam = '<b>' + esc(textoTamano(e.mb, locale())) + '</b>';
    var linea;
    if (e.pocos) {
      linea = '<span class="aviso">Con ' + esc(numero(st.targetMB, 0, locale())) + ' MB el video de ' + esc(F.fmtTime(ctx.dur, 0)) +
        ' se vería muy mal. Pon al menos ' + e.minimo + ' MB o baja la resolución.</span>';
    } else if (e.tope) {
      linea = 'El archivo queda por debajo de ' + tam + '.';
    } else if (e.exacto) {
      linea = 'Va a pesar ' + tam + '.';
    } else {
      linea = 'Va a pesar unos ' + tam + (audio ? '' : '; puede variar según cuánto movimiento tenga el video') + '.';
    }
    var wh = tamanoCuadro(ctx, st.height);
    $('#expEstimado', d).innerHTML = F.icon('medidor') + '<div><p>' + linea + '</p><p class="ayuda">' +
      esc(F.fmtTime(ctx.dur, 0)) + ' de duración' + (audio ? '' : ' · ' + wh[0] + '×' + wh[1]) + '</p></div>';
    $('#expArchivo', d).textContent = 'Se guarda en Editados como .' + extension(st.format) + ', con los créditos de los sonidos al lado.';
    $('#expOk', d).disabled = !!e.pocos;
  }

  function cablear() {
    var d = $('#exportDlg');
    $('#expUsos', d).onclick = function (ev) {
      var b = ev.target.closest('[data-uso]');
      if (!b) return;
      st = aplicarUso(st, b.dataset.uso, ctx);
      dibujar();
    };
    $('#expFormatos', d).onclick = function (ev) {
      var b = ev.target.closest('[data-v]');
      if (!b) return;
      st = elegirFormato(st, b.dataset.v);
      dibujar();
    };
    $('#expCalidades', d).onclick = function (ev) {
      var b = ev.target.closest('[data-v]');
      if (!b || b.disabled) return;
      st = normalizar(Object.assign({}, st, { quality: b.dataset.v }));
      dibujar();
      if (st.quality === 'tamano') $('#expMB', d).focus();
    };
    $('#expMB', d).oninput = function () {
      var n = parseFloat(this.value);
      st.targetMB = F.clamp(isFinite(n) ? Math.round(n) : 1, 1, 4000);
      dibujar();
    };
    $('#expRes', d).onchange = function () { st.height = +this.value || 0; dibujar(); };
    $('#expVolumen', d).onchange = function () { st.loudness = this.value; dibujar(); };
  }

  F.exportDialog = function (project, dur) {
    var d = $('#exportDlg');
    if (!cableado) { cablear(); cableado = true; }
    ctx = contexto(project, dur);
    st = normalizar(Object.assign({}, OMISION, leerGuardado()), ctx);
    $('#expNombre', d).textContent = (project && project.name) || '';
    $('#expMB', d).value = st.targetMB;
    dibujar();
    return F.openDialog(d).then(function (r) {
      if (r !== 'ok') return null;
      guardar();
      return opciones(st);
    });
  };
})();
