// The 3D market square: a cobbled floor, house fronts around it and market
// stalls with striped awnings, lit by a low afternoon sun and seen by a
// camera. Everything is a polygon in world metres, projected and painted far
// to near; a frame depends on the camera alone.

// The sun, from above, left and behind the camera.
const SOL = normalizar([-0.55, 0.75, -0.45]);
const AMBIENTE = 0.42;
const CIELO_ALTO = [86, 132, 205];
const CIELO_HORIZONTE = [250, 190, 125];
const NIEBLA = 70;  // metres at which a colour has become the horizon's

function normalizar(v) {
  const l = Math.hypot(v[0], v[1], v[2]) || 1;
  return [v[0] / l, v[1] / l, v[2] / l];
}

function restar(a, b) { return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]; }
function cruz(a, b) { return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]; }
function punto(a, b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A fixed pseudo-random number in [0, 1) for an integer pair: the texture of
// the stones and the lit windows never flicker between frames.
export function azar(i, j = 0) {
  let h = (i * 374761393 + j * 668265263) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

function mezclar(a, b, k) {
  return [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k];
}

function rgb(c, alfa = 1) {
  return `rgba(${Math.round(c[0])},${Math.round(c[1])},${Math.round(c[2])},${alfa})`;
}

// A point of the world in the camera's frame: x right, y up, z ahead.
export function aCamara(cam, p) {
  const dx = p[0] - cam.x, dy = p[1] - cam.y, dz = p[2] - cam.z;
  const cy = Math.cos(cam.giro), sy = Math.sin(cam.giro);
  const x = dx * cy - dz * sy;
  const z1 = dx * sy + dz * cy;
  const cp = Math.cos(cam.cabeceo), sp = Math.sin(cam.cabeceo);
  return [x, dy * cp - z1 * sp, dy * sp + z1 * cp];
}

// The screen point of a point in the camera's frame, with its scale in
// pixels per metre; null when it lies behind the near plane.
export function proyectar(cam, q, W, H) {
  if (q[2] < 0.25) return null;
  const s = cam.focal / q[2];
  return { x: W / 2 + q[0] * s, y: H * cam.horizonte - q[1] * s, s };
}

// The world as faces: each a list of corners, a colour, and whether the sun
// lights it (the windows glow on their own).
function caja(caras, x0, y0, z0, x1, y1, z1, color, techo) {
  const p = (x, y, z) => [x, y, z];
  caras.push({ v: [p(x0, y0, z0), p(x1, y0, z0), p(x1, y1, z0), p(x0, y1, z0)], color });  // front (-z)
  caras.push({ v: [p(x1, y0, z1), p(x0, y0, z1), p(x0, y1, z1), p(x1, y1, z1)], color });  // back
  caras.push({ v: [p(x0, y0, z1), p(x0, y0, z0), p(x0, y1, z0), p(x0, y1, z1)], color });  // left
  caras.push({ v: [p(x1, y0, z0), p(x1, y0, z1), p(x1, y1, z1), p(x1, y1, z0)], color });  // right
  caras.push({ v: [p(x0, y1, z0), p(x1, y1, z0), p(x1, y1, z1), p(x0, y1, z1)], color: techo || color });  // top
}

const FACHADAS = [[233, 196, 150], [214, 160, 120], [240, 220, 180], [199, 140, 110], [225, 205, 170]];
const TEJA = [170, 80, 55];
const TOLDOS = [[[226, 72, 58], [250, 240, 225]], [[40, 120, 170], [250, 240, 225]], [[236, 160, 40], [255, 246, 220]], [[64, 150, 96], [248, 240, 220]]];

// Windows on a house front: the front lies in the plane at `fijo` of the
// axis `eje` ("z" or "x"), facing `sentido`; they sit a little off the wall.
function ventanas(caras, eje, fijo, sentido, desde, hasta, alto, n) {
  const filas = Math.max(1, Math.floor((alto - 1.6) / 2.4));
  const ancho = (hasta - desde) / n;
  for (let f = 0; f < filas; f++) {
    for (let c = 0; c < n; c++) {
      const a = desde + ancho * (c + 0.3), b = desde + ancho * (c + 0.7);
      const y0 = 1.8 + f * 2.4, y1 = y0 + 1.3;
      const k = fijo - sentido * 0.03;
      const encendida = azar(Math.round(a * 10 + fijo * 7), f) > 0.62;
      const color = encendida ? [255, 214, 140] : [58, 72, 98];
      const v = eje === 'z'
        ? [[a, y0, k], [b, y0, k], [b, y1, k], [a, y1, k]]
        : [[k, y0, a], [k, y0, b], [k, y1, b], [k, y1, a]];
      caras.push({ v, color, propia: encendida });
    }
  }
}

// A market stall: a table, four poles and a striped awning, with the
// oranges on the table as spheres.
export function puesto(caras, esferas, x, z, tono) {
  const mesa = [150, 104, 66];
  caja(caras, x - 1.2, 0, z - 0.6, x + 1.2, 0.9, z + 0.6, mesa, [176, 128, 84]);
  for (const [px, pz] of [[-1.15, -0.55], [1.15, -0.55], [-1.15, 0.55], [1.15, 0.55]])
    caja(caras, x + px - 0.04, 0.9, z + pz - 0.04, x + px + 0.04, 2.35, z + pz + 0.04, [90, 70, 50]);
  const [a, b] = TOLDOS[tono % TOLDOS.length];
  const franjas = 6;
  for (let i = 0; i < franjas; i++) {
    const x0 = x - 1.35 + (2.7 * i) / franjas, x1 = x - 1.35 + (2.7 * (i + 1)) / franjas;
    caras.push({ v: [[x0, 2.25, z - 0.85], [x1, 2.25, z - 0.85], [x1, 2.6, z + 0.7], [x0, 2.6, z + 0.7]], color: i % 2 ? b : a, doble: true });
  }
  for (let i = 0; i < 9; i++) {
    const ox = -0.8 + (i % 5) * 0.38 + (i >= 5 ? 0.19 : 0);
    const oz = i >= 5 ? 0.05 : -0.25;
    const oy = 0.99 + (i >= 5 ? 0.12 : 0);
    esferas.push({ c: [x + ox, oy - 0.02, z + oz], r: 0.08, color: [246, 128, 20] });
  }
}

// The square's fixed part, built once.
let fijo = null;
function mundo() {
  if (fijo) return fijo;
  const caras = [], esferas = [];
  // Houses behind the square and along both sides.
  for (let i = 0; i < 5; i++) {
    const x0 = -12 + i * 4.8, alto = 6 + azar(i, 1) * 5;
    caja(caras, x0, 0, 30, x0 + 4.8, alto, 34, FACHADAS[i % 5], TEJA);
    ventanas(caras, 'z', 30, -1, x0, x0 + 4.8, alto, 2);
  }
  for (let i = 0; i < 4; i++) {
    const z0 = 2 + i * 7, alto = 5 + azar(i, 2) * 5, alto2 = 5 + azar(i, 3) * 5;
    caja(caras, -17, 0, z0, -13, alto, z0 + 7, FACHADAS[(i + 2) % 5], TEJA);
    ventanas(caras, 'x', -13, 1, z0, z0 + 7, alto, 3);
    caja(caras, 13, 0, z0, 17, alto2, z0 + 7, FACHADAS[(i + 4) % 5], TEJA);
    ventanas(caras, 'x', 13, -1, z0, z0 + 7, alto2, 3);
  }
  // The seller's stall in front, and others further in.
  puesto(caras, esferas, 0, 2.5, 2);
  puesto(caras, esferas, -6, 11, 0);
  puesto(caras, esferas, 6, 13, 1);
  puesto(caras, esferas, -4, 20, 3);
  puesto(caras, esferas, 5, 22, 0);
  // A fountain in the middle: a low basin and a column.
  caja(caras, -1.4, 0, 16, 1.4, 0.6, 18.8, [200, 200, 205], [120, 170, 210]);
  caja(caras, -0.25, 0.6, 17.15, 0.25, 2.2, 17.65, [215, 215, 220]);
  // The cobbles, in tiles of one and a half metres.
  const suelo = [];
  for (let i = -8; i < 8; i++) {
    for (let j = -4; j < 20; j++) {
      const x0 = i * 1.5, z0 = j * 1.5;
      const tono = 150 + azar(i, j) * 40;
      suelo.push({ v: [[x0, 0, z0], [x0 + 1.5, 0, z0], [x0 + 1.5, 0, z0 + 1.5], [x0, 0, z0 + 1.5]], color: [tono, tono * 0.88, tono * 0.74] });
    }
  }
  fijo = { caras, esferas, suelo };
  return fijo;
}

// The lit colour of a face seen from the camera, misted with distance.
function sombrear(cara, q) {
  const n = normalizar(cruz(restar(cara.v[1], cara.v[0]), restar(cara.v[3], cara.v[0])));
  const luz = cara.propia ? 1 : AMBIENTE + (1 - AMBIENTE) * Math.max(0, cara.doble ? Math.abs(punto(n, SOL)) : punto(n, SOL));
  const color = cara.color.map((c) => Math.min(255, c * luz * 1.02));
  const lejos = Math.min(1, q / NIEBLA);
  return mezclar(color, CIELO_HORIZONTE, lejos * 0.7);
}

// Whether a face turns towards the camera (two-sided faces always do).
function deFrente(cam, cara) {
  if (cara.doble) return true;
  const n = cruz(restar(cara.v[1], cara.v[0]), restar(cara.v[3], cara.v[0]));
  return punto(n, restar([cam.x, cam.y, cam.z], cara.v[0])) > 0;
}

// Paints the sky, the square and whatever `extra` adds (flat figures placed
// in the world: { z, dibujar(ctx) } in camera depth) into the frame.
export function dibujarPlaza(ctx, W, H, cam, extra = []) {
  const horizonte = H * cam.horizonte;
  const cielo = ctx.createLinearGradient(0, 0, 0, horizonte);
  cielo.addColorStop(0, rgb(CIELO_ALTO));
  cielo.addColorStop(1, rgb(CIELO_HORIZONTE));
  ctx.fillStyle = cielo;
  ctx.fillRect(0, 0, W, H);
  const tierra = ctx.createLinearGradient(0, horizonte, 0, H);
  tierra.addColorStop(0, rgb(mezclar([170, 150, 125], CIELO_HORIZONTE, 0.6)));
  tierra.addColorStop(1, rgb([150, 128, 104]));
  ctx.fillStyle = tierra;
  ctx.fillRect(0, horizonte, W, H - horizonte);

  const { caras, esferas, suelo } = mundo();
  const dibujos = [];
  const poligono = (cara, seam) => {
    const qs = cara.v.map((p) => aCamara(cam, p));
    if (qs.some((q) => q[2] < 0.25)) return;
    const ps = qs.map((q) => proyectar(cam, q, W, H));
    if (ps.every((p) => p.x < -50) || ps.every((p) => p.x > W + 50) || ps.every((p) => p.y > H + 50)) return;
    const z = qs.reduce((a, q) => a + q[2], 0) / qs.length;
    dibujos.push({
      z, suelo: seam,
      dibujar: () => {
        ctx.beginPath();
        ps.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
        ctx.closePath();
        ctx.fillStyle = rgb(sombrear(cara, z));
        ctx.fill();
        if (seam) {
          ctx.strokeStyle = 'rgba(70,55,40,0.35)';
          ctx.lineWidth = Math.max(0.5, 2.2 / Math.max(1, z / 6));
          ctx.stroke();
        }
      },
    });
  };
  for (const c of suelo) poligono(c, true);
  for (const c of caras) if (deFrente(cam, c)) poligono(c, false);
  for (const e of esferas) {
    const q = aCamara(cam, e.c);
    const p = proyectar(cam, q, W, H);
    if (!p) continue;
    dibujos.push({
      z: q[2] - e.r,
      dibujar: () => {
        const r = e.r * p.s;
        const g = ctx.createRadialGradient(p.x - r * 0.35, p.y - r * 0.4, r * 0.1, p.x, p.y, r);
        g.addColorStop(0, rgb(mezclar(e.color, [255, 240, 200], 0.5)));
        g.addColorStop(1, rgb(mezclar(e.color, [190, 70, 0], 0.45)));
        ctx.fillStyle = g;
        ctx.beginPath();
        ctx.arc(p.x, p.y, r, 0, Math.PI * 2);
        ctx.fill();
      },
    });
  }
  for (const x of extra) dibujos.push(x);
  // The floor lies under everything standing on it.
  dibujos.sort((a, b) => (!!a.suelo !== !!b.suelo ? (a.suelo ? -1 : 1) : b.z - a.z));
  for (const d of dibujos) d.dibujar(ctx);
}
