// The Biblioteca tab: the media of the work folder by folder, a detail panel
// for one file, imports by drop or picker (one request per drop), and the
// hand-offs to the editor, the generation tab, a work request and the desktop.
// Its view "Buscar sonidos" searches Openverse, downloads a sound into Audios
// and plays it from there; the detail of a downloaded audio shows its licence.
// Other modules add views to the rail through F.bibliotecaTools: records of
// key, icon, name, title and show(el, arg) / refresh() / hide().
(function () {
  'use strict';

  var B = {
    items: [],
    folder: '',
    selected: null,
    loading: false,
    lastRev: -1,
    toolShown: '',
    toolArg: null,
    busca: '',
  };
  var root = null;
  // The Openverse search: what was asked, the page shown, the downloads under
  // way, and what is stored about each downloaded file (null: nothing).
  var SON = { q: '', cat: 'efectos', dur: '', todas: false, pagina: null, buscando: false, error: '', bajando: {}, info: {} };

  function folders() { return (F.S.config && F.S.config.folders) || []; }
  function folderDef(key) { return folders().find(function (f) { return f.key === key; }) || null; }
  function folderName(key) { var f = folderDef(key); return f ? f.name : key; }
  function tools() { return F.bibliotecaTools || []; }
  function toolOf(key) { return tools().find(function (x) { return x.key === key; }) || null; }
  function isFilm(key) { var f = folderDef(key); return !!f && f.kind === 'film'; }
  function isWorkFolder(key) { return !!key && !!folderDef(key); }
  function sinExt(name) { var i = String(name).lastIndexOf('.'); return i > 0 ? name.slice(0, i) : name; }
  function selItem() { return B.items.find(function (it) { return it.path === B.selected; }) || null; }

  // ---- Loading ----
  async function load(force) {
    if (B.loading) return;
    if (!force && B.lastRev === F.S.rev) return;
    B.loading = true;
    B.lastRev = F.S.rev;
    try {
      var r = await api('/api/library');
      B.items = (r && r.items) || [];
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    } finally {
      B.loading = false;
    }
    draw();
  }

  // ---- Drawing ----
  function count(key) {
    if (isFilm(key)) return (F.S.films || []).length;
    return B.items.filter(function (it) { return it.folder === key; }).length;
  }
  function railHTML() {
    var entry = function (key, ico, name, n) {
      return '<button class="bib-f' + (B.folder === key ? ' on' : '') + '" data-f="' + esc(key) + '">' +
        (ico ? '<svg class="ico" aria-hidden="true"><use href="#i-' + esc(ico) + '"></use></svg>' : '') +
        '<span>' + esc(name) + '</span>' + (n === null ? '' : '<span class="bib-n">' + n + '</span>') + '</button>';
    };
    return '<h3>Carpetas</h3>' + entry('', 'biblioteca', 'Todo', B.items.length) +
      folders().map(function (f) { return entry(f.key, f.kind === 'audio' ? 'audio' : 'carpeta', f.name, count(f.key)); }).join('') +
      '<hr>' + entry('openverse', 'audio', 'Buscar sonidos', null) +
      tools().map(function (t) { return entry(t.key, t.icon, t.name, null); }).join('') +
      '<hr><button class="btn btn-sm" id="bibAbrir">Abrir en el gestor de archivos</button>';
  }
  function cardHTML(it) {
    var img = it.kind === 'audio' ? '<div class="card-ico">' + icon('audio') + '</div>'
      : '<img loading="lazy" alt="" data-quitar-si-falla src="' + esc(thumbURL(it.path)) + '">';
    return '<button class="card' + (it.path === B.selected ? ' sel' : '') + '" data-path="' + esc(it.path) + '">' +
      '<div class="card-img">' + img + (it.duration ? '<span class="dur">' + esc(fmtTime(it.duration, 0)) + '</span>' : '') + '</div>' +
      '<div class="card-name" translate="no">' + esc(it.name) + '</div>' +
      '<div class="card-meta">' + esc(folderName(it.folder)) + ' · ' + esc(whenText(it.mod)) + '</div></button>';
  }
  function filmsHTML(q) {
    var films = (F.S.films || []).filter(function (f) { return !q || String(f.title || f.name || '').toLowerCase().indexOf(q) >= 0; });
    if (!films.length) return '<div class="vacio"><p>Aún no hay películas</p><button class="btn" id="bibIrFilm">Ir a AI Film</button></div>';
    return films.map(function (f) {
      var out = f.output || f.rendered || '';
      var img = out ? '<img loading="lazy" alt="" data-quitar-si-falla src="' + esc(thumbURL(out)) + '">' : '';
      return '<button class="card" data-film="' + esc(f.id || f.name) + '"><div class="card-img">' + img + '</div>' +
        '<div class="card-name" translate="no">' + esc(f.title || f.name || '') + '</div>' +
        '<div class="card-meta">' + esc(out ? 'Renderizada' : 'Sin renderizar') + (f.style ? ' · ' + esc(f.style) : '') + '</div></button>';
    }).join('');
  }
  function gridHTML() {
    var q = B.busca.trim().toLowerCase();
    if (isFilm(B.folder)) return filmsHTML(q);
    var vis = B.items.filter(function (it) {
      return (!B.folder || it.folder === B.folder) && (!q || String(it.name).toLowerCase().indexOf(q) >= 0);
    });
    if (vis.length) return vis.map(cardHTML).join('');
    return '<div class="vacio"><p>' + (q ? 'Nada coincide con la búsqueda' : 'Esta carpeta está vacía') + '</p>' +
      '<p>Arrastra archivos aquí para importarlos.</p></div>';
  }
  function title() {
    if (B.folder === 'openverse') return 'Sonidos de Openverse';
    var t = toolOf(B.folder);
    if (t) return t.title || t.name;
    return B.folder ? folderName(B.folder) : 'Todo';
  }
  function detailHTML() {
    var it = selItem();
    if (!it) return '';
    var src = esc(mediaURL(it.path));
    var prev = it.kind === 'video' ? '<video id="bibPrev" controls preload="metadata" src="' + src + '"></video>'
      : it.kind === 'image' ? '<img id="bibPrev" alt="" src="' + src + '">'
        : '<audio id="bibPrev" controls preload="metadata" src="' + src + '"></audio>';
    var fila = function (k, v) { return '<dt>' + esc(k) + '</dt><dd>' + esc(v) + '</dd>'; };
    var mod = it.mod ? new Date(it.mod).toLocaleString(F.locale()) : '';
    var datos = fila('Carpeta', folderName(it.folder)) +
      (it.width && it.height ? fila('Resolución', it.width + '×' + it.height) : '') +
      (it.duration ? fila('Duración', fmtTime(it.duration, 1)) : '') +
      fila('Tamaño', sizeText(it.size)) + (mod ? fila('Modificado', mod) : '');
    var acts = ({
      video: [['editor', 'Llevar al editor'], ['claude', 'Pedir un cambio a Claude'], ['extraer', 'Extraer el audio']],
      image: [['first', 'Usar como primer fotograma'], ['ref', 'Usar como referencia'], ['iref', 'Editar con Nano Banana'],
        ['zona', 'Corregir una zona'], ['capas', 'Separar en capas'], ['editor', 'Agregar al editor como imagen fija']],
      audio: [['musica', 'Agregar como música al proyecto abierto']],
    }[it.kind] || []).concat([['file', 'Abrir con otra aplicación'], ['folder', 'Mostrar en la carpeta'],
      ['rename', 'Renombrar'], ['trash', 'Mover a la papelera']]);
    return '<div class="bib-prev">' + prev + '</div><h3 translate="no">' + esc(it.name) + '</h3><dl>' + datos + '</dl>' +
      '<div class="bib-acts">' + acts.map(function (a, i) {
        return '<button class="btn' + (i === 0 ? ' btn-primario' : '') + '" data-act="' + a[0] + '">' + esc(a[1]) + '</button>';
      }).join('') + '</div>';
  }

  function draw() {
    if (!root) return;
    $('#bibRail', root).innerHTML = railHTML();
    $('#bibTitle', root).textContent = title();
    var t = toolOf(B.folder);
    var sonido = B.folder === 'openverse';
    $('#bibBuscar', root).hidden = !!t || sonido;
    $('#bibImportar', root).hidden = !!t || sonido;
    var grid = $('#bibGrid', root);
    grid.classList.toggle('bib-vista', !!t || sonido);
    if (B.toolShown && B.toolShown !== B.folder) {
      var prev = toolOf(B.toolShown);
      if (prev && prev.hide) { try { prev.hide(); } catch (e) { console.warn(e); } }
      B.toolShown = '';
    }
    if (t) {
      if (B.toolShown !== t.key) {
        B.toolShown = t.key;
        var arg = B.toolArg;
        B.toolArg = null;
        grid.innerHTML = '';
        try { t.show(grid, arg); } catch (e) { console.warn(e); }
      } else if (t.refresh) {
        try { t.refresh(); } catch (e) { console.warn(e); }
      }
    } else if (!sonido) {
      grid.innerHTML = gridHTML();
    } else if (!grid.querySelector('.bib-sonidos')) {
      grid.innerHTML = sonidosHTML();
      sonidosEventos(grid);
      drawSonidos();
    }
    if (!selItem()) B.selected = null;
    var det = $('#bibDetalle', root);
    var prevEl = $('#bibPrev', det);
    if (!prevEl || prevEl.dataset.path !== B.selected) {
      det.innerHTML = detailHTML();
      var p = $('#bibPrev', det);
      if (p) p.dataset.path = B.selected;
      var sel = selItem();
      if (sel && sel.kind === 'audio') licenciaDe(sel);
    }
    det.hidden = !B.selected;
  }

  function openFolder(key) {
    if (B.folder === key) return;
    if (B.folder === 'openverse') pausePreview();
    B.folder = key;
    B.selected = null;
    draw();
  }
  function pausePreview() {
    if (!root) return;
    root.querySelectorAll('#bibPrev, #bibGrid audio').forEach(function (p) { if (p.pause) p.pause(); });
  }

  // ---- Openverse sounds ----
  // The licence's name as the credits write it.
  function licenciaNombre(s) {
    var code = String(s.license || '');
    if (code === 'cc0') return 'CC0';
    if (code === 'pdm') return 'Dominio público';
    var name = 'CC ' + code.toUpperCase() + ' ' + (s.licenseVersion || '');
    return code === 'sampling+' || code === 'nc-sampling+' ? name : name.trim();
  }
  function licenciaHTML(s) {
    var name = licenciaNombre(s);
    return '<span' + (s.license === 'pdm' ? '' : ' translate="no"') + '>' + esc(name) + '</span>';
  }
  function sonidosHTML() {
    var opt = function (v, label, cur) { return '<option value="' + esc(v) + '"' + (v === cur ? ' selected' : '') + '>' + esc(label) + '</option>'; };
    return '<div class="bib-sonidos">' +
      '<form class="son-busca" id="sonForm">' +
      '<input type="search" id="sonQ" placeholder="Lluvia, pasos, aplausos…" maxlength="200" value="' + esc(SON.q) + '">' +
      '<select id="sonCat" aria-label="Categoría">' + opt('efectos', 'Efectos', SON.cat) + opt('musica', 'Música', SON.cat) +
      opt('cualquiera', 'Cualquiera', SON.cat) + '</select>' +
      '<select id="sonDur" aria-label="Duración">' + opt('', 'Cualquier duración', SON.dur) + opt('muy-corta', 'Muy corta', SON.dur) +
      opt('corta', 'Corta', SON.dur) + opt('media', 'Media', SON.dur) + opt('larga', 'Larga', SON.dur) + '</select>' +
      '<label class="son-todas"><input type="checkbox" id="sonTodas"' + (SON.todas ? ' checked' : '') + '> Todas las licencias</label>' +
      '<button class="btn btn-primario" id="sonBuscar">Buscar</button></form>' +
      '<div id="sonRes"></div></div>';
  }
  function sonidoHTML(s) {
    var bajando = !!SON.bajando[s.id];
    var acts = s.path
      ? '<audio controls preload="none" src="' + esc(mediaURL(s.path)) + '"></audio>' +
        '<button class="btn btn-sm" data-son-ed="' + esc(s.path) + '">Llevar al editor</button>'
      : '<button class="btn btn-sm btn-primario" data-son-dl="' + esc(s.id) + '"' + (bajando ? ' disabled' : '') + '>' +
        (bajando ? 'Descargando…' : 'Descargar') + '</button>';
    return '<div class="son-card" data-son="' + esc(s.id) + '">' +
      '<div class="son-tit" translate="no">' + esc(s.title) + '</div>' +
      '<div class="son-meta">' + (s.creator ? '<span translate="no">' + esc(s.creator) + '</span> · ' : '') + licenciaHTML(s) +
      (s.duration ? ' · <span translate="no">' + esc(fmtTime(s.duration, 0)) + '</span>' : '') + '</div>' +
      '<div class="son-marcas"><span class="son-marca">' + (s.needsCredit ? 'Pide crédito' : 'Sin crédito obligatorio') + '</span>' +
      '<span class="son-marca">' + (s.commercial ? 'Uso comercial' : 'Sin uso comercial') + '</span></div>' +
      '<div class="son-acts">' + acts + '</div></div>';
  }
  function sonidosResHTML() {
    if (SON.buscando) return '<div class="vacio"><p>Buscando…</p></div>';
    if (SON.error) return '<div class="vacio"><p>' + esc(SON.error) + '</p></div>';
    var pg = SON.pagina;
    if (!pg) return '<div class="vacio"><p>Busca efectos y música con licencia abierta en Openverse.</p></div>';
    if (!pg.results.length) return '<div class="vacio"><p>Openverse no encontró sonidos para esa búsqueda.</p></div>';
    return '<p class="son-total">' + pg.total + (pg.total === 1 ? ' sonido' : ' sonidos') + '</p>' +
      '<div class="son-lista">' + pg.results.map(sonidoHTML).join('') + '</div>' +
      '<div class="son-pags"><button class="btn btn-sm" data-son-pag="' + (pg.page - 1) + '"' + (pg.page <= 1 ? ' disabled' : '') + '>Anterior</button>' +
      '<span translate="no">' + pg.page + ' / ' + Math.max(pg.page, pg.pages) + '</span>' +
      '<button class="btn btn-sm" data-son-pag="' + (pg.page + 1) + '"' + (pg.page >= pg.pages ? ' disabled' : '') + '>Siguiente</button></div>';
  }
  function drawSonidos() {
    var res = root && $('#sonRes', root);
    if (res) res.innerHTML = sonidosResHTML();
  }
  async function buscarSonidos(page) {
    var q = $('#sonQ', root).value.trim();
    if (!q) { $('#sonQ', root).focus(); return; }
    SON.q = q;
    SON.cat = $('#sonCat', root).value;
    SON.dur = $('#sonDur', root).value;
    SON.todas = $('#sonTodas', root).checked;
    SON.buscando = true;
    SON.error = '';
    drawSonidos();
    var qs = 'q=' + encodeURIComponent(q) + '&category=' + encodeURIComponent(SON.cat) + '&length=' + encodeURIComponent(SON.dur) +
      '&page=' + (page || 1) + (SON.todas ? '&all=1' : '');
    try {
      var r = await api('/api/sounds/search?' + qs);
      SON.pagina = { total: r.total || 0, page: r.page || 1, pages: r.pages || 0, results: r.results || [] };
    } catch (e) {
      SON.pagina = null;
      SON.error = e.message;
    } finally {
      SON.buscando = false;
    }
    drawSonidos();
  }
  async function bajarSonido(id) {
    if (SON.bajando[id]) return;
    SON.bajando[id] = true;
    drawSonidos();
    try {
      var s = await api('/api/sounds/download', { json: { id: id } });
      SON.info[s.path] = s;
      if (SON.pagina) SON.pagina.results.forEach(function (x) { if (x.id === id) x.path = s.path; });
      F.toast('Guardado en Audios', 'ok');
      B.lastRev = -1;
      load(true);
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    } finally {
      delete SON.bajando[id];
    }
    drawSonidos();
  }
  // The licence line of a downloaded audio, once its record is known.
  async function licenciaDe(it) {
    if (SON.info[it.path] === undefined) {
      try {
        var r = await api('/api/sounds/info?path=' + encodeURIComponent(it.path));
        SON.info[it.path] = (r && r.sound) || null;
      } catch (e) {
        return;
      }
    }
    var s = SON.info[it.path];
    var dl = root && $('#bibDetalle dl', root);
    if (!s || !dl || B.selected !== it.path || $('.bib-licencia', dl)) return;
    dl.insertAdjacentHTML('beforeend', '<dt class="bib-licencia">Licencia</dt><dd class="bib-licencia">' + licenciaHTML(s) +
      (s.creator ? ' · <span translate="no">' + esc(s.creator) + '</span>' : '') + ' · ' +
      (s.needsCredit ? 'Pide crédito' : 'Sin crédito obligatorio') + '</dd>');
  }
  function sonidosEventos(grid) {
    $('#sonForm', grid).onsubmit = function (ev) { ev.preventDefault(); buscarSonidos(1); };
    $('#sonRes', grid).onclick = function (ev) {
      var b = ev.target.closest('button');
      if (!b || b.disabled) return;
      if (b.dataset.sonDl) bajarSonido(b.dataset.sonDl);
      else if (b.dataset.sonEd && F.modules.editor) F.modules.editor.addSound(b.dataset.sonEd);
      else if (b.dataset.sonPag) buscarSonidos(Number(b.dataset.sonPag));
    };
  }

  // ---- Actions ----
  async function importFiles(files) {
    files = Array.prototype.slice.call(files || []);
    if (!files.length) return;
    var fd = new FormData();
    files.forEach(function (f) { fd.append('file', f, f.name); });
    // The notice of the import under way stays until its answer, and no longer.
    var importando = F.toast('Importando ' + files.length + (files.length === 1 ? ' archivo…' : ' archivos…'), 'info', 600000);
    var q = isWorkFolder(B.folder) && !isFilm(B.folder) ? '?folder=' + encodeURIComponent(B.folder) : '';
    try {
      var r = await api('/api/library/import' + q, { method: 'POST', body: fd }).finally(importando);
      var got = (r && r.items) || [];
      // A file that cannot be played is kept but told, never counted as imported.
      var malos = got.filter(function (it) { return it.aviso; });
      var n = got.length - malos.length;
      if (n || !malos.length) F.toast(n === 1 ? '1 archivo importado' : n + ' archivos importados', 'ok');
      malos.forEach(function (it) { F.toast(it.aviso, 'err', 7000); });
      if (got.length === 1) B.selected = got[0].path;
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    }
    await load(true);
  }

  async function rename(it) {
    var name = await promptBox('Nuevo nombre', sinExt(it.name));
    if (!name) return;
    try {
      var r = await api('/api/library/rename', { json: { path: it.path, name: name } });
      B.selected = r.path;
      F.toast('Renombrado', 'ok');
    } catch (e) {
      F.toast(e.message, 'err', 7000);
      return;
    }
    await load(true);
  }

  async function trash(it) {
    var c = await confirmBox('¿Mover a la papelera?',
      'El archivo irá a la carpeta papelera de la carpeta oculta .brenk; de ahí puedes recuperarlo.', 'Mover a la papelera', true);
    if (!c.ok) return;
    try {
      await api('/api/library/trash', { json: { path: it.path } });
      B.selected = null;
    } catch (e) {
      F.toast(e.message, 'err', 7000);
      return;
    }
    await load(true);
  }

  async function openOn(what, path) {
    try {
      await api('/api/open', { json: { what: what, path: path || '' } });
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    }
  }

  function pedirCambio(it) {
    var c = F.modules.claude;
    if (!c || !c.openNote) return;
    var p = root && $('#bibPrev', root);
    var t = p && isFinite(p.currentTime) ? p.currentTime : 0;
    var fin = it.duration ? Math.min(it.duration, t + 3) : t + 3;
    c.openNote({
      target: { type: 'media', path: it.path, name: it.name },
      range: { from: Math.max(0, t - 1), to: fin },
      frame: { kind: 'media', path: it.path, t: t },
    });
  }

  function act(a) {
    var it = selItem();
    if (!it) return;
    var ed = F.modules.editor;
    var gen = F.modules.generar;
    switch (a) {
      case 'editor': if (ed) ed.addMedia(it.path, sinExt(it.name)); break;
      case 'musica': if (ed) ed.addMusic(it.path); break;
      case 'claude': pedirCambio(it); break;
      case 'extraer': B.toolArg = it.path; openFolder('extraer'); break;
      case 'first': case 'ref': case 'iref': case 'zona': case 'capas':
        if (gen && gen.useLibraryItem) gen.useLibraryItem(it, a);
        break;
      case 'file': case 'folder': openOn(a, it.path); break;
      case 'rename': rename(it); break;
      case 'trash': trash(it); break;
    }
  }

  function abrirCarpeta() {
    if (isWorkFolder(B.folder)) openOn('dir', folderName(B.folder));
    else openOn('workspace', '');
  }

  // ---- Layout and events ----
  function build() {
    root = $('#pane-biblioteca');
    if (!root) return;
    root.innerHTML = '<div class="bib">' +
      '<nav class="bib-rail" id="bibRail"></nav>' +
      '<div class="bib-main" id="bibMain"><header class="bib-cab"><h2 id="bibTitle">Todo</h2>' +
      '<input type="search" id="bibBuscar" placeholder="Buscar por nombre">' +
      '<button class="btn btn-primario" id="bibImportar">Importar archivos</button>' +
      '<input type="file" id="bibArchivos" multiple hidden></header>' +
      '<div class="grid bib-grid" id="bibGrid"></div>' +
      '<div class="bib-drop" id="bibDrop" hidden>Suelta para importar a la biblioteca</div></div>' +
      '<aside class="bib-det" id="bibDetalle" hidden></aside></div>';
    $('#bibRail', root).onclick = function (ev) {
      if (ev.target.closest('#bibAbrir')) return abrirCarpeta();
      var b = ev.target.closest('[data-f]');
      if (b) openFolder(b.dataset.f);
    };
    $('#bibBuscar', root).oninput = function (ev) { B.busca = ev.target.value; draw(); };
    var input = $('#bibArchivos', root);
    $('#bibImportar', root).onclick = function () { input.click(); };
    input.onchange = function () { var fs = input.files; importFiles(fs).then(function () { input.value = ''; }); };
    var grid = $('#bibGrid', root);
    grid.onclick = function (ev) {
      if (ev.target.closest('#bibIrFilm')) return switchTab('claude');
      var film = ev.target.closest('[data-film]');
      if (film) return switchTab('claude', film.dataset.film);
      var c = ev.target.closest('.card[data-path]');
      if (!c || B.selected === c.dataset.path) return;
      B.selected = c.dataset.path;
      draw();
    };
    grid.ondblclick = function (ev) {
      var c = ev.target.closest('.card[data-path]');
      var it = c && B.items.find(function (x) { return x.path === c.dataset.path; });
      if (it && it.kind === 'video' && F.modules.editor) F.modules.editor.addMedia(it.path, sinExt(it.name));
    };
    $('#bibDetalle', root).onclick = function (ev) {
      var b = ev.target.closest('[data-act]');
      if (b) act(b.dataset.act);
    };
    // Nested drag events are counted so the overlay leaves only with the drag.
    var main = $('#bibMain', root);
    var drop = $('#bibDrop', root);
    var dentro = 0;
    var conArchivos = function (ev) { return ev.dataTransfer && Array.prototype.indexOf.call(ev.dataTransfer.types || [], 'Files') >= 0; };
    main.addEventListener('dragenter', function (ev) {
      if (!conArchivos(ev)) return;
      ev.preventDefault();
      dentro++;
      drop.hidden = false;
    });
    main.addEventListener('dragover', function (ev) { if (conArchivos(ev)) ev.preventDefault(); });
    main.addEventListener('dragleave', function () {
      dentro = Math.max(0, dentro - 1);
      if (!dentro) drop.hidden = true;
    });
    main.addEventListener('drop', function (ev) {
      ev.preventDefault();
      dentro = 0;
      drop.hidden = true;
      if (ev.dataTransfer && ev.dataTransfer.files && ev.dataTransfer.files.length) importFiles(ev.dataTransfer.files);
    });
  }

  F.modules.biblioteca = {
    init: function () {
      build();
      F.onState(function () { if (F.tab === 'biblioteca') load(false); });
    },
    // arg: a folder key, or { herramienta, video } to open a tool view
    // (with the video it starts from), or { ver } to show one file.
    show: function (arg) {
      if (arg && typeof arg === 'object') {
        if (arg.ver) { F.modules.biblioteca.reveal(arg.ver); return; }
        if (arg.herramienta) { B.toolArg = arg.video || null; B.toolShown = ''; arg = arg.herramienta; }
      }
      if (typeof arg === 'string' && arg !== B.folder) { B.folder = arg; B.selected = null; }
      load(true);
    },
    hide: function () { pausePreview(); },
    items: function () { return B.items; },
    reload: function () { B.lastRev = -1; return load(true); },
    reveal: async function (path) {
      await load(true);
      var it = B.items.find(function (x) { return x.path === path; });
      B.folder = it ? it.folder : '';
      B.selected = it ? it.path : null;
      if (F.tab !== 'biblioteca') switchTab('biblioteca');
      else draw();
    },
    state: B,
  };
})();
