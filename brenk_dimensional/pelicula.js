// La naranja · Plaza 3D: a seller in flat strokes, in a 3D market square,
// explains why an orange's peel perfumes the hands. The page follows the film
// page contract of the studio's preview: window.DUR is the length in
// seconds, window.render(t) draws the frame at t (any t, in any order) and
// window.READY says that everything it needs has loaded. The phrases come
// from frases.json (start, line, emphasis), the last row an empty end mark.
import { dibujarPlaza, aCamara, proyectar } from './plaza.js';
import { dibujarMacro } from './macro.js';
import { dibujarVendedora } from './vendedora.js';

const W = 1080;
const H = 1920;
const DUR = 24;
// The shots: the square, the close-ups, the square again.
const MACRO_DESDE = 8;
const MACRO_HASTA = 16;
// Where the seller stands behind her stall.
const VENDEDORA = [0, 0, 3.25];

// Its own canvas; a film page that imports the module for pintarFondo has none.
const canvas = document.getElementById('c');
if (canvas) {
  canvas.width = W;
  canvas.height = H;
}
let ctx = canvas ? canvas.getContext('2d') : null;
let frases = [];

const suave = (a, b, x) => {
  const v = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return v * v * (3 - 2 * v);
};

// The camera of the square at t: a slow push towards the stall, and after
// the close-ups a turn around it from the other side.
export function camara(t) {
  const base = { focal: 1350, horizonte: 0.44, cabeceo: 0.05 };
  let c, desvio;
  if (t < MACRO_DESDE) {
    const k = suave(0, MACRO_DESDE, t);
    c = { ...base, x: -1.4 + 1.6 * k, y: 1.55, z: -2.6 + 2.0 * k };
    desvio = 0.12 - 0.1 * k;
  } else {
    const k = suave(MACRO_HASTA, DUR, t);
    c = { ...base, x: 1.9 - 2.3 * k, y: 1.6 + 0.15 * k, z: -1.2 + 1.3 * k };
    desvio = -0.1 + 0.16 * k;
  }
  // Aimed at the seller, a little to one side of her.
  c.giro = Math.atan2(VENDEDORA[0] - c.x, VENDEDORA[2] - c.z) + desvio;
  return c;
}

// The phrase on at t: the last row that has started, [] after the end mark.
export function fraseEn(t) {
  let actual = null;
  for (const f of frases) if (f[0] <= t) actual = f;
  if (!actual || (!actual[1] && !actual[2])) return null;
  const i = frases.indexOf(actual);
  const fin = i + 1 < frases.length ? frases[i + 1][0] : DUR;
  return { desde: actual[0], hasta: fin, linea: actual[1] || '', enfasis: actual[2] || '' };
}

function caber(texto, peso, tamaño, ancho) {
  ctx.font = `${peso} ${tamaño}px Inter, sans-serif`;
  const m = ctx.measureText(texto).width;
  if (m <= ancho) return tamaño;
  return Math.floor((tamaño * ancho) / m);
}

// The phrase, centred in the lower part of the frame: the line, and the
// emphasis under it in the film's orange.
function dibujarFrase(f, t) {
  const entra = suave(f.desde, f.desde + 0.35, t) * (1 - suave(f.hasta - 0.25, f.hasta, t));
  if (entra <= 0) return;
  const y = H * 0.8 + (1 - entra) * 30;
  ctx.save();
  ctx.globalAlpha = entra;
  const t1 = caber(f.linea, 600, 60, W - 160);
  const t2 = caber(f.enfasis, 800, 70, W - 160);
  const alto = t1 + t2 + 90;
  ctx.fillStyle = 'rgba(18,12,8,0.62)';
  ctx.beginPath();
  ctx.roundRect(60, y - alto / 2, W - 120, alto, 36);
  ctx.fill();
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.font = `600 ${t1}px Inter, sans-serif`;
  ctx.fillStyle = '#fff7ea';
  ctx.fillText(f.linea, W / 2, y - t2 / 2 - 10);
  ctx.font = `800 ${t2}px Inter, sans-serif`;
  ctx.fillStyle = '#ffa53a';
  ctx.fillText(f.enfasis, W / 2, y + t1 / 2 + 8);
  ctx.restore();
}

function plaza(t, f) {
  const cam = camara(t);
  const q = aCamara(cam, VENDEDORA);
  const p = proyectar(cam, q, W, H);
  const figura = p ? [{
    z: q[2],
    dibujar: (c) => dibujarVendedora(c, p.x, p.y, p.s, t, {
      habla: !!f,
      aromaFuerza: t >= MACRO_HASTA ? suave(MACRO_HASTA + 0.5, MACRO_HASTA + 2, t) : 0,
    }),
  }] : [];
  dibujarPlaza(ctx, W, H, cam, figura);
}

// A dip through dark between the shots.
function corte(t) {
  let a = 0;
  for (const c of [MACRO_DESDE, MACRO_HASTA]) a = Math.max(a, 1 - Math.abs(t - c) / 0.35);
  if (a <= 0) return;
  ctx.fillStyle = `rgba(10,6,4,${a})`;
  ctx.fillRect(0, 0, W, H);
}

function titulo(t) {
  const a = 1 - suave(2.6, 3.4, t);
  if (a <= 0) return;
  ctx.save();
  ctx.globalAlpha = a;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  ctx.font = '800 64px Inter, sans-serif';
  ctx.fillStyle = '#fff7ea';
  ctx.fillText('La naranja', 72, 110);
  ctx.font = '600 34px Inter, sans-serif';
  ctx.fillStyle = 'rgba(255,247,234,0.85)';
  ctx.fillText('Plaza 3D · Brenk Dimensional', 74, 190);
  ctx.restore();
}

// The picture of the film at t, without its title and phrases.
function fondo(t, f) {
  if (t >= MACRO_DESDE && t < MACRO_HASTA) dibujarMacro(ctx, W, H, t - MACRO_DESDE);
  else plaza(t, f);
  corte(t);
}

// The film's picture at a second, drawn on another page's canvas (a
// 1080 × 1920 area at that context's current transform).
export function pintarFondo(destino, segundo) {
  let t = Number(segundo);
  if (!Number.isFinite(t)) t = 0;
  t = Math.min(DUR, Math.max(0, t));
  const propio = ctx;
  ctx = destino;
  try {
    ctx.save();
    fondo(t, null);
    ctx.restore();
  } finally {
    ctx = propio;
  }
}

function render(t) {
  t = Number(t);
  if (!Number.isFinite(t)) t = 0;
  t = Math.min(DUR, Math.max(0, t));
  const f = fraseEn(t);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  fondo(t, f);
  titulo(t);
  if (f) dibujarFrase(f, t);
  window.FRASE = f ? [f.linea, f.enfasis] : null;
  return Promise.resolve();
}

async function cargar() {
  const r = await fetch('frases.json');
  if (!r.ok) throw new Error('frases.json: ' + r.status);
  frases = (await r.json()).filter((f) => Array.isArray(f) && typeof f[0] === 'number');
  frases.sort((a, b) => a[0] - b[0]);
  const fuente = new FontFace('Inter', 'url(Inter.woff2)', { weight: '100 900' });
  document.fonts.add(await fuente.load());
}

if (canvas) {
  window.DUR = DUR;
  cargar().then(() => {
    window.render = render;
    render(0);
    window.READY = true;
  }, (e) => console.error('película: ' + e.message));
}
