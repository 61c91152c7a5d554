// The seller, drawn in flat strokes: solid fills under one dark outline, no
// shading, so she reads as a drawing standing in the 3D square. Her pose is a
// function of the time alone.

const TINTA = '#221a16';
const PIEL = '#e7b08a';
const PELO = '#3b2418';
const VESTIDO = '#2a8f86';
const DELANTAL = '#f6efe2';
const NARANJA = '#f08a1c';

function trazo(ctx, s, ancho = 0.022) {
  ctx.lineWidth = ancho * s;
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  ctx.strokeStyle = TINTA;
}

// An arm from the shoulder through the elbow to the hand: a thick dark line
// under a thinner one of the sleeve or skin.
function brazo(ctx, s, hombro, codo, mano, color) {
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = TINTA;
  ctx.lineWidth = 0.105 * s;
  ctx.beginPath();
  ctx.moveTo(hombro[0], hombro[1]);
  ctx.lineTo(codo[0], codo[1]);
  ctx.lineTo(mano[0], mano[1]);
  ctx.stroke();
  ctx.strokeStyle = color;
  ctx.lineWidth = 0.07 * s;
  ctx.stroke();
  ctx.fillStyle = PIEL;
  ctx.beginPath();
  ctx.arc(mano[0], mano[1], 0.05 * s, 0, Math.PI * 2);
  ctx.fill();
  trazo(ctx, s, 0.016);
  ctx.stroke();
}

// An orange with its leaf, r in pixels.
export function naranja(ctx, x, y, r, s) {
  ctx.fillStyle = NARANJA;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  ctx.fill();
  trazo(ctx, s, 0.016);
  ctx.stroke();
  ctx.fillStyle = '#3f8f3a';
  ctx.beginPath();
  ctx.ellipse(x + r * 0.35, y - r * 1.05, r * 0.45, r * 0.2, -0.5, 0, Math.PI * 2);
  ctx.fill();
  ctx.stroke();
  ctx.fillStyle = 'rgba(255,255,255,0.55)';
  ctx.beginPath();
  ctx.ellipse(x - r * 0.35, y - r * 0.35, r * 0.22, r * 0.13, -0.7, 0, Math.PI * 2);
  ctx.fill();
}

// Wisps of scent rising from a point: wavy flat strokes that drift upwards.
export function aroma(ctx, x, y, s, t, fuerza) {
  if (fuerza <= 0) return;
  ctx.lineCap = 'round';
  for (let i = 0; i < 4; i++) {
    const fase = (t * 0.45 + i / 4) % 1;
    const alfa = fuerza * Math.sin(Math.PI * fase) * 0.8;
    const base = y - fase * 0.9 * s;
    ctx.strokeStyle = `rgba(255,196,90,${alfa})`;
    ctx.lineWidth = 0.025 * s;
    ctx.beginPath();
    for (let k = 0; k <= 12; k++) {
      const v = k / 12;
      const px = x + (i - 1.5) * 0.09 * s + Math.sin(v * 6 + t * 2 + i) * 0.05 * s;
      const py = base - v * 0.35 * s;
      k ? ctx.lineTo(px, py) : ctx.moveTo(px, py);
    }
    ctx.stroke();
  }
}

// The seller with her feet at (x, y), s pixels per metre, at time t.
// habla: whether a phrase is on (her mouth moves); aromaFuerza: 0 to 1.
export function dibujarVendedora(ctx, x, y, s, t, { habla = false, aromaFuerza = 0 } = {}) {
  const Y = (m) => y - m * s;  // a height in metres
  const X = (m) => x + m * s;
  const respira = Math.sin(t * 2.1) * 0.006;

  // Legs and shoes (mostly behind the stall's table).
  trazo(ctx, s);
  ctx.fillStyle = '#5a3b2c';
  for (const dx of [-0.09, 0.09]) {
    ctx.beginPath();
    ctx.rect(X(dx - 0.035), Y(0.6), 0.07 * s, 0.58 * s);
    ctx.fill();
    ctx.stroke();
  }

  // The dress: a trapezoid from the shoulders to the hem.
  ctx.fillStyle = VESTIDO;
  ctx.beginPath();
  ctx.moveTo(X(-0.17), Y(1.36 + respira));
  ctx.lineTo(X(0.17), Y(1.36 + respira));
  ctx.lineTo(X(0.29), Y(0.55));
  ctx.lineTo(X(-0.29), Y(0.55));
  ctx.closePath();
  ctx.fill();
  ctx.stroke();
  // The apron, with its pocket.
  ctx.fillStyle = DELANTAL;
  ctx.beginPath();
  ctx.moveTo(X(-0.12), Y(1.1));
  ctx.lineTo(X(0.12), Y(1.1));
  ctx.lineTo(X(0.2), Y(0.62));
  ctx.lineTo(X(-0.2), Y(0.62));
  ctx.closePath();
  ctx.fill();
  ctx.stroke();
  ctx.beginPath();
  ctx.rect(X(-0.08), Y(0.88), 0.16 * s, 0.1 * s);
  ctx.stroke();

  // Neck and head.
  ctx.fillStyle = PIEL;
  ctx.beginPath();
  ctx.rect(X(-0.035), Y(1.45), 0.07 * s, 0.1 * s);
  ctx.fill();
  ctx.stroke();
  const cabeza = [X(0), Y(1.56 + respira)];
  const ladeo = Math.sin(t * 0.9) * 0.08;
  ctx.save();
  ctx.translate(cabeza[0], cabeza[1]);
  ctx.rotate(ladeo);
  ctx.fillStyle = PELO;
  ctx.beginPath();
  ctx.arc(0.07 * s, -0.1 * s, 0.06 * s, 0, Math.PI * 2);  // the bun
  ctx.fill();
  ctx.stroke();
  ctx.fillStyle = PIEL;
  ctx.beginPath();
  ctx.ellipse(0, 0, 0.095 * s, 0.115 * s, 0, 0, Math.PI * 2);
  ctx.fill();
  ctx.stroke();
  ctx.fillStyle = PELO;
  ctx.beginPath();
  ctx.ellipse(0, -0.05 * s, 0.1 * s, 0.07 * s, 0, Math.PI, 0);
  ctx.fill();
  ctx.stroke();
  // Eyes: dots, or lines while she blinks.
  const parpadea = (t % 3.7) < 0.12;
  ctx.fillStyle = TINTA;
  for (const dx of [-0.035, 0.035]) {
    if (parpadea) {
      ctx.beginPath();
      ctx.moveTo((dx - 0.015) * s, 0.005 * s);
      ctx.lineTo((dx + 0.015) * s, 0.005 * s);
      ctx.stroke();
    } else {
      ctx.beginPath();
      ctx.arc(dx * s, 0.005 * s, 0.011 * s, 0, Math.PI * 2);
      ctx.fill();
    }
  }
  // The mouth: a smile, open and closing while she speaks.
  const abre = habla ? 0.5 + 0.5 * Math.sin(t * 15) : 0;
  ctx.fillStyle = '#8d2f2a';
  ctx.beginPath();
  ctx.ellipse(0, 0.055 * s, 0.03 * s, (0.006 + abre * 0.016) * s, 0, 0, Math.PI * 2);
  ctx.fill();
  trazo(ctx, s, 0.012);
  ctx.stroke();
  ctx.restore();

  // Arms: the right one lifts the orange, the left one explains.
  const alza = 0.5 + 0.5 * Math.sin(t * 1.1);
  const gesto = Math.sin(t * 2.3) * 0.06;
  const hombroD = [X(0.17), Y(1.33)], hombroI = [X(-0.17), Y(1.33)];
  const codoD = [X(0.3), Y(1.05 + alza * 0.12)];
  const manoD = [X(0.32 + alza * 0.05), Y(1.2 + alza * 0.3)];
  const codoI = [X(-0.3), Y(1.0)];
  const manoI = [X(-0.2 + gesto), Y(1.12 + gesto)];
  brazo(ctx, s, hombroI, codoI, manoI, VESTIDO);
  brazo(ctx, s, hombroD, codoD, manoD, VESTIDO);
  naranja(ctx, manoD[0], manoD[1] - 0.08 * s, 0.085 * s, s);
  aroma(ctx, manoD[0], manoD[1] - 0.18 * s, s, t, aromaFuerza);
  aroma(ctx, manoI[0], manoI[1] - 0.05 * s, s, t + 0.7, aromaFuerza * 0.7);
}
