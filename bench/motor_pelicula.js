// Speed of the film engine release (build/bin/ExplainerVideo, else motor/):
// frames a second, processor time and peak memory of a whole render, for
//   - the built-in sample film (24 s, 1080×1920, 24 fps, its 3D square),
//   - one 16:9 film (the built-in style's demo, 12 s, 1920×1080),
// each with one page drawing and with the engine's default number of pages
// drawing stretches at once. Goal: the built-in film at 24 frames a second or
// more with one page (at most its own length), and in at most half its
// length with all the pages. Beside each figure, the two parts of the work
// that no render of these frames avoids, each measured alone: the page
// drawing every frame in one tab with nothing read back or handed over (the
// drawing floor; n pages can at best divide it by n), and the same number of
// frames of that size encoded to H.264 by x264, as many encoders at once as
// the render had pages (the encoding floor). A render is no faster than the
// slower of the two.
//
//   node bench/motor_pelicula.js       (run by `make bench`)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');
const construido = path.join(process.env.TOLVANE_BIN_DIR || path.join(root, 'build', 'bin'), 'ExplainerVideo');
const motor = fs.existsSync(path.join(construido, 'render.mjs')) ? construido : path.join(root, 'motor');

function carpeta(nombre, archivos, manifiesto) {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-' + nombre + '-'));
  for (const [destino, origen] of archivos) fs.copyFileSync(origen, path.join(d, destino));
  fs.writeFileSync(path.join(d, 'brenk.json'), JSON.stringify(manifiesto));
  return d;
}

function plaza() {
  const src = path.join(root, 'brenk_dimensional');
  const archivos = fs.readdirSync(src).map((f) => [f, path.join(src, f)]);
  archivos.push(['Inter.woff2', path.join(root, 'web', 'fonts', 'inter-latin-wght-normal.woff2')]);
  const m = JSON.parse(fs.readFileSync(path.join(src, 'brenk.json'), 'utf8'));
  m.previewAudio = 'ambiente.mp3';
  return carpeta('plaza', archivos, m);
}

function horizontal() {
  const demo = path.join(motor, 'styles', 'brenk-dimensional', 'demo', 'index.html');
  return carpeta('16x9', [['index.html', demo]], { size: '1920x1080', fps: 24, duration: 12, output: 'out/demo.mp4' });
}

// The process group's resident memory, summed, in MiB, and each member's
// processor time so far (seconds, by pid), read from /proc: the browser's
// pages and GPU process run in it too, which no parent waits for.
function sondearGrupo(pgid, cpu) {
  const r = spawnSync('ps', ['-o', 'pid=,rss=', '-g', String(pgid)], { encoding: 'utf8' });
  let rss = 0;
  for (const l of r.stdout.split('\n')) {
    const [pid, kb] = l.trim().split(/\s+/).map(Number);
    if (!pid) continue;
    rss += kb || 0;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const campos = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const seg = (Number(campos[11]) + Number(campos[12])) / 100;
      cpu.set(pid, Math.max(cpu.get(pid) || 0, seg));
    } catch {
      // it ended between the two reads
    }
  }
  return rss / 1024;
}

// Seconds the film page takes to draw `cuadros` frames at fps in one tab of
// w × h, one after another, each rasterised (a one-pixel read of its largest
// canvas) and nothing else: the drawing floor.
async function dibujo(dir, w, h, cuadros, fps) {
  const { abrirChromium } = await import(path.join(motor, 'render', 'chromium.mjs'));
  const { servir } = await import(path.join(motor, 'render', 'servidor.mjs'));
  const server = await servir(dir, motor);
  const perfil = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-dibujo-'));
  const b = await abrirChromium({ perfil });
  try {
    const p = await b.pagina(w, h);
    await p.ir('http://127.0.0.1:' + server.address().port + '/index.html');
    await p.evaluar(`new Promise((ok) => (function mira() { window.READY === true ? ok() : setTimeout(mira, 40); })())`);
    return await p.evaluar(`(async () => {
      const c = [...document.querySelectorAll('canvas')].sort((a, b) => b.width * b.height - a.width * a.height)[0];
      const x = c && c.getContext('2d');
      const t0 = performance.now();
      for (let i = 0; i < ${cuadros}; i++) {
        await window.render(i / ${fps});
        if (x) x.getImageData(0, 0, 1, 1);
      }
      return (performance.now() - t0) / 1000;
    })()`);
  } finally {
    await b.cerrar();
    server.close();
    fs.rmSync(perfil, { recursive: true, force: true });
  }
}

function medir(dir, paginas) {
  return new Promise((ok, mal) => {
    const env = { ...process.env, LIB: motor };
    if (paginas) env.MOTOR_PAGINAS = String(paginas);
    const t0 = process.hrtime.bigint();
    const hijo = spawn(process.execPath, [path.join(motor, 'render.mjs')], {
      cwd: dir, env, detached: true, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let salida = '', errores = '', pico = 0;
    const cpu = new Map();
    hijo.stdout.on('data', (d) => (salida += d));
    hijo.stderr.on('data', (d) => (errores += d));
    const sondeo = setInterval(() => (pico = Math.max(pico, sondearGrupo(hijo.pid, cpu))), 100);
    hijo.on('close', (code) => {
      clearInterval(sondeo);
      const segundos = Number(process.hrtime.bigint() - t0) / 1e9;
      if (code !== 0) return mal(new Error('render.mjs terminó con ' + code + ': ' + errores.slice(-800)));
      const cuadros = Number((/(\d+) cuadros/.exec(salida) || [])[1]);
      const paginasUsadas = Number((/(\d+) página/.exec(salida) || [])[1]);
      ok({ segundos, cuadros, cpu: [...cpu.values()].reduce((a, b) => a + b, 0), pico, paginas: paginasUsadas });
    });
  });
}

// The encoders alone: `cuadros` JPEG frames of w × h through as many x264
// encoders at once as the render had pages (veryfast, CRF 18).
async function suelo(w, h, cuadros, paginas) {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-suelo-'));
  try {
    const jpg = path.join(d, 'cuadro.jpg');
    const r = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${w}x${h}`, '-frames:v', '1', '-q:v', '2', jpg]);
    if (r.status !== 0) throw new Error('ffmpeg no hizo el cuadro del suelo');
    const datos = fs.readFileSync(jpg);
    const t0 = process.hrtime.bigint();
    await Promise.all(Array.from({ length: paginas }, (_, k) => new Promise((ok, mal) => {
      const n = Math.floor(((k + 1) * cuadros) / paginas) - Math.floor((k * cuadros) / paginas);
      const enc = spawn('ffmpeg', ['-v', 'error', '-y', '-f', 'image2pipe', '-c:v', 'mjpeg', '-framerate', '24', '-i', '-',
        '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '18', '-pix_fmt', 'yuv420p', '-an', path.join(d, k + '.mp4')],
      { stdio: ['pipe', 'ignore', 'inherit'] });
      enc.on('close', (code) => (code === 0 ? ok() : mal(new Error('ffmpeg del suelo terminó con ' + code))));
      (async () => {
        for (let i = 0; i < n; i++) if (!enc.stdin.write(datos)) await new Promise((o) => enc.stdin.once('drain', o));
        enc.stdin.end();
      })();
    })));
    return Number(process.hrtime.bigint() - t0) / 1e9;
  } finally {
    fs.rmSync(d, { recursive: true, force: true });
  }
}

async function main() {
  console.log('motor: ' + motor + ' · ' + os.cpus().length + ' núcleos');
  const carga = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
  for (const [nombre, hacer, largo, w, h] of [['película integrada 1080×1920 24 s', plaza, 24, 1080, 1920],
    ['película 16:9 1920×1080 12 s', horizontal, 12, 1920, 1080]]) {
    for (const paginas of [1, 0]) {
      const dir = hacer();
      try {
        const antes = carga();
        const r = await medir(dir, paginas);
        const fps = r.cuadros / r.segundos;
        const piso = await suelo(w, h, r.cuadros, r.paginas);
        const dibujado = await dibujo(dir, w, h, r.cuadros, 24);
        console.log(
          `${nombre} · ${r.paginas} ${r.paginas === 1 ? 'página' : 'páginas'}: ${fps.toFixed(1)} cuadros/s ` +
            `(${r.segundos.toFixed(1)} s, ${(r.segundos / largo).toFixed(2)}× su duración), ` +
            `procesador ${r.cpu.toFixed(1)} s, memoria pico ${Math.round(r.pico)} MiB · ` +
            `suelo de dibujo (una página, nada leído): ${(r.cuadros / dibujado).toFixed(1)} cuadros/s (${dibujado.toFixed(1)} s) · ` +
            `suelo de codificación (x264): ${(r.cuadros / piso).toFixed(1)} cuadros/s (${piso.toFixed(1)} s) · carga antes ${antes}`,
        );
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    }
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
