// The capture of animated layers as the window prepares them: 5 s
// components of the style engine at 1920×1080 (titles and lower thirds
// taking turns) added to a project at once and drawn through the real
// program and its page (each layer loaded from the film preview server, its
// frames handed over and uploaded), with 1, 3 and 6 layers drawn at once and
// with the number the window chooses by itself; frames a second from the
// first frame stored to the last layer done. Beside it, the floor of that
// work in the same engine: the same component page drawing its frames alone
// (render(t) and the canvas drawn, nothing handed over). Goal: at least 30
// frames a second in WebKitGTK. Every engine the page tests run in.
//
//   node bench/capas.js        (run by `make bench`; BANCO_MOTORES=webkit for one engine)
const fs = require('node:fs');
const path = require('node:path');
const { lib, enCadaMotor, componente } = require('./motores');

const { startTolvane, testClip, until } = lib;
const SEGUNDOS = 5;
// BANCO_A_LA_VEZ=1,3 for other counts; 0 is the window's own choice.
const A_LA_VEZ = (process.env.BANCO_A_LA_VEZ || '1,3,6,0').split(',').map(Number).map((n) => n || null);

// Frames a second of the page at url drawing SEGUNDOS × 30 frames alone,
// each drawn whole before the next (a one-pixel read makes the engine
// rasterise what render(t) recorded).
async function piso(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.READY && typeof window.render === 'function');
  return page.evaluate(async (n) => {
    const lienzos = [...document.querySelectorAll('canvas')].sort((a, b) => b.width * b.height - a.width * a.height);
    const x = lienzos[0].getContext('2d');
    await window.render(0);
    const t0 = performance.now();
    for (let i = 0; i < n; i++) {
      await window.render(i / 30);
      x.getImageData(0, 0, 1, 1);
    }
    return n / ((performance.now() - t0) / 1000);
  }, SEGUNDOS * 30);
}

async function main() {
  const t = await startTolvane();
  try {
    const clip = testClip(t.ws, 'banco.mp4', '320x180', SEGUNDOS + 1);
    let ronda = 0;
    await enCadaMotor(t, async ({ motor, nombre, page }) => {
      const propio = await page.evaluate(() => F.layers.simultaneas());
      const cifras = [];
      let url = null;
      for (const n of A_LA_VEZ) {
        const capas = n || propio;
        await page.evaluate((k) => F.layers.simultaneas(k), capas);
        const srcs = Array.from({ length: capas }, (_, i) => componente(t.ws, `banco-${motor}-${++ronda}`,
          { componente: i % 2 ? 'tercio' : 'titulo', titulo: 'Banco ' + ronda, subtitulo: 'Tercio ' + ronda }));
        const hecho = await page.evaluate(async ({ clip, srcs, seg }) => {
          try {
            const made = await F.proyectos.create('Banco capas', [clip]);
            const P = (await F.proyectos.get(made.id)).project;
            const ops = srcs.map((src, i) => ({ op: 'add_layer', src, name: 'c' + i, from: 0, to: seg }));
            await F.proyectos.ops(made.id, ops, P.rev);
            const g = await F.proyectos.get(made.id);
            if (!g.layers || g.layers.length !== srcs.length) return { error: JSON.stringify(g).slice(0, 2000) };
            return { keys: g.layers.map((l) => l.key), url: g.layers[0].url };
          } catch (e) {
            return { error: String((e && e.message) || e) };
          }
        }, { clip, srcs, seg: SEGUNDOS });
        if (hecho.error) throw new Error('the project of the round: ' + hecho.error);
        url = url || hecho.url;
        const dir = (k) => path.join(t.ws, '.brenk', 'cache', 'capas', k);
        await until('the first frame', () => hecho.keys.some((k) => fs.existsSync(path.join(dir(k), 'f_00000.png'))), 120000);
        const t0 = Date.now();
        // Every layer done or failed; a failure is printed in the place of the figure.
        const hay = (k, f) => fs.existsSync(path.join(dir(k), f));
        await until('the layers settled', () => hecho.keys.every((k) => hay(k, 'done.json') || hay(k, 'error.json')), 1800000);
        const fallo = hecho.keys.find((k) => hay(k, 'error.json'));
        const fps = (capas * SEGUNDOS * 30 - 1) / ((Date.now() - t0) / 1000);
        cifras.push(`${capas} at once${n ? '' : ' (its own choice)'} ` + (fallo
          ? 'failed: ' + JSON.parse(fs.readFileSync(path.join(dir(fallo), 'error.json'), 'utf8')).error
          : fps.toFixed(1)));
        console.error(`${nombre}: ${cifras[cifras.length - 1]} frames/s`);
      }
      const suelo = await piso(page, url);
      console.log(`${nombre}: layer capture in frames/s: ${cifras.join(', ')}; the page drawing its frames alone ` +
        `${suelo.toFixed(1)} (goal ≥ 30 in WebKitGTK)`);
    });
  } finally {
    await t.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
