// The component layer page in Chromium: what it loads before the first
// frame, and that a frame depends on t alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { root } = require('../lib/paths');
const { browser, shot } = require('../lib/tolvane');
const { abrirCapa, pixeles } = require('../lib/capa');

// The bytes of a white PNG 2 (i + 1) pixels wide, so the test can tell masks apart.
function mascara(dir, i) {
  const archivo = path.join(dir, `m${i}.png`);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `color=c=white:s=${2 * (i + 1)}x2`, '-frames:v', '1', archivo]);
  return fs.readFileSync(archivo);
}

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
  const hecha = fs.mkdtempSync(path.join(os.tmpdir(), 'mascaras-'));
  for (let i = 0; i < 10; i++) {
    const nombre = `mascara/a_${String(i).padStart(5, '0')}.png`;
    archivos[nombre] = i === 4 ? 'no es una imagen' : mascara(hecha, i);
  }
  fs.rmSync(hecha, { recursive: true, force: true });
  const o = await abrir(archivos, '?w=320&h=180&caras=1');
  const anchos = await o.page.evaluate(() => window.__escena.mascaras.map((m) => m.naturalWidth));
  assert.deepEqual(anchos, [2, 4, 6, 8, 8, 12, 14, 16, 18, 20]);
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
