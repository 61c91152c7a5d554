// Profiles, messages, quoting a thread, and the photo and content choices of
// the account dialog. A profile shows the person's photo, name, class and
// social links (opened in the browser by the studio, which checks them) and
// their shared results; the bell of the top bar carries the unread count
// (`sinLeer`) and opens mensajesDlg, whose live-class notices offer the
// meeting and a calendar entry; citaDlg gives a thread as text to paste.
// Every service text is someone else's and goes through esc.
(function () {
  'use strict';

  var REDES = [['instagram', 'Instagram'], ['tiktok', 'TikTok'], ['youtube', 'YouTube'], ['web', 'Sitio web']];
  // The bell's badge: nothing at 0, "9+" past nine.
  function textoSinLeer(n) {
    n = Number(n) || 0;
    if (n <= 0) return '';
    return n > 9 ? '9+' : String(n);
  }
  // A thread as text to paste elsewhere.
  function textoCita(h) {
    if (!h) return '';
    var autor = (h.autor && h.autor.nombre) || '';
    var texto = String(h.texto || '').trim();
    return '«' + String(h.titulo || '').trim() + '»' + (autor ? ' — ' + autor : '') + (texto ? '\n\n' + texto : '');
  }
  // The social links of a profile that have a value, as [red, label, value].
  function redesDe(p) {
    var r = (p && p.redes) || {};
    return REDES.filter(function (x) { return String(r[x[0]] || '').trim(); }).map(function (x) { return [x[0], x[1], r[x[0]]]; });
  }

  var puro = { textoSinLeer: textoSinLeer, textoCita: textoCita, redesDe: redesDe };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;
  var $ = F.$;

  var st = { mensajes: [], sinLeer: 0, perfil: null };

  function cuenta() { return (F.S && F.S.cuenta) || { con: false }; }
  function fecha(seg) {
    var d = new Date((Number(seg) || 0) * 1000);
    return isNaN(d.getTime()) ? '' : d.toLocaleDateString(F.locale(), { day: 'numeric', month: 'long' });
  }
  function fechaClase(cuando) {
    var d = new Date(cuando);
    return isNaN(d.getTime()) ? String(cuando || '') : d.toLocaleString(F.locale(), { weekday: 'long', day: 'numeric', month: 'long', hour: 'numeric', minute: '2-digit' });
  }

  // ---- The bell and mensajesDlg ----
  function drawCampana() {
    var b = $('#btnMensajes');
    if (!b) return;
    b.hidden = !cuenta().con;
    var badge = $('.sin-leer', b);
    if (!badge) {
      badge = document.createElement('span');
      badge.className = 'sin-leer';
      b.appendChild(badge);
    }
    var t = textoSinLeer(st.sinLeer);
    badge.textContent = t;
    badge.hidden = !t;
  }

  async function refrescarCampana() {
    if (!cuenta().con) { st.sinLeer = 0; drawCampana(); return; }
    try {
      var r = await F.api('/api/mensajes');
      st.mensajes = (r && r.mensajes) || [];
      st.sinLeer = (r && r.sinLeer) || 0;
    } catch (e) {
      st.mensajes = [];
    }
    drawCampana();
    if ($('#mensajesDlg').open) drawMensajes();
  }

  function armarMensajes() {
    var d = $('#mensajesDlg');
    d.innerHTML = '<header class="dlg-cab"><h2>Mensajes</h2>' +
      '<button class="btn-icono" type="button" data-cerrar="" aria-label="Cerrar"><svg class="ico" aria-hidden="true"><use href="#i-cerrar"></use></svg></button></header>' +
      '<div class="dlg-cuerpo"><ul class="mensajes" id="mensajesLista"></ul></div>';
    d.addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-abrir-que]');
      if (b) abrirEnlace(b.dataset.abrirQue, b.dataset.enlace, b.dataset.cuando);
    });
  }

  function drawMensajes() {
    var ul = $('#mensajesLista');
    if (!st.mensajes.length) { ul.innerHTML = '<li class="ayuda">No tienes mensajes.</li>'; return; }
    ul.innerHTML = st.mensajes.map(function (m) {
      var clase = m.clase && m.clase.enlace ? m.clase : null;
      return '<li class="mensaje' + (m.leido ? '' : ' nuevo') + '">' +
        '<p class="ayuda"><span translate="no">' + esc(m.de || '') + '</span> · <span>' + esc(fecha(m.creado)) + '</span></p>' +
        '<strong translate="no">' + esc(m.titulo || '') + '</strong>' +
        '<p translate="no">' + esc(m.texto || '') + '</p>' +
        (clase ? '<p class="ayuda" translate="no">' + esc(fechaClase(clase.cuando)) + '</p><div class="cuenta-acciones">' +
          '<button class="btn" type="button" data-abrir-que="calendario" data-enlace="' + esc(clase.enlace) + '" data-cuando="' + esc(clase.cuando || '') + '">Agregar al calendario</button>' +
          '<button class="btn btn-primario" type="button" data-abrir-que="reunion" data-enlace="' + esc(clase.enlace) + '">Entrar a la clase</button></div>' : '') +
        '</li>';
    }).join('');
  }

  async function mensajes() {
    drawMensajes();
    F.openDialog('mensajesDlg');
    await refrescarCampana();
    if (st.sinLeer > 0) {
      try {
        await F.api('/api/mensajes', { method: 'POST' });
        st.sinLeer = 0;
        drawCampana();
      } catch (e) { /* they stay unread */ }
    }
  }

  async function abrirEnlace(que, enlace, cuando) {
    try {
      await F.api('/api/mensajes/abrir', { json: { que: que, enlace: enlace || '', cuando: cuando || '' } });
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  // ---- Profiles ----
  async function abrir(id) {
    if (!id) return;
    var caja = $('#comPerfil');
    if (F.comunidad) F.comunidad.mostrarVista('perfil');
    caja.innerHTML = '<p class="ayuda">Buscando el perfil…</p>';
    try {
      st.perfil = await F.api('/api/comunidad/perfiles/' + encodeURIComponent(id));
    } catch (e) {
      caja.innerHTML = '<p class="ayuda err">' + esc(e.message) + '</p>';
      return;
    }
    drawPerfil(id);
  }

  function drawPerfil(id) {
    var p = st.perfil || {};
    var caja = $('#comPerfil');
    var foto = F.withT('/api/comunidad/fotos/' + encodeURIComponent(id) + (p.fotoVersion ? '?v=' + encodeURIComponent(p.fotoVersion) : ''));
    caja.innerHTML =
      '<p><button class="enlace" type="button" data-volver-perfil="">← Resultados</button></p>' +
      '<header class="perfil-cab">' +
      (p.foto === false ? '<div class="perfil-foto vacia"></div>' : '<img class="perfil-foto" alt="" src="' + esc(foto) + '">') +
      '<div><h2 translate="no">' + esc(p.nombre || '') + '</h2>' +
      (p.clase ? '<p class="ayuda">Clase en vivo: <span translate="no">' + esc(p.clase) + '</span></p>' : '') +
      '<div class="cuenta-acciones">' + redesDe(p).map(function (r) {
        return '<button class="btn" type="button" data-red="' + r[0] + '" data-valor="' + esc(r[2]) + '">' + esc(r[1]) + '</button>';
      }).join('') + '</div></div></header>' +
      '<div class="com-grilla">' + ((p.resultados || []).map(function (r) {
        return '<article class="com-tarjeta" data-abrir-perfil="' + esc(r.id) + '"><h3 translate="no">' + esc(r.titulo || '') + '</h3>' +
          '<p class="ayuda">♥ ' + esc(String(r.gustas || 0)) + '</p></article>';
      }).join('') || '<p class="ayuda">Todavía no ha compartido nada.</p>') + '</div>';
    caja.onclick = function (ev) {
      var b = ev.target.closest('[data-red]');
      if (b) return abrirRed(b.dataset.red, b.dataset.valor);
      if (ev.target.closest('[data-volver-perfil]') && F.comunidad) F.comunidad.mostrarVista('resultados');
    };
  }

  async function abrirRed(red, valor) {
    try {
      await F.api('/api/comunidad/red', { json: { red: red, valor: valor } });
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  // ---- citaDlg ----
  function armarCita() {
    var d = $('#citaDlg');
    d.classList.add('dlg-chico');
    d.innerHTML = '<h2>Citar</h2><textarea id="citaTexto" rows="8" readonly></textarea>' +
      '<footer class="dlg-pie"><button class="btn" type="button" data-cerrar="">Cerrar</button>' +
      '<button class="btn btn-primario" type="button" id="citaCopiar">Copiar</button></footer>';
    $('#citaCopiar', d).onclick = async function () {
      var t = $('#citaTexto');
      try {
        await navigator.clipboard.writeText(t.value);
      } catch (e) {
        t.select();
        document.execCommand('copy');
      }
      F.toast('Copiado', 'ok');
    };
  }
  function citar(hilo) {
    $('#citaTexto').value = textoCita(hilo);
    F.openDialog('citaDlg');
  }

  // ---- The account dialog's photo and content choices ----
  function drawCuentaExtras() {
    var foto = $('#cuentaFoto');
    var cont = $('#cuentaContenido');
    if (!foto || !cont || !cuenta().con) return;
    foto.innerHTML = '<div class="perfil-cab"><img class="perfil-foto" alt="" id="cuentaFotoActual" hidden>' +
      '<label class="btn">Cambiar foto<input type="file" id="cuentaFotoArchivo" accept="image/png,image/jpeg,image/webp" hidden></label></div>';
    $('#cuentaFotoArchivo').onchange = function (ev) { cambiarFoto(ev.target.files[0]); };
    // The photo is asked for only when the profile has one.
    F.api('/api/comunidad/perfiles/yo').then(function (p) {
      var img = $('#cuentaFotoActual');
      if (!img || !p || !p.foto) return;
      img.src = F.withT('/api/comunidad/fotos/yo?v=' + Date.now());
      img.hidden = false;
    }).catch(function () { /* no profile: no photo shown */ });
    cont.innerHTML = '<details class="sec"><summary>Lo que ves en la comunidad</summary>' +
      '<label class="check"><input type="checkbox" id="cuentaAdultos"> <span>Mostrar contenido para adultos</span></label></details>';
    var caja = $('#cuentaAdultos');
    F.api('/api/comunidad').then(function (r) { caja.checked = !!(r && r.filtro && r.filtro.adultos); }).catch(function () { caja.disabled = true; });
    caja.onchange = async function () {
      try {
        await F.api('/api/comunidad/filtro', { method: 'PUT', json: { adultos: caja.checked } });
      } catch (e) {
        caja.checked = !caja.checked;
        F.toast(e.message, 'err', 6000);
      }
    };
  }

  async function cambiarFoto(f) {
    if (!f) return;
    try {
      await F.api('/api/comunidad/foto?nombre=' + encodeURIComponent(f.name), { method: 'POST', body: f, headers: { 'Content-Type': 'application/octet-stream' } });
      F.toast('Foto cambiada', 'ok');
      drawCuentaExtras();
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
  }

  F.perfil = { abrir: abrir, mensajes: mensajes, refrescarCampana: refrescarCampana, citar: citar };
  F.modules.perfil = {
    init: function () {
      armarMensajes();
      armarCita();
      $('#btnMensajes').onclick = mensajes;
      // The account dialog is cuenta.js's: its extras are drawn each time it opens.
      new MutationObserver(function () {
        if ($('#cuentaDlg').open) drawCuentaExtras();
      }).observe($('#cuentaDlg'), { attributes: true, attributeFilter: ['open'] });
      var con = null;
      F.onState(function (S) {
        var ahora = !!(S.cuenta && S.cuenta.con);
        if (ahora === con) return;
        con = ahora;
        refrescarCampana();
      });
      // New messages show within a few minutes.
      setInterval(function () { if (!document.hidden) refrescarCampana(); }, 5 * 60 * 1000);
    },
  };
})();
