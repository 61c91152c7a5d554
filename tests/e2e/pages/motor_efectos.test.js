// The style engine's movement and word effects on the real layer page:
// entrances, decorations, placement around the face and the seven word
// effects, in this run's engine.
const test = require('node:test');
const assert = require('node:assert/strict');
const { browser, shot } = require('../lib/tolvane');
const { abrirCapa, cerrarCapas, pixeles, cajaOpaca: caja, cuantosDe: cuantos, recorrerVariantes, VARIANTES_PALABRAS } = require('../lib/capa');

let br;
test.before(async () => { br = await browser(); });
test.afterEach(cerrarCapas);
test.after(async () => { await br.close(); });

const estilo = (mas = {}) => ({ formato: 1, slug: 'prueba', nombre: 'Prueba', ...mas });


test('every word effect variant in three formats: no page error; screenshots for review', async () => {
  const vistas = await recorrerVariantes(br, VARIANTES_PALABRAS, { prefijo: 'efecto', tiempos: [0, 0.3, 1.2, 2.6, 4.2, 4.99], foto: 2.6 });
  for (const v of vistas) assert.deepEqual(v.problemas, [], v.nombre);
});

test('every decoration around the basic components in two formats: no page error; screenshots for review', async () => {
  const tipos = ['memphis', 'estallido', 'reticula', 'bauhaus', 'esquinas', 'bombillas', 'rayos', 'orbe', 'destello', 'cinta'];
  for (const tipo of tipos) {
    for (const [componente, w, h] of [['titulo', 1920, 1080], ['caja', 1920, 1080], ['tercio', 1080, 1920]]) {
      const o = await abrirCapa(br, { 'estilo/estilo.json': estilo({ adornos: [{ tipo }] }), 'content.json': { componente } },
        `?w=${w}&h=${h}&dur=5`, { viewport: { width: w / 4, height: h / 4 } });
      for (const t of [0, 0.3, 2.6, 4.99]) await o.page.evaluate((t) => window.render(t), t);
      await o.page.evaluate(() => window.render(2.6));
      await o.page.locator('#c').screenshot({ path: shot(`adorno-${tipo}-${componente}-${w}x${h}`) });
      assert.deepEqual(o.problems, [], `${tipo} ${componente}`);
      await o.cerrar();
    }
  }
});

const png = (page, t) => page.evaluate((t) => { window.render(t); return document.getElementById('c').toDataURL('image/png'); }, t);
// The alpha of one row of the canvas at t.
const fila = (page, t, y) => page.evaluate(([t, y]) => {
  window.render(t);
  const c = document.getElementById('c');
  const d = c.getContext('2d').getImageData(0, Math.round(y), c.width, 1).data;
  return Array.from({ length: c.width }, (_, i) => d[4 * i + 3]);
}, [t, y]);
const bordes = (alfas) => [alfas.findIndex((a) => a >= 128), alfas.length - 1 - [...alfas].reverse().findIndex((a) => a >= 128)];
const px = (font) => Number(/(\d+)px/.exec(font)[1]);
// Face data: the same face in every sample.
const unaCara = (cara, n = 30) => ({ cada: 1 / 6, caras: Array.from({ length: n }, () => [cara]), topes: [], mascaras: 0 });

test('movement: plates wiped in from the left while texts take the entrance; decorations by their list', async () => {
  const o = await abrirCapa(br, {
    'estilo/estilo.json': estilo({ movimiento: { entradaPlaca: 'barrido' } }),
  }, '?w=1920&h=1080&dur=5');
  // A row of the plate's padding, above the text.
  const top = await o.page.evaluate(() => {
    window.render(2.6);
    const d = document.getElementById('c').getContext('2d').getImageData(960, 0, 1, 1080).data;
    for (let y = 0; y < 1080; y++) if (d[4 * y + 3] === 255) return y;
    return -1;
  });
  const [l, r] = bordes(await fila(o.page, 2.6, top + 12));
  // The plate is element 0: half its entrance at 0.3 s, wiped from 60 s before it.
  const [l2, r2] = bordes(await fila(o.page, 0.3, top + 12));
  assert.equal(l2, l, 'from its left edge');
  const s = 1.2;
  assert.ok(Math.abs(r2 - (l - 60 * s + 0.5 * (r - l + 1 + 120 * s))) <= 2, `half of it: ${l}..${r2} of ${l}..${r}`);
  const textos = await o.page.evaluate(() => window.textosEn(0.3));
  const titulo = textos.find((x) => x.t === 'Título');
  // The title line is element 1: (0.3 - 0.08) / 0.6 of its entrance, fading in with "suave".
  const q = 1 - Math.pow(1 - 0.22 / 0.6, 3);
  assert.ok(Math.abs(titulo.alfa - q) < 1e-3, `the text fades in: ${titulo.alfa}`);
  await o.cerrar();
  const d = await abrirCapa(br, {
    'estilo/estilo.json': estilo({ adornos: [{ tipo: 'esquinas' }, { tipo: 'cinta', en: ['dato'] }] }),
  }, '?w=1920&h=1080&dur=5');
  const fin = await d.page.evaluate(() => window.textosEn(2.6).map((x) => x.t));
  assert.ok(fin.some((t) => /^SEÑAL$/.test(t)) && fin.some((t) => /^\d{2}$/.test(t)), fin.join('|'));
  assert.ok(fin.includes('00078'), 'the frame counter at 2.6 s');
  assert.ok(!fin.some((t) => /vivo/i.test(t)), 'the ribbon is for figures alone');
  await d.page.locator('#c').screenshot({ path: shot('efecto-esquinas') });
  assert.deepEqual(d.problems, []);
  await d.cerrar();
  const dato = await abrirCapa(br, {
    'estilo/estilo.json': estilo({ adornos: [{ tipo: 'cinta', en: ['dato'] }] }), 'content.json': { componente: 'dato' },
  }, '?w=1920&h=1080&dur=5');
  assert.ok((await dato.page.evaluate(() => window.textosEn(2.6).map((x) => x.t))).includes('VIVO'));
  await dato.cerrar();
});

test('the face: an effect leaves the middle of a 16:9 frame for the left; the assumed head without face data', async () => {
  const o = await abrirCapa(br, { 'content.json': { componente: 'sello' }, 'persona.json': unaCara([0.42, 0.3, 0.16, 0.3, 0.95]) },
    '?w=1920&h=1080&dur=5&caras=1');
  const b = await caja(o.page, 2.6);
  assert.ok(b.x1 < 0.42 * 1920, `the stamp to the left of the face: ${JSON.stringify(b)}`);
  await o.cerrar();
  const sin = await abrirCapa(br, { 'content.json': { componente: 'sello' }, 'persona.json': unaCara([0.42, 0.3, 0.16, 0.3, 0.3]) },
    '?w=1920&h=1080&dur=5&caras=1');
  const c = await caja(sin.page, 2.6);
  assert.ok(Math.abs((c.x0 + c.x1) / 2 - 960) < 30, 'faces below 0.5 certainty count as none: centred');
  await sin.cerrar();
  // Doodles around the assumed head: centred, in its upper part.
  const g = await abrirCapa(br, { 'content.json': { componente: 'trazo', variante: 'garabatos' } }, '?w=1920&h=1080&dur=5&caras=1');
  const d = await caja(g.page, 3);
  const w = 0.13 * 1920, h = 1.3 * w, cy = 0.22 * 1080 + h / 2;
  assert.ok(Math.abs((d.x0 + d.x1) / 2 - 960) < 0.25 * w && d.y0 < cy && d.y1 > cy, JSON.stringify(d));
  await g.page.locator('#c').screenshot({ path: shot('efecto-garabatos-supuesta') });
  await g.cerrar();
});

test('palabra: behind the person it shrinks over the head, never below 0.35; "recorte" lets the video through its letters', async () => {
  const tam = async (archivos, q) => {
    const o = await abrirCapa(br, archivos, q);
    // The word is drawn once, as a picture, while the scene is built.
    const t = await o.page.evaluate(() => window.__dibujados);
    await o.page.evaluate(() => window.render(2.6));
    await o.page.locator('#c').screenshot({ path: shot('efecto-palabra-detras' + (q.includes('caras') ? '-cabeza' : '')) });
    await o.cerrar();
    return px(t.find((x) => x.t === 'Palabra').font);
  };
  const contenido = { 'content.json': { componente: 'palabra' } };
  const sola = await tam(contenido, '?w=1920&h=1080&dur=5&plano=detras');
  const cabeza = await tam({ ...contenido, 'persona.json': unaCara([0.45, 0.08, 0.1, 0.2, 1]) }, '?w=1920&h=1080&dur=5&plano=detras&caras=1');
  assert.ok(cabeza < sola, `it shrinks: ${cabeza} of ${sola}`);
  assert.ok(cabeza >= Math.floor(0.35 * sola), `never below 0.35: ${cabeza} of ${sola}`);

  const r = await abrirCapa(br, { 'content.json': { componente: 'palabra', variante: 'recorte' } }, '?w=1920&h=1080&dur=5');
  const b = await caja(r.page, 2.6);
  const huecos = await r.page.evaluate(([t, b]) => {
    window.render(t);
    const m = 20;
    const d = document.getElementById('c').getContext('2d').getImageData(b.x0 + m, b.y0 + m, b.x1 - b.x0 - 2 * m, b.y1 - b.y0 - 2 * m).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] === 0) n++;
    return n / (d.length / 4);
  }, [2.6, b]);
  assert.ok(huecos > 0.1, `the letters are holes in the plate: ${huecos}`);
  await r.cerrar();
});

test('cuenta counts from 10 at most and ends on its final word and plate; letrero lifts its darkness twice as fast', async () => {
  const o = await abrirCapa(br, { 'content.json': '{"componente": "cuenta", "numero": 12, "final": "¡Ya!"}' }, '?w=1920&h=1080&dur=5');
  const ver = (t) => o.page.evaluate((t) => window.textosEn(t).map((x) => x.t), t);
  assert.deepEqual(await ver(0.5), ['10', '10'], 'both halves of 10 before the first step');
  assert.deepEqual(await ver(4.3), ['¡Ya!', '¡Ya!'], 'the final word at the end');
  assert.ok(await cuantos(o.page, 4.3, [255, 59, 48]) > 1000, 'on the accent plate');
  assert.equal(await cuantos(o.page, 0.5, [255, 59, 48]), 0, 'the principal plate before');
  await o.page.evaluate(() => window.render(4.3));
  await o.page.locator('#c').screenshot({ path: shot('efecto-cuenta-final') });
  await o.cerrar();

  const l = await abrirCapa(br, { 'content.json': { componente: 'letrero' } }, '?w=1920&h=1080&dur=5');
  const esquina = async (t) => (await pixeles(l.page, t, 2, 2))[3];
  // One index for the darkness and the sign: the exit runs from 4.6 s to 5 s.
  const lleno = await esquina(3);
  assert.ok(lleno > 120, `the video darkened: ${lleno}`);
  const cuarto = await esquina(4.7);
  assert.ok(Math.abs(cuarto - lleno / 2) <= 3, `half lifted at a quarter of the exit: ${cuarto} of ${lleno}`);
  assert.equal(await esquina(4.8), 0, 'gone at half of it');
  const claros = await l.page.evaluate(() => {
    window.render(4.8);
    const d = document.getElementById('c').getContext('2d').getImageData(0, 0, 1920, 1080).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] >= 200 && d[i] >= 200) n++;
    return n;
  });
  assert.ok(claros > 500, `the sign still shows: ${claros} lit pixels`);
  await l.cerrar();
});

test('trazo from the left of a point in the right half; lluvia with one symbol; confetti and worn ink are the same every time', async () => {
  const o = await abrirCapa(br, { 'content.json': { componente: 'trazo', punto: '80, 30' } }, '?w=1920&h=1080&dur=5');
  const b = await caja(o.page, 3);
  const L = 0.34 * 1080;
  assert.ok(b.x1 < 0.8 * 1920 + 10, `nothing right of the point: ${JSON.stringify(b)}`);
  assert.ok(b.x0 < 0.8 * 1920 - 0.9 * L, 'it comes from the left');
  await o.page.locator('#c').screenshot({ path: shot('efecto-trazo-80-30') });
  await o.cerrar();

  const ll = await abrirCapa(br, { 'content.json': { componente: 'lluvia', simbolos: 'X' } }, '?w=1920&h=1080&dur=5');
  const teclas = await ll.page.evaluate(() => window.textosEn(2.5).map((x) => x.t));
  assert.ok(teclas.length > 5 && teclas.every((t) => t === 'X'), teclas.join(' '));
  await ll.cerrar();

  for (const contenido of [{ componente: 'palabra', variante: 'confeti' }, { componente: 'sello', texto: 'Aprobado' }]) {
    const p = await abrirCapa(br, { 'content.json': contenido }, '?w=960&h=540&dur=5');
    const a = await png(p.page, 1.1);
    await png(p.page, 3.3);
    assert.equal(await png(p.page, 1.1), a, contenido.componente);
    await p.cerrar();
  }
});
