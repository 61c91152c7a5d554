// The Biblioteca tab: the rail of its views and the element they draw into.
// The library tools that other modules register (herramientasBiblioteca)
// are shown here; the folders and the file grid join the same rail.
(function () {
  'use strict';
  var F = window.F;
  var esc = F.esc, icon = F.icon;
  var grid = null;
  var actual = 'descargar';

  function herramientas() { return F.herramientasBiblioteca; }

  function armar() {
    var pane = document.getElementById('pane-biblioteca');
    if (!pane || grid) return;
    pane.innerHTML = '<div class="bib"><nav class="bib-rail" id="bibRail" aria-label="Biblioteca"></nav>' +
      '<section class="bib-cuerpo"><h2 id="bibTitulo"></h2><div id="bibGrid"></div></section></div>';
    grid = document.getElementById('bibGrid');
    var h = herramientas();
    if (h) h.wire(grid);
    document.getElementById('bibRail').addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-vista]');
      if (b) mostrar(b.dataset.vista);
    });
  }

  function mostrar(key, videoPath) {
    var h = herramientas();
    if (!h) return;
    h.hide();
    actual = key;
    document.getElementById('bibRail').innerHTML = h.vistas().map(function (v) {
      return '<button class="bib-vista' + (v.key === key ? ' on' : '') + '" data-vista="' + esc(v.key) + '">' + icon(v.icon) +
        '<span>' + esc(v.name) + '</span></button>';
    }).join('');
    document.getElementById('bibTitulo').textContent = h.title(key);
    h.show(key, grid, videoPath);
  }

  F.modules.biblioteca = {
    show: function (arg) {
      armar();
      if (arg && arg.herramienta) mostrar(arg.herramienta, arg.video);
      else mostrar(actual);
    },
    hide: function () {
      var h = herramientas();
      if (h) h.hide();
    },
  };
})();
