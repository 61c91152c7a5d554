// Component layer folders for page tests and benchmarks: the studio's page
// and engine with a fixture style and content, served on loopback, and a
// log of the text the page draws.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { root, motor } = require('./paths');
const { openPage, shot } = require('./tolvane');
const { servirCarpeta } = require('./archivos');

// A layer folder as the studio makes it: the page, the engine, the style and
// the content, plus the files a test adds (null leaves one out; a Buffer or a
// text is written as it is, anything else as JSON).
function carpetaCapa(archivos = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'capa-'));
  fs.copyFileSync(path.join(root, 'estilos', 'componente.html'), path.join(dir, 'index.html'));
  fs.copyFileSync(motor, path.join(dir, 'motor.js'));
  const todos = { 'estilo/estilo.json': { formato: 1, slug: 'prueba', nombre: 'Prueba' }, 'content.json': {}, ...archivos };
  for (const [nombre, v] of Object.entries(todos)) {
    if (v === null) continue;
    fs.mkdirSync(path.dirname(path.join(dir, nombre)), { recursive: true });
    fs.writeFileSync(path.join(dir, nombre), Buffer.isBuffer(v) || typeof v === 'string' ? v : JSON.stringify(v));
  }
  return dir;
}

// A mask of the person as a PNG made by ffmpeg: a white disc on black
// (centre and radius in pixels of a w by h frame).
function mascaraPNG(w, h, cx, cy, r) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mascara-'));
  const archivo = path.join(dir, 'm.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `color=c=black:s=${w}x${h}`, '-vf',
    `format=gray,geq=lum='if(lte(hypot(X-${cx},Y-${cy}),${r}),255,0)'`, '-frames:v', '1', archivo]);
  const datos = fs.readFileSync(archivo);
  fs.rmSync(dir, { recursive: true, force: true });
  return datos;
}

// Run in the page before its scripts: every text drawn on the canvas "c" is
// noted in window.__textos (text, place, fill, font, opacity, the
// transform in force and the blend), and window.textosEn(t) renders t and
// gives what it drew. window.__dibujados keeps every text drawn on any
// canvas since the page loaded (the pictures a scene makes while it is built).
function registroTexto() {
  const P = CanvasRenderingContext2D.prototype;
  window.__textos = [];
  window.__dibujados = [];
  for (const k of ['fillText', 'strokeText']) {
    const orig = P[k];
    P[k] = function (t, x, y, ...resto) {
      const m = this.getTransform();
      const estilo = k === 'fillText' ? this.fillStyle : this.strokeStyle;
      const nota = {
        t: String(t), x, y, trazo: k === 'strokeText', estilo: typeof estilo === 'string' ? estilo : 'degradado',
        font: this.font, alfa: this.globalAlpha, op: this.globalCompositeOperation, m: [m.a, m.b, m.c, m.d, m.e, m.f],
      };
      window.__dibujados.push(nota);
      if (this.canvas && this.canvas.id === 'c') window.__textos.push(nota);
      return orig.call(this, t, x, y, ...resto);
    };
  }
  window.textosEn = (t) => { window.__textos = []; window.render(t); return window.__textos; };
}

// Run in the page before its scripts: every component builder keeps the
// scene it builds in window.__escena (its elements, layouts and choices).
function guardarEscena() {
  let b;
  Object.defineProperty(window, 'BrenkEstilos', {
    configurable: true,
    get() { return b; },
    set(v) {
      b = v;
      for (const [k, orig] of Object.entries(v.COMP)) v.COMP[k] = (sc) => { orig(sc); window.__escena = sc; };
    },
  });
}

// Opens a layer folder at the query and waits for READY; `init` scripts run
// before the page's own. `cerrar` ends the page, the server and the folder.
async function abrirCapa(br, archivos, query, { viewport = { width: 640, height: 360 }, init = [] } = {}) {
  const dir = carpetaCapa(archivos);
  const servidor = await servirCarpeta(dir);
  const o = await openPage(br, null, { viewport });
  await o.page.addInitScript(registroTexto);
  for (const fn of init) await o.page.addInitScript(fn);
  await o.page.goto(servidor.url + 'index.html' + query);
  await o.page.waitForFunction(() => window.READY === true);
  o.servidor = servidor;
  let cerrada = false;
  o.cerrar = async () => {
    if (cerrada) return;
    cerrada = true;
    abiertas.delete(o);
    await o.ctx.close();
    await servidor.close();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  abiertas.add(o);
  return o;
}

// The layer pages still open (a test that failed half way leaves its own):
// closes them all, so that the run can end.
const abiertas = new Set();
async function cerrarCapas() {
  for (const o of [...abiertas]) await o.cerrar().catch(() => {});
}

// The pixels of a rectangle of the canvas at t, as [r, g, b, a] rows.
async function pixeles(page, t, x, y, w = 1, h = 1) {
  return page.evaluate(([t, x, y, w, h]) => {
    window.render(t);
    const d = document.getElementById('c').getContext('2d').getImageData(Math.round(x), Math.round(y), w, h).data;
    return Array.from(d);
  }, [t, x, y, w, h]);
}

// Opens each content in 16:9, 9:16 and 1:1 (with the extra files it asks
// for), renders it at the times and, in the first two, takes a screenshot at
// `foto` named after the prefix; gives each page's problems by name.
async function recorrerVariantes(br, contenidos, { prefijo, tiempos, foto, archivos = () => ({}) }) {
  const out = [];
  for (const contenido of contenidos) {
    const nombre = contenido.componente + (contenido.variante ? '-' + contenido.variante : '');
    for (const [w, h] of [[1920, 1080], [1080, 1920], [1080, 1080]]) {
      const o = await abrirCapa(br, { 'content.json': contenido, ...archivos(contenido) }, `?w=${w}&h=${h}&dur=5`,
        { viewport: { width: w / 4, height: h / 4 } });
      for (const t of tiempos) await o.page.evaluate((t) => window.render(t), t);
      if (w !== h) {
        await o.page.evaluate((t) => window.render(t), foto);
        await o.page.locator('#c').screenshot({ path: shot(`${prefijo}-${nombre}-${w}x${h}`) });
      }
      out.push({ nombre: `${nombre} ${w}x${h}`, problemas: o.problems.slice() });
      await o.cerrar();
    }
  }
  return out;
}

// The box of the pixels at least half opaque at t.
async function cajaOpaca(page, t) {
  return page.evaluate((t) => {
    window.render(t);
    const c = document.getElementById('c');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
    for (let y = 0; y < c.height; y++) {
      for (let x = 0; x < c.width; x++) {
        if (d[4 * (y * c.width + x) + 3] < 128) continue;
        x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
      }
    }
    return { x0, y0, x1, y1 };
  }, t);
}

// How many opaque pixels of the canvas (or of a box {x, y, w, h} in it) are
// of about one colour at t.
async function cuantosDe(page, t, [r, g, b], caja = null) {
  return page.evaluate(([t, r, g, b, caja]) => {
    window.render(t);
    const c = document.getElementById('c');
    const k = caja || { x: 0, y: 0, w: c.width, h: c.height };
    const d = c.getContext('2d').getImageData(k.x, k.y, k.w, k.h).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] >= 250 && Math.abs(d[i] - r) + Math.abs(d[i + 1] - g) + Math.abs(d[i + 2] - b) < 24) n++;
    return n;
  }, [t, r, g, b, caja]);
}

// The contents of every word effect variant, for tests and the benchmark.
const VARIANTES_PALABRAS = [
  ...['golpe', 'tachar', 'a-mano', 'llama', 'recorte', 'confeti'].map((v) => ({ componente: 'palabra', variante: v, detalle: 'Nuevo' })),
  { componente: 'sello', texto: 'Aprobado' },
  { componente: 'cuenta', numero: '3', final: '¡Ya!' },
  { componente: 'letrero', variante: 'neon' },
  { componente: 'letrero', variante: 'puntos' },
  { componente: 'seleccion' },
  ...['flecha', 'circulo', 'subrayado', 'garabatos'].map((v) => ({ componente: 'trazo', variante: v, texto: 'Mira' })),
  { componente: 'lluvia' },
];

// The contents of every panel effect, background and cover variant.
const VARIANTES_PANELES = [
  ...['casillas', 'interruptores', 'pildoras', 'recibo'].map((v) => ({ componente: 'lista', variante: v, titulo: 'Hoy' })),
  { componente: 'comentario' },
  { componente: 'avisos' },
  { componente: 'progreso' },
  { componente: 'progreso', variante: 'falla', porcentaje: '64' },
  { componente: 'niveles', nivel: 'a' },
  { componente: 'grafica', etiqueta: 'Visitas' },
  { componente: 'tarjetas' },
  { componente: 'mira' },
  { componente: 'mira', variante: 'reticula' },
  { componente: 'onda' },
  { componente: 'onda', variante: 'vivo' },
  { componente: 'resalte', variante: 'objeto', texto: 'Esto' },
];
const VARIANTES_FONDOS = [
  { componente: 'foco' },
  { componente: 'foco', variante: 'destellos' },
  ...['estudio', 'cuadricula', 'lisa'].map((v) => ({ componente: 'sala', variante: v })),
  { componente: 'tunel', variante: 'anillos' },
  { componente: 'tunel', variante: 'pasillo' },
  { componente: 'desenfoque' },
  { componente: 'portada', titulares: 'Lo que nadie cuenta|Tres ideas|Gratis', numero: 'Nº 12' },
  { componente: 'portada', variante: 'minima', titulares: 'Lo que nadie cuenta' },
  { componente: 'edicion' },
];

module.exports = { guardarEscena, VARIANTES_PALABRAS, VARIANTES_PANELES, VARIANTES_FONDOS, cajaOpaca, cuantosDe, recorrerVariantes, carpetaCapa, mascaraPNG, registroTexto, abrirCapa, cerrarCapas, pixeles };
