// The AI Film tab: work requests, films and the chat-link panels.
//
// The requests part: the side list with its filter, the home page, the detail
// of one request (conversation, activity fetched incrementally, files), the
// actions on it, and the note dialog that creates a request from the Editor,
// the Library or the film viewer.
(function () {
  'use strict';

  var ESTADOS = {
    necesita_respuesta: { label: 'Claude te preguntó algo', rank: 0 },
    en_curso: { label: 'Claude está trabajando', rank: 1 },
    error: { label: 'Con error', rank: 2 },
    pendiente: { label: 'Pendiente', rank: 3 },
    hecho: { label: 'Hecho', rank: 4 },
    cancelado: { label: 'Cancelado', rank: 5 },
  };
  var TIPOS = {
    edicion: 'Cambio en un video', pelicula: 'Película nueva', ajuste_pelicula: 'Ajuste de película',
    animacion: 'Animación en código', estilo: 'Estilo nuevo',
  };
  var MAX_ACT = 600;
  var JOB_TRABAJA = ['escribiendo', 'produciendo', 'renderizando'];

  function rank(st) { return ESTADOS[st] ? ESTADOS[st].rank : 9; }
  function statusLabel(st) { return ESTADOS[st] ? ESTADOS[st].label : String(st || ''); }

  // The AI Film job linked to a request (the film job's own rule, js/cine.js).
  var reglasCine = typeof module === 'object' && module.exports ? require('./cine.js') : window.F.cine.reglas;
  function jobDe(S, id) { return reglasCine.vinculoDe(S, id); }
  function visual(r, running, job) {
    if (running) return 'en_curso';
    if (job) {
      if (JOB_TRABAJA.indexOf(job.estado) >= 0) return 'en_curso';
      if (job.estado === 'fallo' || job.estado === 'error') return 'error';
      if (job.estado === 'revisión') return 'necesita_respuesta';
    }
    return r.status;
  }
  function statusText(r, running, job) {
    if (job) return reglasCine.estadoCine(job);
    if (running) return 'Claude Code trabajando';
    return statusLabel(r.status);
  }
  function shownTitle(r) {
    var t = String(r.title || '');
    if (r.kind === 'pelicula' && t.indexOf('\n') >= 0) t = t.split('\n')[0];
    return t;
  }
  // The list's requests: hidden ones with the filter "open" (except the open
  // one), then by visual status and newest update first.
  function ordenar(reqs, filtro, abierto, S) {
    var hidden = 0;
    var vis = (reqs || []).filter(function (r) {
      var cerrado = r.status === 'hecho' || r.status === 'cancelado';
      if (filtro === 'open' && cerrado && r.id !== abierto) { hidden++; return false; }
      return true;
    });
    vis.sort(function (a, b) {
      var d = rank(visual(a, a.running, jobDe(S, a.id))) - rank(visual(b, b.running, jobDe(S, b.id)));
      if (d) return d;
      return String(b.updatedAt || '') < String(a.updatedAt || '') ? -1 : String(b.updatedAt || '') > String(a.updatedAt || '') ? 1 : 0;
    });
    return { list: vis, hidden: hidden };
  }
  function verTerminados(n) { return 'Ver ' + n + ' terminado' + (n > 1 ? 's' : ''); }
  function instruccion(id, ws) {
    return 'Atiende el pedido ' + id + ' de Tolvane. Mi carpeta de trabajo es ' + ws +
      '. Lee primero CLAUDE.md y .brenk/pedidos/' + id + '/PEDIDO.md, y usa la herramienta brenk para trabajar.';
  }
  // The cost of Claude Code's runs by the sign-in method.
  function costText(amount, method, money) {
    var m = money(amount);
    if (method === 'claude.ai' || method === 'subscription') return 'incluido en tu plan (equivale a ' + m + ' a precio de API)';
    if (method === 'api_key' || method === 'api_key_helper') return m + ' (se cobra a tu API key)';
    return 'equivale a ' + m + ' a precio de API (con un plan Pro o Max no se cobra aparte)';
  }
  // Note dialog checks: the first failing text, or ''.
  function validarNota(text, from, to) {
    if (!String(text || '').trim()) return 'Escribe qué hay que cambiar';
    if (!(Number(to) > Number(from)) || !(Number(from) >= 0) || isNaN(Number(from))) return 'El tramo debe terminar después de empezar';
    return '';
  }
  // The time of the frame to mark: its own when within the range, else the middle.
  function tiempoMarca(t, from, to) {
    if (t != null && t >= from && t <= to) return t;
    return (from + to) / 2;
  }

  // The connector's registration in RaviDOR, in words.
  var REGISTRO = {
    registrado: 'RaviDOR ya tiene el conector de esta copia de Tolvane.',
    desactivado: 'El conector de Tolvane está desactivado en RaviDOR. Actívalo en sus servidores MCP.',
    revisar: 'Revisa los servidores MCP en RaviDOR: el conector de Tolvane apunta a otro programa.',
    sinVerificar: 'RaviDOR todavía no tiene el conector de esta copia de Tolvane. Pulsa Conectar para registrarlo.',
  };
  function registroTexto(estado) { return REGISTRO[estado] || REGISTRO.sinVerificar; }
  // What the window does with a panel request: the tab and its argument.
  var VISTAS_BIBLIOTECA = { voz: 'narrar', extraer: 'extraer', efectos: 'efectos', descargar: 'descargar', openverse: 'sonidos' };
  function destinoPanel(c) {
    if (c.panel === 'imagen' || c.panel === 'video') return { tab: 'generar' };
    if (c.panel === 'ai_film') return { tab: 'claude', arg: c.proyecto ? { film: c.proyecto } : undefined };
    if (c.panel === 'editor') return { tab: 'editor', proyecto: c.proyecto || '' };
    if (VISTAS_BIBLIOTECA[c.panel]) return { tab: 'biblioteca', arg: { herramienta: VISTAS_BIBLIOTECA[c.panel] } };
    return { tab: 'biblioteca', arg: '' };
  }

  // ---- The new-film dialog's film styles ----
  var CATEGORIAS = {
    'AI Workflows & Tech Reviews': 'Tecnología e IA',
    'Business, Money & Global Maps': 'Negocios, dinero y mapas',
    'Cinematic Essays & Visual Craft': 'Ensayo y narrativa visual',
    'How Things Work & 3D Cutaways': 'Ciencia y cortes 3D',
    'Investigations, Scams & True Crime': 'Investigación y crónica',
    'Mindset, Psychology & Books': 'Psicología y libros',
    'Product & App Showcases': 'Productos y aplicaciones',
    'Viral Shorts & Countdowns': 'Cortos y cuentas atrás',
  };
  var DIMENSIONAL = 'brenk-dimensional';
  function categoriaES(c) { return CATEGORIAS[c] || String(c || ''); }
  // The categories of a style list, in the order they first appear.
  function categoriasDe(styles) {
    var out = [];
    (styles || []).forEach(function (s) { if (s.category && out.indexOf(s.category) < 0) out.push(s.category); });
    return out;
  }
  // The styles shown for a category ('' for all) and a search text, which
  // matches the name, the engine's title, slug, category in either language,
  // example film, line and uses.
  function filtrarEstilos(styles, cat, q) {
    q = String(q || '').trim().toLowerCase();
    return (styles || []).filter(function (s) {
      if (cat && s.category !== cat) return false;
      if (!q) return true;
      var hay = [s.name, s.original, s.slug, s.category, categoriaES(s.category), s.film, s.line].concat(s.uses || []);
      return hay.some(function (x) { return String(x || '').toLowerCase().indexOf(q) >= 0; });
    });
  }
  // The brief's `style` for a chosen style: its name and slug in parentheses;
  // empty for "Automático".
  function valorEstilo(s) {
    if (!s) return '';
    return s.slug ? s.name + ' (' + s.slug + ')' : String(s.name || '');
  }
  // The name of a brief's style without its slug, or "Automático".
  function nombreEstilo(v) {
    var t = String(v || '').trim();
    if (!t) return 'Automático';
    return t.replace(/\s*\([a-z0-9][a-z0-9-]*\)$/, '') || t;
  }
  // A style's example film in a format: the built-in style shows the
  // engine's 12 s "Al aire" in any format but 9:16.
  function ejemploDe(s, aspect) {
    if (s.slug === DIMENSIONAL && aspect !== '9:16') return { film: 'Al aire', duration: 12 };
    return { film: s.film || '', duration: s.duration || 0 };
  }
  // The initials of a style's first two words, over which its poster lies.
  function iniciales(name) {
    return String(name || '').split(/\s+/).filter(Boolean).slice(0, 2).map(function (w) { return w.charAt(0).toUpperCase(); }).join('');
  }
  // The brief of the new-film dialog: materials only with Claude Code.
  function briefFilm(f, asistente) {
    return {
      topic: f.topic, notes: String(f.notes || '').trim(), style: String(f.style || '').trim(), duration: f.duration,
      aspect: f.aspect, language: String(f.language || '').trim() || 'Español', voice: String(f.voice || '').trim(),
      materials: asistente === 'claude' ? (f.materials || []).slice() : [], storyboard: !!f.storyboard,
    };
  }
  // The film order handed to RaviDOR as text.
  function ordenFilm(b) {
    var l = [b.topic];
    if (b.notes) l.push('Notas: ' + b.notes);
    l.push('Estilo: ' + nombreEstilo(b.style) + ' · ' + b.duration + ' s · ' + b.aspect + ' · ' + b.language + (b.voice ? ' · Voz: ' + b.voice : ''));
    if (b.storyboard) l.push('Quiero ver un storyboard antes de que la hagas completa.');
    return l.join('\n\n');
  }

  var puro = {
    rank: rank, statusLabel: statusLabel, visual: visual, ordenar: ordenar, verTerminados: verTerminados,
    instruccion: instruccion, costText: costText, validarNota: validarNota, tiempoMarca: tiempoMarca,
    shownTitle: shownTitle, registroTexto: registroTexto, destinoPanel: destinoPanel,
    categoriaES: categoriaES, categoriasDe: categoriasDe, filtrarEstilos: filtrarEstilos, valorEstilo: valorEstilo,
    nombreEstilo: nombreEstilo, ejemploDe: ejemploDe, iniciales: iniciales, briefFilm: briefFilm, ordenFilm: ordenFilm,
  };
  if (typeof module === 'object' && module.exports) { module.exports = puro; return; }

  var F = window.F;
  var esc = F.esc;
  var $ = F.$;

  var st = {
    view: null, filtro: 'open',
    req: null, running: false, act: [], count: 0, actId: '', busy: false, again: false, timer: null,
    shownUpdated: null, shownRunning: null, jobKey: '',
  };
  try {
    var v = JSON.parse(localStorage.getItem('brenk.claudeView') || 'null');
    if (v && v.type && v.id) st.view = { type: v.type, id: v.id };
  } catch (e) { st.view = null; }
  function saveView() {
    try { localStorage.setItem('brenk.claudeView', JSON.stringify(st.view || {})); } catch (e) { /* storage off */ }
  }
  function shown() { return F.tab === 'claude'; }
  function checkItem(k) { return (F.checkItems || []).find(function (x) { return x.key === k; }); }
  function checked() { return (F.checkItems || []).length > 0; }
  function signedOut() {
    var l = checkItem('claude_login');
    var c = checkItem('claude');
    return !!(l && l.status === 'missing' && !(c && c.status === 'missing'));
  }
  function usable() {
    if (!checked()) return true;
    var c = checkItem('claude');
    return !(c && c.status === 'missing') && !signedOut();
  }
  function lineaClaude() {
    if (!checked()) return esc('Buscando Claude Code…');
    if (signedOut()) return esc('Claude Code no tiene una sesión iniciada.') + ' <a href="#" data-a="login">' + esc('Iniciar sesión') + '</a>';
    if (usable()) {
      var c = checkItem('claude');
      var ver = c && c.detail ? String(c.detail).split(' · ')[0] : '';
      return esc('Claude Code') + (ver ? ' ' + esc(ver) : '');
    }
    return esc('No encontré Claude Code. Guarda el pedido y atiéndelo desde un chat de Claude, o instálalo y revisa el equipo.');
  }
  function jobKey(j) { return j ? [j.id, j.estado, j.detalle].join('|') : ''; }

  // ---- Side pane ----
  function build() {
    var p = $('#pane-claude');
    p.innerHTML = '<div class="cl-wrap"><aside class="cl-side">' +
      '<button class="btn btn-primario" data-a="newFilm">' + esc('Nueva película') + '</button>' +
      '<div class="segmentado" id="clFiltro"><button class="on" data-f="open">' + esc('Abiertos') +
      '</button><button data-f="all">' + esc('Todo') + '</button></div>' +
      '<div id="clList" class="cl-list"></div>' +
      '<button class="btn" data-a="equipo">' + esc('Tu equipo') + '</button></aside>' +
      '<main id="clMain" class="cl-main"></main></div>';
    p.addEventListener('click', onClick);
    p.addEventListener('keydown', function (ev) {
      if (ev.target.id === 'clReply' && ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey)) { ev.preventDefault(); reply(false); }
    });
  }
  function drawList() {
    var box = $('#clList');
    if (!box) return;
    var S = F.S;
    var abierto = st.view && st.view.type === 'request' ? st.view.id : '';
    var o = ordenar(S.requests, st.filtro, abierto, S);
    $('#clFiltro').querySelectorAll('[data-f]').forEach(function (b) { b.classList.toggle('on', b.dataset.f === st.filtro); });
    var html = '<h3>' + esc('Pedidos') + '</h3>';
    var cine = S.raviDOR && S.raviDOR.cine;
    if (cine) html += F.cine.fila(cine, !!(st.view && st.view.type === 'cine'));
    if (!o.list.length && !cine) {
      html += '<p class="muted cl-vacio">' + esc(o.hidden ? 'No hay pedidos abiertos.' : 'Aún no hay pedidos. Marca un tramo en el Editor o crea una película.') + '</p>';
    }
    html += o.list.map(function (r) {
      var j = jobDe(S, r.id);
      var vs = visual(r, r.running, j);
      return '<button class="cl-item' + (r.id === abierto ? ' on' : '') + '" data-req="' + esc(r.id) + '">' +
        '<span class="dot dot-' + esc(vs) + '"></span><span class="cl-t">' + esc(shownTitle(r)) + '</span>' +
        '<span class="cl-s muted">' + esc(statusText(r, r.running, j) + ' · ' + F.whenText(r.updatedAt)) + '</span></button>';
    }).join('');
    if (o.hidden && st.filtro === 'open') html += '<a href="#" class="cl-ver" data-a="verTodo">' + esc(verTerminados(o.hidden)) + '</a>';
    html += '<h3>' + esc('Películas') + '</h3>';
    var films = S.films || [];
    html += films.length ? films.map(function (f) {
      var id = f.id || f.name;
      return '<button class="cl-item' + (st.view && st.view.type === 'film' && st.view.id === id ? ' on' : '') + '" data-film="' + esc(id) + '">' + esc(f.title || f.name || id) + '</button>';
    }).join('') : '<p class="muted">' + esc('Aquí aparecerán tus películas de AI Film.') + '</p>';
    box.innerHTML = html;
  }

  // ---- Home ----
  function home() {
    st.view = null;
    saveView();
    stopTimer();
    var m = $('#clMain');
    if (!m) return;
    var chat = F.S.raviDOR && F.S.raviDOR.conectado;
    var rows = ['codex', 'claude', 'claude_login', 'bash', 'node', 'python', 'explainer', 'vozever'].map(checkItem).filter(Boolean);
    m.innerHTML = '<div class="cl-home"><h2>' + esc('AI Film') + '</h2><p>' + esc('Crea películas y pide ajustes desde tu chat. Los pedidos se guardan en tu carpeta de trabajo.') + '</p>' +
      '<section class="card"><h3>' + esc('Tres formas de pedir') + '</h3><ul>' +
      '<li>' + esc('Un cambio en un video: marca un tramo en el Editor y pide el cambio.') + '</li>' +
      '<li>' + esc('Una película nueva: describe el tema y Claude la escribe.') + '</li>' +
      '<li><b>' + esc('Cuando tú digas') + '</b>: <span>' + esc(chat ? 'Tu chat está conectado: pide desde allí y el pedido aparece aquí.' : 'Conecta tu chat para pedir desde allí.') + '</span></li></ul>' +
      '<button class="btn btn-primario" data-a="newFilm">' + esc('Nueva película') + '</button> <button class="btn" data-a="editor">' + esc('Ir al Editor') + '</button></section>' +
      '<section class="card"><h3>' + esc('Lo que usa Claude') + '</h3><p id="clLinea">' + lineaClaude() + '</p>' +
      rows.map(function (r) {
        return '<div class="cl-row st-' + esc(r.status) + '"><b>' + esc(r.name || r.key) + '</b> <span class="muted">' + esc(r.detail || '') + '</span></div>';
      }).join('') +
      '<button class="btn" data-a="recheck">' + esc('Revisar de nuevo') + '</button> <button class="btn" data-a="equipo">' + esc('Todo tu equipo') + '</button></section></div>';
  }

  // ---- A request ----
  function openRequest(id) {
    if (st.actId !== id) { st.act = []; st.count = 0; st.actId = id; }
    st.view = { type: 'request', id: id };
    saveView();
    st.req = null;
    st.shownUpdated = null;
    st.shownRunning = null;
    var m = $('#clMain');
    if (m) m.innerHTML = '<div class="cl-det"><header id="clHead"></header><div id="clLines"></div><div class="cl-cols"><div>' +
      '<section class="card"><h3>' + esc('Conversación') + '</h3><div id="clConv"></div><div id="clReplyBox">' +
      '<textarea id="clReply" placeholder="' + esc('Responde o agrega indicaciones…') + '"></textarea>' +
      '<button class="btn btn-primario" data-a="replyCodex" hidden>' + esc('Enviar a Codex') + '</button> ' +
      '<button class="btn btn-primario" data-a="replyRun">' + esc('Enviar a Claude Code') + '</button> <button class="btn" data-a="reply">' + esc('Solo guardar') + '</button></div></section>' +
      '<section class="card" id="clAct"></section></div><aside id="clSide"></aside></div></div>';
    drawList();
    fetchReq();
  }
  function stopTimer() { if (st.timer) { clearTimeout(st.timer); st.timer = null; } }
  async function fetchReq() {
    if (st.busy) { st.again = true; return; }
    if (!st.view || st.view.type !== 'request') return;
    var id = st.view.id;
    st.busy = true;
    stopTimer();
    var ok = true;
    try {
      var r = await F.api('/api/requests/' + encodeURIComponent(id) + '?after=' + st.count);
      if (!st.view || st.view.id !== id) return;
      if (r.activityCount < st.count) {
        st.act = []; st.count = 0; st.again = true;
        return;
      }
      var nuevos = r.activity || [];
      st.act = st.act.concat(nuevos);
      if (st.act.length > MAX_ACT) st.act = st.act.slice(st.act.length - MAX_ACT);
      st.count = r.activityCount;
      st.req = r.request;
      st.running = !!r.running;
      if (st.shownUpdated !== r.request.updatedAt || st.shownRunning !== st.running) drawDetail();
      else if (nuevos.length) drawActivity();
    } catch (e) {
      ok = false;
      if (st.view && st.view.id === id) { home(); drawList(); F.toast(e.message, 'err', 8000); }
    } finally {
      st.busy = false;
    }
    if (!ok || !shown() || !st.view || st.view.type !== 'request') return;
    if (st.again) { st.again = false; fetchReq(); return; }
    var j = jobDe(F.S, st.view.id);
    if (st.running || (j && j.estado === 'escribiendo')) st.timer = setTimeout(fetchReq, 1500);
  }
  function targetName(r) {
    var t = r.target || {};
    if (r.kind === 'estilo') return (r.estilo && r.estilo.nombre) || 'Estilos';
    if (t.type === 'project') return t.name || 'Proyecto';
    if (t.type === 'media') return t.name || t.path || '';
    // A film's folder name is its topic's words cut at 40 letters: a cut one says it goes on.
    var nombre = (r.brief && r.brief.name) || '';
    var entero = String((r.brief && r.brief.topic) || '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '')
      .replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
    if (nombre && entero.length > nombre.length && entero.indexOf(nombre) === 0) nombre += '…';
    return t.name || r.filmId || t.id || nombre;
  }
  function fileURL(id, name) { return F.withT('/api/requests/' + encodeURIComponent(id) + '/file?name=' + encodeURIComponent(name)); }
  function drawDetail() {
    var r = st.req;
    if (!r || !$('#clHead')) return;
    st.shownUpdated = r.updatedAt;
    st.shownRunning = st.running;
    var j = jobDe(F.S, r.id);
    st.jobKey = jobKey(j);
    var running = st.running;
    var open = r.status !== 'hecho' && r.status !== 'cancelado';
    var vs = visual(r, running, j);
    var h = '<h2>' + esc(shownTitle(r)) + '</h2><div class="cl-meta"><span class="dot dot-' + esc(vs) + '"></span> <span id="clStatus">' + esc(statusText(r, running, j)) + '</span>' +
      ' <span class="tag">' + esc(TIPOS[r.kind] || r.kind) + '</span> <button class="btn btn-sm" data-a="target">' + esc(targetName(r)) + '</button>';
    if (r.range) h += ' <span>' + esc(F.fmtTime(r.range.from) + '–' + F.fmtTime(r.range.to)) + '</span>';
    h += ' <span class="muted">' + esc(F.whenText(r.createdAt)) + '</span></div><div class="cl-btns">';
    if (!j) {
      if (!running && puedeCodex(r) && codexListo()) h += '<button class="btn btn-primario" data-a="codex">' + esc('Ejecutar con Codex') + '</button>';
      if (running) h += '<button class="btn" data-a="stop">' + esc('Detener') + '</button>';
      else if (open) {
        var ok = usable();
        h += '<button class="btn btn-primario" data-a="run"' + (ok ? '' : ' disabled data-tip="' + esc('No encontré Claude Code') + '"') + '>' +
          esc(r.session ? 'Continuar con Claude Code' : 'Ejecutar con Claude Code') + '</button>';
      }
      h += '<button class="btn" data-a="copy" data-tip="' + esc('Para pegarlo en un chat de Claude con acceso a tu carpeta') + '">' + esc('Copiar instrucción') + '</button>';
      if (!running && r.session && !F.S.mac) h += '<button class="btn" data-a="terminal" data-tip="' + esc('Abre la sesión de Claude Code en una terminal') + '">' + esc('Terminal') + '</button>';
      if (!running) {
        h += open ? '<button class="btn" data-a="done">' + esc('Marcar hecho') + '</button>' : '<button class="btn" data-a="reopen">' + esc('Reabrir') + '</button>';
        h += '<button class="btn btn-icon" data-a="delete" data-tip="' + esc('Mover el pedido a la papelera') + '">' + F.icon('papelera') + '</button>';
      }
    }
    else h += accionesJob(j);
    if (!j && !running && open && puedeRaviDOR(r)) h += '<button class="btn" data-a="cineActivar">' + esc('Preparar con RaviDOR') + '</button>';
    $('#clHead').innerHTML = h + '</div>';
    var lines = '';
    var working = running || (j && JOB_TRABAJA.indexOf(j.estado) >= 0);
    if (working) lines = '<p class="cl-line">' + esc((j && j.detalle) || 'Claude Code está trabajando en tu PC. Puedes seguir usando Brenk. Los cambios aparecen solos.') + transcurridoHTML(j) + '</p>';
    else if (j) lines = '<p class="cl-line">' + esc(j.detalle || 'Pide en RaviDOR que continúe el pedido activo de AI Film. Puedes liberarlo aquí para usar otro asistente.') + '</p>';
    else if (open && signedOut()) lines = '<p class="cl-line">' + esc('Claude Code no tiene una sesión iniciada en este PC.') + ' <a href="#" data-a="login">' + esc('Iniciar sesión') + '</a> ' + esc('y luego ejecuta el pedido.') + '</p>';
    else if (r.status === 'necesita_respuesta') lines = '<p class="cl-line">' + esc('Revisa la respuesta y elige cómo continuar el pedido.') + '</p>';
    if (!j && !running && puedeCodex(r) && !codexListo()) {
      var cx = checkItem('codex');
      lines += '<p class="cl-line" id="clSinCodex">' + esc('Para ejecutar con Codex, revisa Codex en «Tu equipo».') +
        (cx && cx.detail ? ' <span class="muted">' + esc(cx.detail) + '</span>' : '') +
        ' <a href="#" data-a="equipo">' + esc('Tu equipo') + '</a></p>';
    }
    if (r.denials && r.denials.length) {
      lines += '<div class="cl-denials"><p>' + esc('Claude Code pidió permiso para esto y no se le dio:') + '</p><ul>' +
        r.denials.map(function (d) { return '<li>' + esc(d) + '</li>'; }).join('') + '</ul><p>' +
        esc('Puedes cambiar el modo de permisos en Ajustes o continuar en la terminal para aprobarlo a mano.') + '</p></div>';
    }
    $('#clLines').innerHTML = lines;
    // Conversation.
    var first = r.comment;
    if (r.kind === 'pelicula' && r.brief) {
      first = [r.brief.topic, r.brief.notes ? 'Notas: ' + r.brief.notes : '', r.brief.storyboard ? 'Quiero ver un storyboard antes de que la hagas completa.' : '']
        .filter(Boolean).join('\n\n');
    }
    var msgs = [{ from: 'tú', at: r.createdAt, text: first }].concat(r.messages || []);
    $('#clConv').innerHTML = msgs.map(function (mm) {
      var who = mm.from === 'tú' ? 'Tú' : mm.from === 'sistema' ? 'Brenk' : mm.from;
      return '<div class="cl-msg"><b>' + esc(who) + '</b> <span class="muted">' + esc(F.whenText(mm.at)) + '</span><p>' + esc(mm.text) + '</p></div>';
    }).join('');
    var rb = $('#clReplyBox');
    rb.hidden = !!j;
    rb.querySelectorAll('button').forEach(function (b) { b.disabled = running || (b.dataset.a === 'replyRun' && !usable()); });
    rb.querySelector('[data-a="replyCodex"]').hidden = !(puedeCodex(r) && codexListo());
    drawSide(r);
    drawActivity();
  }
  // The request's actions while an AI Film job holds it: its view, and
  // stopping Codex, discarding the proposal or releasing the request.
  function accionesJob(j) {
    var h = '<button class="btn btn-primario" data-a="cineVer">' + esc(j.plan ? 'Revisar el guion' : 'Ver en AI Film') + '</button>';
    if (j.estado === 'produciendo' || j.estado === 'renderizando') return h;
    h += accionesCodex(j);
    var txt = j.estado === 'escribiendo' ? 'Detener Codex' : j.estado === 'revisión' ? 'Descartar la propuesta' : 'Liberar el pedido';
    return h + '<button class="btn" data-a="cineLiberar">' + esc(txt) + '</button>';
  }
  // A film request the chat assistant may take, over the permanent link.
  function puedeRaviDOR(r) {
    var R = F.S.raviDOR;
    return r.kind === 'pelicula' && !!r.brief && !!(R && R.conectado && R.puerto);
  }
  // ---- Codex ----
  // Codex may write the plan of an open film request that has a brief and
  // no materials, where the chat link or a local Codex exists.
  function codexDisponible() {
    var c = checkItem('codex');
    return !!(F.S && F.S.raviDOR) || !!(c && c.status !== 'missing');
  }
  // A Codex run starts only where the check found Codex: elsewhere the
  // window says what is missing instead of offering a run that fails.
  function codexListo() {
    var c = checkItem('codex');
    return !!(c && c.status === 'ok');
  }
  var REVISA_CODEX = 'Revisa Codex en «Tu equipo» antes de ejecutar. Puedes guardar el pedido.';
  function puedeCodex(r) {
    var open = r.status !== 'hecho' && r.status !== 'cancelado';
    return open && r.kind === 'pelicula' && !!r.brief && !(r.brief.materials && r.brief.materials.length) && codexDisponible();
  }
  // The time Codex has been writing, as minutes:seconds.
  function transcurridoHTML(j) {
    if (!j || j.estado !== 'escribiendo' || !j.inicio) return '';
    var s = Math.max(0, Math.floor((Date.now() - Date.parse(j.inicio)) / 1000));
    if (isNaN(s)) return '';
    return ' <span class="muted" id="clTranscurrido">' + esc(F.fmtTime(s)) + '</span>';
  }
  // A failed Codex job: retry it, or send back only the layers to fix.
  function accionesCodex(j) {
    if (!j.codex || j.estado !== 'fallo') return '';
    var h = '';
    if (j.capasPorCorregir > 0) h += '<button class="btn btn-primario" data-a="codexCapas">' + esc('Corregir solo las capas') + '</button>';
    return h + '<button class="btn" data-a="codexReintentar">' + esc('Reintentar con Codex') + '</button>';
  }
  // "Ejecutar con Codex" and "Enviar a Codex": once confirmed, a typed
  // reply is saved first, then AI Film hands the request to Codex.
  async function codexPedido(conRespuesta) {
    var id = st.view && st.view.id;
    var box = $('#clReply');
    var text = conRespuesta && box ? box.value.trim() : '';
    if (conRespuesta && !text) { F.toast('Escribe tu respuesta', 'err'); return; }
    var c = await F.confirmBox('¿Ejecutar con Codex?',
      'Se enviarán el texto del pedido, tus indicaciones y la ficha del estilo a Codex. Usará cuota de tu sesión de RaviDOR. Podrás revisar el guion antes de producir.',
      'Ejecutar con Codex');
    if (!c || !c.ok) return;
    try {
      if (text) {
        await F.api(reqPath('/message'), { json: { text: text, run: false } });
        box.value = '';
      }
      await F.cine.activar(id, true);
    } catch (e) { F.toast(e.message, 'err', 8000); }
    await F.poll(true);
    fetchReq();
  }
  async function reintentarCodex(soloCapas) {
    var j = jobDe(F.S, st.view && st.view.id);
    if (!j) return;
    try { await F.cine.reintentar(j.id, soloCapas); } catch (e) { F.toast(e.message, 'err', 8000); }
    fetchReq();
  }

  function drawSide(r) {
    var s = '';
    if (r.mask && r.mask.overlay) {
      s += '<section class="card"><h3>' + esc('Zona marcada') + '</h3><img class="zoom" src="' + esc(fileURL(r.id, r.mask.overlay)) + '" alt="">' +
        '<p class="muted">' + esc('Fotograma en ' + F.fmtTime(r.mask.t) + '. Claude recibe la máscara en blanco y negro y este fotograma.') + '</p></section>';
    }
    if (r.frames && r.frames.length) {
      s += '<section class="card"><h3>' + esc('Fotogramas del tramo') + '</h3><div class="cl-frames">' + r.frames.map(function (f) {
        var m = /t_([0-9.]+)\.jpg$/.exec(f);
        return '<img class="zoom" loading="lazy" src="' + esc(fileURL(r.id, f)) + '" title="' + esc(m ? Number(m[1]).toFixed(2) + ' s' : f) + '" alt="">';
      }).join('') + '</div></section>';
    }
    if (r.brief) s += peliculaHTML(r.brief);
    var method = F.claudeAuth && F.claudeAuth.method;
    s += '<section class="card"><h3>' + esc('Permisos y uso') + '</h3><p>' + esc('Gasto IA') + ': ' +
      esc(r.maxCost > 0 ? 'hasta ' + F.money(r.maxCost) : 'no permitido') + '</p>' +
      (r.runCost ? '<p>' + esc('Claude Code') + ': ' + esc(costText(r.runCost, method, F.money)) + '</p>' : '') +
      '<button class="btn" data-a="folder">' + esc('Carpeta del pedido') + '</button></section>';
    $('#clSide').innerHTML = s;
  }
  // The film facts of a film request's brief.
  function peliculaHTML(b) {
    var fila = function (k, v) { return '<dt>' + esc(k) + '</dt><dd>' + v + '</dd>'; };
    var h = fila('Estilo', esc(nombreEstilo(b.style))) + fila('Duración', esc(b.duration + ' s')) +
      fila('Formato', esc(b.aspect || '')) + fila('Idioma', esc(b.language || ''));
    if (b.voice) h += fila('Voz', esc(b.voice));
    var extras = [];
    if (b.sonido && b.sonido.length) extras.push('Ambiente y efectos');
    if (b.sinSubtitulos) extras.push('En el Editor · SRT aparte');
    h = '<dl class="cl-pelicula">' + h + '</dl>' + extras.map(function (x) { return '<p class="muted">' + esc(x) + '</p>'; }).join('');
    if (b.name) h += '<p>' + esc('Carpeta') + ': <span translate="no">' + esc(b.name) + '</span></p>';
    if (b.materials && b.materials.length) {
      h += '<ul class="cl-materiales">' + b.materials.map(function (m) { return '<li translate="no">' + esc(m) + '</li>'; }).join('') + '</ul>';
    }
    return '<section class="card" id="clPelicula"><h3>' + esc('La película') + '</h3>' + h + '</section>';
  }
  function drawActivity() {
    var box = $('#clAct');
    if (!box || !st.req) return;
    var agentes = {};
    st.act.forEach(function (a) { agentes[a.agent || 'Claude Code'] = 1; });
    if (st.running) agentes['Claude Code'] = 1;
    var jc = jobDe(F.S, st.req.id);
    if (jc && jc.codex) agentes.Codex = 1;
    var n = Object.keys(agentes).length;
    var mixed = n > 1;
    var title = mixed ? 'Actividad del pedido' : agentes.Codex && n === 1 ? 'Lo que hace Codex' : 'Lo que hace Claude Code';
    box.hidden = !st.act.length && !st.running && !(jc && jc.codex);
    var tr = $('#clTranscurrido');
    if (tr) tr.outerHTML = transcurridoHTML(jc);
    var list = box.querySelector('.cl-acts');
    var cerca = !list || list.scrollHeight - list.scrollTop - list.clientHeight < 60;
    box.innerHTML = '<h3>' + esc(title) + ' <span class="muted">· ' + st.act.length + '</span></h3><div class="cl-acts">' +
      (st.act.length ? st.act.map(function (a) {
        var d = new Date(a.at);
        var hm = isNaN(d) ? '' : String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
        return '<div class="act act-' + esc(a.kind) + '"><span class="muted">' + esc(hm) + '</span> ' + (mixed ? '<b>' + esc(a.agent || 'Claude Code') + '</b> ' : '') + esc(a.text) + '</div>';
      }).join('') : '<p class="muted">' + esc((jc && jc.detalle) || 'Arrancando Claude Code.') + '</p>') + '</div>';
    list = box.querySelector('.cl-acts');
    if (cerca) list.scrollTop = list.scrollHeight;
  }

  // ---- Actions ----
  async function act(fn, okText) {
    try {
      var r = await fn();
      if (okText) F.toast(okText, 'ok');
      await F.poll(true);
      fetchReq();
      return r;
    } catch (e) {
      F.toast(e.message, 'err', 8000);
      return null;
    }
  }
  function reqPath(suffix) { return '/api/requests/' + encodeURIComponent(st.view.id) + suffix; }
  async function copy() {
    var text = instruccion(st.view.id, (F.S.config && F.S.config.workspace) || '');
    try {
      await navigator.clipboard.writeText(text);
      F.toast('Copiado. Pégalo en un chat de Claude que tenga acceso a tu carpeta.', 'ok', 6000);
    } catch (e) {
      await F.promptBox('Copia esta instrucción', text);
    }
  }
  async function reply(run) {
    var box = $('#clReply');
    var text = box.value.trim();
    if (!text) { F.toast('Escribe tu respuesta', 'err'); return; }
    var r = await act(function () { return F.api(reqPath('/message'), { json: { text: text, run: run } }); });
    if (r) {
      box.value = '';
      if (r.runError) F.toast(r.runError, 'err', 8000);
    }
  }
  async function del() {
    var c = await F.confirmBox('¿Mover el pedido a la papelera?', 'Se conserva en .brenk/papelera por si lo necesitas. Los cambios que Claude ya hizo no se deshacen.', 'Mover a la papelera', true);
    if (!c.ok) return;
    try {
      await F.api(reqPath(''), { method: 'DELETE' });
    } catch (e) { F.toast(e.message, 'err', 8000); return; }
    home();
    await F.poll(true);
    drawList();
  }
  function openTarget() {
    var r = st.req;
    if (!r) return;
    var t = r.target || {};
    if (r.kind === 'estilo') { if (F.openEstilos) F.openEstilos(); return; }
    if (t.type === 'project') { F.switchTab('editor', { project: t.id }); return; }
    if (t.type === 'media') { F.openPath('file', t.path); return; }
    openFilm(t.id || r.filmId);
  }
  function openFilm(id) {
    st.view = { type: 'film', id: id };
    saveView();
    stopTimer();
    drawList();
    if (F.cine && F.cine.openFilm) F.cine.openFilm(id, $('#clMain'));
    else $('#clMain').innerHTML = '<p class="muted">' + esc(id) + '</p>';
  }
  // The AI Film job's view (js/cine.js draws it).
  function openJob() {
    st.view = { type: 'cine', id: 'cine' };
    saveView();
    stopTimer();
    drawList();
    F.cine.ver('', $('#clMain'));
  }
  async function activarJob(id) {
    try {
      await F.cine.activar(id, false);
    } catch (e) { F.toast(e.message, 'err', 8000); return; }
    fetchReq();
  }
  function zoom(src) {
    var d = document.getElementById('clZoom');
    if (!d) {
      d = document.createElement('dialog');
      d.id = 'clZoom';
      d.className = 'dlg cl-zoom';
      d.onclick = function () { d.close(); };
      document.body.appendChild(d);
    }
    d.innerHTML = '<img src="' + esc(src) + '" alt="">';
    F.openDialog(d);
  }
  function onClick(ev) {
    var el = ev.target.closest('[data-a],[data-req],[data-film],[data-cine],[data-f],img.zoom');
    if (!el) return;
    if (el.dataset.req) { openRequest(el.dataset.req); return; }
    if (el.dataset.film) { openFilm(el.dataset.film); return; }
    if (el.dataset.cine !== undefined) { openJob(); return; }
    if (el.dataset.f) { st.filtro = el.dataset.f; drawList(); return; }
    if (el.tagName === 'IMG') { zoom(el.src); return; }
    ev.preventDefault();
    switch (el.dataset.a) {
      case 'verTodo': st.filtro = 'all'; drawList(); break;
      case 'newFilm': newFilm(); break;
      case 'editor': F.switchTab('editor'); break;
      case 'equipo': F.openEquipo(); recheck(); break;
      case 'recheck': recheck(); break;
      case 'login': if (F.claudeLogin) F.claudeLogin(); else { var b = document.getElementById('claudeLoginBtn'); if (b) b.click(); } break;
      case 'run': act(function () { return F.api(reqPath('/run'), { method: 'POST' }); }, 'Claude Code empezó a trabajar en el pedido'); break;
      case 'stop': act(function () { return F.api(reqPath('/stop'), { method: 'POST' }); }, 'Detuve a Claude Code. Puedes continuar luego.'); break;
      case 'terminal': act(function () { return F.api(reqPath('/terminal'), { method: 'POST' }); }); break;
      case 'done': act(function () { return F.api(reqPath('/status'), { json: { status: 'hecho', note: '' } }); }); break;
      case 'reopen': act(function () { return F.api(reqPath('/status'), { json: { status: 'pendiente', note: '' } }); }); break;
      case 'copy': copy(); break;
      case 'delete': del(); break;
      case 'folder': F.openPath('dir', '.brenk/pedidos/' + st.view.id); break;
      case 'target': openTarget(); break;
      case 'reply': reply(false); break;
      case 'replyRun': reply(true); break;
      case 'cineVer': openJob(); break;
      case 'codex': codexPedido(false); break;
      case 'replyCodex': codexPedido(true); break;
      case 'codexReintentar': reintentarCodex(false); break;
      case 'codexCapas': reintentarCodex(true); break;
      case 'cineLiberar': { var jl = jobDe(F.S, st.view.id); if (jl) F.cine.liberar(jl.id).then(function () { fetchReq(); }); break; }
      case 'cineActivar': activarJob(st.view.id); break;
    }
  }
  async function recheck() {
    try { await F.runCheck(true); } catch (e) { /* the check shows its own failure */ }
    render();
  }
  function render() {
    drawList();
    if (!st.view) home();
    else if (st.view.type === 'request' && st.req) drawDetail();
  }

  // ---- Note dialog ----
  function openNote(o) {
    o = o || {};
    var target = o.target || {};
    var film = target.type === 'film';
    var kind = film ? 'ajuste_pelicula' : (o.kind || 'edicion');
    var anim = kind === 'animacion';
    var frame = o.frame || null;
    var markable = !!frame && !(frame.kind === 'film' && !frame.data && !frame.url);
    var range = o.range || { from: 0, to: 0 };
    var zona = null;
    var maxTo = target.type === 'project' && target.duration ? target.duration : null;
    // A film's adjustment may go to RaviDOR while the chat link is connected,
    // or be copied for it where the edition has the link.
    var chat = F.S.raviDOR;
    var conRavi = film && !!(chat && (chat.conectado || F.S.dimensional)) && !!(F.cine && F.cine.ajuste);
    var d = $('#noteDlg');
    d.innerHTML = '<form method="dialog" class="dlg-form"><header class="dlg-cab"><h2>' + esc(film ? 'Pedir un ajuste' : anim ? 'Pedir una animación' : 'Pedir un cambio') + '</h2></header>' +
      '<div class="dlg-cuerpo"><p class="nota-rango"><b>' + esc(target.name || target.path || '') + '</b> ' + esc('desde') +
      ' <input type="number" id="noteFrom" step="0.1" min="0"> ' + esc('hasta') + ' <input type="number" id="noteTo" step="0.1" min="0"' + (maxTo ? ' max="' + maxTo + '"' : '') + '> s</p>' +
      '<label class="campo"><span>' + esc(anim ? '¿Qué animación quieres?' : '¿Qué hay que cambiar?') + '</span>' +
      '<textarea id="noteText" rows="4" placeholder="' + esc(anim ? 'Ej.: «Tolvane» entra letra por letra con un destello, y abajo aparece «Genera · Edita · Exporta». Estilo limpio, que no tape al personaje.' : 'Ej.: El cartel del fondo tiene un error; cámbialo por «Asamblea del barrio, sábado 10 a. m.»') + '"></textarea></label>' +
      '<div class="nota-zona"><button type="button" class="btn" id="noteMark"' + (markable ? '' : ' disabled data-tip="' + esc('Esta película no permite capturar el fotograma; describe el elemento con palabras.') + '"') + '>' + esc('Marcar elemento') + '</button>' +
      ' <span class="muted">' + esc(anim ? 'Opcional: marca dónde va la animación o qué no debe tapar.' : 'Puedes marcar el elemento en la imagen.') + '</span>' +
      '<div id="notePrev" class="muted">' + esc('Sin zona marcada') + '</div></div>' +
      '<label class="campo" id="noteGasto"><span>' + esc('Gasto IA') + ' US$</span><input type="number" id="noteCost" min="0" max="50" step="0.1" value="0"></label>' +
      (conRavi ? '<label class="campo"><span>' + esc('Asistente') + '</span><select id="noteAsistente">' +
        '<option value="ravidor">' + esc('RaviDOR de escritorio') + '</option><option value="claude" selected>' + esc('Claude Code') + '</option></select></label>' : '') +
      '<p class="ayuda" id="noteHelp">' + lineaClaude() + '</p></div>' +
      '<footer class="dlg-pie"><button type="button" class="btn" value="" id="noteCancel">' + esc('Cancelar') + '</button>' +
      '<button type="button" class="btn" id="noteSave">' + esc('Guardar pedido') + '</button>' +
      '<button type="button" class="btn btn-primario" id="noteRun"' + (usable() ? '' : ' disabled') + '>' + esc('Ejecutar con Claude Code') + '</button></footer></form>';
    var from = $('#noteFrom', d), to = $('#noteTo', d);
    from.value = Number(range.from || 0).toFixed(1);
    to.value = Number(maxTo ? Math.min(range.to, maxTo) : range.to || 0).toFixed(1);
    $('#noteText', d).value = o.prefix || '';
    var cambioRango = function () {
      if (zona) { zona = null; $('#notePrev', d).textContent = 'El tramo cambió: vuelve a marcar el elemento'; $('#noteMark', d).textContent = 'Marcar elemento'; }
    };
    from.addEventListener('input', cambioRango);
    to.addEventListener('input', cambioRango);
    var asistente = $('#noteAsistente', d);
    var conRaviDOR = function () { return !!asistente && asistente.value === 'ravidor'; };
    if (asistente) {
      asistente.onchange = function () {
        var ravi = conRaviDOR();
        $('#noteGasto', d).hidden = ravi;
        $('.nota-zona', d).hidden = ravi;
        var run = $('#noteRun', d);
        var R = F.S.raviDOR;
        var conectado = !!(R && R.conectado);
        run.textContent = ravi ? (conectado ? 'Preparar para RaviDOR' : 'Copiar para RaviDOR') : 'Ejecutar con Claude Code';
        run.disabled = ravi ? !(R && R.puerto) : !usable();
        $('#noteHelp', d).innerHTML = ravi ? esc(conectado ? 'Tolvane deja el ajuste en la conexión: pide en RaviDOR que lo atienda.'
          : 'Copia el ajuste y pégalo en RaviDOR, que lo atiende con el conector de Tolvane.') : lineaClaude();
      };
    }
    var tMarca = null;
    $('#noteMark', d).onclick = async function () {
      var a = Number(from.value), b = Number(to.value);
      var t = tiempoMarca(frame.t, a, b);
      var src;
      if (frame.kind === 'project') src = F.proyectos.frameURL(frame.id, t);
      else if (frame.kind === 'media') src = F.withT('/api/frame?path=' + encodeURIComponent(frame.path) + '&t=' + t.toFixed(3) + '&w=1280');
      else { src = frame.data || frame.url; t = frame.t; }
      var z = await F.editMask({ src: src, title: 'Pinta el elemento que hay que cambiar', mode: 'mask', hint: 'Pinta encima del elemento. Usa el borrador para corregir.' });
      if (!d.open) F.openDialog(d);
      if (z) {
        zona = z;
        tMarca = t;
        $('#notePrev', d).innerHTML = '<img class="nota-ov" src="' + esc(z.overlay) + '" alt="">';
        $('#noteMark', d).textContent = 'Volver a marcar';
      }
    };
    return new Promise(function (resolve) {
      var terminar = function (v) { d.onclose = null; if (d.open) d.close(); resolve(v); };
      var enviar = async function (run) {
        var text = $('#noteText', d).value.trim();
        var a = Number(from.value), b = Number(to.value);
        var err = validarNota(text, from.value === '' ? NaN : a, b);
        if (err) { F.toast(err, 'err'); return; }
        if (run && conRaviDOR()) {
          if (F.cine.sinGuardar()) { F.toast('Guarda los cambios antes de compartir.', 'err'); return; }
          if (await F.cine.ajuste(target, text, a, b)) terminar(undefined);
          return;
        }
        var body = {
          kind: kind, target: target, range: { from: a, to: b }, comment: text,
          maxCost: Number($('#noteCost', d).value) || 0,
          mask: zona ? { t: tMarca != null ? tMarca : a, frame: zona.frame, mask: zona.mask, overlay: zona.overlay, rect: zona.rect } : null,
          run: run,
        };
        var r;
        var ocupado = ocupar(d, run ? '#noteRun' : '#noteSave', run ? 'Enviando…' : 'Guardando…');
        try { r = await F.api('/api/requests', { json: body }); } catch (e) { ocupado(); F.toast(e.message, 'err', 8000); return; }
        ocupado();
        await F.poll(true);
        var req = r.request;
        var ver = { label: 'Ver pedido', fn: function () { F.switchTab('claude', { request: req.id }); } };
        if (r.runError) F.toast('El pedido se guardó, pero Claude Code no arrancó: ' + r.runError, 'err', 9000);
        else F.toast(run ? 'Pedido enviado a Claude Code' : 'Pedido guardado en AI Film.', 'ok', 6000, ver);
        if (F.tab === 'editor' && F.modules.editor && F.modules.editor.refresh) F.modules.editor.refresh();
        terminar(req);
      };
      $('#noteCancel', d).onclick = function () { terminar(undefined); };
      $('#noteSave', d).onclick = function () { enviar(false); };
      $('#noteRun', d).onclick = function () { enviar(true); };
      d.onclose = function () { if (!d.dataset.marcando) resolve(undefined); };
      F.openDialog(d);
    });
  }

  // A form's buttons are held while it saves, the one pressed saying so;
  // returns the function that gives them back.
  function ocupar(d, sel, texto) {
    var btns = [].slice.call(d.querySelectorAll('footer button'));
    var b = $(sel, d);
    var antes = btns.map(function (x) { return x.disabled; });
    var label = b.textContent;
    d.setAttribute('aria-busy', 'true');
    btns.forEach(function (x) { x.disabled = true; });
    b.textContent = texto;
    return function () {
      d.removeAttribute('aria-busy');
      btns.forEach(function (x, i) { x.disabled = antes[i]; });
      b.textContent = label;
    };
  }

  // ---- New film ----
  // The dialog's state: the chosen materials and the style picker.
  var fd = { materials: [], styles: [], installed: false, cat: '', q: '', sel: '' };
  var FORMATOS_FILM = [['16:9', '16:9 horizontal'], ['9:16', '9:16 vertical'], ['1:1', '1:1']];

  // The assistants the dialog offers: RaviDOR where its link is connected (or
  // exists in the portable edition), Codex where the link or a local Codex
  // exists, and Claude Code.
  function asistentesFilm() {
    var R = F.S.raviDOR;
    var out = [];
    if (R && (R.conectado || F.S.dimensional)) out.push(['ravidor', 'RaviDOR de escritorio']);
    if (codexDisponible()) out.push(['codex', 'Codex']);
    out.push(['claude', 'Claude Code']);
    return out;
  }
  // Claude Code unless it cannot run and another can.
  function asistenteInicial(opts) {
    var tiene = function (k) { return opts.some(function (o) { return o[0] === k; }); };
    if (usable()) return 'claude';
    if (tiene('codex') && codexListo()) return 'codex';
    if (tiene('ravidor') && F.S.raviDOR.conectado) return 'ravidor';
    return 'claude';
  }
  function estilosEnIdioma(list) {
    var es = !(F.S.config && F.S.config.idiomaActivo) || F.S.config.idiomaActivo === 'es';
    return (list || []).map(function (s) { return es || !s.original ? s : Object.assign({}, s, { name: s.original }); });
  }
  function estiloElegido() {
    return fd.sel ? fd.styles.find(function (s) { return s.slug === fd.sel; }) || null : null;
  }

  function newFilm() {
    var d = $('#filmDlg');
    fd = { materials: [], styles: [], installed: false, cat: '', q: '', sel: '' };
    var opts = asistentesFilm();
    var inicial = asistenteInicial(opts);
    d.innerHTML = '<form method="dialog" class="dlg-form fd"><header class="dlg-cab"><h2>' + esc('Nueva película') + '</h2></header><div class="dlg-cuerpo">' +
      (opts.length > 1 ? '<label class="campo"><span>' + esc('Asistente') + '</span><select id="filmAsistente">' + opts.map(function (o) {
        return '<option value="' + o[0] + '"' + (o[0] === inicial ? ' selected' : '') + '>' + esc(o[1]) + '</option>';
      }).join('') + '</select></label>' : '') +
      '<label class="campo"><span>' + esc('Tema y lo que debe contar') + '</span><textarea id="filmTopic" rows="3"></textarea></label>' +
      '<label class="campo"><span>' + esc('Notas (opcional)') + '</span><textarea id="filmNotes" rows="2"></textarea></label>' +
      '<div class="campo" id="filmMatBox"><span>' + esc('Materiales') + '</span><div class="fd-mats" id="filmMats"></div>' +
      '<div><button type="button" class="btn btn-sm" id="filmMatAdd">' + esc('Desde la biblioteca') + '</button></div></div>' +
      '<div class="campo fd-estilo"><span>' + esc('Estilo') + '</span><div class="fd-barra">' +
      '<select id="filmCat" aria-label="' + esc('Categoría') + '"></select>' +
      '<input type="search" id="filmBuscar" placeholder="' + esc('Buscar estilo') + '" aria-label="' + esc('Buscar estilo') + '">' +
      '<span class="muted" id="filmCuenta"></span></div>' +
      '<div class="fd-tira-caja"><button type="button" class="fd-flecha" data-dir="-1" aria-label="' + esc('Anteriores') + '">‹</button>' +
      '<div class="fd-tira" id="filmTira" role="listbox" tabindex="0" aria-label="' + esc('Estilos') + '"></div>' +
      '<button type="button" class="fd-flecha" data-dir="1" aria-label="' + esc('Siguientes') + '">›</button></div>' +
      '<p class="ayuda" id="filmEstiloInfo"></p><div><button type="button" class="btn btn-sm" id="filmEjemplo" hidden></button></div></div>' +
      '<div class="fd-fila"><label class="campo fd-dur"><span>' + esc('Duración') + '</span><span class="fd-dur-linea">' +
      '<input type="range" id="filmDur" min="15" max="120" step="1" value="45"><output id="filmDurTxt">45 s</output></span></label>' +
      '<label class="campo"><span>' + esc('Formato') + '</span><select id="filmAspect">' + FORMATOS_FILM.map(function (f) {
        return '<option value="' + f[0] + '">' + esc(f[1]) + '</option>';
      }).join('') + '</select></label></div>' +
      '<div class="fd-fila"><label class="campo"><span>' + esc('Idioma') + '</span><input id="filmLang" value="Español"></label>' +
      '<label class="campo"><span>' + esc('Voz') + '</span><input id="filmVoz" placeholder="' + esc('Ej.: voz cálida de mujer') + '"></label></div>' +
      '<label class="campo-switch" id="filmStoryBox"><input type="checkbox" id="filmStory"> ' + esc('Quiero ver un storyboard antes') + '</label>' +
      '<p class="ayuda" id="filmHelp"></p></div>' +
      '<footer class="dlg-pie"><button type="button" class="btn" id="filmCancel">' + esc('Cancelar') + '</button>' +
      '<button type="button" class="btn" id="filmSave">' + esc('Crear pedido') + '</button>' +
      '<button type="button" class="btn btn-primario" id="filmRun">' + esc('Continuar') + '</button></footer></form>';
    var asistente = function () { var a = $('#filmAsistente', d); return a ? a.value : 'claude'; };
    // The run button, the fields and the help line follow the assistant.
    var conAsistente = function () {
      var a = asistente();
      var R = F.S.raviDOR;
      var run = $('#filmRun', d);
      var help = $('#filmHelp', d);
      $('#filmMatBox', d).hidden = a !== 'claude';
      $('#filmStoryBox', d).hidden = a === 'ravidor' && !(R && R.conectado);
      help.classList.remove('aviso');
      if (a === 'codex') {
        run.textContent = 'Ejecutar con Codex';
        run.disabled = !codexListo();
        if (codexListo()) help.textContent = 'Codex escribe el guion con tu sesión de RaviDOR. Podrás revisarlo antes de producir.';
        else { help.textContent = REVISA_CODEX; help.classList.add('aviso'); }
      } else if (a === 'ravidor') {
        run.textContent = R && R.conectado ? 'Preparar para RaviDOR' : 'Copiar para RaviDOR';
        run.disabled = !(R && R.puerto);
        help.textContent = R && R.conectado ? 'Tolvane deja la película en la conexión: pide en RaviDOR que la prepare.'
          : 'Copia el pedido y pégalo en RaviDOR, que lo prepara con el conector de Tolvane.';
      } else {
        run.textContent = 'Ejecutar con Claude Code';
        run.disabled = !usable();
        help.innerHTML = lineaClaude();
      }
    };
    var sel = $('#filmAsistente', d);
    if (sel) sel.onchange = conAsistente;
    conAsistente();

    // Materials from the Library, each once, each with its remove button.
    var pintarMats = function () {
      var box = $('#filmMats', d);
      box.innerHTML = fd.materials.length ? fd.materials.map(function (m, i) {
        return '<span class="chip fd-mat"><span translate="no">' + esc(m.split('/').pop()) + '</span>' +
          '<button type="button" class="fd-quitar" data-quitar="' + i + '" aria-label="' + esc('Quitar') + '" title="' + esc(m) + '">×</button></span>';
      }).join('') : '<span class="muted">' + esc('Fotos, logos, audios o videos que Claude puede usar.') + '</span>';
    };
    pintarMats();
    $('#filmMats', d).onclick = function (ev) {
      var b = ev.target.closest('[data-quitar]');
      if (!b) return;
      fd.materials.splice(Number(b.dataset.quitar), 1);
      pintarMats();
    };
    $('#filmMatAdd', d).onclick = async function () {
      var items = await F.pickMedia('Materiales para la película', ['image', 'video', 'audio'], true, 'Agregar');
      items.forEach(function (it) { if (fd.materials.indexOf(it.path) < 0) fd.materials.push(it.path); });
      pintarMats();
      if (!d.open) F.openDialog(d);
    };

    var dur = $('#filmDur', d);
    dur.oninput = function () { $('#filmDurTxt', d).textContent = dur.value + ' s'; };
    $('#filmAspect', d).onchange = function () { pintarInfo(); };

    // The style picker.
    var tira = $('#filmTira', d);
    var visibles = function () {
      var list = filtrarEstilos(fd.styles, fd.cat, fd.q);
      return fd.cat || fd.q.trim() ? list : [null].concat(list);
    };
    var pintarTira = function () {
      var cats = categoriasDe(fd.styles);
      var c = $('#filmCat', d);
      c.innerHTML = '<option value="">' + esc('Todas las categorías') + '</option>' + cats.map(function (k) {
        return '<option value="' + esc(k) + '"' + (k === fd.cat ? ' selected' : '') + '>' + esc(categoriaES(k)) + '</option>';
      }).join('');
      var vis = visibles();
      tira.innerHTML = vis.map(function (s) {
        if (!s) {
          return '<button type="button" class="fd-card fd-auto' + (fd.sel === '' ? ' on' : '') + '" data-slug="" role="option" aria-selected="' + (fd.sel === '') + '">' +
            '<span class="fd-poster"><span class="fd-ini">A</span></span><b>' + esc('Automático') + '</b><small>' + esc('El que mejor encaje con el tema') + '</small></button>';
        }
        var on = s.slug === fd.sel;
        return '<button type="button" class="fd-card' + (on ? ' on' : '') + '" data-slug="' + esc(s.slug) + '" role="option" aria-selected="' + on + '">' +
          '<span class="fd-poster"><span class="fd-ini">' + esc(iniciales(s.name)) + '</span>' +
          // Only a carried poster is asked for; one that fails to load is removed.
          (s.poster ? '<img alt="" loading="lazy" data-quitar-si-falla src="' + esc(F.withT('/api/explainer/poster/' + encodeURIComponent(s.slug))) + '">' : '') + '</span>' +
          '<b>' + esc(s.name) + '</b><small>' + esc(categoriaES(s.category)) + '</small></button>';
      }).join('');
      $('#filmCuenta', d).textContent = vis.filter(Boolean).length + ' de ' + fd.styles.length + ' · Tolvane y Davirazad Adavi';
      pintarInfo();
      flechas();
    };
    var pintarInfo = function () {
      var info = $('#filmEstiloInfo', d);
      var ej = $('#filmEjemplo', d);
      var s = estiloElegido();
      ej.hidden = !s || !fd.installed;
      if (!fd.installed) { info.textContent = 'Revisa la carpeta de Davirazad Adavi en Ajustes.'; return; }
      if (!s) { info.textContent = 'El asistente elegirá el estilo según el tema.'; return; }
      var e = ejemploDe(s, $('#filmAspect', d).value);
      var partes = [s.name, categoriaES(s.category)];
      if (e.film) partes.push('película de ejemplo «' + e.film + '» (' + e.duration + ' s)');
      info.textContent = partes.join(' · ') + (s.line ? '. ' + s.line : '') + (s.uses && s.uses.length ? ' ' + s.uses.join(', ') + '.' : '');
      ej.textContent = s.slug === DIMENSIONAL ? 'Probar ejemplo de Brenk' : 'Probar ejemplo sin IA';
    };
    var flechas = function () {
      var izq = $('.fd-flecha[data-dir="-1"]', d), der = $('.fd-flecha[data-dir="1"]', d);
      izq.hidden = tira.scrollLeft <= 8;
      der.hidden = tira.scrollLeft + tira.clientWidth >= tira.scrollWidth - 8;
    };
    var elegir = function (slug) {
      fd.sel = slug;
      tira.querySelectorAll('.fd-card').forEach(function (c) {
        var on = c.dataset.slug === slug;
        c.classList.toggle('on', on);
        c.setAttribute('aria-selected', String(on));
        if (on) c.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      });
      pintarInfo();
    };
    tira.onclick = function (ev) {
      var c = ev.target.closest('.fd-card');
      if (c) elegir(c.dataset.slug);
    };
    tira.onkeydown = function (ev) {
      if (ev.key !== 'ArrowLeft' && ev.key !== 'ArrowRight') return;
      ev.preventDefault();
      var slugs = visibles().map(function (s) { return s ? s.slug : ''; });
      var i = slugs.indexOf(fd.sel);
      var j = Math.max(0, Math.min(slugs.length - 1, (i < 0 ? 0 : i) + (ev.key === 'ArrowRight' ? 1 : -1)));
      if (slugs.length) elegir(slugs[j]);
    };
    tira.addEventListener('wheel', function (ev) {
      if (!ev.deltaY || Math.abs(ev.deltaX) > Math.abs(ev.deltaY)) return;
      ev.preventDefault();
      tira.scrollLeft += ev.deltaY;
    }, { passive: false });
    tira.addEventListener('scroll', flechas);
    d.querySelectorAll('.fd-flecha').forEach(function (b) {
      b.onclick = function () { tira.scrollBy({ left: Number(b.dataset.dir) * tira.clientWidth * 0.85, behavior: 'smooth' }); };
    });
    $('#filmCat', d).onchange = function (ev) { fd.cat = ev.target.value; pintarTira(); };
    $('#filmBuscar', d).oninput = function (ev) { fd.q = ev.target.value; pintarTira(); };
    pintarTira();
    F.api('/api/explainer/styles').then(function (r) {
      fd.installed = !!(r && r.installed);
      fd.styles = estilosEnIdioma(r && r.styles);
    }, function () { fd.styles = []; }).then(function () { if (d.open) pintarTira(); });

    $('#filmEjemplo', d).onclick = async function () {
      var s = estiloElegido();
      if (!s) return;
      var r;
      var ocupado = ocupar(d, '#filmEjemplo', 'Preparando…');
      try {
        r = await F.api('/api/explainer/example/' + encodeURIComponent(s.slug) + '?aspect=' + encodeURIComponent($('#filmAspect', d).value), { method: 'POST' });
      } catch (e) { ocupado(); F.toast(e.message, 'err', 8000); return; }
      ocupado();
      d.close();
      await F.poll(true);
      F.switchTab('claude', { film: r.id });
    };

    var datos = function () {
      return {
        topic: $('#filmTopic', d).value.trim(), notes: $('#filmNotes', d).value, style: valorEstilo(estiloElegido()),
        duration: Number(dur.value), aspect: $('#filmAspect', d).value, language: $('#filmLang', d).value,
        voice: $('#filmVoz', d).value, materials: fd.materials, storyboard: $('#filmStory', d).checked,
      };
    };
    var enviar = async function (run) {
      var f = datos();
      if (!f.topic) { F.toast('Describe el tema de la película', 'err'); return; }
      var a = asistente();
      var R = F.S.raviDOR;
      var brief = briefFilm(f, a);
      if (run && a === 'ravidor' && !(R && R.conectado)) {
        var e = estiloElegido();
        try { await F.cine.nuevo(ordenFilm(brief), '', e ? e.slug : '', brief.aspect); } catch (err) { F.toast(err.message, 'err', 8000); return; }
        try {
          await navigator.clipboard.writeText(ordenFilm(brief));
          F.toast('Copiado. Pégalo en RaviDOR.', 'ok', 6000);
        } catch (err) { await F.promptBox('Copia este texto', ordenFilm(brief)); }
        d.close();
        return;
      }
      // Codex and a connected RaviDOR take the saved request; Claude Code runs it.
      var entrega = run && (a === 'codex' || a === 'ravidor');
      var r;
      var ocupado = ocupar(d, run ? '#filmRun' : '#filmSave', run ? 'Enviando…' : 'Guardando…');
      try {
        r = await F.api('/api/requests', { json: { kind: 'pelicula', maxCost: 0, run: run && !entrega, brief: brief } });
      } catch (err) { ocupado(); F.toast(err.message, 'err', 8000); return; }
      ocupado();
      d.close();
      var id = r.request.id;
      await F.poll(true);
      F.switchTab('claude', { request: id });
      if (entrega) {
        try { await F.cine.activar(id, a === 'codex'); } catch (err) { F.toast('Pedido guardado. ' + err.message, 'err', 8000); }
        fetchReq();
        return;
      }
      if (r.runError) F.toast('El pedido se guardó, pero Claude Code no arrancó: ' + r.runError, 'err', 9000);
      else F.toast(run ? 'Claude Code empezó la película' : 'Pedido guardado', 'ok', 6000);
    };
    $('#filmCancel', d).onclick = function () { d.close(); };
    $('#filmSave', d).onclick = function () { enviar(false); };
    $('#filmRun', d).onclick = function () { enviar(true); };
    F.openDialog(d);
  }

  // ---- RaviDOR: the settings section and the window's approvals ----
  var chatSt = { vistos: {}, registro: '', abierta: null, ocupado: false };

  function ajusteChat() {
    var sec = $('#secRavidor');
    var box = $('#ravidorAjustes');
    if (!sec || !box) return;
    var R = F.S.raviDOR;
    sec.hidden = !R;
    if (!R) return;
    chatAjustes(box, R);
    chatRegistro(box);
  }
  function chatAjustes(box, R) {
    var clave = [R.conectado, R.puerto, chatSt.ocupado].join('|');
    if (box.dataset.clave === clave && box.firstChild) return;
    box.dataset.clave = clave;
    box.innerHTML = '<div class="campo"><span>' + esc('Conexión con RaviDOR') + '</span>' +
      '<div class="linea"><span class="linea-estado" id="chatLinea">' + esc(R.conectado ? 'Conectado: RaviDOR puede usar las herramientas de Tolvane.' : 'Desconectado') + '</span>' +
      '<button class="btn btn-sm" id="chatConectar"' + (chatSt.ocupado || (!R.conectado && !R.puerto) ? ' disabled' : '') + '>' + esc(R.conectado ? 'Desconectar' : 'Conectar') + '</button></div>' +
      (R.puerto ? '' : '<p class="ayuda aviso" id="chatPuerto">' + esc('El puerto del conector está ocupado. Cierra la otra copia de Tolvane y vuelve a abrir esta para usar RaviDOR.') + '</p>') +
      '<p class="ayuda" id="chatRegistro">' + esc(chatSt.registro ? registroTexto(chatSt.registro) : 'Revisando…') + '</p></div>';
    $('#chatConectar', box).onclick = function () { conectarChat(!R.conectado); };
  }
  async function chatRegistro(box, forzar) {
    if (chatSt.pidiendo || (chatSt.registro && !forzar)) return;
    chatSt.pidiendo = true;
    try {
      var r = await F.api('/api/ravidor/registro');
      chatSt.registro = (r && r.estado) || 'sinVerificar';
    } catch (e) { chatSt.registro = 'sinVerificar'; }
    chatSt.pidiendo = false;
    var p = $('#chatRegistro', box);
    if (p) p.textContent = registroTexto(chatSt.registro);
  }
  async function conectarChat(conectar) {
    chatSt.ocupado = true;
    ajusteChat();
    try {
      await F.api('/api/ravidor/conexion', { json: { accion: conectar ? 'conectar' : 'desconectar' } });
      F.toast(conectar ? 'RaviDOR está conectado con Tolvane.' : 'RaviDOR quedó desconectado.', 'ok');
    } catch (e) { F.toast(e.message, 'err', 8000); }
    chatSt.ocupado = false;
    await chatRegistro($('#ravidorAjustes'), true);
    await F.poll(true);
    ajusteChat();
  }

  // The view is busy: a dialog is open, the film has unsaved edits or a recording runs.
  function vistaOcupada() {
    return !!(F.cine && F.cine.ocupada());
  }
  async function responderChat(id, aceptar) {
    try { await F.api('/api/ravidor/responder', { json: { id: id, aceptar: !!aceptar } }); } catch (e) { /* the request is gone */ }
  }
  function dialogoChat() {
    var d = $('#chatDlg');
    if (d) return d;
    d = document.createElement('dialog');
    d.id = 'chatDlg';
    d.className = 'dlg';
    d.innerHTML = '<form method="dialog" class="dlg-form"><header class="dlg-cab"><h2 id="chatDlgTitulo"></h2></header>' +
      '<div class="dlg-cuerpo"><p id="chatDlgTexto" style="white-space: pre-wrap"></p></div>' +
      '<footer class="dlg-pie"><button class="btn" value="">' + esc('Cancelar') + '</button>' +
      '<button class="btn btn-primario" value="ok" id="chatDlgOk">' + esc('Autorizar') + '</button></footer></form>';
    document.body.appendChild(d);
    return d;
  }
  async function abrirPanel(c) {
    var to = destinoPanel(c);
    if (to.tab === 'generar') {
      var g = F.modules.generar;
      F.switchTab('generar');
      if (!c.texto) return true;
      try { return !!(g && typeof g.prepararDesdeChat === 'function' && await g.prepararDesdeChat(c.panel, c.texto)); } catch (e) { return false; }
    }
    if (to.tab === 'editor') {
      F.switchTab('editor');
      if (to.proyecto && F.modules.editor && F.modules.editor.open) await F.modules.editor.open(to.proyecto);
      return true;
    }
    F.switchTab(to.tab, to.arg);
    if (c.panel === 'voz' && c.texto) {
      var v = F.modules.voz;
      var tomado = false;
      try { tomado = !!(v && typeof v.tomarDesdeChat === 'function' && await v.tomarDesdeChat(c.texto)); } catch (e) { tomado = false; }
      var sigue = F.S.raviDOR && F.S.raviDOR.consulta && F.S.raviDOR.consulta.id === c.id;
      return tomado && !!sigue;
    }
    return true;
  }
  async function atenderConsulta(S) {
    var c = S.raviDOR && S.raviDOR.consulta;
    var abierta = chatSt.abierta;
    if (abierta && (!c || c.id !== abierta.id)) {
      chatSt.abierta = null;
      if (abierta.dlg.open) abierta.dlg.close();
    }
    if (!c || chatSt.vistos[c.id]) return;
    chatSt.vistos[c.id] = true;
    if (vistaOcupada()) return responderChat(c.id, false);
    var si = false;
    try {
      if (c.panel) {
        si = await abrirPanel(c);
      } else {
        var d = dialogoChat();
        $('#chatDlgTitulo', d).textContent = 'RaviDOR · ' + (c.titulo || '');
        $('#chatDlgTexto', d).textContent = c.texto || '';
        chatSt.abierta = { id: c.id, dlg: d };
        si = (await F.openDialog(d)) === 'ok';
        if (chatSt.abierta && chatSt.abierta.id === c.id) chatSt.abierta = null;
      }
    } catch (e) { si = false; }
    await responderChat(c.id, si);
  }

  F.modules.claude = {
    init: function () {
      build();
      F.onState(function (S) {
        ajusteChat();
        atenderConsulta(S);
      });
      var sec = $('#secRavidor');
      if (sec) sec.addEventListener('toggle', function () { if (sec.open) chatRegistro($('#ravidorAjustes'), true); });
      F.onState(function (S) {
        if (shown()) drawList();
        if (st.view && st.view.type === 'request') {
          var j = jobDe(S, st.view.id);
          var k = jobKey(j);
          var r = (S.requests || []).find(function (x) { return x.id === st.view.id; });
          var jobChanged = k !== st.jobKey;
          if (jobChanged && st.req) drawDetail();
          if (jobChanged || (r && st.req && (r.updatedAt !== st.shownUpdated || !!r.running !== st.running))) fetchReq();
        }
      });
      document.addEventListener('brenk:check', function () { render(); });
    },
    ready: function () {
      if (F.runCheck) Promise.resolve(F.runCheck(false)).then(function () { if (shown()) render(); }, function () {});
      if (F.refreshClaudeAuth) F.refreshClaudeAuth(false);
    },
    show: function (arg) {
      drawList();
      if (arg && arg.request) return openRequest(arg.request);
      if (arg && arg.film) return openFilm(arg.film);
      if (arg && arg.cine !== undefined) return openJob();
      var v = st.view;
      if (v && v.type === 'request' && (F.S.requests || []).some(function (r) { return r.id === v.id; })) return openRequest(v.id);
      if (v && v.type === 'film' && (F.S.films || []).some(function (f) { return (f.id || f.name) === v.id; })) return openFilm(v.id);
      if (v && v.type === 'cine' && F.S.raviDOR && F.S.raviDOR.cine) return openJob();
      home();
    },
    hide: function () { stopTimer(); if (F.cine && F.cine.hide) F.cine.hide(); },
    openNote: openNote, newFilm: newFilm, recheck: recheck,
  };
  F.openNote = openNote;
  F.newFilm = newFilm;
})();
