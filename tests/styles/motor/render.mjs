// The fixture engine's renderer, run by node in a film folder as the studio
// runs the engine's own: the film page drawn frame by frame in Debian's
// Chromium and streamed into ffmpeg, never holding the frames.
//
//   node render.mjs                 the film to its manifest's output
//   node render.mjs --muestra 1 2.5 out/1.jpg and out/2.5.jpg
//
// The page and LIB's prefixes (/core/, /node_modules/, /styles/) are served
// on loopback; the page keeps the film page contract (window.DUR,
// render(t), window.READY). playwright-core comes from MOTOR_PLAYWRIGHT (a
// folder of tests/e2e's packages), Chromium from CHROMIUM or
// /usr/bin/chromium. MOTOR_MODO makes it fail as a broken renderer would:
// "progreso" (a figure redrawn with carriage returns), "mil" (1,000 lines
// just before the end), "falla" (exit 1), "sinmp4" (no video), "cuelga"
// (never ends, with a child of its own).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';

const modo = process.env.MOTOR_MODO || '';
const dir = process.cwd();
const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'brenk.json'), 'utf8'));

if (modo === 'progreso') {
  process.stdout.write('10%\r20%\r30%\n');
  process.exit(0);
}
if (modo === 'mil') {
  for (let i = 1; i <= 1000; i++) process.stdout.write('línea ' + i + '\n');
  process.exit(0);
}
if (modo === 'falla') {
  console.error('algo se rompió');
  process.exit(1);
}
if (modo === 'sinmp4') {
  console.log('hecho, sin video');
  process.exit(0);
}
if (modo === 'cuelga') {
  spawn('sleep', ['600'], { stdio: 'ignore' });
  console.log('esperando');
  setInterval(() => {}, 1000);
} else {
  main().catch((e) => {
    console.error(String((e && e.stack) || e));
    process.exit(1);
  });
}

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.json': 'application/json', '.png': 'image/png', '.css': 'text/css' };

// The film folder at /, the library at its prefixes.
function serve() {
  const lib = process.env.LIB || '';
  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const lib1 = ['/core/', '/node_modules/', '/styles/'].some((p) => url.startsWith(p));
    const base = lib1 ? lib : dir;
    const file = path.resolve(base, '.' + url);
    if (!file.startsWith(path.resolve(base) + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

async function main() {
  const args = process.argv.slice(2);
  const muestra = args[0] === '--muestra' ? args.slice(1) : null;
  const [w, h] = String(manifest.size || '1920x1080').split('x').map(Number);
  const fps = manifest.fps || 30;
  const require = createRequire(import.meta.url);
  const { chromium } = require(process.env.MOTOR_PLAYWRIGHT || 'playwright-core');
  const server = await serve();
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
  try {
    const page = await browser.newPage({ viewport: { width: Math.min(w, 1920), height: Math.min(h, 1920) } });
    await page.goto('http://127.0.0.1:' + server.address().port + '/index.html');
    await page.waitForFunction(() => window.READY === true && typeof window.render === 'function', null, { timeout: 15000 });
    const dur = Number(await page.evaluate(() => window.DUR)) || manifest.duration || 1;
    const still = async (t, type) => {
      const data = await page.evaluate(async ({ t, type }) => {
        await window.render(t);
        let best = null;
        document.querySelectorAll('canvas').forEach((c) => { if (!best || c.width * c.height > best.width * best.height) best = c; });
        return best ? best.toDataURL(type, 0.92) : '';
      }, { t, type });
      return Buffer.from(data.slice(data.indexOf(',') + 1), 'base64');
    };
    if (muestra) {
      fs.mkdirSync(path.join(dir, 'out'), { recursive: true });
      for (const t of muestra) fs.writeFileSync(path.join(dir, 'out', t + '.jpg'), await still(Number(t), 'image/jpeg'));
      return;
    }
    const output = path.join(dir, manifest.output || 'out/pelicula.mp4');
    fs.mkdirSync(path.dirname(output), { recursive: true });
    const audio = path.join(dir, manifest.previewAudio || 'out/mix.wav');
    const ff = ['-v', 'error', '-y', '-f', 'image2pipe', '-framerate', String(fps), '-i', '-'];
    const withAudio = fs.existsSync(audio);
    if (withAudio) ff.push('-i', audio);
    ff.push('-vf', 'scale=' + w + ':' + h, '-r', String(fps), '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p');
    if (withAudio) ff.push('-c:a', 'aac', '-shortest');
    ff.push(output);
    const enc = spawn('ffmpeg', ff, { stdio: ['pipe', 'inherit', 'inherit'] });
    const ended = new Promise((ok) => enc.on('close', ok));
    const frames = Math.max(1, Math.round(dur * fps));
    for (let i = 0; i < frames; i++) {
      const png = await still(i / fps, 'image/png');
      if (!enc.stdin.write(png)) await new Promise((ok) => enc.stdin.once('drain', ok));
      if (i % fps === 0) console.log('cuadro ' + (i + 1) + ' de ' + frames);
    }
    enc.stdin.end();
    const code = await ended;
    if (code !== 0) throw new Error('ffmpeg terminó con ' + code);
    console.log('listo: ' + path.relative(dir, output));
  } finally {
    await browser.close();
    server.close();
  }
}
