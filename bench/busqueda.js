// Time from a seek in the Editor's preview to its frame on screen, for the
// first seek after a project opens against a later one (the floor: the same
// seek once the page and the media are settled), in every engine the page
// tests run in. The clip is what a phone or a camera gives: 1080p at 30
// frames per second in H.264 with AAC sound, 40 s long, a keyframe every 2 s;
// every seek lands 1.5 s after a keyframe, so that each asks the decoder for
// the same work (45 frames from the keyframe).
//
// The first seek is made as soon as the opened project's video holds its
// first frame, in a page just loaded; the later ones after the page has been
// quiet for a while. The frame counts once the engine presents a frame of the
// new time (requestVideoFrameCallback); the playhead and the time written
// after it are timed as well, to the second animation frame after them.
// Medians of the rounds, in milliseconds.
//
//   node bench/busqueda.js        (run by `make bench`)
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');
const lib = require(path.join(root, 'tests', 'e2e', 'lib', 'tolvane'));
const { startTolvane, browser, openPage, listaParaProbar, apiEn } = lib;
const MOTORES = lib.engines || ['chromium'];
const NOMBRES = { chromium: 'Chromium', webkit: 'WebKitGTK' };

const ABRIR = 4;         // pages opened, each with its first seek
const LUEGO = 6;         // later seeks in the last page
const SEGUNDOS = 40;
const GOP = 2;           // seconds between keyframes

const mediana = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
const ms = (v) => (v == null ? '-' : Math.round(v) + ' ms');

// The clip in the work folder's imported videos, its path relative to it.
function clip(ws) {
  const dir = path.join(ws, 'Videos importados');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=30', '-f', 'lavfi', '-i', 'sine=frequency=440',
    '-t', String(SEGUNDOS), '-shortest', '-ac', '2', '-c:v', 'libx264', '-preset', 'veryfast', '-g', String(30 * GOP), '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', path.join(dir, 'banco-1080.mp4')]);
  return 'Videos importados/banco-1080.mp4';
}

// A page on the Editor with the project open, its video holding a frame.
async function abrir(b, t, pid) {
  const p = await openPage(b, null, { viewport: { width: 1440, height: 900 } });
  await p.page.addInitScript((pid) => {
    try {
      localStorage.setItem('brenk.equipoVisto', '1');
      localStorage.setItem('brenk.tab', 'editor');
      localStorage.setItem('brenk.project', pid);
    } catch (e) { /* a frame of another origin */ }
  }, pid);
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.waitForFunction((pid) => F.ed.state.P && F.ed.state.P.id === pid && F.ed.player.main().readyState >= 2, pid, { timeout: 120000 });
  return p;
}

// One seek to `to` through the player: milliseconds to the presented frame
// of that time, and to the second animation frame after the playhead moved.
function buscar(page, to) {
  return page.evaluate((to) => new Promise((done) => {
    const v = F.ed.player.main();
    const cab = document.querySelector('#edCabezal');
    const antes = cab ? cab.style.left : '';
    const t0 = performance.now();
    const r = { cuadro: null, cabezal: null };
    const acabar = () => { if (r.cuadro != null && r.cabezal != null) done(r); };
    const cb = (now, m) => {
      if (Math.abs(m.mediaTime - to) < 0.1) { r.cuadro = performance.now() - t0; acabar(); } else v.requestVideoFrameCallback(cb);
    };
    v.requestVideoFrameCallback(cb);
    const mira = () => {
      if (cab && cab.style.left === antes) { requestAnimationFrame(mira); return; }
      requestAnimationFrame(() => requestAnimationFrame(() => { r.cabezal = performance.now() - t0; acabar(); }));
    };
    requestAnimationFrame(mira);
    F.ed.seek(to);
  }), to);
}

// The page left quiet: a second of animation frames with none longer than 50 ms.
async function quieta(page) {
  for (let i = 0; i < 60; i++) {
    const peor = await page.evaluate(() => new Promise((done) => {
      let prev = performance.now();
      let max = 0;
      const fin = prev + 1000;
      const paso = (n) => {
        max = Math.max(max, n - prev);
        prev = n;
        if (n < fin) requestAnimationFrame(paso); else done(max);
      };
      requestAnimationFrame(paso);
    }));
    if (peor < 50) return;
  }
}

async function medir(nombre, b, t, pid) {
  const primeras = [];
  const luego = [];
  // Seeks 1.5 s after a keyframe, far from the one before.
  const destinos = [21.5, 7.5, 31.5, 13.5, 37.5, 3.5, 25.5, 17.5];
  for (let i = 0; i < ABRIR; i++) {
    const { page, ctx } = await abrir(b, t, pid);
    primeras.push(await buscar(page, destinos[i % destinos.length]));
    if (i === ABRIR - 1) {
      for (let j = 0; j < LUEGO; j++) {
        await quieta(page);
        luego.push(await buscar(page, destinos[(i + 1 + j) % destinos.length]));
      }
    }
    await ctx.close();
  }
  const m = (l, k) => mediana(l.map((x) => x[k]));
  console.log('%s, 1080p H.264 clip of %d s: first seek after the project opens: frame on screen %s, playhead moved %s; ' +
    'a later seek (the floor): frame %s, playhead %s (goal: the first frame within 1 s of the seek); first seeks %s',
  nombre, SEGUNDOS, ms(m(primeras, 'cuadro')), ms(m(primeras, 'cabezal')), ms(m(luego, 'cuadro')), ms(m(luego, 'cabezal')),
  primeras.map((x) => Math.round(x.cuadro)).join(', '));
}

async function main() {
  const t = await startTolvane();
  try {
    const made = await apiEn(t, 'POST', '/api/projects', { name: 'Banco de búsqueda', srcs: [clip(t.ws)] });
    for (const m of MOTORES) {
      const b = await browser([], { engine: m });
      try {
        await medir(NOMBRES[m] || m, b, t, made.id);
      } finally {
        await b.close();
      }
    }
  } finally {
    await t.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
