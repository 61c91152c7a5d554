// What the browser benches share: the engines the page tests run in (the
// test library's, Chromium alone where it has no other; BANCO_MOTORES=webkit
// or a list with commas keeps some), one round per engine with the program's
// page open and ready, and a component layer folder as the studio makes it.
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const lib = require(path.join(root, 'tests', 'e2e', 'lib', 'tolvane'));
const { motor } = require(path.join(root, 'tests', 'e2e', 'lib', 'paths'));

const TODOS = lib.engines || ['chromium'];
const MOTORES = process.env.BANCO_MOTORES
  ? process.env.BANCO_MOTORES.split(',').map((m) => m.trim()).filter((m) => TODOS.includes(m))
  : TODOS;
const NOMBRES = { chromium: 'Chromium', webkit: 'WebKitGTK' };

// fn({ motor, nombre, b, page }) for every engine, one after another, each
// in a browser of its own. With abrir (the default) the page is t's
// address, open and ready for tests (lib's listaParaProbar), and closed
// after fn; without it fn opens what it needs in b.
async function enCadaMotor(t, fn, { abrir = true } = {}) {
  for (const motor of MOTORES) {
    const nombre = NOMBRES[motor] || motor;
    const b = await lib.browser([], { engine: motor });
    try {
      if (!abrir) {
        await fn({ motor, nombre, b });
        continue;
      }
      const o = await lib.openPage(b, t.address);
      try {
        await lib.listaParaProbar(o.page);
        await fn({ motor, nombre, b, page: o.page });
      } finally {
        await o.ctx.close();
      }
    } finally {
      await b.close();
    }
  }
}

// A layer folder of the style engine's component of the given content (its
// `componente` and texts) under Proyectos Claude/capas/<nombre>, in a style
// of defaults; its work-folder path.
function componente(ws, nombre, content) {
  const dir = path.join(ws, 'Proyectos Claude', 'capas', nombre);
  fs.mkdirSync(path.join(dir, 'estilo'), { recursive: true });
  fs.copyFileSync(path.join(root, 'estilos', 'componente.html'), path.join(dir, 'index.html'));
  fs.copyFileSync(motor, path.join(dir, 'motor.js'));
  fs.writeFileSync(path.join(dir, 'estilo', 'estilo.json'), JSON.stringify({ formato: 1, slug: 'banco', nombre: 'Banco' }));
  fs.writeFileSync(path.join(dir, 'content.json'), JSON.stringify(content));
  return 'Proyectos Claude/capas/' + nombre;
}

module.exports = { lib, root, MOTORES, NOMBRES, enCadaMotor, componente };
