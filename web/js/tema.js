// Theme and view, applied before the page is drawn so it never flashes in
// the wrong colours. Also removes images marked data-quitar-si-falla as soon
// as they fail to load: the page's security policy allows no inline handlers.
(function () {
  'use strict';
  var root = document.documentElement;
  var oscuro = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;

  function leer(clave, omision) {
    try { return localStorage.getItem(clave) || omision; } catch (e) { return omision; }
  }
  function guardar(clave, valor) {
    try { localStorage.setItem(clave, valor); } catch (e) { /* storage off: applies for this page only */ }
  }

  var tema = leer('brenk.tema', 'auto');
  var vista = leer('brenk.vista', 'completa');

  function aplicarTema() {
    var t = tema;
    if (t !== 'claro' && t !== 'oscuro') t = oscuro && oscuro.matches ? 'oscuro' : 'claro';
    root.setAttribute('data-tema', t);
  }
  function aplicarVista() {
    root.setAttribute('data-vista', vista === 'compacta' ? 'compacta' : 'completa');
  }

  window.brenkTema = function (nuevo) {
    if (nuevo === 'auto' || nuevo === 'claro' || nuevo === 'oscuro') {
      tema = nuevo;
      guardar('brenk.tema', nuevo);
      aplicarTema();
    }
    return tema;
  };
  window.brenkVista = function (nueva) {
    if (nueva === 'completa' || nueva === 'compacta') {
      vista = nueva;
      guardar('brenk.vista', nueva);
      aplicarVista();
      try { window.dispatchEvent(new CustomEvent('brenk:vista', { detail: nueva })); } catch (e) { /* old engines */ }
    }
    return vista;
  };

  if (oscuro) {
    var seguir = function () { if (tema === 'auto') aplicarTema(); };
    if (oscuro.addEventListener) oscuro.addEventListener('change', seguir);
    else if (oscuro.addListener) oscuro.addListener(seguir);
  }
  aplicarTema();
  aplicarVista();

  // Load errors do not bubble; only a capturing listener on the document sees them.
  document.addEventListener('error', function (ev) {
    var el = ev.target;
    if (el && el.tagName === 'IMG' && el.hasAttribute('data-quitar-si-falla')) el.remove();
  }, true);
})();
