// The Editor's style tool (F.estilos.herramienta): the project's style, the
// component layers to add with their fields and thumbnails, the component
// inspector (F.estilos.compInspector) with its touches on the video, and a
// text item's style and the styled subtitles of the preview.
(function () {
  'use strict';
  var F = window.F;
  var C = F.estilos.comun;

  // ---- The editor's style tool and the component inspector ----

  // What the tool keeps while the window is open: the type chosen, what was
  // typed per type, the length, the ticks, the thumbnails, the notices seen
  // and the inspectors whose word chips are open.
  var HT = { tipo: '', textos: {}, dura: 4, comp: true, subs: true, firma: '', el: null,
    tira: { clave: '', fotos: {}, seq: 0, scroll: null, visto: false, error: false }, avisos: {}, chips: {} };
  var MAX_CAMPO = 400;

  function edE() { return (F.ed && F.ed.state) || null; }
  function defs() { return (C.ultima && C.ultima.componentes) || []; }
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
    var actual = estiloActual(), info = C.infoDe(actual) || { slug: actual, nombre: actual };
    var n = desactualizados().length;
    return '<div class="et-herramienta"><p class="ayuda">' + esc('El estilo es el lenguaje visual del proyecto: lo usan los componentes, los subtítulos y lo que haga Claude.') + '</p>' +
      (n ? '<div class="hr-error et-viejos"><p>' + esc(textoDesactualizados(n)) + '</p><button type="button" class="btn btn-sm" id="etActualizar">' + esc('Actualizar') + '</button></div>' : '') +
      '<div class="et-actual"><span class="hr-rotulo">' + esc('Estilo del proyecto') + '</span><b translate="no">' + esc(info.nombre) + '</b>' +
      (info.lenguaje ? ' <span class="ayuda" translate="no">' + esc(info.lenguaje) + '</span>' : '') + '</div>' +
      '<div class="et-cards">' + C.todos().map(function (x) { return tarjetaEstilo(x, actual); }).join('') + '</div>' +
      ticksHTML() + '<div class="hr-fila"><button type="button" class="btn btn-sm" id="etMas">' + esc('Mis estilos y más') + '</button></div>' +
      agregarHTML() + '</div>';
  }

  // Draws the tool into el (the tool panel's body calls it after each of its
  // drawings; the payload's changes repaint it through alDibujar).
  function herramienta(el) {
    HT.el = el;
    var E = edE();
    if (!C.ultima || !E) {
      el.innerHTML = '<p class="ayuda">' + esc('Cargando estilos…') + '</p>';
      C.recargar(false).then(function (r) { if (r && HT.el === el && el.isConnected) herramienta(el); });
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
    return [E.pid, E.P.rev, estiloActual(), (E.P.clips || []).length, JSON.stringify(E.comps || []), conPalabras().length, !!C.ultima, (C.ultima && C.ultima.estilos || []).length].join('|');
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
    var msg = 'Estilo del proyecto: ' + C.nombreDe(slug);
    if (r.actualizados) msg += ' · ' + C.cuenta(r.actualizados, 'componente cambió', 'componentes cambiaron');
    F.toast(msg, 'ok', 4000);
  }

  async function actualizarTodos() {
    var r = await enviar(function (pid) { return F.proyectos.estiloComponente(pid, 'todos', ''); });
    if (r) F.toast(C.cuenta(r.actualizados || 0, 'componente actualizado', 'componentes actualizados'), 'ok', 4000);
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
      r = await F.proyectos.componente(edE().pid, { tipo: def.tipo, textos: textos, from: from, to: C.finComponente(from, HT.dura, E.dur), track: pista ? pista.id : '' });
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
    var slug = estiloActual(), info = C.infoDe(slug);
    var vertical = (+E.P.height || 0) > (+E.P.width || 0);
    var clave = slug + '|' + ((info && info.version) || '') + '|' + (vertical ? 'v' : 'h');
    if (HT.tira.clave === clave) return;
    HT.tira.clave = clave;
    HT.tira.fotos = {};
    var seq = ++HT.tira.seq;
    var vigente = function () { return HT.tira.seq === seq && HT.tira.clave === clave; };
    try {
      var res = await fetch('/estilos/' + C.enc(slug) + '/estilo.json', { cache: 'no-store' });
      if (!res.ok) throw new Error('no encontré el estilo');
      var datos = await res.json();
      var B = await C.cargarMotor();
      var e = B.Estilo(datos, C.baseDe(slug));
      await B.cargarFuentes(e);
      var fondo = await C.imagen('/estilos/fondos/interior-' + (vertical ? 'v' : 'h') + '.jpg');
      var W = vertical ? 540 : 960, Hh = vertical ? 960 : 540, mw = vertical ? 120 : 214, mh = vertical ? 214 : 120;
      var lista = efectos();
      for (var i = 0; i < lista.length; i++) {
        if (!vigente()) return;
        var tipo = lista[i].tipo, m = C.muestraEfecto(tipo);
        var cv = document.createElement('canvas');
        cv.width = W;
        cv.height = Hh;
        var ctx = cv.getContext('2d');
        C.fondoCelda(ctx, { x: 0, y: 0, w: W, h: Hh }, fondo);
        try {
          var sc = B.construir(ctx, e, { w: W, h: Hh }, m.contenido, C.DURACION, {});
          B.pintarEscena(sc, e, m.momento, C.DURACION);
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
    var nombre = st.estiloNombre || C.nombreDe(st.estilo) || st.estilo;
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
    var opciones = C.todos().map(function (x) {
      return '<option value="' + esc(x.slug) + '"' + (x.slug === st.estilo ? ' selected' : '') + ' translate="no">' + esc(x.nombre) + '</option>';
    }).join('');
    if (!C.infoDe(st.estilo)) opciones = '<option value="' + esc(st.estilo) + '" selected translate="no">' + esc(st.estilo) + '</option>' + opciones;
    h += '<label class="hr-rotulo" for="ecEstilo">' + esc('Estilo') + '</label><select id="ecEstilo">' + opciones + '</select>' +
      '<div class="hr-fila"><button type="button" class="btn btn-sm" data-ec="duplicar">' + esc('Duplicar') + '</button></div>';
    return h;
  }

  function chipsHTML(item, clave) {
    var E = edE();
    var ps = C.palabrasEnCapa(E.P.texts, +item.start || 0, +item.end || 0);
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
    if (!C.ultima) {
      el.innerHTML = '<p class="ayuda">' + esc('Cargando estilos…') + '</p>';
      C.recargar(false).then(function (r) { if (r && el.isConnected) compInspector(el, item, o); });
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
        campo.value = C.sumarTiempo(campo.value, +b.dataset.t);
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
      var v = modo === 'zona' ? C.textoZona(a.x, a.y, p.x, p.y) : modo === 'posicion' ? C.posicionDeToque(p.x, p.y) : C.textoPunto(p.x, p.y);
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
    if (slug && !C.infoDe(slug)) h += '<option value="' + esc(slug) + '" selected translate="no">' + esc(slug) + '</option>';
    return h + C.todos().map(function (x) {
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
    var info = C.infoDe(slug), look = info && info.subtitulos;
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

  Object.assign(F.estilos, {
    herramienta: herramienta,
    compInspector: compInspector,
    opcionesTexto: opcionesTexto,
    sub: sub,
  });
})();
