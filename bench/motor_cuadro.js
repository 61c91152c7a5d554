// Cost of one frame of the style engine: render(t) of each component type
// on its layer page, against encoding that same canvas to PNG in the same
// page (what the capture does with every frame), at 1920×1080 and
// 1080×1920, in every engine the page tests run in. The goal: a frame costs
// at most its PNG encode (a ratio of 1.0 or less).
// Each figure is the median of its rounds, in milliseconds.
//
//   node bench/motor_cuadro.js        (run by `make bench`)
//   node bench/motor_cuadro.js letrero   (only the types whose name holds the word)
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const lib = require(path.join(root, 'tests', 'e2e', 'lib', 'tolvane'));
const { abrirCapa, cerrarCapas, VARIANTES_PALABRAS, VARIANTES_PANELES, VARIANTES_FONDOS } = require(path.join(root, 'tests', 'e2e', 'lib', 'capa'));
const MOTORES = lib.engines || ['chromium'];
const NOMBRES = { chromium: 'Chromium', webkit: 'WebKitGTK' };

const TIPOS = [
  { componente: 'titulo', titulo: 'Una idea en pocas palabras', subtitulo: 'Y lo que la explica', antetitulo: 'Nuevo' },
  { componente: 'tercio' },
  { componente: 'caja', etiqueta: 'Ojo' },
  { componente: 'cta', despues: 'Siguiendo', detalle: '¿Te gustó?' },
  { componente: 'dato', numero: '1.500', etiqueta: 'personas' },
  ...VARIANTES_PALABRAS,
  ...VARIANTES_PANELES,
  ...VARIANTES_FONDOS,
];
const TAMANOS = [[1920, 1080], [1080, 1920]];
const VUELTAS = 15;
const DUR = 5;

// The medians of render(t) and of the PNG encode over times across the layer.
function medir(page) {
  return page.evaluate(({ vueltas, dur }) => {
    const c = document.getElementById('c');
    const mediana = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const pintar = [], codificar = [];
    for (let v = 0; v < vueltas; v++) {
      const t = 0.2 + (dur - 0.4) * v / (vueltas - 1);
      let t0 = performance.now();
      window.render(t);
      c.getContext('2d').getImageData(0, 0, 1, 1);
      pintar.push(performance.now() - t0);
      t0 = performance.now();
      c.toDataURL('image/png');
      codificar.push(performance.now() - t0);
    }
    return [mediana(pintar), mediana(codificar)];
  }, { vueltas: VUELTAS, dur: DUR });
}

const nombre = (c) => c.componente + (c.variante ? ' ' + c.variante : '');
const SOLO = process.argv[2] || '';

async function main() {
  for (const motor of MOTORES) {
    const br = await lib.browser([], { engine: motor });
    console.log(`${NOMBRES[motor] || motor}: render(t) against the PNG encode of its frame (ms, ratio; goal ≤ 1.0)`);
    let peor = 0;
    try {
      for (const contenido of TIPOS.filter((c) => nombre(c).includes(SOLO))) {
        const celdas = [];
        for (const [w, h] of TAMANOS) {
          const o = await abrirCapa(br, { 'content.json': contenido }, `?w=${w}&h=${h}&dur=${DUR}`, { viewport: { width: w / 4, height: h / 4 } });
          const [p, c] = await medir(o.page);
          await o.cerrar();
          peor = Math.max(peor, p / c);
          celdas.push(`${w}×${h} ${p.toFixed(2)} / ${c.toFixed(2)} = ${(p / c).toFixed(2)}`);
        }
        console.log(`  ${nombre(contenido).padEnd(20)} ${celdas.join('   ')}`);
      }
    } finally {
      await cerrarCapas();
      await br.close();
    }
    console.log(`  worst ratio ${peor.toFixed(2)}${peor <= 1 ? '' : '  (over the goal)'}`);
  }
}

main().catch((err) => { console.error(err); process.exit(1); });
