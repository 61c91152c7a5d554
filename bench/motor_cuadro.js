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

// The dynamic texts at their heaviest moments: words whipped in with their
// trails, a ring of letters turning in, a stacked title's plate opening; one
// group over a face, times inside those moments.
const CARA = { cada: 1 / 6, caras: Array.from({ length: 40 }, () => [[0.42, 0.22, 0.16, 0.12, 1]]), topes: [], mascaras: 0 };
function unGrupo(e, texto, i) {
  const ws = texto.split(' ');
  return { version: 1, grupos: [{ t0: 0.5, t1: 4.5, i, e, fr: 0, f: true, p: ws.map((w, j) => ({ w, t0: 0.5 + 0.35 * j, t1: 0.85 + 0.35 * j })) }] };
}
// The frames of a capture at 30 per second through each stretch, in order
// (the first frame of a word also paints its letters' pictures).
const enTramos = (desdes, largo) => desdes.flatMap((d) => Array.from({ length: Math.ceil(30 * largo) }, (_, k) => d + k / 30));
const DINAMICOS = [
  { componente: 'dinamico', variante: 'latigazo', _palabras: unGrupo('abajo', 'esto se ve bien', 1), _tiempos: enTramos([0.48, 0.83, 1.18], 0.17) },
  { componente: 'dinamico', variante: 'anillo', _palabras: unGrupo('anillo', 'alrededor de la cabeza', 0), _tiempos: enTramos([0.45, 0.7, 4.5], 0.25) },
  { componente: 'dinamico', variante: 'apilado', _palabras: unGrupo('apilado', 'mira esto ahora', 2), _tiempos: enTramos([1.14, 1.25, 1.32], 0.1) },
];
const TIPOS = [
  { componente: 'titulo', titulo: 'Una idea en pocas palabras', subtitulo: 'Y lo que la explica', antetitulo: 'Nuevo' },
  { componente: 'tercio' },
  { componente: 'caja', etiqueta: 'Ojo' },
  { componente: 'cta', despues: 'Siguiendo', detalle: '¿Te gustó?' },
  { componente: 'dato', numero: '1.500', etiqueta: 'personas' },
  ...VARIANTES_PALABRAS,
  ...VARIANTES_PANELES,
  ...VARIANTES_FONDOS,
  ...['pila', 'fila', 'orbita', 'carrusel', 'abanico', 'muro', 'corte', 'fichas'].map((variante) => ({ componente: 'galeria', variante })),
  ...DINAMICOS,
];
const TAMANOS = [[1920, 1080], [1080, 1920]];
const VUELTAS = 15;
const DUR = 5;

// The medians of render(t) and of the PNG encode over times across the
// layer, or over the times given.
function medir(page, tiempos) {
  return page.evaluate(({ vueltas, dur, tiempos }) => {
    const c = document.getElementById('c');
    const mediana = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const pintar = [], codificar = [];
    for (let v = 0; v < (tiempos ? tiempos.length : vueltas); v++) {
      const t = tiempos ? tiempos[v] : 0.2 + (dur - 0.4) * v / (vueltas - 1);
      let t0 = performance.now();
      window.render(t);
      c.getContext('2d').getImageData(0, 0, 1, 1);
      pintar.push(performance.now() - t0);
      t0 = performance.now();
      c.toDataURL('image/png');
      codificar.push(performance.now() - t0);
    }
    return [mediana(pintar), mediana(codificar)];
  }, { vueltas: VUELTAS, dur: DUR, tiempos: tiempos || null });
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
          const { _palabras, _tiempos, ...propio } = contenido;
          const archivos = { 'content.json': propio };
          if (_palabras) Object.assign(archivos, { 'palabras.json': _palabras, 'persona.json': CARA });
          const o = await abrirCapa(br, archivos, `?w=${w}&h=${h}&dur=${DUR}${_palabras ? '&caras=1' : ''}`, { viewport: { width: w / 4, height: h / 4 } });
          const [p, c] = await medir(o.page, _tiempos);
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
