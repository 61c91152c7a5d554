// The gallery of the user's own pictures and videos on the real layer page,
// in its eight arrangements, in this run's engine.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { browser, shot } = require('../lib/tolvane');
const { abrirCapa, cerrarCapas, pixeles, mascaraPNG, cajaOpaca, guardarEscena } = require('../lib/capa');

let br;
test.before(async () => { br = await browser(); });
test.afterEach(cerrarCapas);
test.after(async () => { await br.close(); });

// A picture made by ffmpeg: its test pattern at w × h.
function foto(w, h) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'foto-'));
  const f = path.join(dir, 'f.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=s=${w}x${h}`, '-frames:v', '1', f]);
  const datos = fs.readFileSync(f);
  fs.rmSync(dir, { recursive: true, force: true });
  return datos;
}

const MATERIAL = {
  'material/a.png': foto(320, 180), 'material/b.png': foto(180, 320),
  'material/lista.json': { version: 1, elementos: [{ img: 'material/a.png', w: 320, h: 180, video: true }, { img: 'material/b.png', w: 180, h: 320 }, { texto: 'Un titular que se lee' }] },
};
const CARA = { cada: 1 / 6, caras: Array.from({ length: 40 }, () => [[0.42, 0.24, 0.16, 0.14, 1]]), topes: [], mascaras: 0 };
const VARIANTES = ['pila', 'fila', 'orbita', 'carrusel', 'abanico', 'muro', 'corte', 'fichas'];

const abrir = (archivos, query) => {
  const m = /w=(\d+)&h=(\d+)/.exec(query);
  return abrirCapa(br, archivos, query, { viewport: { width: Number(m[1]) / 4, height: Number(m[2]) / 4 }, init: [guardarEscena] });
};

test('every gallery arrangement, with material and with samples, in three formats: no page error; screenshots for review', async () => {
  for (const variante of VARIANTES) {
    for (const [w, h] of [[1920, 1080], [1080, 1920], [1080, 1080]]) {
      for (const conMaterial of [true, false]) {
        const o = await abrir({ 'content.json': { componente: 'galeria', variante }, 'persona.json': CARA, ...(conMaterial ? MATERIAL : {}) },
          `?w=${w}&h=${h}&dur=5&caras=1`);
        for (const t of [0, 0.4, 1, 2, 3.5, 4.99]) await o.page.evaluate((t) => window.render(t), t);
        if (w !== h) {
          await o.page.evaluate(() => window.render(3.5));
          await o.page.locator('#c').screenshot({ path: shot(`galeria-${variante}-${conMaterial ? 'material' : 'muestras'}-${w}x${h}`) });
        }
        const caja = await cajaOpaca(o.page, 3.5);
        assert.ok(caja.x1 > caja.x0, `${variante} ${w}x${h} draws`);
        // The material's pictures load; without it, only the missing list fails.
        assert.deepEqual(o.problems.filter((x) => conMaterial || !/404/.test(x)), [], `${variante} ${w}x${h}`);
        await o.cerrar();
      }
    }
  }
});

test('"orbita" repeats two pictures until five pieces circle the head; an unknown arrangement is "fichas"', async () => {
  const dos = { ...MATERIAL, 'material/lista.json': { version: 1, elementos: MATERIAL['material/lista.json'].elementos.slice(0, 2) } };
  const o = await abrir({ 'content.json': { componente: 'galeria', variante: 'orbita' }, ...dos }, '?w=1920&h=1080&dur=5');
  assert.equal(await o.page.evaluate(() => window.__escena.piezasGaleria), 5);
  await o.cerrar();
  const x = await abrir({ 'content.json': { componente: 'galeria', variante: 'otra' } }, '?w=1920&h=1080&dur=5');
  assert.equal(await x.page.evaluate(() => window.__escena.variante), 'fichas');
});

test('with masks, the pieces behind the person are hidden where the mask is opaque', async () => {
  const W = 1080, H = 1920;
  const persona = { ...CARA, mascaras: 1 };
  const archivos = (mascara) => ({
    'content.json': { componente: 'galeria', variante: 'corte' }, 'persona.json': persona,
    ...(mascara ? { 'mascara/a_00000.png': mascaraPNG(W, H, W / 2, 0.25 * H, 0.2 * W) } : {}),
  });
  const sin = await abrir(archivos(false), `?w=${W}&h=${H}&dur=5&caras=1`);
  const antes = await pixeles(sin.page, 3, W / 2 - 5, 0.25 * H - 5, 10, 10);
  assert.ok(antes.some((v, i) => i % 4 === 3 && v > 200), 'the page covers the middle without a mask');
  await sin.cerrar();
  const con = await abrir(archivos(true), `?w=${W}&h=${H}&dur=5&caras=1`);
  const despues = await pixeles(con.page, 3, W / 2 - 5, 0.25 * H - 5, 10, 10);
  assert.ok(despues.every((v, i) => i % 4 !== 3 || v === 0), 'cut out where the person is');
});
