// What the analysis tests share: a loopback copy of the registry that serves
// the analyser's npm archives (fetched by the set-up step mediapipe_paquetes
// into build/mediapipe), the portrait astronaut.png taken out of Debian's
// python3-skimage package (downloaded, never installed), and the clip made
// from it: 1280×720, 30 fps, 2 s, the portrait 720 px high sliding from x 40
// to x 520 over grey.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { build } = require('./paths');

// The registry paths of the archives npm pack named "mediapipe-<name>-<v>.tgz".
function registro() {
  const dir = path.join(build, 'mediapipe');
  const rutas = new Map();
  for (const f of fs.readdirSync(dir)) {
    const m = /^mediapipe-(.+)-(\d[\w.]*)\.tgz$/.exec(f);
    if (m) rutas.set(`/@mediapipe/${m[1]}/-/${m[1]}-${m[2]}.tgz`, path.join(dir, f));
  }
  const pedidos = [];
  const server = http.createServer((req, res) => {
    pedidos.push(req.url);
    const f = rutas.get(req.url);
    if (!f) { res.writeHead(404); res.end('no'); return; }
    const body = fs.readFileSync(f);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    res.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}`, pedidos, close: () => server.close() });
    });
  });
}

// astronaut.png, kept in build/skimage once taken out of the package.
function astronauta() {
  const dir = path.join(build, 'skimage');
  const png = path.join(dir, 'astronaut.png');
  if (fs.existsSync(png)) return png;
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('apt-get', ['download', 'python3-skimage'], { cwd: dir, stdio: 'ignore' });
  const deb = fs.readdirSync(dir).find((f) => f.endsWith('.deb'));
  const x = path.join(dir, 'x');
  execFileSync('dpkg-deb', ['-x', path.join(dir, deb), x]);
  // Through a name of its own, so a test reading it at the same time never
  // finds half a picture.
  fs.copyFileSync(path.join(x, 'usr/lib/python3/dist-packages/skimage/data/astronaut.png'), png + '.' + process.pid);
  fs.renameSync(png + '.' + process.pid, png);
  fs.rmSync(x, { recursive: true, force: true });
  fs.rmSync(path.join(dir, deb), { force: true });
  return png;
}

// The sliding portrait over grey, secs long (the slide takes 2 s and then
// rests); the face's centre at frame n.
const RETRATO = 720, DESDE = 40, HASTA = 520;
function clipRetrato(out, secs = 2) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `color=c=gray:s=1280x720:r=30:d=${secs}`,
    '-loop', '1', '-framerate', '30', '-i', astronauta(), '-f', 'lavfi', '-i', `sine=frequency=440:duration=${secs}`,
    '-filter_complex', `[1]scale=${RETRATO}:${RETRATO},format=yuv420p[p];[0][p]overlay=x='min(${DESDE}+240*t\\,${HASTA})':y=0:shortest=1,format=yuv420p[v]`,
    '-map', '[v]', '-map', '2', '-t', String(secs), '-c:v', 'libx264', '-crf', '16', '-c:a', 'aac', out]);
  return out;
}
function centroCara(n) {
  const x = Math.min(DESDE + 240 * (n / 30), HASTA);
  return [(x + 0.44 * RETRATO) / 1280, 0.25];
}
// The portrait's box at frame n, in fractions.
function cajaRetrato(n) {
  const x = Math.min(DESDE + 240 * (n / 30), HASTA);
  return [x / 1280, 0, RETRATO / 1280, 1];
}

module.exports = { registro, astronauta, clipRetrato, centroCara, cajaRetrato };
