// The "Subtítulos" tool of the panel: whether the speech recogniser is
// installed (and its download), the open project's subtitle job (start,
// progress, cancel, its end), and the switch between classic and dynamic
// subtitles with the dynamic options.
(function () {
  'use strict';
  var F = window.F;
  var H = F.tools.comun;
  var E = H.E;
  var ed = H.ed;
  var nota = H.nota;
  var esc = F.esc;
  function draw(force) { H.draw(force); }

  var IDIOMAS = [['es', 'Español'], ['en', 'Inglés'], ['pt', 'Portugués'], ['fr', 'Francés'], ['it', 'Italiano'],
    ['de', 'Alemán'], ['auto', 'Detectarlo']];
  var ENTREGAS = [['variada', 'Variada (se turnan)'], ['cascada', 'Líneas que se acumulan'], ['abajo', 'Abajo, delante del cuerpo'],
    ['arco', 'Sobre un arco'], ['anillo', 'En un anillo que gira'], ['detras', 'Detrás de la cabeza'],
    ['cara', 'Al lado de la cara'], ['apilado', 'Título apilado']];
  var ENTRADAS = [['mixta', 'Mixta (cada forma con la suya)'], ['latigazo', 'Latigazo, con desenfoque'],
    ['voz', 'Letra por letra, con la voz'], ['curva', 'Por una curva'], ['rebote', 'Con rebote'], ['escala', 'Creciendo']];
  var BRILLOS = [['auto', 'Lo elige Tolvane'], ['si', 'Siempre'], ['no', 'Nunca']];
  var INTENSIDADES = [['sobria', 'Sobria'], ['media', 'Media'], ['intensa', 'Intensa']];

  // The panel's choices, kept while the window lives, and each job's last status.
  var S = { source: 'mezcla', lang: 'es', highlight: true, visto: {}, sondeo: null };

  function fila() { return (F.checkItems || []).find(function (r) { return r.key === 'whisper'; }) || null; }
  function trabajo() {
    var pid = E().P && E().P.id;
    return ((F.S && F.S.subtitles) || []).find(function (j) { return j.project === pid; }) || null;
  }
  function pistaSubs(P) {
    return (P.tracks || []).find(function (t) { return t.kind === 'text' && t.name === 'Subtítulos'; }) || null;
  }
  function previos(P) {
    var t = pistaSubs(P);
    return t ? (P.texts || []).filter(function (x) { return x.track === t.id; }).length : 0;
  }
  // The tracks one can listen to alone: no role, audio or video, with sound on them.
  function fuentes(P) {
    return (P.tracks || []).filter(function (t) {
      if (t.role) return false;
      if (t.kind === 'audio') return (P.audio || []).some(function (a) { return a.track === t.id; });
      if (t.kind === 'video') return (P.overlays || []).some(function (o) { return o.track === t.id && ed().kindOf(o.src) === 'video'; });
      return false;
    });
  }
  function dinamico() { return (E().comps || []).find(function (c) { return c.tipo === 'dinamico'; }) || null; }
  function pct(x) { return Math.round((x || 0) * 100); }
  function opciones(lista, actual) {
    return lista.map(function (o) {
      return '<option value="' + esc(o[0]) + '"' + (o[0] === actual ? ' selected' : '') + '>' + esc(o[1]) + '</option>';
    }).join('');
  }
  function campo(etiqueta, html) { return '<label class="campo"><span>' + esc(etiqueta) + '</span>' + html + '</label>'; }

  function seccionDinamica() {
    var modo = E().modoSubtitulos === 'dinamicos' ? 'dinamicos' : 'clasicos';
    var out = '<div class="hr-dinamicos"><h4>Cómo se ven</h4>' +
      H.seg('modo', [['clasicos', 'Clásicos'], ['dinamicos', 'Dinámicos']], modo) +
      nota(modo === 'dinamicos'
        ? 'Grupos de pocas palabras con una de impacto, que se mueven y pasan detrás de tu cabeza sin taparte la cara. Los clásicos siguen guardados.'
        : 'Dinámicos: grupos de pocas palabras con una de impacto, que se mueven y pasan detrás de tu cabeza sin taparte la cara.');
    if (modo !== 'dinamicos') return out + '</div>';
    var tx = (dinamico() || {}).textos || {};
    var entrega = tx.entrega || 'variada';
    out += campo('Cómo aparecen', '<select data-op="entrega">' + opciones(ENTREGAS, entrega) + '</select>') +
      campo('Entrada', '<select data-op="entrada">' + opciones(ENTRADAS, tx.entrada || 'mixta') + '</select>') +
      campo('Brillo en la palabra de impacto', '<select data-op="brillo">' + opciones(BRILLOS, tx.brillo || 'auto') + '</select>') +
      campo('Palabras por grupo', '<select data-op="porGrupo">' + opciones([['1', '1'], ['2', '2'], ['3', '3'], ['4', '4']], tx.porGrupo || '3') + '</select>') +
      campo('Intensidad', '<select data-op="intensidad">' + opciones(INTENSIDADES, tx.intensidad || 'media') + '</select>');
    if (entrega === 'variada') {
      var sin = String(tx.sin || '').split(/[\s,]+/).filter(Boolean);
      out += '<fieldset class="hr-formas"><legend>Formas que se turnan</legend>' + ENTREGAS.filter(function (e) {
        return e[0] !== 'variada' && e[0] !== 'abajo';
      }).map(function (e) {
        return '<label class="check"><input type="checkbox" data-forma="' + e[0] + '"' + (sin.indexOf(e[0]) < 0 ? ' checked' : '') + '> ' + esc(e[1]) + '</label>';
      }).join('') + '</fieldset>' +
        nota('Desmarca una para que no salga (por ejemplo el título apilado, con su placa de color). «Abajo» siempre queda: ahí van las demás.');
    }
    out += campo('Arriba en estos tramos', '<input type="text" data-op="arriba" placeholder="0-4.5, 41-46" value="' + esc(tx.arriba || '') + '">') +
      nota('Segundos del video, desde-hasta, separados por comas. Ahí los textos van arriba: sirve cuando abajo está lo que quieres que se vea.') +
      '<button class="btn btn-sm" data-accion="impactos">Elegir las palabras de impacto</button>' +
      nota('Tolvane elige una palabra de impacto en cada grupo. Para cambiarlas, escríbelas en la capa «Textos dinámicos», una por línea. Si corriges un subtítulo, los grupos se rehacen solos.');
    return out + '</div>';
  }

  function cuerpo() {
    var P = E().P;
    var n = previos(P);
    var r = fila();
    var dyn = n > 0 ? seccionDinamica() : '';
    var out = nota('Escucha la voz del proyecto y escribe los subtítulos en la pista «Subtítulos», con la palabra que suena resaltada. Trabaja en tu PC, sin internet.');
    if (!r) return out + nota('Revisando si whisper.cpp está instalado…') + dyn;
    if (r.fixing) {
      return out + '<p class="hr-ocupado">' + F.barsHTML() + ' ' + esc('Descargando whisper.cpp' + (r.fixProgress ? ' ' + pct(r.fixProgress) + ' %' : '…')) + '</p>' +
        nota('Son unos 195 MB. Cuando termine ya puedes crear los subtítulos.') + dyn;
    }
    if (r.status !== 'ok') {
      // With a download to offer, what it brings; without one, how the recogniser is found (the row's help).
      return out + '<p><b>' + esc('Falta whisper.cpp, el programa que entiende la voz') + '</b></p>' +
        (r.fix
          ? nota('Es gratis y de código abierto (licencia MIT). Con su modelo de voz pesa unos 195 MB y queda en la carpeta de Brenk, sin instalar nada en el sistema.')
          : nota(String(r.detail || '')) + (r.help ? nota(r.help) : '')) +
        (r.fixError ? '<p class="err">' + esc(r.fixError) + '</p>' : '') +
        (r.fix ? '<button class="btn btn-primario" data-accion="instalar">' + esc(r.fix.label) + '</button>' : '') + dyn;
    }
    if (!(P.clips || []).length) return out + nota('Agrega clips al proyecto para sacarles los subtítulos.');
    var j = trabajo();
    if (j && j.status === 'running') {
      return out + '<p class="hr-ocupado">' + esc((j.stage || 'Preparando') + '… ' + pct(j.progress) + ' %') + '</p>' +
        '<div class="barra"><i style="width:' + pct(j.progress) + '%"></i></div>' +
        nota('Puedes seguir editando mientras tanto. Al terminar, los subtítulos aparecen solos en la línea de tiempo.') +
        '<button class="btn" data-accion="cancelar">Cancelar</button>';
    }
    var lista = fuentes(P);
    if (S.source !== 'mezcla' && !lista.some(function (t) { return t.id === S.source; })) S.source = 'mezcla';
    out += campo('Escuchar', '<select data-sub="source">' + opciones([['mezcla', 'Todo lo que suena']].concat(lista.map(function (t) {
      return [t.id, 'Solo ' + t.id + ' «' + t.name + '»'];
    })), S.source) + '</select>') +
      nota('Si la música tapa la voz, elige solo la pista de la voz.') +
      campo('Idioma de la voz', '<select data-sub="lang">' + opciones(IDIOMAS, S.lang) + '</select>') +
      '<label class="check"><input type="checkbox" data-sub="highlight"' + (S.highlight ? ' checked' : '') + '> ' + esc('Resaltar la palabra que suena') + '</label>';
    if (n > 0) out += nota('Reemplaza ' + (n === 1 ? 'el subtítulo' : 'los ' + n + ' subtítulos') + ' que ya hay en «Subtítulos».');
    out += '<button class="btn btn-primario" data-accion="crear">' + esc(n > 0 ? 'Rehacer los subtítulos' : 'Crear subtítulos') + '</button>';
    if (j && j.status === 'error') out += '<p class="err">' + esc(j.error || 'No se pudieron hacer los subtítulos.') + '</p>';
    if (j && j.status === 'done') {
      out += '<p class="ok">' + esc('Listos: ' + j.count + ' ' + (j.count === 1 ? 'subtítulo' : 'subtítulos') + ' en la pista ' + (j.track || '«Subtítulos»') +
        '. Toca uno en la línea de tiempo para corregir su texto.') + '</p>';
    }
    out += dyn;
    var det = String(r.detail || '').split(' · ')[0];
    return out + nota(det + '. La primera vez tarda un poco más.');
  }

  async function crear() {
    var pid = E().P.id;
    try {
      await F.proyectos.subtitulos(pid, { source: S.source, lang: S.lang, highlight: S.highlight });
      S.visto[pid] = 'running';
      F.poll();
    } catch (e) {
      F.toast(e.message, 'err', 8000);
    }
  }
  async function cancelar() {
    try { await F.api('/api/subtitles/' + encodeURIComponent(E().P.id) + '/cancel', { json: {} }); } catch (e) { F.toast(e.message, 'err', 8000); }
    F.poll();
  }
  async function modo(m, op) {
    try {
      var payload = await F.proyectos.modoSubtitulos(E().P.id, m, op || {});
      ed().setProject(payload);
      draw(true);
    } catch (e) {
      F.toast(e.message, 'err', 8000);
    }
  }
  function impactos() {
    var d = dinamico();
    if (!d) return;
    E().sel = { type: 'layer', id: d.capa };
    ed().renderTimeline();
    ed().renderInspector();
  }

  // While the recogniser downloads and the tool is open, its row is asked again.
  function sondear() {
    var r = fila();
    var abierto = H.T.open && H.T.tool === 'subs';
    if (r && r.fixing && abierto) {
      if (!S.sondeo) S.sondeo = setTimeout(function () { S.sondeo = null; F.runCheck(true); }, 2500);
    }
  }

  // A job that ends says so, whichever tool is open.
  function alEstado(st) {
    (st.subtitles || []).forEach(function (j) {
      var antes = S.visto[j.project];
      if (antes === 'running' && j.status !== 'running') {
        if (j.status === 'done') F.toast('Subtítulos listos: ' + j.count + ' en la pista ' + (j.track || '«Subtítulos»') + '.', 'ok', 6000);
        else if (j.status === 'error') F.toast('No se pudieron hacer los subtítulos: ' + j.error, 'err', 9000);
      }
      S.visto[j.project] = j.status;
    });
    if (H.T.tool === 'subs') draw(false);
  }

  F.tools.parte('subs', {
    cuerpo: cuerpo,
    acciones: {
      crear: crear, cancelar: cancelar, impactos: impactos,
      instalar: function () { F.runFix('whisper'); },
    },
    seg: { modo: function (v) { if (v !== E().modoSubtitulos) modo(v); } },
    change: function (el) {
      if (el.dataset.sub === 'source') S.source = el.value;
      else if (el.dataset.sub === 'lang') S.lang = el.value;
      else if (el.dataset.sub === 'highlight') S.highlight = el.checked;
      else if (el.dataset.op) { var o = {}; o[el.dataset.op] = el.value; modo('dinamicos', o); }
      else if (el.dataset.forma) {
        var sin = Array.prototype.filter.call(document.querySelectorAll('#hrCuerpo [data-forma]'), function (x) { return !x.checked; })
          .map(function (x) { return x.dataset.forma; });
        modo('dinamicos', { sin: sin.join(', ') });
      }
    },
    entrar: function () { F.runCheck(false); },
    dibujado: sondear,
    init: function () {
      F.onState(alEstado);
      window.addEventListener('brenk:check', function () { if (H.T.tool === 'subs') draw(false); sondear(); });
    },
  });
})();
