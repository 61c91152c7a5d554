// The Comunidad tab: the results other members shared (filters, pages that
// follow with `sigue`), one result at a time with its video played straight
// from the community through the loopback pass-through (byte ranges let it
// seek), its cover, likes at a moment of the video, comments, reports, one's
// own figures and delete; sharing an export (comCompartirDlg, the author's
// mark drawn on a canvas and sent as PNG) and taking a still of a result as a
// reference (comRefDlg, sent as JPEG). Every text the service sends was
// written by other people and is drawn through esc. The questions side is
// js/preguntas.js, profiles and messages js/perfil.js; both draw into the
// places this tab lays out.
(function () {
  'use strict';

  // The service paths below the pass-through, one per action.
  var BASE = '/api/comunidad';
  function rutaResultado(id, resto) {
    return BASE + '/resultados/' + encodeURIComponent(id) + (resto ? '/' + resto : '');
  }
  // The list's address for the filters and the page that follows (antes).
  function rutaResultados(f, antes) {
    var q = [];
    f = f || {};
    if (f.formato) q.push('formato=' + encodeURIComponent(f.formato));
    if (f.con) q.push('con=' + encodeURIComponent(f.con));
    if (f.q) q.push('q=' + encodeURIComponent(f.q));
    if (f.de) q.push('de=' + encodeURIComponent(f.de));
    if (antes) q.push('antes=' + encodeURIComponent(antes));
    return BASE + '/resultados' + (q.length ? '?' + q.join('&') : '');
  }
  // "1:05" for 65 seconds.
  function duracionTexto(s) {
    s = Math.max(0, Math.round(Number(s) || 0));
    var m = Math.floor(s / 60);
    var r = s % 60;
    return m + ':' + (r < 10 ? '0' : '') + r;
  }
  // The mark's text: the community name, else the product's.
  function textoMarca(nombre) {
    var t = String(nombre || '').trim();
    return t ? t + ' · Tolvane' : 'Hecho con Tolvane';
  }
  // A result's lines of how it was made, as {k, v}; nothing when absent.
  function lineasReceta(r) {
    return Array.isArray(r && r.receta) ? r.receta.filter(function (l) { return l && l.k; }) : [];
  }

  var puro = { rutaResultado: rutaResultado, rutaResultados: rutaResultados, duracionTexto: duracionTexto, textoMarca: textoMarca, lineasReceta: lineasReceta };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;
  var $ = F.$;

  var st = {
    vista: 'resultados',  // or "preguntas"
    filtros: { formato: '', con: '', q: '' },
    lista: [],
    sigue: '',
    cargando: false,
    error: '',
    abierto: null,  // the result shown
    comentarios: [],
    cifras: null,
    filtroAdultos: false,
  };

  function cuenta() { return (F.S && F.S.cuenta) || { con: false }; }
  // This build has the maker's account service (js/cuenta.js); without it nothing here can work.
  function enLinea() { return F.cuentaEnLinea(); }
  function fuera() { return !cuenta().con || !enLinea(); }
  function media(ruta) { return F.withT(ruta); }

  // ---- The tab's frame ----
  function armar() {
    var p = $('#pane-comunidad');
    p.innerHTML =
      '<header class="com-cab">' +
      '<h1>Comunidad</h1>' +
      '<div class="segmentado com-vistas" role="tablist">' +
      '<button type="button" data-com-vista="resultados" class="on">Resultados</button>' +
      '<button type="button" data-com-vista="preguntas">Preguntas y ayuda</button></div>' +
      '<span class="com-espacio"></span>' +
      '<button class="btn" type="button" id="comPerfilYo">Mi perfil</button>' +
      '<button class="btn btn-primario" type="button" id="comCompartir">Compartir un video</button>' +
      '</header>' +
      '<div class="com-fuera" id="comFuera" hidden><p id="comFueraTexto">Entra con tu cuenta para ver lo que comparten otras personas, preguntar y responder.</p>' +
      '<p id="comSinCuenta" hidden>' + esc(F.SIN_CUENTA) + '</p>' +
      '<button class="btn btn-primario" type="button" id="comEntrar">Entrar</button></div>' +
      '<section id="comResultados">' +
      '<form class="com-filtros" id="comFiltros">' +
      '<input type="search" name="q" placeholder="Buscar resultados" spellcheck="false">' +
      '<select name="formato"><option value="">Todos los formatos</option><option value="vertical">Vertical</option><option value="horizontal">Horizontal</option></select>' +
      '<select name="con"><option value="">Con cualquier cosa</option><option value="dinamicos">Con subtítulos dinámicos</option><option value="detras">Con capas detrás de la persona</option></select>' +
      '<label class="check"><input type="checkbox" name="adultos"> <span>Mostrar contenido para adultos</span></label>' +
      '</form>' +
      '<div class="com-visor" id="comVisor" hidden></div>' +
      '<div class="com-grilla" id="comGrilla"></div>' +
      '<div class="com-mas"><button class="btn" type="button" id="comMas" hidden>Ver más</button></div>' +
      '</section>' +
      '<section id="comPreguntas" hidden></section>' +
      '<section id="comPerfil" hidden></section>';
    p.addEventListener('click', clic);
    var filtros = $('#comFiltros', p);
    filtros.addEventListener('submit', function (ev) { ev.preventDefault(); leerFiltros(); cargar(); });
    filtros.addEventListener('change', function (ev) {
      if (ev.target.name === 'adultos') return guardarFiltro(ev.target.checked);
      leerFiltros();
      cargar();
    });
    $('#comCompartir', p).onclick = function () { abrirCompartir({}); };
    $('#comEntrar', p).onclick = function () { F.openCuenta(); };
    $('#comPerfilYo', p).onclick = function () { if (F.perfil) F.perfil.abrir('yo'); };
  }

  function leerFiltros() {
    var f = $('#comFiltros');
    st.filtros = { q: f.elements.q.value.trim(), formato: f.elements.formato.value, con: f.elements.con.value };
  }

  function mostrarVista(v) {
    st.vista = v;
    F.$$('.com-vistas button').forEach(function (b) { b.classList.toggle('on', b.dataset.comVista === v); });
    drawFuera();
    // Signed out, every view asks for the account first.
    if (fuera()) return;
    if (v === 'preguntas' && F.preguntas) F.preguntas.mostrar($('#comPreguntas'));
    if (v === 'resultados' && !st.lista.length) cargar();
  }

  function clic(ev) {
    var t = ev.target;
    var b;
    if ((b = t.closest('[data-com-vista]'))) return mostrarVista(b.dataset.comVista);
    if ((b = t.closest('[data-abrir]'))) return abrir(b.dataset.abrir);
    if ((b = t.closest('[data-autor]'))) { if (F.perfil) F.perfil.abrir(b.dataset.autor); return; }
    if (t.closest('#comMas')) return cargar(st.sigue);
    if (t.closest('[data-cerrar-visor]')) return cerrarVisor();
    if (t.closest('[data-gusta]')) return gusta();
    if (t.closest('[data-reportar]')) return reportar('resultados', st.abierto.id);
    if (t.closest('[data-referencia]')) return abrirReferencia();
    if (t.closest('[data-borrar]')) return borrar();
    if ((b = t.closest('[data-borrar-comentario]'))) return borrarComentario(b.dataset.borrarComentario);
    if ((b = t.closest('[data-responder]'))) {
      var form = $('#comComentar');
      form.elements.hilo.value = b.dataset.responder;
      form.elements.texto.focus();
    }
  }

  // ---- The list ----
  function tarjeta(r) {
    var portada = r.portada === false ? '<div class="com-sinportada"></div>'
      : '<img loading="lazy" alt="" src="' + esc(media(rutaResultado(r.id, 'portada'))) + '">';
    var autor = r.autor || {};
    return '<article class="com-tarjeta" data-abrir="' + esc(r.id) + '" tabindex="0">' +
      '<div class="com-portada">' + portada + '<span class="com-dura">' + esc(duracionTexto(r.duracion)) + '</span></div>' +
      '<h3 translate="no">' + esc(r.titulo || '') + '</h3>' +
      '<p class="ayuda"><span translate="no">' + esc(autor.nombre || '') + '</span> · ♥ ' + esc(String(r.gustas || 0)) + '</p>' +
      '</article>';
  }

  function drawLista() {
    var g = $('#comGrilla');
    if (st.error) { g.innerHTML = '<p class="ayuda err">' + esc(st.error) + '</p>'; }
    else if (!st.lista.length) { g.innerHTML = '<p class="ayuda">' + (st.cargando ? 'Buscando resultados…' : 'Todavía no hay resultados con esos filtros.') + '</p>'; }
    else g.innerHTML = st.lista.map(tarjeta).join('');
    var mas = $('#comMas');
    mas.hidden = !st.sigue;
    mas.disabled = st.cargando;
  }

  async function cargar(antes) {
    if (fuera()) return drawFuera();
    st.cargando = true;
    st.error = '';
    if (!antes) st.lista = [];
    drawLista();
    try {
      var r = await F.api(rutaResultados(st.filtros, antes));
      var nuevos = (r && r.resultados) || [];
      st.lista = antes ? st.lista.concat(nuevos) : nuevos;
      st.sigue = (r && r.sigue) || '';
      if (r && r.filtro) {
        st.filtroAdultos = !!r.filtro.adultos;
        $('#comFiltros').elements.adultos.checked = st.filtroAdultos;
      }
    } catch (e) {
      st.error = e.message;
    } finally {
      st.cargando = false;
      drawLista();
    }
  }

  async function guardarFiltro(adultos) {
    try {
      await F.api(BASE + '/filtro', { method: 'PUT', json: { adultos: !!adultos } });
      cargar();
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  // ---- One result ----
  async function abrir(id) {
    var r = st.lista.find(function (x) { return String(x.id) === String(id); });
    if (!r) return;
    st.abierto = r;
    st.comentarios = [];
    st.cifras = null;
    drawVisor();
    $('#comVisor').scrollIntoView({ block: 'nearest' });
    F.api(rutaResultado(id, 'visto'), { method: 'POST', json: {} }).catch(function () { /* a view not counted */ });
    cargarComentarios();
    if (r.mio) {
      try { st.cifras = await F.api(rutaResultado(id, 'cifras')); } catch (e) { st.cifras = null; }
      drawCifras();
    }
  }

  function cerrarVisor() {
    var v = $('#comVisor');
    var video = $('video', v);
    if (video) video.pause();
    v.hidden = true;
    v.innerHTML = '';
    st.abierto = null;
  }

  function drawVisor() {
    var r = st.abierto;
    var v = $('#comVisor');
    var autor = r.autor || {};
    var receta = lineasReceta(r);
    v.hidden = false;
    v.innerHTML =
      '<div class="com-video"><video controls playsinline preload="metadata" poster="' +
      (r.portada === false ? '' : esc(media(rutaResultado(r.id, 'portada')))) + '" src="' + esc(media(rutaResultado(r.id, 'video'))) + '"></video></div>' +
      '<div class="com-datos">' +
      '<header class="com-visor-cab"><h2 translate="no">' + esc(r.titulo || '') + '</h2>' +
      '<button class="btn-icono" type="button" data-cerrar-visor="" aria-label="Cerrar"><svg class="ico" aria-hidden="true"><use href="#i-cerrar"></use></svg></button></header>' +
      '<p><button class="enlace" type="button" data-autor="' + esc(autor.id || '') + '" translate="no">' + esc(autor.nombre || '') + '</button></p>' +
      (r.descripcion ? '<p class="com-desc" translate="no">' + esc(r.descripcion) + '</p>' : '') +
      (receta.length ? '<dl class="com-receta">' + receta.map(function (l) {
        return '<dt>' + esc(l.k) + '</dt><dd translate="no">' + esc(l.v || '') + '</dd>';
      }).join('') + '</dl>' : '') +
      '<div class="com-acciones">' +
      '<button class="btn' + (r.meGusta ? ' on' : '') + '" type="button" data-gusta="" id="comGusta">♥ <span>' + esc(String(r.gustas || 0)) + '</span></button>' +
      '<button class="btn" type="button" data-referencia="">Tomar de referencia</button>' +
      (r.mio ? '<button class="btn btn-peligro" type="button" data-borrar="">Borrar</button>' : '<button class="btn" type="button" data-reportar="">Reportar</button>') +
      '</div>' +
      '<div id="comCifras"></div>' +
      '<h3>Comentarios</h3><ul class="com-comentarios" id="comComentarios"></ul>' +
      '<form class="com-comentar" id="comComentar"><input type="hidden" name="hilo" value="">' +
      '<textarea name="texto" rows="2" maxlength="2000" placeholder="Escribe un comentario"></textarea>' +
      '<button class="btn btn-primario" type="submit">Comentar</button></form>' +
      '</div>';
    $('#comComentar', v).onsubmit = function (ev) { ev.preventDefault(); comentar(); };
  }

  function drawCifras() {
    var box = $('#comCifras');
    if (!box || !st.cifras) return;
    var c = st.cifras;
    box.innerHTML = '<p class="ayuda com-cifras">' +
      '<span>' + esc(String(c.vistas || 0)) + ' vistas</span> · <span>' + esc(String(c.gustas || 0)) + ' me gusta</span> · ' +
      '<span>' + esc(String(c.comentarios || 0)) + ' comentarios</span> · <span>' + esc(String(c.referencias || 0)) + ' referencias</span></p>';
  }

  async function cargarComentarios() {
    var id = st.abierto && st.abierto.id;
    try {
      var r = await F.api(rutaResultado(id, 'comentarios'));
      if (!st.abierto || st.abierto.id !== id) return;
      st.comentarios = (r && r.comentarios) || [];
    } catch (e) {
      st.comentarios = [];
    }
    drawComentarios();
  }

  function drawComentarios() {
    var ul = $('#comComentarios');
    if (!ul) return;
    if (!st.comentarios.length) { ul.innerHTML = '<li class="ayuda">Nadie ha comentado todavía.</li>'; return; }
    ul.innerHTML = st.comentarios.map(function (c) {
      var autor = c.autor || {};
      return '<li class="com-comentario' + (c.hilo ? ' respuesta' : '') + '" data-comentario="' + esc(c.id) + '">' +
        '<strong translate="no">' + esc(autor.nombre || '') + '</strong> <span translate="no">' + esc(c.texto || '') + '</span>' +
        '<div class="com-comentario-acc"><button class="enlace" type="button" data-responder="' + esc(c.id) + '">Responder</button>' +
        (c.mio ? ' <button class="enlace" type="button" data-borrar-comentario="' + esc(c.id) + '">Borrar</button>' : '') +
        '</div></li>';
    }).join('');
  }

  async function comentar() {
    var form = $('#comComentar');
    var texto = form.elements.texto.value.trim();
    if (!texto) return;
    try {
      await F.api(rutaResultado(st.abierto.id, 'comentarios'), { json: { texto: texto, hilo: form.elements.hilo.value } });
      form.reset();
      cargarComentarios();
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  async function borrarComentario(id) {
    try {
      await F.api(BASE + '/comentarios/' + encodeURIComponent(id), { method: 'DELETE' });
      cargarComentarios();
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  // A like is given at the moment of the video being watched.
  async function gusta() {
    var r = st.abierto;
    var video = $('#comVisor video');
    try {
      var a = r.meGusta
        ? await F.api(rutaResultado(r.id, 'me-gusta'), { method: 'DELETE' })
        : await F.api(rutaResultado(r.id, 'me-gusta'), { json: { momento: video ? Math.round(video.currentTime * 10) / 10 : 0 } });
      r.meGusta = a && 'meGusta' in a ? !!a.meGusta : !r.meGusta;
      if (a && 'gustas' in a) r.gustas = a.gustas;
      var b = $('#comGusta');
      b.classList.toggle('on', r.meGusta);
      $('span', b).textContent = String(r.gustas || 0);
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  async function borrar() {
    var r = st.abierto;
    if (!await F.confirmBox('Borrar tu resultado', 'Se quita de la comunidad para todos. Tu video sigue en tu Biblioteca.', 'Borrar', true)) return;
    try {
      await F.api(rutaResultado(r.id), { method: 'DELETE' });
      cerrarVisor();
      st.lista = st.lista.filter(function (x) { return x.id !== r.id; });
      drawLista();
      F.toast('Resultado borrado', 'ok');
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  // ---- Reports (results, threads and answers share the dialog) ----
  var MOTIVOS = [
    ['ofensivo', 'Es ofensivo o acosa a alguien'],
    ['adultos', 'Es para adultos y no lo dice'],
    ['spam', 'Es publicidad o spam'],
    ['ajeno', 'Usa material de otra persona'],
    ['otro', 'Otra razón'],
  ];
  function armarReportar() {
    var d = $('#comReportarDlg');
    d.classList.add('dlg-chico');
    d.innerHTML = '<h2>Reportar</h2><form method="dialog" id="comReportarForm">' +
      MOTIVOS.map(function (m, i) {
        return '<label class="check"><input type="radio" name="motivo" value="' + m[0] + '"' + (i === 0 ? ' checked' : '') + '> <span>' + esc(m[1]) + '</span></label>';
      }).join('') +
      '<label class="campo"><span>Cuéntanos más (opcional)</span><textarea name="detalle" rows="3" maxlength="1000"></textarea></label>' +
      '<footer class="dlg-pie"><button class="btn" type="button" data-cerrar="">Cancelar</button>' +
      '<button class="btn btn-primario" type="submit" value="ok">Enviar reporte</button></footer></form>';
  }
  // tipo: "resultados", "hilos" or "respuestas".
  async function reportar(tipo, id) {
    var d = $('#comReportarDlg');
    var form = $('#comReportarForm', d);
    form.reset();
    var r = await F.openDialog(d);
    if (r !== 'ok') return;
    try {
      await F.api(BASE + '/' + tipo + '/' + encodeURIComponent(id) + '/reportar', { json: { motivo: form.elements.motivo.value, detalle: form.elements.detalle.value.trim() } });
      F.toast('Gracias. Lo revisaremos.', 'ok');
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  // ---- Sharing (comCompartirDlg) ----
  function armarCompartir() {
    var d = $('#comCompartirDlg');
    d.innerHTML = '<header class="dlg-cab"><h2>Compartir en la comunidad</h2>' +
      '<button class="btn-icono" type="button" data-cerrar="" aria-label="Cerrar"><svg class="ico" aria-hidden="true"><use href="#i-cerrar"></use></svg></button></header>' +
      '<form id="comCompartirForm"><div class="dlg-cuerpo">' +
      '<label class="campo"><span>Proyecto</span><select name="proyecto"></select></label>' +
      '<p class="ayuda">Se comparte su última exportación, en una copia de 720 píxeles con tu marca abajo a la izquierda. El archivo de tu Biblioteca no se sube.</p>' +
      '<label class="campo"><span>Título</span><input name="titulo" maxlength="120" required></label>' +
      '<label class="campo"><span>Cómo lo hiciste (opcional)</span><textarea name="descripcion" rows="3" maxlength="2000"></textarea></label>' +
      '<div class="campo"><span>Tu marca</span><canvas id="comMarca" width="600" height="120" class="com-marca"></canvas></div>' +
      '<label class="check"><input type="checkbox" name="adultos"> <span>Es para adultos</span></label>' +
      '<label class="check"><input type="checkbox" name="acepta"> <span>Acepto las condiciones de la comunidad</span></label>' +
      '<p class="ayuda err" id="comCompartirError" hidden></p>' +
      '</div><footer class="dlg-pie"><button class="btn" type="button" data-cerrar="">Cancelar</button>' +
      '<button class="btn btn-primario" type="submit" id="comCompartirOk">Compartir</button></footer></form>';
    $('#comCompartirForm', d).onsubmit = function (ev) { ev.preventDefault(); compartir(); };
  }

  // The author's mark on the dialog's canvas, as the copy shows it.
  function dibujarMarca() {
    var c = $('#comMarca');
    var g = c.getContext('2d');
    g.clearRect(0, 0, c.width, c.height);
    var texto = textoMarca(cuenta().nombre);
    g.font = '600 44px Inter, system-ui, sans-serif';
    var w = Math.min(c.width - 8, g.measureText(texto).width + 48);
    g.fillStyle = 'rgba(20, 16, 22, 0.62)';
    if (g.roundRect) { g.beginPath(); g.roundRect(4, 24, w, 72, 36); g.fill(); } else g.fillRect(4, 24, w, 72);
    g.fillStyle = '#ffffff';
    g.textBaseline = 'middle';
    g.fillText(texto, 28, 61, w - 48);
    return c.toDataURL('image/png');
  }

  // opts: {proyecto, path} of what to share; none: the dialog's choice.
  function abrirCompartir(opts) {
    if (!cuenta().con) return F.openCuenta();
    var d = $('#comCompartirDlg');
    var form = $('#comCompartirForm', d);
    form.reset();
    st.compartirPath = (opts && opts.path) || '';
    var proyectos = (F.S && F.S.projects) || [];
    var sel = form.elements.proyecto;
    sel.innerHTML = (st.compartirPath ? '<option value="" translate="no">' + esc(st.compartirPath) + '</option>' : '') +
      proyectos.filter(function (p) { return p.versions > 0; }).map(function (p) {
        return '<option value="' + esc(p.id) + '" translate="no">' + esc(p.name || p.id) + '</option>';
      }).join('');
    if (opts && opts.proyecto) sel.value = opts.proyecto;
    $('#comCompartirError', d).hidden = true;
    dibujarMarca();
    F.openDialog(d);
  }

  async function compartir() {
    var d = $('#comCompartirDlg');
    var form = $('#comCompartirForm', d);
    var err = $('#comCompartirError', d);
    var ok = $('#comCompartirOk', d);
    var cuerpo = {
      proyecto: form.elements.proyecto.value,
      path: form.elements.proyecto.value ? '' : st.compartirPath,
      titulo: form.elements.titulo.value,
      descripcion: form.elements.descripcion.value,
      adultos: form.elements.adultos.checked,
      acepta: form.elements.acepta.checked,
      marca: dibujarMarca(),
    };
    ok.disabled = true;
    ok.textContent = 'Preparando la copia…';
    err.hidden = true;
    try {
      await F.api(BASE + '/compartir', { json: cuerpo });
      d.close();
      F.toast('Tu video ya está en la comunidad', 'ok');
      if (st.vista === 'resultados') cargar();
    } catch (e) {
      err.textContent = e.message;
      err.hidden = false;
    } finally {
      ok.disabled = false;
      ok.textContent = 'Compartir';
    }
  }

  // ---- References (comRefDlg) ----
  function armarReferencia() {
    var d = $('#comRefDlg');
    d.innerHTML = '<h2>Tomar de referencia</h2>' +
      '<p class="ayuda">Se guarda este cuadro en tu carpeta Referencias y quien lo compartió ve que te sirvió.</p>' +
      '<canvas id="comRefCuadro" class="com-ref"></canvas>' +
      '<footer class="dlg-pie"><button class="btn" type="button" data-cerrar="">Cancelar</button>' +
      '<button class="btn btn-primario" type="button" id="comRefOk">Guardar referencia</button></footer>';
    $('#comRefOk', d).onclick = tomarReferencia;
  }

  function abrirReferencia() {
    var video = $('#comVisor video');
    if (!video || !video.videoWidth) return F.toast('Espera a que el video cargue', 'err');
    video.pause();
    var c = $('#comRefCuadro');
    c.width = video.videoWidth;
    c.height = video.videoHeight;
    try {
      c.getContext('2d').drawImage(video, 0, 0, c.width, c.height);
    } catch (e) {
      return F.toast(e.message, 'err', 6000);
    }
    st.refMomento = Math.round(video.currentTime * 100) / 100;
    F.openDialog('comRefDlg');
  }

  async function tomarReferencia() {
    var d = $('#comRefDlg');
    var ok = $('#comRefOk', d);
    ok.disabled = true;
    try {
      var imagen = $('#comRefCuadro').toDataURL('image/jpeg', 0.9);
      var r = await F.api(rutaResultado(st.abierto.id, 'referencia'), { json: { momento: st.refMomento || 0, imagen: imagen } });
      d.close();
      F.toast('Guardada en ' + (r && r.path), 'ok', 6000);
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    } finally {
      ok.disabled = false;
    }
  }

  // ---- Signed out ----
  // Without the account service the sentence stands alone: no sign-in, no
  // views, nothing that could only fail.
  function drawFuera() {
    var f = fuera();
    var sin = !enLinea();
    $('#comFuera').hidden = !f;
    $('#comFueraTexto').hidden = sin;
    $('#comEntrar').hidden = sin;
    $('#comSinCuenta').hidden = !sin;
    $('.com-vistas').hidden = sin;
    $('#comResultados').hidden = f || st.vista !== 'resultados';
    $('#comPreguntas').hidden = f || st.vista !== 'preguntas';
    $('#comPerfil').hidden = f || st.vista !== 'perfil';
    $('#comCompartir').hidden = f;
    $('#comPerfilYo').hidden = f;
  }

  F.comunidad = { compartir: abrirCompartir, reportar: reportar, media: media, rutaResultado: rutaResultado, mostrarVista: mostrarVista };
  F.modules.comunidad = {
    init: function () {
      armar();
      armarReportar();
      armarCompartir();
      armarReferencia();
      var con = null;
      F.onState(function () {
        var ahora = !fuera();
        if (ahora === con) return;
        con = ahora;
        drawFuera();
        if (ahora && F.tab === 'comunidad') cargar();
        if (!ahora) { st.lista = []; cerrarVisor(); drawLista(); }
      });
    },
    show: function () {
      drawFuera();
      if (!fuera() && st.vista === 'resultados' && !st.lista.length) cargar();
      if (F.perfil) F.perfil.refrescarCampana();
    },
    hide: function () {
      var video = $('#comVisor video');
      if (video) video.pause();
    },
  };
})();
