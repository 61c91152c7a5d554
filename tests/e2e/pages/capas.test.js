// Animated layers end to end: the real programs make a project and a layer;
// without the interface nothing draws them and the export refuses; with the
// interface open the page captures every pending layer through the film
// preview server and the export shows it. Fixture pages show how a capture
// fails, and that a failed layer waits for "Reintentar".
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, until, listaParaProbar, testClip, brenkEn, engine } = require('../lib/tolvane');
const { root, motor } = require('../lib/paths');

let t;
let b;

test.before(async () => {
  t = await startTolvane();
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// brenk on the program's folders: its JSON answer and its exit code.
const brenk = (...args) => brenkEn(t, ...args);
const cache = (key) => path.join(t.ws, '.brenk', 'cache', 'capas', key);
// The grey bytes of a 320×180 frame of a video at t.
function grey(video, at) {
  return execFileSync('ffmpeg', ['-v', 'error', '-ss', String(at), '-i', video, '-frames:v', '1', '-vf', 'scale=320:180',
    '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], { maxBuffer: 1 << 24 });
}
// The mean difference of two grey frames in the rows from y0 to y1.
function bandDiff(a, b2, y0, y1) {
  let sum = 0;
  for (let i = y0 * 320; i < y1 * 320; i++) sum += Math.abs(a[i] - b2[i]);
  return sum / ((y1 - y0) * 320);
}
// The RGBA pixels of a PNG, a file or its bytes.
function rgbaOf(png) {
  const from = Buffer.isBuffer(png) ? ['-f', 'png_pipe', '-i', '-'] : ['-i', png];
  return execFileSync('ffmpeg', ['-v', 'error', ...from, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'],
    { input: Buffer.isBuffer(png) ? png : undefined, maxBuffer: 1 << 24 });
}
// A layer folder of the work folder with a page of its own.
function layerPage(name, script) {
  const dir = path.join(t.ws, 'Proyectos Claude', 'capas', name);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'index.html'), `<!doctype html><html><head><meta charset="utf-8"><title>${name}</title></head><body><script>${script}</script></body></html>`);
  return 'Proyectos Claude/capas/' + name;
}
const addLayer = (pid, src, from, to) => brenk('proyecto', 'ops', pid, '--json',
  JSON.stringify([{ op: 'add_layer', src, name: path.basename(src), from, to }]));

test('a layer is drawn only while the interface is open, and the export shows it', async () => {
  const clip = path.join(t.ws, testClip(t.ws, 'seis.mp4', '320x180', 6));
  const p = brenk('proyecto', 'nuevo', clip, '--nombre', 'Seis');
  assert.equal(p.code, 0, JSON.stringify(p.out));
  const pid = p.out.id;
  const capa = brenk('capa', 'nueva', pid, '--desde', '1', '--hasta', '3');
  assert.equal(capa.code, 0, JSON.stringify(capa.out));
  assert.equal(capa.out.capa.name, 'Animación');

  // No page open: nothing draws it.
  const sin = brenk('exportar', pid);
  assert.equal(sin.code, 1);
  assert.match(sin.out.error, /la animación «Animación» todavía no tiene sus fotogramas/);
  const espera = brenk('capa', 'estado', pid, '--esperar', '2');
  assert.equal(espera.code, 0);
  assert.equal(espera.out.capas.length, 1);
  const st = espera.out.capas[0];
  assert.equal(st.ready, false);
  assert.equal(st.frames, 60);
  assert.equal(st.key.length, 24);
  const base = brenk('fotograma', 'proyecto:' + pid, '--t', '2');
  assert.equal(base.code, 0, JSON.stringify(base.out));

  // The page open in the browser draws it.
  const o = await openPage(b, t.address);
  try {
    await listaParaProbar(o.page);
    await until('done.json', () => fs.existsSync(path.join(cache(st.key), 'done.json')), 90000);
    const done = JSON.parse(fs.readFileSync(path.join(cache(st.key), 'done.json'), 'utf8'));
    assert.equal(done.frames, 60);
    for (let i = 0; i < 60; i++) assert.ok(fs.existsSync(path.join(cache(st.key), `f_${String(i).padStart(5, '0')}.png`)), 'frame ' + i);
    assert.equal(brenk('capa', 'estado', pid).out.capas[0].ready, true);
    // The page hears of it with its next state.
    await o.page.waitForFunction((pid) => F.layers.pending(pid).length === 0 && !F.layers.queue.busy, pid);
    assert.deepEqual(o.problems, []);
  } finally {
    await o.ctx.close();
  }

  // The title shows in its band at 2 s and is gone at 4 s.
  const exp = brenk('exportar', pid);
  assert.equal(exp.code, 0, JSON.stringify(exp.out));
  const out = path.join(t.ws, exp.out.archivo);
  const at2 = bandDiff(grey(out, 2), grey(clip, 2), 70, 110), at4 = bandDiff(grey(out, 4), grey(clip, 4), 70, 110);
  assert.ok(at2 > 3, 'the title at 2 s');
  assert.ok(at4 < 3, 'nothing at 4 s');
});

test('capture failures become the layer\'s error and wait for a retry; several layers are drawn at once', async () => {
  const clip = testClip(t.ws, 'dos.mp4', '320x180', 2);
  const pid = brenk('proyecto', 'nuevo', path.join(t.ws, clip), '--nombre', 'Fallos').out.id;
  const listo = 'window.DUR=0.5;window.render=function(t){};window.READY=true;';
  const lienzo = 'var c=document.createElement("canvas");c.width=320;c.height=180;document.body.appendChild(c);';
  // A picture of another site on the canvas: the page cannot hand it over.
  const foto = execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=red:size=8x8', '-frames:v', '1', '-f', 'image2pipe', '-c:v', 'png', '-']);
  const ajeno = http.createServer((req, res) => { res.writeHead(200, { 'Content-Type': 'image/png' }); res.end(foto); });
  await new Promise((r) => ajeno.listen(0, '127.0.0.1', r));
  test.after(() => ajeno.close());
  const otroSitio = lienzo + 'var f=new Image();f.onload=function(){c.getContext("2d").drawImage(f,0,0);' + listo + '};' +
    'f.src="http://127.0.0.1:' + ajeno.address().port + '/foto.png";';
  for (const [src, from, to] of [
    [layerPage('primera', lienzo + listo), 0, 0.5],
    [layerPage('la-segunda', lienzo + listo), 0.5, 1],
    [layerPage('sin-lienzo', listo), 0, 0.5],
    [layerPage('otro-sitio', otroSitio), 0, 0.5],
    [layerPage('lenta', lienzo + 'window.DUR=0.5;window.render=function(){return new Promise(function(){});};window.READY=true;'), 0, 0.5],
    [layerPage('nunca', lienzo + 'window.render=function(){};'), 0, 0.5],
  ]) assert.equal(addLayer(pid, src, from, to).code, 0);

  const o = await openPage(b, null);
  try {
    await fallos(o, pid);
  } finally {
    await o.ctx.close();
  }
});

async function fallos(o, pid) {
  const pedidos = [];
  o.page.on('request', (r) => {
    const m = /\/api\/layer-frames\/([0-9a-f]{24})\/(\w+)$/.exec(r.url());
    if (m) pedidos.push({ key: m[1], what: m[2], body: r.method() === 'POST' ? JSON.parse(r.postData()) : null });
  });
  await o.page.goto(t.address);
  await listaParaProbar(o.page);
  // The most capture frames the page held at once.
  await o.page.evaluate(() => {
    window.__capturas = 0;
    setInterval(() => { window.__capturas = Math.max(window.__capturas, document.querySelectorAll('iframe.capa-captura').length); }, 20);
  });
  const estado = () => brenk('capa', 'estado', pid).out.capas;
  const byName = (list) => Object.fromEntries(list.map((s) => [s.name, s]));
  await until('every layer settled', () => estado().every((s) => s.ready || s.error), 120000);
  const s = byName(estado());
  assert.equal(s.primera.ready, true);
  assert.equal(s['la-segunda'].ready, true);
  assert.equal(s['sin-lienzo'].error, 'la capa no dibuja en un <canvas>');
  assert.equal(s['otro-sitio'].error, 'la capa no dibuja en un <canvas>');
  assert.equal(s.lenta.error, 'la capa no respondió a tiempo');
  assert.equal(s.nunca.error, 'La película no marcó window.READY en 15 s (¿falta una fuente o imagen?).');

  // Layers at once as the window chose them (one in WebKitGTK, else one per
  // five cores up to three), never more; each closed once it is whole.
  const capturas = await o.page.evaluate(() => window.__capturas);
  const cupo = await o.page.evaluate(() => F.layers.simultaneas());
  assert.equal(cupo, engine === 'webkit' ? 1 : Math.max(1, Math.min(3, Math.floor(os.cpus().length / 5))));
  assert.ok(capturas >= Math.min(2, cupo) && capturas <= cupo, 'capture frames at once: ' + capturas + ' of ' + cupo);
  const at = (key, what) => pedidos.findIndex((p) => p.key === key && p.what === what);
  for (const k of [s.primera.key, s['la-segunda'].key]) assert.ok(at(k, 'done') > at(k, '14'), JSON.stringify(pedidos.map((p) => p.what)));

  // A failed layer is not tried again by itself; "Reintentar" draws it again.
  const intentos = (key) => pedidos.filter((p) => p.key === key && p.what === 'done' && p.body.error).length;
  assert.equal(intentos(s['sin-lienzo'].key), 1);
  await o.page.evaluate(() => F.api('/api/projects', { json: { name: 'otro', srcs: [] } }));
  await o.page.evaluate(() => F.poll(true));
  assert.equal(intentos(s['sin-lienzo'].key), 1);
  assert.equal((await o.page.evaluate((pid) => F.layers.failedFor(pid).map((j) => j.name), pid)).sort().join(),
    'lenta,nunca,otro-sitio,sin-lienzo');
  await o.page.evaluate((k) => F.layers.retry(k), s['sin-lienzo'].key);
  await until('the second attempt', () => intentos(s['sin-lienzo'].key) === 2);
  assert.ok(pedidos.some((p) => p.key === s['sin-lienzo'].key && p.body && p.body.retry === true));
}

// The frames of an export of pid, decoded: RGB bytes of every frame.
function exportFrames(pid) {
  const exp = brenk('exportar', pid);
  assert.equal(exp.code, 0, JSON.stringify(exp.out));
  return execFileSync('ffmpeg', ['-v', 'error', '-i', path.join(t.ws, exp.out.archivo), '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { maxBuffer: 1 << 28 });
}

test('frames handed over as pixels are stored as the page\'s own PNGs would be, and so is the export', async () => {
  const clip = testClip(t.ws, 'medio.mp4', '320x180', 1);
  const pid = brenk('proyecto', 'nuevo', path.join(t.ws, clip), '--nombre', 'Pixeles').out.id;
  // Half-transparent stripes of sixteen alphas, as a 2D canvas draws them,
  // over a block of every colour value at 90 alphas a frame (all 256 in
  // three frames), so that every premultiplied value the canvas can hold is
  // handed over: the halves that engines round apart among them.
  assert.equal(addLayer(pid, layerPage('velos', 'var c=document.createElement("canvas");c.width=320;c.height=180;' +
    'document.body.appendChild(c);var x=c.getContext("2d");window.DUR=0.5;window.render=function(t){x.clearRect(0,0,320,180);' +
    'for(var i=0;i<16;i++){x.fillStyle="rgba("+(i*16)+",90,"+(255-i*16)+","+((i+t*30)%16/15)+")";x.fillRect(i*20,0,20,180);}' +
    'var f=Math.round(t*30),d=x.createImageData(256,90);for(var y=0;y<90;y++)for(var v=0;v<256;v++){var o=(y*256+v)*4;' +
    'd.data[o]=v;d.data[o+1]=255-v;d.data[o+2]=(v*7)&255;d.data[o+3]=(y+90*f)%256;}x.putImageData(d,0,90);};' +
    'window.READY=true;'), 0, 0.5).code, 0);
  const subidas = [];
  const o = await openPage(b, null);
  try {
    o.page.on('request', (r) => {
      if (/\/api\/layer-frames\/[0-9a-f]{24}\/\d+/.test(r.url())) subidas.push(new URL(r.url()).search);
    });
    await o.page.goto(t.address);
    await listaParaProbar(o.page);
    const st = await until('the layer ready', () => {
      const c = brenk('capa', 'estado', pid).out.capas[0];
      return (c.ready || c.error) && c;
    }, 90000);
    assert.equal(st.ready, true, st.error);
    await until('every upload seen', () => subidas.length === 15);
    // WebKitGTK's getImageData is not its PNG's: there the canvas goes premultiplied.
    const forma = engine === 'webkit' ? '?w=320&h=180&alfa=premultiplicada' : '?w=320&h=180';
    assert.ok(subidas.every((q) => q === forma), JSON.stringify(subidas));
    const conPixeles = exportFrames(pid);

    // Each frame stored holds the pixels of the page's own PNG of its
    // moment, the one the window uploaded before.
    const url = (await o.page.evaluate(async (pid) => (await F.proyectos.get(pid)).layers, pid))[0].url;
    await o.page.goto(url);
    await o.page.waitForFunction(() => window.READY && typeof window.render === 'function');
    const propios = [];
    // Channels where the page's getImageData differs from its PNG.
    let aparte = 0;
    for (let i = 0; i < 15; i++) {
      const own = await o.page.evaluate((t) => {
        window.render(t);
        const c = document.querySelector('canvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let s = '';
        for (let k = 0; k < d.length; k += 8192) s += String.fromCharCode.apply(null, d.subarray(k, k + 8192));
        return { png: c.toDataURL('image/png'), px: btoa(s) };
      }, i / 30);
      propios.push(Buffer.from(own.png.slice(own.png.indexOf(',') + 1), 'base64'));
      const suyo = rgbaOf(propios[i]);
      const px = Buffer.from(own.px, 'base64');
      for (let k = 0; k < px.length; k++) if (px[k] !== suyo[k]) aparte++;
      assert.ok(rgbaOf(path.join(cache(st.key), `f_${String(i).padStart(5, '0')}.png`)).equals(suyo), 'frame ' + i);
    }
    // WebKitGTK rounds the halves of its getImageData otherwise than its
    // PNG (each by one level), Chromium alike: the frames above hold the PNG's.
    if (engine === 'webkit') assert.ok(aparte > 100, 'getImageData apart from the PNG: ' + aparte);
    else assert.equal(aparte, 0);
    // The same frames uploaded as the page's PNGs, as the route still
    // takes them: the export's frames do not change.
    await o.page.goto(t.address);
    await listaParaProbar(o.page);
    for (let i = 0; i < 15; i++) {
      const r = await o.page.evaluate(async ({ key, i, b64 }) => {
        const bin = atob(b64);
        const bytes = new Uint8Array(bin.length);
        for (let k = 0; k < bin.length; k++) bytes[k] = bin.charCodeAt(k);
        return F.api('/api/layer-frames/' + key + '/' + i, { method: 'PUT', headers: { 'Content-Type': 'image/png' }, body: bytes });
      }, { key: st.key, i, b64: propios[i].toString('base64') });
      assert.equal(r.ok, true);
    }
    assert.ok(conPixeles.equals(exportFrames(pid)), 'the export\'s frames');
  } finally {
    await o.ctx.close();
  }
});

test('a titulo of the style engine in a style of defaults is captured with its white plate', async () => {
  const clip = testClip(t.ws, 'titulo.mp4', '320x180', 2);
  const pid = brenk('proyecto', 'nuevo', path.join(t.ws, clip), '--nombre', 'Título').out.id;
  const dir = path.join(t.ws, 'Proyectos Claude', 'capas', 'titulo-motor');
  fs.mkdirSync(path.join(dir, 'estilo'), { recursive: true });
  fs.copyFileSync(path.join(root, 'estilos', 'componente.html'), path.join(dir, 'index.html'));
  fs.copyFileSync(motor, path.join(dir, 'motor.js'));
  fs.writeFileSync(path.join(dir, 'estilo', 'estilo.json'), JSON.stringify({ formato: 1, slug: 'prueba', nombre: 'Prueba' }));
  fs.writeFileSync(path.join(dir, 'content.json'), JSON.stringify({ componente: 'titulo', titulo: 'Hola' }));
  assert.equal(addLayer(pid, 'Proyectos Claude/capas/titulo-motor', 0, 2).code, 0);
  // Half-transparent stripes in a WebGL canvas of straight (not premultiplied) alpha.
  assert.equal(addLayer(pid, layerPage('rayas-gl', 'var c=document.createElement("canvas");c.width=320;c.height=180;' +
    'document.body.appendChild(c);var g=c.getContext("webgl",{premultipliedAlpha:false});window.DUR=1.5;' +
    'window.render=function(t){g.enable(g.SCISSOR_TEST);for(var x=0;x<320;x+=8){var a=((x/8+Math.round(t*30))%40)/39;' +
    'g.scissor(x,0,8,180);g.clearColor(x/320,1-x/320,0.4,a);g.clear(g.COLOR_BUFFER_BIT);}};window.READY=true;'), 0, 1.5).code, 0);

  const o = await openPage(b, t.address);
  let st;
  try {
    await listaParaProbar(o.page);
    st = await until('the layers ready', () => {
      const c = brenk('capa', 'estado', pid).out.capas;
      return c.every((x) => x.ready || x.error) && c;
    }, 90000);
    for (const c of st) assert.equal(c.ready, true, c.name + ': ' + c.error);
    // Each frame stored holds the pixels of the page's own PNG of its moment.
    const urls = await o.page.evaluate(async (pid) => (await F.proyectos.get(pid)).layers.map((l) => l.url), pid);
    for (const [k, c] of st.entries()) {
      await o.page.goto(urls[k]);
      await o.page.waitForFunction(() => window.READY && typeof window.render === 'function');
      const own = await o.page.evaluate(() => {
        window.render(1);
        return document.querySelector('canvas').toDataURL('image/png');
      });
      assert.ok(rgbaOf(path.join(cache(c.key), 'f_00030.png')).equals(rgbaOf(Buffer.from(own.slice(own.indexOf(',') + 1), 'base64'))),
        c.name + ': the frame at 1 s is the page\'s own');
    }
  } finally {
    await o.ctx.close();
  }
  // The frame at 1 s: a plate of opaque white pixels on a transparent frame.
  const rgba = rgbaOf(path.join(cache(st[0].key), 'f_00030.png'));
  let white = 0;
  let clear = 0;
  for (let i = 0; i < rgba.length; i += 4) {
    if (rgba[i + 3] === 255 && rgba[i] > 240 && rgba[i + 1] > 240 && rgba[i + 2] > 240) white++;
    if (rgba[i + 3] === 0) clear++;
  }
  const px = rgba.length / 4;
  assert.ok(white > px * 0.01, 'white plate pixels: ' + white);
  assert.ok(clear > px * 0.5, 'transparent pixels: ' + clear);
});
