// The capture of animated layers in the browser: frames per second of a 5 s
// 1920×1080 "titulo" of the style engine drawn through the real program and
// its page (the layer loaded from the film preview server, each PNG asked of
// the bridge and uploaded), against the same browser encoding a blank
// 1920×1080 canvas to PNG in a loop. Goal: at least 0.5 of that rate.
// Chromium, and WebKitGTK (the window's engine) beside it.
//
//   node bench/capas.js        (run by `make bench`)
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const lib = require(path.join(root, 'tests', 'e2e', 'lib', 'tolvane'));
const { startTolvane, browser, openPage, listaParaProbar, testClip, until } = lib;
const MOTORES = lib.engines || ['chromium'];
const NOMBRES = { chromium: 'Chromium', webkit: 'WebKitGTK' };
const SEGUNDOS = 5;

// A style-engine title layer folder as the studio makes it, under its own name.
function capaTitulo(ws, nombre) {
  const dir = path.join(ws, 'Proyectos Claude', 'capas', nombre);
  fs.mkdirSync(path.join(dir, 'estilo'), { recursive: true });
  fs.copyFileSync(path.join(root, 'estilos', 'componente.html'), path.join(dir, 'index.html'));
  fs.copyFileSync(path.join(root, 'estilos', 'motor.js'), path.join(dir, 'motor.js'));
  fs.writeFileSync(path.join(dir, 'estilo', 'estilo.json'), JSON.stringify({ formato: 1, slug: 'banco', nombre: 'Banco' }));
  fs.writeFileSync(path.join(dir, 'content.json'), JSON.stringify({ componente: 'titulo', titulo: 'Banco de ' + nombre }));
  return 'Proyectos Claude/capas/' + nombre;
}

// Frames per second of the page's own PNG encoding of a blank canvas.
async function piso(page) {
  return page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 1920;
    c.height = 1080;
    c.getContext('2d').clearRect(0, 0, 1920, 1080);
    const t0 = performance.now();
    let n = 0;
    while (performance.now() - t0 < 3000) {
      c.toDataURL('image/png');
      n++;
    }
    return n / ((performance.now() - t0) / 1000);
  });
}

async function main() {
  const t = await startTolvane();
  try {
    const clip = testClip(t.ws, 'banco.mp4', '320x180', SEGUNDOS + 1);
    for (const m of MOTORES) {
      const b = await browser([], { engine: m });
      try {
        const o = await openPage(b, t.address);
        await listaParaProbar(o.page);
        const suelo = await piso(o.page);
        const src = capaTitulo(t.ws, 'banco-' + m);
        const marcas = await o.page.evaluate(async ({ clip, src, seg }) => {
          const made = await F.proyectos.create('Banco capas', [clip]);
          const P = (await F.proyectos.get(made.id)).project;
          const r = await F.proyectos.ops(made.id, [{ op: 'add_layer', src, from: 0, to: seg }], P.rev);
          return { pid: made.id, key: r.layers[0].key };
        }, { clip, src, seg: SEGUNDOS });
        const primero = await until('the first frame', () => fs.existsSync(path.join(t.ws, '.brenk', 'cache', 'capas', marcas.key, 'f_00000.png')), 60000)
          .then(() => Date.now());
        await until('the layer done', () => fs.existsSync(path.join(t.ws, '.brenk', 'cache', 'capas', marcas.key, 'done.json')), 600000);
        const fps = (SEGUNDOS * 30 - 1) / ((Date.now() - primero) / 1000);
        console.log(`${NOMBRES[m] || m}: capture ${fps.toFixed(1)} frames/s, blank canvas to PNG ${suelo.toFixed(1)}/s, ` +
          `ratio ${(fps / suelo).toFixed(2)} (goal ≥ 0.50)`);
        await o.ctx.close();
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
