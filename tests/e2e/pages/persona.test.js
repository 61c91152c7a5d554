// Person analysis for real: the program installs the analyser's packages
// from a loopback copy of the registry, the page's driver prepares a layer
// that goes behind the person, and the vision packages find the astronaut's
// face and silhouette in every frame of a clip where the portrait slides
// across grey. Chromium runs them on SwiftShader's WebGL 2.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, until, listaParaProbar, shot, brenkEn, engine } = require('../lib/tolvane');
const { registro, clipRetrato, centroCara, cajaRetrato } = require('../lib/analisis');

let t;
let b;
let reg;
// WebKitGTK runs the same analysis in the real window (tests/webview), where
// its software WebGL is what the person's window has; here it would only
// double the suite's longest minutes.
const enVentana = engine === 'webkit' && 'the window test runs it in WebKitGTK';

test.before(async () => {
  if (enVentana) return;
  reg = await registro();
  t = await startTolvane({}, { BRENK_MEDIAPIPE_URL: reg.url });
  b = await browser(['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist']);
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
  if (reg) reg.close();
});

const brenk = (...args) => brenkEn(t, ...args);
const cache = (key) => path.join(t.ws, '.brenk', 'cache', 'persona', key);
const n5 = (i) => String(i).padStart(5, '0');

// A project over a clip of the sliding portrait with one plain layer behind
// the person from 0 to `hasta`; its id, the layer's id and its folder.
function proyectoDetras(nombre, secs, hasta) {
  const dir = path.join(t.ws, 'Videos importados');
  fs.mkdirSync(dir, { recursive: true });
  const clip = clipRetrato(path.join(dir, nombre + '.mp4'), secs);
  const p = brenk('proyecto', 'nuevo', clip, '--nombre', nombre);
  assert.equal(p.code, 0, JSON.stringify(p.out));
  const capa = brenk('capa', 'nueva', p.out.id, '--desde', '0', '--hasta', String(hasta));
  assert.equal(capa.code, 0, JSON.stringify(capa.out));
  const lid = capa.out.capa.id;
  const ops = brenk('proyecto', 'ops', p.out.id, '--json', JSON.stringify([{ op: 'set_layer', id: lid, plano: 'detras' }]));
  assert.equal(ops.code, 0, JSON.stringify(ops.out));
  return { pid: p.out.id, lid, dir: path.join(t.ws, capa.out.capa.dir) };
}
function personaDe(pid) {
  const st = brenk('capa', 'estado', pid);
  assert.equal(st.code, 0, JSON.stringify(st.out));
  return st.out.capas[0].persona;
}
// A grey PNG's bytes, w × h.
function gris(png, w, h) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', png, '-vf', `scale=${w}:${h}`, '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
    { maxBuffer: 1 << 24 });
}

test('a layer behind the person is analysed frame by frame: faces, masks, head tops, cut-outs', { skip: enVentana }, async () => {
  const { pid, dir } = proyectoDetras('retrato', 2, 2);
  const per = personaDe(pid);
  assert.equal(per.modo, 'persona');
  assert.equal(per.frames, 60);
  const o = await openPage(b, t.address);
  try {
    await listaParaProbar(o.page);
    await until('the analysis to finish', () => fs.existsSync(path.join(cache(per.key), 'done.json')) ||
      fs.existsSync(path.join(cache(per.key), 'error.json')), 280000);
    assert.ok(!fs.existsSync(path.join(cache(per.key), 'error.json')),
      fs.existsSync(path.join(cache(per.key), 'error.json')) && fs.readFileSync(path.join(cache(per.key), 'error.json'), 'utf8'));
    await o.page.waitForFunction((pid) => F.persona.pending(pid).length === 0 && !F.persona.busy, pid);
    await o.page.screenshot({ path: shot('persona-analizada') });
    assert.equal(await o.page.$$eval('iframe.persona-analizador', (l) => l.length), 0, 'the frame is removed');
    assert.deepEqual(o.problems.filter((p) => !/Failed to load resource/.test(p)), []);
  } finally {
    await o.ctx.close();
  }
  const capa = JSON.parse(fs.readFileSync(path.join(cache(per.key), 'capa.json'), 'utf8'));
  assert.equal(capa.caras.length, 60);
  assert.equal(capa.topes.length, 60);
  const W = 640, H = 360;
  let dentro = 0, fuera = 0;
  for (let i = 0; i < 60; i++) {
    const [cx, cy] = centroCara(i);
    const f = capa.caras[i][0];
    assert.ok(f, 'a face in sample ' + i);
    assert.ok(capa.caras[i].length <= 3);
    const fx = f[0] + f[2] / 2, fy = f[1] + f[3] / 2;
    assert.ok(Math.abs(fx - cx) < 0.04 && Math.abs(fy - cy) < 0.04, `sample ${i}: face at ${fx},${fy}, expected ${cx},${cy}`);
    assert.ok(typeof capa.topes[i] === 'number' && capa.topes[i] < f[1], `sample ${i}: head top ${capa.topes[i]} above ${f[1]}`);
    assert.ok(fs.existsSync(path.join(cache(per.key), `r_${n5(i)}.png`)), 'cut-out matte ' + i);
    if (i % 10) continue;
    const m = gris(path.join(cache(per.key), `m_${n5(i)}.png`), W, H);
    const [bx, , bw] = cajaRetrato(i);
    let si = 0, ni = 0, so = 0, no = 0;
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const v = m[y * W + x] / 255;
        if (x >= bx * W && x < (bx + bw) * W) { si += v; ni++; } else { so += v; no++; }
      }
    }
    dentro += si / ni / 6;
    fuera += so / no / 6;
  }
  assert.ok(dentro > 0.4, 'the masks cover the portrait: ' + dentro);
  assert.ok(fuera < 0.05, 'and little of the grey: ' + fuera);
  assert.equal(fs.readFileSync(path.join(dir, 'persona.json'), 'utf8'), fs.readFileSync(path.join(cache(per.key), 'capa.json'), 'utf8'));
});

test('moving the layer\'s end analyses only the new samples', { skip: enVentana }, async () => {
  const { pid, lid } = proyectoDetras('retrato3', 3, 2);
  const o = await openPage(b, t.address);
  const pedidos = [];
  o.page.on('request', (r) => {
    const m = /\/api\/persona\/([0-9a-f]{24})\/cuadro\/(\d+)/.exec(r.url());
    if (m) pedidos.push([m[1], Number(m[2])]);
  });
  try {
    await listaParaProbar(o.page);
    const antes = personaDe(pid);
    await until('the first analysis', () => fs.existsSync(path.join(cache(antes.key), 'done.json')), 280000);
    const ops = brenk('proyecto', 'ops', pid, '--json', JSON.stringify([{ op: 'set_layer', id: lid, to: 2.5 }]));
    assert.equal(ops.code, 0, JSON.stringify(ops.out));
    const despues = personaDe(pid);
    assert.notEqual(despues.key, antes.key);
    assert.equal(despues.frames, 75);
    await until('the second analysis', () => fs.existsSync(path.join(cache(despues.key), 'done.json')), 280000);
    const nuevos = pedidos.filter(([k]) => k === despues.key).map(([, i]) => i);
    assert.ok(nuevos.length > 0 && nuevos.length <= 15, 'only the new samples: ' + nuevos.length);
    assert.ok(nuevos.every((i) => i >= 60), 'no old index: ' + nuevos.join(','));
  } finally {
    await o.ctx.close();
  }
});
