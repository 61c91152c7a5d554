// The style window (F.openEstilos) and the Library's view "Efectos y
// estilos": the list of styles and its actions, a style made with Claude,
// and the list loaded again after a refresh whose rev moved.
(function () {
  'use strict';
  var F = window.F;
  var C = F.estilos.comun;

  // ---- The style window and the library's view ----

  var enc = encodeURIComponent;
  C.ultima = null;     // the last list answered
  var vistaBib = null;   // the library view's element while it shows
  var revVisto = null;   // the state's rev last seen

  function copia(v) { return JSON.parse(JSON.stringify(v)); }
  function baseDe(slug) { return new URL('/estilos/' + enc(slug) + '/estilo.json', location.href).href; }
  function todos() { return (C.ultima && C.ultima.estilos) || []; }
  function infoDe(slug) { return todos().find(function (x) { return x.slug === slug; }) || null; }
  function nombreDe(slug) { var i = infoDe(slug); return i ? i.nombre : slug; }

  // Reloads the list and repaints whatever shows it.
  function recargar(force) {
    return C.cargar(force).then(function (r) {
      C.ultima = r;
      pintarListas();
      return r;
    }, function (e) {
      F.toast(e.message, 'err', 7000);
      return null;
    });
  }

  var LEAD = 'Un estilo decide cómo se ven los componentes, los subtítulos y las animaciones de Claude: colores, fuentes, placas y movimiento. Los de Brenk no se cambian; duplícalos para tener uno tuyo.';

  function botonesHTML() {
    return '<div class="est-botones"><button class="btn btn-primario" data-a="claude">' + esc('Crear con Claude desde mi marca') + '</button>' +
      '<button class="btn" data-a="importar">' + esc('Importar un estilo') + '</button>' +
      '<input type="file" class="est-importar" accept=".brenkestilo,.zip" hidden></div>';
  }

  function tarjetaHTML(info) {
    var mio = info.origen === 'mio', s = esc(info.slug);
    var cab;
    if (info.lamina && !info.laminaVieja) {
      cab = '<button class="est-lamina" data-a="ver" data-s="' + s + '" aria-label="' + esc('Ver la lámina') + '"><img alt="" loading="lazy" src="' + esc(info.lamina) + '"></button>';
    } else {
      var col = info.colores || {};
      cab = '<div class="est-lamina est-muestras">' + ['superficie', 'acento', 'acento2', 'acento3', 'resaltado'].filter(function (k) { return col[k]; })
        .map(function (k) { return '<i style="background:' + esc(col[k]) + '"></i>'; }).join('') +
        (mio ? '<span class="est-prep">' + esc('Preparando la lámina…') + '</span>' : '') + '</div>';
    }
    var sub = '';
    if (info.lenguaje) sub += '<span translate="no">' + esc(info.lenguaje) + '</span>';
    if (info.basado) sub += '<span> · a partir de </span><span translate="no">' + esc(nombreDe(info.basado)) + '</span>';
    var chip = mio ? C.chipRevision(info) : null;
    var acts = mio
      ? '<button class="btn btn-sm btn-primario" data-a="editar" data-s="' + s + '">' + esc('Editar') + '</button>' +
        '<button class="btn btn-sm" data-a="duplicar" data-s="' + s + '">' + esc('Duplicar') + '</button>' +
        '<button class="btn btn-sm" data-a="exportar" data-s="' + s + '">' + esc('Exportar') + '</button>' +
        '<button class="btn-icono" data-a="borrar" data-s="' + s + '" data-tip="' + esc('Mover a la papelera') + '" aria-label="' + esc('Mover a la papelera') + '">' + icon('papelera') + '</button>'
      : '<button class="btn btn-sm btn-primario" data-a="duplicar" data-s="' + s + '">' + esc('Duplicar para editar') + '</button>' +
        '<button class="btn btn-sm" data-a="exportar" data-s="' + s + '">' + esc('Exportar') + '</button>';
    return '<article class="est-card" data-slug="' + s + '">' + cab +
      '<div class="est-nombre"><b translate="no">' + esc(info.nombre) + '</b> <span class="est-version" translate="no">' + esc(info.version || '') + '</span></div>' +
      (sub ? '<div class="est-familia">' + sub + '</div>' : '') +
      (info.linea ? '<p class="est-linea" translate="no">' + esc(info.linea) + '</p>' : '') +
      (chip ? '<span class="chip ' + (chip.mal ? 'chip-warn' : 'chip-run') + ' est-chip" data-tip="' + esc(chip.tip) + '">' + esc(chip.texto) + '</span>' : '') +
      '<div class="est-acts">' + acts + '</div></article>';
  }

  function listaHTML() {
    if (!C.ultima) return '<p class="ayuda">' + esc('Cargando los estilos…') + '</p>';
    var mios = todos().filter(function (x) { return x.origen === 'mio'; });
    var suyos = todos().filter(function (x) { return x.origen !== 'mio'; });
    return '<section class="est-sec"><h3>' + esc('Mis estilos') + '</h3>' + (mios.length
      ? '<div class="est-grid est-mios">' + mios.map(tarjetaHTML).join('') + '</div>'
      : '<p class="vacio est-vacio">' + esc('Todavía no tienes estilos propios. Duplica uno de Brenk para retocarlo, o pídele a Claude que cree el de tu marca.') + '</p>') +
      '</section><section class="est-sec"><h3>' + esc('De Brenk') + '</h3><div class="est-grid est-brenk">' + suyos.map(tarjetaHTML).join('') + '</div></section>';
  }

  function contenedores() {
    var out = [];
    var d = $('#estilosDlg');
    if (d && d.open) out.push($('.est-lista', d));
    if (vistaBib && vistaBib.isConnected) out.push($('.est-lista', vistaBib));
    return out.filter(Boolean);
  }
  function pintarListas() {
    contenedores().forEach(function (el) { el.innerHTML = listaHTML(); });
  }

  // One handler for the buttons of the window and of the library's view.
  function cablear(root) {
    root.onclick = function (ev) {
      var b = ev.target.closest('[data-a]');
      if (!b || !root.contains(b)) return;
      var slug = b.dataset.s, info = slug ? infoDe(slug) : null;
      switch (b.dataset.a) {
        case 'claude': crearConClaude(); break;
        case 'importar': $('.est-importar', root).click(); break;
        case 'ver': if (info) verLamina(info); break;
        case 'editar': C.abrirEditor(slug); break;
        case 'duplicar': duplicar(info || { slug: slug, nombre: slug }); break;
        case 'exportar': exportar(slug); break;
        case 'borrar': borrar(info || { slug: slug }); break;
      }
    };
    var inp = $('.est-importar', root);
    inp.onchange = function () {
      var f = inp.files && inp.files[0];
      inp.value = '';
      if (f) importar(f);
    };
  }

  async function openEstilos() {
    await recargar(true);
    var d = $('#estilosDlg');
    d.innerHTML = '<header class="dlg-cab"><h2>' + esc('Estilos') + '</h2><button class="btn-icono" data-cerrar="" aria-label="' + esc('Cerrar') + '">' + icon('cerrar') + '</button></header>' +
      '<div class="dlg-cuerpo"><p class="ayuda est-lead">' + esc(LEAD) + '</p>' + botonesHTML() + '<div class="est-lista"></div></div>';
    cablear(d);
    F.openDialog(d);
    pintarListas();
  }

  var herramientaBib = {
    key: 'estilos', icon: 'pincel', name: 'Efectos y estilos', title: 'Efectos y estilos',
    show: function (el) {
      vistaBib = el;
      el.innerHTML = '<div class="est-vista"><p class="ayuda">' + esc('Los estilos deciden cómo se ven tus efectos, títulos y subtítulos. Duplica uno de Brenk para hacerlo tuyo.') + '</p>' +
        botonesHTML() + '<div class="est-lista"></div></div>';
      cablear(el.firstChild);
      pintarListas();
      recargar(false);
    },
    refresh: function () { recargar(false); },
    hide: function () { vistaBib = null; },
  };

  function verLamina(info) {
    F.openViewer(info.lamina, info.nombre + (info.linea ? '. ' + info.linea : ''), [
      ['Familia', info.lenguaje || '—'], ['Versión', info.version || ''], ['Origen', info.origen === 'mio' ? 'Mis estilos' : 'Brenk'],
    ], [], true);
  }

  async function duplicar(info) {
    var nombre = await F.promptBox('Nombre del estilo nuevo', info.nombre ? info.nombre + ' (mío)' : 'Mi estilo');
    if (nombre === null) return;
    var r;
    try { r = await F.api('/api/estilos/duplicar', { json: { slug: info.slug, nombre: nombre } }); } catch (e) { F.toast(e.message, 'err', 7000); return; }
    await recargar(true);
    C.abrirEditor(r.slug);
  }

  // Saves bytes through the page's download: the window keeps them in the
  // download folder.
  function descargar(blob, nombre) {
    var url = URL.createObjectURL(blob);
    var a = document.createElement('a');
    a.href = url;
    a.download = nombre;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }

  async function exportar(slug) {
    var zip;
    try { zip = await F.api('/api/estilos/' + enc(slug) + '/exportar', { blob: true }); } catch (e) { F.toast(e.message || 'no se pudo exportar', 'err', 7000); return; }
    if (!zip) { F.toast('no se pudo exportar', 'err', 7000); return; }
    descargar(zip, slug + '.brenkestilo');
    F.toast('Exportado como ' + slug + '.brenkestilo (en Descargas)', 'ok');
  }

  async function importar(file) {
    var r;
    try {
      r = await F.api('/api/estilos/importar', { method: 'POST', body: file, headers: { 'Content-Type': 'application/zip' } });
    } catch (e) { F.toast(e.message, 'err', 7000); return; }
    F.toast('Estilo importado: ' + r.nombre, 'ok');
    recargar(true);
  }

  async function borrar(info) {
    var c = await F.confirmBox('¿Borrar «' + (info.nombre || info.slug) + '»?',
      'Va a la papelera de Brenk. Los componentes que ya lo usan siguen igual, con su copia.', 'Borrar', true);
    if (!c.ok) return;
    try { await F.api('/api/estilos/' + enc(info.slug), { method: 'DELETE' }); } catch (e) { F.toast(e.message, 'err', 7000); return; }
    recargar(true);
  }

  // ---- Create with Claude ----

  var TIPOS_MARCA = '.pdf,.png,.jpg,.jpeg,.webp,.svg,.txt,.md,.ttf,.otf,.woff2,.woff';

  function leerDataURL(file) {
    return new Promise(function (ok, mal) {
      var fr = new FileReader();
      fr.onload = function () { ok(fr.result); };
      fr.onerror = function () { mal(fr.error || new Error('no se pudo leer ' + file.name)); };
      fr.readAsDataURL(file);
    });
  }

  function crearConClaude() {
    var d = $('#estiloClaudeDlg');
    var tenidos = [];
    d.innerHTML = '<header class="dlg-cab"><h2>' + esc('Crear un estilo con Claude') + '</h2><button class="btn-icono" data-cerrar="" aria-label="' + esc('Cerrar') + '">' + icon('cerrar') + '</button></header>' +
      '<div class="dlg-cuerpo">' +
      '<label class="campo"><span>' + esc('Nombre del estilo') + '</span><input id="ecNombre" maxlength="60"></label>' +
      '<div class="campo"><span>' + esc('Manual y archivos de marca') + '</span><input type="file" id="ecArchivos" multiple accept="' + TIPOS_MARCA + '">' +
      '<ul class="est-archivos" id="ecLista"></ul></div>' +
      '<label class="campo"><span>' + esc('Partir de') + '</span><select id="ecBase"><option value="">' + esc('El más parecido (lo elige Claude)') + '</option>' +
      todos().map(function (x) { return '<option value="' + esc(x.slug) + '" translate="no">' + esc(x.nombre) + '</option>'; }).join('') + '</select></label>' +
      '<label class="campo"><span>' + esc('Qué quieres') + '</span><textarea id="ecNotas" rows="3" placeholder="' + esc('Opcional') + '"></textarea></label></div>' +
      '<footer class="dlg-pie"><button class="btn" data-cerrar="">' + esc('Cancelar') + '</button><button class="btn btn-primario" id="ecEnviar">' + esc('Pedírselo a Claude') + '</button></footer>';
    var lista = $('#ecLista', d);
    var pintar = function () {
      lista.innerHTML = tenidos.map(function (f, i) {
        return '<li><span translate="no">' + esc(f.name) + '</span> <span class="card-meta">' + esc(sizeText(f.size)) + '</span>' +
          '<button class="btn-icono" data-quitar="' + i + '" aria-label="' + esc('Quitar') + '">' + icon('cerrar') + '</button></li>';
      }).join('');
    };
    lista.onclick = function (ev) {
      var b = ev.target.closest('[data-quitar]');
      if (b) { tenidos.splice(Number(b.dataset.quitar), 1); pintar(); }
    };
    var inp = $('#ecArchivos', d);
    inp.onchange = async function () {
      var nuevos = [].slice.call(inp.files || []).map(function (f) { return { name: f.name, size: f.size, file: f }; });
      inp.value = '';
      var r = C.admitirArchivos(tenidos, nuevos);
      r.avisos.forEach(function (a) { F.toast(a, 'err', 6000); });
      for (var i = tenidos.length; i < r.lista.length; i++) {
        try { r.lista[i].data = await leerDataURL(r.lista[i].file); } catch (e) { F.toast(e.message, 'err', 6000); }
      }
      tenidos = r.lista.filter(function (f) { return f.data; });
      pintar();
    };
    var enviar = $('#ecEnviar', d);
    enviar.onclick = async function () {
      var nombre = $('#ecNombre', d).value.trim(), notas = $('#ecNotas', d).value.trim();
      if (!nombre) { F.toast('Ponle un nombre al estilo', 'err'); return; }
      if (!tenidos.length && !notas) { F.toast('Adjunta tu manual o archivos de marca, o describe el estilo', 'err'); return; }
      enviar.disabled = true;
      var r;
      try {
        r = await F.api('/api/requests', { json: { kind: 'estilo', run: true, estilo: {
          nombre: nombre, base: $('#ecBase', d).value, notas: notas,
          archivos: tenidos.map(function (f) { return { nombre: f.name, data: f.data }; }) } } });
      } catch (e) { enviar.disabled = false; F.toast(e.message, 'err', 8000); return; }
      enviar.disabled = false;
      d.close();
      var req = r.request || {};
      if (r.runError) F.toast('El pedido se guardó, pero Claude Code no arrancó: ' + r.runError, 'err', 9000);
      else F.toast('Claude empezó a crear el estilo. Aparecerá en Mis estilos.', 'ok', 8000, { label: 'Ver pedido', fn: function () { F.switchTab('claude', { request: req.id }); } });
      F.poll(true);
    };
    F.openDialog(d);
  }

  // After a refresh whose rev moved, the list is loaded again at once when
  // the window, the library's view or the project editor shows it.
  function alRev(S) {
    if (!S || S.rev === revVisto) return;
    revVisto = S.rev;
    if (contenedores().length || F.tab === 'editor') recargar(false);
  }

  Object.assign(C, {
    enc: enc, copia: copia, baseDe: baseDe, todos: todos, infoDe: infoDe, nombreDe: nombreDe,
    recargar: recargar,
  });
  Object.assign(F.estilos, {
    alCambiar: function () { recargar(true); },
    nombreDe: nombreDe,
  });
  F.openEstilos = openEstilos;
  F.bibliotecaTools = (F.bibliotecaTools || []).concat([herramientaBib]);
  F.onState(alRev);
  setTimeout(function () {
    C.cargar().then(function (r) { C.ultima = r; pintarListas(); }, function () { /* shown by whoever asks */ });
  }, 800);
})();
