// A small file server on loopback for page tests that need no program:
// serves one folder as it is, never caching, nothing outside it; `pedidos`
// lists the paths asked for, in order.
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const TIPOS = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.json': 'application/json',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.woff2': 'font/woff2', '.ttf': 'font/ttf',
};

async function servirCarpeta(carpeta) {
  const raiz = path.resolve(carpeta);
  const pedidos = [];
  const server = http.createServer((req, res) => {
    const ruta = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    pedidos.push(ruta);
    if (ruta === '/favicon.ico') { res.writeHead(204).end(); return; }
    const archivo = path.resolve(raiz, '.' + ruta);
    if (!archivo.startsWith(raiz + path.sep)) { res.writeHead(403).end(); return; }
    fs.readFile(archivo, (err, datos) => {
      if (err) { res.writeHead(404).end(); return; }
      res.writeHead(200, { 'Content-Type': TIPOS[path.extname(archivo)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(datos);
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, pedidos, close: () => new Promise((ok) => server.close(ok)) };
}

module.exports = { servirCarpeta };
