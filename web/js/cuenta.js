// Sign-in and account dialogs: the top bar's account button ("Entrar", or the
// community name once signed in), the sign-in dialog (entrarDlg: the browser
// sign-in and its wait) and the account dialog (cuentaDlg: the profile and
// its links, the live classes and their seats, the account pages, "Salir").
// The state comes from the poll's `cuenta`; every service value is drawn
// through esc, and the person's own values carry translate="no".
(function () {
  'use strict';

  // The profile's fields with the limits the studio cuts them to.
  var CAMPOS = [
    { k: 'nombre', label: 'Nombre en la comunidad', max: 40, ph: 'Como te verán los demás' },
    { k: 'instagram', label: 'Instagram', max: 60, ph: '@usuario' },
    { k: 'tiktok', label: 'TikTok', max: 60, ph: '@usuario' },
    { k: 'youtube', label: 'YouTube', max: 60, ph: '@canal' },
    { k: 'web', label: 'Sitio web', max: 200, ph: 'https://' },
  ];

  function etiquetaBoton(c) {
    return c && c.con ? (c.nombre || 'Tu cuenta') : 'Entrar';
  }
  function textoCupos(libres) {
    if (libres === 1) return 'Queda 1 cupo';
    if (libres > 1) return 'Quedan ' + libres + ' cupos';
    return 'Sin cupos';
  }
  // What a class's button does: "tuyo" (the seat held), "mover" (a seat held
  // in another class), "reservar", or "lleno".
  function accionClase(clase, clases) {
    if (clase.mia) return 'tuyo';
    if (!(clase.libres > 0)) return 'lleno';
    return (clases || []).some(function (c) { return c.mia; }) ? 'mover' : 'reservar';
  }
  // The profile form's values as the route takes them.
  function cuerpoPerfil(v) {
    return { nombre: v.nombre || '', redes: { instagram: v.instagram || '', tiktok: v.tiktok || '', youtube: v.youtube || '', web: v.web || '' } };
  }

  var puro = { CAMPOS: CAMPOS, etiquetaBoton: etiquetaBoton, textoCupos: textoCupos, accionClase: accionClase, cuerpoPerfil: cuerpoPerfil };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;
  var $ = F.$;

  var st = { clases: null, errorClases: '', ocupado: false };

  function cuenta() { return (F.S && F.S.cuenta) || { con: false, entrando: false, redes: {} }; }
  // This build has the maker's account service: without it a sign-in could
  // only fail, and none is offered.
  function enLinea() { return !!(F.S && F.S.config && F.S.config.cuentaEnLinea); }
  var SIN_CUENTA = 'Esta copia de Tolvane no tiene configurada la cuenta en línea.';

  function fechaLocal(ymd) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(ymd || '');
    if (!m) return ymd || '';
    return new Date(+m[1], +m[2] - 1, +m[3]).toLocaleDateString(F.locale(), { day: 'numeric', month: 'long', year: 'numeric' });
  }
  function fechaClase(cuando) {
    var d = new Date(cuando);
    if (isNaN(d.getTime())) return String(cuando || '');
    return d.toLocaleString(F.locale(), { weekday: 'long', day: 'numeric', month: 'long', hour: 'numeric', minute: '2-digit' });
  }

  // ---- The top bar's button ----
  function drawBoton() {
    var c = cuenta();
    var b = $('#btnCuenta');
    if (!b) return;
    var lbl = $('.lbl', b);
    lbl.textContent = etiquetaBoton(c);
    // The name is the person's; "Entrar" is ours and translated.
    if (c.con && c.nombre) lbl.setAttribute('translate', 'no');
    else lbl.removeAttribute('translate');
    b.classList.toggle('con-cuenta', !!c.con);
    b.hidden = !c.con && !enLinea();
    b.title = c.con ? 'Tu cuenta' : 'Entrar con tu cuenta';
  }

  // ---- Sign-in dialog ----
  function armarEntrar() {
    var d = $('#entrarDlg');
    d.classList.add('dlg-chico');
    d.setAttribute('aria-labelledby', 'entrarTitulo');
    d.innerHTML =
      '<h2 id="entrarTitulo">Entra con tu cuenta</h2>' +
      '<p id="entrarTexto">Con tu cuenta entras a la comunidad, a las clases en vivo y a tu perfil. Se abre tu navegador para entrar; Tolvane recibe la sesión solo.</p>' +
      '<p id="entrarSinCuenta" hidden>' + esc(SIN_CUENTA) + '</p>' +
      '<p class="cuenta-espera" id="entrarEspera" hidden><span class="cuenta-girando" aria-hidden="true"></span><span>Esperando a que termines en el navegador…</span></p>' +
      '<footer class="dlg-pie">' +
      '<button class="btn" type="button" data-cerrar="">Cerrar</button>' +
      '<button class="btn" type="button" id="entrarCancelar" hidden>Cancelar</button>' +
      '<button class="btn btn-primario" type="button" id="entrarIr">Entrar con el navegador</button>' +
      '</footer>';
    $('#entrarIr', d).onclick = function () { accion('entrar'); };
    $('#entrarCancelar', d).onclick = function () { accion('cancelar'); };
  }
  function drawEntrar() {
    var d = $('#entrarDlg');
    var c = cuenta();
    $('#entrarEspera', d).hidden = !c.entrando;
    $('#entrarCancelar', d).hidden = !c.entrando;
    var ir = $('#entrarIr', d);
    ir.textContent = c.entrando ? 'Abrir el navegador otra vez' : 'Entrar con el navegador';
    ir.disabled = st.ocupado;
    var sin = !enLinea();
    ir.hidden = sin;
    $('#entrarTexto', d).hidden = sin;
    $('#entrarSinCuenta', d).hidden = !sin;
  }

  // ---- Account dialog ----
  function armarCuenta() {
    var d = $('#cuentaDlg');
    d.setAttribute('aria-labelledby', 'cuentaTitulo');
    d.innerHTML =
      '<header class="dlg-cab"><h2 id="cuentaTitulo" translate="no"></h2>' +
      '<button class="btn-icono" type="button" data-cerrar="" aria-label="Cerrar"><svg class="ico" aria-hidden="true"><use href="#i-cerrar"></use></svg></button></header>' +
      '<div class="dlg-cuerpo">' +
      '<p class="ayuda" id="cuentaDatos"></p>' +
      // Places the community's own module fills (photo, content choices).
      '<div id="cuentaFoto"></div>' +
      '<details class="sec" id="cuentaSecPerfil" open><summary>Tu perfil</summary>' +
      '<form id="cuentaPerfil">' +
      CAMPOS.map(function (f) {
        return '<label class="campo"><span>' + esc(f.label) + '</span><input name="' + f.k + '" maxlength="' + f.max +
          '" placeholder="' + esc(f.ph) + '" spellcheck="false"></label>';
      }).join('') +
      '<div class="cuenta-acciones"><button class="btn btn-primario" type="submit" id="cuentaGuardar">Guardar perfil</button></div>' +
      '</form></details>' +
      '<div id="cuentaContenido"></div>' +
      '<details class="sec" id="cuentaSecClases" open><summary>Clases en vivo</summary><div id="cuentaClases"></div></details>' +
      '<details class="sec" id="cuentaSecPaginas"><summary>Tu cuenta en la web</summary>' +
      '<p class="ayuda">Se abren en tu navegador.</p>' +
      '<div class="cuenta-acciones"><button class="btn" type="button" data-pagina="invitacion">Invitar a alguien</button>' +
      '<button class="btn btn-peligro" type="button" data-pagina="borrar">Borrar mi cuenta</button></div></details>' +
      '</div>' +
      '<footer class="dlg-pie"><button class="btn" type="button" id="cuentaSalir">Salir</button>' +
      '<button class="btn" type="button" data-cerrar="">Cerrar</button></footer>';
    $('#cuentaPerfil', d).onsubmit = function (ev) { ev.preventDefault(); guardarPerfil(); };
    $('#cuentaSalir', d).onclick = salir;
    d.addEventListener('click', function (ev) {
      var p = ev.target.closest('[data-pagina]');
      if (p) accion('pagina', p.dataset.pagina);
      var r = ev.target.closest('[data-reservar]');
      if (r) reservar(r.dataset.reservar);
    });
  }
  function llenarPerfil() {
    var c = cuenta();
    var form = $('#cuentaPerfil');
    var redes = c.redes || {};
    CAMPOS.forEach(function (f) {
      form.elements[f.k].value = f.k === 'nombre' ? (c.nombre || '') : (redes[f.k] || '');
    });
  }
  function drawCuenta() {
    var d = $('#cuentaDlg');
    var c = cuenta();
    $('#cuentaTitulo', d).textContent = c.nombre || c.correo || 'Tu cuenta';
    var datos = [];
    if (c.correo) datos.push('<span translate="no">' + esc(c.correo) + '</span>');
    if (c.desde) datos.push('<span>Miembro desde ' + esc(fechaLocal(c.desde)) + '</span>');
    $('#cuentaDatos', d).innerHTML = datos.join(' · ');
    $('#cuentaGuardar', d).disabled = st.ocupado;
    drawClases();
  }
  function drawClases() {
    var box = $('#cuentaClases');
    if (!box) return;
    if (st.errorClases) { box.innerHTML = '<p class="ayuda err">' + esc(st.errorClases) + '</p>'; return; }
    if (!st.clases) { box.innerHTML = '<p class="ayuda">Buscando las clases…</p>'; return; }
    if (!st.clases.length) { box.innerHTML = '<p class="ayuda">No hay clases abiertas por ahora.</p>'; return; }
    box.innerHTML = '<ul class="cuenta-clases">' + st.clases.map(function (k) {
      var a = accionClase(k, st.clases);
      var boton = a === 'tuyo' ? '<span class="cuenta-tuyo">Tu cupo</span>'
        : a === 'lleno' ? '<button class="btn" type="button" disabled>Sin cupos</button>'
          : '<button class="btn' + (a === 'reservar' ? ' btn-primario' : '') + '" type="button" data-reservar="' + esc(k.id) + '"' +
            (st.ocupado ? ' disabled' : '') + '>' + (a === 'mover' ? 'Cambiar a esta fecha' : 'Reservar') + '</button>';
      return '<li class="cuenta-clase' + (k.mia ? ' mia' : '') + '" data-clase="' + esc(k.id) + '">' +
        '<div><strong translate="no">' + esc(fechaClase(k.cuando)) + '</strong><div class="ayuda cupos">' + esc(textoCupos(k.libres)) + '</div></div>' +
        boton + '</li>';
    }).join('') + '</ul>';
  }

  // ---- Calls ----
  async function accion(nombre, pagina) {
    st.ocupado = true;
    drawEntrar();
    try {
      F.S.cuenta = await F.api('/api/cuenta', { json: { accion: nombre, pagina: pagina || '' } });
      return true;
    } catch (e) {
      F.toast(e.message, 'err', 6000);
      return false;
    } finally {
      st.ocupado = false;
      drawTodo();
    }
  }
  async function guardarPerfil() {
    var form = $('#cuentaPerfil');
    var v = {};
    CAMPOS.forEach(function (f) { v[f.k] = form.elements[f.k].value; });
    st.ocupado = true;
    drawCuenta();
    try {
      F.S.cuenta = await F.api('/api/cuenta/perfil', { method: 'PUT', json: cuerpoPerfil(v) });
      llenarPerfil();
      F.toast('Perfil guardado', 'ok');
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    } finally {
      st.ocupado = false;
      drawTodo();
    }
  }
  async function cargarClases() {
    st.errorClases = '';
    try {
      var r = await F.api('/api/cuenta/clases');
      st.clases = (r && r.clases) || [];
    } catch (e) {
      st.clases = null;
      st.errorClases = e.message;
    }
    drawClases();
  }
  async function reservar(id) {
    st.ocupado = true;
    drawClases();
    try {
      var r = await F.api('/api/cuenta/clases/' + encodeURIComponent(id), { method: 'POST', json: {} });
      st.clases = (r && r.clases) || [];
      F.toast('Cupo reservado', 'ok');
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    } finally {
      st.ocupado = false;
      drawClases();
    }
  }
  async function salir() {
    if (await accion('salir')) {
      $('#cuentaDlg').close();
      F.toast('Saliste de tu cuenta', 'ok');
    }
  }

  function drawTodo() {
    drawBoton();
    if ($('#entrarDlg').open) drawEntrar();
    if ($('#cuentaDlg').open) drawCuenta();
  }

  // The account button: the sign-in while signed out, else the account.
  function openCuenta() {
    if (cuenta().con) {
      st.clases = null;
      drawCuenta();
      llenarPerfil();
      F.openDialog('cuentaDlg');
      cargarClases();
    } else {
      drawEntrar();
      F.openDialog('entrarDlg');
    }
  }

  F.openCuenta = openCuenta;
  F.cuentaEnLinea = enLinea;
  F.SIN_CUENTA = SIN_CUENTA;
  F.modules.cuenta = {
    init: function () {
      armarEntrar();
      armarCuenta();
      drawBoton();
      F.onState(function (S) {
        var c = S.cuenta || {};
        var e = $('#entrarDlg');
        // The sign-in ended in the browser: the wait is over.
        if (e.open && c.con) {
          e.close();
          F.toast('Entraste como ' + (c.nombre || c.correo || 'tu cuenta'), 'ok');
        }
        var d = $('#cuentaDlg');
        if (d.open && !c.con) d.close();
        drawTodo();
      });
    },
  };
})();
