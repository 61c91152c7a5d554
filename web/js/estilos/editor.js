// The style editor (F.estilos.abrirEditor): a style's colours, fonts,
// sizes, shapes, effects and movement with its live preview, and the sheet
// of every effect in a style (F.estilos.hojaDeEfectos).
(function () {
  'use strict';
  var F = window.F;
  var C = F.estilos.comun;

  // ---- The style editor ----

  var ED = null;
  var vista = { clave: '', seq: 0, pintar: null, t0: 0, marco: 0 };
  var FONDOS = [['cielo', 'Cielo'], ['noche', 'Noche'], ['interior', 'Interior']];
  var RELLENOS = [['plano', 'Plano'], ['degradado', 'Degradado'], ['vidrio', 'Vidrio'], ['tecla', 'Tecla (relieve)']];
  var SOMBRAS = [['ninguna', 'Ninguna'], ['suave', 'Suave'], ['doble', 'Doble'], ['dura', 'Dura corrida'], ['canto', 'Canto'], ['brillo', 'Brillo']];
  var RESALTADOS = [['bloque', 'Bloque'], ['marcador', 'Marcador'], ['subrayado', 'Subrayado'], ['color', 'Solo color'], ['recuadro', 'Recuadro']];
  // The display names of the engine's entrances and exits.
  var NOMBRES_MOV = { suave: 'Suave', rebote: 'Rebote', golpe: 'Golpe', barrido: 'Barrido', linea: 'Línea', deslizar: 'Deslizar',
    glitch: 'Interferencia', desenfoque: 'Desenfoque', encendido: 'Encendido', imprenta: 'Imprenta', tecla: 'Tecla', flotar: 'Flotar',
    desvanecer: 'Desvanecer', encoger: 'Encoger' };
  var VIDAS = [['ninguna', 'Quieto'], ['flotar', 'Flota'], ['respirar', 'Respira'], ['parpadeo', 'Parpadea']];

  function nombreEd() { return (ED.estilo && String(ED.estilo.nombre || '').trim()) || ED.slug; }
  function porDefecto() { return (window.BrenkEstilos && window.BrenkEstilos.POR_DEFECTO) || { color: {} }; }
  // A colour value of the style resolved through its palette.
  function resolver(v) {
    if (!v) return '';
    v = String(v);
    if (v[0] === '#' || v.slice(0, 3) === 'rgb') return v;
    var c = ED.estilo.color && ED.estilo.color[v];
    return c ? String(c) : v;
  }
  // The palette value an entry draws with: its own, else the engine's.
  function colorPaleta(k) {
    var v = ED.estilo.color[k];
    if (v) return String(v);
    if (k === 'bien') return colorPaleta('acento');
    if (k === 'alerta') return '#ff4d5e';
    return porDefecto().color[k] || '';
  }

  function opciones(lista, actual) {
    return lista.map(function (o) {
      return '<option value="' + esc(o[0]) + '"' + (String(actual) === String(o[0]) ? ' selected' : '') + '>' + esc(o[1]) + '</option>';
    }).join('');
  }
  function campo(label, control, extra) {
    return '<label class="campo' + (extra ? ' ' + extra : '') + '"><span>' + esc(label) + '</span>' + control + '</label>';
  }
  function insigniaHTML(a, b) {
    var i = C.insignia(C.contraste(resolver(a), resolver(b)));
    return i ? '<span class="est-contraste est-c-' + i.nivel + '" data-tip="' + esc(i.tip) + '">' + esc(i.texto) + '</span>' : '';
  }
  function rango(ruta, min, max, paso, valor, extra) {
    return '<span class="est-rango"><input type="range" data-ruta="' + esc(ruta) + '" data-num="1" min="' + min + '" max="' + max + '" step="' + paso + '" value="' + esc(valor) + '"' + (extra || '') + '><output>' + esc(valor) + '</output></span>';
  }
  // A colour control: a picker for #rrggbb (or #rgb), else a text field.
  function controlColor(ruta, valor, mostrado) {
    var h = C.hex6(valor === '' || valor == null ? mostrado : valor);
    if (h || valor === '' || valor == null) return '<input type="color" data-ruta="' + esc(ruta) + '" data-repintar="1" value="' + esc(h || '#000000') + '">';
    return '<input type="text" data-ruta="' + esc(ruta) + '" data-repintar="1" placeholder="#rrggbb" value="' + esc(valor) + '" translate="no">';
  }

  function seccion(titulo, cuerpo) { return '<section class="est-ed-sec"><h3>' + esc(titulo) + '</h3>' + cuerpo + '</section>'; }

  function formHTML() {
    var e = ED.estilo, h = '';
    h += seccion('Nombre',
      campo('Nombre', '<input data-ruta="nombre" maxlength="60" value="' + esc(e.nombre || '') + '" translate="no">') +
      campo('Familia', '<input data-ruta="lenguaje" maxlength="40" placeholder="' + esc('Soft UI, Maximalista…') + '" value="' + esc(e.lenguaje || '') + '" translate="no">') +
      campo('Una frase de qué es', '<input data-ruta="linea" maxlength="240" value="' + esc(e.linea || '') + '" translate="no">'));
    h += seccion('Colores', '<div class="est-paleta">' + C.PALETA.map(function (p) {
      return campo(p[1], controlColor('color.' + p[0], e.color[p[0]], colorPaleta(p[0])), 'est-color');
    }).join('') + '</div><div class="est-pares">' + C.PARES.map(function (p) {
      return '<div class="est-par" data-par="' + p[0] + '"><span class="est-aa" style="background:' + esc(colorPaleta(p[0])) + ';color:' + esc(colorPaleta(p[1])) + '">Aa</span>' +
        '<span>' + esc(p[2]) + '</span>' + insigniaHTML(e.color[p[0]], e.color[p[1]]) + '</div>';
    }).join('') + '</div>');
    var sub = (e.subtitulos && typeof e.subtitulos === 'object') ? e.subtitulos : {};
    var fuentes = C.fuentesDe(ED.archivos, sub.archivo);
    h += seccion('Fuentes', C.ROLES.map(function (r) {
      var f = e.fuentes[r[0]] || {};
      return '<div class="est-rol" data-rol="' + r[0] + '">' + campo(r[1], '<select data-ruta="fuentes.' + r[0] + '.archivo">' +
        opciones([['', r[2]]].concat(fuentes.map(function (a) { return [a, a.replace(/^fuentes\//, '')]; })), f.archivo || '') + '</select>') +
        campo('Peso', '<input type="number" data-ruta="fuentes.' + r[0] + '.peso" data-num="1" min="100" max="1000" step="50" placeholder="' + r[3] + '" value="' + esc(f.peso || '') + '">', 'est-peso') +
        '<button class="btn btn-sm" data-buscar="' + r[0] + '">' + esc('Buscar') + '</button></div>';
    }).join('') + '<div class="est-botones"><button class="btn btn-sm" data-buscar="titulo">' + esc('Buscar en el catálogo') + '</button>' +
      '<button class="btn btn-sm" data-subir="1">' + esc('Subir una fuente') + '</button></div>' +
      '<p class="ayuda">' + esc('El catálogo trae tipografías libres de Google Fonts, que puedes usar también en videos comerciales. Si subes una fuente tuya, confirma que su licencia permite usarla en videos.') + '</p>');
    var sup = e.superficie, pildora = sup.radio === 'pildora';
    h += seccion('Placas',
      campo('Relleno', '<select data-ruta="superficie.relleno">' + opciones(RELLENOS, sup.relleno || 'plano') + '</select>') +
      campo('Sombra', '<select data-ruta="superficie.sombra.tipo">' + opciones(SOMBRAS, (sup.sombra && sup.sombra.tipo) || 'suave') + '</select>') +
      campo('Esquinas', rango('superficie.radio', 0, 80, 1, pildora ? 40 : (typeof sup.radio === 'number' ? sup.radio : 12), pildora ? ' disabled' : '') +
        '<label class="est-tick"><input type="checkbox" data-pildora="1"' + (pildora ? ' checked' : '') + '> ' + esc('Píldora') + '</label>') +
      campo('Contorno', rango('superficie.contorno', 0, 16, 0.5, typeof sup.contorno === 'number' ? sup.contorno : 0)) +
      campo('Resaltado', '<select data-ruta="resaltado.tipo">' + opciones(RESALTADOS, e.resaltado.tipo || 'bloque') + '</select>'));
    var mov = e.movimiento, nom = function (k) { return [k, NOMBRES_MOV[k] || k]; };
    var tipos = (e.adornos || []).map(function (a) { return a && a.tipo; });
    h += seccion('Movimiento',
      campo('Entrada', '<select data-ruta="movimiento.entrada">' + opciones(((C.ultima && C.ultima.entradas) || []).map(nom), mov.entrada || 'suave') + '</select>') +
      campo('Salida', '<select data-ruta="movimiento.salida">' + opciones(((C.ultima && C.ultima.salidas) || []).map(nom), mov.salida || 'desvanecer') + '</select>') +
      campo('Mientras se queda', '<select data-ruta="movimiento.vida">' + opciones(VIDAS, mov.vida || 'ninguna') + '</select>') +
      campo('Duración de entrada (s)', rango('movimiento.duracion', 0.2, 2, 0.05, typeof mov.duracion === 'number' ? mov.duracion : 0.6)) +
      '<div class="campo"><span>' + esc('Adornos') + '</span><div class="est-adornos">' + ((C.ultima && C.ultima.adornos) || []).map(function (a) {
        return '<label class="est-tick"><input type="checkbox" data-adorno="' + esc(a) + '"' + (tipos.indexOf(a) >= 0 ? ' checked' : '') + '> <span translate="no">' + esc(a) + '</span></label>';
      }).join('') + '</div></div>');
    h += seccion('Efectos', efectosHTML());
    h += seccion('Subtítulos',
      campo('Fuente', '<select data-ruta="subtitulos.archivo">' + opciones([['', 'La de Brenk']].concat(ED.archivos.filter(function (a) { return /\.(ttf|otf)$/i.test(a); })
        .map(function (a) { return [a, a.replace(/^fuentes\//, '')]; })), sub.archivo || '') + '</select>') +
      '<p class="ayuda">' + esc('El video exportado necesita una fuente .ttf u .otf de un solo peso.') + '</p>' +
      '<div class="est-paleta">' + [['color', 'Texto'], ['caja', 'Caja'], ['resaltado', 'Palabra que suena']].map(function (c) {
        return campo(c[1], controlColor('subtitulos.' + c[0], sub[c[0]] && C.hex6(resolver(sub[c[0]])) ? C.hex6(resolver(sub[c[0]])) : sub[c[0]], '#ffffff'), 'est-color');
      }).join('') + '</div>' +
      '<div class="est-par est-sub"><span class="est-aa" style="background:' + esc(resolver(sub.caja) || 'rgba(0,0,0,.55)') + ';color:' + esc(resolver(sub.color) || '#fff') + '">' +
      esc('Así se leen los subtítulos') + ' <b style="color:' + esc(resolver(sub.resaltado) || '#f2b705') + '">' + esc('ahora') + '</b></span>' + insigniaHTML(sub.color, sub.caja) + '</div>');
    return h;
  }

  function efectosHTML() {
    var ef = C.EFECTOS.find(function (x) { return x[0] === ED.efecto; }) || C.EFECTOS[0];
    var propios = (ED.estilo.componentes && ED.estilo.componentes[ef[0]]) || {};
    var h = campo('Efecto', '<select data-efecto="1">' + opciones(C.EFECTOS.map(function (x) { return [x[0], x[1]]; }), ef[0]) + '</select>');
    ef[2].forEach(function (k) {
      var ruta = 'componentes.' + ef[0] + '.' + k[0], v = propios[k[0]];
      var def = k[2];
      if (k[0] === 'alerta') def = ED.estilo.color.alerta ? 'alerta' : '#ff4d5e';
      if (k[1] === 'rol') {
        h += campo(k[0], '<select data-ruta="' + ruta + '">' + C.ROLES_PLACA.map(function (r) {
          var esDef = r[0] === def;
          return '<option value="' + (esDef ? '' : r[0]) + '"' + ((v || def) === r[0] ? ' selected' : '') + '>' + esc(r[1] + (esDef ? ' (la de siempre)' : '')) + '</option>';
        }).join('') + '</select>');
      } else if (k[1] === 'color') {
        var enPaleta = !v || C.PALETA.some(function (p) { return p[0] === v; });
        var ops = '<option value=""' + (!v ? ' selected' : '') + '>' + esc('La de siempre (' + def + ')') + '</option>' +
          C.PALETA.map(function (p) { return '<option value="' + p[0] + '"' + (v === p[0] ? ' selected' : '') + '>' + esc(p[1]) + '</option>'; }).join('') +
          (enPaleta ? '' : '<option value="' + esc(v) + '" selected>' + esc('Otro: ' + v) + '</option>');
        h += campo(k[0], '<span class="linea"><select data-ruta="' + ruta + '" data-repintar="1">' + ops + '</select>' +
          '<input type="color" data-ruta="' + ruta + '" data-repintar="1" value="' + esc(C.hex6(resolver(v || def)) || '#000000') + '"></span>');
      } else {
        h += campo(k[0], rango(ruta, k[1][0], k[1][1], k[1][2], typeof v === 'number' ? v : def));
      }
    });
    return h + '<button class="btn btn-sm" data-hoja="1">' + esc('Ver todos los efectos con este estilo') + '</button>';
  }

  function revisionHTML(info) {
    var err = (info && info.errores) || [], av = (info && info.avisos) || [];
    if (!err.length && !av.length) return '<p class="ayuda est-sin">' + esc('Sin problemas de legibilidad ni de archivos.') + '</p>';
    var li = function (x) { return '<li>' + esc(x) + '</li>'; };
    return '<h4>' + esc('Revisión del estilo guardado') + '</h4>' + (err.length ? '<ul class="est-errores">' + err.map(li).join('') + '</ul>' : '') +
      (av.length ? '<ul class="est-avisos">' + av.map(li).join('') + '</ul>' : '');
  }

  function pintarEditor() {
    var d = $('#estiloEdDlg');
    $('#edForm', d).innerHTML = formHTML();
    $('#edRevision', d).innerHTML = revisionHTML(ED.info);
    F.setSeg($('#edTabs', d), ED.comp);
    F.setSeg($('#edFormato', d), ED.formato);
    F.setSeg($('#edFondo', d), ED.fondo);
    $$('input[type=range]', d).forEach(F.fillRange);
    $('#edMarco', d).className = 'est-marco est-marco-' + ED.formato;
    $('#edMarco', d).style.backgroundImage = 'url("/estilos/fondos/' + ED.fondo + '-' + ED.formato + '.jpg")';
  }

  // Repaints the form a moment later, the focus kept on the same field.
  var repinte = null;
  function repintarLuego() {
    clearTimeout(repinte);
    repinte = setTimeout(function () {
      var d = $('#estiloEdDlg');
      if (!ED || !d.open) return;
      var a = document.activeElement, sel = null;
      if (a && d.contains(a) && a.dataset && a.dataset.ruta) sel = a.tagName.toLowerCase() + '[data-ruta="' + a.dataset.ruta + '"]';
      else if (a && a.dataset && a.dataset.efecto) sel = '[data-efecto]';
      pintarEditor();
      var b = sel && $(sel, d);
      if (b) b.focus();
    }, 30);
  }

  function cambiar(ruta, valor) {
    C.ponerEn(ED.estilo, ruta, valor);
    ED.sucio = true;
    reconstruir();
  }

  function alCampo(ev) {
    var el = ev.target;
    if (!ED || !el.dataset) return;
    var vivo = ev.type === 'input';
    if (vivo && el.type !== 'range' && el.type !== 'color') return;
    if (el.type === 'range' && el.nextElementSibling) el.nextElementSibling.textContent = el.value;
    if (el.dataset.pildora) {
      cambiar('superficie.radio', el.checked ? 'pildora' : 12);
      pintarEditor();
      return;
    }
    if (el.dataset.adorno) {
      var tipo = el.dataset.adorno;
      var lista = Array.isArray(ED.estilo.adornos) ? ED.estilo.adornos : [];
      var sin = lista.filter(function (a) { return !a || a.tipo !== tipo; });
      ED.estilo.adornos = el.checked ? sin.concat([{ tipo: tipo }]) : sin;
      ED.sucio = true;
      reconstruir();
      return;
    }
    if (el.dataset.efecto) {
      ED.efecto = el.value;
      ED.comp = el.value;
      reconstruir();
      repintarLuego();
      return;
    }
    var ruta = el.dataset.ruta;
    if (!ruta) return;
    var v = el.type === 'checkbox' ? el.checked : String(el.value).trim();
    if (el.dataset.num && v !== '') { v = Number(v); if (!isFinite(v)) v = ''; }
    cambiar(ruta, v);
    if (!vivo && (el.dataset.repintar || /^(subtitulos|componentes)\./.test(ruta) || /^fuentes\..*\.archivo$/.test(ruta))) repintarLuego();
  }

  async function alClicEditor(ev) {
    var b = ev.target.closest('button');
    if (!b || !ED) return;
    if (b.dataset.v !== undefined && b.closest('#edTabs')) { ED.comp = b.dataset.v; F.setSeg($('#edTabs'), ED.comp); reconstruir(); return; }
    if (b.dataset.v !== undefined && b.closest('#edFormato')) { ED.formato = b.dataset.v; pintarEditor(); reconstruir(); return; }
    if (b.dataset.v !== undefined && b.closest('#edFondo')) { ED.fondo = b.dataset.v; pintarEditor(); return; }
    if (b.id === 'edPlay') { ED.play = !ED.play; vista.t0 = performance.now() - ED.t * 1000; pintarBotonPlay(); return; }
    if (b.dataset.buscar) { C.abrirSelector(b.dataset.buscar); return; }
    if (b.dataset.subir) { $('#edSubir').click(); return; }
    if (b.dataset.hoja) { hojaDeEfectos(ED.estilo, ED.slug, nombreEd()); return; }
    if (b.id === 'edGuardar') { guardar(); return; }
    if (b.id === 'edCerrar' || b.id === 'edSalir') { pedirCierre(); }
  }

  function pintarBotonPlay() {
    var b = $('#edPlay');
    if (!b) return;
    b.innerHTML = icon(ED.play ? 'pausa' : 'play');
    b.setAttribute('aria-label', ED.play ? 'Pausar' : 'Reproducir');
  }

  // The live view: the engine's style built again (with its fonts) only
  // when the object or the sample changed; a rebuild that a newer one
  // overtook is dropped.
  function reconstruir() {
    if (!ED) return;
    var contenido = C.contenidoVista(ED.comp);
    var clave = JSON.stringify([ED.estilo, contenido, ED.formato, ED.fuentesVersion]);
    if (clave === vista.clave) return;
    vista.clave = clave;
    var seq = ++vista.seq;
    var estilo = C.copia(ED.estilo), slug = ED.slug, formato = ED.formato;
    C.cargarMotor().then(function (B) {
      if (seq !== vista.seq) return null;
      var cv = document.createElement('canvas');
      cv.width = formato === 'v' ? 1080 : 1920;
      cv.height = formato === 'v' ? 1920 : 1080;
      return B.montar(cv, B.Estilo(estilo, C.baseDe(slug)), contenido, { base: C.baseDe(slug) }).then(function (pintar) {
        if (seq !== vista.seq || !ED) return;
        var viejo = $('#edCanvas');
        cv.id = 'edCanvas';
        if (viejo) viejo.replaceWith(cv);
        vista.pintar = pintar;
        vista.hechas = (vista.hechas || 0) + 1;
      });
    }).catch(function (err) { F.toast(err.message, 'err'); });
  }

  function bucle(ahora) {
    var d = $('#estiloEdDlg');
    if (!ED || !d.open) { vista.marco = 0; return; }
    if (ED.play) ED.t = C.tiempoVista((ahora - vista.t0) / 1000);
    if (vista.pintar) {
      try { vista.pintar(ED.t, ED.dur); } catch (e) { console.warn(e); }
    }
    var r = $('#edT', d);
    if (r && ED.play) { r.value = ED.t; F.fillRange(r); }
    vista.marco = requestAnimationFrame(bucle);
  }

  async function abrirEditor(slug) {
    var r;
    try {
      r = await F.api('/api/estilos/' + C.enc(slug));
      await C.cargarMotor();
      if (!C.ultima) await C.recargar(false);
    } catch (e) { F.toast(e.message, 'err', 7000); return; }
    var estilo = (r && r.estilo && typeof r.estilo === 'object') ? r.estilo : {};
    ['superficie', 'movimiento', 'color', 'fuentes', 'resaltado'].forEach(function (k) {
      if (!estilo[k] || typeof estilo[k] !== 'object' || Array.isArray(estilo[k])) estilo[k] = {};
    });
    ED = { slug: slug, estilo: estilo, archivos: (r.archivos || []).slice(), info: r.info || {}, comp: 'titulo', efecto: 'palabra',
      formato: 'h', fondo: 'cielo', t: 2.6, dur: 5, play: true, sucio: false, fuentesVersion: {} };
    var w = $('#estilosDlg');
    if (w && w.open) w.close();
    var d = $('#estiloEdDlg');
    d.innerHTML = '<header class="dlg-cab"><h2><span>Editar «</span><span translate="no" id="edNombre">' + esc(nombreEd()) + '</span><span>»</span></h2>' +
      '<button class="btn-icono" id="edCerrar" aria-label="' + esc('Cerrar') + '">' + icon('cerrar') + '</button></header>' +
      '<div class="dlg-cuerpo est-ed"><div class="est-ed-vista">' +
      '<div class="segmentado est-tabs" id="edTabs">' + C.PESTANAS.map(function (p) { return '<button data-v="' + p[0] + '">' + esc(p[1]) + '</button>'; }).join('') + '</div>' +
      '<div class="est-marco" id="edMarco"><canvas id="edCanvas" width="1920" height="1080"></canvas></div>' +
      '<div class="est-controles"><button class="btn-icono" id="edPlay"></button>' +
      '<input type="range" id="edT" min="0" max="5" step="0.02" value="2.6" aria-label="' + esc('Tiempo') + '">' +
      '<div class="segmentado" id="edFormato"><button data-v="h">16:9</button><button data-v="v">9:16</button></div>' +
      '<div class="segmentado" id="edFondo">' + FONDOS.map(function (f) { return '<button data-v="' + f[0] + '">' + esc(f[1]) + '</button>'; }).join('') + '</div></div>' +
      '<div class="est-revision" id="edRevision"></div></div><div class="est-ed-form" id="edForm"></div>' +
      '<input type="file" id="edSubir" accept=".ttf,.otf,.woff2,.woff" hidden></div>' +
      '<footer class="dlg-pie"><button class="btn" id="edSalir">' + esc('Cerrar') + '</button><button class="btn btn-primario" id="edGuardar">' + esc('Guardar') + '</button></footer>';
    d.onclick = alClicEditor;
    d.onchange = alCampo;
    d.oninput = alCampo;
    d.oncancel = function (ev) { ev.preventDefault(); pedirCierre(); };
    $('#edT', d).addEventListener('input', function (ev) {
      ev.stopPropagation();
      ED.play = false;
      ED.t = Number(ev.target.value);
      pintarBotonPlay();
    });
    d.addEventListener('change', function (ev) {
      if (ev.target.id === 'edSubir') subirFuente(ev.target);
    });
    pintarEditor();
    pintarBotonPlay();
    vista.clave = '';
    vista.pintar = null;
    vista.t0 = performance.now() - ED.t * 1000;
    F.openDialog(d);
    reconstruir();
    if (!vista.marco) vista.marco = requestAnimationFrame(bucle);
  }

  async function subirFuente(inp) {
    var f = inp.files && inp.files[0];
    inp.value = '';
    if (!f || !ED) return;
    var r;
    try {
      r = await F.api('/api/estilos/' + C.enc(ED.slug) + '/fuente?nombre=' + C.enc(f.name), { method: 'POST', body: f, headers: { 'Content-Type': 'application/octet-stream' } });
    } catch (e) { F.toast(e.message, 'err', 7000); return; }
    if (ED.archivos.indexOf(r.archivo) < 0) ED.archivos.push(r.archivo);
    ED.fuentesVersion[r.archivo] = (ED.fuentesVersion[r.archivo] || 0) + 1;
    F.toast('Fuente subida: ' + String(r.archivo).replace(/^fuentes\//, '') + '. Elígela en un rol.', 'ok');
    pintarEditor();
    reconstruir();
  }

  function cerrarEditor() {
    var d = $('#estiloEdDlg');
    ED = null;
    vista.pintar = null;
    vista.clave = '';
    vista.seq++;
    if (d.open) d.close();
  }

  async function pedirCierre() {
    if (!ED) return;
    if (ED.sucio) {
      var c = await F.confirmBox('¿Salir sin guardar?', 'Los cambios de este estilo se pierden.', 'Salir sin guardar', true);
      if (!c.ok) return;
    }
    cerrarEditor();
  }

  async function guardar() {
    var b = $('#edGuardar');
    b.disabled = true;
    var r;
    try {
      r = await F.api('/api/estilos/' + C.enc(ED.slug), { method: 'PUT', json: { estilo: ED.estilo } });
    } catch (e) { b.disabled = false; F.toast(e.message, 'err', 7000); return; }
    b.disabled = false;
    if (!ED) return;
    ED.info = r;
    ED.sucio = false;
    $('#edRevision').innerHTML = revisionHTML(r);
    C.recargar(true);
    var ed = F.modules.editor && F.modules.editor.current && F.modules.editor.current();
    if (ed && ed.P && F.ed && F.ed.load) F.ed.load(ed.P.id);
    if ((r.errores || []).length) {
      F.toast('Guardado, pero hay cosas por corregir: míralas abajo de la vista.', 'err', 7000);
      return;
    }
    var estilo = ED.estilo, slug = ED.slug, nombre = r.nombre || nombreEd();
    F.toast('«' + nombre + '» guardado (versión ' + r.version + ')', 'ok', 7000);
    cerrarEditor();
    hojaDeEfectos(estilo, slug, nombre);
  }

  // ---- The effects sheet ----

  async function hojaDeEfectos(estiloDatos, slug, nombre) {
    var B;
    try { B = await C.cargarMotor(); } catch (e) { F.toast(e.message, 'err'); return; }
    var base = C.baseDe(slug);
    var e = B.Estilo(C.copia(estiloDatos), base);
    await B.cargarFuentes(e);
    var lista = C.EFECTOS.map(function (x) { return x[0]; });
    var hoja = C.hojaEfectos(lista.length);
    var cv = document.createElement('canvas');
    cv.width = hoja.w;
    cv.height = hoja.h;
    var ctx = cv.getContext('2d');
    ctx.fillStyle = C.LAMINA.fondo;
    ctx.fillRect(0, 0, hoja.w, hoja.h);
    ctx.fillStyle = '#ffffff';
    ctx.font = 'bold 26px sans-serif';
    ctx.fillText('Efectos con «' + nombre + '»', C.HOJA.margen, C.HOJA.margen + 30);
    var fondos = {};
    for (var i = 0; i < lista.length; i++) {
      var c = hoja.celdas[i], m = C.muestraEfecto(lista[i]);
      ctx.save();
      B.rr(ctx, c.x, c.y, c.w, c.h, 6);
      ctx.clip();
      if (!(c.fondo in fondos)) fondos[c.fondo] = await C.imagen('/estilos/fondos/' + c.fondo);
      C.fondoCelda(ctx, c, fondos[c.fondo]);
      try {
        var lienzo = document.createElement('canvas');
        lienzo.width = C.HOJA.lienzoW;
        lienzo.height = C.HOJA.lienzoH;
        var sc = B.construir(lienzo.getContext('2d'), e, { w: lienzo.width, h: lienzo.height }, m.contenido, C.DURACION, {});
        B.pintarEscena(sc, e, m.momento, C.DURACION);
        ctx.drawImage(lienzo, c.x, c.y, c.w, c.h);
      } catch (err) {
        console.warn(lista[i], err);
      }
      C.etiquetaCelda(B, ctx, c, lista[i], 13);
      ctx.restore();
      await new Promise(function (ok) { setTimeout(ok, 0); });
    }
    var jpg = await new Promise(function (ok) { cv.toBlob(ok, 'image/jpeg', C.HOJA.calidad); });
    if (!jpg) { F.toast('no se pudo dibujar la hoja de efectos', 'err'); return; }
    var url = URL.createObjectURL(jpg);
    F.openViewer(url, 'Los efectos con «' + nombre + '»: revisa que se lean sobre los tres fondos.', [], [], true).then(function () {
      URL.revokeObjectURL(url);
    });
  }

  Object.assign(C, {
    nombreEd: nombreEd, opciones: opciones, pintarEditor: pintarEditor, reconstruir: reconstruir,
    abrirEditor: abrirEditor,
  });
  Object.assign(F.estilos, {
    abrirEditor: abrirEditor,
    hojaDeEfectos: hojaDeEfectos,
    editor: function () { return ED; },
    vista: function () { return { hechas: vista.hechas || 0, seq: vista.seq, t: ED && ED.t }; },
  });
})();
