#!/usr/bin/env node
// Paints the preview sheet (estilos/<slug>/lamina.jpg) of every built-in
// style with the window's own painter (web/js/estilos/) and the style
// engine, in Debian's Chromium without a display. The output is committed;
// run this again after changing a built-in style or the painter:
//   node scripts/laminas-estilos.js [slug …]
// It needs the npm packages of tests/e2e (scripts/npm-ci.sh tests/e2e) and a
// build, whose joined engine it serves (TOLVANE_BUILD_DIR, else build/).
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const { chromium } = require(path.join(root, 'tests', 'e2e', 'node_modules', 'playwright-core'));
const { motor } = require(path.join(root, 'tests', 'e2e', 'lib', 'paths'));

const tipos = { '.js': 'text/javascript', '.json': 'application/json', '.jpg': 'image/jpeg', '.png': 'image/png',
  '.ttf': 'font/ttf', '.otf': 'font/otf', '.woff2': 'font/woff2', '.woff': 'font/woff', '.html': 'text/html' };

// The style module's files, in the window's order.
const modulo = ['reglas', 'laminas', 'ventana', 'editor', 'fuentes', 'herramienta'];

// The page: a stand-in for the window's core with only what the painter uses.
const pagina = `<!doctype html><meta charset="utf-8"><body><script>
window.F = { listeners: [], onState: function (fn) { this.listeners.push(fn); }, api: function () { return Promise.reject(new Error('sin servidor')); } };
</script>` + modulo.map((m) => `<script src="/js/estilos/${m}.js"></script>`).join('');

// Serves the page, the painter and the built-in styles folder on loopback.
function servir() {
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://x');
    let file = null;
    if (u.pathname === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      return res.end(pagina);
    }
    const js = /^\/js\/estilos\/([a-z]+)\.js$/.exec(u.pathname);
    if (js && modulo.includes(js[1])) file = path.join(root, 'web', 'js', 'estilos', js[1] + '.js');
    else if (u.pathname === '/estilos/motor.js') file = motor;
    else if (u.pathname.startsWith('/estilos/')) file = path.join(root, decodeURIComponent(u.pathname));
    const dentro = file && path.resolve(file).startsWith(path.join(root, 'estilos') + path.sep) || file === motor ||
      !!(js && modulo.includes(js[1]));
    if (!dentro || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': tipos[path.extname(file).toLowerCase()] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

async function main() {
  const estilos = path.join(root, 'estilos');
  const slugs = process.argv.slice(2).length ? process.argv.slice(2)
    : fs.readdirSync(estilos).filter((s) => fs.existsSync(path.join(estilos, s, 'estilo.json'))).sort();
  const server = await servir();
  const b = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
  try {
    const page = await b.newPage();
    await page.goto('http://127.0.0.1:' + server.address().port + '/');
    for (const slug of slugs) {
      const b64 = await page.evaluate(async (s) => {
        const blob = await F.estilos.pintarLamina(s);
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let bin = '';
        for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(bin);
      }, slug);
      const out = path.join(estilos, slug, 'lamina.jpg');
      fs.writeFileSync(out, Buffer.from(b64, 'base64'));
      console.log(path.relative(root, out));
    }
  } finally {
    await b.close();
    server.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
