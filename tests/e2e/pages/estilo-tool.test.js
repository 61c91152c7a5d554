// The Editor's style tool and the component inspector against the real
// program, on projects over a real video: the style cards, adding a
// component at the playhead, the effects strip, the inspector's fields,
// touching the video, times from the words, out-of-date and deleted styles,
// and a styled text in the preview.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, listaParaProbar, testClip, apiEn } = require('../lib/tolvane');
const { traductor, textosDe } = require('../lib/diccionarios');

let t;
let b;
let page;
let problems;
let clip;
const enviados = [];
const vistos = new Set();

function estiloMio(slug, extra = {}) {
  const dir = path.join(t.ws, 'Proyectos Claude', 'estilos', slug);
  fs.mkdirSync(path.join(dir, 'fuentes'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'estilo.json'), JSON.stringify({ formato: 1, slug, nombre: slug, version: '1.0', ...extra }));
  return dir;
}

test.before(async () => {
  t = await startTolvane();
  clip = testClip(t.ws, 'diez.mp4', '320x180', 10);
  b = await browser();
  ({ page, problems } = await openPage(b, null));
  // Layer pages load in frames of their own, where storage may be refused.
  await page.addInitScript(() => {
    try {
      localStorage.setItem('brenk.equipoVisto', '1');
      localStorage.setItem('brenk.tab', 'editor');
    } catch (e) { /* a layer's frame */ }
  });
  page.on('request', (r) => {
    if (r.method() === 'POST' && /\/api\/projects\/[^/]+\/(componentes|estilo)/.test(r.url())) {
      enviados.push({ ruta: new URL(r.url()).pathname.replace(/^\/api\/projects\/[^/]+/, ''), cuerpo: JSON.parse(r.postData() || '{}') });
    }
  });
  await page.goto(t.address);
  await listaParaProbar(page);
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// A new project opened in the editor, with the style tool shown.
async function proyecto(name, srcs) {
  const made = await apiEn(t, 'POST', '/api/projects', { name, srcs });
  await abrir(made.id);
  return made.id;
}
async function abrir(id) {
  await page.evaluate(async (id) => {
    await F.poll(true);
    await F.modules.editor.open(id);
    F.tools.open('estilo');
  }, id);
  await page.waitForFunction((id) => F.ed.state.P && F.ed.state.P.id === id && document.querySelector('#hrEstilo .et-card'), id);
}
const ultimo = () => page.evaluate(() => window.__toasts[window.__toasts.length - 1] || null);
const toasts = () => page.evaluate(() => window.__toasts.map((x) => x.msg));
const esperarToast = (msg) => page.waitForFunction((msg) => window.__toasts.some((x) => x.msg === msg), msg);
const elegir = (id) => page.evaluate((id) => {
  F.ed.state.sel = { type: 'layer', id };
  F.ed.renderTimeline();
  F.ed.renderInspector();
}, id);
const estado = (id) => page.evaluate((id) => F.ed.state.comps.find((c) => c.capa === id) || null, id);
async function textos() {
  await textosDe(page, '#hrEstilo', vistos);
  await textosDe(page, '#inComp', vistos);
}

// A button of the inspector, found and clicked in one step in the page: the
// editor redraws the inspector after each change it hears of, so a button
// found first and clicked later may already be replaced.
const pulsar = (sel) => page.$eval('#inComp ' + sel, (el) => el.click());
async function armar(sel) {
  await pulsar(sel);
  await page.waitForSelector('#ecToque');
}

// One touch (or drag) on the armed frame, in fractions of its box.
async function tocar(x0, y0, x1 = x0, y1 = y0) {
  await page.waitForSelector('#ecToque');
  const r = await page.locator('#ecToque').boundingBox();
  await page.mouse.move(r.x + r.width * x0, r.y + r.height * y0);
  await page.mouse.down();
  await page.mouse.move(r.x + r.width * (x0 + x1) / 2, r.y + r.height * (y0 + y1) / 2);
  await page.mouse.move(r.x + r.width * x1, r.y + r.height * y1);
  await page.mouse.up();
}

test('a project without clips shows the style cards and no adding form', async () => {
  await proyecto('Sin clips', []);
  const cards = await page.$$eval('#hrEstilo .et-card', (els) => els.map((e) => e.dataset.elegir));
  assert.ok(cards.includes('brenk') && cards.includes('memphis'), cards.join());
  assert.equal((await page.textContent('#etSinClips')).trim(), 'Agrega clips al proyecto para poner componentes.');
  assert.equal(await page.$('#etAgregar'), null);
  assert.equal(await page.$('#etTira'), null);
  await textos();
  await page.screenshot({ path: shot('estilo-sin-clips') });
});

let pid;
let titulo;

test('adding a component: a required field, the end of the project, the strip without the dynamic subtitles', async () => {
  pid = await proyecto('Componentes', [clip]);
  await page.waitForSelector('#etAgregar');
  const tira = await page.$$eval('#etTira .et-efecto', (els) => els.map((e) => e.dataset.tipo));
  assert.ok(tira.includes('trazo') && tira.includes('resalte'), tira.join());
  assert.ok(!tira.includes('dinamico'));
  assert.ok(!tira.includes('titulo'));
  // The thumbnails are painted by the engine, one effect after another.
  await page.waitForFunction(() => document.querySelectorAll('#etTira img').length >= 3, null, { timeout: 120000 });
  const src = await page.$eval('#etTira img', (img) => img.getAttribute('src'));
  assert.match(src, /^data:image\/jpeg;base64,/);

  await page.click('#etAgregar');
  await esperarToast('Escribe «Título»');
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'ec-hr-titulo');
  assert.equal(enviados.length, 0);

  await page.fill('#ec-hr-titulo', 'Hola');
  await page.fill('#etDura', '4');
  await page.evaluate(() => F.ed.seek(9.5));
  await page.click('#etAgregar');
  await page.waitForFunction(() => F.ed.state.P.layers.length === 1);
  const env = enviados.pop();
  assert.equal(env.ruta, '/componentes');
  assert.equal(env.cuerpo.tipo, 'titulo');
  assert.deepEqual(env.cuerpo.textos, { titulo: 'Hola' });
  assert.equal(env.cuerpo.from, 9.5);
  assert.equal(env.cuerpo.to, 10);
  titulo = await page.evaluate(() => F.ed.state.P.layers[0].id);
  assert.deepEqual(await page.evaluate(() => F.ed.state.sel), { type: 'layer', id: titulo });
  assert.match((await ultimo()).msg, /^Título agregado en /);
  // What was typed for that type is forgotten once it is added.
  await page.waitForSelector('#ec-hr-titulo');
  assert.equal(await page.inputValue('#ec-hr-titulo'), '');
  await textos();
  await page.screenshot({ path: shot('estilo-agregado') });
});

test('the inspector: texts renamed, a position, a point, a zone and a copy', async () => {
  await elegir(titulo);
  await page.waitForSelector('#inComp #ec-in-titulo');
  assert.equal(await page.inputValue('#ec-in-titulo'), 'Hola');
  await page.fill('#ec-in-titulo', 'Nuevo');
  await page.press('#ec-in-titulo', 'Tab');
  await page.waitForFunction((id) => F.ed.state.P.layers.find((l) => l.id === id).name === 'Título: Nuevo', titulo);
  // Every field's value goes with the change.
  assert.deepEqual(enviados.pop(), { ruta: '/componentes/' + titulo + '/textos', cuerpo: { textos: { titulo: 'Nuevo', antetitulo: '', subtitulo: '', posicion: '' } } });
  assert.deepEqual((await estado(titulo)).textos, { titulo: 'Nuevo' });

  // A touch in the top 30 % puts it "arriba".
  await armar('[data-toca="posicion"]');
  assert.equal((await page.textContent('#ecToque')).trim(), 'Toca el video.');
  await tocar(0.5, 0.1);
  await page.waitForFunction((id) => F.ed.state.comps.find((c) => c.capa === id).textos.posicion === 'arriba', titulo);
  await page.waitForSelector('#ecToque', { state: 'detached' });

  // Escape cancels an armed frame.
  await armar('[data-toca="posicion"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#ecToque', { state: 'detached' });

  // A point: x, y in percent with one decimal.
  const trazo = await apiEn(t, 'POST', '/api/projects/' + pid + '/componentes', { tipo: 'trazo', textos: { texto: 'Mira' }, from: 0, to: 5 });
  await page.evaluate((id) => F.ed.load(id), pid);
  await page.waitForFunction((id) => F.ed.state.comps.some((c) => c.capa === id), trazo.capa.id);
  await elegir(trazo.capa.id);
  await armar('[data-toca="punto"]');
  await tocar(0.25, 0.5);
  await page.waitForFunction((id) => !!F.ed.state.comps.find((c) => c.capa === id).textos.punto, trazo.capa.id);
  const punto = (await estado(trazo.capa.id)).textos.punto;
  const [px, py] = punto.split(', ').map(Number);
  assert.match(punto, /^\d+(\.\d)?, \d+(\.\d)?$/);
  assert.ok(Math.abs(px - 25) < 1.5 && Math.abs(py - 50) < 1.5, punto);

  // A zone under 2 % of the frame in either side stores nothing; a larger one its box.
  const resalte = await apiEn(t, 'POST', '/api/projects/' + pid + '/componentes',
    { tipo: 'resalte', textos: { variante: 'objeto', zona: '10, 10, 20, 20' }, from: 0, to: 5 });
  await page.evaluate((id) => F.ed.load(id), pid);
  await page.waitForFunction((id) => F.ed.state.comps.some((c) => c.capa === id), resalte.capa.id);
  await elegir(resalte.capa.id);
  for (const [x1, y1] of [[0.21, 0.6], [0.6, 0.215]]) {
    await armar('[data-toca="zona"]');
    assert.equal((await page.textContent('#ecToque')).trim(), 'Arrastra sobre el video para marcar el recuadro.');
    const n = enviados.length;
    await tocar(0.2, 0.2, x1, y1);
    await page.waitForSelector('#ecToque', { state: 'detached' });
    assert.equal(enviados.length, n);
    assert.equal((await estado(resalte.capa.id)).textos.zona, '10, 10, 20, 20');
  }
  await armar('[data-toca="zona"]');
  await tocar(0.1, 0.2, 0.5, 0.6);
  await page.waitForFunction((id) => F.ed.state.comps.find((c) => c.capa === id).textos.zona !== '10, 10, 20, 20', resalte.capa.id);
  const zona = (await estado(resalte.capa.id)).textos.zona.split(', ').map(Number);
  assert.equal(zona.length, 4);
  [10, 20, 40, 40].forEach((v, i) => assert.ok(Math.abs(zona[i] - v) < 1.5, zona.join()));
  await textos();
  await page.screenshot({ path: shot('estilo-inspector') });

  // A copy, right after it, selected.
  const antes = await page.evaluate(() => F.ed.state.P.layers.length);
  await pulsar('[data-ec="duplicar"]');
  await esperarToast('Copia lista, justo después.');
  await page.waitForFunction((n) => F.ed.state.P.layers.length === n + 1, antes);
  const sel = await page.evaluate(() => F.ed.state.sel.id);
  assert.notEqual(sel, resalte.capa.id);
  assert.ok(await estado(sel));
});

test('times from the words: only the words within the layer, in order', async () => {
  const trazo = await page.evaluate(() => F.ed.state.comps.find((c) => c.tipo === 'trazo').capa);
  await elegir(trazo);
  await pulsar('[data-palabras="tiempos"]');
  await page.waitForSelector('#inComp .ec-sin-palabras');
  assert.equal((await page.textContent('#inComp .ec-sin-palabras')).trim(),
    'No hay subtítulos con palabras en el tramo de este efecto: haz los subtítulos de la voz (Herramientas › Subtítulos) o escribe los segundos.');
  await textos();

  await page.evaluate(() => F.ed.ops([{
    op: 'add_text', text: 'uno dos tres cuatro', start: 1, end: 8,
    words: [{ s: 0, e: 0.3, w: 'uno' }, { s: 0.5, e: 0.9, w: 'dos' }, { s: 2, e: 2.5, w: 'tres' }, { s: 5, e: 5.5, w: 'cuatro' }],
  }]));
  await page.waitForFunction(() => F.ed.state.P.texts.length === 1);
  await elegir(trazo);
  // The chips stay open while the inspector repaints.
  await page.waitForSelector('#inComp .ec-chip');
  const chips = await page.$$eval('#inComp .ec-chip', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(chips, ['uno 1.00', 'dos 1.50', 'tres 3.00']);
  await pulsar('.ec-chip[data-t="3"]');
  await page.waitForFunction((id) => F.ed.state.comps.find((c) => c.capa === id).textos.tiempos === '3', trazo);
  await page.waitForSelector('#inComp .ec-chip[data-t="1"]');
  await pulsar('.ec-chip[data-t="1"]');
  await page.waitForFunction((id) => F.ed.state.comps.find((c) => c.capa === id).textos.tiempos === '1, 3', trazo);
  await textos();
  await page.screenshot({ path: shot('estilo-palabras') });
  await page.waitForSelector('#inComp [data-borrar-tiempos]');
  await pulsar('[data-borrar-tiempos]');
  await page.waitForFunction((id) => !F.ed.state.comps.find((c) => c.capa === id).textos.tiempos, trazo);
});

test('out-of-date and deleted styles, updating and the project style with its count', async () => {
  const propio = estiloMio('propio');
  // The style to be deleted has its sheet already marked as failed: the open
  // page then neither draws it nor shows it while the test deletes the style.
  fs.writeFileSync(path.join(estiloMio('borrable'), '.lamina-error'), 'sin lámina');
  const id = (await apiEn(t, 'POST', '/api/projects', { name: 'Estilos', srcs: [clip] })).id;
  const a = await apiEn(t, 'POST', '/api/projects/' + id + '/componentes', { tipo: 'titulo', textos: { titulo: 'A' }, estilo: 'propio' });
  const c = await apiEn(t, 'POST', '/api/projects/' + id + '/componentes', { tipo: 'titulo', textos: { titulo: 'C' }, estilo: 'borrable' });
  fs.writeFileSync(path.join(propio, 'estilo.json'), JSON.stringify({ formato: 1, slug: 'propio', nombre: 'propio', version: '1.0', colores: { acento: '#123456' } }));
  fs.rmSync(path.join(t.ws, 'Proyectos Claude', 'estilos', 'borrable'), { recursive: true });
  await abrir(id);
  await page.waitForSelector('#hrEstilo .et-viejos');
  assert.equal((await page.textContent('#hrEstilo .et-viejos p')).trim(), 'Un componente tiene una versión nueva de su estilo.');
  // The notice comes once for this project and number.
  await page.waitForFunction(() => window.__toasts.some((x) => x.msg === 'Un componente tiene una versión nueva de su estilo.' && x.ms === 8000));
  await textos();

  await elegir(c.capa.id);
  await page.waitForSelector('#ecSinEstilo');
  assert.equal((await page.textContent('#ecSinEstilo')).trim(), 'El estilo «borrable» ya no existe; el componente sigue igual con su copia.');
  const opciones = await page.$$eval('#ecEstilo option', (els) => els.map((o) => o.value));
  assert.equal(opciones[0], 'borrable');
  await elegir(a.capa.id);
  await page.waitForSelector('#inComp .ec-viejo');
  assert.equal((await page.textContent('#inComp .ec-viejo p')).trim(), 'Su estilo cambió.');
  await textos();

  await page.click('#etActualizar');
  await esperarToast('1 componente actualizado');
  assert.deepEqual(enviados.pop(), { ruta: '/componentes/todos/estilo', cuerpo: { estilo: '' } });
  await page.waitForFunction(() => !document.querySelector('#hrEstilo .et-viejos'));
  assert.equal((await toasts()).filter((m) => m === 'Un componente tiene una versión nueva de su estilo.').length, 1);

  // Both ticks on: the component of the deleted style takes the project's.
  await page.waitForSelector('#hrEstilo [data-tick="comp"]');
  assert.equal(await page.$eval('#hrEstilo [data-tick="comp"]', (x) => x.checked), true);
  await page.click('#hrEstilo [data-elegir="propio"]');
  await esperarToast('Estilo del proyecto: propio · 1 componente cambió');
  assert.deepEqual(enviados.pop(), { ruta: '/estilo', cuerpo: { estilo: 'propio', componentes: true, subtitulos: true } });
  assert.ok((await page.evaluate(() => F.ed.state.comps)).every((x) => x.estilo === 'propio'));
  await page.screenshot({ path: shot('estilo-proyecto') });
});

test('a styled text in the preview takes its style\'s colours and font', async () => {
  await page.evaluate(() => F.ed.ops([{ op: 'add_text', text: 'Hola', start: 0, end: 5, estilo: 'memphis' }]));
  await page.waitForFunction(() => F.ed.state.P.texts.length === 1);
  await page.evaluate(() => F.ed.seek(1));
  // The preview redraws its texts as the style arrives: wait for one drawn
  // with the style's font and styled as the page shows it.
  await page.waitForFunction(() => {
    const el = document.querySelector('#pvMarcas .pv-texto');
    return el && /brenk-sub-/.test(el.style.fontFamily) && getComputedStyle(el).color !== '';
  });
  const look = await page.$eval('#pvMarcas .pv-texto', (el) => ({ color: getComputedStyle(el).color, fondo: getComputedStyle(el).backgroundColor }));
  assert.deepEqual(look, { color: 'rgb(31, 26, 77)', fondo: 'rgb(255, 246, 229)' });
  const loaded = await page.evaluate(() => [...document.fonts].some((f) => /^"?brenk-sub-/.test(f.family) && f.status === 'loaded'));
  assert.ok(loaded);
  // The text inspector offers the styles, none first.
  await page.evaluate(() => {
    F.ed.state.sel = { type: 'text', id: F.ed.state.P.texts[0].id };
    F.ed.renderInspector();
  });
  const ops = await page.$$eval('#edInspector select', (sels) => {
    const s = sels.find((x) => [...x.options].some((o) => o.textContent === 'Sin estilo (color y fondo de aquí)'));
    return s ? [...s.options].map((o) => [o.value, o.textContent]) : [];
  });
  assert.deepEqual(ops[0], ['', 'Sin estilo (color y fondo de aquí)']);
  assert.ok(ops.some((o) => o[0] === 'propio' && o[1] === 'propio (el del proyecto)'), JSON.stringify(ops));
  await page.screenshot({ path: shot('estilo-subtitulo') });
});

test('every text the tool and the inspector showed has its translation, and no script failed', () => {
  assert.ok(vistos.has('Agregar un componente'));
  for (const code of ['en', 'pt']) {
    const tr = traductor(code);
    const faltan = [...vistos].filter((s) => tr.traducir(s) === null);
    assert.deepEqual(faltan, [], code);
  }
  assert.deepEqual(problems, []);
});
