// The client of the project routes: every address of a project is built here,
// and the modules call these functions instead of writing the address. Each
// call answers what the route answers (the project payload for get, ops, undo
// and redo; the new project's summary for create).
(function () {
  'use strict';
  var F = window.F;

  function ruta(id, rest) { return '/api/projects/' + encodeURIComponent(id) + (rest || ''); }
  function rutaCapa(id, capa, rest) { return ruta(id, '/componentes/' + encodeURIComponent(capa) + rest); }

  F.proyectos = {
    create: function (name, srcs) { return F.api('/api/projects', { json: { name: name, srcs: srcs } }); },
    get: function (id) { return F.api(ruta(id)); },
    remove: function (id) { return F.api(ruta(id), { method: 'DELETE' }); },
    // One batch made on the revision rev of the caller's copy.
    ops: function (id, list, rev) { return F.api(ruta(id, '/ops'), { json: { ops: list, rev: rev } }); },
    undo: function (id) { return F.api(ruta(id, '/undo'), { method: 'POST' }); },
    redo: function (id) { return F.api(ruta(id, '/redo'), { method: 'POST' }); },
    render: function (id, opts) { return F.api(ruta(id, '/render'), { json: opts }); },
    cancelRender: function (id) { return F.api(ruta(id, '/render/cancel'), { method: 'POST' }); },
    // The project's style, for its component layers and subtitles as body asks
    // ({estilo, componentes, subtitulos}).
    estilo: function (id, body) { return F.api(ruta(id, '/estilo'), { json: body }); },
    // Component layers: a new one ({tipo, textos, from, to, track}), a layer's
    // texts, its copy just after it, and its style ("" for the project's; the
    // layer "todos" is every one).
    componente: function (id, body) { return F.api(ruta(id, '/componentes'), { json: body }); },
    textosComponente: function (id, capa, textos) { return F.api(rutaCapa(id, capa, '/textos'), { json: { textos: textos } }); },
    duplicarComponente: function (id, capa) { return F.api(rutaCapa(id, capa, '/duplicar'), { json: {} }); },
    estiloComponente: function (id, capa, estilo) { return F.api(rutaCapa(id, capa, '/estilo'), { json: { estilo: estilo } }); },
    // Subtitles from the voice ({source, lang, highlight}), and how they show.
    subtitulos: function (id, body) { return F.api(ruta(id, '/subtitles'), { json: body }); },
    modoSubtitulos: function (id, modo, opciones) { return F.api(ruta(id, '/subtitles/modo'), { json: { modo: modo, opciones: opciones } }); },
    // The frame of the sequence at t seconds, 1280 pixels wide, with the token
    // for the places that load it by themselves (images).
    // o.base: the picture without its layers; o.w: another width.
    frameURL: function (id, t, o) {
      o = o || {};
      return F.withT(ruta(id, '/frame?t=' + (+t || 0).toFixed(3) + '&w=' + (o.w || 1280) + (o.base ? '&base=1' : '')));
    },
  };
})();
