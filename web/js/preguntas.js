// The questions and help side of the Comunidad tab: threads (questions,
// tips and requests) with their order, filter, search and pages; one thread
// with its answers, the solution its author marks, votes, reports and
// attachments (an image or a short video, re-encoded by the studio before it
// goes up). Every text is someone else's and is drawn through esc; the
// addresses are those of the community pass-through.
(function () {
  'use strict';

  var BASE = '/api/comunidad';
  var TIPOS = [['pregunta', 'Pregunta'], ['truco', 'Truco'], ['pedido', 'Pedido']];
  // The list's address: order, filter, search, the author and the page.
  function rutaHilos(o) {
    o = o || {};
    var q = [];
    ['orden', 'filtro', 'q', 'de'].forEach(function (k) { if (o[k]) q.push(k + '=' + encodeURIComponent(o[k])); });
    if (o.pagina > 1) q.push('pagina=' + o.pagina);
    return BASE + '/hilos' + (q.length ? '?' + q.join('&') : '');
  }
  // The labels of a comma-separated text: trimmed, no repeats, at most 5.
  function etiquetas(texto) {
    var out = [];
    String(texto || '').split(',').forEach(function (t) {
      t = t.trim().toLowerCase();
      if (t && out.indexOf(t) < 0 && out.length < 5) out.push(t);
    });
    return out;
  }
  // The attachment route for a thread ("hilo") or an answer ("respuesta").
  function rutaAdjuntar(tipo, id, nombre) {
    return BASE + '/adjuntar?tipo=' + encodeURIComponent(tipo) + '&id=' + encodeURIComponent(id) + '&nombre=' + encodeURIComponent(nombre);
  }

  var puro = { rutaHilos: rutaHilos, etiquetas: etiquetas, rutaAdjuntar: rutaAdjuntar, TIPOS: TIPOS };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;
  var $ = F.$;

  var st = { caja: null, armado: false, opts: { orden: 'recientes', filtro: '', q: '', pagina: 1 }, hilos: [], paginas: 1, hilo: null, error: '' };

  function armar(caja) {
    st.caja = caja;
    st.armado = true;
    caja.innerHTML =
      '<form class="com-filtros" id="pregFiltros">' +
      '<input type="search" name="q" placeholder="Buscar en preguntas y ayuda" spellcheck="false">' +
      '<select name="orden"><option value="recientes">Más recientes</option><option value="votos">Más votadas</option><option value="sin-respuesta">Sin respuesta</option></select>' +
      '<select name="filtro"><option value="">Todo</option>' + TIPOS.map(function (t) { return '<option value="' + t[0] + '">' + esc(t[1]) + '</option>'; }).join('') + '</select>' +
      '<button class="btn btn-primario" type="button" id="pregNueva">Preguntar</button>' +
      '</form>' +
      '<form class="com-nuevo" id="pregForm" hidden>' +
      '<label class="campo"><span>Tipo</span><select name="tipo">' + TIPOS.map(function (t) { return '<option value="' + t[0] + '">' + esc(t[1]) + '</option>'; }).join('') + '</select></label>' +
      '<label class="campo"><span>Título</span><input name="titulo" maxlength="140" required></label>' +
      '<label class="campo"><span>Cuéntalo</span><textarea name="texto" rows="4" maxlength="5000"></textarea></label>' +
      '<label class="campo"><span>Etiquetas (separadas por comas)</span><input name="etiquetas" maxlength="120"></label>' +
      '<label class="campo"><span>Adjuntar una imagen o un video corto (opcional)</span><input type="file" name="archivo" accept="image/png,image/jpeg,image/webp,video/mp4,video/quicktime,video/webm,video/x-matroska"></label>' +
      '<div class="cuenta-acciones"><button class="btn" type="button" id="pregCancelar">Cancelar</button><button class="btn btn-primario" type="submit">Publicar</button></div>' +
      '</form>' +
      '<div id="pregLista"></div><div class="com-mas" id="pregPaginas"></div>' +
      '<div id="pregHilo" hidden></div>';
    var filtros = $('#pregFiltros', caja);
    filtros.addEventListener('submit', function (ev) { ev.preventDefault(); leerFiltros(); cargar(); });
    filtros.addEventListener('change', function () { leerFiltros(); cargar(); });
    $('#pregNueva', caja).onclick = function () { $('#pregForm').hidden = false; $('#pregForm').elements.titulo.focus(); };
    $('#pregCancelar', caja).onclick = function () { $('#pregForm').reset(); $('#pregForm').hidden = true; };
    $('#pregForm', caja).onsubmit = function (ev) { ev.preventDefault(); publicar(); };
    caja.addEventListener('click', clic);
  }

  function leerFiltros() {
    var f = $('#pregFiltros');
    st.opts = { orden: f.elements.orden.value, filtro: f.elements.filtro.value, q: f.elements.q.value.trim(), pagina: 1 };
  }

  function clic(ev) {
    var t = ev.target;
    var b;
    if ((b = t.closest('[data-hilo]'))) return abrir(b.dataset.hilo);
    if ((b = t.closest('[data-pagina]'))) { st.opts.pagina = +b.dataset.pagina; return cargar(); }
    if (t.closest('[data-volver]')) return volver();
    if ((b = t.closest('[data-votar]'))) return votar(b.dataset.votar, b.dataset.id, b.classList.contains('on'));
    if ((b = t.closest('[data-solucion]'))) return solucion(b.dataset.solucion);
    if ((b = t.closest('[data-reportar-preg]'))) return F.comunidad.reportar(b.dataset.reportarPreg, b.dataset.id);
    if ((b = t.closest('[data-borrar-preg]'))) return borrar(b.dataset.borrarPreg, b.dataset.id);
    if ((b = t.closest('[data-citar]'))) { if (F.perfil) F.perfil.citar(st.hilo); return; }
    if ((b = t.closest('[data-autor]'))) { if (F.perfil) F.perfil.abrir(b.dataset.autor); }
  }

  async function cargar() {
    st.error = '';
    try {
      var r = await F.api(rutaHilos(st.opts));
      st.hilos = (r && r.hilos) || [];
      st.paginas = (r && r.paginas) || 1;
    } catch (e) {
      st.hilos = [];
      st.error = e.message;
    }
    drawLista();
  }

  function etiquetaTipo(tipo) {
    var t = TIPOS.find(function (x) { return x[0] === tipo; });
    return t ? t[1] : '';
  }

  function drawLista() {
    var box = $('#pregLista');
    if (st.error) box.innerHTML = '<p class="ayuda err">' + esc(st.error) + '</p>';
    else if (!st.hilos.length) box.innerHTML = '<p class="ayuda">Nada por aquí todavía. ¿Tienes una duda? Pregunta.</p>';
    else box.innerHTML = '<ul class="preg-lista">' + st.hilos.map(function (h) {
      var n = (h.respuestas || []).length;
      return '<li class="preg-item' + (h.solucion ? ' resuelta' : '') + '" data-hilo="' + esc(h.id) + '" tabindex="0">' +
        '<span class="preg-votos">' + esc(String(h.votos || 0)) + '</span>' +
        '<div><strong translate="no">' + esc(h.titulo || '') + '</strong>' +
        '<div class="ayuda"><span>' + esc(etiquetaTipo(h.tipo)) + '</span> · <span translate="no">' + esc((h.autor && h.autor.nombre) || '') + '</span> · ' +
        '<span>' + (n === 1 ? '1 respuesta' : esc(String(n)) + ' respuestas') + '</span>' +
        (h.solucion ? ' · <span>Resuelta</span>' : '') + '</div></div></li>';
    }).join('') + '</ul>';
    var pags = [];
    for (var i = 1; i <= st.paginas && st.paginas > 1; i++) {
      pags.push('<button class="btn' + (i === st.opts.pagina ? ' on' : '') + '" type="button" data-pagina="' + i + '">' + i + '</button>');
    }
    $('#pregPaginas').innerHTML = pags.join('');
  }

  async function subirAdjunto(tipo, id, input) {
    var f = input && input.files && input.files[0];
    if (!f) return;
    await F.api(rutaAdjuntar(tipo, id, f.name), { method: 'POST', body: f, headers: { 'Content-Type': 'application/octet-stream' } });
  }

  async function publicar() {
    var form = $('#pregForm');
    var boton = $('button[type="submit"]', form);
    boton.disabled = true;
    try {
      var h = await F.api(BASE + '/hilos', { json: { tipo: form.elements.tipo.value, titulo: form.elements.titulo.value.trim(), texto: form.elements.texto.value, etiquetas: etiquetas(form.elements.etiquetas.value) } });
      if (h && h.id) {
        try {
          await subirAdjunto('hilo', h.id, form.elements.archivo);
        } catch (e) {
          F.toast(e.message, 'err', 6000);
        }
      }
      form.reset();
      form.hidden = true;
      await cargar();
      if (h && h.id) abrir(h.id);
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    } finally {
      boton.disabled = false;
    }
  }

  // ---- One thread ----
  async function abrir(id) {
    try {
      st.hilo = await F.api(BASE + '/hilos/' + encodeURIComponent(id));
    } catch (e) {
      return F.toast(e.message, 'err', 6000);
    }
    $('#pregLista').hidden = true;
    $('#pregPaginas').hidden = true;
    $('#pregFiltros').hidden = true;
    drawHilo();
  }

  function volver() {
    st.hilo = null;
    $('#pregHilo').hidden = true;
    $('#pregLista').hidden = false;
    $('#pregPaginas').hidden = false;
    $('#pregFiltros').hidden = false;
    cargar();
  }

  function adjuntosHTML(lista) {
    return (lista || []).map(function (a) {
      var src = F.comunidad.media(BASE + '/adjuntos/' + encodeURIComponent(a.id));
      return String(a.tipo || '').indexOf('video/') === 0
        ? '<video class="preg-adjunto" controls preload="metadata" src="' + esc(src) + '"></video>'
        : '<img class="preg-adjunto" alt="" loading="lazy" src="' + esc(src) + '">';
    }).join('');
  }

  function votosHTML(tipo, x) {
    return '<button class="btn preg-voto' + (x.votado ? ' on' : '') + '" type="button" data-votar="' + tipo + '" data-id="' + esc(x.id) + '" aria-label="Votar">▲ ' + esc(String(x.votos || 0)) + '</button>';
  }

  function drawHilo() {
    var h = st.hilo;
    var yo = h.mio;
    var box = $('#pregHilo');
    box.hidden = false;
    box.innerHTML =
      '<p><button class="enlace" type="button" data-volver="">← Todas las preguntas</button></p>' +
      '<article class="preg-hilo"><header><h2 translate="no">' + esc(h.titulo || '') + '</h2>' +
      '<p class="ayuda"><span>' + esc(etiquetaTipo(h.tipo)) + '</span> · <button class="enlace" type="button" data-autor="' + esc((h.autor && h.autor.id) || '') + '" translate="no">' + esc((h.autor && h.autor.nombre) || '') + '</button>' +
      ((h.etiquetas || []).length ? ' · ' + h.etiquetas.map(function (e) { return '<span class="etiqueta" translate="no">' + esc(e) + '</span>'; }).join(' ') : '') + '</p></header>' +
      '<div class="preg-texto" translate="no">' + esc(h.texto || '') + '</div>' + adjuntosHTML(h.adjuntos) +
      '<div class="com-acciones">' + votosHTML('hilos', h) +
      '<button class="btn" type="button" data-citar="">Citar</button>' +
      (yo ? '<button class="btn btn-peligro" type="button" data-borrar-preg="hilos" data-id="' + esc(h.id) + '">Borrar</button>'
        : '<button class="btn" type="button" data-reportar-preg="hilos" data-id="' + esc(h.id) + '">Reportar</button>') +
      '</div></article>' +
      '<h3>Respuestas</h3><ul class="preg-respuestas">' + (h.respuestas || []).map(function (a) {
        var esSolucion = h.solucion && String(h.solucion) === String(a.id);
        return '<li class="preg-respuesta' + (esSolucion ? ' solucion' : '') + '" data-respuesta="' + esc(a.id) + '">' +
          (esSolucion ? '<p class="preg-marca">Solución</p>' : '') +
          '<p class="ayuda"><button class="enlace" type="button" data-autor="' + esc((a.autor && a.autor.id) || '') + '" translate="no">' + esc((a.autor && a.autor.nombre) || '') + '</button></p>' +
          '<div class="preg-texto" translate="no">' + esc(a.texto || '') + '</div>' + adjuntosHTML(a.adjuntos) +
          '<div class="com-acciones">' + votosHTML('respuestas', a) +
          (yo ? '<button class="btn" type="button" data-solucion="' + (esSolucion ? '' : esc(a.id)) + '">' + (esSolucion ? 'Quitar la solución' : 'Es la solución') + '</button>' : '') +
          (a.mio ? '<button class="btn btn-peligro" type="button" data-borrar-preg="respuestas" data-id="' + esc(a.id) + '">Borrar</button>'
            : '<button class="btn" type="button" data-reportar-preg="respuestas" data-id="' + esc(a.id) + '">Reportar</button>') +
          '</div></li>';
      }).join('') + '</ul>' +
      '<form class="com-comentar" id="pregResponder"><textarea name="texto" rows="3" maxlength="5000" placeholder="Escribe tu respuesta"></textarea>' +
      '<label class="campo"><span>Adjuntar (opcional)</span><input type="file" name="archivo" accept="image/png,image/jpeg,image/webp,video/mp4,video/quicktime,video/webm,video/x-matroska"></label>' +
      '<button class="btn btn-primario" type="submit">Responder</button></form>';
    $('#pregResponder', box).onsubmit = function (ev) { ev.preventDefault(); responder(); };
  }

  async function recargarHilo() {
    try {
      st.hilo = await F.api(BASE + '/hilos/' + encodeURIComponent(st.hilo.id));
      drawHilo();
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  async function responder() {
    var form = $('#pregResponder');
    var texto = form.elements.texto.value.trim();
    if (!texto) return;
    var boton = $('button[type="submit"]', form);
    boton.disabled = true;
    try {
      var a = await F.api(BASE + '/hilos/' + encodeURIComponent(st.hilo.id) + '/respuestas', { json: { texto: texto } });
      if (a && a.id) await subirAdjunto('respuesta', a.id, form.elements.archivo);
      await recargarHilo();
    } catch (e) {
      F.toast(e.message, 'err', 6000);
      boton.disabled = false;
    }
  }

  async function votar(tipo, id, ya) {
    try {
      await F.api(BASE + '/' + tipo + '/' + encodeURIComponent(id) + '/voto', ya ? { method: 'DELETE' } : { json: {} });
      await recargarHilo();
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  async function solucion(id) {
    var ruta = BASE + '/hilos/' + encodeURIComponent(st.hilo.id) + '/solucion';
    try {
      await F.api(ruta, id ? { json: { respuesta: id } } : { method: 'DELETE' });
      await recargarHilo();
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  async function borrar(tipo, id) {
    if (!await F.confirmBox('Borrar', 'Se quita para todos.', 'Borrar', true)) return;
    try {
      await F.api(BASE + '/' + tipo + '/' + encodeURIComponent(id), { method: 'DELETE' });
      if (tipo === 'hilos') volver();
      else await recargarHilo();
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  F.preguntas = {
    mostrar: function (caja) {
      if (!st.armado) armar(caja);
      if (!st.hilo) cargar();
    },
    abrir: abrir,
  };
})();
