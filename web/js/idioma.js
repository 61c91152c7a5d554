// The interface language. The page is written in Spanish; with another
// language chosen, idioma/textos.js has put its dictionary in
// window.BRENK_IDIOMA and this script translates every text of the page as
// it is drawn: text nodes and five attributes, through an observer of the
// whole document. The person's own texts (textareas, editable elements,
// anything under translate="no") are never touched.
//
// The translator itself (hacerTraductor) is plain logic over a dictionary,
// shared with the tests.
(function () {
  'use strict';

  var LOCALES = { es: 'es-CO', en: 'en-US', pt: 'pt-BR' };
  var ATRIBUTOS = ['title', 'placeholder', 'aria-label', 'alt', 'data-tip'];
  var LARGO_PATRON = 400;   // longer bodies are not tried against the patterns
  var TOPE_FALLOS = 3000;   // remembered misses before the memory is emptied

  var LETRA = /[A-Za-z\u00C0-\u00FF]/;
  var ESPACIOS = /\s+/g;

  function plegar(s) { return s.replace(ESPACIOS, ' '); }
  function escaparRegex(s) { return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

  // A pattern such as "Importando {n} archivos…" as an anchored expression
  // plus the names of its placeholders, in order.
  function compilarPatron(es) {
    var nombres = [];
    var fuente = '';
    var re = /\{([a-z]+)\}/g;
    var desde = 0;
    var m;
    while ((m = re.exec(es)) !== null) {
      fuente += literal(es.slice(desde, m.index));
      nombres.push(m[1]);
      fuente += m[1] === 'n' ? '(-?[0-9.,]+)' : '(.+?)';
      desde = m.index + m[0].length;
    }
    fuente += literal(es.slice(desde));
    // The longest literal piece: a body without it cannot match, and looking
    // for it is far cheaper than the expression.
    var pista = es.split(/\{[a-z]+\}/).reduce(function (a, b) { return b.length > a.length ? b : a; }, '');
    if (/\s\s/.test(pista)) pista = '';
    return { re: new RegExp('^' + fuente + '$'), nombres: nombres, pista: pista };
  }
  function literal(s) {
    return s.split(' ').map(escaparRegex).join('\\s+');
  }

  function hacerTraductor(dic) {
    dic = dic || {};
    var mapa = new Map();
    var textos = dic.textos || {};
    Object.keys(textos).forEach(function (k) { mapa.set(plegar(k), textos[k]); });
    var patrones = (dic.patrones || []).map(function (par) {
      var p = compilarPatron(String(par[0]));
      p.destino = String(par[1]);
      return p;
    });
    var fallos = new Set();

    function porPatron(cuerpo) {
      if (cuerpo.length >= LARGO_PATRON || fallos.has(cuerpo)) return null;
      for (var i = 0; i < patrones.length; i++) {
        var p = patrones[i];
        if (p.pista && cuerpo.indexOf(p.pista) < 0) continue;
        var m = p.re.exec(cuerpo);
        if (!m) continue;
        var valores = {};
        p.nombres.forEach(function (nombre, j) {
          var v = m[j + 1];
          if (nombre !== 'n' && mapa.has(v)) v = mapa.get(v);
          valores[nombre] = v;
        });
        return p.destino.replace(/\{([a-z]+)\}/g, function (todo, nombre) {
          return Object.prototype.hasOwnProperty.call(valores, nombre) ? valores[nombre] : todo;
        });
      }
      if (fallos.size >= TOPE_FALLOS) fallos.clear();
      fallos.add(cuerpo);
      return null;
    }

    function entero(cuerpo) {
      var exacto = mapa.get(cuerpo);
      if (exacto !== undefined) return exacto;
      return porPatron(cuerpo);
    }

    // The translation of one text, or null when there is none.
    function traducir(texto) {
      if (!texto || !LETRA.test(texto)) return null;
      var sinAntes = texto.trimStart();
      var medio = sinAntes.trimEnd();
      var antes = texto.slice(0, texto.length - sinAntes.length);
      var despues = sinAntes.slice(medio.length);
      var cuerpo = plegar(medio);
      var r = entero(cuerpo);
      if (r === null) r = porPartes(cuerpo, ': ', true) || porPartes(cuerpo, ' · ', false);
      return r === null ? null : antes + r + despues;
    }

    // "Error: sesión inválida" or "12 clips · 1:30": the pieces translated one
    // by one, the untranslated ones kept as they are.
    function porPartes(cuerpo, sep, soloPrimera) {
      var i = cuerpo.indexOf(sep);
      if (i < 1) return null;
      var piezas = soloPrimera ? [cuerpo.slice(0, i), cuerpo.slice(i + sep.length)] : cuerpo.split(sep);
      var alguna = false;
      var hechas = piezas.map(function (p) {
        var t = entero(p);
        if (t === null) return p;
        alguna = true;
        return t;
      });
      return alguna ? hechas.join(sep) : null;
    }

    return {
      traducir: traducir,
      t: function (s) { var r = traducir(String(s)); return r === null ? String(s) : r; },
      fallos: function () { return fallos.size; },
      tiene: function (s) { return traducir(s) !== null; },
    };
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = { hacerTraductor: hacerTraductor, compilarPatron: compilarPatron, LOCALES: LOCALES, ATRIBUTOS: ATRIBUTOS };
    return;
  }

  // ---- In the page ----
  var datos = window.BRENK_IDIOMA || { idioma: 'es' };
  var codigo = datos.idioma === 'en' || datos.idioma === 'pt' ? datos.idioma : 'es';
  document.documentElement.lang = codigo === 'pt' ? 'pt-BR' : codigo;
  var yo = { idioma: codigo, locale: LOCALES[codigo], t: function (s) { return s; } };
  window.brenkIdioma = yo;
  if (codigo === 'es') return;

  var tr = hacerTraductor(datos);
  yo.t = tr.t;
  // The text each node was given, so the change it causes is not translated again.
  var puesto = new WeakMap();

  function excluidoEl(el) {
    for (var e = el; e && e.nodeType === 1; e = e.parentElement) {
      if (e.getAttribute('translate') === 'no') return true;
    }
    return !!(el && el.isContentEditable);
  }
  function sinTexto(el) {
    for (var e = el; e && e.nodeType === 1; e = e.parentElement) {
      var tag = e.tagName;
      if (tag === 'TEXTAREA' || tag === 'SCRIPT' || tag === 'STYLE') return true;
    }
    return excluidoEl(el);
  }

  function textoNodo(n) {
    var actual = n.data;
    if (puesto.get(n) === actual) return;
    var r = tr.traducir(actual);
    if (r !== null && r !== actual) {
      puesto.set(n, r);
      n.data = r;
    } else {
      puesto.set(n, actual);
    }
  }
  // The attribute values this script wrote, so their own change is not looked up again.
  var puestosAttr = new WeakMap();
  function atributo(el, nombre) {
    var v = el.getAttribute(nombre);
    if (v === null) return;
    var hechos = puestosAttr.get(el);
    if (hechos && hechos[nombre] === v) return;
    var r = tr.traducir(v);
    if (r !== null && r !== v) {
      if (!hechos) puestosAttr.set(el, (hechos = {}));
      hechos[nombre] = r;
      el.setAttribute(nombre, r);
    }
  }
  function atributos(el) {
    for (var i = 0; i < ATRIBUTOS.length; i++) {
      if (el.hasAttribute(ATRIBUTOS[i])) atributo(el, ATRIBUTOS[i]);
    }
  }

  // A subtree whose root is known to be allowed: the walk itself skips the
  // excluded branches, so no ancestor is looked up per node.
  function recorrer(raiz) {
    if (raiz.nodeType === 3) {
      if (!sinTexto(raiz.parentElement)) textoNodo(raiz);
      return;
    }
    if (raiz.nodeType !== 1) return;
    if (excluidoEl(raiz)) return;
    var pila = [raiz];
    var textosFuera = sinTexto(raiz);
    while (pila.length) {
      var el = pila.pop();
      atributos(el);
      var tag = el.tagName;
      var sinHijosTexto = textosFuera || tag === 'TEXTAREA' || tag === 'SCRIPT' || tag === 'STYLE';
      for (var c = el.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 3) {
          if (!sinHijosTexto) textoNodo(c);
        } else if (c.nodeType === 1) {
          if (c.getAttribute('translate') === 'no' || c.isContentEditable) continue;
          if (c.tagName === 'TEXTAREA') atributos(c);
          else pila.push(c);
        }
      }
    }
  }

  var observador = new MutationObserver(function (cambios) {
    for (var i = 0; i < cambios.length; i++) {
      var c = cambios[i];
      if (c.type === 'childList') {
        for (var j = 0; j < c.addedNodes.length; j++) {
          var n = c.addedNodes[j];
          if (n.isConnected) recorrer(n);
        }
      } else if (c.type === 'characterData') {
        var t = c.target;
        if (puesto.get(t) !== t.data && t.isConnected && !sinTexto(t.parentElement)) textoNodo(t);
      } else if (c.type === 'attributes') {
        if (!excluidoEl(c.target)) atributo(c.target, c.attributeName);
      }
    }
  });
  observador.observe(document, {
    subtree: true, childList: true, characterData: true,
    attributes: true, attributeFilter: ATRIBUTOS,
  });

  function inicio() {
    if (document.body) recorrer(document.body);
    document.title = tr.t(document.title);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', inicio);
  else inicio();
})();
