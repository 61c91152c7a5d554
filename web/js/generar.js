// The Generar tab: the composer on the left (what to make, the model, the
// references or frames, the zone to correct or the things to separate, the
// settings and the estimated cost) and, on the right, the gallery of every
// generation job of the state poll with its media and actions.
//
// The composer's state lives in local storage under "brenk.draft"; the
// marked zone's painting and whether the image is large live in memory only.
// The Library and the chat panel hand work to the tab through
// useLibraryItem(item, use) and prepararDesdeChat(panel, text).
(function () {
  'use strict';

  // ---- Fixed tables ----

  var VIDEO_RATIOS = ['16:9', '9:16', '1:1', '4:3', '3:4', '21:9'];
  var PROVEEDORES = { sand: 'Sand.AI', openrouter: 'OpenRouter', google: 'Google' };
  var BANDERA_KEY = { sand: 'hasSandKey', openrouter: 'hasORKey', google: 'hasGoogleKey' };
  var NOMBRE_KEY = { google: 'Google AI Studio', sand: 'Sand.AI', openrouter: 'OpenRouter' };
  var TIPO_EXT = {
    jpg: 'image', jpeg: 'image', png: 'image', webp: 'image', bmp: 'image', tif: 'image', tiff: 'image',
    gif: 'image', heic: 'image', heif: 'image', mp4: 'video', mov: 'video', wav: 'audio', mp3: 'audio',
  };
  var VISTA_EXT = ['jpg', 'jpeg', 'png', 'webp', 'bmp', 'gif'];
  var ESTADOS = { queued: 'En cola', processing: 'Generando', succeeded: 'Listo', failed: 'Falló', canceled: 'Cancelada' };
  var FALLOS = {
    generation_failed: 'El proveedor no pudo generar este video. Prueba otra vez o ajusta el prompt.',
    generation_timeout: 'La generación tardó demasiado y se detuvo.',
    content_policy_violation: 'El prompt, una referencia o el resultado no pasó la moderación.',
    canceled: 'La generación se canceló.',
    insufficient_credits: 'Te quedaste sin saldo mientras se generaba.',
    expired: 'La tarea expiró antes de completarse.',
    generation_not_found: 'El proveedor ya no encuentra esta generación.',
  };
  // Used while the catalogue has no model of the kind.
  var RESERVA = {
    id: 'wan-3.0', kind: 'video', provider: 'openrouter', name: 'Wan 3.0', resolutions: ['720p'],
    prices: { '720p': 0.1 }, ratios: VIDEO_RATIOS.slice(), minDuration: 2, maxDuration: 30, refs: true, maxRefs: 4, frames: true,
  };
  var LARGOS = [[0, 'Libre'], [30, '30 s'], [60, '1 min'], [120, '2 min'], [180, '3 min']];
  var MAX_PROMPT = 15000;
  var LADO_GRANDE = 1280;
  var MAX_REF_VIDEOS = 5;
  var MAX_REF_SEGUNDOS = 30.05;
  var NOMBRES = { video: ['video', 'videos'], image: ['imagen', 'imágenes'], music: ['canción', 'canciones'] };

  function omision() {
    return {
      kind: 'video', count: 1,
      model: '', prompt: '', mode: 'refs', duration: 5, ratio: '16:9', resolution: '720p', audio: true, enhance: 'auto',
      seedMode: 'random', seed: 0, refs: [], first: null, last: null,
      imodel: '', iprompt: '', icapas: '', iratio: '1:1', isize: '1K', irefs: [], izona: null, itask: 'crear', itrans: false,
      mmodel: '', mprompt: '', mdur: 0, instrumental: false, mrefs: [],
    };
  }

  // ---- Pure logic (also loaded by the tests) ----

  function extDe(name) {
    var m = /\.([^./\\]+)$/.exec(String(name || ''));
    return m ? m[1].toLowerCase() : '';
  }
  function tipoDe(name) { return TIPO_EXT[extDe(name)] || ''; }
  function conVista(ref) {
    var e = String(ref.ext || '').replace(/^\./, '').toLowerCase();
    return VISTA_EXT.indexOf(e) >= 0 || ref.kind === 'video';
  }
  // A pasted file without a name, or named as browsers name a pasted picture.
  function nombrePegado(name, ms, i) {
    return !name || name === 'image.png' ? 'pegada-' + ms + '-' + i + '.png' : name;
  }

  function modelosDe(models, kind) {
    return (models || []).filter(function (m) { return (m.kind || 'video') === kind; });
  }
  function campoModelo(kind) { return kind === 'image' ? 'imodel' : kind === 'music' ? 'mmodel' : 'model'; }
  function campoRefs(kind) { return kind === 'image' ? 'irefs' : kind === 'music' ? 'mrefs' : 'refs'; }
  function campoPrompt(kind) { return kind === 'image' ? 'iprompt' : kind === 'music' ? 'mprompt' : 'prompt'; }
  function modeloDe(models, st, kind) {
    kind = kind || st.kind;
    var lista = modelosDe(models, kind);
    var id = st[campoModelo(kind)];
    return lista.find(function (m) { return m.id === id; }) || lista[0] || RESERVA;
  }
  function tieneKey(cfg, m) { return !!(cfg && cfg[BANDERA_KEY[m.provider]]); }
  // The video model a composer without one starts on.
  function modeloInicial(cfg) {
    cfg = cfg || {};
    if (cfg.hasORKey) return 'wan-3.0';
    if (cfg.hasGoogleKey) return 'omni-1.2';
    if (cfg.hasSandKey) return 'magi-2';
    return 'wan-3.0';
  }

  function precioUnidad(v) { return 'US$ ' + num(v, v < 0.1 ? 3 : 2); }
  function num(v, dec) {
    var bi = typeof window !== 'undefined' && window.brenkIdioma;
    var loc = (bi && bi.locale) || 'es-CO';
    return Number(v || 0).toLocaleString(loc, { minimumFractionDigits: dec, maximumFractionDigits: dec });
  }
  function total(v) { return 'US$ ' + num(v, 2); }
  function precios(m) { return Object.keys(m.prices || {}).map(function (k) { return m.prices[k]; }); }
  function largoFijo(m) { return m.minDuration > 0 && m.minDuration === m.maxDuration; }
  // "desde US$ 0,100/s" and its siblings.
  function desde(m) {
    var p = precios(m);
    var bajo = p.length ? Math.min.apply(null, p) : 0;
    var kind = m.kind || 'video';
    var suf = kind === 'image' ? ' por imagen' : kind === 'music' ? (largoFijo(m) ? ' por clip' : ' por canción') : '/s';
    return 'desde ' + precioUnidad(bajo) + suf;
  }

  // The prompt's lines (also split at ";"), trimmed, without empty ones.
  function cosas(text) {
    return String(text || '').split(/[\n;]/).map(function (s) { return s.trim(); }).filter(Boolean);
  }
  function tarea(st, m) { return st.kind === 'image' && m.layers ? st.itask : 'crear'; }

  // Brings the state within what the model offers (in place).
  function normalizar(st, m) {
    if (st.kind === 'image') {
      var sizes = m.resolutions || [];
      if (sizes.indexOf(st.isize) < 0) st.isize = sizes[0] || '1K';
      var rs = m.ratios || [];
      if (rs.length && rs.indexOf(st.iratio) < 0) st.iratio = rs[0];
      if (!m.layers && st.itask !== 'crear') st.itask = 'crear';
      if (st.itask === 'capas' && st.isize !== '1K' && st.isize !== '2K') st.isize = '1K';
      var imgs = st.irefs.filter(function (r) { return r.kind === 'image'; });
      if (st.izona && (imgs.length !== 1 || st.izona.sha !== imgs[0].sha)) st.izona = null;
    } else if (st.kind === 'music') {
      if (st.mdur && (st.mdur < 20 || st.mdur > m.maxDuration)) st.mdur = 0;
    } else {
      var res = m.resolutions || [];
      if (res.indexOf(st.resolution) < 0) st.resolution = res.indexOf('720p') >= 0 ? '720p' : (res[res.length - 1] || '720p');
      var ratios = VIDEO_RATIOS.filter(function (r) { return !m.ratios || m.ratios.indexOf(r) >= 0; });
      if (ratios.indexOf(st.ratio) < 0) st.ratio = '16:9';
      if (!m.frames && st.mode === 'frames') st.mode = 'refs';
      var max = m.maxDuration || 30;
      if (st.mode === 'frames' && st.last && m.framesMaxDuration) max = m.framesMaxDuration;
      st.duration = Math.min(Math.max(Number(st.duration) || 0, m.minDuration || 1), max);
    }
    return st;
  }

  function subiendo(list) { return list.some(function (r) { return r.status === 'uploading'; }); }
  function listas(list) { return list.filter(function (r) { return r.status === 'ok' && r.sha; }); }

  // The first reason the request cannot go, or ''.
  function razon(st, m, cfg) {
    if (!tieneKey(cfg, m)) return 'Agrega tu key de ' + NOMBRE_KEY[m.provider] + ' en Ajustes';
    var t = tarea(st, m);
    var refs = st[campoRefs(st.kind)];
    var imgs = listas(refs).filter(function (r) { return r.kind === 'image'; });
    if (st.kind === 'image' && t === 'capas') {
      if (subiendo(refs)) return 'Esperando a que termine la imagen';
      if (imgs.length !== 1) return 'Agrega una sola imagen: la que quieres separar';
      var n = cosas(st.icapas).length;
      if (n < 2 || n > 5) return 'Nombra de 2 a 5 cosas, una por línea';
      return '';
    }
    if (st.kind === 'image' && t === 'zona') {
      if (subiendo(refs)) return 'Esperando a que termine la imagen';
      if (imgs.length !== 1) return 'Agrega una sola imagen: la que quieres corregir';
      if (!st.izona) return 'Marca la zona que quieres corregir';
      if (!st.iprompt.trim()) return 'Escribe qué cambiar en la zona';
      return '';
    }
    if (st.kind === 'music' && !st.mprompt.trim() && !refs.length) return 'Describe la música que quieres';
    if (st.kind === 'video' && st.mode === 'frames') {
      if (!st.first) return 'Agrega el primer fotograma';
      if ((st.first && st.first.status === 'uploading') || (st.last && st.last.status === 'uploading')) return 'Esperando a que terminen las imágenes';
      if (m.provider === 'google' && !st.prompt.trim()) return m.name + ' necesita un prompt: describe qué pasa en el video';
      return '';
    }
    if (st.kind !== 'music' && !st[campoPrompt(st.kind)].trim()) return 'Escribe un prompt';
    if (subiendo(refs)) return 'Esperando a que terminen las referencias';
    var vids = refs.filter(function (r) { return r.kind === 'video'; });
    var auds = refs.filter(function (r) { return r.kind === 'audio'; });
    if ((vids.length || auds.length) && !m.refVideo) return m.name + ' solo admite imágenes de referencia';
    if (imgs.length > (m.maxRefs || 4)) return 'Demasiadas imágenes de referencia';
    var seg = function (l) { return l.reduce(function (a, r) { return a + (Number(r.duration) || 0); }, 0); };
    if (vids.length > MAX_REF_VIDEOS || auds.length > MAX_REF_VIDEOS || seg(vids) > MAX_REF_SEGUNDOS || seg(auds) > MAX_REF_SEGUNDOS) {
      return 'Demasiados videos o audios de referencia';
    }
    if (refs.length && !m.refs) return m.name + ' no admite referencias';
    return '';
  }

  function variaciones(st, m) { return tarea(st, m) === 'capas' ? 1 : Math.max(1, Number(st.count) || 1); }
  function precioDe(m, key) {
    var p = m.prices || {};
    if (p[key] != null) return p[key];
    var ks = Object.keys(p);
    return ks.length ? p[ks[0]] : 0;
  }
  // The estimate: total, unit price and what the detail line says of the size.
  function costo(st, m, grande) {
    var n = variaciones(st, m);
    var t = tarea(st, m);
    var unit, qty, que;
    if (st.kind === 'image' && t === 'zona') {
      que = grande ? '2K' : '1K';
      unit = precioDe(m, que);
      qty = n;
    } else if (st.kind === 'image') {
      que = st.isize;
      unit = precioDe(m, st.isize);
      qty = t === 'capas' ? cosas(st.icapas).length + 1 : n;
    } else if (st.kind === 'music') {
      unit = precioDe(m, 'MP3');
      qty = n;
      que = largoFijo(m) ? m.maxDuration + ' s' : (st.mdur ? st.mdur + ' s' : 'Libre');
    } else {
      unit = precioDe(m, st.resolution);
      qty = st.duration * n;
      que = st.duration + ' s';
    }
    return { total: unit * qty, unit: unit, count: n, que: que };
  }
  function nombreCuenta(kind, n) { return NOMBRES[kind][n === 1 ? 0 : 1]; }
  function etiquetaBoton(st, m) {
    var t = tarea(st, m);
    if (t === 'capas') return 'Separar en capas';
    var n = variaciones(st, m);
    if (t === 'zona') return n === 1 ? 'Corregir la zona' : 'Corregir ' + n + ' veces';
    var nom = nombreCuenta(st.kind, 1);
    return n === 1 ? 'Generar ' + nom : 'Generar ' + n + ' ' + nombreCuenta(st.kind, n);
  }
  function contador(st, m) {
    if (tarea(st, m) === 'capas') return cosas(st.icapas).length + ' de 2 a 5';
    return num(String(st[campoPrompt(st.kind)] || '').length, 0) + ' / 15.000';
  }

  function shas(list) { return listas(list).map(function (r) { return r.sha; }); }
  // The request body of the composer, per kind.
  function cuerpo(st, m, mark) {
    var n = variaciones(st, m);
    if (st.kind === 'music') {
      return {
        model: m.id, mode: 'refs', prompt: st.mprompt, duration: largoFijo(m) ? m.maxDuration : st.mdur, resolution: 'MP3',
        instrumental: !!st.instrumental, seedMode: 'random', refs: shas(st.mrefs), count: n,
      };
    }
    if (st.kind === 'image') {
      var t = tarea(st, m);
      if (t === 'zona') {
        var b = { model: m.id, mode: 'refs', prompt: st.iprompt, aspectRatio: st.iratio, seedMode: 'random', refs: shas(st.irefs),
          region: st.izona ? { x: st.izona.x, y: st.izona.y, w: st.izona.w, h: st.izona.h } : null };
        if (mark && mark.mask) b.mask = mark.mask;
        b.count = n;
        return b;
      }
      if (t === 'capas') {
        return { model: m.id, mode: 'refs', prompt: '', aspectRatio: st.iratio, resolution: st.isize, seedMode: 'random',
          refs: shas(st.irefs), layers: cosas(st.icapas), count: 1 };
      }
      var img = { model: m.id, mode: 'refs', prompt: st.iprompt, aspectRatio: st.iratio, resolution: st.isize,
        seedMode: st.seedMode, seed: Number(st.seed) || 0, refs: shas(st.irefs), count: n };
      if (m.layers) img.transparent = !!st.itrans;
      return img;
    }
    var v = { model: m.id, mode: st.mode, prompt: st.prompt, duration: st.duration, aspectRatio: st.ratio, resolution: st.resolution,
      seedMode: st.seedMode, seed: Number(st.seed) || 0, generateAudio: !!st.audio, enhancePrompt: st.enhance };
    if (st.mode === 'frames') {
      v.firstFrame = st.first && st.first.sha ? st.first.sha : '';
      v.lastFrame = st.last && st.last.sha ? st.last.sha : '';
    } else {
      v.refs = shas(st.refs);
    }
    v.count = n;
    return v;
  }

  // What is stored of a reference.
  function refGuardada(r) {
    return r && { sha: r.sha, name: r.name, kind: r.kind, ext: r.ext, duration: r.duration, status: r.status, error: r.error };
  }
  function paraGuardar(st) {
    var o = Object.assign({}, st);
    ['refs', 'irefs', 'mrefs'].forEach(function (k) { o[k] = (st[k] || []).map(refGuardada); });
    o.first = refGuardada(st.first) || null;
    o.last = refGuardada(st.last) || null;
    return o;
  }
  // A stored draft over the defaults: references without a key or still uploading are dropped.
  function deGuardado(text) {
    var st = omision();
    var o = null;
    try { o = JSON.parse(text || 'null'); } catch (e) { o = null; }
    if (!o || typeof o !== 'object') return st;
    Object.keys(st).forEach(function (k) { if (o[k] !== undefined && o[k] !== null) st[k] = o[k]; });
    var buena = function (r) { return r && r.sha && r.status !== 'uploading'; };
    ['refs', 'irefs', 'mrefs'].forEach(function (k) {
      st[k] = Array.isArray(st[k]) ? st[k].filter(buena).map(refGuardada) : [];
    });
    st.first = buena(o.first) ? refGuardada(o.first) : null;
    st.last = buena(o.last) ? refGuardada(o.last) : null;
    if (['video', 'image', 'music'].indexOf(st.kind) < 0) st.kind = 'video';
    return st;
  }

  function activo(j) { return j.status === 'queued' || j.status === 'processing'; }
  function filtroDe(j) {
    if (activo(j)) return 'activas';
    if (j.status === 'succeeded') return 'listas';
    if (j.status === 'failed' || j.status === 'canceled') return 'fallidas';
    return '';
  }
  function cuentas(jobs) {
    var c = { todas: 0, activas: 0, listas: 0, fallidas: 0 };
    (jobs || []).forEach(function (j) { c.todas++; var f = filtroDe(j); if (f) c[f]++; });
    return c;
  }
  // The address the tile plays or shows, or ''.
  function fuente(j, ahora) {
    if (j.localPath && j.download === 'done') return '/api/jobs/' + encodeURIComponent(j.key) + '/media';
    if (j.status === 'succeeded' && j.provider === 'sand' && j.videoUrl) {
      var vence = Date.parse(j.urlExpiresAt || '');
      if (!isNaN(vence) && vence > (ahora == null ? Date.now() : ahora)) return j.videoUrl;
    }
    return '';
  }
  function firma(j, tiempo, ahora) {
    return [j.status, j.download || '', Math.floor((Number(j.progress) || 0) * 20), j.localPath || '', fuente(j, ahora) ? 1 : 0,
      j.errorCode || '', j.pollError || '', j.downloadError || '', j.seed == null ? '' : j.seed, tiempo || ''].join('|');
  }
  function textoFallo(j) {
    var t = FALLOS[j.errorCode] || j.errorMessage || 'La generación no se completó.';
    if (j.kind === 'music') return t.replace('este video', 'esta canción');
    if (j.kind === 'image') return t.replace('este video', 'esta imagen');
    return t;
  }
  function reloj(ms) {
    var s = Math.max(0, Math.floor(ms / 1000));
    var p = function (n) { return (n < 10 ? '0' : '') + n; };
    return p(Math.floor(s / 3600)) + ':' + p(Math.floor(s / 60) % 60) + ':' + p(s % 60);
  }

  var puro = {
    VIDEO_RATIOS: VIDEO_RATIOS, RESERVA: RESERVA, omision: omision, tipoDe: tipoDe, conVista: conVista, nombrePegado: nombrePegado,
    modelosDe: modelosDe, modeloDe: modeloDe, modeloInicial: modeloInicial, tieneKey: tieneKey, desde: desde, precioUnidad: precioUnidad,
    cosas: cosas, normalizar: normalizar, razon: razon, costo: costo, etiquetaBoton: etiquetaBoton, contador: contador, cuerpo: cuerpo,
    paraGuardar: paraGuardar, deGuardado: deGuardado, cuentas: cuentas, fuente: fuente, firma: firma, textoFallo: textoFallo,
    reloj: reloj, tarea: tarea,
  };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  // ---- The page ----

  var F = window.F;
  var esc = F.esc, $ = F.$, $$ = F.$$;
  // Through F at each call, so that a wrapper put there later (the tests') sees every call and notice.
  function api(path, opts) { return F.api(path, opts); }
  function toast(msg, kind, ms, action) { return F.toast(msg, kind, ms, action); }
  var ST = omision();
  var MARCA = null;    // the painted zone: { mask, overlay } (memory only)
  var GRANDE = false;  // whether the image of a region edit is large
  var VISTAS = {};     // local previews of references by id
  var FILTRO = 'todas';
  var TILES = {};      // drawn signature of each tile by job key
  var root = null;
  var guardarT = null;
  var enviando = false;
  var nextId = 1;

  function cfg() { return (F.S && F.S.config) || {}; }
  function modelo(kind) { return modeloDe(F.models, ST, kind); }
  function refsActuales() { return ST[campoRefs(ST.kind)]; }

  function guardar() {
    clearTimeout(guardarT);
    guardarT = setTimeout(function () {
      try { localStorage.setItem('brenk.draft', JSON.stringify(paraGuardar(ST))); } catch (e) { /* storage off */ }
    }, 250);
  }
  function cambio() { guardar(); pintarComposer(); }

  function vistaDe(r) {
    if (!r) return '';
    if (r.vid && VISTAS[r.vid]) return VISTAS[r.vid];
    return r.sha ? F.withT('/api/refs/' + encodeURIComponent(r.sha)) : '';
  }

  // ---- Composer ----

  // A segmented control; dato: its labels are values (sizes, ratios), never translated.
  function seg(attr, items, sel, dato) {
    return '<div class="segmentado" data-' + attr + (dato ? ' translate="no"' : '') + '>' + items.map(function (it) {
      var v = Array.isArray(it) ? it[0] : it, l = Array.isArray(it) ? it[1] : it;
      return '<button type="button" class="seg' + (String(v) === String(sel) ? ' on' : '') + '" data-v="' + esc(v) + '">' + esc(l) + '</button>';
    }).join('') + '</div>';
  }
  function fila(label, html) { return '<div class="gen-fila"><span class="gen-lbl">' + esc(label) + '</span>' + html + '</div>'; }

  function refHTML(r, i, donde) {
    var cls = 'gen-ref gen-ref-' + r.status;
    var img = r.kind === 'image' && conVista(r) ? '<img alt="" src="' + esc(vistaDe(r)) + '">'
      : '<span class="gen-ref-ico">' + F.icon(r.kind === 'audio' ? 'audio' : 'play') + '</span>';
    var estado = r.status === 'uploading' ? '<span class="gen-ref-est">' + F.barsHTML() + '</span>'
      : r.status === 'error' ? '<span class="gen-ref-est" data-tip="' + esc(r.error || '') + '">!</span>' : '';
    return '<div class="' + cls + '" draggable="true" data-i="' + i + '" data-donde="' + donde + '">' + img + estado +
      '<span class="gen-ref-nombre" translate="no">' + esc(r.name) + '</span>' +
      '<button type="button" class="btn btn-icon btn-sm" data-quitar="' + i + '" aria-label="Quitar">×</button></div>';
  }
  function refsHTML(list) {
    return '<div class="gen-refs" data-drop="refs">' + list.map(function (r, i) { return refHTML(r, i, 'refs'); }).join('') +
      '<button type="button" class="btn btn-sm" data-a="subir">Subir archivo</button>' +
      '<button type="button" class="btn btn-sm" data-a="biblio">De la biblioteca</button></div>';
  }
  function cuadroHTML(which, r) {
    var label = which === 'first' ? 'Primer fotograma' : 'Último fotograma';
    var cont = r ? refHTML(r, 0, which) : '<button type="button" class="btn btn-sm" data-a="subir-' + which + '">Subir imagen</button>' +
      '<button type="button" class="btn btn-sm" data-a="biblio-' + which + '">De la biblioteca</button>';
    return '<div class="gen-cuadro" data-drop="' + which + '"><span class="gen-lbl">' + esc(label) + '</span>' + cont + '</div>';
  }

  function pintarComposer() {
    if (!root) return;
    var m = modelo();
    normalizar(ST, m);
    var c = cfg();
    var t = tarea(ST, m);
    var kind = ST.kind;
    var h = seg('kind', [['video', 'Video'], ['image', 'Imagen'], ['music', 'Música']], kind);
    h += '<div class="gen-modelos">' + modelosDe(F.models, kind).concat(modelosDe(F.models, kind).length ? [] : [RESERVA]).map(function (x) {
      return '<button type="button" class="gen-modelo' + (x.id === m.id ? ' on' : '') + '" data-modelo="' + esc(x.id) + '">' +
        '<b translate="no">' + esc(x.name) + '</b><span translate="no">' + esc(PROVEEDORES[x.provider] || x.provider) + '</span>' +
        '<span class="gen-desde">' + (tieneKey(c, x) ? esc(desde(x)) : esc('Falta la key')) + '</span></button>';
    }).join('') + '</div>';
    if (kind === 'video') h += seg('mode', [['refs', 'Con referencias']].concat(m.frames ? [['frames', 'Desde fotogramas']] : []), ST.mode);
    if (kind === 'image' && m.layers) h += seg('itask', [['crear', 'Crear o editar'], ['zona', 'Corregir zona'], ['capas', 'Separar capas']], ST.itask);
    if (kind === 'video' && ST.mode === 'frames') {
      h += '<div class="gen-cuadros">' + cuadroHTML('first', ST.first) + cuadroHTML('last', ST.last) + '</div>';
    } else {
      h += refsHTML(refsActuales());
    }
    if (t === 'zona') {
      var z = ST.izona;
      h += '<div class="gen-zona"><button type="button" class="btn btn-sm" data-a="zona">Marcar la zona</button> <span class="muted" id="genZonaTxt">' +
        (z ? esc(Math.round(z.w * 100) + ' × ' + Math.round(z.h * 100) + ' % de la imagen') : '') + '</span></div>';
    }
    var campo = t === 'capas' ? 'icapas' : campoPrompt(kind);
    var ph = t === 'capas' ? 'Una cosa por línea: la persona, el letrero…' : 'Describe lo que quieres';
    h += '<textarea id="genPrompt" maxlength="' + MAX_PROMPT + '" rows="5" placeholder="' + esc(ph) + '">' + esc(ST[campo]) + '</textarea>';
    h += '<div class="gen-bajo"><span class="muted" id="genCuenta"></span>';
    if (kind === 'video' && ST.mode === 'frames' && m.provider !== 'google') h += '<span class="muted">' + esc('Opcional en este modo: el video parte de tus imágenes.') + '</span>';
    h += '</div>';
    if (kind === 'image' && m.layers && t === 'crear') h += fila('Fondo transparente', '<input type="checkbox" id="genTrans"' + (ST.itrans ? ' checked' : '') + '>');
    if (kind === 'video') {
      h += fila('Duración', '<input type="range" id="genDur" min="' + (m.minDuration || 1) + '" max="' + (ST.mode === 'frames' && ST.last && m.framesMaxDuration ? m.framesMaxDuration : m.maxDuration || 30) +
        '" value="' + ST.duration + '"> <span id="genDurTxt">' + esc(ST.duration + ' s') + '</span>');
    }
    if (kind === 'music') {
      if (largoFijo(m)) h += '<p class="muted">' + esc(m.name + ' siempre hace 30 segundos') + '</p>';
      else h += fila('Largo', seg('mdur', LARGOS.filter(function (l) { return !l[0] || l[0] <= m.maxDuration; }), ST.mdur));
      h += fila('Instrumental', '<input type="checkbox" id="genInstr"' + (ST.instrumental ? ' checked' : '') + '>');
    }
    if (kind === 'video') h += fila('Resolución', seg('resolution', m.resolutions || [], ST.resolution, true));
    if (kind === 'image' && t !== 'zona') h += fila('Tamaño', seg('isize', (m.resolutions || []).filter(function (s) { return t !== 'capas' || s === '1K' || s === '2K'; }), ST.isize, true));
    if (kind === 'video') h += fila('Proporción', seg('ratio', VIDEO_RATIOS.filter(function (r) { return !m.ratios || m.ratios.indexOf(r) >= 0; }), ST.ratio, true));
    if (kind === 'image' && t === 'crear') h += fila('Proporción', seg('iratio', m.ratios || [], ST.iratio, true));
    if (kind !== 'music' && !m.noSeed) {
      h += fila('Semilla', seg('seedMode', [['random', 'Aleatoria'], ['fixed', 'Fija']], ST.seedMode) +
        (ST.seedMode === 'fixed' ? ' <input type="number" id="genSeed" min="0" value="' + esc(ST.seed) + '">' : ''));
    }
    if (t !== 'capas') h += fila('Variaciones', seg('count', [1, 2, 3, 4], ST.count, true));
    if (kind === 'video') {
      h += fila('Audio', '<input type="checkbox" id="genAudio"' + (ST.audio ? ' checked' : '') + '>');
      if (m.audioAlways && !ST.audio) h += '<p class="muted">' + esc('Omni siempre genera sonido; Brenk quita la pista al guardar el video.') + '</p>';
      if (m.provider === 'sand') h += fila('Mejorar prompt', seg('enhance', [['auto', 'Auto'], ['on', 'Sí'], ['off', 'No']], ST.enhance));
    }
    h += '<div class="gen-costo"><b id="genCosto" translate="no"></b> <span class="muted" id="genDetalle" translate="no"></span></div>';
    h += '<button type="button" class="btn btn-primario" id="genEnviar"></button>';
    h += '<input type="file" id="genArchivo" hidden multiple>';
    $('#genComposer', root).innerHTML = h;
    pintarVivo();
  }

  // The parts that follow typing: the counter, the cost and the button.
  function pintarVivo() {
    if (!root || !$('#genEnviar', root)) return;
    var m = modelo();
    var c = costo(ST, m, GRANDE);
    $('#genCuenta', root).textContent = contador(ST, m);
    $('#genCosto', root).textContent = total(c.total);
    $('#genDetalle', root).textContent = c.count + ' × ' + c.que + ' · ' + precioUnidad(c.unit) + ' · ' + m.name;
    var b = $('#genEnviar', root);
    var r = razon(ST, m, cfg());
    b.textContent = enviando ? 'Enviando…' : etiquetaBoton(ST, m);
    b.classList.toggle('is-bloqueado', !!r);
    b.setAttribute('aria-disabled', r || enviando ? 'true' : 'false');
    if (r) b.dataset.tip = r; else delete b.dataset.tip;
  }

  // ---- References ----

  function subidaDe(list, entry) {
    entry.vid = nextId++;
    list.push(entry);
    return entry;
  }
  async function duracionDe(file) {
    return new Promise(function (resolve) {
      var url = URL.createObjectURL(file);
      var el = document.createElement(file.type.indexOf('audio') === 0 ? 'audio' : 'video');
      var fin = function (v) { clearTimeout(t); URL.revokeObjectURL(url); resolve(v); };
      var t = setTimeout(function () { fin(0); }, 8000);
      el.preload = 'metadata';
      el.onloadedmetadata = function () { fin(isFinite(el.duration) ? el.duration : 0); };
      el.onerror = function () { fin(0); };
      el.src = url;
    });
  }
  // The stored reference a request answers, into its entry; a failure marks it.
  async function recibir(entry, pedido) {
    try {
      var r = await pedido();
      if (r.uploadError) throw new Error(r.uploadError);
      entry.sha = r.sha;
      entry.ext = r.ext;
      entry.status = 'ok';
    } catch (e) {
      entry.status = 'error';
      entry.error = e.message;
      toast(e.message, 'err', 7000);
    }
    cambio();
    return entry;
  }
  function subir(entry, file) {
    return recibir(entry, async function () {
      var d = entry.kind === 'image' ? 0 : await duracionDe(file);
      entry.duration = d;
      var fd = new FormData();
      fd.append('file', file, entry.name);
      fd.append('duration', String(d));
      fd.append('sand', modelo().provider === 'sand' ? '1' : '0');
      return api('/api/assets', { method: 'POST', body: fd });
    });
  }
  // Files from the picker, a drop or a paste, into the list (or a frame slot).
  function agregarArchivos(files, donde) {
    var m = modelo();
    var hechos = [];
    files.forEach(function (file) {
      var kind = tipoDe(file.name);
      if (!kind) { toast(file.name + ': formato no soportado', 'err', 6000); return; }
      if (donde === 'first' || donde === 'last') {
        if (kind !== 'image') { toast('Los fotogramas deben ser imágenes', 'err', 6000); return; }
      } else if (kind !== 'image' && !m.refVideo) {
        toast(m.name + ' solo admite imágenes de referencia', 'err', 6000); return;
      }
      var entry = { name: file.name, kind: kind, ext: '.' + extDe(file.name), status: 'uploading', error: '', sha: '', duration: 0 };
      entry.vid = nextId++;
      if (kind === 'image' || kind === 'video') VISTAS[entry.vid] = URL.createObjectURL(file);
      if (donde === 'first' || donde === 'last') ST[donde] = entry;
      else refsActuales().push(entry);
      hechos.push(subir(entry, file));
    });
    cambio();
    return Promise.all(hechos);
  }
  function desdeBiblioteca(item, donde, list) {
    var entry = { name: item.name, kind: item.kind === 'video' || item.kind === 'audio' ? item.kind : 'image',
      ext: '.' + extDe(item.path), status: 'uploading', error: '', sha: '', duration: item.duration || 0 };
    if (donde === 'first' || donde === 'last') { entry.vid = nextId++; ST[donde] = entry; } else subidaDe(list || refsActuales(), entry);
    cambio();
    return recibir(entry, function () {
      return api('/api/library/to-ref', { json: { path: item.path, sand: modelo().provider === 'sand' } });
    });
  }
  async function elegirBiblioteca(donde) {
    var m = modelo();
    var kinds = donde === 'first' || donde === 'last' || !m.refVideo ? ['image'] : ['image', 'video', 'audio'];
    var items = await F.pickMedia('Elegir de la biblioteca', kinds, !(donde === 'first' || donde === 'last'));
    for (var i = 0; i < items.length; i++) await desdeBiblioteca(items[i], donde);
  }

  // ---- Region mark ----

  async function marcarZona() {
    var imgs = listas(ST.irefs).filter(function (r) { return r.kind === 'image'; });
    var img = imgs[0];
    if (!img || imgs.length !== 1 || !conVista(img)) {
      toast('Esta imagen no se puede mostrar aquí para marcarla. Conviértela a JPG o PNG.', 'err', 7000);
      return;
    }
    var src = vistaDe(img);
    var r = await F.editMask({
      src: src,
      title: 'Marca lo que quieres corregir',
      hint: 'Pinta encima o enciérralo con el rectángulo. Lo que quede fuera no se toca.',
      sugerir: async function () { return (await api('/api/elementos', { json: { sha: img.sha } })).elementos || []; },
      sugerirNota: 'Google revisa la imagen y propone el personaje, la cara, la ropa. Es un pedido aparte, de menos de US$ 0,02.',
    });
    if (!r) return;
    var medida = await new Promise(function (resolve) {
      var im = new Image();
      im.onload = function () { resolve(Math.max(im.naturalWidth, im.naturalHeight)); };
      im.onerror = function () { resolve(0); };
      im.src = src;
    });
    GRANDE = medida > LADO_GRANDE;
    MARCA = { mask: r.mask, overlay: r.overlay };
    ST.izona = { x: r.rect.x, y: r.rect.y, w: r.rect.w, h: r.rect.h, sha: img.sha };
    cambio();
  }

  // ---- Sending ----

  async function enviar() {
    var m = modelo();
    normalizar(ST, m);
    var r = razon(ST, m, cfg());
    if (enviando) return;
    if (r) {
      if (!subiendo(refsActuales())) toast(r, 'err', 6000);
      // Counted by the feedback watcher as a failed generation.
      if (F.feedback) { try { F.feedback.resultado('/api/generate', undefined, false); } catch (e) { console.warn(e); } }
      return;
    }
    var c = costo(ST, m, GRANDE);
    var n = c.count;
    if (n > 1 && tarea(ST, m) !== 'capas') {
      var ok = await F.confirmBox('¿Generar ' + n + ' ' + nombreCuenta(ST.kind, n) + '?',
        'Se crearán ' + n + ' ' + nombreCuenta(ST.kind, n) + ' de ' + c.que + ' con ' + m.name + '. Costo estimado: ' + total(c.total) +
        ', que se cobra en tu cuenta del proveedor.', 'Generar');
      if (!ok.ok) return;
    }
    enviando = true;
    pintarVivo();
    try {
      var res = await api('/api/generate', { json: cuerpo(ST, m, MARCA) });
      var jobs = (res && res.jobs) || [];
      toast(jobs.length > 1 ? jobs.length + ' generaciones enviadas.' : 'Generación enviada. La verás avanzar a la derecha.', 'ok');
      if (res && res.error) toast(res.error, 'err', 9000);
      FILTRO = 'todas';
      F.poll(true);
    } catch (e) {
      toast(e.message, 'err', 9000);
    } finally {
      enviando = false;
      pintarVivo();
    }
  }

  // ---- Gallery ----

  function nombreKind(j) { return j.kind === 'image' ? 'image' : j.kind === 'music' ? 'music' : 'video'; }
  function fuenteConToken(j) {
    var f = fuente(j);
    return f && f.indexOf('/api/') === 0 ? F.withT(f) : f;
  }
  function nombreArchivo(p) { return String(p || '').split('/').pop(); }

  function pantallaHTML(j) {
    if (activo(j)) {
      return '<div class="gen-pant gen-pant-activa"><span class="gen-reloj" data-desde="' + esc(j.createdAt) + '">' +
        reloj(Date.now() - Date.parse(j.createdAt)) + '</span><span>' + esc(ESTADOS[j.status]) + '</span></div>';
    }
    if (j.status === 'succeeded') {
      var src = fuenteConToken(j);
      if (src) {
        if (j.kind === 'image') return '<div class="gen-pant"><img alt="" src="' + esc(src) + '" data-ver></div>';
        if (j.kind === 'music') {
          var titulo = (j.duration === 30 ? 'Clip de 30 s' : 'Canción') + ' · ' + (j.instrumental ? 'Instrumental' : 'Con voz y letra');
          return '<div class="gen-pant gen-pant-audio"><span>' + esc(titulo) + '</span><audio controls preload="metadata" src="' + esc(src) + '"></audio></div>';
        }
        return '<div class="gen-pant"><video muted playsinline preload="metadata" src="' + esc(src) + '" data-ver></video></div>';
      }
      var txt = j.download === 'downloading' ? 'Descargando ' + (j.progress ? Math.round(j.progress * 100) + ' %' : '…')
        : j.download === 'pending' ? 'Preparando descarga…' : j.kind === 'image' ? 'Lista para guardar' : 'Listo para descargar';
      return '<div class="gen-pant gen-pant-vacia">' + esc(txt) + '</div>';
    }
    return '<div class="gen-pant gen-pant-fallo">' + esc(textoFallo(j)) + '</div>';
  }
  function accionesDe(j) {
    var a = [];
    var bajado = j.download === 'done' && j.localPath;
    if (activo(j)) a.push(['refresh', 'Actualizar']);
    if (j.status === 'succeeded' && !bajado && j.download !== 'pending' && j.download !== 'downloading') a.push(['download', 'Descargar']);
    if (bajado && j.kind === 'music') a.push(['letra', 'Letra'], ['musica', 'A la pista de música'], ['carpeta', 'Mostrar en la carpeta']);
    if (bajado && j.kind === 'image') a.push(['first', 'Como primer fotograma'], ['iref', 'Editar con ella'], ['capas', 'Separar en capas'], ['carpeta', 'Mostrar en la carpeta']);
    if (bajado && !j.kind) a.push(['editor', 'Al editor'], ['carpeta', 'Mostrar en la carpeta']);
    a.push(['reusar', 'Reutilizar'], ['quitar', 'Quitar']);
    return a;
  }
  function tileHTML(j) {
    var notas = '';
    if (j.pollError) notas = j.pollError;
    else if (j.download === 'error') notas = j.downloadError || 'No se pudo descargar';
    else if (j.origin === 'Claude') notas = 'Generado por Claude' + (j.requestId ? ' para un pedido' : '');
    var chips = [j.model || j.modelId];
    if (j.kind === 'music') chips.push(j.instrumental ? 'Instrumental' : 'Con voz');
    if (j.kind === 'image' && j.resolution) chips.push(j.layers && j.layers.length ? j.resolution + ' · ' + (j.layers.length + 1) + ' capas' : j.resolution);
    if (j.duration) chips.push(j.duration + ' s');
    if (j.aspectRatio && j.kind !== 'music') chips.push(j.aspectRatio);
    if (!j.kind && j.resolution && j.resolution !== '1080p') chips.push(j.resolution);
    if (j.mode === 'frames') chips.push(j.lastFrame ? 'Inicio y fin' : 'Desde imagen');
    if (j.refs && j.refs.length) chips.push(j.refs.length === 1 ? '1 referencia' : j.refs.length + ' referencias');
    if (!j.kind && !j.generateAudio) chips.push('Sin audio');
    chips.push(total(j.actualCost || j.estCost || 0));
    return '<article class="gen-tile gen-' + esc(j.status) + '" data-key="' + esc(j.key) + '">' + pantallaHTML(j) +
      (j.prompt ? '<p class="gen-tile-prompt" translate="no">' + esc(j.prompt) + '</p>' : '<p class="gen-tile-prompt">' + esc('Sin prompt (solo fotogramas)') + '</p>') +
      (notas ? '<p class="gen-nota">' + esc(notas) + '</p>' : '') +
      '<p class="muted gen-cuando">' + esc(F.whenText(j.createdAt)) + '</p>' +
      '<div class="gen-chips">' + chips.map(function (c, i) { return '<span class="chip"' + (i === 0 ? ' translate="no"' : '') + '>' + esc(c) + '</span>'; }).join('') + '</div>' +
      '<div class="gen-acciones">' + accionesDe(j).map(function (x) {
        return '<button type="button" class="btn btn-sm" data-acc="' + x[0] + '">' + esc(x[1]) + '</button>';
      }).join('') + '</div></article>';
  }
  function sonando(el) {
    var a = el && el.querySelector('audio');
    return !!(a && !a.paused && !a.ended);
  }
  function pintarGaleria() {
    if (!root) return;
    var jobs = (F.S && F.S.jobs) || [];
    var n = cuentas(jobs);
    var filtros = [['todas', 'Todas'], ['activas', 'En proceso'], ['listas', 'Listas'], ['fallidas', 'Fallidas']];
    var bar = $('#genFiltros', root);
    var barHTML = filtros.map(function (f) {
      return '<button type="button" class="seg' + (FILTRO === f[0] ? ' on' : '') + '" data-filtro="' + f[0] + '">' + esc(f[1]) + ' <b>' + n[f[0]] + '</b></button>';
    }).join('');
    if (bar.innerHTML !== barHTML) bar.innerHTML = barHTML;
    var lista = $('#genLista', root);
    var vis = jobs.filter(function (j) { return FILTRO === 'todas' || filtroDe(j) === FILTRO; });
    var vacio = $('#genVacio', root);
    vacio.hidden = vis.length > 0;
    vacio.textContent = jobs.length ? 'No hay generaciones en esta vista.' : 'Todavía no hay generaciones';
    var quedan = {};
    var antes = null;
    vis.forEach(function (j) {
      quedan[j.key] = true;
      var el = lista.querySelector('[data-key="' + CSS.escape(j.key) + '"]');
      var f = firma(j, F.whenText(j.createdAt));
      if (!el || (TILES[j.key] !== f && !sonando(el))) {
        var nuevo = document.createElement('div');
        nuevo.innerHTML = tileHTML(j);
        nuevo = nuevo.firstChild;
        if (el) el.replaceWith(nuevo); else lista.appendChild(nuevo);
        el = nuevo;
        TILES[j.key] = f;
      }
      var esperado = antes ? antes.nextSibling : lista.firstChild;
      if (esperado !== el) lista.insertBefore(el, esperado);
      antes = el;
    });
    Array.prototype.slice.call(lista.children).forEach(function (el) {
      if (!quedan[el.dataset.key]) { delete TILES[el.dataset.key]; el.remove(); }
    });
  }
  function tic() {
    if (!root) return;
    $$('.gen-reloj[data-desde]', root).forEach(function (el) {
      el.textContent = reloj(Date.now() - Date.parse(el.dataset.desde));
    });
  }

  function jobDe(key) { return ((F.S && F.S.jobs) || []).find(function (j) { return j.key === key; }); }
  function letraDe(j) {
    return api('/api/jobs/' + encodeURIComponent(j.key) + '/lyrics').then(function (r) {
      return (r && r.text) || 'Lyria no devolvió letra para esta canción.';
    }, function () { return 'No encontré la letra junto a la canción.'; });
  }
  function abrirVisor(j) {
    var src = fuenteConToken(j);
    if (!src) return;
    var datos = [['Modelo', j.model || j.modelId]];
    if (j.kind === 'image') datos.push(['Tamaño', j.resolution]); else if (j.duration) datos.push(['Duración', j.duration + ' s']);
    if (j.aspectRatio) datos.push(['Proporción', j.aspectRatio]);
    if (!j.kind && j.resolution) datos.push(['Resolución', j.resolution]);
    if (j.seed != null) datos.push(['Semilla', String(j.seed)]);
    if (!j.kind) datos.push(['Audio', j.generateAudio ? 'Sí' : 'No']);
    datos.push(['Costo', total(j.actualCost || j.estCost || 0) + (j.actualCost ? '' : ' (estimado)')]);
    datos.push(['Creado', F.whenText(j.createdAt)]);
    if (j.localPath) datos.push(['Archivo', nombreArchivo(j.localPath)]);
    if (j.layers && j.layers.length) datos.push((j.extra ? j.extra.length + 1 : j.layers.length + 1) + ' archivos en Imágenes. Aquí ves la primera: el fondo.');
    var acts = accionesDe(j).filter(function (a) { return a[0] !== 'letra'; }).map(function (a) {
      return { label: a[1], fn: function () { accion(j, a[0]); } };
    });
    var conLetra = j.kind === 'music' && !j.instrumental;
    F.openViewer(src, j.prompt, datos, acts, j.kind === 'image', conLetra, conLetra ? function () { return letraDe(j); } : null);
  }

  function reusar(j) {
    var kind = nombreKind(j);
    var refs = (j.refs || []).map(function (r) {
      return { sha: r.sha, name: r.name, kind: r.kind, ext: r.ext, duration: r.duration || 0, status: 'ok', error: '', vid: nextId++ };
    });
    ST.kind = kind;
    ST[campoModelo(kind)] = j.modelId;
    if (kind === 'music') {
      ST.mprompt = j.prompt || '';
      ST.mdur = j.duration || 0;
      ST.instrumental = !!j.instrumental;
      ST.mrefs = refs;
    } else if (kind === 'image') {
      ST.iprompt = j.prompt || '';
      ST.irefs = refs;
      if (j.aspectRatio) ST.iratio = j.aspectRatio;
      if (j.resolution) ST.isize = j.resolution;
      ST.itask = j.layers && j.layers.length ? 'capas' : j.region ? 'zona' : 'crear';
      if (j.layers && j.layers.length) ST.icapas = j.layers.join('\n');
      ST.izona = null;
      MARCA = null;
      ST.itrans = !!j.transparent;
    } else {
      ST.prompt = j.prompt || '';
      ST.mode = j.mode === 'frames' ? 'frames' : 'refs';
      ST.duration = j.duration || ST.duration;
      if (j.aspectRatio) ST.ratio = j.aspectRatio;
      if (j.resolution) ST.resolution = j.resolution;
      ST.audio = !!j.generateAudio;
      if (j.enhancePrompt) ST.enhance = j.enhancePrompt;
      ST.refs = ST.mode === 'refs' ? refs : [];
      var cuadro = function (r) { return r ? { sha: r.sha, name: r.name, kind: 'image', ext: r.ext, status: 'ok', error: '', vid: nextId++ } : null; };
      ST.first = cuadro(j.firstFrame);
      ST.last = cuadro(j.lastFrame);
    }
    if (j.seed != null && kind !== 'music') {
      ST.seedMode = 'fixed';
      ST.seed = j.seed;
      toast('Ajustes cargados con la semilla ' + j.seed + ' fija. Cámbiala a Aleatoria si quieres otra versión.', 'info', 7000);
    } else {
      ST.seedMode = 'random';
    }
    cambio();
  }

  async function quitar(j) {
    var que = j.kind === 'image' ? 'esta imagen' : j.kind === 'music' ? 'esta canción' : 'este video';
    var bajado = j.download === 'done' && j.localPath;
    var r = await F.confirmBox('¿Quitar ' + que + ' del historial?',
      activo(j) ? 'Sigue en proceso en el proveedor y se cobrará igual; solo dejarás de seguirlo aquí.' : 'Se quitará de esta lista.',
      'Quitar', true, bajado ? 'Mover el archivo a la papelera de Brenk' : '');
    if (!r.ok) return;
    try {
      await api('/api/jobs/' + encodeURIComponent(j.key) + (r.checked ? '?deleteFile=1' : ''), { method: 'DELETE' });
      F.poll(true);
    } catch (e) {
      toast(e.message, 'err', 7000);
    }
  }

  async function accion(j, a) {
    var item = { path: j.localPath, name: nombreArchivo(j.localPath).replace(/\.[^.]+$/, ''), kind: j.kind === 'image' ? 'image' : j.kind === 'music' ? 'audio' : 'video', duration: j.duration };
    try {
      switch (a) {
        case 'refresh': await api('/api/jobs/' + encodeURIComponent(j.key) + '/refresh', { method: 'POST' }); F.poll(true); break;
        case 'download': await api('/api/jobs/' + encodeURIComponent(j.key) + '/download', { method: 'POST' }); F.poll(true); break;
        case 'letra': abrirVisor(j); break;
        case 'musica': if (F.modules.editor) F.modules.editor.addMusic(j.localPath); break;
        case 'editor': if (F.modules.editor) F.modules.editor.addMedia(j.localPath, item.name); break;
        case 'carpeta': F.openPath('folder', j.localPath); break;
        case 'first': case 'iref': case 'capas': useLibraryItem(item, a); break;
        case 'reusar': reusar(j); break;
        case 'quitar': await quitar(j); break;
      }
    } catch (e) {
      toast(e.message, 'err', 7000);
    }
  }

  // ---- Hooks ----

  function modeloConCuadros() {
    var c = cfg();
    var actual = modelo('video');
    if (actual.frames && tieneKey(c, actual)) return actual.id;
    var m = modelosDe(F.models, 'video').find(function (x) { return x.frames && tieneKey(c, x); });
    return m ? m.id : actual.id;
  }
  async function useLibraryItem(item, use) {
    F.switchTab('generar');
    if (use === 'first') {
      ST.kind = 'video';
      ST.model = modeloConCuadros();
      ST.mode = 'frames';
      await desdeBiblioteca(item, 'first');
      return;
    }
    if (use === 'iref') {
      ST.kind = 'image';
      ST.itask = 'crear';
      await desdeBiblioteca(item, 'refs', ST.irefs);
      return;
    }
    if (use === 'zona' || use === 'capas') {
      ST.kind = 'image';
      ST.itask = use;
      ST.irefs = [];
      ST.izona = null;
      MARCA = null;
      var e = await desdeBiblioteca(item, 'refs', ST.irefs);
      if (use === 'zona' && e.status === 'ok') await marcarZona();
      return;
    }
    if (item.kind !== 'image' && ST.kind !== 'video') ST.kind = 'video';
    if (ST.kind === 'video') ST.mode = 'refs';
    await desdeBiblioteca(item, 'refs');
  }
  function prepararDesdeChat(panel, text) {
    var kind = panel === 'imagen' ? 'image' : 'video';
    var campo = campoPrompt(kind);
    if (text && ST[campo] && ST[campo] !== text) return false;
    F.switchTab('generar');
    ST.kind = kind;
    if (kind === 'image') ST.itask = 'crear';
    if (text) ST[campo] = text;
    cambio();
    if (!text) return true;
    var p = root && $('#genPrompt', root);
    return !!p && p.value === text;
  }

  // ---- Wiring ----

  function alClic(ev) {
    var t = ev.target;
    var b;
    if ((b = t.closest('[data-kind] [data-v]'))) { ST.kind = b.dataset.v; return cambio(); }
    if ((b = t.closest('[data-modelo]'))) { ST[campoModelo(ST.kind)] = b.dataset.modelo; return cambio(); }
    var grupo = t.closest('[data-mode],[data-itask],[data-mdur],[data-resolution],[data-isize],[data-ratio],[data-iratio],[data-seedmode],[data-count],[data-enhance]');
    if (grupo && (b = t.closest('[data-v]'))) {
      var campo = Object.keys(grupo.dataset)[0];
      if (campo === 'seedmode') campo = 'seedMode';
      var v = b.dataset.v;
      ST[campo] = campo === 'mdur' || campo === 'count' ? Number(v) : v;
      return cambio();
    }
    if ((b = t.closest('[data-quitar]'))) {
      var r = b.closest('.gen-ref');
      var donde = r.dataset.donde;
      if (donde === 'first' || donde === 'last') ST[donde] = null;
      else refsActuales().splice(Number(r.dataset.i), 1);
      return cambio();
    }
    if ((b = t.closest('[data-a]'))) {
      var a = b.dataset.a;
      if (a === 'zona') return marcarZona();
      if (a.indexOf('biblio') === 0) return elegirBiblioteca(a.split('-')[1] || 'refs');
      if (a.indexOf('subir') === 0) {
        var inp = $('#genArchivo', root);
        inp.dataset.donde = a.split('-')[1] || 'refs';
        inp.multiple = inp.dataset.donde === 'refs';
        inp.value = '';
        return inp.click();
      }
    }
    if (t.closest('#genEnviar')) return enviar();
    if ((b = t.closest('[data-filtro]'))) { FILTRO = b.dataset.filtro; return pintarGaleria(); }
    var tile = t.closest('.gen-tile');
    if (tile) {
      var j = jobDe(tile.dataset.key);
      if (!j) return;
      if ((b = t.closest('[data-acc]'))) return accion(j, b.dataset.acc);
      if (t.closest('[data-ver]')) return abrirVisor(j);
    }
  }
  function alEscribir(ev) {
    var t = ev.target;
    var m = modelo();
    if (t.id === 'genPrompt') {
      ST[tarea(ST, m) === 'capas' ? 'icapas' : campoPrompt(ST.kind)] = t.value;
      guardar();
      return pintarVivo();
    }
    if (t.id === 'genDur') { ST.duration = Number(t.value); $('#genDurTxt', root).textContent = ST.duration + ' s'; guardar(); return pintarVivo(); }
    if (t.id === 'genSeed') { ST.seed = Number(t.value) || 0; return guardar(); }
  }
  function alCambiar(ev) {
    var t = ev.target;
    if (t.id === 'genArchivo') return agregarArchivos(Array.prototype.slice.call(t.files || []), t.dataset.donde || 'refs');
    var campos = { genTrans: 'itrans', genInstr: 'instrumental', genAudio: 'audio' };
    if (campos[t.id]) { ST[campos[t.id]] = t.checked; return cambio(); }
    if (t.id === 'genDur') { ST.duration = Number(t.value); return cambio(); }
  }
  function alPegar(ev) {
    if (ev.target.id !== 'genPrompt') return;
    var files = Array.prototype.slice.call((ev.clipboardData && ev.clipboardData.files) || []);
    if (!files.length) return;
    ev.preventDefault();
    var ms = Date.now();
    files = files.map(function (f, i) {
      var n = nombrePegado(f.name, ms, i);
      return n === f.name ? f : new File([f], n, { type: f.type || 'image/png' });
    });
    var donde = 'refs';
    if (ST.kind === 'video' && ST.mode === 'frames') { donde = ST.first ? 'last' : 'first'; files = files.slice(0, 1); }
    agregarArchivos(files, donde);
  }
  var arrastrado = null;
  function wireArrastre(box) {
    box.addEventListener('dragstart', function (ev) {
      var r = ev.target.closest && ev.target.closest('.gen-ref');
      arrastrado = r && r.dataset.donde === 'refs' ? Number(r.dataset.i) : null;
      if (arrastrado != null && ev.dataTransfer) ev.dataTransfer.setData('text/plain', 'ref');
    });
    box.addEventListener('dragover', function (ev) { if (ev.target.closest && ev.target.closest('[data-drop]')) ev.preventDefault(); });
    box.addEventListener('drop', function (ev) {
      var zona = ev.target.closest && ev.target.closest('[data-drop]');
      if (!zona) return;
      ev.preventDefault();
      var files = Array.prototype.slice.call((ev.dataTransfer && ev.dataTransfer.files) || []);
      if (files.length) { arrastrado = null; return agregarArchivos(files, zona.dataset.drop); }
      var sobre = ev.target.closest('.gen-ref');
      if (arrastrado != null && zona.dataset.drop === 'refs') {
        var list = refsActuales();
        var de = arrastrado;
        var a = sobre ? Number(sobre.dataset.i) : list.length - 1;
        var mov = list.splice(de, 1)[0];
        list.splice(a, 0, mov);
        arrastrado = null;
        cambio();
      }
    });
  }

  function init() {
    root = document.getElementById('pane-generar');
    if (!root) return;
    try { ST = deGuardado(localStorage.getItem('brenk.draft')); } catch (e) { ST = omision(); }
    root.innerHTML = '<div class="gen"><section class="gen-composer" id="genComposer"></section>' +
      '<section class="gen-galeria"><div class="segmentado" id="genFiltros"></div><p class="vacio" id="genVacio" hidden></p><div class="gen-lista" id="genLista"></div></section></div>';
    root.addEventListener('click', alClic);
    root.addEventListener('input', alEscribir);
    root.addEventListener('change', alCambiar);
    root.addEventListener('paste', alPegar);
    root.addEventListener('keydown', function (ev) {
      if (ev.target.id === 'genPrompt' && ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey)) { ev.preventDefault(); enviar(); }
    });
    wireArrastre(root);
    setInterval(tic, 1000);
    F.onState(function () { pintarGaleria(); pintarVivo(); });
  }
  function ready() {
    if (!ST.model) ST.model = modeloInicial(cfg());
    pintarComposer();
    pintarGaleria();
  }
  function refresh() { pintarComposer(); pintarGaleria(); }

  F.modules.generar = {
    init: init, ready: ready, refresh: refresh, useLibraryItem: useLibraryItem, prepararDesdeChat: prepararDesdeChat,
    state: function () { return ST; },
  };
})();
