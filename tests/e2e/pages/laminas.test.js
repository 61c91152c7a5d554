// The preview sheets of the user's styles, painted by the open page: a new
// copy is painted at once, the console tool's "estilo lamina" asks for a new
// sheet and gets it while the page is open, and a style whose painting
// failed is painted again in the same page once it is fixed and asked for.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFile, execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, until, listaParaProbar, apiEn } = require('../lib/tolvane');
const { bin } = require('../lib/paths');

let t;
let b;

test.before(async () => {
  t = await startTolvane();
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

const api = (method, route, body) => apiEn(t, method, route, body);

// The console tool on the program's own folders.
function brenk(args) {
  const env = {
    ...process.env, HOME: t.dir, XDG_CONFIG_HOME: path.join(t.dir, 'config'), XDG_CACHE_HOME: path.join(t.dir, 'cache'),
    XDG_DATA_HOME: path.join(t.dir, 'share'), BRENK_HOME: t.home, BRENK_WORKSPACE: t.ws,
  };
  return new Promise((resolve) => {
    execFile(path.join(bin, 'brenk'), args, { env }, (err, stdout) => resolve({ code: err ? err.code : 0, j: JSON.parse(stdout) }));
  });
}

function tamano(jpg) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', jpg]);
  return String(out).trim();
}

test('the open page paints the pending sheets, and again when asked', async () => {
  const copia = await api('POST', '/api/estilos/duplicar', { slug: 'memphis', nombre: 'Hoja' });
  const carpeta = path.join(t.ws, copia.carpeta);
  const rota = path.join(path.dirname(carpeta), 'rota');
  fs.mkdirSync(rota, { recursive: true });
  fs.writeFileSync(path.join(rota, 'estilo.json'), '{ sin terminar');

  const { page, problems } = await openPage(b, t.address);
  await listaParaProbar(page);
  const lamina = path.join(carpeta, 'lamina.jpg');
  await until('the copy\'s sheet', () => fs.existsSync(lamina), 60000);
  assert.equal(tamano(lamina), '1600,1153');
  const info = await api('GET', '/api/estilos/' + copia.slug);
  assert.ok(info.info.lamina, JSON.stringify(info.info));
  assert.equal(info.info.laminaVieja, undefined);

  // The broken style fails once and is not tried again by itself.
  await until('the failure note', () => fs.existsSync(path.join(rota, '.lamina-error')), 60000);
  assert.equal(fs.readFileSync(path.join(rota, '.lamina-error'), 'utf8'), 'no encontré el estilo');
  assert.deepEqual((await api('GET', '/api/estilos')).pendientes, []);

  // The agent asks for a new sheet of the copy and waits: the page paints it.
  const antes = fs.statSync(lamina).mtimeMs;
  const pedida = await brenk(['estilo', 'lamina', copia.slug, '--esperar', '30']);
  assert.equal(pedida.code, 0, JSON.stringify(pedida.j));
  assert.equal(pedida.j.lamina, lamina);
  assert.equal(tamano(pedida.j.lamina), '1600,1153');
  assert.ok(fs.statSync(lamina).mtimeMs >= antes);

  // Fixed and asked for again, the style that failed is painted in the same page.
  fs.writeFileSync(path.join(rota, 'estilo.json'), fs.readFileSync(path.join(carpeta, 'estilo.json')));
  const arreglada = await brenk(['estilo', 'lamina', 'rota', '--esperar', '30']);
  assert.equal(arreglada.code, 0, JSON.stringify(arreglada.j));
  assert.equal(tamano(arreglada.j.lamina), '1600,1153');
  assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
});
