// The loopback server of a render: the film folder at "/", the engine's
// library at its prefixes "/core/", "/node_modules/" and "/styles/". Only
// files inside those folders are answered, a link that leads out of them
// included; nothing is written. A render's own pages hand their frames over
// as POST bodies at "/.cuadros/<token>/<page>/<frames>", which only a server given a
// receiver and the token it made accepts.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export const PREFIJOS = ['/core/', '/node_modules/', '/styles/'];

const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.htm': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.md': 'text/markdown; charset=utf-8',
  '.srt': 'text/plain; charset=utf-8',
  '.vtt': 'text/vtt; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.webp': 'image/webp',
  '.gif': 'image/gif',
  '.avif': 'image/avif',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.otf': 'font/otf',
  '.mp3': 'audio/mpeg',
  '.wav': 'audio/wav',
  '.ogg': 'audio/ogg',
  '.m4a': 'audio/mp4',
  '.aac': 'audio/aac',
  '.mp4': 'video/mp4',
  '.webm': 'video/webm',
  '.glb': 'model/gltf-binary',
  '.gltf': 'model/gltf+json',
  '.bin': 'application/octet-stream',
  '.wasm': 'application/wasm',
};

export function tipoDe(archivo) {
  return TIPOS[path.extname(archivo).toLowerCase()] || 'application/octet-stream';
}

// The file a request path names inside base, or '' when there is none.
function archivoDentro(base, ruta) {
  let real;
  try {
    real = fs.realpathSync(path.resolve(base, '.' + ruta));
  } catch {
    return '';
  }
  const raiz = fs.realpathSync(base);
  if (real !== raiz && !real.startsWith(raiz + path.sep)) return '';
  try {
    return fs.statSync(real).isFile() ? real : '';
  } catch {
    return '';
  }
}

// recibir(pagina, cuadros, req) answers a promise settled once the frame's bytes have
// been taken; its error is the request's.
export function servir(pelicula, motor, { token = '', recibir = null } = {}) {
  const server = http.createServer((req, res) => {
    let ruta;
    try {
      ruta = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400);
      res.end();
      return;
    }
    const cuadro = recibir && token && req.method === 'POST' ? /^\/\.cuadros\/([^/]+)\/(\d{1,3})\/(\d{1,6})$/.exec(ruta) : null;
    if (cuadro && cuadro[1] === token) {
      recibir(Number(cuadro[2]), Number(cuadro[3]), req).then(
        () => {
          res.writeHead(204);
          res.end();
        },
        (e) => {
          res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
          res.end(String((e && e.message) || e));
        },
      );
      return;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405);
      res.end();
      return;
    }
    if (ruta.endsWith('/')) ruta += 'index.html';
    const base = PREFIJOS.some((p) => ruta.startsWith(p)) ? motor : pelicula;
    const archivo = ruta.includes('\0') ? '' : archivoDentro(base, ruta);
    if (!archivo) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('no existe');
      return;
    }
    const st = fs.statSync(archivo);
    res.writeHead(200, { 'Content-Type': tipoDe(archivo), 'Content-Length': st.size, 'Cache-Control': 'no-store' });
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    fs.createReadStream(archivo).pipe(res);
  });
  return new Promise((ok, mal) => {
    server.on('error', mal);
    server.listen(0, '127.0.0.1', () => ok(server));
  });
}
