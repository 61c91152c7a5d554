// The style editor's font picker (F.estilos.abrirSelector): the catalogue
// by category and search, the person's own fonts, and a family chosen for
// one of the style's roles.
(function () {
  'use strict';
  var F = window.F;
  var C = F.estilos.comun;

  // ---- The font picker ----

  var P = { rol: 'titulo', q: '', cat: '', total: 0, seq: 0, parecida: null, familias: [], muestra: '', caras: {}, nCara: 0, mias: [] };
  var observador = null, pausa = null;

  function etiquetaRol(r) { var x = C.ROLES.find(function (y) { return y[0] === r; }); return x ? x[1] : r; }
  function etiquetaCat(k) { var x = C.CATEGORIAS.find(function (y) { return y[0] === k; }); return x ? x[1] : k; }

  function abrirSelector(rol) {
    if (!F.estilos.editor()) return;
    P.rol = rol || 'titulo';
    P.q = '';
    P.cat = C.categoriaDeRol(P.rol);
    if (!P.muestra) P.muestra = String(F.estilos.editor().estilo.nombre || '').trim() || 'Así se ve tu marca';
    var d = $('#catFuentesDlg');
    d.innerHTML = '<header class="dlg-cab"><h2>' + esc('Tipografías') + '</h2><button class="btn-icono" data-cerrar="" aria-label="' + esc('Cerrar') + '">' + icon('cerrar') + '</button></header>' +
      '<div class="dlg-cuerpo"><p class="tf-cab"><span>Para el estilo «</span><span translate="no">' + esc(C.nombreEd()) + '</span><span>», rol</span> ' +
      '<select id="tfRol">' + C.opciones(C.ROLES.map(function (r) { return [r[0], r[1]]; }), P.rol) + '</select></p>' +
      '<div class="est-botones"><input type="search" id="tfBuscar" placeholder="' + esc('Buscar por nombre') + '"><input id="tfMuestra" placeholder="' + esc('Texto de muestra') + '" value="' + esc(P.muestra) + '"></div>' +
      '<div class="segmentado tf-cats" id="tfCats">' + C.CATEGORIAS.map(function (c) { return '<button data-v="' + c[0] + '">' + esc(c[1]) + '</button>'; }).join('') + '</div>' +
      '<div class="est-botones" id="tfBarraMias" hidden><button class="btn btn-sm" id="tfAgregar">' + esc('Agregar mis fuentes') + '</button>' +
      '<input type="file" id="tfArchivos" multiple accept=".ttf,.otf,.woff2,.woff,.zip" hidden></div>' +
      '<p class="ayuda" id="tfCuenta"></p><div class="tf-lista" id="tfLista"></div>' +
      '<button class="btn" id="tfMas" hidden>' + esc('Ver más') + '</button></div>';
    if (observador) observador.disconnect();
    observador = typeof IntersectionObserver === 'function' ? new IntersectionObserver(function (vistos) {
      vistos.forEach(function (v) {
        if (!v.isIntersecting) return;
        observador.unobserve(v.target);
        cargarCara(v.target);
      });
    }, { root: $('#tfLista', d), rootMargin: '200px' }) : null;
    $('#tfRol', d).onchange = function () { P.rol = this.value; buscar(); };
    $('#tfBuscar', d).oninput = function () {
      P.q = this.value;
      clearTimeout(pausa);
      pausa = setTimeout(buscar, C.PAUSA_BUSQUEDA);
    };
    $('#tfMuestra', d).oninput = function () {
      P.muestra = this.value;
      $$('.tf-muestra', d).forEach(function (el) { el.textContent = P.muestra || el.dataset.nombre; });
    };
    $('#tfCats', d).onclick = function (ev) {
      var b = ev.target.closest('[data-v]');
      if (!b) return;
      P.cat = b.dataset.v;
      buscar();
    };
    $('#tfMas', d).onclick = function () { pagina(P.seq); };
    $('#tfAgregar', d).onclick = function () { $('#tfArchivos', d).click(); };
    $('#tfArchivos', d).onchange = function () {
      var fs = [].slice.call(this.files || []);
      this.value = '';
      agregarMias(fs);
    };
    d.ondragover = function (ev) { ev.preventDefault(); };
    d.ondrop = function (ev) {
      ev.preventDefault();
      var fs = [].slice.call((ev.dataTransfer && ev.dataTransfer.files) || []).filter(function (f) { return /\.(ttf|otf|woff2|woff|zip)$/i.test(f.name); });
      if (fs.length) agregarMias(fs);
    };
    $('#tfLista', d).onclick = function (ev) {
      var b = ev.target.closest('button');
      if (!b) return;
      if (b.dataset.usar !== undefined) usar(b);
      else if (b.dataset.fontshare) abrirFontshare(b.dataset.fontshare);
    };
    F.openDialog(d);
    buscar();
  }

  // A new search: the list emptied, from the start, its own sequence number.
  function buscar() {
    clearTimeout(pausa);
    var d = $('#catFuentesDlg');
    P.familias = [];
    P.total = 0;
    P.parecida = null;
    var seq = ++P.seq;
    F.setSeg($('#tfCats', d), P.cat);
    $('#tfLista', d).innerHTML = '';
    $('#tfMas', d).hidden = true;
    $('#tfBarraMias', d).hidden = P.cat !== 'mias' && P.cat !== 'fontshare';
    if (P.cat === 'mias') return listaMias(seq);
    if (P.cat === 'fontshare') return listaFontshare(seq);
    return pagina(seq);
  }

  function pesoRol() { var f = F.estilos.editor() && F.estilos.editor().estilo.fuentes[P.rol]; return f && f.peso; }

  function muestraHTML(clave, nombre, url, peso) {
    return '<div class="tf-muestra" translate="no" data-clave="' + esc(clave) + '" data-url="' + esc(url) + '" data-peso="' + esc(peso) +
      '" data-nombre="' + esc(nombre) + '">' + esc(P.muestra || nombre) + '</div>';
  }

  function tarjetaFamilia(fam) {
    var peso = C.pesoOfrecido(fam, pesoRol(), P.rol, P.parecida);
    var url = F.withT('/api/fuentes/catalogo/archivo?familia=' + C.enc(fam.nombre) + '&peso=' + peso);
    var par = P.parecida && (P.parecida.familias || []).indexOf(fam.nombre) >= 0;
    var pista = par && P.parecida.pistas && P.parecida.pistas[fam.nombre];
    var datos = [(fam.categorias || []).map(etiquetaCat).join(', '), C.textoPesos(fam), fam.autor || ''].filter(Boolean);
    return '<div class="tf-card">' + muestraHTML('c:' + fam.nombre + '|' + peso, fam.nombre, url, peso) +
      (par ? '<span class="chip chip-run"><span>Parecida a </span><span translate="no">' + esc(P.parecida.fuente) + (pista ? ': ' + esc(pista) : '') + '</span></span>' : '') +
      '<div class="tf-nombre" translate="no">' + esc(fam.nombre) + '</div><div class="card-meta" translate="no">' + esc(datos.join(' · ')) + '</div>' +
      '<button class="btn btn-sm btn-primario" data-usar="" data-familia="' + esc(fam.nombre) + '" data-peso="' + peso + '">' + esc('Usar') + '</button></div>';
  }

  function mostrar(html) {
    var d = $('#catFuentesDlg'), lista = $('#tfLista', d);
    var caja = document.createElement('div');
    caja.innerHTML = html;
    [].slice.call(caja.children).forEach(function (el) {
      lista.appendChild(el);
      var m = $('.tf-muestra', el);
      if (m && observador) observador.observe(m);
      else if (m) cargarCara(m);
    });
  }

  async function pagina(seq) {
    var d = $('#catFuentesDlg');
    var desde = P.familias.length;
    var r;
    try {
      r = await F.api('/api/fuentes/catalogo?q=' + C.enc(P.q.trim()) + '&cat=' + C.enc(P.cat) + '&desde=' + desde + '&n=' + C.POR_PAGINA);
    } catch (e) {
      if (seq === P.seq) F.toast(e.message, 'err', 7000);
      return;
    }
    if (seq !== P.seq || !d.open) return;
    var nuevas = (r && r.familias) || [];
    P.total = (r && r.total) || 0;
    P.parecida = (r && r.parecida) || null;
    P.familias = P.familias.concat(nuevas);
    mostrar(nuevas.map(tarjetaFamilia).join(''));
    $('#tfCuenta', d).textContent = C.lineaCatalogo(P.q, P.total, P.parecida, function (n) { return num(n, 0); });
    $('#tfMas', d).hidden = P.familias.length >= P.total;
  }

  async function traerMias() {
    var r = await F.api('/api/fuentes/mias');
    P.mias = (r && r.fuentes) || [];
    return P.mias;
  }

  async function listaMias(seq) {
    var d = $('#catFuentesDlg'), mias;
    try { mias = await traerMias(); } catch (e) { F.toast(e.message, 'err', 7000); return; }
    if (seq !== P.seq) return;
    var vis = C.filtrarMias(mias, P.q);
    mostrar(vis.map(function (f) {
      var url = F.withT('/api/fuentes/mias/archivo?archivo=' + C.enc(f.archivo));
      return '<div class="tf-card">' + muestraHTML('m:' + f.archivo, f.familia || f.archivo, url, '') +
        '<div class="tf-nombre" translate="no">' + esc(f.familia || '') + '</div><div class="card-meta" translate="no">' + esc(f.archivo) + ' · ' +
        Math.max(1, Math.round((f.tamano || 0) / 1024)) + ' KB</div>' +
        '<button class="btn btn-sm btn-primario" data-usar="" data-archivo="' + esc(f.archivo) + '" data-familia="' + esc(f.familia || f.archivo) + '">' + esc('Usar') + '</button></div>';
    }).join(''));
    $('#tfCuenta', d).textContent = mias.length ? vis.length + ' de tus fuentes'
      : 'Todavía no tienes fuentes propias. Agrega la de tu marca con el botón de arriba.';
  }

  async function listaFontshare(seq) {
    var d = $('#catFuentesDlg'), r, mias;
    try { r = await F.api('/api/fuentes/fontshare'); mias = await traerMias(); } catch (e) { F.toast(e.message, 'err', 7000); return; }
    if (seq !== P.seq) return;
    var q = P.q.trim().toLowerCase();
    var tengo = {};
    mias.forEach(function (f) { tengo[String(f.familia || '').toLowerCase()] = true; });
    mostrar(((r && r.fuentes) || []).filter(function (f) { return !q || String(f.nombre).toLowerCase().indexOf(q) >= 0; }).map(function (f) {
      return '<div class="tf-card"><div class="tf-nombre" translate="no">' + esc(f.nombre) + '</div><p class="card-meta">' + esc(f.nota || '') + '</p>' +
        '<div class="card-meta"><span>' + esc(etiquetaCat(f.categoria)) + '</span> · <span translate="no">Fontshare</span></div>' +
        (tengo[String(f.nombre).toLowerCase()] ? '<span class="chip chip-ok">' + esc('Ya está en Mis fuentes') + '</span>'
          : '<button class="btn btn-sm" data-fontshare="' + esc(f.slug) + '">' + esc('Bajar de Fontshare') + '</button>') + '</div>';
    }).join(''));
    $('#tfCuenta', d).textContent = 'Gratis también para videos comerciales (licencia ITF), pero Tolvane no puede traerlas: ábrela en Fontshare, bájala y suelta el .zip en «Mis fuentes».';
  }

  // A card's sample face, fetched once per family (or own file) and weight
  // under a family name reserved before the fetch; a failure frees the entry.
  function cargarCara(el) {
    var clave = el.dataset.clave;
    if (!clave || typeof FontFace === 'undefined') return;
    var c = P.caras[clave];
    if (!c) {
      var familia = 'tf-cara-' + (++P.nCara);
      var desc = el.dataset.peso ? { weight: String(el.dataset.peso) } : {};
      c = P.caras[clave] = { familia: familia, carga: new FontFace(familia, 'url(' + JSON.stringify(el.dataset.url) + ')', desc).load().then(function (face) {
        document.fonts.add(face);
        return familia;
      }) };
      c.carga.catch(function () { if (P.caras[clave] === c) delete P.caras[clave]; });
    }
    c.carga.then(function (familia) {
      el.style.fontFamily = '"' + familia + '"';
      if (el.dataset.peso) el.style.fontWeight = el.dataset.peso;
      el.classList.add('tf-lista-cara');
    }, function () {
      el.textContent = 'No se pudo bajar la muestra';
      el.classList.add('tf-falla');
    });
  }

  async function usar(b) {
    if (!F.estilos.editor()) return;
    var label = b.textContent, familia = b.dataset.familia;
    b.textContent = 'Bajando…';
    b.disabled = true;
    var r;
    try {
      r = b.dataset.archivo
        ? await F.api('/api/estilos/' + C.enc(F.estilos.editor().slug) + '/fuente-mia', { json: { archivo: b.dataset.archivo } })
        : await F.api('/api/estilos/' + C.enc(F.estilos.editor().slug) + '/fuente-catalogo', { json: { familia: familia, peso: Number(b.dataset.peso) } });
    } catch (e) {
      b.textContent = label;
      b.disabled = false;
      F.toast(e.message, 'err', 7000);
      return;
    }
    if (!F.estilos.editor()) return;
    if (F.estilos.editor().archivos.indexOf(r.archivo) < 0) F.estilos.editor().archivos.push(r.archivo);
    F.estilos.editor().fuentesVersion[r.archivo] = (F.estilos.editor().fuentesVersion[r.archivo] || 0) + 1;
    var rol = F.estilos.editor().estilo.fuentes[P.rol];
    F.estilos.editor().estilo.fuentes[P.rol] = Object.assign({}, rol && typeof rol === 'object' ? rol : {}, { archivo: r.archivo }, r.peso ? { peso: r.peso } : {});
    F.estilos.editor().sucio = true;
    $('#catFuentesDlg').close();
    C.pintarEditor();
    C.reconstruir();
    F.toast(familia + ' quedó en «' + etiquetaRol(P.rol) + '». Guarda el estilo para conservarla.', 'ok', 6000);
  }

  async function agregarMias(files) {
    for (var i = 0; i < files.length; i++) {
      var f = files[i];
      try {
        var r = await F.api('/api/fuentes/mias?nombre=' + C.enc(f.name), { method: 'POST', body: f, headers: { 'Content-Type': 'application/octet-stream' } });
        F.toast(C.textoAgregadas(f.name, (r && r.fuentes) || []), 'ok');
      } catch (e) {
        F.toast(f.name + ': ' + e.message, 'err', 7000);
      }
    }
    P.cat = 'mias';
    buscar();
  }

  async function abrirFontshare(slug) {
    try { await F.api('/api/fuentes/fontshare/abrir', { json: { slug: slug } }); } catch (e) { F.toast(e.message, 'err', 7000); return; }
    F.toast('Se abrió Fontshare en tu navegador. Cuando bajes el .zip, suéltalo en «Mis fuentes».', 'ok', 8000);
  }

  Object.assign(C, { abrirSelector: abrirSelector });
  F.estilos.abrirSelector = abrirSelector;
})();
