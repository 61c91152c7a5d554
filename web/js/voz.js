// Narration with a voice in the Biblioteca tab: the view "Narrar con voz",
// with the two own-voice engines as cards (Chatterbox in this computer,
// Voicebox as a separate app), the new-voice form, the narration form, the
// voice agents narrate with, and the recent narrations. One preview player
// serves every view of the page: other modules use it through F.voz.
(function () {
  'use strict';

  var SINTETICAS = [
    ['es-VE-SebastianNeural', 'Sebastián (Venezuela)'],
    ['es-CO-SalomeNeural', 'Salomé (Colombia)'],
    ['es-CO-GonzaloNeural', 'Gonzalo (Colombia)'],
    ['es-MX-DaliaNeural', 'Dalia (México)'],
    ['es-ES-AlvaroNeural', 'Álvaro (España)'],
  ];
  var VELOCIDADES = [['-10%', 'Más lenta'], ['+0%', 'Normal'], ['+10%', 'Más rápida']];
  var MAX_TEXTO = 3000;

  var V = {
    texto: '', nombre: '', voz: SINTETICAS[0][0], velocidad: '+0%',
    voces: null, cargando: false, busy: false, hechas: [], aviso: '',
    nueva: null, fuentes: null, abiertas: {},
  };
  var panel = null;   // the element the view is drawn in, while shown
  var sondeo = null;  // the timer of the next catalogue load during a repair

  function letras(s) { return Array.from(String(s || '')).length; }
  function cb() { return (V.voces && V.voces.chatterbox) || {}; }
  function vb() { return (V.voces && V.voces.voicebox) || {}; }
  function perfiles() { var v = vb(); return v.abierto ? (v.perfiles || []) : []; }
  function cbListo() { var c = cb(); return !!c.instalado && !!(c.modelos && c.modelos['es-latam'] && c.modelos['es-latam'].listo); }
  function muestrasCb() { return cbListo() ? (cb().voces || []) : []; }
  function motorDe(voz) { return /^chatterbox:/.test(voz) ? 'cb' : /^voicebox:/.test(voz) ? 'vb' : ''; }
  function nombreDe(voz) { return String(voz).slice(String(voz).indexOf(':') + 1); }
  function instalando() { var i = cb().instalando || {}; return Object.keys(i).some(function (k) { return i[k] && i[k].corriendo; }); }
  function cuenta(n) { return n + ' ' + (n === 1 ? 'voz' : 'voces'); }
  // The view is on the page and its tab is the one shown.
  function mostrada() { return !!panel && F.tab === 'biblioteca'; }

  // ---- The preview player (one for the page) ----
  var P = {};
  function marcar(btn, estado) {
    if (!btn) return;
    var txt = estado === 'cargando' ? 'Cancelar muestra' : estado === 'sonando' ? 'Detener muestra' : 'Escuchar muestra';
    btn.innerHTML = icon(estado ? 'cerrar' : 'play') + '<span>' + txt + '</span>';
    btn.setAttribute('aria-pressed', estado ? 'true' : 'false');
  }
  function detener() {
    var p = P;
    P = {};
    if (p.ctl) p.ctl.abort();
    if (p.audio) { try { p.audio.pause(); } catch (e) { /* already stopped */ } }
    if (p.url) URL.revokeObjectURL(p.url);
    marcar(p.btn, '');
  }
  async function escuchar(btn, voz, dueno) {
    if (btn && P.btn === btn) { detener(); return; }
    detener();
    if (!voz || voz === 'sin') return;
    var yo = P = { btn: btn, voz: voz, ctl: new AbortController(), dueno: dueno || null };
    marcar(btn, 'cargando');
    try {
      var blob = await api('/api/voces/muestra', { json: { voz: voz }, signal: yo.ctl.signal, blob: true });
      if (P !== yo || (btn && !document.body.contains(btn))) return;
      yo.ctl = null;
      yo.url = URL.createObjectURL(blob);
      yo.audio = new Audio(yo.url);
      yo.audio.onended = function () { if (P === yo) detener(); };
      marcar(btn, 'sonando');
      await yo.audio.play();
    } catch (e) {
      if (P !== yo) return; // stopped or replaced: its answer is dropped
      detener();
      F.toast((e && e.message) || 'No se pudo reproducir la muestra.', 'err', 6000);
    }
  }
  function detenerMuestra(dueno) {
    if (!dueno || P.dueno === dueno) detener();
  }
  function botonMuestra(attrs) {
    return '<button type="button" class="btn btn-sm voz-muestra" data-muestra aria-pressed="false" disabled' + (attrs || '') + '>' +
      icon('play') + '<span>Escuchar muestra</span></button>';
  }

  // ---- Loading ----
  async function cargar() {
    if (!panel) return;
    clearTimeout(sondeo);
    V.cargando = true;
    dibujar();
    try {
      V.voces = await api('/api/voces');
    } catch (e) {
      V.voces = { chatterbox: cb(), voicebox: { abierto: false, error: e.message } };
    }
    V.cargando = false;
    var m = motorDe(V.voz);
    if ((m === 'vb' && !perfiles().some(function (p) { return p.nombre === nombreDe(V.voz); })) ||
      (m === 'cb' && muestrasCb().indexOf(nombreDe(V.voz)) < 0)) V.voz = SINTETICAS[0][0];
    var rep = (cb().instalando || {}).chatterbox;
    if (rep && rep.error) V.abiertas.cb = true;
    if (!panel) return;
    dibujar();
    if (instalando()) sondeo = setTimeout(function () { if (mostrada()) cargar(); }, 2000);
  }

  // ---- Drawing ----
  function tarjeta(key, ico, titulo, sub, estado, cuerpo, tono) {
    var abierta = !!V.abiertas[key];
    return '<section class="dl-tarjeta voz-tarjeta' + (tono ? ' ' + tono : '') + '" data-tarjeta="' + key + '">' +
      '<header class="voz-cab" data-plegar="' + key + '">' + icon(ico) +
      '<div class="voz-tit"><strong>' + esc(titulo) + '</strong><span class="det">' + esc(sub) + '</span></div>' +
      '<span class="voz-estado">' + estado + '</span></header>' +
      (abierta ? '<div class="voz-cuerpo">' + cuerpo + '</div>' : '') + '</section>';
  }
  function tarjetaCb() {
    var c = cb();
    var cab = function (estado, cuerpo, tono) { return tarjeta('cb', 'microfono', 'Chatterbox', 'Tu voz, dentro de Tolvane', estado, cuerpo, tono); };
    if (!V.voces) return cab(esc(V.cargando ? 'Buscando…' : ''), '');
    if (!c.apto) {
      return cab('<span>No disponible en este equipo</span>',
        '<p><span>Chatterbox necesita una tarjeta NVIDIA o un Mac con chip de Apple.</span> <span>' + esc(c.equipo || '') + '</span></p>' +
        '<p class="ayuda">Con otra tarjeta puedes usar Voicebox o la voz sintética.</p>', 'apagada');
    }
    if (!cbListo()) {
      var rep = (c.instalando || {}).chatterbox || {};
      if (rep.corriendo) {
        var pct = Math.round((rep.avance || 0) * 100);
        return cab('<span>Instalando ' + pct + ' %</span>',
          '<div class="barra"><i style="width:' + pct + '%"></i></div>' +
          '<p class="ayuda">Baja el motor y el modelo de español latino (unos 8 GB). Puedes seguir usando Tolvane mientras tanto.</p>', 'aviso');
      }
      return cab('<span>Para instalar</span>',
        '<p>Chatterbox copia tu voz a partir de 10 a 30 segundos de audio, en este computador.</p>' +
        '<dl class="voz-datos"><dt>Equipo:</dt><dd translate="no">' + esc(c.equipo || '') + '</dd><dd>Ocupa unos 8 GB</dd><dd>Español latino y otros 22 idiomas</dd></dl>' +
        (rep.error ? '<p class="voz-error">' + esc(rep.error) + '</p>' : '') +
        '<button class="btn" data-accion="instalar">Instalar Chatterbox</button>', 'aviso');
    }
    var vs = c.voces || [];
    var cuerpo = (vs.length
      ? '<p>Tus voces: <span translate="no">' + esc(vs.join(', ')) + '</span>. Se guardan en la carpeta Voces.</p>'
      : '<p>Aún no hay voces. Crea una con un audio tuyo de 10 a 30 segundos; se guarda en la carpeta Voces.</p>') +
      (V.nueva ? formNueva() : '<button class="btn" data-accion="nueva">Crear una voz</button>');
    return cab('<span>Instalado</span>' + (vs.length ? ' · <span>' + cuenta(vs.length) + '</span>' : ''), cuerpo);
  }
  function puedeGuardar() {
    var n = V.nueva;
    return !!(n && n.permiso && n.archivo && n.nombre.trim() && !n.guardando);
  }
  function formNueva() {
    var n = V.nueva;
    var fuentes = V.fuentes || [];
    var opts = fuentes.length ? fuentes.map(function (f) {
      return '<option value="' + esc(f.path) + '"' + (f.path === n.archivo ? ' selected' : '') + ' translate="no">' +
        esc(f.name) + ' · ' + Math.round(f.duration || 0) + ' s</option>';
    }).join('') : '<option value="">No hay audios de 8 s o más</option>';
    var puede = puedeGuardar();
    return '<div class="voz-nueva">' +
      '<label class="campo"><span>Nombre de la voz</span><input id="vozNNombre" maxlength="40" value="' + esc(n.nombre) + '"></label>' +
      '<label class="campo"><span>Audio o video con tu voz</span><select id="vozNArchivo"' + (fuentes.length ? '' : ' disabled') + '>' + opts + '</select></label>' +
      '<label class="campo"><span>Desde el segundo</span><input id="vozNDesde" type="number" min="0" step="1" value="' + esc(n.desde) + '"></label>' +
      '<label class="campo-switch"><input type="checkbox" id="vozNPermiso"' + (n.permiso ? ' checked' : '') + '><span>Es mi voz, o tengo permiso de quien habla</span></label>' +
      '<div class="dl-acciones"><button class="btn" data-accion="guardar"' + (puede ? '' : ' disabled') + '>Guardar la voz</button>' +
      '<button class="btn btn-sm" data-accion="cancelar">Cancelar</button></div></div>';
  }
  function tarjetaVb() {
    var v = vb();
    var cab = function (estado, cuerpo, tono) { return tarjeta('vb', 'onda', 'Voicebox', 'Programa aparte', estado, cuerpo, tono); };
    var buscar = '<button class="btn btn-sm" data-accion="buscar">Buscar de nuevo</button>';
    if (V.cargando && !V.voces) return cab('<span>Buscando…</span>', '');
    if (v.abierto) {
      var ps = perfiles();
      return cab('<span>Abierto · </span><span>' + cuenta(ps.length) + '</span>',
        (ps.length ? '<p>Sus voces aparecen en la lista de voces.</p>' : '<p>Aún no tiene voces: crea una en Voicebox y pulsa «Buscar de nuevo».</p>') +
        '<p class="ayuda"><span>Voicebox se actualiza solo. Tolvane se revisó con la versión</span> <span translate="no">' + esc(v.version_revisada || '') + '</span>.</p>' +
        '<div class="dl-acciones">' + buscar + '</div>');
    }
    if (v.instalado) {
      return cab('<span>Instalado · cerrado</span>',
        '<p>Ábrelo para usar tus voces clonadas; cuando esté listo, pulsa «Buscar de nuevo».</p>' +
        (v.error ? '<p class="voz-error">' + esc(v.error) + '</p>' : '') +
        '<div class="dl-acciones"><button class="btn" data-accion="abrirvb">Abrir Voicebox</button>' + buscar + '</div>');
    }
    return cab('<span>Para instalar</span>',
      '<p>Voicebox es un programa gratis y aparte que clona tu voz; Tolvane narra con sus voces mientras está abierto.</p>' +
      '<dl class="voz-datos"><dt>Versión revisada:</dt><dd translate="no">' + esc(v.version_revisada || '') + '</dd><dd>Sin tarjeta compatible, una narración puede tardar minutos</dd></dl>' +
      (v.error ? '<p class="voz-error">' + esc(v.error) + '</p>' : '') +
      '<div class="dl-acciones"><button class="btn" data-accion="paginavb">Abrir la página de Voicebox</button>' + buscar + '</div>', 'aviso');
  }
  function opcionesVoz() {
    var sel = function (v) { return v === V.voz ? ' selected' : ''; };
    var out = '';
    var ms = muestrasCb();
    if (ms.length) {
      out += '<optgroup label="Tu voz (Chatterbox)">' + ms.map(function (m) {
        return '<option value="' + esc('chatterbox:' + m) + '"' + sel('chatterbox:' + m) + ' translate="no">' + esc(m) + '</option>';
      }).join('') + '</optgroup>';
    }
    var ps = perfiles();
    if (vb().abierto && ps.length) {
      out += '<optgroup label="Voicebox">' + ps.map(function (p) {
        return '<option value="' + esc('voicebox:' + p.nombre) + '"' + sel('voicebox:' + p.nombre) + ' translate="no">' +
          esc(p.nombre) + (p.tipo === 'cloned' ? ' (clonada)' : '') + '</option>';
      }).join('') + '</optgroup>';
    }
    if (V.voces && V.voces.localES) out += '<option value="local-es"' + sel('local-es') + '>Español local · voz de referencia</option>';
    out += '<optgroup label="Edge-TTS · Microsoft">' + SINTETICAS.map(function (s) {
      return '<option value="' + s[0] + '"' + sel(s[0]) + '>' + esc(s[1]) + '</option>';
    }).join('') + '</optgroup>';
    return out;
  }
  function formNarrar() {
    var m = motorDe(V.voz);
    var extra;
    if (m) {
      var elegida = m === 'cb' ? cb().elegida : vb().elegida;
      extra = '<label class="campo-switch"><input type="checkbox" id="vozClaude"' + (elegida && elegida === nombreDe(V.voz) ? ' checked' : '') + '>' +
        '<span>Usar esta voz también cuando narre Claude</span></label>' +
        '<p class="ayuda">Usa solo tu voz o la de quien te dio permiso. La voz clonada no cambia de velocidad.</p>';
    } else {
      extra = '<div class="segmentado" id="vozVel">' + VELOCIDADES.map(function (s) {
        return '<button type="button" data-vel="' + s[0] + '"' + (s[0] === V.velocidad ? ' class="on"' : '') + '>' + esc(s[1]) + '</button>';
      }).join('') + '</div><p class="ayuda">' + (V.voz === 'local-es'
        ? 'Voz de referencia sin conexión. El texto se queda en tu equipo.'
        : 'La muestra usa una frase de ejemplo. Al pulsar Narrar, tu texto se envía a Microsoft.') + '</p>';
    }
    var espera = m === 'cb' ? 'Chatterbox está generando tu voz. La primera vez tarda un poco más.'
      : m === 'vb' ? 'Voicebox está generando la voz. Puede tardar.' : 'Generando la voz…';
    return '<section class="dl-tarjeta voz-form">' +
      '<label class="campo"><span>Texto</span><textarea id="vozTexto" rows="6" maxlength="' + MAX_TEXTO + '">' + esc(V.texto) + '</textarea>' +
      '<span class="ayuda" id="vozCuenta">' + letras(V.texto) + ' / 3.000</span></label>' +
      '<div class="campo"><span>Voz</span><div class="dl-form"><select id="vozVoz">' + opcionesVoz() + '</select>' +
      botonMuestra(' id="vozMuestra"') + '</div></div>' +
      '<label class="campo"><span>Nombre del audio</span><input id="vozNombre" maxlength="60" placeholder="Narración" value="' + esc(V.nombre) + '"></label>' +
      extra +
      '<div class="dl-acciones"><button class="btn" id="vozNarrar"' + (V.busy || !V.texto.trim() ? ' disabled' : '') + '>' + (V.busy ? 'Narrando…' : 'Narrar') + '</button>' +
      (V.busy ? '<span class="ayuda">' + esc(espera) + '</span>' : '') + '</div>' +
      (V.aviso ? '<p class="voz-aviso">' + esc(V.aviso) + '</p>' : '') + '</section>';
  }
  function etiqueta(voz) {
    if (/^voicebox:/.test(voz)) return ['Voz clonada: ', nombreDe(voz)];
    if (/^chatterbox:/.test(voz)) return ['Tu voz: ', nombreDe(voz)];
    var s = SINTETICAS.find(function (x) { return x[0] === voz; });
    return ['', s ? s[1] : voz];
  }
  function hechasHTML() {
    if (!V.hechas.length) return '';
    return '<section class="dl-lista"><header><strong>Narraciones de esta sesión</strong></header>' + V.hechas.map(function (h) {
      var e = etiqueta(h.voz);
      var nombre = String(h.archivo).split('/').pop();
      return '<div class="fila"><div class="fila-txt"><span translate="no">' + esc(nombre) + '</span>' +
        '<span class="det"><span>' + esc(e[0]) + '</span><span translate="no">' + esc(e[1]) + '</span> · ' +
        esc(Number(h.duracion || 0).toFixed(1)) + ' s · <span>En Audios</span></span></div>' +
        '<div class="fila-acc"><button class="btn btn-sm" data-ver="' + esc(h.archivo) + '">Ver en la Biblioteca</button></div></div>';
    }).join('') + '</section>';
  }
  function dibujar() {
    if (!panel) return;
    detenerMuestra(panel);
    var foco = document.activeElement && panel.contains(document.activeElement) ? document.activeElement.id : '';
    panel.innerHTML = '<div class="dl-vista voz-vista">' + tarjetaCb() + tarjetaVb() + formNarrar() + hechasHTML() + '</div>';
    var b = document.getElementById('vozMuestra');
    if (b) b.disabled = V.busy || V.cargando;
    if (foco) {
      var f = document.getElementById(foco);
      if (f && f.focus) {
        f.focus();
        if (typeof f.setSelectionRange === 'function' && f.type !== 'number') { try { f.setSelectionRange(f.value.length, f.value.length); } catch (e) { /* not a text field */ } }
      }
    }
  }

  // ---- Actions ----
  async function narrar() {
    if (V.busy || !V.texto.trim()) return;
    V.busy = true;
    V.aviso = '';
    dibujar();
    try {
      var r = await api('/api/narrar', { json: { texto: V.texto, nombre: V.nombre, voz: V.voz, velocidad: motorDe(V.voz) ? '' : V.velocidad } });
      V.hechas.unshift(r);
      V.hechas = V.hechas.slice(0, 8);
      V.aviso = r.aviso || '';
      F.toast('Narración guardada en Audios', 'ok');
      if (F.modules.biblioteca && F.modules.biblioteca.reload) F.modules.biblioteca.reload();
    } catch (e) {
      V.aviso = e.message;
    }
    V.busy = false;
    dibujar();
  }
  async function abrirNueva() {
    V.nueva = { nombre: 'Mi voz', archivo: '', desde: 0, permiso: false };
    dibujar();
    try {
      V.fuentes = (await api('/api/voces/fuentes')) || [];
    } catch (e) {
      V.fuentes = [];
      F.toast(e.message, 'err', 6000);
    }
    if (V.nueva && !V.nueva.archivo && V.fuentes.length) V.nueva.archivo = V.fuentes[0].path;
    dibujar();
  }
  async function guardarNueva() {
    var n = V.nueva;
    if (!n || n.guardando) return;
    n.guardando = true;
    dibujar();
    try {
      var desde = Number(n.desde);
      var r = await api('/api/voces/chatterbox', { json: { nombre: n.nombre, archivo: n.archivo, desde: isFinite(desde) ? desde : 0, permiso: !!n.permiso } });
      if (V.voces) V.voces.chatterbox = r.chatterbox;
      V.nueva = null;
      V.voz = 'chatterbox:' + r.voz;
      F.toast('Tu voz quedó guardada en Voces', 'ok');
    } catch (e) {
      n.guardando = false;
      F.toast(e.message, 'err', 9000);
    }
    dibujar();
  }
  async function vozDeClaude(on) {
    var m = motorDe(V.voz), nombre = on ? nombreDe(V.voz) : '';
    var cuerpo = m === 'cb' ? { vozChatterbox: nombre } : { vozPerfil: nombre };
    try {
      await api('/api/config', { json: cuerpo });
      F.toast(!on ? 'Claude vuelve a narrar con la voz sintética'
        : m === 'cb' ? 'Claude narrará con tu voz' : 'Claude narrará con esta voz cuando Voicebox esté abierto', 'ok');
      if (m === 'cb' && V.voces) cb().elegida = nombre;
      if (m === 'vb' && V.voces) vb().elegida = nombre;
    } catch (e) {
      F.toast(e.message, 'err', 6000);
    }
    dibujar();
  }
  async function instalar() {
    try {
      await api('/api/system-fix', { json: { id: 'chatterbox' } });
      F.toast('Instalando Chatterbox. No se abre ninguna ventana; el avance se ve aquí.', 'info', 7000);
    } catch (e) {
      F.toast(e.message, 'err', 7000);
    }
    cargar();
  }
  async function abrirVoicebox() {
    try {
      await api('/api/voces/voicebox/abrir', { json: {} });
      F.toast('Abriendo Voicebox. Cuando esté listo, pulsa «Buscar de nuevo».', 'info', 7000);
      setTimeout(cargar, 8000);
    } catch (e) {
      F.toast(e.message, 'err', 9000);
    }
  }

  function wire(el) {
    el.addEventListener('click', function (ev) {
      var t = ev.target.closest('button, header[data-plegar]');
      if (!t || !el.contains(t)) return;
      if (t.dataset.plegar) { V.abiertas[t.dataset.plegar] = !V.abiertas[t.dataset.plegar]; dibujar(); return; }
      if (t.id === 'vozMuestra') { escuchar(t, V.voz, el); return; }
      if (t.id === 'vozNarrar') { narrar(); return; }
      if (t.dataset.vel) { V.velocidad = t.dataset.vel; dibujar(); return; }
      if (t.dataset.ver !== undefined) { F.modules.biblioteca.reveal(t.dataset.ver); return; }
      var a = t.dataset.accion;
      if (a === 'instalar') instalar();
      else if (a === 'nueva') abrirNueva();
      else if (a === 'guardar') guardarNueva();
      else if (a === 'cancelar') { V.nueva = null; dibujar(); }
      else if (a === 'buscar') cargar();
      else if (a === 'abrirvb') abrirVoicebox();
      else if (a === 'paginavb') openURL(vb().pagina || '');
    });
    el.addEventListener('input', function (ev) {
      var t = ev.target;
      // The field being typed in stays as it is; only what its text
      // enables changes.
      if (t.id === 'vozTexto') {
        V.texto = t.value;
        var c = document.getElementById('vozCuenta');
        if (c) c.textContent = letras(V.texto) + ' / 3.000';
        var n = document.getElementById('vozNarrar');
        if (n) n.disabled = V.busy || !V.texto.trim();
      } else if (t.id === 'vozNombre') {
        V.nombre = t.value;
      } else if (V.nueva && (t.id === 'vozNNombre' || t.id === 'vozNDesde')) {
        if (t.id === 'vozNNombre') V.nueva.nombre = t.value; else V.nueva.desde = t.value;
        var g = el.querySelector('[data-accion="guardar"]');
        if (g) g.disabled = !puedeGuardar();
      }
    });
    el.addEventListener('change', function (ev) {
      var t = ev.target;
      if (t.id === 'vozVoz') { V.voz = t.value; dibujar(); }
      else if (t.id === 'vozClaude') vozDeClaude(t.checked);
      else if (V.nueva && t.id === 'vozNArchivo') { V.nueva.archivo = t.value; dibujar(); }
      else if (V.nueva && t.id === 'vozNPermiso') { V.nueva.permiso = t.checked; dibujar(); }
    });
  }

  // ---- Hand-offs to other page code ----
  function preparar(texto) {
    texto = String(texto || '');
    if (!mostrada() || !texto.trim() || letras(texto) > MAX_TEXTO || V.busy || V.nueva) return 'bloqueada';
    if (V.texto.trim() && V.texto !== texto) return 'borrador';
    V.texto = texto;
    dibujar();
    var area = document.getElementById('vozTexto');
    return area && area.value === texto ? 'ok' : 'bloqueada';
  }

  var cableado = null;
  F.bibliotecaTools = (F.bibliotecaTools || []).concat([{
    key: 'voz', icon: 'microfono', name: 'Narrar con voz', title: 'Narrar con voz',
    show: function (el) {
      if (cableado !== el) { wire(el); cableado = el; }
      panel = el;
      cargar();
    },
    refresh: function () { /* the catalogue is loaded on demand and while a repair runs */ },
    hide: function () {
      detenerMuestra(panel);
      clearTimeout(sondeo);
      panel = null;
    },
  }]);
  F.voz = {
    escuchar: escuchar,
    detenerMuestra: detenerMuestra,
    sinteticas: SINTETICAS.map(function (s) { return { voz: s[0], nombre: s[1] }; }),
    preparar: preparar,
    botonMuestra: botonMuestra,
    state: V,
  };
})();
