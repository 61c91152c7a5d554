// The film page as the program makes it (the test program pagina_cine prints
// paginaPlan's page for a plan): its time model, surfaces, catalogue and
// dimensional pictures, titles, subtitles, progress bar and cuts, and the
// drawing engine's layers, keys, strokes, boxes, figures, labels and 3D
// world, the last through the fixture engine's runtime module. Each page is
// served from a folder of its own beside the fixture engine's library paths.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { root, fakes } = require('../lib/paths');
const { startTolvane, browser, openPage, shot, until, engine } = require('../lib/tolvane');
const { servirCarpeta } = require('../lib/archivos');

const motor = path.join(root, 'tests', 'styles', 'motor');
const carpetas = [];

// The page of a plan, as the program writes it.
function pagina(plan, tomas) {
  const r = spawnSync(path.join(fakes, 'pagina_cine'), { input: JSON.stringify({ plan, tomas }), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// A film folder with the page, its labels and the sample film's scripts, and
// the engine's library paths beside them.
async function servir(plan, { rotulos, tomas } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cine-'));
  carpetas.push(dir);
  fs.writeFileSync(path.join(dir, 'index.html'), pagina(plan, tomas));
  if (rotulos !== undefined) fs.writeFileSync(path.join(dir, 'rotulos.json'), JSON.stringify(rotulos));
  for (const f of ['pelicula.js', 'plaza.js', 'macro.js', 'vendedora.js', 'frases.json'])
    fs.copyFileSync(path.join(root, 'brenk_dimensional', f), path.join(dir, f));
  for (const d of ['core', 'node_modules']) fs.symlinkSync(path.join(motor, d), path.join(dir, d));
  const s = await servirCarpeta(dir);
  s.dir = dir;
  return s;
}

let br;
test.before(async () => { br = await browser(); });
test.after(async () => {
  await br.close();
  for (const d of carpetas) fs.rmSync(d, { recursive: true, force: true });
});

// A page opened and ready; cuadro(s) is the frame at s as a PNG data address.
async function abrir(servidor, opts = {}) {
  const o = await openPage(br, null, { viewport: { width: 960, height: 600 }, ...opts });
  await o.page.goto(servidor.url + 'index.html');
  await o.page.waitForFunction(() => window.READY === true, null, { timeout: 20000 });
  o.cuadro = (s) => o.page.evaluate((s) => {
    window.render(s);
    return document.querySelector('canvas[data-cine]').toDataURL('image/png');
  }, s);
  // The pixels near a colour in a rectangle of the frame at s.
  o.cuenta = (s, color, caja = null, tol = 40) => o.page.evaluate(({ s, color, caja, tol }) => {
    window.render(s);
    const c = document.querySelector('canvas[data-cine]');
    const [x, y, w, h] = caja || [0, 0, c.width, c.height];
    const d = c.getContext('2d').getImageData(x, y, w, h).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4)
      if (Math.abs(d[i] - color[0]) <= tol && Math.abs(d[i + 1] - color[1]) <= tol && Math.abs(d[i + 2] - color[2]) <= tol) n++;
    return n;
  }, { s, color, caja, tol });
  // The spread of the frame's brightness at s (0 for a flat frame).
  o.desvio = (s) => o.page.evaluate((s) => {
    window.render(s);
    const c = document.querySelector('canvas[data-cine]');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let suma = 0, cuad = 0, n = 0;
    for (let i = 0; i < d.length; i += 16) {
      const v = (d[i] + d[i + 1] + d[i + 2]) / 3;
      suma += v;
      cuad += v * v;
      n++;
    }
    return Math.sqrt(cuad / n - (suma / n) ** 2);
  }, s);
  return o;
}

const escena = (imagen, extra = {}) => ({ titulo: 'Una ' + imagen, texto: 'Cada mañana la plaza se despierta con el reloj.', imagen, segundos: 2, ...extra });
const original = (capas, extra = {}) => escena('original', { estilo: 'swiss-kinetic', fondo: '#203040', capas, texto: '', ...extra });
const plan = (escenas, extra = {}) => ({ titulo: 'Prueba', formato: '16:9', paleta: 'tinta', escenas, ...extra });
const CATALOGO = ['orbita', 'montanas', 'ciudad', 'naranja', 'ondas', 'reloj', 'barras', 'semilla'];
const DIMENSIONALES = ['plaza', 'cascara', 'gota', 'vendedora'];

test('the page is ready with the film length, keeps its aspect and draws every picture', async () => {
  const s = await servir(plan([...CATALOGO, ...DIMENSIONALES].map((i) => escena(i)), { paleta: 'coral' }));
  const o = await abrir(s);
  assert.equal(await o.page.evaluate(() => window.DUR), 24);
  assert.equal(await o.page.evaluate(() => window.render === window.seekTo), true);
  const caja = await o.page.evaluate(() => {
    const c = document.querySelector('canvas[data-cine]');
    const r = c.getBoundingClientRect();
    return [c.width, c.height, r.width / r.height, r.width <= innerWidth && r.height <= innerHeight];
  });
  assert.deepEqual(caja.slice(0, 2), [1920, 1080]);
  assert.ok(Math.abs(caja[2] - 16 / 9) < 0.01, 'kept to its aspect: ' + caja[2]);
  assert.equal(caja[3], true);
  const vistos = new Set();
  for (const [i, nombre] of [...CATALOGO, ...DIMENSIONALES].entries()) {
    const png = await o.cuadro(i * 2 + 1.2);
    assert.ok(!vistos.has(png), nombre + ' draws a picture of its own');
    vistos.add(png);
    assert.ok(await o.desvio(i * 2 + 1.2) > 8, nombre + ' is not blank');
    await o.page.screenshot({ path: shot('cine-' + nombre) });
  }
  assert.deepEqual(o.problems, []);
  await o.ctx.close();
  await s.close();
});

test('surfaces follow the format', async () => {
  for (const [formato, tam] of [['9:16', [1080, 1920]], ['1:1', [1920, 1080]], ['16:9', [1920, 1080]]]) {
    const s = await servir(plan([escena('reloj')], { formato }));
    const o = await abrir(s);
    const r = await o.page.evaluate(() => {
      const c = document.querySelector('canvas[data-cine]');
      const b = c.getBoundingClientRect();
      return [c.width, c.height, b.width / b.height];
    });
    assert.deepEqual(r.slice(0, 2), tam, formato);
    assert.ok(Math.abs(r[2] - tam[0] / tam[1]) < 0.01, formato + ' keeps its aspect');
    if (formato === '9:16') await o.page.screenshot({ path: shot('cine-vertical') });
    await o.ctx.close();
    await s.close();
  }
});

test('times before and after the film draw its ends, and frames are the same in any order', async () => {
  const caja = { tipo: 'rect', ancho: 200, alto: 120, color: '#ff3366', claves: [[0.2, -500, 0], [0.8, 500, 100]] };
  const figura = { tipo: 'stickman', x: 300, y: 300, alto: 320, gestos: [[0, -22, -39, 22, -39], [1, -10, -80, 30, -70, 1, 1, 1]] };
  const s = await servir(plan([original([caja, figura]), escena('barras'), escena('reloj')]));
  const o = await abrir(s);
  const x0 = await o.cuenta(0, [255, 51, 102], [960 - 500 - 100 - 4, 540 - 60 - 4, 208, 128], 10);
  assert.ok(x0 > 20000, 'the box stands at its first key at u 0: ' + x0);
  const margen = 123, y = 1080 - 60;
  const barra = [margen, y, 1920 - 2 * margen, 6];
  // After the end: the last shot at u 1, the whole bar gold.
  for (const t of [6, 9]) {
    const oro = await o.cuenta(t, [0xff, 0xcc, 0x65], barra, 12);
    assert.ok(oro > 0.9 * (1920 - 2 * margen - 36) * 6, 'the bar is gold at ' + t + ': ' + oro);
  }
  // Before the start: as u 0 of the first shot (the figure breathes with the second, so only the box is compared).
  assert.equal(await o.cuenta(-3, [255, 51, 102], null, 10), await o.cuenta(0, [255, 51, 102], null, 10));
  const nuevo = await abrir(s);
  const frescos = [];
  for (const t of [0.7, 3.1, 5.5]) frescos.push(await nuevo.cuadro(t));
  const desorden = [];
  for (const t of [5.5, 0.7, 3.1, 0.7, 5.5]) desorden.push([t, await o.cuadro(t)]);
  for (const [t, png] of desorden) assert.equal(png, frescos[[0.7, 3.1, 5.5].indexOf(t)], 'the frame at ' + t);
  await o.page.screenshot({ path: shot('cine-dibujo') });
  await o.ctx.close();
  await nuevo.ctx.close();
  await s.close();
});

test('subtitles, a single shot and the cut veil', async () => {
  const narrada = (texto, sinSubtitulos) => plan([original([{ tipo: 'elipse', ancho: 300, alto: 300, color: '#ffaa00' }], { texto })], { sinSubtitulos });
  const frase = 'Cada mañana la plaza se despierta con el reloj de la torre.';
  const cuadros = {};
  for (const [clave, p] of [['sin', narrada(frase, true)], ['vacia', narrada('', false)], ['con', narrada(frase, false)]]) {
    const s = await servir(p);
    const o = await abrir(s);
    cuadros[clave] = await o.cuadro(1);
    await o.ctx.close();
    await s.close();
  }
  assert.equal(cuadros.sin, cuadros.vacia, 'with sinSubtitulos the band is as without a text');
  assert.notEqual(cuadros.con, cuadros.vacia, 'a narrated moment shows its subtitle');

  const una = await servir(plan([escena('reloj', { segundos: 4 })]));
  const o1 = await abrir(una);
  assert.ok(await o1.desvio(0.01) > 8, 'no fade at the start of the only shot');
  const barra = [123, 1020, 1920 - 246, 6];
  const oro = (t) => o1.cuenta(t, [0xff, 0xcc, 0x65], barra, 12);
  const [a, b, c] = [await oro(0.5), await oro(2), await oro(4)];
  assert.ok(a < b && b < c, 'one segment filling: ' + [a, b, c]);
  assert.ok(c > 0.95 * (1920 - 246 - 12) * 6);
  await o1.ctx.close();
  await una.close();

  const dos = await servir(plan([escena('reloj'), escena('ondas')]));
  const o2 = await abrir(dos);
  assert.ok(await o2.desvio(2.01) < 3, 'the second shot fades in from the background');
  assert.ok(await o2.desvio(2.3) > 8);
  await o2.ctx.close();
  await dos.close();
});

test('texts cannot break the page: the markers and a closing script stay in the data', async () => {
  const base = plan([escena('reloj', { titulo: 'El reloj' })]);
  const marcas = plan([escena('reloj', { titulo: '/*DATOS*/ /*DIRECCION*/ </script>' })]);
  const a = pagina(base), b = pagina(marcas);
  const datos = (h) => h.slice(h.indexOf('const DATOS = '), h.indexOf('\n', h.indexOf('const DATOS = ')));
  assert.equal(a.replace(datos(a), ''), b.replace(datos(b), ''), 'only the data differ');
  assert.ok(!datos(b).includes('</script>') && datos(b).includes('\\u003c/script\\u003e'));
  const s = await servir(marcas);
  const o = await abrir(s);
  assert.equal(await o.page.evaluate(() => window.DUR), 2);
  assert.deepEqual(o.problems, []);
  await o.ctx.close();
  await s.close();
});

test('strokes, boxes and figures', async () => {
  const pluma = { id: 'pluma', capas: [{ tipo: 'elipse', y: -90, ancho: 40, alto: 40, color: '#2040ff' }] };
  const traza = { tipo: 'pieza', pieza: 'pluma', tinta: '#ff0000ff', hastaTrazo: 0.5, grosor: 8, claves: [[0, -600, 100], [1, 600, 100]] };
  const s = await servir({ ...plan([original([traza], { segundos: 4 })]), piezas: [pluma] });
  const o = await abrir(s);
  const rojo = [];
  for (const t of [0.4, 1, 2, 3, 4]) rojo.push(await o.cuenta(t, [255, 0, 0], null, 30));
  assert.ok(rojo[0] < rojo[1] && rojo[1] < rojo[2], 'the trace grows to the middle: ' + rojo);
  assert.equal(rojo[3], rojo[2], 'then stays');
  assert.equal(rojo[4], rojo[2]);
  await o.ctx.close();
  await s.close();

  // A box's lit top shows from above at top level; inside a piece it is flat.
  // (without luz, the lit top is the colour under #fff4: about (68, 68, 255))
  const caja = { tipo: 'caja', ancho: 400, alto: 300, fondo: 400, color: '#0000ff' };
  const techo = async (capas, piezas, elevacion) => {
    const sv = await servir({ ...plan([original(capas, { camara: [[0, 0, 0, 1, 0, elevacion]] })]), piezas });
    const ov = await abrir(sv);
    const n = await ov.cuenta(1, [68, 68, 255], null, 12);
    if (elevacion) await ov.page.screenshot({ path: shot('cine-caja') });
    await ov.ctx.close();
    await sv.close();
    return n;
  };
  assert.ok(await techo([caja], undefined, 30) > 5000, 'the lit top from above');
  assert.equal(await techo([caja], undefined, 0), 0, 'looked at level, the top is edge on');
  assert.equal(await techo([{ tipo: 'pieza', pieza: 'p' }], [{ id: 'p', capas: [caja] }], 30), 0, 'flat inside a piece');

  // A figure without gestures rests with its hands at (±22, −39) hundredths of its height.
  const sf = await servir(plan([original([{ tipo: 'stickman', alto: 400, luz: '#00ff00', color: '#0000ff' }])]));
  const of = await abrir(sf);
  for (const lado of [-1, 1]) {
    const x = 960 + lado * 88, y = 540 - 156;
    assert.ok(await of.cuenta(0.5, [0, 255, 0], [x - 2, y - 2, 5, 5], 40) >= 20, 'a hand at ' + lado * 22);
  }
  await of.page.screenshot({ path: shot('cine-figura') });
  await of.ctx.close();
  await sf.close();
});

test('labels come from rotulos.json on each load, and a wrong count stops the page', async () => {
  const rotulo = { tipo: 'texto', texto: 'PLAN', alto: 160, color: '#ffffff' };
  const s = await servir(plan([original([rotulo])]), { rotulos: ['PRIMERO'] });
  const o = await abrir(s);
  const primero = await o.cuadro(1);
  fs.writeFileSync(path.join(s.dir, 'rotulos.json'), JSON.stringify(['OTRO MÁS LARGO']));
  await o.page.reload();
  await o.page.waitForFunction(() => window.READY === true, null, { timeout: 20000 });
  const otro = await o.cuadro(1);
  assert.notEqual(otro, primero, 'the edited label shows on the next load');
  const directo = await servir(plan([original([{ ...rotulo, texto: 'OTRO MÁS LARGO' }])]), { rotulos: [null] });
  const od = await abrir(directo);
  assert.equal(await od.cuadro(1), otro, 'as if the plan said it');
  await od.ctx.close();
  await directo.close();

  fs.writeFileSync(path.join(s.dir, 'rotulos.json'), JSON.stringify(['UNO', 'DE MÁS']));
  await o.page.reload();
  await o.page.waitForFunction(() => window.READY === false, null, { timeout: 20000 });
  // (WebKitGTK's reporter does not see a module's failed start)
  if (engine === 'chromium') await until('the labels error', () => o.problems.some((p) => p.includes('Revisa los rótulos')), 20000);
  await o.ctx.close();
  await s.close();
});

test('the 3D world draws volumes of every material, and only when a shot has them', async () => {
  const perfil = [[-1, 1], [-1, -0.2], [0, -1], [1, -0.2], [1, 1]];
  const capas = [
    { tipo: 'caja', perfil, x: -450, y: 50, ancho: 300, alto: 300, fondo: 200, color: '#d9a066', material: 'piedra', claves: [[0, -450, 50], [1, -300, 50]] },
    { tipo: 'esfera', x: 0, y: 0, ancho: 260, alto: 260, color: '#c0c8d0', material: 'metal' },
    { tipo: 'cilindro', x: 420, y: 40, ancho: 200, alto: 320, color: '#a0522d', material: 'madera', inclinacion: 15 },
    { tipo: 'stickman', x: 150, y: 260, alto: 260 },
  ];
  const p = plan([original(capas, { estilo: 'brenk-dimensional', fondo: '#88aacc', segundos: 4, camara: [[0, 0, 0, 1, 10, 12], [1, 0, 0, 1.2, -10, 12]] })]);
  const s = await servir(p);
  const o = await abrir(s);
  assert.ok(s.pedidos.includes('/core/runtime/physical-world.js'), 'the runtime loads');
  const a = await o.cuadro(0.8), b = await o.cuadro(3.2);
  assert.notEqual(a, b, 'the shot moves between u 0.2 and 0.8');
  assert.equal(await o.cuadro(0.8), a, 'and draws the same frame twice');
  assert.ok(await o.desvio(0.8) > 8, 'not blank');
  // The volumes cover the plain background.
  const fondo = await o.cuenta(0.8, [0x88, 0xaa, 0xcc], null, 6);
  assert.ok(fondo < 0.9 * 1920 * 1080, 'volumes drawn over the background: ' + fondo);
  await o.cuadro(0.8);
  await o.page.screenshot({ path: shot('cine-3d') });
  assert.deepEqual(o.problems, []);
  await o.ctx.close();
  await s.close();

  const plano = await servir(plan([original([{ tipo: 'rect', ancho: 100, alto: 100 }], { estilo: 'brenk-dimensional' })]));
  const op = await abrir(plano);
  assert.ok(!plano.pedidos.some((r) => r.startsWith('/core/runtime/')), 'no volumes, no runtime: ' + plano.pedidos);
  await op.ctx.close();
  await plano.close();
});

test('the fixture renderer turns a page of every kind into a video', { skip: engine !== 'chromium' && 'the renderer drives Chromium itself' }, async () => {
  const capas3d = [{ tipo: 'esfera', ancho: 300, alto: 300, material: 'metal' }, { tipo: 'caja', y: 200, ancho: 900, alto: 60, fondo: 500 }];
  const p = plan([
    escena('orbita', { segundos: 1 }),
    escena('plaza', { segundos: 1 }),
    original([{ tipo: 'stickman', alto: 300 }, { tipo: 'texto', texto: 'Hola', y: -300, alto: 90 }], { segundos: 1, estilo: 'teded-editorial-cutout' }),
    original(capas3d, { segundos: 1, estilo: 'brenk-dimensional' }),
  ], { formato: '9:16' });
  const s = await servir(p, { rotulos: [null] });
  await s.close();
  fs.writeFileSync(path.join(s.dir, 'brenk.json'), JSON.stringify({ engine: 'explainer-video', title: 'Prueba', duration: 4, size: '180x320', fps: 4, output: 'out/pelicula.mp4' }));
  for (const d of ['core', 'node_modules']) fs.unlinkSync(path.join(s.dir, d));
  execFileSync('node', [path.join(motor, 'render.mjs')], {
    cwd: s.dir,
    env: { ...process.env, LIB: motor, MOTOR_PLAYWRIGHT: path.join(root, 'tests', 'e2e', 'node_modules', 'playwright-core') },
    stdio: 'pipe',
  });
  const info = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', path.join(s.dir, 'out', 'pelicula.mp4')], { encoding: 'utf8' }));
  const video = info.streams.find((x) => x.codec_type === 'video');
  assert.deepEqual([video.width, video.height], [180, 320]);
  assert.ok(Math.abs(Number(info.format.duration) - 4) < 0.5, info.format.duration);
});

test('the program\'s preview server serves the page with the engine\'s library, and its bridge reports a page that never gets ready', async () => {
  const t = await startTolvane({}, {}, { motor: true });
  try {
    const escribir = (id, p, rotulos) => {
      const dir = path.join(t.ws, 'Proyectos Claude', id);
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, 'index.html'), pagina(p));
      fs.writeFileSync(path.join(dir, 'rotulos.json'), JSON.stringify(rotulos));
    };
    const capas = [{ tipo: 'esfera', ancho: 300, alto: 300, material: 'metal' }, { tipo: 'texto', texto: 'Hola', y: -300, alto: 90 }];
    escribir('Volumenes', plan([original(capas, { estilo: 'brenk-dimensional' })]), [null]);
    escribir('Rotulos-de-mas', plan([original(capas, { estilo: 'brenk-dimensional' })]), ['uno', 'dos']);
    const o = await openPage(br, null);
    await o.page.goto(t.base + '/catalogos.js');
    // The preview server shows one film at a time: each is asked for in turn.
    // Every message of its bridge until it is ready or reports the READY wait.
    const oir = async (id) => {
      const res = await fetch(t.base + '/api/films/' + id, { headers: { 'X-Token': t.token } });
      const { previewUrl } = await res.json();
      return o.page.evaluate((url) => new Promise((ok) => {
        const origin = new URL(url).origin;
        const vistos = [];
        const fr = document.createElement('iframe');
        window.addEventListener('message', (ev) => {
          if (ev.source !== fr.contentWindow || ev.origin !== origin || !ev.data || !['ready', 'error'].includes(ev.data.type)) return;
          vistos.push({ type: ev.data.type, text: ev.data.text, dur: ev.data.dur });
          if (ev.data.type === 'ready' || /window\.READY/.test(ev.data.text)) ok(vistos);
        });
        fr.src = url;
        document.body.appendChild(fr);
      }), previewUrl);
    };
    const bien = await oir('Volumenes');
    assert.deepEqual(bien.map((m) => m.type), ['ready'], JSON.stringify(bien));
    assert.equal(bien[0].dur, 2);
    const mal = await oir('Rotulos-de-mas');
    // (WebKitGTK does not report a module's failed start to the page's error handler)
    if (engine === 'chromium') assert.ok(mal.some((m) => /Revisa los rótulos/.test(m.text)), JSON.stringify(mal));
    assert.equal(mal[mal.length - 1].text, 'La película no marcó window.READY en 15 s (¿falta una fuente o imagen?).');
    await o.ctx.close();
  } finally {
    await t.stop();
  }
});
