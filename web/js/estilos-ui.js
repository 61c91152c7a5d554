// The style module F.estilos: the style list (one load shared by every
// caller, loaded again when the state's rev moved), the style engine
// (/estilos/motor.js, loaded once) and the painter of the preview sheets of
// the user's styles, which the state's laminaJobs asks for one at a time.
// The style window and editor build on it, and so do the Editor's style
// tool, the inspector of component layers and the styled subtitles of the
// preview.
(function () {
  'use strict';

  // ---- The sheet (pure; also loaded by the tests) ----

  // The logical sheet, and the JPEG it is saved as.
  var LAMINA = { w: 2400, h: 1730, fondo: '#16131a', salidaW: 1600, salidaH: 1153, calidad: 0.85 };
  var H = { w: 1920, h: 1080, nombre: '16:9' }, V = { w: 1080, h: 1920, nombre: '9:16' }, C = { w: 1080, h: 1080, nombre: '1:1' };
  // The cells: component, place and size on the sheet, frame and background.
  var CELDAS = [
    { comp: 'titulo', x: 40, y: 40, w: 760, h: 427.5, cuadro: H, fondo: 'cielo-h.jpg' },
    { comp: 'tercio', x: 824, y: 40, w: 760, h: 427.5, cuadro: H, fondo: 'noche-h.jpg' },
    { comp: 'caja', x: 1608, y: 40, w: 760, h: 427.5, cuadro: H, fondo: 'interior-h.jpg' },
    { comp: 'cta', x: 40, y: 491.5, w: 760, h: 427.5, cuadro: H, fondo: 'noche-h.jpg' },
    { comp: 'dato', x: 824, y: 491.5, w: 760, h: 427.5, cuadro: H, fondo: 'cielo-h.jpg' },
    { info: true, x: 1608, y: 491.5, w: 760, h: 427.5 },
    { comp: 'titulo', x: 40, y: 943, w: 420, h: 746.67, cuadro: V, fondo: 'cielo-v.jpg' },
    { comp: 'tercio', x: 484, y: 943, w: 420, h: 746.67, cuadro: V, fondo: 'noche-v.jpg' },
    { comp: 'caja', x: 928, y: 943, w: 420, h: 746.67, cuadro: V, fondo: 'interior-v.jpg' },
    { comp: 'cta', x: 1372, y: 943, w: 420, h: 746.67, cuadro: V, fondo: 'noche-v.jpg' },
    { comp: 'dato', x: 1816, y: 943, w: 544, h: 544, cuadro: C, fondo: 'interior-h.jpg' },
  ];
  // The fixed sample texts of each component.
  var MUESTRAS = {
    titulo: { antetitulo: 'Capítulo 1', titulo: 'El {mejor} momento', subtitulo: 'Cómo empezar hoy' },
    tercio: { nombre: 'Ana Ríos', cargo: 'Directora de arte' },
    caja: { etiqueta: 'Dato clave', texto: 'Lo que se ve en los {primeros} segundos decide todo' },
    cta: { detalle: 'Si te sirvió', texto: 'Suscríbete' },
    dato: { numero: '76 s', etiqueta: 'de atención promedio' },
  };
  // The time painted, within a layer of this length.
  var MOMENTO = 2.6, DURACION = 5;
  // The swatches of the information cell.
  var MUESTRARIO = ['superficie', 'acento', 'acento2', 'acento3', 'contorno', 'resaltado'];

  // The style's content for a cell's component.
  function contenidoDe(comp) {
    return Object.assign({ componente: comp }, MUESTRAS[comp] || {});
  }

  // The place of a picture of iw × ih that covers a w × h box.
  function cubrir(iw, ih, w, h) {
    var s = Math.max(w / iw, h / ih);
    return { w: iw * s, h: ih * s, x: (w - iw * s) / 2, y: (h - ih * s) / 2 };
  }

  // The next sheet to paint: the first pending slug that has not failed in
  // this window.
  function siguienteLamina(jobs, fallidas) {
    for (var i = 0; i < (jobs || []).length; i++) {
      if (!fallidas[jobs[i]]) return jobs[i];
    }
    return null;
  }

  // A failure is remembered only while its slug stays pending: once the
  // style left the list (its failure was stored), it is forgotten, so that
  // when the style comes back (it was changed, or a new sheet was asked for)
  // it is painted again.
  function olvidarFallidas(jobs, fallidas) {
    var pendientes = {};
    (jobs || []).forEach(function (s) { pendientes[s] = true; });
    Object.keys(fallidas).forEach(function (s) { if (!pendientes[s]) delete fallidas[s]; });
  }

  // ---- The editor's rules (pure) ----

  // The palette as the editor shows it, in order.
  var PALETA = [
    ['superficie', 'Placa principal'], ['sobreSuperficie', 'Texto sobre la principal'],
    ['superficie2', 'Placa secundaria'], ['sobreSuperficie2', 'Texto sobre la secundaria'],
    ['acento', 'Acento (botones)'], ['sobreAcento', 'Texto sobre el acento'], ['acento2', 'Acento 2'], ['acento3', 'Acento 3'],
    ['contorno', 'Contorno'], ['sombra', 'Sombra'], ['resaltado', 'Resaltado'], ['sobreResaltado', 'Texto resaltado'],
    ['bien', 'Estado: bien (casillas, listo)'], ['alerta', 'Estado: alerta (fallas, silencios)'],
  ];
  // The pairs whose contrast the review measures: plate, ink, label.
  var PARES = [
    ['superficie', 'sobreSuperficie', 'placa principal'], ['superficie2', 'sobreSuperficie2', 'placa secundaria'],
    ['acento', 'sobreAcento', 'placa de acento'], ['resaltado', 'sobreResaltado', 'palabra resaltada'],
  ];
  // The font roles: key, label, what the empty choice reads, the weight shown when unset.
  var ROLES = [
    ['titulo', 'Títulos', 'Del sistema', 800], ['texto', 'Textos', 'Del sistema', 500],
    ['etiqueta', 'Etiquetas', 'Como los textos', 800], ['dato', 'Cifras', 'Como los títulos', 800],
    ['grande', 'Grande (palabra gigante, sello, letrero)', 'La de siempre de cada efecto', 400],
    ['mano', 'A mano (trazos, palabra escrita)', 'La de siempre de cada efecto', 400],
    ['mono', 'Cifras fijas (porcentajes, teclas)', 'La de siempre de cada efecto', 800],
  ];
  var EXT_FUENTE = /\.(woff2|woff|ttf|otf)$/i;

  // The effects the editor offers settings for, each key with its kind
  // (rol, color or a number with its range) and the engine's default.
  var EFECTOS = [
    ['palabra', 'Palabra gigante', [['color', 'color', 'superficie'], ['colorTrazo', 'color', 'acento'], ['rolBloque', 'rol', 'acento']]],
    ['lista', 'Lista que se marca', [['rol', 'rol', 'principal'], ['rolMarca', 'rol', 'acento']]],
    ['sello', 'Sello', [['color', 'color', 'acento'], ['giro', [-30, 30, 1], -12]]],
    ['cuenta', 'Cuenta regresiva', [['rol', 'rol', 'principal'], ['rolFinal', 'rol', 'acento']]],
    ['comentario', 'Comentario', [['rol', 'rol', 'principal'], ['rolBoton', 'rol', 'acento']]],
    ['avisos', 'Avisos', [['rol', 'rol', 'principal']]],
    ['letrero', 'Letrero luminoso', [['color', 'color', 'acento'], ['oscurecer', [0, 0.95, 0.01], 0.62]]],
    ['progreso', 'Barra de progreso', [['rol', 'rol', 'principal'], ['rolBarra', 'rol', 'acento']]],
    ['niveles', 'Tabla de niveles', [['rol', 'rol', 'secundaria'], ['rolElemento', 'rol', 'principal']]],
    ['grafica', 'Gráfica', [['rol', 'rol', 'principal'], ['color', 'color', 'acento']]],
    ['trazo', 'Trazo a mano', [['color', 'color', 'acento']]],
    ['seleccion', 'Selección que agranda', [['color', 'color', 'acento2']]],
    ['tarjetas', 'Tarjetas flotantes', [['rol', 'rol', 'principal']]],
    ['mira', 'Mira sobre la cara', [['color', 'color', 'acento']]],
    ['onda', 'Onda de la voz', [['rol', 'rol', 'principal'], ['color', 'color', 'acento'], ['alerta', 'color', 'alerta']]],
    ['resalte', 'Resaltar a alguien o algo', [['color', 'color', 'acento'], ['oscurecer', [0, 0.9, 0.01], 0.32]]],
    ['portada', 'Portada de revista', [['colorCabecera', 'color', 'acento'], ['colorTitular', 'color', 'acento'], ['rolSello', 'rol', 'acento']]],
    ['foco', 'Foco sobre la persona', [['color', 'color', 'acento'], ['oscurecer', [0.3, 0.98, 0.01], 0.86]]],
  ];
  var ROLES_PLACA = [['principal', 'Principal'], ['secundaria', 'Secundaria'], ['acento', 'Acento']];
  // Each effect's sample and its best moment in a 5 s layer.
  var MUESTRAS_EFECTO = {
    palabra: [{ palabra: 'Increíble', detalle: 'Nuevo' }, 2.2], lista: [{ elementos: 'Idea\nGuion\nVideo', titulo: 'Hoy' }, 3.6],
    sello: [{ texto: 'Aprobado' }, 2.2], cuenta: [{ numero: '3', final: '¡Ya!' }, 2.4],
    comentario: [{ texto: '¡Qué buena idea!', autor: 'Ana' }, 3.2], avisos: [{ mensajes: 'Nuevo seguidor\nTe mencionaron', de: 'Tolvane' }, 3.6],
    letrero: [{ texto: 'Abierto' }, 2.6], progreso: [{ texto: 'Cargando', porcentaje: '80' }, 3.6],
    niveles: [{ elemento: 'Café', nivel: 'S' }, 3.6], grafica: [{ numero: '+40 %', etiqueta: 'de visitas', serie: '2, 3, 5, 9' }, 3.2],
    trazo: [{ texto: 'Mira aquí', variante: 'flecha' }, 3.2], seleccion: [{ texto: '76 %' }, 3.2],
    tarjetas: [{ tarjetas: 'Rápido\nSimple\nBonito' }, 2.8], mira: [{ texto: 'Ella' }, 2.6], onda: [{ texto: 'Tu voz' }, 2.6],
    resalte: [{ texto: 'Aquí', variante: 'persona' }, 2.6], portada: [{ cabecera: 'Revista', titulares: 'Lo nuevo\nLo mejor', numero: '12' }, 3.6],
    foco: [{}, 2.6],
  };
  // The live view's sample tabs.
  var PESTANAS = [
    ['titulo', 'Título', contenidoDe('titulo')], ['tercio', 'Tercio', contenidoDe('tercio')], ['caja', 'Caja', contenidoDe('caja')],
    ['cta', 'Llamado', contenidoDe('cta')], ['dato', 'Dato', contenidoDe('dato')],
    ['palabra', 'Palabra', { componente: 'palabra', palabra: 'Increíble', detalle: 'Nuevo' }],
    ['mano', 'A mano', { componente: 'palabra', palabra: 'Así', variante: 'a-mano' }],
    ['sello', 'Sello', { componente: 'sello', texto: 'Aprobado' }], ['letrero', 'Letrero', { componente: 'letrero', texto: 'Abierto' }],
    ['progreso', 'Progreso', { componente: 'progreso', texto: 'Cargando', porcentaje: '80' }],
    ['trazo', 'Trazo', { componente: 'trazo', texto: 'Mira aquí', variante: 'flecha' }],
  ];
  function muestraEfecto(ef) {
    var m = MUESTRAS_EFECTO[ef] || [{}, 2.6];
    return { contenido: Object.assign({ componente: ef }, m[0]), momento: m[1] };
  }
  // What the live view draws: a tab, or the effect chosen last.
  function contenidoVista(comp) {
    var tab = PESTANAS.find(function (p) { return p[0] === comp; });
    return tab ? tab[2] : muestraEfecto(comp).contenido;
  }

  // The live view's time: the elapsed seconds looping over 5.6 s, held at 5
  // for the last 0.6 s.
  var VUELTA = 5.6, FIN_VISTA = 5;
  function tiempoVista(s) {
    var t = ((s % VUELTA) + VUELTA) % VUELTA;
    return Math.min(t, FIN_VISTA);
  }

  // The value at a dotted path, or undefined.
  function leerEn(obj, ruta) {
    var partes = String(ruta).split('.');
    var o = obj;
    for (var i = 0; i < partes.length; i++) {
      if (!o || typeof o !== 'object') return undefined;
      o = o[partes[i]];
    }
    return o;
  }
  // Writes a value at a dotted path, making objects on the way; an empty
  // value (undefined, null or an empty text) removes the key.
  function ponerEn(obj, ruta, valor) {
    var partes = String(ruta).split('.'), o = obj;
    var vacio = valor === undefined || valor === null || valor === '';
    for (var i = 0; i < partes.length - 1; i++) {
      var k = partes[i];
      if (!o[k] || typeof o[k] !== 'object' || Array.isArray(o[k])) {
        if (vacio) return obj;
        o[k] = {};
      }
      o = o[k];
    }
    var ultima = partes[partes.length - 1];
    if (vacio) delete o[ultima]; else o[ultima] = valor;
    return obj;
  }

  // #rrggbb of a #rgb or #rrggbb colour (lower case), else null.
  function hex6(v) {
    var s = String(v == null ? '' : v).trim();
    if (/^#[0-9a-f]{6}$/i.test(s)) return s.toLowerCase();
    if (/^#[0-9a-f]{3}$/i.test(s)) return ('#' + s[1] + s[1] + s[2] + s[2] + s[3] + s[3]).toLowerCase();
    return null;
  }
  function luz(hex) {
    var c = [1, 3, 5].map(function (i) {
      var v = parseInt(hex.slice(i, i + 2), 16) / 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  }
  // The contrast ratio of two #rrggbb (or #rgb) colours, or null.
  function contraste(a, b) {
    var x = hex6(a), y = hex6(b);
    if (!x || !y) return null;
    var la = luz(x), lb = luz(y);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  }
  // The badge of a ratio: its text, its mark and its tooltip; null without one.
  function insignia(r) {
    if (r == null) return null;
    var txt = r.toFixed(1);
    return { texto: txt, nivel: r >= 4.5 ? 'bien' : r >= 3 ? 'justo' : 'mal', tip: 'Contraste ' + txt + ' (bien desde 4,5)' };
  }

  // A user style's review chip: text and tooltip, or null.
  function chipRevision(info) {
    var err = (info && info.errores) || [], av = (info && info.avisos) || [];
    if (err.length) return { texto: err.length === 1 ? '1 cosa por corregir' : err.length + ' cosas por corregir', tip: err.join(' · '), mal: true };
    if (av.length) return { texto: av.length === 1 ? '1 aviso' : av.length + ' avisos', tip: av.join(' · '), mal: false };
    return null;
  }

  // The font files a role may use: every font file but the subtitle font,
  // unless that is the subtitle font chosen.
  function fuentesDe(archivos, subArchivo) {
    return (archivos || []).filter(function (a) {
      return EXT_FUENTE.test(a) && (a !== 'fuentes/subtitulos.ttf' || a === subArchivo);
    });
  }

  // The files held for a request to Claude: each added file checked against
  // the limits, in order. A data URL is a third larger than its file, and
  // the request route reads at most 40 MiB, so the files together stay
  // within 29 MiB.
  var MAX_ARCHIVO = 25 * 1048576, MAX_ARCHIVOS = 10, MAX_TOTAL = 29 * 1048576;
  function admitirArchivos(tenidos, nuevos) {
    var lista = (tenidos || []).slice(), avisos = [];
    var total = lista.reduce(function (s, f) { return s + (f.size || 0); }, 0);
    for (var i = 0; i < nuevos.length; i++) {
      var f = nuevos[i];
      if (f.size > MAX_ARCHIVO) { avisos.push(f.name + ' pesa más de 25 MB'); continue; }
      if (lista.length >= MAX_ARCHIVOS) { avisos.push('Como máximo 10 archivos'); break; }
      if (total + f.size > MAX_TOTAL) { avisos.push('Entre todos, los archivos pasan de 29 MB'); continue; }
      total += f.size;
      lista.push(f);
    }
    return { lista: lista, avisos: avisos };
  }

  // ---- The font picker's rules (pure) ----

  var CATEGORIAS = [['', 'Todas'], ['sans', 'Sin serifa'], ['serif', 'Con serifa'], ['grande', 'De cartel'], ['mano', 'A mano'],
    ['mono', 'Monoespaciadas'], ['fontshare', 'De Fontshare'], ['mias', 'Mis fuentes']];
  var POR_PAGINA = 48, PAUSA_BUSQUEDA = 220;

  function categoriaDeRol(rol) { return rol === 'grande' || rol === 'mano' || rol === 'mono' ? rol : ''; }

  function pesoPorDefecto(rol) { return rol === 'texto' ? 500 : rol === 'mano' || rol === 'grande' ? 400 : 800; }

  function tienePeso(fam, p) {
    var pesos = (fam && fam.pesos) || [];
    if (fam && fam.variable && pesos.length) return p >= Math.min.apply(null, pesos) && p <= Math.max.apply(null, pesos);
    return pesos.indexOf(p) >= 0;
  }
  // The weight offered for a family: the similar-font record's, when the
  // family has it; else the role's, clamped to a variable range or the
  // nearest static weight (the first of equally near ones).
  function pesoOfrecido(fam, pesoRol, rol, parecida) {
    var sug = parecida && parecida.pesos && fam ? Number(parecida.pesos[fam.nombre]) : NaN;
    if (sug > 0 && tienePeso(fam, sug)) return sug;
    var quiere = Number(pesoRol) > 0 ? Number(pesoRol) : pesoPorDefecto(rol);
    var pesos = ((fam && fam.pesos) || []).map(Number).filter(function (p) { return p > 0; });
    if (!pesos.length) return quiere;
    if (fam.variable) return Math.min(Math.max(quiere, Math.min.apply(null, pesos)), Math.max.apply(null, pesos));
    var mejor = pesos[0];
    pesos.forEach(function (p) { if (Math.abs(p - quiere) < Math.abs(mejor - quiere)) mejor = p; });
    return mejor;
  }

  // The weights of a family as its card reads them.
  function textoPesos(fam) {
    var pesos = ((fam && fam.pesos) || []).map(Number);
    if (!pesos.length) return '';
    if (fam.variable) return 'pesos ' + Math.min.apply(null, pesos) + ' a ' + Math.max.apply(null, pesos);
    if (pesos.length === 1) return 'peso ' + pesos[0];
    return pesos.length + ' pesos';
  }

  // The catalogue's count line, in its order of precedence.
  function lineaCatalogo(q, total, parecida, numero) {
    if (parecida && parecida.fuente) {
      return '«' + parecida.fuente + '» (' + (parecida.rasgos || '') + ') no está en el catálogo: ' + (parecida.nota || '') +
        '. Si tienes su licencia, agrégala en «Mis fuentes». Primero van las libres que más se le parecen.';
    }
    if (!String(q || '').trim() && total) return total + ' en la selección. Escribe un nombre para buscar en todo Google Fonts.';
    if (total) return (numero ? numero(total) : String(total)) + ' ' + (total === 1 ? 'tipografía' : 'tipografías');
    return 'Ninguna con ese nombre. Prueba con otra palabra o con «Todas».';
  }

  // The user's fonts that match a search (family or file name, any case).
  function filtrarMias(fuentes, q) {
    q = String(q || '').trim().toLowerCase();
    return (fuentes || []).filter(function (f) {
      return !q || String(f.familia || '').toLowerCase().indexOf(q) >= 0 || String(f.archivo || '').toLowerCase().indexOf(q) >= 0;
    });
  }

  // The message after adding font files: one per file.
  function textoAgregadas(nombre, fuentes) {
    var n = (fuentes || []).length;
    if (n === 1) return 'Agregada: ' + (fuentes[0].familia || fuentes[0].archivo);
    return 'Agregadas ' + n + ' fuentes de ' + nombre;
  }

  // The cells of the effects sheet: 8 columns of 190 × 338, 10 apart, a
  // margin of 24 and a head of 50.
  var HOJA = { columnas: 8, w: 190, h: 338, hueco: 10, margen: 24, cabeza: 50, lienzoW: 540, lienzoH: 960, calidad: 0.9,
    fondos: ['interior-v.jpg', 'noche-v.jpg', 'cielo-v.jpg'] };
  function hojaEfectos(n) {
    var filas = Math.ceil(n / HOJA.columnas);
    var celdas = [];
    for (var i = 0; i < n; i++) {
      var c = i % HOJA.columnas, f = Math.floor(i / HOJA.columnas);
      celdas.push({ x: HOJA.margen + c * (HOJA.w + HOJA.hueco), y: HOJA.margen + HOJA.cabeza + f * (HOJA.h + HOJA.hueco),
        w: HOJA.w, h: HOJA.h, fondo: HOJA.fondos[i % 3] });
    }
    return {
      w: 2 * HOJA.margen + HOJA.columnas * HOJA.w + (HOJA.columnas - 1) * HOJA.hueco,
      h: 2 * HOJA.margen + HOJA.cabeza + filas * HOJA.h + Math.max(0, filas - 1) * HOJA.hueco, celdas: celdas,
    };
  }

  // ---- The editor's style tool (pure) ----

  // Where a touch at x, y (fractions of the frame) puts a component: the top
  // or bottom 30 %, else the outer 30 % of either side, else the centre.
  function posicionDeToque(x, y) {
    if (y < 0.3) return 'arriba';
    if (y > 0.7) return 'abajo';
    if (x < 0.3) return 'izquierda';
    if (x > 0.7) return 'derecha';
    return 'centro';
  }
  function pct1(v) { return String(Math.round(v * 1000) / 10); }
  // A point as the field stores it: "x, y" in percent with one decimal.
  function textoPunto(x, y) { return pct1(x) + ', ' + pct1(y); }
  // A dragged box (fractions) as "x, y, w, h", or '' when either side is
  // 2 % of the frame or less.
  function textoZona(x0, y0, x1, y1) {
    var x = Math.min(x0, x1), y = Math.min(y0, y1), w = Math.abs(x1 - x0), h = Math.abs(y1 - y0);
    if (w <= 0.02 || h <= 0.02) return '';
    return [x, y, w, h].map(pct1).join(', ');
  }
  // The words of word-timed texts within a layer (from 0.01 s before its
  // start to its end), in time order, each with its time from the layer's
  // start to the hundredth.
  function palabrasEnCapa(texts, desde, hasta) {
    var out = [];
    (texts || []).forEach(function (x) {
      (x.words || []).forEach(function (w) {
        var t = (+x.start || 0) + (+w.s || 0);
        if (t >= desde - 0.01 && t <= hasta) out.push({ w: w.w, en: t });
      });
    });
    return out.sort(function (a, b) { return a.en - b.en; }).map(function (p) {
      return { w: p.w, t: Math.max(0, Math.round((p.en - desde) * 100) / 100) };
    });
  }
  // A list of moments with one more, no duplicates, in order.
  function sumarTiempo(texto, t) {
    var v = String(texto || '').split(/[,;\s]+/).filter(Boolean).map(Number).filter(function (n) { return !isNaN(n); });
    if (v.indexOf(t) < 0) v.push(t);
    return v.sort(function (a, b) { return a - b; }).join(', ');
  }
  // The end of a component added at t lasting dura (4 when not a number),
  // within a project of length dur.
  function finComponente(t, dura, dur) {
    var d = Number(dura);
    if (!isFinite(d) || String(dura).trim() === '') d = 4;
    return Math.min(dur, Math.round((t + d) * 1000) / 1000);
  }
  // "1 componente actualizado", "2 componentes cambiaron" …: one and many.
  function cuenta(n, uno, varios) { return n + ' ' + (n === 1 ? uno : varios); }

  var puro = { LAMINA: LAMINA, CELDAS: CELDAS, MUESTRAS: MUESTRAS, contenidoDe: contenidoDe, cubrir: cubrir,
    siguienteLamina: siguienteLamina, olvidarFallidas: olvidarFallidas, PALETA: PALETA, PARES: PARES, ROLES: ROLES,
    EFECTOS: EFECTOS, PESTANAS: PESTANAS, muestraEfecto: muestraEfecto, contenidoVista: contenidoVista,
    tiempoVista: tiempoVista, leerEn: leerEn, ponerEn: ponerEn, hex6: hex6, contraste: contraste, insignia: insignia,
    chipRevision: chipRevision, fuentesDe: fuentesDe, admitirArchivos: admitirArchivos, CATEGORIAS: CATEGORIAS,
    categoriaDeRol: categoriaDeRol, pesoOfrecido: pesoOfrecido, textoPesos: textoPesos, lineaCatalogo: lineaCatalogo,
    filtrarMias: filtrarMias, textoAgregadas: textoAgregadas, hojaEfectos: hojaEfectos, HOJA: HOJA,
    posicionDeToque: posicionDeToque, textoPunto: textoPunto, textoZona: textoZona, palabrasEnCapa: palabrasEnCapa,
    sumarTiempo: sumarTiempo, finComponente: finComponente, cuenta: cuenta };
  if (typeof module === 'object' && module.exports) {
    module.exports = puro;
    return;
  }

  var F = window.F;

  // ---- The style list ----

  var lista = null, listaRev = null;
  // The list as GET /api/estilos answers it; one request shared by every
  // caller, made again once the state's rev moved (or when forced).
  function cargar(force) {
    var rev = F.S && F.S.rev;
    if (!lista || force || (rev != null && rev !== listaRev)) {
      listaRev = rev;
      var p = F.api('/api/estilos');
      p.catch(function () { if (lista === p) lista = null; });
      lista = p;
    }
    return lista;
  }

  // ---- The engine ----

  var motor = null;
  function cargarMotor() {
    if (window.BrenkEstilos) return Promise.resolve(window.BrenkEstilos);
    if (!motor) {
      motor = new Promise(function (ok, mal) {
        var s = document.createElement('script');
        s.src = '/estilos/motor.js';
        s.onload = function () { window.BrenkEstilos ? ok(window.BrenkEstilos) : mal(new Error('no cargó el motor de estilos')); };
        s.onerror = function () { mal(new Error('no cargó el motor de estilos')); };
        document.head.appendChild(s);
      });
      motor.catch(function () { motor = null; });
    }
    return motor;
  }

  // ---- The painter ----

  function imagen(url) {
    return new Promise(function (ok) {
      var img = new Image();
      img.onload = function () { ok(img); };
      img.onerror = function () { ok(null); };
      img.src = url;
    });
  }

  // A cell of a sheet: black, covered by its background picture.
  function fondoCelda(ctx, c, img) {
    ctx.fillStyle = '#000';
    ctx.fillRect(c.x, c.y, c.w, c.h);
    if (!img) return;
    var p = cubrir(img.naturalWidth, img.naturalHeight, c.w, c.h);
    ctx.drawImage(img, c.x + p.x, c.y + p.y, p.w, p.h);
  }

  // A cell's label on a dark pill in its top left corner, in px-pixel type.
  function etiquetaCelda(B, ctx, c, texto, px) {
    var k = px / 18;
    ctx.font = '600 ' + px + 'px sans-serif';
    var ew = ctx.measureText(texto).width + 24 * k;
    ctx.fillStyle = 'rgba(0,0,0,0.6)';
    B.rr(ctx, c.x + 12 * k, c.y + 12 * k, ew, 30 * k, 15 * k);
    ctx.fill();
    ctx.fillStyle = '#ffffff';
    ctx.fillText(texto, c.x + 24 * k, c.y + 33 * k);
  }

  // Words laid into lines no wider than ancho, at most max lines.
  function envolver(ctx, texto, ancho, max) {
    var lineas = [], linea = '';
    String(texto || '').split(/\s+/).filter(Boolean).forEach(function (p) {
      var prueba = linea ? linea + ' ' + p : p;
      if (linea && ctx.measureText(prueba).width > ancho) { lineas.push(linea); linea = p; } else linea = prueba;
    });
    if (linea) lineas.push(linea);
    if (lineas.length > max) { lineas = lineas.slice(0, max); lineas[max - 1] += '…'; }
    return lineas;
  }

  function celdaInfo(B, ctx, c, estilo, e) {
    ctx.fillStyle = '#221d27';
    ctx.fillRect(c.x, c.y, c.w, c.h);
    var x = c.x + 40, y = c.y + 62;
    ctx.fillStyle = '#ffffff';
    ctx.font = 'bold 44px sans-serif';
    ctx.fillText(estilo.nombre || estilo.slug || '', x, y);
    ctx.fillStyle = '#c9c2d0';
    ctx.font = '24px sans-serif';
    y += 36;
    if (estilo.lenguaje) ctx.fillText(String(estilo.lenguaje), x, y);
    y += 32;
    envolver(ctx, estilo.linea, 680, 3).forEach(function (l) { ctx.fillText(l, x, y); y += 28; });
    y += 2;
    var colores = estilo.color || {};
    MUESTRARIO.forEach(function (k, i) {
      var sx = x + i * 112;
      ctx.fillStyle = colores[k] ? B.col(e, k) : '#000';
      B.rr(ctx, sx, y, 64, 64, 8);
      ctx.fill();
      ctx.fillStyle = '#c9c2d0';
      ctx.font = '16px sans-serif';
      ctx.fillText(k, sx, y + 84);
    });
    y += 140;
    var f = estilo.fuentes || {}, ef = (e && e.fuentes) || {};
    var fam = function (r) { return (ef[r] && ef[r]._familia) ? '"' + ef[r]._familia + '", sans-serif' : 'sans-serif'; };
    ctx.fillStyle = '#ffffff';
    ctx.font = ((f.titulo && f.titulo.peso) || 800) + ' 44px ' + fam('titulo');
    ctx.fillText('Título Aa', x, y);
    ctx.font = ((f.texto && f.texto.peso) || 500) + ' 26px ' + fam('texto');
    ctx.fillText('Texto corrido áéñ 123', x + 260, y);
  }

  // The sheet of a style as a JPEG blob, painted by the engine.
  async function pintarLamina(slug) {
    var res = await fetch('/estilos/' + encodeURIComponent(slug) + '/estilo.json', { cache: 'no-store' }).catch(function () { return null; });
    if (!res || !res.ok) throw new Error('no encontré el estilo');
    var estilo = await res.json().catch(function () { throw new Error('no encontré el estilo'); });
    var B = await cargarMotor();
    var base = new URL('/estilos/' + encodeURIComponent(slug) + '/estilo.json', location.href).href;
    var e = B.Estilo(estilo, base);
    var hoja = document.createElement('canvas');
    hoja.width = LAMINA.w;
    hoja.height = LAMINA.h;
    var ctx = hoja.getContext('2d');
    ctx.fillStyle = LAMINA.fondo;
    ctx.fillRect(0, 0, LAMINA.w, LAMINA.h);
    for (var i = 0; i < CELDAS.length; i++) {
      var c = CELDAS[i];
      ctx.save();
      B.rr(ctx, c.x, c.y, c.w, c.h, 6);
      ctx.clip();
      if (c.info) {
        celdaInfo(B, ctx, c, estilo, e);
        ctx.restore();
        continue;
      }
      fondoCelda(ctx, c, await imagen('/estilos/fondos/' + c.fondo));
      var cv = document.createElement('canvas');
      cv.width = c.cuadro.w;
      cv.height = c.cuadro.h;
      var pintar = await B.montar(cv, e, contenidoDe(c.comp), { base: base });
      pintar(MOMENTO, DURACION);
      ctx.drawImage(cv, c.x, c.y, c.w, c.h);
      etiquetaCelda(B, ctx, c, c.comp + ' · ' + c.cuadro.nombre, 18);
      ctx.restore();
    }
    var out = document.createElement('canvas');
    out.width = LAMINA.salidaW;
    out.height = LAMINA.salidaH;
    out.getContext('2d').drawImage(hoja, 0, 0, LAMINA.salidaW, LAMINA.salidaH);
    return new Promise(function (ok, mal) {
      out.toBlob(function (b) { b ? ok(b) : mal(new Error('no se guardó la lámina')); }, 'image/jpeg', LAMINA.calidad);
    });
  }

  // ---- Pending sheets ----

  var pintando = null, fallidas = {};

  async function pintarPendiente(slug) {
    var ruta = '/api/estilos/' + encodeURIComponent(slug) + '/lamina';
    try {
      var jpg = await pintarLamina(slug);
      await F.api(ruta, { method: 'PUT', body: jpg, headers: { 'Content-Type': 'image/jpeg' } });
    } catch (err) {
      var texto = (err && err.message) || 'no se guardó la lámina';
      fallidas[slug] = true;
      try { await F.api(ruta + '?error=' + encodeURIComponent(texto), { method: 'PUT' }); } catch (e) { /* ignored */ }
    }
  }

  function alEstado(S) {
    var jobs = (S && S.laminaJobs) || [];
    olvidarFallidas(jobs, fallidas);
    if (pintando || !jobs.length) return;
    var slug = siguienteLamina(jobs, fallidas);
    if (!slug) return;
    pintando = slug;
    pintarPendiente(slug).then(function () {
      pintando = null;
      if (F.estilos.alCambiar) { try { F.estilos.alCambiar(); } catch (e) { console.warn(e); } }
    });
  }

  // ---- The style window and the library's view ----

  var enc = encodeURIComponent;
  var ultima = null;     // the last list answered
  var vistaBib = null;   // the library view's element while it shows
  var revVisto = null;   // the state's rev last seen

  function copia(v) { return JSON.parse(JSON.stringify(v)); }
  function baseDe(slug) { return new URL('/estilos/' + enc(slug) + '/estilo.json', location.href).href; }
  function todos() { return (ultima && ultima.estilos) || []; }
  function infoDe(slug) { return todos().find(function (x) { return x.slug === slug; }) || null; }
  function nombreDe(slug) { var i = infoDe(slug); return i ? i.nombre : slug; }

  // Reloads the list and repaints whatever shows it.
  function recargar(force) {
    return cargar(force).then(function (r) {
      ultima = r;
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
    var chip = mio ? chipRevision(info) : null;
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
    if (!ultima) return '<p class="ayuda">' + esc('Cargando los estilos…') + '</p>';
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
        case 'editar': abrirEditor(slug); break;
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
    abrirEditor(r.slug);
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
      var r = admitirArchivos(tenidos, nuevos);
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
    var i = insignia(contraste(resolver(a), resolver(b)));
    return i ? '<span class="est-contraste est-c-' + i.nivel + '" data-tip="' + esc(i.tip) + '">' + esc(i.texto) + '</span>' : '';
  }
  function rango(ruta, min, max, paso, valor, extra) {
    return '<span class="est-rango"><input type="range" data-ruta="' + esc(ruta) + '" data-num="1" min="' + min + '" max="' + max + '" step="' + paso + '" value="' + esc(valor) + '"' + (extra || '') + '><output>' + esc(valor) + '</output></span>';
  }
  // A colour control: a picker for #rrggbb (or #rgb), else a text field.
  function controlColor(ruta, valor, mostrado) {
    var h = hex6(valor === '' || valor == null ? mostrado : valor);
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
    h += seccion('Colores', '<div class="est-paleta">' + PALETA.map(function (p) {
      return campo(p[1], controlColor('color.' + p[0], e.color[p[0]], colorPaleta(p[0])), 'est-color');
    }).join('') + '</div><div class="est-pares">' + PARES.map(function (p) {
      return '<div class="est-par" data-par="' + p[0] + '"><span class="est-aa" style="background:' + esc(colorPaleta(p[0])) + ';color:' + esc(colorPaleta(p[1])) + '">Aa</span>' +
        '<span>' + esc(p[2]) + '</span>' + insigniaHTML(e.color[p[0]], e.color[p[1]]) + '</div>';
    }).join('') + '</div>');
    var sub = (e.subtitulos && typeof e.subtitulos === 'object') ? e.subtitulos : {};
    var fuentes = fuentesDe(ED.archivos, sub.archivo);
    h += seccion('Fuentes', ROLES.map(function (r) {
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
      campo('Entrada', '<select data-ruta="movimiento.entrada">' + opciones(((ultima && ultima.entradas) || []).map(nom), mov.entrada || 'suave') + '</select>') +
      campo('Salida', '<select data-ruta="movimiento.salida">' + opciones(((ultima && ultima.salidas) || []).map(nom), mov.salida || 'desvanecer') + '</select>') +
      campo('Mientras se queda', '<select data-ruta="movimiento.vida">' + opciones(VIDAS, mov.vida || 'ninguna') + '</select>') +
      campo('Duración de entrada (s)', rango('movimiento.duracion', 0.2, 2, 0.05, typeof mov.duracion === 'number' ? mov.duracion : 0.6)) +
      '<div class="campo"><span>' + esc('Adornos') + '</span><div class="est-adornos">' + ((ultima && ultima.adornos) || []).map(function (a) {
        return '<label class="est-tick"><input type="checkbox" data-adorno="' + esc(a) + '"' + (tipos.indexOf(a) >= 0 ? ' checked' : '') + '> <span translate="no">' + esc(a) + '</span></label>';
      }).join('') + '</div></div>');
    h += seccion('Efectos', efectosHTML());
    h += seccion('Subtítulos',
      campo('Fuente', '<select data-ruta="subtitulos.archivo">' + opciones([['', 'La de Brenk']].concat(ED.archivos.filter(function (a) { return /\.(ttf|otf)$/i.test(a); })
        .map(function (a) { return [a, a.replace(/^fuentes\//, '')]; })), sub.archivo || '') + '</select>') +
      '<p class="ayuda">' + esc('El video exportado necesita una fuente .ttf u .otf de un solo peso.') + '</p>' +
      '<div class="est-paleta">' + [['color', 'Texto'], ['caja', 'Caja'], ['resaltado', 'Palabra que suena']].map(function (c) {
        return campo(c[1], controlColor('subtitulos.' + c[0], sub[c[0]] && hex6(resolver(sub[c[0]])) ? hex6(resolver(sub[c[0]])) : sub[c[0]], '#ffffff'), 'est-color');
      }).join('') + '</div>' +
      '<div class="est-par est-sub"><span class="est-aa" style="background:' + esc(resolver(sub.caja) || 'rgba(0,0,0,.55)') + ';color:' + esc(resolver(sub.color) || '#fff') + '">' +
      esc('Así se leen los subtítulos') + ' <b style="color:' + esc(resolver(sub.resaltado) || '#f2b705') + '">' + esc('ahora') + '</b></span>' + insigniaHTML(sub.color, sub.caja) + '</div>');
    return h;
  }

  function efectosHTML() {
    var ef = EFECTOS.find(function (x) { return x[0] === ED.efecto; }) || EFECTOS[0];
    var propios = (ED.estilo.componentes && ED.estilo.componentes[ef[0]]) || {};
    var h = campo('Efecto', '<select data-efecto="1">' + opciones(EFECTOS.map(function (x) { return [x[0], x[1]]; }), ef[0]) + '</select>');
    ef[2].forEach(function (k) {
      var ruta = 'componentes.' + ef[0] + '.' + k[0], v = propios[k[0]];
      var def = k[2];
      if (k[0] === 'alerta') def = ED.estilo.color.alerta ? 'alerta' : '#ff4d5e';
      if (k[1] === 'rol') {
        h += campo(k[0], '<select data-ruta="' + ruta + '">' + ROLES_PLACA.map(function (r) {
          var esDef = r[0] === def;
          return '<option value="' + (esDef ? '' : r[0]) + '"' + ((v || def) === r[0] ? ' selected' : '') + '>' + esc(r[1] + (esDef ? ' (la de siempre)' : '')) + '</option>';
        }).join('') + '</select>');
      } else if (k[1] === 'color') {
        var enPaleta = !v || PALETA.some(function (p) { return p[0] === v; });
        var ops = '<option value=""' + (!v ? ' selected' : '') + '>' + esc('La de siempre (' + def + ')') + '</option>' +
          PALETA.map(function (p) { return '<option value="' + p[0] + '"' + (v === p[0] ? ' selected' : '') + '>' + esc(p[1]) + '</option>'; }).join('') +
          (enPaleta ? '' : '<option value="' + esc(v) + '" selected>' + esc('Otro: ' + v) + '</option>');
        h += campo(k[0], '<span class="linea"><select data-ruta="' + ruta + '" data-repintar="1">' + ops + '</select>' +
          '<input type="color" data-ruta="' + ruta + '" data-repintar="1" value="' + esc(hex6(resolver(v || def)) || '#000000') + '"></span>');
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
    ponerEn(ED.estilo, ruta, valor);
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
    if (b.dataset.buscar) { abrirSelector(b.dataset.buscar); return; }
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
    var contenido = contenidoVista(ED.comp);
    var clave = JSON.stringify([ED.estilo, contenido, ED.formato, ED.fuentesVersion]);
    if (clave === vista.clave) return;
    vista.clave = clave;
    var seq = ++vista.seq;
    var estilo = copia(ED.estilo), slug = ED.slug, formato = ED.formato;
    cargarMotor().then(function (B) {
      if (seq !== vista.seq) return null;
      var cv = document.createElement('canvas');
      cv.width = formato === 'v' ? 1080 : 1920;
      cv.height = formato === 'v' ? 1920 : 1080;
      return B.montar(cv, B.Estilo(estilo, baseDe(slug)), contenido, { base: baseDe(slug) }).then(function (pintar) {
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
    if (ED.play) ED.t = tiempoVista((ahora - vista.t0) / 1000);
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
      r = await F.api('/api/estilos/' + enc(slug));
      await cargarMotor();
      if (!ultima) await recargar(false);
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
      '<div class="segmentado est-tabs" id="edTabs">' + PESTANAS.map(function (p) { return '<button data-v="' + p[0] + '">' + esc(p[1]) + '</button>'; }).join('') + '</div>' +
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
      r = await F.api('/api/estilos/' + enc(ED.slug) + '/fuente?nombre=' + enc(f.name), { method: 'POST', body: f, headers: { 'Content-Type': 'application/octet-stream' } });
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
      r = await F.api('/api/estilos/' + enc(ED.slug), { method: 'PUT', json: { estilo: ED.estilo } });
    } catch (e) { b.disabled = false; F.toast(e.message, 'err', 7000); return; }
    b.disabled = false;
    if (!ED) return;
    ED.info = r;
    ED.sucio = false;
    $('#edRevision').innerHTML = revisionHTML(r);
    recargar(true);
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
    try { B = await cargarMotor(); } catch (e) { F.toast(e.message, 'err'); return; }
    var base = baseDe(slug);
    var e = B.Estilo(copia(estiloDatos), base);
    await B.cargarFuentes(e);
    var lista = EFECTOS.map(function (x) { return x[0]; });
    var hoja = hojaEfectos(lista.length);
    var cv = document.createElement('canvas');
    cv.width = hoja.w;
    cv.height = hoja.h;
    var ctx = cv.getContext('2d');
    ctx.fillStyle = LAMINA.fondo;
    ctx.fillRect(0, 0, hoja.w, hoja.h);
    ctx.fillStyle = '#ffffff';
    ctx.font = 'bold 26px sans-serif';
    ctx.fillText('Efectos con «' + nombre + '»', HOJA.margen, HOJA.margen + 30);
    var fondos = {};
    for (var i = 0; i < lista.length; i++) {
      var c = hoja.celdas[i], m = muestraEfecto(lista[i]);
      ctx.save();
      B.rr(ctx, c.x, c.y, c.w, c.h, 6);
      ctx.clip();
      if (!(c.fondo in fondos)) fondos[c.fondo] = await imagen('/estilos/fondos/' + c.fondo);
      fondoCelda(ctx, c, fondos[c.fondo]);
      try {
        var lienzo = document.createElement('canvas');
        lienzo.width = HOJA.lienzoW;
        lienzo.height = HOJA.lienzoH;
        var sc = B.construir(lienzo.getContext('2d'), e, { w: lienzo.width, h: lienzo.height }, m.contenido, DURACION, {});
        B.pintarEscena(sc, e, m.momento, DURACION);
        ctx.drawImage(lienzo, c.x, c.y, c.w, c.h);
      } catch (err) {
        console.warn(lista[i], err);
      }
      etiquetaCelda(B, ctx, c, lista[i], 13);
      ctx.restore();
      await new Promise(function (ok) { setTimeout(ok, 0); });
    }
    var jpg = await new Promise(function (ok) { cv.toBlob(ok, 'image/jpeg', HOJA.calidad); });
    if (!jpg) { F.toast('no se pudo dibujar la hoja de efectos', 'err'); return; }
    var url = URL.createObjectURL(jpg);
    F.openViewer(url, 'Los efectos con «' + nombre + '»: revisa que se lean sobre los tres fondos.', [], [], true).then(function () {
      URL.revokeObjectURL(url);
    });
  }

  // ---- The font picker ----

  var P = { rol: 'titulo', q: '', cat: '', total: 0, seq: 0, parecida: null, familias: [], muestra: '', caras: {}, nCara: 0, mias: [] };
  var observador = null, pausa = null;

  function etiquetaRol(r) { var x = ROLES.find(function (y) { return y[0] === r; }); return x ? x[1] : r; }
  function etiquetaCat(k) { var x = CATEGORIAS.find(function (y) { return y[0] === k; }); return x ? x[1] : k; }

  function abrirSelector(rol) {
    if (!ED) return;
    P.rol = rol || 'titulo';
    P.q = '';
    P.cat = categoriaDeRol(P.rol);
    if (!P.muestra) P.muestra = String(ED.estilo.nombre || '').trim() || 'Así se ve tu marca';
    var d = $('#catFuentesDlg');
    d.innerHTML = '<header class="dlg-cab"><h2>' + esc('Tipografías') + '</h2><button class="btn-icono" data-cerrar="" aria-label="' + esc('Cerrar') + '">' + icon('cerrar') + '</button></header>' +
      '<div class="dlg-cuerpo"><p class="tf-cab"><span>Para el estilo «</span><span translate="no">' + esc(nombreEd()) + '</span><span>», rol</span> ' +
      '<select id="tfRol">' + opciones(ROLES.map(function (r) { return [r[0], r[1]]; }), P.rol) + '</select></p>' +
      '<div class="est-botones"><input type="search" id="tfBuscar" placeholder="' + esc('Buscar por nombre') + '"><input id="tfMuestra" placeholder="' + esc('Texto de muestra') + '" value="' + esc(P.muestra) + '"></div>' +
      '<div class="segmentado tf-cats" id="tfCats">' + CATEGORIAS.map(function (c) { return '<button data-v="' + c[0] + '">' + esc(c[1]) + '</button>'; }).join('') + '</div>' +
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
      pausa = setTimeout(buscar, PAUSA_BUSQUEDA);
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

  function pesoRol() { var f = ED && ED.estilo.fuentes[P.rol]; return f && f.peso; }

  function muestraHTML(clave, nombre, url, peso) {
    return '<div class="tf-muestra" translate="no" data-clave="' + esc(clave) + '" data-url="' + esc(url) + '" data-peso="' + esc(peso) +
      '" data-nombre="' + esc(nombre) + '">' + esc(P.muestra || nombre) + '</div>';
  }

  function tarjetaFamilia(fam) {
    var peso = pesoOfrecido(fam, pesoRol(), P.rol, P.parecida);
    var url = F.withT('/api/fuentes/catalogo/archivo?familia=' + enc(fam.nombre) + '&peso=' + peso);
    var par = P.parecida && (P.parecida.familias || []).indexOf(fam.nombre) >= 0;
    var pista = par && P.parecida.pistas && P.parecida.pistas[fam.nombre];
    var datos = [(fam.categorias || []).map(etiquetaCat).join(', '), textoPesos(fam), fam.autor || ''].filter(Boolean);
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
      r = await F.api('/api/fuentes/catalogo?q=' + enc(P.q.trim()) + '&cat=' + enc(P.cat) + '&desde=' + desde + '&n=' + POR_PAGINA);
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
    $('#tfCuenta', d).textContent = lineaCatalogo(P.q, P.total, P.parecida, function (n) { return num(n, 0); });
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
    var vis = filtrarMias(mias, P.q);
    mostrar(vis.map(function (f) {
      var url = F.withT('/api/fuentes/mias/archivo?archivo=' + enc(f.archivo));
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
    if (!ED) return;
    var label = b.textContent, familia = b.dataset.familia;
    b.textContent = 'Bajando…';
    b.disabled = true;
    var r;
    try {
      r = b.dataset.archivo
        ? await F.api('/api/estilos/' + enc(ED.slug) + '/fuente-mia', { json: { archivo: b.dataset.archivo } })
        : await F.api('/api/estilos/' + enc(ED.slug) + '/fuente-catalogo', { json: { familia: familia, peso: Number(b.dataset.peso) } });
    } catch (e) {
      b.textContent = label;
      b.disabled = false;
      F.toast(e.message, 'err', 7000);
      return;
    }
    if (!ED) return;
    if (ED.archivos.indexOf(r.archivo) < 0) ED.archivos.push(r.archivo);
    ED.fuentesVersion[r.archivo] = (ED.fuentesVersion[r.archivo] || 0) + 1;
    var rol = ED.estilo.fuentes[P.rol];
    ED.estilo.fuentes[P.rol] = Object.assign({}, rol && typeof rol === 'object' ? rol : {}, { archivo: r.archivo }, r.peso ? { peso: r.peso } : {});
    ED.sucio = true;
    $('#catFuentesDlg').close();
    pintarEditor();
    reconstruir();
    F.toast(familia + ' quedó en «' + etiquetaRol(P.rol) + '». Guarda el estilo para conservarla.', 'ok', 6000);
  }

  async function agregarMias(files) {
    for (var i = 0; i < files.length; i++) {
      var f = files[i];
      try {
        var r = await F.api('/api/fuentes/mias?nombre=' + enc(f.name), { method: 'POST', body: f, headers: { 'Content-Type': 'application/octet-stream' } });
        F.toast(textoAgregadas(f.name, (r && r.fuentes) || []), 'ok');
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

  // ---- The editor's style tool and the component inspector ----

  // What the tool keeps while the window is open: the type chosen, what was
  // typed per type, the length, the ticks, the thumbnails, the notices seen
  // and the inspectors whose word chips are open.
  var HT = { tipo: '', textos: {}, dura: 4, comp: true, subs: true, firma: '', el: null,
    tira: { clave: '', fotos: {}, seq: 0, scroll: null, visto: false, error: false }, avisos: {}, chips: {} };
  var MAX_CAMPO = 400;

  function edE() { return (F.ed && F.ed.state) || null; }
  function defs() { return (ultima && ultima.componentes) || []; }
  function defDe(tipo) { return defs().find(function (d) { return d.tipo === tipo; }) || null; }
  function estiloActual() { var E = edE(); return (E && (E.estilo || (E.P && E.P.estilo))) || 'brenk'; }
  function desactualizados() {
    var E = edE();
    return ((E && E.comps) || []).filter(function (c) { return c.desactualizado && !c.sinEstilo; });
  }
  function conPalabras() {
    var E = edE();
    return ((E && E.P && E.P.texts) || []).filter(function (x) { return x.words && x.words.length; });
  }
  function textoDesactualizados(n) {
    return n === 1 ? 'Un componente tiene una versión nueva de su estilo.' : n + ' componentes tienen una versión nueva de su estilo.';
  }
  function seg3(t) { return Math.round(t * 1000) / 1000; }

  // Sends one change of the tool or the inspector (pedido(pid), a call of
  // F.proyectos); the payload it answers replaces the editor's copy, with sel
  // selected when given.
  async function enviar(pedido, sel) {
    var r;
    try {
      r = await pedido(edE().pid);
    } catch (e) {
      F.toast(e.message, 'err', 7000);
      return null;
    }
    var E = edE();
    if (sel) { E.sel = { type: 'layer', id: sel }; E.range = null; }
    F.ed.setProject(r);
    return r;
  }

  // ---- Field controls ----

  // The control of one field: its label, the control by its kind and, in
  // the inspector, the ways of touching the video or the words.
  function campoComp(c, valor, donde) {
    var v = valor == null ? '' : String(valor), k = esc(c.clave);
    var attr = ' data-campo="' + k + '" id="ec-' + donde + '-' + k + '"';
    var label = esc(c.nombre) + (c.obligatorio ? '' : esc(' (opcional)'));
    var control, extra = '';
    var ops = c.opciones || [];
    if (c.clave === 'posicion') {
      control = '<select' + attr + '><option value="">' + esc('La de siempre') + '</option>' +
        ops.map(function (o) { return '<option value="' + esc(o) + '"' + (o === v ? ' selected' : '') + '>' + esc(o) + '</option>'; }).join('') + '</select>';
      if (donde === 'in') extra = '<button type="button" class="btn btn-sm" data-toca="posicion" data-clave="posicion">' + esc('Moverlo tocando el video') + '</button>';
    } else if (ops.length) {
      control = '<select' + attr + '><option value="">' + esc(ops[0] + ' (la de siempre)') + '</option>' +
        ops.slice(1).map(function (o) { return '<option value="' + esc(o) + '"' + (o === v ? ' selected' : '') + ' translate="no">' + esc(o) + '</option>'; }).join('') + '</select>';
    } else if (c.color) {
      var propio = /^#[0-9a-fA-F]{6}$/.test(v);
      control = '<span class="ec-color"><select' + attr + '><option value="">' + esc('El acento del estilo') + '</option>' +
        (propio ? '<option value="' + esc(v) + '" selected>' + esc('Propio: ' + v) + '</option>' : '') + '</select>' +
        '<input type="color" data-color="' + k + '" value="' + esc(propio ? v.toLowerCase() : '#ff3b30') + '" aria-label="' + esc(c.nombre) + '"></span>';
    } else if (c.material) {
      control = '<textarea rows="4" maxlength="' + (c.max || 6000) + '"' + attr + ' placeholder="' + esc('Una imagen, un video o un texto por línea') + '">' + esc(v) + '</textarea>';
      extra = '<button type="button" class="btn btn-sm" data-material="' + k + '">' + esc('Elegir de la biblioteca') + '</button>';
    } else if (c.lineas) {
      control = '<textarea rows="3" maxlength="' + (c.max || MAX_CAMPO) + '"' + attr + '>' + esc(v) + '</textarea>';
    } else if (c.clave === 'objeto') {
      control = '<input type="text" maxlength="' + (c.max || MAX_CAMPO) + '"' + attr + ' value="' + esc(v) + '" placeholder="' + esc('Sin marcar') + '">';
      extra = '<button type="button" class="btn btn-sm" data-objeto="' + k + '">' + esc('Marcar en el video') + '</button>';
    } else if (c.tiempos) {
      control = '<input type="text" maxlength="' + MAX_CAMPO + '"' + attr + ' value="' + esc(v) + '" placeholder="' + esc('Por ejemplo 1.2, 2.5, 3.8') + '">';
      if (donde === 'in') extra = '<button type="button" class="btn btn-sm" data-palabras="' + k + '">' + esc('Marcar con las palabras') + '</button>';
    } else {
      control = '<input type="text" maxlength="' + (c.max || MAX_CAMPO) + '"' + attr + ' value="' + esc(v) + '">';
      if (donde === 'in' && c.clave === 'punto') extra = '<button type="button" class="btn btn-sm" data-toca="punto" data-clave="punto">' + esc('Tocar en el video') + '</button>';
      if (donde === 'in' && c.clave === 'zona') extra = '<button type="button" class="btn btn-sm" data-toca="zona" data-clave="zona">' + esc('Dibujar en el video') + '</button>';
    }
    return '<div class="ec-campo"><label class="hr-rotulo" for="ec-' + donde + '-' + k + '">' + label + '</label>' + control +
      (extra ? '<div class="hr-fila">' + extra + '</div>' : '') + '</div>';
  }

  // The values of the fields drawn in box.
  function valores(box) {
    var out = {};
    box.querySelectorAll('[data-campo]').forEach(function (x) { out[x.dataset.campo] = x.value; });
    return out;
  }

  // The colour picker's value becomes the field's own choice.
  function elegirColor(box, input) {
    var sel = box.querySelector('select[data-campo="' + input.dataset.color + '"]');
    if (!sel) return;
    var v = input.value;
    var op = Array.prototype.find.call(sel.options, function (o) { return o.value && o.value !== ''; });
    if (!op) { op = document.createElement('option'); sel.appendChild(op); }
    op.value = v;
    op.textContent = 'Propio: ' + v;
    sel.value = v;
  }

  async function elegirMaterial(box, clave) {
    var items = await F.pickMedia('Material para la galería', ['image', 'video'], true, 'Agregar a la galería');
    if (!items || !items.length) return false;
    var area = box.querySelector('[data-campo="' + clave + '"]');
    var previo = String(area.value || '').replace(/\s+$/, '');
    area.value = (previo ? previo + '\n' : '') + items.map(function (i) { return i.path; }).join('\n');
    return true;
  }

  // The object marker at the playhead (or at the layer's start when the
  // playhead is outside it); the seconds into the layer go before the text.
  async function marcarObjetoEn(box, clave, capa) {
    if (!F.marcarObjeto) return false;
    var E = edE();
    var desde = capa ? +capa.start || 0 : 0, hasta = capa ? +capa.end || 0 : E.dur;
    var t = E.t >= desde && E.t <= hasta ? E.t : desde;
    var texto = await F.marcarObjeto({ pid: E.pid, t: t });
    if (!texto) return false;
    var dentro = Math.round((t - desde) * 100) / 100;
    box.querySelector('[data-campo="' + clave + '"]').value = dentro > 0 ? dentro + ': ' + texto : texto;
    return true;
  }

  // ---- The tool ----

  function tarjetaEstilo(info, actual) {
    var col = info.colores || {};
    var cab = info.lamina && !info.laminaVieja ? '<img alt="" loading="lazy" src="' + esc(info.lamina) + '">'
      : ['superficie', 'acento', 'acento2', 'resaltado'].filter(function (k) { return col[k]; })
        .map(function (k) { return '<i style="background:' + esc(col[k]) + '"></i>'; }).join('');
    var tip = info.linea ? ' title="' + esc(info.linea) + '"' : '';
    return '<button type="button" class="et-card' + (info.slug === actual ? ' on' : '') + '" data-elegir="' + esc(info.slug) + '">' +
      '<span class="et-foto" translate="no"' + tip + '>' + cab + '</span><b translate="no"' + tip + '>' + esc(info.nombre) + '</b>' +
      (info.origen === 'mio' ? ' <span class="chip">' + esc('mío') + '</span>' : '') + '</button>';
  }

  function ticksHTML() {
    var E = edE(), comps = E.comps || [];
    if (!comps.length && !conPalabras().length) return '';
    var h = '';
    if (comps.length) {
      h += '<label class="hr-check"><input type="checkbox" data-tick="comp"' + (HT.comp ? ' checked' : '') + '><span>' +
        esc('Cambiar también ' + (comps.length === 1 ? 'el componente que ya hay' : 'los ' + comps.length + ' componentes que ya hay')) + '</span></label>';
    }
    h += '<label class="hr-check"><input type="checkbox" data-tick="subs"' + (HT.subs ? ' checked' : '') + '><span>' + esc('y los subtítulos') + '</span></label>';
    var otros = comps.filter(function (c) { return c.estilo !== estiloActual(); }).length;
    if (!HT.comp && otros) h += '<p class="ayuda et-otros">' + esc(otros + ' con otro estilo.') + '</p>';
    return h;
  }

  function efectos() {
    return defs().filter(function (d) { return d.grupo === 'efecto' && d.tipo !== 'dinamico'; });
  }

  function tiraHTML() {
    return '<div class="et-tira" id="etTira">' + efectos().map(function (d) {
      var foto = HT.tira.fotos[d.tipo];
      return '<button type="button" class="et-efecto' + (d.tipo === HT.tipo ? ' on' : '') + '" data-tipo="' + esc(d.tipo) + '">' +
        '<span class="et-mini">' + (foto ? '<img alt="" src="' + foto + '">' : '') + '</span><span>' + esc(d.nombre) + '</span></button>';
    }).join('') + '</div>';
  }

  function agregarHTML() {
    var E = edE();
    var h = '<section class="et-agregar"><h4>' + esc('Agregar un componente') + '</h4>';
    if (!((E.P && E.P.clips) || []).length) return h + '<p class="ayuda" id="etSinClips">' + esc('Agrega clips al proyecto para poner componentes.') + '</p></section>';
    if (!defDe(HT.tipo)) HT.tipo = defDe('titulo') ? 'titulo' : (defs()[0] || {}).tipo || '';
    var def = defDe(HT.tipo);
    h += '<div class="segmentado et-basicos" role="tablist">' + defs().filter(function (d) { return !d.grupo; }).map(function (d) {
      return '<button type="button" role="tab" class="seg' + (d.tipo === HT.tipo ? ' on' : '') + '" data-tipo="' + esc(d.tipo) + '" aria-selected="' + (d.tipo === HT.tipo) + '">' + esc(d.nombre) + '</button>';
    }).join('') + '</div><h4 class="et-efectos">' + esc('Efectos') + '</h4>' + tiraHTML();
    var mias = HT.textos[HT.tipo] || {};
    if (def) h += '<div class="et-campos" id="etCampos">' + def.campos.map(function (c) { return campoComp(c, mias[c.clave], 'hr'); }).join('') + '</div>';
    h += '<label class="hr-rotulo" for="etDura">' + esc('Dura (s)') + '</label><input type="number" id="etDura" min="0.5" max="30" step="0.5" value="' + esc(String(HT.dura)) + '">' +
      '<button type="button" class="btn btn-primario hr-grabar" id="etAgregar">' + esc('Agregar en ') + '<span translate="no" data-cabezal>' + esc(F.fmtTime(E.t)) + '</span></button>' +
      '<p class="ayuda">' + esc('Escribe {así} una palabra para resaltarla. Queda como animación encima del video: la editas en el panel de la derecha.') + '</p>';
    return h + '</section>';
  }

  function herramientaHTML() {
    var actual = estiloActual(), info = infoDe(actual) || { slug: actual, nombre: actual };
    var n = desactualizados().length;
    return '<div class="et-herramienta"><p class="ayuda">' + esc('El estilo es el lenguaje visual del proyecto: lo usan los componentes, los subtítulos y lo que haga Claude.') + '</p>' +
      (n ? '<div class="hr-error et-viejos"><p>' + esc(textoDesactualizados(n)) + '</p><button type="button" class="btn btn-sm" id="etActualizar">' + esc('Actualizar') + '</button></div>' : '') +
      '<div class="et-actual"><span class="hr-rotulo">' + esc('Estilo del proyecto') + '</span><b translate="no">' + esc(info.nombre) + '</b>' +
      (info.lenguaje ? ' <span class="ayuda" translate="no">' + esc(info.lenguaje) + '</span>' : '') + '</div>' +
      '<div class="et-cards">' + todos().map(function (x) { return tarjetaEstilo(x, actual); }).join('') + '</div>' +
      ticksHTML() + '<div class="hr-fila"><button type="button" class="btn btn-sm" id="etMas">' + esc('Mis estilos y más') + '</button></div>' +
      agregarHTML() + '</div>';
  }

  // Draws the tool into el (the tool panel's body calls it after each of its
  // drawings; the payload's changes repaint it through alDibujar).
  function herramienta(el) {
    HT.el = el;
    var E = edE();
    if (!ultima || !E) {
      el.innerHTML = '<p class="ayuda">' + esc('Cargando estilos…') + '</p>';
      recargar(false).then(function (r) { if (r && HT.el === el && el.isConnected) herramienta(el); });
      return;
    }
    var tira = $('#etTira', el);
    if (tira) HT.tira.scroll = tira.scrollLeft;
    HT.firma = firmaHerramienta();
    el.innerHTML = herramientaHTML();
    cablearHerramienta(el);
    tira = $('#etTira', el);
    if (tira) {
      if (!HT.tira.visto) {
        var on = $('.et-efecto.on', tira);
        if (on) tira.scrollLeft = on.offsetLeft - tira.clientWidth / 2 + on.clientWidth / 2;
        HT.tira.visto = true;
      } else if (HT.tira.scroll != null) {
        tira.scrollLeft = HT.tira.scroll;
      }
    }
    miniaturas();
  }
  function firmaHerramienta() {
    var E = edE();
    if (!E || !E.P) return '';
    return [E.pid, E.P.rev, estiloActual(), (E.P.clips || []).length, JSON.stringify(E.comps || []), conPalabras().length, !!ultima, (ultima && ultima.estilos || []).length].join('|');
  }
  function repintarHerramienta() {
    if (HT.el && HT.el.isConnected && firmaHerramienta() !== HT.firma) herramienta(HT.el);
  }

  function guardarTecleado(box) {
    if (!HT.tipo) return;
    HT.textos[HT.tipo] = Object.assign(HT.textos[HT.tipo] || {}, valores(box));
  }

  function cablearHerramienta(el) {
    el.onclick = function (ev) {
      var b = ev.target.closest('button');
      if (!b || !el.contains(b)) return;
      var campos = $('#etCampos', el);
      if (b.dataset.elegir) return elegirEstilo(b.dataset.elegir);
      if (b.id === 'etActualizar') return actualizarTodos();
      if (b.id === 'etMas') return F.openEstilos();
      if (b.id === 'etAgregar') return agregar(el);
      if (b.dataset.tipo) {
        if (campos) guardarTecleado(campos);
        HT.tipo = b.dataset.tipo;
        return herramienta(el);
      }
      if (b.dataset.material && campos) {
        return elegirMaterial(campos, b.dataset.material).then(function (ok) { if (ok) guardarTecleado(campos); });
      }
      if (b.dataset.objeto && campos) {
        return marcarObjetoEn(campos, b.dataset.objeto, null).then(function (ok) {
          if (!ok) return;
          var variante = campos.querySelector('[data-campo="variante"]');
          if (variante) variante.value = 'objeto';
          guardarTecleado(campos);
        });
      }
    };
    el.oninput = function (ev) {
      var campos = $('#etCampos', el);
      if (ev.target.id === 'etDura') HT.dura = ev.target.value;
      else if (campos && campos.contains(ev.target)) {
        if (ev.target.dataset.color) elegirColor(campos, ev.target);
        guardarTecleado(campos);
      }
    };
    el.onchange = function (ev) {
      var t = ev.target;
      if (t.dataset.tick) {
        HT[t.dataset.tick] = t.checked;
        return herramienta(el);
      }
      var campos = $('#etCampos', el);
      if (campos && campos.contains(t)) {
        if (t.dataset.color) elegirColor(campos, t);
        guardarTecleado(campos);
      }
    };
  }

  async function elegirEstilo(slug) {
    var r = await enviar(function (pid) { return F.proyectos.estilo(pid, { estilo: slug, componentes: HT.comp, subtitulos: HT.subs }); });
    if (!r) return;
    var msg = 'Estilo del proyecto: ' + nombreDe(slug);
    if (r.actualizados) msg += ' · ' + cuenta(r.actualizados, 'componente cambió', 'componentes cambiaron');
    F.toast(msg, 'ok', 4000);
  }

  async function actualizarTodos() {
    var r = await enviar(function (pid) { return F.proyectos.estiloComponente(pid, 'todos', ''); });
    if (r) F.toast(cuenta(r.actualizados || 0, 'componente actualizado', 'componentes actualizados'), 'ok', 4000);
  }

  async function agregar(el) {
    var E = edE(), def = defDe(HT.tipo), campos = $('#etCampos', el);
    if (!def || !campos) return;
    guardarTecleado(campos);
    var textos = valores(campos);
    var falta = def.campos.find(function (c) { return c.obligatorio && !String(textos[c.clave] || '').trim(); });
    if (falta) {
      F.toast('Escribe «' + falta.nombre + '»', 'err', 5000);
      var x = campos.querySelector('[data-campo="' + falta.clave + '"]');
      if (x) x.focus();
      return;
    }
    Object.keys(textos).forEach(function (k) { if (!String(textos[k]).trim()) delete textos[k]; });
    var from = seg3(E.t);
    var pista = F.ed.targetTrack ? F.ed.targetTrack('layer') : null;
    var b = $('#etAgregar', el);
    if (b) b.disabled = true;
    var r;
    try {
      r = await F.proyectos.componente(edE().pid, { tipo: def.tipo, textos: textos, from: from, to: finComponente(from, HT.dura, E.dur), track: pista ? pista.id : '' });
    } catch (e) {
      if (b) b.disabled = false;
      F.toast(e.message, 'err', 7000);
      return;
    }
    delete HT.textos[def.tipo];
    E.sel = { type: 'layer', id: r.capa.id };
    E.range = null;
    F.ed.setProject(r);
    F.toast(def.nombre + ' agregado en ' + F.fmtTime(from), 'ok', 2600);
  }

  // ---- The thumbnail strip ----

  // The strip's pictures belong to the project style's slug, its version
  // and the frame's shape; a new key paints them again in the background,
  // one effect at a time, and a newer key stops the older painting.
  async function miniaturas() {
    var E = edE();
    if (!E || !E.P || !((E.P.clips || []).length)) return;
    var slug = estiloActual(), info = infoDe(slug);
    var vertical = (+E.P.height || 0) > (+E.P.width || 0);
    var clave = slug + '|' + ((info && info.version) || '') + '|' + (vertical ? 'v' : 'h');
    if (HT.tira.clave === clave) return;
    HT.tira.clave = clave;
    HT.tira.fotos = {};
    var seq = ++HT.tira.seq;
    var vigente = function () { return HT.tira.seq === seq && HT.tira.clave === clave; };
    try {
      var res = await fetch('/estilos/' + enc(slug) + '/estilo.json', { cache: 'no-store' });
      if (!res.ok) throw new Error('no encontré el estilo');
      var datos = await res.json();
      var B = await cargarMotor();
      var e = B.Estilo(datos, baseDe(slug));
      await B.cargarFuentes(e);
      var fondo = await imagen('/estilos/fondos/interior-' + (vertical ? 'v' : 'h') + '.jpg');
      var W = vertical ? 540 : 960, Hh = vertical ? 960 : 540, mw = vertical ? 120 : 214, mh = vertical ? 214 : 120;
      var lista = efectos();
      for (var i = 0; i < lista.length; i++) {
        if (!vigente()) return;
        var tipo = lista[i].tipo, m = muestraEfecto(tipo);
        var cv = document.createElement('canvas');
        cv.width = W;
        cv.height = Hh;
        var ctx = cv.getContext('2d');
        fondoCelda(ctx, { x: 0, y: 0, w: W, h: Hh }, fondo);
        try {
          var sc = B.construir(ctx, e, { w: W, h: Hh }, m.contenido, DURACION, {});
          B.pintarEscena(sc, e, m.momento, DURACION);
        } catch (err) { console.warn(tipo, err); }
        var mini = document.createElement('canvas');
        mini.width = mw;
        mini.height = mh;
        mini.getContext('2d').drawImage(cv, 0, 0, mw, mh);
        if (!vigente()) return;
        HT.tira.fotos[tipo] = mini.toDataURL('image/jpeg', 0.82);
        var hueco = document.querySelector('#etTira .et-efecto[data-tipo="' + tipo + '"] .et-mini');
        if (hueco) hueco.innerHTML = '<img alt="" src="' + HT.tira.fotos[tipo] + '">';
        await new Promise(function (ok) { setTimeout(ok, 0); });
      }
    } catch (err) {
      console.warn(err);
      if (HT.tira.seq === seq) { HT.tira.fotos = {}; HT.tira.clave = ''; }
    }
  }

  // ---- The component inspector ----

  function estadoDe(id) {
    var E = edE();
    return ((E && E.comps) || []).find(function (c) { return c.capa === id; }) || null;
  }

  function inspectorHTML(item, st, def) {
    var nombre = st.estiloNombre || nombreDe(st.estilo) || st.estilo;
    var h = '<div class="ec-cab"><b>' + esc(def ? def.nombre : st.tipo) + '</b> · <span translate="no">' + esc(nombre) + '</span>' +
      (st.version ? ' <span class="est-version" translate="no">' + esc(st.version) + '</span>' : '') + '</div>';
    if (st.sinEstilo) {
      h += '<p class="hr-error" id="ecSinEstilo">' + esc('El estilo «' + st.estilo + '» ya no existe; el componente sigue igual con su copia.') + '</p>';
    } else if (st.desactualizado) {
      var cambio = st.version && st.versionActual && st.version !== st.versionActual ? ' (' + st.version + ' → ' + st.versionActual + ')' : '';
      h += '<div class="hr-error ec-viejo"><p>' + esc('Su estilo cambió' + cambio + '.') + '</p><button type="button" class="btn btn-sm" data-ec="actualizar">' + esc('Actualizar') + '</button></div>';
    }
    if (def) {
      h += '<div class="ec-campos">' + def.campos.map(function (c) {
        var x = campoComp(c, (st.textos || {})[c.clave], 'in');
        if (c.tiempos && HT.chips[item.id] === c.clave) x += chipsHTML(item, c.clave);
        return x;
      }).join('') + '</div>';
    }
    var opciones = todos().map(function (x) {
      return '<option value="' + esc(x.slug) + '"' + (x.slug === st.estilo ? ' selected' : '') + ' translate="no">' + esc(x.nombre) + '</option>';
    }).join('');
    if (!infoDe(st.estilo)) opciones = '<option value="' + esc(st.estilo) + '" selected translate="no">' + esc(st.estilo) + '</option>' + opciones;
    h += '<label class="hr-rotulo" for="ecEstilo">' + esc('Estilo') + '</label><select id="ecEstilo">' + opciones + '</select>' +
      '<div class="hr-fila"><button type="button" class="btn btn-sm" data-ec="duplicar">' + esc('Duplicar') + '</button></div>';
    return h;
  }

  function chipsHTML(item, clave) {
    var E = edE();
    var ps = palabrasEnCapa(E.P.texts, +item.start || 0, +item.end || 0);
    if (!ps.length) {
      return '<p class="ayuda ec-sin-palabras">' + esc('No hay subtítulos con palabras en el tramo de este efecto: haz los subtítulos de la voz (Herramientas › Subtítulos) o escribe los segundos.') + '</p>';
    }
    return '<div class="ec-chips" data-chips="' + esc(clave) + '"><p class="ayuda">' + esc('Toca la palabra de cada paso, en orden.') + '</p>' +
      ps.map(function (p) {
        return '<button type="button" class="chip ec-chip" data-t="' + p.t + '"><span translate="no">' + esc(p.w) + '</span> <small>' + esc(p.t.toFixed(2)) + '</small></button>';
      }).join('') + '<button type="button" class="btn btn-sm" data-borrar-tiempos="' + esc(clave) + '">' + esc('Borrar los tiempos') + '</button></div>';
  }

  // The inspector of a selected component layer, drawn into el by the
  // editor's inspector.
  function compInspector(el, item, o) {
    o = o || {};
    var st = estadoDe(item.id);
    if (!st) { el.innerHTML = ''; return; }
    if (!ultima) {
      el.innerHTML = '<p class="ayuda">' + esc('Cargando estilos…') + '</p>';
      recargar(false).then(function (r) { if (r && el.isConnected) compInspector(el, item, o); });
      return;
    }
    var def = defDe(st.tipo);
    el.innerHTML = inspectorHTML(item, st, def);
    if (o.locked) {
      el.querySelectorAll('input, select, textarea, button').forEach(function (x) { x.disabled = true; });
      return;
    }
    var mandarTextos = async function () {
      var r = await enviar(function (pid) { return F.proyectos.textosComponente(pid, item.id, valores(el)); });
      if (!r && el.isConnected) compInspector(el, item, o);
    };
    el.onclick = function (ev) {
      var b = ev.target.closest('button');
      if (!b || !el.contains(b)) return;
      if (b.dataset.ec === 'actualizar') return enviar(function (pid) { return F.proyectos.estiloComponente(pid, item.id, ''); });
      if (b.dataset.ec === 'duplicar') {
        return F.proyectos.duplicarComponente(edE().pid, item.id).then(function (r) {
          var E = edE();
          E.sel = { type: 'layer', id: r.capa };
          E.range = null;
          F.ed.setProject(r);
          F.toast('Copia lista, justo después.', 'ok', 3000);
        }, function (e) { F.toast(e.message, 'err', 7000); });
      }
      if (b.dataset.toca) return tocarVideo(b.dataset.toca, function (v) {
        el.querySelector('[data-campo="' + b.dataset.clave + '"]').value = v;
        mandarTextos();
      });
      if (b.dataset.palabras) {
        HT.chips[item.id] = HT.chips[item.id] === b.dataset.palabras ? '' : b.dataset.palabras;
        return compInspector(el, item, o);
      }
      if (b.dataset.t != null && b.classList.contains('ec-chip')) {
        var caja = b.closest('[data-chips]');
        var campo = el.querySelector('[data-campo="' + caja.dataset.chips + '"]');
        campo.value = sumarTiempo(campo.value, +b.dataset.t);
        return mandarTextos();
      }
      if (b.dataset.borrarTiempos) {
        el.querySelector('[data-campo="' + b.dataset.borrarTiempos + '"]').value = '';
        return mandarTextos();
      }
      if (b.dataset.material) return elegirMaterial(el, b.dataset.material).then(function (ok) { if (ok) mandarTextos(); });
      if (b.dataset.objeto) return marcarObjetoEn(el, b.dataset.objeto, item).then(function (ok) { if (ok) mandarTextos(); });
    };
    el.oninput = function (ev) { if (ev.target.dataset.color) elegirColor(el, ev.target); };
    el.onchange = function (ev) {
      var t = ev.target;
      if (t.id === 'ecEstilo') return enviar(function (pid) { return F.proyectos.estiloComponente(pid, item.id, t.value); });
      if (t.dataset.color) elegirColor(el, t);
      if (t.dataset.campo || t.dataset.color) mandarTextos();
    };
  }

  // ---- Touching the video ----

  var toque = null;
  function soltarToque() {
    if (!toque) return;
    toque.capa.remove();
    document.removeEventListener('keydown', toque.tecla, true);
    toque = null;
  }
  // Arms the preview's frame for one touch or one drag; fn gets the value.
  function tocarVideo(modo, fn) {
    soltarToque();
    var cuadro = $('#pvCuadro');
    if (!cuadro) return;
    var capa = document.createElement('div');
    capa.className = 'ec-toque';
    capa.id = 'ecToque';
    capa.innerHTML = '<span class="ec-toque-aviso">' + esc(modo === 'zona' ? 'Arrastra sobre el video para marcar el recuadro.' : 'Toca el video.') + '</span><i class="ec-caja" hidden></i>';
    cuadro.appendChild(capa);
    var caja = capa.querySelector('.ec-caja');
    var fr = function (ev) {
      var r = capa.getBoundingClientRect();
      return { x: F.clamp((ev.clientX - r.left) / r.width, 0, 1), y: F.clamp((ev.clientY - r.top) / r.height, 0, 1) };
    };
    var inicio = null;
    toque = { capa: capa, tecla: function (ev) { if (ev.key === 'Escape') { ev.preventDefault(); ev.stopPropagation(); soltarToque(); } } };
    document.addEventListener('keydown', toque.tecla, true);
    capa.addEventListener('pointerdown', function (ev) {
      ev.preventDefault();
      inicio = fr(ev);
      if (modo !== 'zona') return;
      if (capa.setPointerCapture) { try { capa.setPointerCapture(ev.pointerId); } catch (e) { /* not captured */ } }
    });
    capa.addEventListener('pointermove', function (ev) {
      if (modo !== 'zona' || !inicio) return;
      var p = fr(ev);
      caja.hidden = false;
      caja.style.left = Math.min(inicio.x, p.x) * 100 + '%';
      caja.style.top = Math.min(inicio.y, p.y) * 100 + '%';
      caja.style.width = Math.abs(p.x - inicio.x) * 100 + '%';
      caja.style.height = Math.abs(p.y - inicio.y) * 100 + '%';
    });
    capa.addEventListener('pointerup', function (ev) {
      if (!inicio) return;
      var p = fr(ev), a = inicio;
      inicio = null;
      soltarToque();
      var v = modo === 'zona' ? textoZona(a.x, a.y, p.x, p.y) : modo === 'posicion' ? posicionDeToque(p.x, p.y) : textoPunto(p.x, p.y);
      if (v) fn(v);
    });
  }

  // ---- A text item's style and styled subtitles in the preview ----

  // The choices of a text item's style: none, then every style (the
  // project's marked), and a style that no longer exists as its slug.
  function opcionesTexto(slug) {
    slug = slug || '';
    var proyecto = estiloActual();
    var h = '<option value=""' + (slug ? '' : ' selected') + '>' + esc('Sin estilo (color y fondo de aquí)') + '</option>';
    if (slug && !infoDe(slug)) h += '<option value="' + esc(slug) + '" selected translate="no">' + esc(slug) + '</option>';
    return h + todos().map(function (x) {
      // A style's name is its maker's: only the project's mark is translated.
      return '<option value="' + esc(x.slug) + '"' + (x.slug === slug ? ' selected' : '') + (x.slug === proyecto ? '' : ' translate="no"') + '>' +
        esc(x.nombre + (x.slug === proyecto ? ' (el del proyecto)' : '')) + '</option>';
    }).join('');
  }

  // The look of a style's subtitles for the preview, or null without one:
  // its font loaded once per address under a family of its own ("Barlow"
  // until then), its colours or the defaults.
  var fuentesSub = {}, nFuenteSub = 0;
  function sub(slug) {
    var info = infoDe(slug), look = info && info.subtitulos;
    if (!look) return null;
    var font = 'Barlow';
    if (look.url && typeof FontFace !== 'undefined') {
      var f = fuentesSub[look.url];
      if (!f) {
        f = fuentesSub[look.url] = { familia: 'brenk-sub-' + (++nFuenteSub), lista: false };
        new FontFace(f.familia, 'url(' + JSON.stringify(look.url) + ')').load().then(function (face) {
          document.fonts.add(face);
          f.lista = true;
          if (F.ed && F.ed.drawOverlay) F.ed.drawOverlay();
        }, function () { /* stays on Barlow */ });
      }
      if (f.lista) font = f.familia;
    }
    return { color: look.color || '#fff', font: font, box: look.caja || 'rgba(0,0,0,.55)', highlight: look.resaltado || '#f2b705' };
  }

  // Once per project and number: the notice of components whose style has
  // a new version, with the way to the tool.
  function avisarDesactualizados() {
    var E = edE();
    if (!E || !E.P || F.tab !== 'editor') return;
    var n = desactualizados().length;
    if (!n) return;
    var clave = E.pid + ':' + n;
    if (HT.avisos[clave]) return;
    HT.avisos[clave] = true;
    F.toast(textoDesactualizados(n), 'ok', 8000, { label: 'Ver', fn: function () { if (F.tools && F.tools.open) F.tools.open('estilo'); } });
  }

  if (F.tools && F.tools.comun && F.tools.comun.alDibujar) {
    F.tools.comun.alDibujar(function () {
      repintarHerramienta();
      avisarDesactualizados();
    });
  }

  // ---- The state ----

  // After a refresh whose rev moved, the list is loaded again at once when
  // the window, the library's view or the project editor shows it.
  function alRev(S) {
    if (!S || S.rev === revVisto) return;
    revVisto = S.rev;
    if (contenedores().length || F.tab === 'editor') recargar(false);
  }

  F.estilos = Object.assign(F.estilos || {}, {
    lista: cargar,
    motor: cargarMotor,
    pintarLamina: pintarLamina,
    pintando: function () { return pintando; },
    alCambiar: function () { recargar(true); },
    abrirEditor: abrirEditor,
    abrirSelector: abrirSelector,
    hojaDeEfectos: hojaDeEfectos,
    herramienta: herramienta,
    compInspector: compInspector,
    opcionesTexto: opcionesTexto,
    nombreDe: nombreDe,
    sub: sub,
    editor: function () { return ED; },
    vista: function () { return { hechas: vista.hechas || 0, seq: vista.seq, t: ED && ED.t }; },
  });
  F.openEstilos = openEstilos;
  F.bibliotecaTools = (F.bibliotecaTools || []).concat([herramientaBib]);
  F.onState(alEstado);
  F.onState(alRev);
  setTimeout(function () {
    cargar().then(function (r) { ultima = r; pintarListas(); }, function () { /* shown by whoever asks */ });
  }, 800);
})();
