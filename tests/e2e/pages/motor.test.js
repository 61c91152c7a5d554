// The component layer page in Chromium: what it loads before the first
// frame, and that a frame depends on t alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('../lib/paths');
const { browser, shot } = require('../lib/tolvane');
const { abrirCapa, cerrarCapas, pixeles, mascaraPNG } = require('../lib/capa');

// Before the engine loads, a component type "prueba" is added to its table:
// one plate that fades in and out, which also notes what the scene received.
function conPrueba() {
  let b;
  Object.defineProperty(window, 'BrenkEstilos', {
    configurable: true,
    get() { return b; },
    set(v) {
      b = v;
      v.COMP.prueba = (sc) => {
        window.__escena = sc;
        const box = { x: sc.W * 0.3, y: sc.H * 0.4, w: sc.W * 0.4, h: sc.H * 0.2 };
        sc.ancla = box;
        sc.add({ b: box, sup: true, dibujar: (ctx, f) => { ctx.fillStyle = '#ff3b30'; ctx.fillRect(box.x, box.y, box.w, box.h); } });
        sc.add({ b: box, dibujar: (ctx, f) => { ctx.fillStyle = '#0a84ff'; ctx.fillRect(box.x, box.y, box.w * f.cuenta, 10); } });
      };
    },
  });
}

let br;
test.before(async () => { br = await browser(); });
test.afterEach(cerrarCapas);
test.after(async () => { await br.close(); });

const abrir = (archivos, query, viewport) => abrirCapa(br, archivos, query, { viewport, init: [conPrueba] });
const cerrar = (o) => o.cerrar();

const png = (page, t) => page.evaluate((t) => { window.render(t); return document.getElementById('c').toDataURL('image/png'); }, t);

test('a frame is a function of t alone', async () => {
  const o = await abrir({ 'content.json': { componente: 'prueba' } }, '?w=480&h=270&dur=5&k=abc');
  assert.deepEqual(await o.page.evaluate(() => [document.getElementById('c').width, document.getElementById('c').height, window.DUR]), [480, 270, 5]);
  const a = await png(o.page, 1.3);
  await png(o.page, 4);
  const b = await png(o.page, 1.3);
  assert.equal(a, b, 'the same frame before and after another');
  assert.notEqual(await png(o.page, 0), a, 'nothing shows before the entrance');
  await o.page.evaluate(() => window.render(2.5));
  await o.page.screenshot({ path: shot('motor-prueba') });
  assert.equal(await o.page.evaluate(() => { window.render('x'); return true; }), true, 'a time that is no number counts as 0');
  assert.deepEqual(o.problems, []);
  await cerrar(o);
});

test('no style: READY without render', async () => {
  const o = await abrir({ 'estilo/estilo.json': null }, '?w=320&h=180');
  assert.equal(await o.page.evaluate(() => typeof window.render), 'undefined');
  assert.ok(o.problems.some((p) => /capa:/.test(p)), o.problems.join('\n'));
  await cerrar(o);
});

test('the query: plane, faces without persona.json, defaults', async () => {
  const o = await abrir({ 'content.json': { componente: 'prueba', plano: 'encima' } }, '?w=320&h=180&plano=detras&caras=1');
  assert.deepEqual(await o.page.evaluate(() => [window.__escena.c.plano, window.__escena.persona || null, window.DUR]),
    ['detras', null, 5]);
  await cerrar(o);
  const p = await abrir({ 'content.json': '{roto' }, '?w=320&h=180&dur=2.500');
  assert.deepEqual(await p.page.evaluate(() => [typeof window.render, window.DUR]), ['function', 2.5],
    'a broken content is an empty one');
  await cerrar(p);
});

test('masks load before the first frame; a broken one takes the previous one', async () => {
  const archivos = { 'content.json': { componente: 'prueba' }, 'persona.json': { cada: 0.5, caras: [], topes: [], mascaras: 10 } };
  for (let i = 0; i < 10; i++) {
    const nombre = `mascara/a_${String(i).padStart(5, '0')}.png`;
    // A disc in a frame 2 (i + 1) pixels wide, so the test can tell the masks apart.
    archivos[nombre] = i === 4 ? 'no es una imagen' : mascaraPNG(2 * (i + 1), 2, i, 1, 1);
  }
  const o = await abrir(archivos, '?w=320&h=180&caras=1');
  const anchos = await o.page.evaluate(() => window.__escena.mascaras.map((m) => m.naturalWidth));
  assert.deepEqual(anchos, [2, 4, 6, 8, 8, 12, 14, 16, 18, 20]);
  // The mask at t: one per sample of half a second, clamped to the list.
  const enT = await o.page.evaluate(() => [0, 0.49, 0.5, 2.2, 99].map((t) => BrenkEstilos.mascaraEn(window.__escena, t).naturalWidth));
  assert.deepEqual(enT, [2, 2, 4, 8, 20]);
  await cerrar(o);
});

test('the five components at three formats: no page error, the title plate in the middle', async () => {
  for (const componente of ['titulo', 'tercio', 'caja', 'cta', 'dato']) {
    for (const [w, h, cy] of [[1920, 1080, 0.5], [1080, 1920, 0.44], [1080, 1080, 0.5]]) {
      const o = await abrir({ 'content.json': componente === 'titulo' ? {} : { componente } }, `?w=${w}&h=${h}&dur=5`,
        { width: w / 3, height: h / 3 });
      for (const t of [0, 0.3, 2.6, 4.99]) await o.page.evaluate((t) => window.render(t), t);
      if (componente === 'titulo') {
        const px = await o.page.evaluate(([w, y]) => {
          window.render(2.6);
          return Array.from(document.getElementById('c').getContext('2d').getImageData(Math.round(w * 0.5) - 60, Math.round(y), 1, 1).data);
        }, [w, h * cy]);
        assert.equal(px[3], 255, `${w}x${h}: the plate is opaque beside the text`);
      }
      const vacio = await o.page.evaluate(() => { window.render(0); return Array.from(document.getElementById('c').getContext('2d').getImageData(0, 0, 1, 1).data); });
      assert.deepEqual(vacio, [0, 0, 0, 0], 'transparent around it');
      await o.page.evaluate(() => window.render(2.6));
      await o.page.locator('#c').screenshot({ path: shot(`motor-${componente}-${w}x${h}`) });
      assert.deepEqual(o.problems, [], `${componente} ${w}x${h}`);
      await cerrar(o);
    }
  }
});

// A row of the canvas at t: the alpha of each pixel.
const fila = (page, t, y, w) => page.evaluate(([t, y, w]) => {
  window.render(t);
  const d = document.getElementById('c').getContext('2d').getImageData(0, Math.round(y), w, 1).data;
  return Array.from({ length: w }, (_, i) => d[4 * i + 3]);
}, [t, y, w]);
// The first and last pixel of a row at least half opaque.
const bordes = (alfas) => [alfas.findIndex((a) => a >= 128), alfas.length - 1 - [...alfas].reverse().findIndex((a) => a >= 128)];
const px = (font) => Number(/(\d+)px/.exec(font)[1]);

test("a style's font file is loaded under a private name; paths outside the style folder are never fetched", async () => {
  const inter = fs.readFileSync(path.join(root, 'web', 'fonts', 'inter-latin-wght-normal.woff2'));
  const o = await abrir({
    'estilo/estilo.json': {
      formato: 1, slug: 'prueba', nombre: 'Prueba',
      fuentes: { titulo: { archivo: 'fuentes/inter.woff2', peso: 800 }, texto: { archivo: '/inter.woff2' }, etiqueta: { archivo: '../inter.woff2' } },
    },
    'estilo/fuentes/inter.woff2': inter,
    'inter.woff2': inter,
    'content.json': { titulo: 'Hola mundo', subtitulo: 'Con letra propia', antetitulo: 'Nuevo' },
  }, '?w=1280&h=720&dur=5');
  const caras = await o.page.evaluate(() => Array.from(document.fonts).map((f) => [f.family.replace(/"/g, ''), f.status]));
  assert.deepEqual(caras, [['brenk-prueba-1', 'loaded']]);
  const textos = await o.page.evaluate(() => window.textosEn(2.6));
  const de = (t) => textos.find((x) => x.t === t).font;
  assert.match(de('Hola'), /^800 \d+px brenk-prueba-1, system-ui, sans-serif$/);
  assert.match(de('Con'), /^\d+px system-ui/, 'a path from the root draws with the system font');
  assert.match(de('Nuevo'), /^\d+px system-ui/, 'a path that climbs out too');
  const anchos = await o.page.evaluate(() => {
    const c = document.createElement('canvas').getContext('2d');
    c.font = '800 100px brenk-prueba-1, system-ui';
    const propia = c.measureText('Hola mundo').width;
    c.font = '800 100px system-ui';
    return [propia, c.measureText('Hola mundo').width];
  });
  assert.notEqual(anchos[0], anchos[1], 'the file draws, not the fallback');
  const fuentes = o.servidor.pedidos.filter((p) => p.endsWith('.woff2'));
  assert.deepEqual(fuentes, ['/estilo/fuentes/inter.woff2'], 'one fetch, inside the style folder');
  await o.page.locator('#c').screenshot({ path: shot('motor-fuente-inter') });
  assert.deepEqual(o.problems, []);
  await cerrar(o);
});

test('drawing: a 30-word title fits 3 lines or stops at 0.51; the lower third bar and stacked forms', async () => {
  const largo = Array.from({ length: 30 }, (_, i) => ['idea', 'clara', 'video', 'corto', 'tema'][i % 5]).join(' ');
  const t = await abrir({ 'content.json': { titulo: largo } }, '?w=1920&h=1080&dur=5');
  const textos = await t.page.evaluate(() => window.textosEn(2.6));
  const lineas = new Set(textos.map((x) => Math.round(x.y)));
  const tam = px(textos[0].font), pedido = 104 * 1.2;
  assert.ok(lineas.size <= 3 || tam <= Math.round(0.51 * pedido), `${lineas.size} lines at ${tam}px`);
  assert.ok(tam >= Math.round(0.51 * pedido) - 1, `never below 0.51: ${tam}`);
  assert.equal(textos.map((x) => x.t).join(' '), largo, 'every word drawn once');
  await t.page.locator('#c').screenshot({ path: shot('motor-titulo-largo') });
  await cerrar(t);

  const barra = await abrir({ 'content.json': { componente: 'tercio' }, 'estilo/estilo.json': { formato: 1, slug: 'p', componentes: { tercio: { forma: 'barra' } } } },
    '?w=1920&h=1080&dur=5');
  const [r, g, b, a] = await pixeles(barra.page, 2.6, 120, 950);
  assert.ok(r > 200 && g < 80 && b < 80 && a === 255, `the accent bar at the margin: ${[r, g, b, a]}`);
  assert.deepEqual(await pixeles(barra.page, 2.6, 133, 959), [255, 255, 255, 255], 'a square corner');
  await barra.page.locator('#c').screenshot({ path: shot('motor-tercio-barra') });
  await cerrar(barra);

  const apilada = await abrir({
    'content.json': { componente: 'tercio' },
    'estilo/estilo.json': { formato: 1, slug: 'p', superficie: { sombra: { tipo: 'ninguna' } }, componentes: { tercio: { solape: 0 } } },
  }, '?w=1920&h=1080&dur=5');
  const columna = await apilada.page.evaluate(() => {
    window.render(2.6);
    const d = document.getElementById('c').getContext('2d').getImageData(200, 780, 1, 175).data;
    return Array.from({ length: 175 }, (_, i) => d[4 * i + 3]);
  });
  assert.ok(columna.every((a) => a >= 128), 'the two plates touch: ' + columna.join(','));
  await cerrar(apilada);
});

test('drawing: the text box at the right margin or centred at 30 %; one word still 60 % wide', async () => {
  const h = await abrir({ 'content.json': { componente: 'caja' } }, '?w=1920&h=1080&dur=5');
  const [, der] = bordes(await fila(h.page, 2.6, 1080 * 0.42, 1920));
  assert.ok(Math.abs(der - (1920 - 115)) <= 1, `right edge ${der}`);
  await cerrar(h);
  const uno = await abrir({ 'content.json': { componente: 'caja', texto: 'Sí' } }, '?w=1920&h=1080&dur=5');
  const [a, b] = bordes(await fila(uno.page, 2.6, 1080 * 0.42, 1920));
  assert.ok(Math.abs(b - a + 1 - 0.6 * 0.4 * 1920) <= 2, `width ${b - a + 1}`);
  await cerrar(uno);
  const v = await abrir({ 'content.json': { componente: 'caja' } }, '?w=1080&h=1920&dur=5', { width: 360, height: 640 });
  const [i, d] = bordes(await fila(v.page, 2.6, 1920 * 0.3, 1080));
  assert.ok(Math.abs((i + d) / 2 - 539.5) <= 1, `centred: ${i}..${d}`);
  await cerrar(v);
});

test('drawing: the call to action changes at the press moment or its step; the figure counts', async () => {
  const textoEn = (o, t) => o.page.evaluate((t) => window.textosEn(t).map((x) => x.t).join(' '), t);
  const cta = await abrir({ 'content.json': { componente: 'cta', despues: 'Siguiendo' } }, '?w=1920&h=1080&dur=5');
  // One element: the entrances end at 0.6 s and the exit starts at 4.6 s, so the press is at 2 s.
  assert.equal(await textoEn(cta, 1.97), 'Sígueme');
  assert.equal(await textoEn(cta, 2.03), 'Siguiendo');
  await cerrar(cta);
  const paso = await abrir({ 'content.json': { componente: 'cta', despues: 'Siguiendo', tiempos: '1.5' } }, '?w=1920&h=1080&dur=5');
  assert.equal(await textoEn(paso, 1.49), 'Sígueme');
  assert.equal(await textoEn(paso, 1.5), 'Siguiendo');
  await cerrar(paso);
  const corto = await abrir({ 'content.json': { componente: 'cta', despues: 'Siguiendo' } }, '?w=1920&h=1080&dur=1.2');
  const vistos = new Set();
  for (let t = 0; t <= 1.2; t += 0.05) vistos.add(await textoEn(corto, t));
  assert.ok(!vistos.has('Siguiendo'), 'a hold of 0.5 s or less is never pressed');
  await cerrar(corto);

  const cases = [
    ['1.500', '1144', '1.500'], ['76 s', '58 s', '76 s'], ['+120%', '+92%', '+120%'], ['3,5×', '2,7×', '3,5×'],
    ['-40', '-31', '-40'], ['Sin cifra', 'Sin cifra', 'Sin cifra'],
  ];
  for (const [numero, antes, fin] of cases) {
    const o = await abrir({ 'content.json': { componente: 'dato', numero, etiqueta: 'personas' } }, '?w=1920&h=1080&dur=5');
    // The figure is the first element: its count runs over 1.2 s; at 0.3 s it shows out5(0.25).
    const a = await o.page.evaluate(() => window.textosEn(0.3));
    assert.equal(a.filter((x) => x.t !== 'PERSONAS' && x.t !== 'personas').map((x) => x.t).join(' '), antes, numero);
    const b = await o.page.evaluate(() => window.textosEn(2.6));
    assert.deepEqual(b.map((x) => x.t), [...fin.split(' '), 'personas'], `${numero} ends on its own text, the label after it`);
    await cerrar(o);
  }
  const fijo = await abrir({ 'content.json': { componente: 'dato', numero: '76 s' }, 'estilo/estilo.json': { formato: 1, slug: 'p', componentes: { dato: { contar: false } } } },
    '?w=1920&h=1080&dur=5');
  assert.equal(await textoEn(fijo, 0.3), '76 s', 'contar false never counts');
  await cerrar(fijo);
});
