// The dynamic texts on the real layer page: the spoken words of
// palabras.json in seven forms around the speaker, in this run's engine.
const test = require('node:test');
const assert = require('node:assert/strict');
const { browser, shot } = require('../lib/tolvane');
const { abrirCapa, cerrarCapas, pixeles, mascaraPNG, cajaOpaca, guardarEscena } = require('../lib/capa');

let br;
test.before(async () => { br = await browser(); });
test.afterEach(cerrarCapas);
test.after(async () => { await br.close(); });

const abrir = (archivos, query) => {
  const m = /w=(\d+)&h=(\d+)/.exec(query);
  return abrirCapa(br, { 'content.json': { componente: 'dinamico' }, ...archivos }, query,
    { viewport: { width: Number(m[1]) / 4, height: Number(m[2]) / 4 }, init: [guardarEscena] });
};

// What the scene laid out: per group its form, words, times and pieces.
const plan = (page) => page.evaluate(() => window.__escena.dinamico.grupos.map((x) => ({
  forma: x.forma, palabras: x.g.p.map((w) => w.w).join(' '), t0: x.g.t0, t1: x.g.t1, fin: x.fin, hasta: x.hasta,
  bloque: x.bloque, neon: x.piezas.some((p) => p.neon),
  piezas: x.piezas.map((p) => ({ t: p.texto, x: p.x, y: p.y, px: p.px, w: p.w, capa: p.capa, impacto: p.impacto })),
})));
const visibles = (page, t) => page.evaluate((t) => window.__escena.dinamico.visibles(t).map((x) => x.k), t);

// Face data: the same face in every sample, or a face that moves.
const unaCara = (cara, n = 60, mascaras = 0) => ({ cada: 1 / 6, caras: Array.from({ length: n }, () => [cara]), topes: [], mascaras });

// Word groups in the format the studio writes: [words, impact, form, phrase, line, strong, zone].
function grupos(lista, { desde = 0.2, largo = 1.4 } = {}) {
  return {
    version: 1,
    grupos: lista.map(([texto, i, e, fr, l = 0, f = false, z = ''], k) => {
      const t0 = desde + k * largo, ws = texto.split(' '), paso = (largo - 0.2) / ws.length;
      const g = { t0, t1: t0 + largo - 0.1, p: ws.map((w, j) => ({ w, t0: t0 + j * paso, t1: t0 + (j + 1) * paso })), i, e, fr };
      if (f) g.f = true;
      if (l) g.l = l;
      if (z) g.z = z;
      return g;
    }),
  };
}

test('without palabras.json the six sample groups show, one per sixth of the layer', async () => {
  const o = await abrir({}, '?w=1080&h=1920&dur=6');
  const p = await plan(o.page);
  assert.deepEqual(p.map((g) => g.palabras), ['Así se ven', 'tus textos', 'DINÁMICOS', 'sin tapar', 'la cara', 'alrededor']);
  for (const [k, g] of p.entries()) {
    assert.ok(Math.abs(g.t0 - (k + 0.1)) < 1e-9 && Math.abs(g.t1 - (k + 0.95)) < 1e-9, `group ${k} spans its sixth`);
  }
  // The two cascade lines are one block, both on until the second ends.
  assert.equal(p[3].bloque, 3);
  assert.equal(p[4].bloque, 3);
  assert.equal(p[3].fin, p[4].t1);
  for (const [t, k] of [[0.5, 0], [1.5, 1], [2.5, 2], [5.5, 5]]) assert.ok((await visibles(o.page, t)).includes(k), `group ${k} at ${t}`);
  assert.deepEqual(await visibles(o.page, 4.5), [3, 4], 'the block holds its first line');
  const caja = await cajaOpaca(o.page, 0.9);
  assert.ok(caja.x1 > caja.x0, 'the first group draws');
  await o.page.evaluate(() => window.render(0.9));
  await o.page.locator('#c').screenshot({ path: shot('dinamico-muestra-1080x1920') });
  // The missing palabras.json is the one failed load.
  assert.deepEqual(o.problems.filter((x) => !/404/.test(x)), []);
});

test('without face data the forms that need a head fall back; "arriba" goes to 6 % of the height', async () => {
  const palabras = grupos([
    ['detrás de ti', 1, 'detras', 0], ['un anillo aquí', 1, 'anillo', 1], ['junto a la cara', 3, 'cara', 2],
    ['otra vez detrás', 2, 'apilado', 3], ['y detrás', 1, 'detras', 4], ['arriba del todo', 0, 'abajo', 5, 0, false, 'arriba'],
    ['en arco', 1, 'arco', 6, 0, false, 'arriba'],
  ]);
  for (const [w, h] of [[1080, 1920], [1920, 1080]]) {
    const o = await abrir({ 'palabras.json': palabras }, `?w=${w}&h=${h}&dur=11`);
    const p = await plan(o.page);
    assert.deepEqual(p.map((g) => g.forma), ['apilado', 'arco', 'abajo', 'apilado', 'abajo', 'abajo', 'abajo'], `${w}x${h}`);
    for (const g of p.slice(5)) {
      const top = Math.min(...g.piezas.map((x) => x.y - 0.84 * x.px));
      assert.ok(Math.abs(top - 0.06 * h) < 4, `${g.palabras} at the top: ${top}`);
    }
    assert.deepEqual(o.problems, []);
    await o.cerrar();
  }
});

test('cascade blocks, big lines never in a row, flat exits cut by the next group', async () => {
  const palabras = grupos([
    ['una frase', 1, 'cascada', 0, 0, true], ['que baja', 1, 'cascada', 0, 1, true], ['en tres', 1, 'cascada', 0, 2, true],
    ['otra frase', 0, 'cascada', 1, 0], ['sin fuerza', 0, 'cascada', 1, 1],
    ['y plana', 1, 'apilado', 2], ['luego más', 1, 'apilado', 3],
  ], { largo: 1 });
  const o = await abrir({ 'palabras.json': palabras, 'content.json': { componente: 'dinamico', entrada: 'voz' } }, '?w=1080&h=1920&dur=8');
  const p = await plan(o.page);
  assert.deepEqual(p.map((g) => g.bloque), [0, 0, 0, 3, 3, -1, -1]);
  assert.equal(p[0].fin, p[2].t1, 'the block stays until its last line ends');
  // Sizes: strong lines are big unless the line before is; a block with no strong line ends big.
  const grande = p.slice(0, 5).map((g) => g.piezas[0].px);
  assert.ok(grande[0] > grande[1] && grande[2] > grande[1], `big, small, big: ${grande}`);
  assert.ok(grande[4] > grande[3], `no strong line: the last is big: ${grande}`);
  // The first apilado fades flat and is gone as the next group comes in.
  assert.ok(p[5].hasta <= p[6].t0 - 0.02 + 1e-9, 'cut at the next start');
  const sola = await visibles(o.page, p[6].t0 + 0.01);
  assert.deepEqual(sola, [6]);
  assert.deepEqual(o.problems, []);
});

test('"sobria" neither drifts nor tilts and is 0.85 of the size; "brillo" "no" never draws neon', async () => {
  const palabras = grupos(Array.from({ length: 8 }, (_, k) => [`palabra fuerte ${k}`, 1, k % 2 ? 'abajo' : 'cascada', k, 0, true]));
  const medir = async (contenido) => {
    const o = await abrir({ 'palabras.json': palabras, 'content.json': { componente: 'dinamico', ...contenido } }, '?w=1080&h=1920&dur=12');
    const p = await plan(o.page);
    // Two frames while the second group stays: equal when nothing drifts.
    const a = await o.page.evaluate(() => { window.render(2.7); return document.getElementById('c').toDataURL(); });
    const b = await o.page.evaluate(() => { window.render(2.85); return document.getElementById('c').toDataURL(); });
    await o.cerrar();
    return { p, quieto: a === b };
  };
  const media = await medir({ brillo: 'si' });
  const sobria = await medir({ intensidad: 'sobria', brillo: 'no' });
  assert.ok(media.p.some((g) => g.neon), 'brillo si draws neon');
  assert.ok(!sobria.p.some((g) => g.neon), 'brillo no never does');
  assert.ok(!media.quieto, 'media drifts');
  assert.ok(sobria.quieto, 'sobria stays still');
  const r = sobria.p[1].piezas.find((x) => x.impacto).px / media.p[1].piezas.find((x) => x.impacto).px;
  assert.ok(Math.abs(r - 0.85) < 0.01, `size factor ${r}`);
});

test('with a face and masks: the word behind is hidden by the person and rises; words beside the face follow it; a low block moves under the chin', async () => {
  const W = 1080, H = 1920;
  const cara = [0.4, 0.22, 0.2, 0.13, 1];
  const disco = { x: 0.5 * W, y: 0.25 * H, r: 0.2 * W };
  const mascara = mascaraPNG(W, H, disco.x, disco.y, disco.r);
  const persona = unaCara(cara, 80, 1);
  const palabras = grupos([['ENORME', 0, 'detras', 0, 0, true], ['mira esto', 1, 'cara', 1], ['abajo del todo', 1, 'abajo', 2]], { largo: 2 });
  const o = await abrir({ 'palabras.json': palabras, 'persona.json': persona, 'mascara/a_00000.png': mascara }, `?w=${W}&h=${H}&dur=6&caras=1`);
  const p = await plan(o.page);
  assert.deepEqual(p.map((g) => g.forma), ['detras', 'cara', 'abajo']);
  const imp = p[0].piezas.find((x) => x.impacto);
  assert.equal(imp.capa, 0, 'drawn behind the person');
  // Inside the disc of the mask nothing of the word shows; beside it, it does.
  const y = imp.y - 0.3 * imp.px;
  assert.ok(Math.hypot(0, y + 20 - disco.y) < disco.r && imp.x < disco.x - 10 && imp.x + imp.w > disco.x + 10, 'the probe lies on the word and the person');
  const dentro = await pixeles(o.page, 1.2, disco.x - 10, y, 20, 20);
  assert.ok(dentro.every((v, i) => i % 4 !== 3 || v === 0), 'cut out where the person is');
  const fuera = await cajaOpaca(o.page, 1.2);
  assert.ok(fuera.x1 - fuera.x0 > 0.3 * W, 'the word shows on both sides');
  // As it appears it rises: its top lower at its start than a moment later.
  const alto0 = (await cajaOpaca(o.page, 0.3)).y0, alto1 = (await cajaOpaca(o.page, 1.2)).y0;
  assert.ok(alto0 > alto1 + 5, `rises: ${alto0} then ${alto1}`);
  // Words beside the face are beside it, not over it.
  const fc = { x: cara[0] * W, y: cara[1] * H, w: cara[2] * W, h: cara[3] * H };
  for (const x of p[1].piezas) assert.ok(x.x + x.w <= fc.x + 1 || x.x >= fc.x + fc.w - 1, `${x.t} beside the face`);
  // The low block keeps clear of the face.
  const top = Math.min(...p[2].piezas.map((x) => x.y - 0.84 * x.px));
  assert.ok(top >= fc.y + fc.h || Math.max(...p[2].piezas.map((x) => x.y)) <= fc.y, 'clear of the face');
  await o.page.evaluate(() => window.render(1.2));
  await o.page.locator('#c').screenshot({ path: shot('dinamico-detras-1080x1920') });
  assert.deepEqual(o.problems, []);
});

test('words beside the face move with it', async () => {
  const W = 1920, H = 1080;
  const caras = Array.from({ length: 60 }, (_, i) => [[0.3 + 0.004 * i, 0.25, 0.12, 0.22, 1]]);
  const palabras = grupos([['te sigo', 1, 'cara', 0]], { desde: 0.5, largo: 3 });
  const o = await abrir({ 'palabras.json': palabras, 'persona.json': { cada: 1 / 6, caras, topes: [], mascaras: 0 } }, `?w=${W}&h=${H}&dur=5&caras=1`);
  const [g] = await plan(o.page);
  assert.equal(g.forma, 'cara');
  const a = await cajaOpaca(o.page, 1.5), b = await cajaOpaca(o.page, 3);
  const movio = 0.9 * 0.004 * W * (3 - 1.5) * 6;
  assert.ok(Math.abs(b.x0 - a.x0 - movio) < 0.25 * movio + 4, `moved ${b.x0 - a.x0}, the face ${movio / 0.9}`);
});

test('every form and entrance over a minute of groups in three formats: no page error, same t same pixels; screenshots for review', async () => {
  const formas = ['cascada', 'abajo', 'arco', 'anillo', 'cara', 'detras', 'apilado'];
  const lista = Array.from({ length: 40 }, (_, k) => [['esto se ve', 'muy bien dicho', 'ahora mismo', 'y otra cosa más'][k % 4], k % 3, formas[k % 7], k, 0, k % 2 === 0]);
  const palabras = grupos(lista, { desde: 0.1, largo: 1.5 });
  const persona = unaCara([0.42, 0.2, 0.16, 0.12, 1], 400, 1);
  for (const [w, h] of [[1920, 1080], [1080, 1920], [1080, 1080]]) {
    for (const entrada of ['mixta', 'latigazo', 'curva', 'rebote', 'escala']) {
      const o = await abrir({
        'palabras.json': palabras, 'persona.json': persona, 'mascara/a_00000.png': mascaraPNG(w, h, 0.5 * w, 0.35 * h, 0.15 * Math.min(w, h)),
        'content.json': { componente: 'dinamico', entrada, intensidad: entrada === 'rebote' ? 'intensa' : 'media' },
      }, `?w=${w}&h=${h}&dur=61&caras=1`);
      await o.page.evaluate(() => { for (let t = 0; t < 61; t += 0.25) window.render(t); });
      const a = await o.page.evaluate(() => { window.render(12.34); return document.getElementById('c').toDataURL(); });
      await o.page.evaluate(() => window.render(40));
      const b = await o.page.evaluate(() => { window.render(12.34); return document.getElementById('c').toDataURL(); });
      assert.equal(a, b, `${entrada} ${w}x${h}: same t, same pixels`);
      if (entrada === 'mixta') {
        for (const t of [1.0, 4.6, 6.2, 9.2]) {
          await o.page.evaluate((t) => window.render(t), t);
          await o.page.locator('#c').screenshot({ path: shot(`dinamico-${w}x${h}-${String(t).replace('.', '_')}`) });
        }
      }
      assert.deepEqual(o.problems, [], `${entrada} ${w}x${h}`);
      await o.cerrar();
    }
  }
});
