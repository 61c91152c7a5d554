// The close-ups of the orange's peel: first the dimpled surface with one oil
// gland opened in a cut-away, then the peel folding and the glands bursting
// into a fine spray. u is the time from the start of the close-ups (0 to 8 s).
import { azar } from './plaza.js';

const CASCARA = ['#f7a23b', '#ec7d16', '#c95c0a'];

function poro(ctx, x, y, r) {
  ctx.fillStyle = 'rgba(150,60,5,0.45)';
  ctx.beginPath();
  ctx.ellipse(x + r * 0.15, y + r * 0.18, r, r * 0.85, 0, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = 'rgba(255,215,140,0.55)';
  ctx.beginPath();
  ctx.ellipse(x - r * 0.2, y - r * 0.25, r * 0.45, r * 0.3, -0.6, 0, Math.PI * 2);
  ctx.fill();
}

// The peel's surface filling the frame, pushed in by the zoom k.
function superficie(ctx, W, H, k, desplaza) {
  const g = ctx.createRadialGradient(W * 0.4, H * 0.3, 50, W * 0.5, H * 0.5, H * 0.8);
  g.addColorStop(0, CASCARA[0]);
  g.addColorStop(0.6, CASCARA[1]);
  g.addColorStop(1, CASCARA[2]);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, W, H);
  const paso = 46 * k;
  const cx = W / 2, cy = H / 2 - desplaza;
  const n = Math.ceil(W / paso / 2) + 2, m = Math.ceil(H / paso / 2) + 2;
  for (let i = -n; i <= n; i++) {
    for (let j = -m; j <= m; j++) {
      const x = cx + (i + (j % 2) * 0.5 + (azar(i, j) - 0.5) * 0.5) * paso;
      const y = cy + (j + (azar(j, i) - 0.5) * 0.5) * paso * 0.9;
      poro(ctx, x, y, paso * (0.16 + azar(i + 7, j) * 0.08));
    }
  }
}

function rotulo(ctx, texto, x, y, tamaño, alfa, alinear = 'left') {
  ctx.save();
  ctx.globalAlpha = alfa;
  ctx.font = `700 ${tamaño}px Inter, sans-serif`;
  ctx.textAlign = alinear;
  ctx.textBaseline = 'middle';
  ctx.lineWidth = tamaño * 0.18;
  ctx.strokeStyle = 'rgba(40,20,8,0.85)';
  ctx.lineJoin = 'round';
  ctx.strokeText(texto, x, y);
  ctx.fillStyle = '#fff7ea';
  ctx.fillText(texto, x, y);
  ctx.restore();
}

const suave = (a, b, x) => {
  const v = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return v * v * (3 - 2 * v);
};

// The cut-away of one gland: the coloured skin, the gland as a pocket of
// yellow oil with its droplets of limonene, the white pith below.
function corte(ctx, cx, cy, R, u, alfa) {
  ctx.save();
  ctx.globalAlpha = alfa;
  ctx.beginPath();
  ctx.arc(cx, cy, R, 0, Math.PI * 2);
  ctx.clip();
  ctx.fillStyle = '#fbf3e4';  // the pith (albedo)
  ctx.fillRect(cx - R, cy - R, 2 * R, 2 * R);
  ctx.fillStyle = '#ef8420';  // the coloured skin (flavedo)
  ctx.fillRect(cx - R, cy - R, 2 * R, R * 1.05);
  ctx.fillStyle = '#f3b13e';
  ctx.beginPath();
  ctx.ellipse(cx, cy - R * 0.35, R * 0.42, R * 0.3, 0, 0, Math.PI * 2);
  ctx.fill();
  ctx.lineWidth = R * 0.025;
  ctx.strokeStyle = '#7a3b08';
  ctx.stroke();
  for (let i = 0; i < 9; i++) {
    const a = i * 2.4 + u * 0.6;
    const rr = R * (0.08 + 0.2 * azar(i, 3));
    const x = cx + Math.cos(a) * rr * 1.3, y = cy - R * 0.35 + Math.sin(a) * rr * 0.8;
    ctx.fillStyle = '#fff0a0';
    ctx.beginPath();
    ctx.arc(x, y, R * 0.035, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.restore();
  ctx.save();
  ctx.globalAlpha = alfa;
  ctx.lineWidth = R * 0.04;
  ctx.strokeStyle = '#fff7ea';
  ctx.beginPath();
  ctx.arc(cx, cy, R, 0, Math.PI * 2);
  ctx.stroke();
  ctx.restore();
}

// The peel folding over: a band of peel bent along a line, and the spray of
// oil droplets from the fold. f goes from 0 (flat) to 1 (folded).
function pliegue(ctx, W, H, u, f) {
  const cy = H * 0.5;
  const curva = f * H * 0.16;
  ctx.fillStyle = '#fbf3e4';
  ctx.beginPath();
  ctx.moveTo(0, cy + 140);
  ctx.quadraticCurveTo(W / 2, cy + 140 - curva * 2, W, cy + 140);
  ctx.lineTo(W, H);
  ctx.lineTo(0, H);
  ctx.closePath();
  ctx.fill();
  ctx.fillStyle = '#ef8420';
  ctx.beginPath();
  ctx.moveTo(0, cy);
  ctx.quadraticCurveTo(W / 2, cy - curva * 2, W, cy);
  ctx.lineTo(W, cy + 140);
  ctx.quadraticCurveTo(W / 2, cy + 140 - curva * 2, 0, cy + 140);
  ctx.closePath();
  ctx.fill();
  // Glands along the bend, bursting one after another.
  const cima = cy - curva;
  for (let i = 0; i < 14; i++) {
    const x = W * (0.15 + 0.05 * i);
    const arranque = 0.15 + 0.05 * i;
    const edad = f - arranque;
    const yx = cy + ((x - W / 2) / (W / 2)) ** 2 * curva - curva;
    ctx.fillStyle = edad > 0 ? 'rgba(255,235,150,0.5)' : '#f3b13e';
    ctx.beginPath();
    ctx.ellipse(x, yx + 30, 18, 12, 0, 0, Math.PI * 2);
    ctx.fill();
    if (edad <= 0) continue;
    // The droplets: thrown up and outwards, falling, fading.
    for (let k = 0; k < 10; k++) {
      const vx = (azar(i, k) - 0.5) * 900;
      const vy = -500 - azar(k, i) * 700;
      const tt = edad * 4;
      const px = x + vx * tt * 0.5, py = yx + 20 + vy * tt * 0.5 + 900 * tt * tt;
      const alfa = Math.max(0, 1 - tt * 0.9);
      if (alfa <= 0) continue;
      ctx.fillStyle = `rgba(255,236,160,${alfa})`;
      ctx.beginPath();
      ctx.arc(px, py, 4 + azar(i + k, 9) * 6, 0, Math.PI * 2);
      ctx.fill();
    }
  }
  return cima;
}

// Paints the close-ups at u seconds.
export function dibujarMacro(ctx, W, H, u) {
  if (u < 4) {
    const k = 1 + u * 0.12;
    superficie(ctx, W, H, k, u * 12);
    const alfa = suave(0.4, 1.2, u);
    const R = 300 * (0.9 + 0.1 * alfa);
    corte(ctx, W / 2, H * 0.44, R, u, alfa);
    rotulo(ctx, 'Glándula de aceite', W / 2, H * 0.44 - R - 60, 54, alfa, 'center');
    rotulo(ctx, 'Limoneno', W / 2 + R * 0.55, H * 0.44 - R * 0.05, 44, suave(1.6, 2.4, u));
    rotulo(ctx, 'Cáscara', W / 2 - R * 0.9, H * 0.44 - R * 0.72, 40, suave(2.2, 3, u));
    rotulo(ctx, 'Parte blanca', W / 2 - R * 0.25, H * 0.44 + R * 0.45, 40, suave(2.6, 3.4, u));
    return;
  }
  const v = u - 4;
  superficie(ctx, W, H, 1.5, 40);
  ctx.fillStyle = 'rgba(40,18,4,0.35)';
  ctx.fillRect(0, 0, W, H);
  const f = suave(0, 3.2, v);
  const cima = pliegue(ctx, W, H, v, f);
  rotulo(ctx, 'Al doblarla, revientan', W / 2, cima - 210, 56, suave(0.3, 1, v), 'center');
  rotulo(ctx, 'gotas finísimas de aceite', W / 2, cima - 140, 44, suave(0.8, 1.5, v), 'center');
}
