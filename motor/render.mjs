// Davirazad Adavi's renderer, run by node with a film folder as the working
// folder:
//
//   node render.mjs                     the film page (index.html) to the
//                                       manifest's output, with its sound
//   node render.mjs --muestra 1 2.5     out/1.jpg and out/2.5.jpg
//
// The page keeps the film page contract (window.READY, window.DUR,
// window.render(t) drawing any moment in any order) and is drawn by Chromium
// in tabs of the film's own size. Several tabs draw stretches of the film at
// once, each into its own encoder; the stretches are joined and the sound
// laid under them at the end. A frame is the page's one canvas when that
// canvas is the whole picture, else what the tab shows. A canvas's frames
// are encoded to H.264 in the page by the browser's own encoder (WebCodecs),
// which works beside the page's thread, and the stream is posted to this
// render's own server while the page draws on; where the browser has no such
// encoder, each frame's raw pixels are posted and encoded here. Encoding a
// JPEG of each frame on the page's thread cost it many times the drawing.
//
// Environment: LIB (this engine's folder, else the folder of this file),
// CHROMIUM (the browser, else chromium on the search path), MOTOR_PAGINAS
// (how many tabs draw at once), MOTOR_CALIDAD (JPEG quality of the samples
// and of the frames of pages captured as the tab shows them, 50 to 100).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import crypto from 'node:crypto';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { abrirChromium } from './render/chromium.mjs';
import { servir } from './render/servidor.mjs';

const dir = process.cwd();
const motor = process.env.LIB ? path.resolve(process.env.LIB) : path.dirname(fileURLToPath(import.meta.url));
const limpiezas = [];
// The encoder each page's posted frames go to, by page.
const receptores = new Map();

function fallar(texto) {
  const e = new Error(texto);
  e.propio = true;
  throw e;
}

// A path the manifest names, which must stay inside the film folder.
function dentro(rel, que) {
  const p = path.resolve(dir, String(rel));
  if (p !== dir && !p.startsWith(dir + path.sep)) fallar(que + ' debe quedar dentro de la carpeta de la película: ' + rel);
  return p;
}

function leerManifiesto() {
  let m;
  try {
    m = JSON.parse(fs.readFileSync(path.join(dir, 'brenk.json'), 'utf8'));
  } catch (e) {
    fallar('no pude leer brenk.json: ' + e.message);
  }
  const tam = /^(\d{2,4})x(\d{2,4})$/.exec(String(m.size || '1920x1080'));
  if (!tam) fallar('el tamaño de brenk.json debe ser ANCHOxALTO: ' + m.size);
  const ancho = Number(tam[1]);
  const alto = Number(tam[2]);
  if (ancho < 16 || alto < 16 || ancho > 4096 || alto > 4096 || ancho % 2 || alto % 2)
    fallar('el tamaño ' + m.size + ' no sirve: lados pares entre 16 y 4096');
  const fps = m.fps === undefined || m.fps === 0 ? 30 : Number(m.fps);
  if (!Number.isInteger(fps) || fps < 1 || fps > 120) fallar('fps de brenk.json debe ser un entero de 1 a 120');
  return { m, ancho, alto, fps };
}

// Runs a program and waits for it; its error output goes to ours.
function correr(programa, args, opciones = {}) {
  const hijo = spawn(programa, args, { stdio: [opciones.entrada ? 'pipe' : 'ignore', 'ignore', 'inherit'] });
  const fin = new Promise((ok, mal) => {
    hijo.on('error', (e) => mal(new Error('no pude ejecutar ' + programa + ': ' + e.message)));
    hijo.on('close', (code, signal) => (code === 0 ? ok() : mal(new Error(programa + ' terminó con ' + (signal || code)))));
  });
  return { hijo, fin };
}

// Waits in the page for READY and answers DUR.
const LISTA = `new Promise((ok, mal) => {
  const t0 = Date.now();
  (function mira() {
    if (window.READY === true && typeof window.render === 'function') ok(Number(window.DUR) || 0);
    else if (Date.now() - t0 > 30000) mal(new Error('la película no quedó lista en 30 s (window.READY)'));
    else setTimeout(mira, 40);
  })();
})`;

// Whether the page's one canvas is the whole picture at the film's size: then
// frames are read from it; else they are what the tab shows.
function modoLienzo(ancho, alto) {
  return `(() => {
  const vistos = [...document.querySelectorAll('canvas')].filter((c) => {
    const r = c.getBoundingClientRect(), s = getComputedStyle(c);
    return r.width > 0 && r.height > 0 && s.display !== 'none' && s.visibility !== 'hidden' && Number(s.opacity) > 0;
  });
  if (vistos.length !== 1) return false;
  const c = vistos[0], r = c.getBoundingClientRect();
  const cubre = Math.abs(r.left) <= 1 && Math.abs(r.top) <= 1 && Math.abs(r.width - innerWidth) <= 1 && Math.abs(r.height - innerHeight) <= 1;
  if (!cubre || c.width !== ${ancho} || c.height !== ${alto} || (document.body.innerText || '').trim()) return false;
  window.__lienzoMotor = c;
  return true;
})()`;
}

async function abrirPagina(navegador, url, ancho, alto) {
  const p = await navegador.pagina(ancho, alto);
  await p.ir(url);
  let dur;
  try {
    dur = await p.evaluar(LISTA);
  } catch (e) {
    const ultimo = p.fallos.length ? ': ' + p.fallos[p.fallos.length - 1] : '';
    fallar(e.message + ultimo);
  }
  const lienzo = await p.evaluar(modoLienzo(ancho, alto));
  return { p, dur, lienzo };
}

// One frame as JPEG bytes.
async function cuadro({ p, lienzo }, t, calidad) {
  const momento = JSON.stringify(t);
  if (lienzo) {
    const url = await p.evaluar(`(async () => { await window.render(${momento}); return window.__lienzoMotor.toDataURL('image/jpeg', ${calidad / 100}); })()`);
    return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
  }
  await p.evaluar(`Promise.resolve(window.render(${momento})).then(() => true)`);
  return p.captura('jpeg', calidad);
}

// The H.264 encoder a page offers for frames of this size, if any (WebCodecs;
// Chromium's is software and runs beside the page's own thread).
function h264EnPagina(ancho, alto, fps) {
  return `(async () => {
  if (typeof VideoEncoder === 'undefined' || typeof VideoFrame === 'undefined') return null;
  const cfg = { codec: 'avc1.640033', width: ${ancho}, height: ${alto}, framerate: ${fps},
    bitrate: ${Math.round(ancho * alto * fps * 0.3)}, bitrateMode: 'variable', latencyMode: 'quality', avc: { format: 'annexb' } };
  try {
    const r = await VideoEncoder.isConfigSupported(cfg);
    return r && r.supported ? cfg : null;
  } catch (e) {
    return null;
  }
})()`;
}

// Draws frames desde…hasta-1 in the page and posts them to ruta + "/<n>" (n:
// the frames a post carries), one post at a time, drawing on while the last
// is on its way. With an encoder configuration the posts are its H.264
// stream; without one each is one frame's pixels (RGBA, laid on black as a
// JPEG of the canvas would be).
function bucleDeCuadros(ruta, desde, hasta, fps, ancho, alto, cfg) {
  return `(async () => {
  const c = window.__lienzoMotor;
  const cfg = ${JSON.stringify(cfg)};
  let envio = null;
  const enviar = async (cuerpo, n) => {
    if (envio) await envio;
    envio = fetch(${JSON.stringify(ruta)} + '/' + n, { method: 'POST', body: cuerpo }).then(async (r) => {
      if (!r.ok) throw new Error((await r.text()) || 'el cuadro no llegó (' + r.status + ')');
    });
  };
  if (cfg) {
    let trozos = [], bytes = 0, listos = 0, fallo = null;
    const enc = new VideoEncoder({
      output: (ch) => {
        const b = new Uint8Array(ch.byteLength);
        ch.copyTo(b);
        trozos.push(b);
        bytes += b.length;
        listos++;
      },
      error: (e) => { fallo = e; },
    });
    enc.configure(cfg);
    const soltar = async () => {
      if (!listos) return;
      const cuerpo = new Blob(trozos), n = listos;
      trozos = [];
      bytes = 0;
      listos = 0;
      await enviar(cuerpo, n);
    };
    for (let i = ${desde}; i < ${hasta}; i++) {
      if (fallo) throw fallo;
      await window.render(i / ${fps});
      const f = new VideoFrame(c, { timestamp: Math.round((i * 1e6) / ${fps}), duration: Math.round(1e6 / ${fps}) });
      enc.encode(f, { keyFrame: (i - ${desde}) % ${2 * fps} === 0 });
      f.close();
      while (enc.encodeQueueSize > 3) await new Promise((ok) => enc.addEventListener('dequeue', ok, { once: true }));
      if (bytes >= 1 << 20) await soltar();
    }
    await enc.flush();
    enc.close();
    if (fallo) throw fallo;
    await soltar();
  } else {
    const aux = document.createElement('canvas');
    aux.width = ${ancho};
    aux.height = ${alto};
    const a = aux.getContext('2d', { alpha: false, willReadFrequently: true });
    for (let i = ${desde}; i < ${hasta}; i++) {
      await window.render(i / ${fps});
      a.fillStyle = '#000';
      a.fillRect(0, 0, ${ancho}, ${alto});
      a.drawImage(c, 0, 0);
      await enviar(a.getImageData(0, 0, ${ancho}, ${alto}).data, 1);
    }
  }
  if (envio) await envio;
  return true;
})()`;
}

// Passes one post on to the encoder's input, holding the request while the
// encoder is behind; a post over its size (exact when exacto) is refused.
function pasarPost(req, enc, bytes, exacto) {
  return new Promise((ok, mal) => {
    let llegados = 0;
    req.on('data', (d) => {
      llegados += d.length;
      if (llegados > bytes) return;
      if (!enc.hijo.stdin.write(d)) {
        req.pause();
        enc.hijo.stdin.once('drain', () => req.resume());
      }
    });
    req.on('error', mal);
    req.on('end', () => {
      if (llegados > bytes || (exacto && llegados !== bytes)) mal(new Error(`el envío trae ${llegados} bytes, no ${bytes}`));
      else ok();
    });
  });
}

function cuantasPaginas(cuadros) {
  const pedido = Number(process.env.MOTOR_PAGINAS);
  const n = Number.isInteger(pedido) && pedido > 0 ? pedido : Math.max(1, Math.min(6, Math.floor(os.cpus().length / 2)));
  // At least two seconds of a 24 fps film per tab.
  return Math.max(1, Math.min(n, Math.floor(cuadros / 48)));
}

async function muestras(navegador, url, ancho, alto, momentos, calidad) {
  const lista = momentos.map((texto) => {
    const t = Number(texto);
    if (texto === '' || !Number.isFinite(t) || /[\\/]/.test(texto)) fallar('momento de muestra inválido: ' + texto);
    return { texto, t };
  });
  const pagina = await abrirPagina(navegador, url, ancho, alto);
  fs.mkdirSync(path.join(dir, 'out'), { recursive: true });
  for (const { texto, t } of lista) {
    fs.writeFileSync(path.join(dir, 'out', texto + '.jpg'), await cuadro(pagina, t, calidad));
    console.log('muestra ' + texto + ' s');
  }
}

async function pelicula(navegador, url, token, { m, ancho, alto, fps }, calidad) {
  const salida = dentro(m.output || 'out/pelicula.mp4', 'la salida');
  if (path.extname(salida).toLowerCase() !== '.mp4') fallar('la salida de brenk.json debe ser un .mp4: ' + m.output);
  let audio = '';
  if (m.previewAudio) {
    audio = dentro(m.previewAudio, 'el sonido');
    if (!fs.existsSync(audio)) {
      console.log('sin sonido: no está ' + m.previewAudio);
      audio = '';
    }
  }
  fs.mkdirSync(path.dirname(salida), { recursive: true });
  const partes = fs.mkdtempSync(path.join(path.dirname(salida), '.partes-'));
  limpiezas.push(() => fs.rmSync(partes, { recursive: true, force: true }));

  const primera = await abrirPagina(navegador, url, ancho, alto);
  const dur = primera.dur > 0 ? primera.dur : Number(m.duration) || 1;
  const total = Math.max(1, Math.round(dur * fps));
  const n = cuantasPaginas(total);
  console.log(`Davirazad Adavi · ${ancho}×${alto} · ${fps} fps · ${total} cuadros · ${n} ${n === 1 ? 'página' : 'páginas'}` +
    (primera.lienzo ? '' : ' · captura de la página'));
  const paginas = [primera];
  for (let k = 1; k < n; k++) paginas.push(await abrirPagina(navegador, url, ancho, alto));

  let hechos = 0;
  let avisado = -1;
  const avance = () => {
    hechos++;
    const pct = Math.floor((100 * hechos) / total);
    if (pct >= avisado + 5 || hechos === total) {
      avisado = pct;
      console.log(`${pct}% · cuadro ${hechos} de ${total}`);
    }
  };
  const x264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-crf', '18', '-pix_fmt', 'yuv420p', '-r', String(fps)];
  const codificar = (entrada, salida, archivo) => {
    const enc = correr('ffmpeg', ['-v', 'error', '-y', ...entrada, '-i', '-', ...salida, '-an', archivo], { entrada: true });
    enc.hijo.stdin.on('error', () => {});
    return { hijo: enc.hijo, fallo: enc.fin.then(() => null, (e) => e) };
  };
  // H.264 from the pages' own encoders when the first page offers one.
  const h264 = primera.lienzo ? await primera.p.evaluar(h264EnPagina(ancho, alto, fps)) : null;
  const tramo = async (k) => {
    const desde = Math.floor((k * total) / n);
    const hasta = Math.floor(((k + 1) * total) / n);
    const archivo = path.join(partes, `parte-${String(k).padStart(3, '0')}.mp4`);
    const pagina = paginas[k];
    if (pagina.lienzo) {
      const cuadroCrudo = ancho * alto * 4;
      const enc = h264
        ? codificar(['-f', 'h264', '-framerate', String(fps)], ['-c:v', 'copy'], archivo)
        : codificar(['-f', 'rawvideo', '-pix_fmt', 'rgba', '-s', `${ancho}x${alto}`, '-framerate', String(fps)], x264, archivo);
      receptores.set(k, (cuantos, req) => {
        if (cuantos < 1 || cuantos > hasta - desde) return Promise.reject(new Error('envío de ' + cuantos + ' cuadros'));
        return pasarPost(req, enc, h264 ? cuantos * cuadroCrudo : cuadroCrudo, !h264).then(() => {
          for (let i = 0; i < cuantos; i++) avance();
        });
      });
      try {
        await Promise.race([
          pagina.p.evaluar(bucleDeCuadros(`/.cuadros/${token}/${k}`, desde, hasta, fps, ancho, alto, h264)),
          enc.fallo.then((e) => Promise.reject(e || new Error('el codificador terminó antes de tiempo'))),
        ]);
      } finally {
        receptores.delete(k);
      }
      enc.hijo.stdin.end();
      const e = await enc.fallo;
      if (e) throw e;
      return archivo;
    }
    const enc = codificar(['-f', 'image2pipe', '-c:v', 'mjpeg', '-framerate', String(fps)], x264, archivo);
    for (let i = desde; i < hasta; i++) {
      const jpg = await cuadro(pagina, i / fps, calidad);
      if (!enc.hijo.stdin.write(jpg)) await Promise.race([new Promise((ok) => enc.hijo.stdin.once('drain', ok)), enc.fallo]);
      avance();
    }
    enc.hijo.stdin.end();
    const e = await enc.fallo;
    if (e) throw e;
    return archivo;
  };
  const archivos = await Promise.all(paginas.map((_, k) => tramo(k)));

  const lista = path.join(partes, 'lista.txt');
  fs.writeFileSync(lista, archivos.map((a) => `file '${a.replace(/'/g, "'\\''")}'\n`).join(''));
  const temporal = path.join(partes, 'pelicula.mp4');
  const args = ['-v', 'error', '-y', '-f', 'concat', '-safe', '0', '-i', lista];
  if (audio) args.push('-i', audio, '-map', '0:v', '-map', '1:a:0', '-c:a', 'aac', '-b:a', '192k', '-ar', '48000');
  args.push('-c:v', 'copy', '-t', String(total / fps), '-movflags', '+faststart', '-f', 'mp4', temporal);
  await correr('ffmpeg', args).fin;
  fs.renameSync(temporal, salida);
  console.log('listo: ' + path.relative(dir, salida));
}

async function main() {
  const args = process.argv.slice(2);
  const esMuestra = args[0] === '--muestra';
  if (args.length && !esMuestra) fallar('uso: node render.mjs [--muestra segundos…]');
  if (esMuestra && args.length < 2) fallar('--muestra necesita al menos un momento en segundos');
  const manifiesto = leerManifiesto();
  if (!fs.existsSync(path.join(dir, 'index.html'))) fallar('la carpeta de la película no tiene index.html');
  const pedida = Number(process.env.MOTOR_CALIDAD);
  const calidad = Number.isInteger(pedida) && pedida >= 50 && pedida <= 100 ? pedida : 92;

  const token = crypto.randomBytes(16).toString('hex');
  const recibir = (k, cuantos, req) => (receptores.has(k) ? receptores.get(k)(cuantos, req) : Promise.reject(new Error('ninguna página dibuja el tramo ' + k)));
  const server = await servir(dir, motor, { token, recibir });
  limpiezas.push(() => server.close());
  const perfil = fs.mkdtempSync(path.join(os.tmpdir(), 'davirazad-'));
  limpiezas.push(() => fs.rmSync(perfil, { recursive: true, force: true }));
  const navegador = await abrirChromium({ perfil, alError: (t) => console.error('error en la página: ' + t.split('\n')[0]) });
  limpiezas.unshift(() => navegador.cerrar());
  const url = 'http://127.0.0.1:' + server.address().port + '/index.html';
  if (esMuestra) await muestras(navegador, url, manifiesto.ancho, manifiesto.alto, args.slice(1), calidad);
  else await pelicula(navegador, url, token, manifiesto, calidad);
}

async function limpiar() {
  for (const f of limpiezas.splice(0)) {
    try {
      await f();
    } catch {
      // the rest still goes
    }
  }
}

for (const s of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(s, () => {
    limpiar().finally(() => process.exit(128 + (os.constants.signals[s] || 15)));
  });
}

main().then(
  () => limpiar(),
  async (e) => {
    console.error(e && e.propio ? e.message : String((e && e.stack) || e));
    await limpiar();
    process.exit(1);
  },
);
