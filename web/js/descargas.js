// Link downloads and audio extraction in the Biblioteca tab: the tool views
// "Descargar de redes" and "Extraer audio", which the tab hosts next to its folders.
(function () {
  'use strict';

  var MODOS = [
    { v: 'av', t: 'Video con sonido' },
    { v: 'video', t: 'Solo el video' },
    { v: 'audio', t: 'Solo el audio' },
  ];
  var FORMATOS_VIDEO = [
    { v: 'mp4', t: 'MP4', h: 'Se abre en todas partes y entra directo al editor.' },
    { v: 'mkv', t: 'MKV', h: 'Guarda el video tal cual lo da el sitio, sin convertir.' },
    { v: 'webm', t: 'WebM', h: 'El formato de origen de muchos videos de YouTube.' },
  ];
  var FORMATOS_AUDIO = [
    { v: 'mp3', t: 'MP3', h: 'Se oye en cualquier equipo.' },
    { v: 'm4a', t: 'M4A', h: 'Sin convertir en la mayoría de los sitios: la mejor calidad.' },
    { v: 'wav', t: 'WAV', h: 'Sin comprimir, para editar.' },
    { v: 'opus', t: 'Opus', h: 'Pesa poco y suena bien.' },
  ];
  var NAVEGADORES = [
    { v: 'edge', t: 'Microsoft Edge' },
    { v: 'chrome', t: 'Google Chrome' },
    { v: 'firefox', t: 'Firefox' },
    { v: 'brave', t: 'Brave' },
    { v: 'opera', t: 'Opera' },
    { v: 'vivaldi', t: 'Vivaldi' },
  ];
  var PUNTOS = { running: 'en_curso', done: 'hecho', error: 'error' };
  var VISTAS = [
    { key: 'descargar', icon: 'enlace', name: 'Descargar de redes' },
    { key: 'extraer', icon: 'onda', name: 'Extraer audio' },
  ];

  // The download view and the extraction view.
  var D = { url: '', browser: '', info: null, checking: false, error: '', mode: 'av', quality: 'max', vfmt: 'mp4', afmt: 'mp3', updating: false, starting: false };
  var X = { path: '', fmt: 'mp3', busy: '', done: [], q: '', videos: null };
  var abierta = null; // { key, el } of the view shown
  var conQuitar = false;
  var relevo = null;

  // ---- Pure helpers (also tested on their own) ----
  function esURL(t) { return /^https?:\/\/\S+$/.test(t); }
  function alturaTexto(h) {
    return h + 'p' + (h >= 2160 ? ' · 4K' : h >= 1440 ? ' · 2K' : h >= 1080 ? ' · Full HD' : h >= 720 ? ' · HD' : '');
  }
  // The choices a checked link leaves: a link without video downloads audio;
  // a quality the link does not offer falls back to the highest one.
  function ajustarEleccion(estado, info) {
    if (!info) return estado;
    if (!info.hasVideo) estado.mode = 'audio';
    var alturas = info.heights || [];
    if (estado.quality !== 'max' && alturas.indexOf(Number(estado.quality)) < 0) estado.quality = 'max';
    return estado;
  }
  // The body of the start request.
  function pedidoDe(estado) {
    var audio = estado.mode === 'audio';
    return {
      url: estado.url.trim(), mode: estado.mode, quality: audio ? 'max' : estado.quality,
      format: audio ? estado.afmt : estado.vfmt, browser: estado.browser, title: (estado.info && estado.info.title) || '',
    };
  }
  function queEs(d) {
    var que = d.mode === 'audio' ? 'Solo audio' : d.mode === 'video' ? 'Solo video' : 'Video con sonido';
    var fmt = String(d.format || '').toUpperCase();
    if (d.mode === 'audio') return que + ' · ' + fmt;
    return que + ' · ' + (d.quality === 'max' || !d.quality ? 'máxima' : d.quality + 'p') + ' · ' + fmt;
  }
  function minSeg(s) {
    s = Math.round(s || 0);
    var m = Math.floor(s / 60), r = s % 60;
    return m + ':' + (r < 10 ? '0' : '') + r;
  }
  var puro = { esURL: esURL, alturaTexto: alturaTexto, ajustarEleccion: ajustarEleccion, pedidoDe: pedidoDe, queEs: queEs };
  if (typeof module === 'object' && module.exports) {
    module.exports = puro;
    return;
  }

  var F = window.F;
  var esc = F.esc, icon = F.icon, api = F.api, toast = F.toast;

  function fila() { return (F.checkItems || []).find(function (r) { return r.key === 'ytdlp'; }); }
  function listo() { var r = fila(); return !!(r && r.status === 'ok'); }

  // ---- Redraws that keep the typing ----
  function conservar(el, dibujar) {
    var a = document.activeElement;
    var id = a && el.contains(a) && a.id;
    var sel = id && typeof a.selectionStart === 'number' ? [a.selectionStart, a.selectionEnd] : null;
    dibujar();
    if (!id) return;
    var b = document.getElementById(id);
    if (!b) return;
    b.focus();
    if (sel && b.setSelectionRange) b.setSelectionRange(sel[0], sel[1]);
  }
  function redibujar() {
    if (!abierta) return;
    conservar(abierta.el, function () {
      if (abierta.key === 'descargar') dibujarDescarga(abierta.el);
      else if (abierta.key === 'extraer') dibujarExtraer(abierta.el);
    });
  }

  // ---- "Descargar de redes" ----
  function tarjetaHerramienta() {
    var r = fila();
    if (!r) return '<div class="dl-tarjeta">' + F.barsHTML() + ' Revisando si yt-dlp está instalado…</div>';
    var descarga = r.fix && r.fix.kind === 'download';
    if (r.fixing) {
      var pct = r.fixProgress ? Math.round(r.fixProgress * 100) + '%' : '…';
      return '<div class="dl-tarjeta"><b>' + (descarga ? 'Descargando yt-dlp ' + esc(pct) : 'Instalando yt-dlp…') + '</b><p>Cuando termine puedes pegar el enlace.</p></div>';
    }
    if (r.status === 'ok') return '';
    return '<div class="dl-tarjeta dl-falta"><b>' + esc(r.status === 'missing' ? 'Falta yt-dlp, el programa que hace las descargas' : 'yt-dlp no responde') + '</b>' +
      // The download says what it brings; any other repair, or none, the row's help (why, and what to do instead).
      (descarga ? '<p>Es gratis y de código abierto (licencia Unlicense). Pesa unos 23 MB y queda en la carpeta de Brenk, sin instalar nada en Linux.</p>'
        : r.help ? '<p>' + esc(r.help) + '</p>' : '') +
      (r.fixError ? '<p class="err">' + esc(r.fixError) + '</p>' : '') +
      (r.fix ? '<button class="btn btn-primario" id="dlReparar">' + esc(r.fix.label) + '</button>' : '') + '</div>';
  }
  function segmento(id, items, actual) {
    return '<div class="segmentado" id="' + id + '">' + items.map(function (x) {
      return '<button type="button" class="' + (x.v === actual ? 'on' : '') + '" data-v="' + esc(x.v) + '" aria-pressed="' + (x.v === actual) + '">' + esc(x.t) + '</button>';
    }).join('') + '</div>';
  }
  function tarjetaEnlace() {
    if (D.checking) return '<div class="dl-enlace">' + F.barsHTML() + ' Revisando el enlace… Algunos sitios tardan unos segundos.</div>';
    if (D.error) return '<div class="dl-enlace"><p class="err">' + esc(D.error) + '</p></div>';
    var info = D.info;
    if (!info) return '';
    if (info.isLive) return '<div class="dl-enlace"><p>Es una transmisión en vivo. Espera a que termine y vuelve a intentarlo.</p></div>';
    var datos = [info.uploader, info.site, info.duration ? minSeg(info.duration) : ''].filter(Boolean).join(' · ');
    var mini = info.thumbnail
      ? '<img class="dl-mini" referrerpolicy="no-referrer" alt="" src="' + esc(info.thumbnail) + '" onerror="this.remove()">'
      : '<span class="dl-mini">' + icon(info.hasVideo ? 'editor' : 'audio') + '</span>';
    var modos = info.hasVideo ? MODOS : MODOS.filter(function (m) { return m.v === 'audio'; });
    var audio = D.mode === 'audio';
    var html = '<div class="dl-enlace"><div class="dl-cab">' + mini + '<div><b class="dl-titulo">' + esc(info.title || 'Sin título') + '</b>' +
      (datos ? '<span class="det">' + esc(datos) + '</span>' : '') + '</div></div>' +
      '<label>Qué bajar</label>' + segmento('dlModo', modos, D.mode) +
      (D.mode === 'video' ? '<p class="ayuda">El video queda sin pista de sonido, listo para ponerle música o voz en el editor.</p>' : '');
    if (!audio) {
      var alturas = info.heights || [];
      var calidades = [{ v: 'max', t: 'La más alta disponible' + (alturas.length ? ' (' + alturas[0] + 'p)' : '') }].concat(
        alturas.map(function (h) { return { v: String(h), t: alturaTexto(h) }; }));
      html += '<label>Calidad</label>' + segmento('dlCalidad', calidades, D.quality) +
        '<p class="ayuda">Si no está justo esa, baja la más cercana por debajo.</p>';
    }
    var formatos = audio ? FORMATOS_AUDIO : FORMATOS_VIDEO;
    var elegido = audio ? D.afmt : D.vfmt;
    var hint = (formatos.find(function (f) { return f.v === elegido; }) || {}).h || '';
    html += '<label>Formato</label>' + segmento('dlFormato', formatos, elegido) + '<p class="ayuda">' + esc(hint) + '</p>' +
      '<div class="dl-acciones"><button class="btn btn-primario" id="dlBajar"' + (D.starting ? ' disabled' : '') + '>Descargar</button>' +
      '<span class="det">Queda en ' + (audio ? 'Audios' : 'Videos importados') + '.</span></div></div>';
    return html;
  }
  function filaDescarga(d) {
    var nombre = d.output ? d.output.split('/').pop() : '';
    var html = '<div class="dl-fila" data-id="' + esc(d.id) + '"><span class="dot dot-' + (PUNTOS[d.status] || 'listo') + '"></span>' +
      '<div class="fila-txt"><b title="' + esc(d.url) + '">' + esc(d.title || d.url) + '</b><span class="det">' + esc(queEs(d)) + '</span>';
    if (d.status === 'running') {
      var partes = [d.stage || 'Descargando', Math.round((d.progress || 0) * 100) + '%'];
      if (d.speed) partes.push(d.speed);
      if (d.eta) partes.push('faltan ' + d.eta);
      html += '<div class="barra"><i style="width:' + Math.round((d.progress || 0) * 100) + '%"></i></div><span class="det">' + esc(partes.join(' · ')) + '</span></div>' +
        '<div class="fila-acc"><button class="btn btn-sm" data-cancelar="' + esc(d.id) + '">Cancelar</button></div>';
    } else if (d.status === 'done') {
      html += '<span class="det">Listo · ' + esc(nombre) + '</span></div><div class="fila-acc">' +
        '<button class="btn btn-sm" data-ver="' + esc(d.output || '') + '">Ver en la Biblioteca</button>' +
        '<button class="btn btn-sm" data-al="' + esc(d.output || '') + '" data-audio="' + (d.mode === 'audio' ? '1' : '') + '">' + (d.mode === 'audio' ? 'Al proyecto' : 'Al editor') + '</button></div>';
    } else if (d.status === 'error') {
      html += '<span class="err">' + esc(d.error || '') + '</span></div>';
    } else {
      html += '<span class="det">Cancelada</span></div>';
    }
    return html + '</div>';
  }
  function listaDescargas() {
    var lista = (F.S && F.S.downloads) || [];
    if (!lista.length) return '<p class="ayuda">Aquí verás el avance de lo que bajes. Puedes seguir trabajando mientras tanto.</p>';
    return lista.map(filaDescarga).join('');
  }
  function hayTerminadas() {
    return ((F.S && F.S.downloads) || []).some(function (d) { return d.status !== 'running'; });
  }
  function dibujarDescarga(el) {
    var r = fila();
    var ok = listo();
    conQuitar = hayTerminadas();
    var nav = '<option value="">No, es público</option>' + NAVEGADORES.map(function (n) {
      return '<option value="' + n.v + '"' + (D.browser === n.v ? ' selected' : '') + '>Usar mi sesión de ' + esc(n.t) + '</option>';
    }).join('');
    var elegido = NAVEGADORES.find(function (n) { return n.v === D.browser; });
    var version = r && r.detail ? r.detail.split(' · ')[0] : '';
    el.innerHTML = '<div class="dl-vista">' + tarjetaHerramienta() +
      '<div class="dl-form"><input id="dlURL" type="url" autocomplete="off" spellcheck="false" placeholder="Pega el enlace, por ejemplo https://www.youtube.com/watch?v=…" value="' + esc(D.url) + '">' +
      '<button class="btn" id="dlRevisar"' + (ok && !D.checking ? '' : ' disabled') + '>Revisar enlace</button></div>' +
      '<label for="dlNavegador">¿El video pide iniciar sesión?</label><select id="dlNavegador">' + nav + '</select>' +
      (elegido ? '<p class="ayuda">Cierra ' + esc(elegido.t) + ' antes, para que yt-dlp pueda leer la sesión.</p>' : '') +
      '<p class="ayuda solo-amplia">Funciona con YouTube, Instagram, TikTok, Facebook, X, Vimeo, Twitch y cientos de sitios más. </p>' +
      '<p class="ayuda">Baja solo videos tuyos, con permiso de su autor o con una licencia que lo permita.</p>' +
      '<div id="dlEnlace">' + tarjetaEnlace() + '</div>' +
      '<section class="dl-lista"><header><h3>Descargas</h3>' + (conQuitar ? '<button class="btn btn-sm" id="dlQuitar">Quitar las terminadas</button>' : '') + '</header>' +
      '<div id="dlFilas">' + listaDescargas() + '</div></section>' +
      (ok ? '<footer class="dl-pie"><button class="btn btn-sm" id="dlComprobar"' + (D.updating ? ' disabled' : '') + '>' + (D.updating ? 'Comprobando…' : 'Comprobar yt-dlp') + '</button>' +
        '<span class="ayuda">yt-dlp ' + esc(version) + ', versión revisada. Tolvane usa una versión fija y comprobada de yt-dlp. Si un sitio deja de bajar, la versión nueva de yt-dlp llega con la siguiente actualización de Tolvane.</span></footer>' : '') +
      '</div>';
  }

  async function revisar() {
    var url = D.url.trim();
    if (!url) { toast('Pega el enlace del video', 'err'); return; }
    // The link already being checked is not asked for again (two pastes read
    // after one another see the same field).
    if (D.checking && D.checkingURL === url) return;
    D.info = null;
    D.error = '';
    D.checking = true;
    D.checkingURL = url;
    redibujar();
    try {
      D.info = await api('/api/download/info', { json: { url: url, browser: D.browser } });
      ajustarEleccion(D, D.info);
    } catch (e) {
      D.error = e.message;
    }
    D.checking = false;
    redibujar();
  }
  async function bajar() {
    if (!D.info || D.starting) return;
    D.starting = true;
    redibujar();
    try {
      await api('/api/download/start', { json: pedidoDe(D) });
      D.url = '';
      D.info = null;
      F.poll(true);
    } catch (e) {
      toast(e.message, 'err', 8000);
    }
    D.starting = false;
    redibujar();
  }
  async function actualizar() {
    D.updating = true;
    redibujar();
    try {
      var r = await api('/api/download/update', { method: 'POST' });
      toast((r && r.output) || 'yt-dlp está en la versión revisada', 'ok', 6000);
      await F.runCheck(true);
    } catch (e) {
      toast(e.message, 'err', 8000);
    }
    D.updating = false;
    redibujar();
  }
  async function llamar(path) {
    try {
      await api(path, { method: 'POST' });
      F.poll(true);
    } catch (e) {
      toast(e.message, 'err');
    }
  }
  function alEditor(path, audio) {
    var ed = F.modules.editor;
    if (!ed) return;
    if (audio) ed.addMusic(path);
    else ed.addMedia(path, path.split('/').pop().replace(/\.[^.]*$/, ''));
  }

  function vigilarReparacion() {
    var r = fila();
    if (abierta && abierta.key === 'descargar' && r && r.fixing && !relevo) {
      relevo = setTimeout(function () { relevo = null; F.runCheck(false); }, 2500);
    }
  }

  // ---- "Extraer audio" ----
  async function cargarVideos() {
    try {
      var r = await api('/api/library');
      X.videos = ((r && r.items) || []).filter(function (m) { return m.kind === 'video'; });
    } catch (e) {
      X.videos = [];
      toast(e.message, 'err');
    }
    redibujar();
  }
  function dibujarExtraer(el) {
    var vids = (X.videos || []).filter(function (m) { return !X.q || m.name.toLowerCase().indexOf(X.q.toLowerCase()) >= 0; });
    var elegido = (X.videos || []).find(function (m) { return m.path === X.path; });
    var tarjetas = vids.length ? vids.map(function (m) {
      return '<button class="dl-video' + (m.path === X.path ? ' on' : '') + '" data-video="' + esc(m.path) + '"><img alt="" loading="lazy" src="' + esc(F.thumbURL(m.path)) + '">' +
        '<span>' + esc(m.name) + '</span><span class="det">' + esc(minSeg(m.duration)) + '</span></button>';
    }).join('') : (X.q ? '<p class="ayuda">Ningún video con ese nombre</p>'
      : '<p class="ayuda">No hay videos en la Biblioteca</p><p class="ayuda">Importa uno o bájalo con «Descargar de redes».</p>');
    el.innerHTML = '<div class="dl-vista"><p>' + (elegido ? 'Video: ' + esc(elegido.name) + '.' : 'Elige un video de abajo.') +
      '<span class="ayuda"> El audio queda en la carpeta Audios, listo para el editor.</span></p>' +
      segmento('xFormato', FORMATOS_AUDIO.filter(function (f) { return f.v !== 'opus'; }), X.fmt) +
      '<button class="btn btn-primario" id="xExtraer"' + (elegido && !X.busy ? '' : ' disabled') + '>Extraer el audio</button>' +
      (X.busy ? '<p>' + F.barsHTML() + ' ' + esc(X.busy) + '</p>' : '') +
      (X.done.length ? '<div class="dl-hechos">' + X.done.map(function (p) {
        return '<div class="dl-fila"><div class="fila-txt"><b>' + esc(p.split('/').pop()) + '</b><span class="det">En Audios</span></div>' +
          '<div class="fila-acc"><button class="btn btn-sm" data-ver="' + esc(p) + '">Ver en la Biblioteca</button><button class="btn btn-sm" data-al="' + esc(p) + '" data-audio="1">Al proyecto</button></div></div>';
      }).join('') + '</div>' : '') +
      '<input id="xBuscar" type="search" placeholder="Buscar por nombre" value="' + esc(X.q) + '">' +
      '<div class="dl-videos">' + tarjetas + '</div></div>';
  }
  async function extraer() {
    if (!X.path || X.busy) return;
    X.busy = 'Extrayendo el audio…';
    redibujar();
    try {
      var r = await api('/api/library/extract-audio', { json: { path: X.path, format: X.fmt } });
      X.done.unshift(r.path);
      X.done = X.done.slice(0, 6);
      toast('Audio guardado en Audios', 'ok', 3000);
      var b = F.modules.biblioteca;
      if (b && b.reload) b.reload();
    } catch (e) {
      toast(e.message, 'err', 8000);
    }
    X.busy = '';
    redibujar();
  }

  // ---- Wiring: once, on the Library's grid element ----
  function wire(grid) {
    grid.addEventListener('input', function (ev) {
      var t = ev.target;
      if (t.id === 'dlURL') D.url = t.value;
      else if (t.id === 'xBuscar') { X.q = t.value; redibujar(); }
    });
    grid.addEventListener('change', function (ev) {
      if (ev.target.id === 'dlNavegador') { D.browser = ev.target.value; redibujar(); }
    });
    grid.addEventListener('paste', function (ev) {
      if (ev.target.id !== 'dlURL') return;
      setTimeout(function () {
        D.url = ev.target.value;
        if (listo() && esURL(D.url.trim())) revisar();
      }, 0);
    });
    grid.addEventListener('keydown', function (ev) {
      if (ev.target.id === 'dlURL' && ev.key === 'Enter' && listo()) revisar();
    });
    grid.addEventListener('click', function (ev) {
      var b = ev.target.closest('button');
      if (!b || !grid.contains(b)) return;
      var seg = b.parentElement && b.parentElement.id;
      if (seg === 'dlModo') D.mode = b.dataset.v;
      else if (seg === 'dlCalidad') D.quality = b.dataset.v;
      else if (seg === 'dlFormato') { if (D.mode === 'audio') D.afmt = b.dataset.v; else D.vfmt = b.dataset.v; }
      else if (seg === 'xFormato') X.fmt = b.dataset.v;
      else if (b.id === 'dlRevisar') return revisar();
      else if (b.id === 'dlBajar') return bajar();
      else if (b.id === 'dlComprobar') return actualizar();
      else if (b.id === 'dlQuitar') return llamar('/api/download/clear');
      else if (b.id === 'dlReparar') return F.runFix('ytdlp');
      else if (b.id === 'xExtraer') return extraer();
      else if (b.dataset.cancelar) return llamar('/api/download/' + encodeURIComponent(b.dataset.cancelar) + '/cancel');
      else if (b.dataset.ver !== undefined) return F.switchTab('biblioteca', { ver: b.dataset.ver });
      else if (b.dataset.al !== undefined) return alEditor(b.dataset.al, b.dataset.audio === '1');
      else if (b.dataset.video) X.path = b.dataset.video;
      else return;
      redibujar();
    });
  }

  // ---- The two views, added to the Library tab's rail ----
  var cableado = null; // the element the listeners are on
  function vista(key, title) {
    var v = VISTAS.find(function (x) { return x.key === key; });
    return {
      key: key, icon: v.icon, name: v.name, title: title,
      show: function (el, videoPath) {
        if (cableado !== el) { wire(el); cableado = el; }
        abierta = { key: key, el: el };
        if (key === 'extraer') {
          if (videoPath) X.path = videoPath;
          dibujarExtraer(el);
          cargarVideos();
          return;
        }
        dibujarDescarga(el);
        if (!fila() && !F.checking) F.runCheck(false);
        vigilarReparacion();
        if (listo()) { var u = document.getElementById('dlURL'); if (u) u.focus(); }
      },
      refresh: refrescar,
      hide: function () { if (abierta && abierta.key === key) abierta = null; },
    };
  }
  function refrescar() {
    if (!abierta || abierta.key !== 'descargar') return;
    if (hayTerminadas() !== conQuitar) { redibujar(); return; }
    var filas = document.getElementById('dlFilas');
    if (filas) ponerFilas(filas, listaDescargas());
  }
  // The rows redrawn in place: the parts of a row that did not change stay,
  // so that a press on a running row's "Cancelar" is not lost to the redraw
  // of its progress between the press and the release.
  function ponerFilas(filas, html) {
    var nuevo = document.createElement('div');
    nuevo.innerHTML = html;
    var antes = [].slice.call(filas.children), despues = [].slice.call(nuevo.children);
    var mismas = antes.length === despues.length && antes.every(function (a, i) {
      var b = despues[i];
      return a.className === b.className && a.dataset.id === b.dataset.id && a.children.length === b.children.length;
    });
    if (!mismas) { filas.innerHTML = html; return; }
    antes.forEach(function (a, i) {
      [].slice.call(despues[i].children).forEach(function (parte, j) {
        if (!a.children[j].isEqualNode(parte)) a.replaceChild(parte, a.children[j]);
      });
    });
  }
  F.bibliotecaTools = (F.bibliotecaTools || []).concat([
    vista('descargar', 'Descargar de redes'), vista('extraer', 'Extraer audio de un video')]);
  F.onState(refrescar);
  window.addEventListener('brenk:check', function () {
    if (abierta && abierta.key === 'descargar') redibujar();
    vigilarReparacion();
  });
})();
