// A styled export as a person waits for it: ten clips of 6 s at 1080p, a
// component of the style engine of 5 s on each (titles and lower thirds
// taking turns), added to the project at once as "Agregar" does; the window
// open in the engine prepares the ten layers, and the export runs once they
// are ready. Printed beside the floor taken in the same round: the plain
// export of the same clips (decode and encode, no layers).
//   - layer preparation: frames a second over the ten layers (goal ≥ 30 in
//     WebKitGTK);
//   - the styled export from the last component added to the finished file,
//     wall time and processor time (of every process under this one) against
//     the floor (goals ≤ 2× its wall time and ≤ 2.5× its processor time).
//
//   node bench/exportar_estilo.js        (run by `make bench`; BANCO_MOTORES=webkit for one engine)
const fs = require('node:fs');
const path = require('node:path');
const { lib, enCadaMotor, componente } = require('./motores');

const { startTolvane, testClip, until, brenkEn } = lib;
const CLIPS = 10;
const SEGUNDOS = 6;
const CAPA = 5;

// Processor seconds of this process's children, finished and running: the
// children it reaped, and every live process under it with what it reaped.
function cpuHijos() {
  const tick = 100;
  const leer = (pid) => {
    try {
      const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      return { ppid: +f[1], propio: +f[11] + +f[12], hijos: +f[13] + +f[14] };
    } catch (e) {
      return null;
    }
  };
  const todos = new Map();
  for (const d of fs.readdirSync('/proc')) if (/^\d+$/.test(d)) { const p = leer(d); if (p) todos.set(+d, p); }
  const bajo = new Set([process.pid]);
  let cambio = true;
  while (cambio) {
    cambio = false;
    for (const [pid, p] of todos) if (!bajo.has(pid) && bajo.has(p.ppid)) { bajo.add(pid); cambio = true; }
  }
  let total = todos.get(process.pid).hijos;
  for (const pid of bajo) if (pid !== process.pid) total += todos.get(pid).propio + todos.get(pid).hijos;
  return total / tick;
}

// Wall and processor seconds of fn.
async function medir(fn) {
  const c0 = cpuHijos();
  const t0 = Date.now();
  const r = await fn();
  return { wall: (Date.now() - t0) / 1000, cpu: cpuHijos() - c0, r };
}

function exportar(t, pid) {
  const r = brenkEn(t, 'exportar', pid);
  if (r.code !== 0) throw new Error('exportar: ' + JSON.stringify(r.out));
  return r.out.archivo;
}

async function main() {
  const t = await startTolvane();
  try {
    const clips = Array.from({ length: CLIPS }, (_, i) => path.join(t.ws, testClip(t.ws, `banco${i}.mp4`, '1920x1080', SEGUNDOS)));
    const nuevo = (nombre) => {
      const r = brenkEn(t, 'proyecto', 'nuevo', ...clips, '--nombre', nombre);
      if (r.code !== 0) throw new Error(JSON.stringify(r.out));
      return r.out.id;
    };
    const piso = await medir(() => exportar(t, nuevo('Banco plano')));
    console.log(`floor, plain export of ${CLIPS} clips of ${SEGUNDOS} s at 1080p: ${piso.wall.toFixed(1)} s wall, ${piso.cpu.toFixed(1)} s processor`);
    await enCadaMotor(t, async ({ motor, nombre }) => {
      const pid = nuevo('Banco ' + motor);
      const ops = [];
      for (let i = 0; i < CLIPS; i++) {
        const src = componente(t.ws, `banco-${motor}-${i}`,
          { componente: i % 2 ? 'tercio' : 'titulo', titulo: 'Banco ' + i, subtitulo: 'Tercio de ' + i });
        ops.push({ op: 'add_layer', src, name: 'c' + i, from: i * SEGUNDOS + 0.5, to: i * SEGUNDOS + 0.5 + CAPA });
      }
      const estilo = await medir(async () => {
        const r = brenkEn(t, 'proyecto', 'ops', pid, '--json', JSON.stringify(ops));
        if (r.code !== 0) throw new Error(JSON.stringify(r.out));
        const capas = await medir(() => until('the layers ready', () => {
          const c = brenkEn(t, 'capa', 'estado', pid).out.capas;
          if (c.some((x) => x.error)) throw new Error(JSON.stringify(c.filter((x) => x.error)));
          return c.every((x) => x.ready) && c;
        }, 1800000));
        exportar(t, pid);
        return capas;
      });
      const cuadros = estilo.r.r.reduce((a, c) => a + c.frames, 0);
      console.log(`${nombre}: ${CLIPS} layers (${cuadros} frames) prepared at ${(cuadros / estilo.r.wall).toFixed(1)} frames/s ` +
        `in ${estilo.r.wall.toFixed(1)} s (goal ≥ 30 in WebKitGTK); styled export from the last component added to the file: ` +
        `${estilo.wall.toFixed(1)} s wall (${(estilo.wall / piso.wall).toFixed(2)}× the floor, goal ≤ 2), ` +
        `${estilo.cpu.toFixed(1)} s processor (${(estilo.cpu / piso.cpu).toFixed(2)}× the floor, goal ≤ 2.5)`);
    });
  } finally {
    await t.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
