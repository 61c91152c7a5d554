// The style module's pure rules (F.estilos, its files in js/estilos/): the
// preview sheet's cells and samples and which pending sheet comes next, the
// style editor's palette, roles, effects and tabs and its readings of a
// style, the font picker's categories, weights and catalogue lines, and the
// Editor's style tool's places, words and times. They are exported to Node
// for the script tests; in the page they start F.estilos.comun, what the
// module's files share (each adds what it hands on at its end).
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
  F.estilos = F.estilos || {};
  F.estilos.comun = Object.assign(F.estilos.comun || {}, puro, { MOMENTO: MOMENTO, DURACION: DURACION,
    MUESTRARIO: MUESTRARIO, ROLES_PLACA: ROLES_PLACA, POR_PAGINA: POR_PAGINA, PAUSA_BUSQUEDA: PAUSA_BUSQUEDA });
})();
