// ---- Motor de dibujo 2D: las tomas originales, sus capas, piezas, trazos y
// figuras, a través de una cámara en perspectiva. Cada cuadro depende solo
// de la toma, su progreso y el tiempo de la película; lo que se guarda
// (trazados, texturas) vive con la página y no cambia lo que se dibuja.

const limitar = (x) => Math.min(1, Math.max(0, x));
const GRADO = Math.PI / 180;
const FOCAL = 1800;
const VOLUMENES = ['esfera', 'cilindro', 'caja'];

// La pendiente en la clave q de una columna: 2mn / (m + n) cuando las dos
// pendientes vecinas tienen el mismo signo, si no 0 (también en los extremos).
function tangente(claves, q, c, base) {
  if (q <= 0 || q >= claves.length - 1) return 0;
  const v = (r) => (c + 1 < r.length ? r[c + 1] : base[c]);
  const p = claves[q - 1], k = claves[q], r = claves[q + 1];
  const dm = k[0] - p[0], dn = r[0] - k[0];
  if (!(dm > 0) || !(dn > 0)) return 0;
  const m = (v(k) - v(p)) / dm, n = (v(r) - v(k)) / dn;
  return m * n > 0 ? (2 * m * n) / (m + n) : 0;
}

// Las claves interpoladas en u sobre la base. Continuo: curva de Hermite
// monótona; si no, suavizada en cada clave hasta 12 filas y lineal con más.
function interpolar(claves, u, base, continuo) {
  if (!claves || !claves.length) return base.slice();
  let j = claves.findIndex((r) => r[0] >= u);
  if (j < 0) j = claves.length - 1;
  const ia = j > 0 ? j - 1 : 0;
  const a = claves[ia], b = claves[j];
  const dt = b[0] - a[0];
  const f = ia === j || !(dt > 0) ? 1 : limitar((u - a[0]) / dt);
  const v = f * f * (3 - 2 * f);
  return base.map((cero, c) => {
    const A = c + 1 < a.length ? a[c + 1] : cero;
    const B = c + 1 < b.length ? b[c + 1] : cero;
    if (ia === j) return B;
    if (continuo) {
      const ma = tangente(claves, ia, c, base), mb = tangente(claves, j, c, base);
      return A + (B - A) * v + dt * f * (1 - f) * ((1 - f) * ma - f * mb);
    }
    const w = claves.length > 12 ? f : v;
    return A * (1 - w) + B * w;
  });
}

// La pose de una capa en u: [x, y, escala, giro, opacidad, z, factor vertical].
function pose(capa, u) {
  const base = [capa.x || 0, capa.y || 0, capa.escala || 1, capa.giro || 0, 1, capa.z || 0, 1];
  return interpolar(capa.claves, u, base, false);
}

// La cámara de una toma en u: [cx, cy, zoom, órbita, elevación].
function camaraEn(toma, u) {
  return interpolar(toma.camara, u, [0, 0, 1, 0, 0], toma.estilo === 'brenk-dimensional');
}

// Un punto del plano visto por la cámara: [x, y] desde el centro del cuadro,
// la escala y la profundidad.
function proyectarPlano(cam, x, y, z) {
  const [cx, cy, zoom, orbita, elevacion] = cam;
  const yaw = orbita * GRADO, pitch = elevacion * GRADO;
  const X = x - cx, Y = y - cy;
  const Z = Math.sin(yaw) * X + Math.cos(yaw) * z;
  const d = FOCAL - (Z * Math.cos(pitch) - Y * Math.sin(pitch));
  const k = (zoom * FOCAL) / Math.max(120, d);
  return [(Math.cos(yaw) * X - Math.sin(yaw) * z) * k, (Y * Math.cos(pitch) + Z * Math.sin(pitch)) * k, k, d];
}

// Las palabras del subtítulo que se ven en s, o null.
function parteSubtitulo(texto, inicio, fin, s, vertical) {
  const palabras = String(texto || '').split(/\s+/).filter(Boolean);
  if (!palabras.length || !(fin > inicio)) return null;
  const n = Math.max(1, Math.ceil([...texto].length / (vertical ? 44 : 79)));
  const j = Math.min(n - 1, Math.floor((n * (s - inicio)) / (fin - inicio)));
  const redondo = (x) => Math.floor(x + 0.5);
  return palabras.slice(redondo((palabras.length * j) / n), redondo((palabras.length * (j + 1)) / n)).join(' ');
}

// Un generador con semilla: cada llamada da un valor de 0 a 1.
function generador(semilla) {
  let estado = semilla >>> 0;
  return () => {
    estado = (Math.imul(estado, 1664525) + 1013904223) >>> 0;
    return estado / 4294967296;
  };
}

// Los textos de las capas que rotulos.json puede cambiar: los de las piezas y
// luego los de las tomas, en orden.
function capasRotulo(datos) {
  const lista = [];
  for (const p of datos.piezas || []) for (const c of p.capas || []) if (c.tipo === 'texto') lista.push(c);
  for (const t of datos.tomas || []) for (const c of t.capas || []) if (c.tipo === 'texto') lista.push(c);
  return lista;
}

const usaMundo = (t) =>
  t.imagen === 'original' && t.estilo === 'brenk-dimensional' &&
  (t.capas || []).some((c) => VOLUMENES.includes(c.tipo) || c.tinta);

// ---- Arranque (solo en la página).
const PIEZAS = {};
let MUNDO = null;
if (typeof DATOS === 'object') {
  for (const p of DATOS.piezas || []) PIEZAS[p.id] = p.capas || [];
  const rotulables = capasRotulo(DATOS);
  if (rotulables.length && location.protocol !== 'file:') {
    const r = await fetch('./rotulos.json', { cache: 'no-store' });
    const lista = r.ok ? await r.json().catch(() => null) : null;
    if (!Array.isArray(lista) || lista.length !== rotulables.length) {
      // The page stops here: READY stays false and the film is never drawn.
      window.READY = false;
      throw new Error('Revisa los rótulos');
    }
    lista.forEach((texto, i) => {
      if (typeof texto === 'string') rotulables[i].texto = [...texto].slice(0, 280).join('');
    });
  }
  if ((DATOS.tomas || []).some(usaMundo)) MUNDO = mundoPlaza(await import('/core/runtime/physical-world.js'));
}

// ---- Dibujo de una toma original.
const TRAZADOS = new WeakMap();
const TEXTURAS = {};
// The lettering of text layers, in the faces the engine carries
// (/core/fonts.css, loaded by the page before its first frame).
const FUENTES = {
  mano: "'Caveat Brush',cursive",
  serif: "'Libre Baskerville',serif",
  mono: "'JetBrains Mono',monospace",
  impacto: 'Anton,sans-serif',
};
const SOMBRAS = {
  'teded-editorial-cutout': ['#32172449', 7, 5, 9],
  'schooloflife-vintage-collage': ['#32172449', 3, 5, 9],
  'saas-spatial-tour': ['#08052266', 32, 0, 21],
};

function dirigir(toma, u, s) {
  ctx.setTransform(1, 0, 0, 1, W / 2, H / 2);
  ctx.globalAlpha = 1;
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  const fondo = toma.fondo || FONDO;
  if (toma.luz) {
    const g = ctx.createLinearGradient(0, -H / 2, 0, H / 2);
    g.addColorStop(0, toma.luz);
    g.addColorStop(1, fondo);
    ctx.fillStyle = g;
  } else ctx.fillStyle = fondo;
  ctx.fillRect(-W / 2, -H / 2, W, H);
  const cam = camaraEn(toma, u);
  const conMundo = MUNDO !== null && usaMundo(toma);
  let proyectar = (x, y, z) => proyectarPlano(cam, x, y, z);
  if (conMundo) {
    MUNDO.preparar(W, H, cam);
    for (const c of toma.capas || []) if (VOLUMENES.includes(c.tipo)) MUNDO.volumen(c, pose(c, u));
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    MUNDO.dibujar(ctx, W, H);
    ctx.restore();
    proyectar = (x, y, z) => MUNDO.proyectar(x, y, z, W, H);
  }
  const vista = { u, s, estilo: toma.estilo, proyectar, conMundo, nivel: 0 };
  pintarCapas(toma.capas || [], vista, true);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  acabado(toma.estilo);
  subtitulo(toma, s);
}

function pintarCapas(capas, vista, arriba) {
  for (const capa of capas) {
    if (arriba && vista.conMundo && VOLUMENES.includes(capa.tipo)) continue;
    ctx.save();
    if (arriba && capa.tinta) trazoDinamico(capa, vista);
    pintarCapa(capa, vista, arriba);
    ctx.restore();
  }
}

function trazoDinamico(capa, vista) {
  const fin = Math.min(capa.hastaTrazo || 0, vista.u);
  ctx.save();
  ctx.beginPath();
  for (let i = 0; i <= 80; i++) {
    const p = pose(capa, (fin * i) / 80);
    const [x, y] = vista.proyectar(p[0], p[1], p[5]);
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.strokeStyle = capa.tinta;
  ctx.lineWidth = capa.grosor || 5;
  ctx.stroke();
  ctx.restore();
}

function pintarCapa(capa, vista, arriba) {
  const [x, y, escala, giro, opacidad, z, vy] = pose(capa, vista.u);
  if (opacidad <= 0 || escala === 0 || vy === 0) return;
  ctx.globalAlpha *= opacidad;
  const sombra = arriba && capa.tipo !== 'texto' && capa.tipo !== 'caja' ? SOMBRAS[vista.estilo] : null;
  if (sombra) {
    ctx.shadowColor = sombra[0];
    ctx.shadowBlur = sombra[1];
    ctx.shadowOffsetX = sombra[2];
    ctx.shadowOffsetY = sombra[3];
  }
  if (arriba && capa.tipo === 'caja') {
    cajaPerspectiva(capa, [x, y, escala, giro, opacidad, z, vy], vista);
    return;
  }
  let px = x, py = y, k = 1;
  if (arriba) {
    const p = vista.proyectar(x, y, z);
    if (!(p[3] > 0)) return;
    [px, py, k] = p;
  }
  ctx.translate(px, py);
  ctx.rotate(giro * GRADO);
  ctx.scale(escala * k, escala * vy * k);
  if (capa.tipo === 'pieza') {
    const capas = PIEZAS[capa.pieza];
    if (capas) pintarCapas(capas, vista, false);
  } else if (capa.tipo === 'stickman') figura(capa, vista.u, vista.s);
  else forma(capa);
}

function relleno(capa) {
  const color = capa.color || '#fff';
  if (!capa.luz) return color;
  const alto = capa.alto || 400;
  const g = ctx.createLinearGradient(0, -alto / 2, 0, alto / 2);
  g.addColorStop(0, capa.luz);
  g.addColorStop(1, color);
  return g;
}

function trazadoDe(capa) {
  let p = TRAZADOS.get(capa);
  if (p) return p;
  p = new Path2D(capa.trazo || '');
  const w = capa.ancho || 0, h = capa.alto || 0;
  if (capa.tipo === 'rect' || capa.tipo === 'caja') {
    const r = Math.max(0, Math.min(capa.radio || 0, w / 2, h / 2));
    if (r > 0) p.roundRect(-w / 2, -h / 2, w, h, r);
    else p.rect(-w / 2, -h / 2, w, h);
  } else if (capa.tipo === 'elipse') p.ellipse(0, 0, w / 2, h / 2, 0, 0, Math.PI * 2);
  TRAZADOS.set(capa, p);
  return p;
}

function forma(capa) {
  ctx.fillStyle = relleno(capa);
  ctx.strokeStyle = capa.borde || '#000';
  ctx.lineWidth = capa.grosor || 2;
  if (capa.tipo === 'texto') {
    ctx.font = 'bold ' + (capa.alto || 48) + 'px ' + (FUENTES[capa.fuente] || 'Inter,sans-serif');
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    const max = capa.ancho || 1800;
    if (capa.borde) ctx.strokeText(capa.texto || '', 0, 0, max);
    ctx.fillText(capa.texto || '', 0, 0, max);
    return;
  }
  const p = trazadoDe(capa);
  if (capa.color || !capa.borde) ctx.fill(p);
  if (capa.borde) {
    ctx.shadowColor = 'transparent';
    ctx.stroke(p);
  }
}

// Las caras de una caja, con su sombra: fondo, frente, izquierda, derecha,
// arriba, abajo, por los índices de sus esquinas (x, y, z: 0 menos, 1 más).
const CARAS = [
  [[0, 2, 6, 4], 0.32],
  [[1, 3, 7, 5], 0],
  [[0, 1, 3, 2], 0.15],
  [[4, 5, 7, 6], 0.31],
  [[0, 1, 5, 4], -0.21],
  [[2, 3, 7, 6], 0.43],
];

function cajaPerspectiva(capa, p, vista) {
  const [x, y, escala, giro, , z, vy] = p;
  const hx = ((capa.ancho || 0) * escala) / 2, hy = ((capa.alto || 0) * escala * vy) / 2, hz = ((capa.fondo || 0) * escala) / 2;
  const c = Math.cos(giro * GRADO), sn = Math.sin(giro * GRADO);
  const esquinas = [];
  for (const ex of [-1, 1]) for (const ey of [-1, 1]) for (const ez of [-1, 1]) {
    const dx = ex * hx, dy = ey * hy;
    esquinas.push(vista.proyectar(x + dx * c - dy * sn, y + dx * sn + dy * c, z + ez * hz));
  }
  const caras = CARAS.map(([i, sombra]) => ({ i, sombra, fondo: esquinas[i[0]][3] + esquinas[i[2]][3] }))
    .filter((f) => f.fondo > 0)
    .sort((a, b) => b.fondo - a.fondo);
  for (const f of caras) {
    ctx.beginPath();
    f.i.forEach((k, n) => (n ? ctx.lineTo(esquinas[k][0], esquinas[k][1]) : ctx.moveTo(esquinas[k][0], esquinas[k][1])));
    ctx.closePath();
    ctx.fillStyle = capa.color || '#fff';
    ctx.fill();
    if (f.sombra > 0) {
      ctx.fillStyle = 'rgba(10, 5, 34, ' + f.sombra + ')';
      ctx.fill();
    } else if (f.sombra < 0) {
      ctx.fillStyle = capa.luz || '#fff4';
      ctx.fill();
    }
    if (capa.borde) {
      ctx.strokeStyle = capa.borde;
      ctx.lineWidth = capa.grosor || 2;
      ctx.stroke();
    }
  }
}

// ---- La figura: en centésimas de su altura, origen en el suelo, arriba negativo.
function figura(capa, u, s) {
  const [ix, iy, dx, dy, m, sonrisa, paso] = interpolar(capa.gestos, u, [-22, -39, 22, -39, 0, 0.2, 0], true);
  const tinta = '#27182a', piel = capa.luz || '#ffdbac', pelo = capa.borde || '#492332', ropa = capa.color || '#009788';
  const carga = limitar((Math.max(iy, dy) + 32) / 20);
  const inclina = Math.max(-6, Math.min(6, (ix + dx) * 0.15 + 1.25 * m));
  const aliento = 0.48 * Math.sin(3.9 * s + 0.01 * (capa.x || 0)) + 1.3 * Math.abs(paso) + 7 * carga;
  const k = (capa.alto || 100) / 100;
  ctx.scale(k, k);
  ctx.lineWidth = 2.2;
  ctx.strokeStyle = tinta;
  // Sombra bajo los pies.
  ctx.fillStyle = 'rgba(20, 10, 30, 0.22)';
  ctx.beginPath();
  ctx.ellipse(0, 1, 20, 3.5, 0, 0, Math.PI * 2);
  ctx.fill();
  // Piernas y zapatos.
  const cadera = -34 + aliento * 0.1;
  const pie = (lado, alza) => {
    const px = lado * (7 + 8 * paso), py = -alza;
    ctx.lineWidth = 3.2;
    ctx.strokeStyle = tinta;
    ctx.beginPath();
    ctx.moveTo(lado * 5, cadera);
    ctx.quadraticCurveTo(lado * 7 + paso * 3, (cadera + py) / 2, px, py - 2);
    ctx.stroke();
    ctx.fillStyle = '#6b3b22';
    ctx.beginPath();
    ctx.ellipse(px + lado * 2, py - 1.5, 5, 2.6, 0, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = '#f4c542';
    ctx.fillRect(px + lado * 2 - 1, py - 3.4, 2, 1.2);
  };
  pie(-1, paso > 0 ? 4 * paso : 0);
  pie(1, paso < 0 ? 4 * Math.abs(paso) : 0);
  // Brazos desde los hombros.
  const hombro = -52 - aliento * 0.15;
  const brazo = (lado, hx, hy) => {
    ctx.lineWidth = 2.8;
    ctx.strokeStyle = tinta;
    ctx.beginPath();
    ctx.moveTo(lado * 9, hombro);
    ctx.quadraticCurveTo(lado * 14, (hombro + hy) / 2 + 4, hx, hy);
    ctx.stroke();
  };
  brazo(-1, ix, iy);
  brazo(1, dx, dy);
  // Torso.
  ctx.save();
  ctx.translate(0, cadera);
  ctx.rotate(inclina / 48);
  ctx.fillStyle = ropa;
  ctx.strokeStyle = '#5b2745';
  ctx.lineWidth = 1.6;
  ctx.beginPath();
  ctx.moveTo(-11, 2);
  ctx.quadraticCurveTo(-13, -12, -9, -20 - aliento * 0.15);
  ctx.lineTo(9, -20 - aliento * 0.15);
  ctx.quadraticCurveTo(13, -12, 11, 2);
  ctx.closePath();
  ctx.fill();
  ctx.stroke();
  ctx.fillStyle = '#fff';
  ctx.beginPath();
  ctx.moveTo(-5, -20);
  ctx.lineTo(0, -15);
  ctx.lineTo(5, -20);
  ctx.closePath();
  ctx.fill();
  if (capa.rasgo === 'coleta') {
    ctx.fillStyle = '#ffe9b8';
    ctx.fillRect(-9, -20, 18, 3.5);
  } else if (capa.rasgo === 'mitra') {
    ctx.fillStyle = '#e7b93e';
    ctx.fillRect(-2.5, -19, 5, 20);
  } else {
    ctx.fillStyle = '#e7b93e';
    for (const by of [-11, -5]) {
      ctx.beginPath();
      ctx.arc(0, by, 1.2, 0, Math.PI * 2);
      ctx.fill();
    }
  }
  if (capa.rasgo === 'gorro') {
    ctx.fillStyle = '#2b1c24';
    ctx.fillRect(-11, -3, 22, 3);
    ctx.fillStyle = '#e7b93e';
    ctx.fillRect(-2, -3.5, 4, 4);
  }
  ctx.restore();
  // Cabeza.
  ctx.save();
  ctx.translate(1.5 * m, -75);
  ctx.rotate(0.05 * m + 0.025 * Math.sin(3 * s));
  const canas = capa.rasgo === 'canas' ? '#e3d7bf' : pelo;
  ctx.fillStyle = canas;
  ctx.beginPath();
  ctx.arc(0, -1, 21, 0, Math.PI * 2);
  ctx.fill();
  if (capa.rasgo === 'coleta') {
    ctx.beginPath();
    ctx.ellipse(-22 - m, 6, 5, 10, 0.4, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.fillStyle = piel;
  for (const lado of [-1, 1]) {
    ctx.beginPath();
    ctx.arc(lado * 19.5, 3, 3.5, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.beginPath();
  ctx.arc(0, 2, 19, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = canas;
  ctx.beginPath();
  ctx.ellipse(0, -12, 18, 7, 0, Math.PI, Math.PI * 2);
  ctx.fill();
  if (capa.rasgo === 'barba' || capa.rasgo === 'mitra' || capa.rasgo === 'gorro') {
    ctx.fillStyle = capa.rasgo === 'barba' ? pelo : '#fff';
    ctx.beginPath();
    ctx.ellipse(0, 14, 12, 7, 0, 0, Math.PI);
    ctx.fill();
  }
  if (capa.rasgo === 'gorro') {
    ctx.fillStyle = '#c2463a';
    ctx.beginPath();
    ctx.ellipse(0, -15, 20, 9, 0, Math.PI, Math.PI * 2);
    ctx.fill();
    ctx.fillRect(-20, -16, 40, 3);
  } else if (capa.rasgo === 'mitra') {
    ctx.fillStyle = '#f4efe2';
    ctx.beginPath();
    ctx.moveTo(-13, -14);
    ctx.lineTo(0, -42);
    ctx.lineTo(13, -14);
    ctx.closePath();
    ctx.fill();
  }
  // Ojos que parpadean.
  const abre = 1 - Math.max(0, Math.cos(2.18 * s + 0.03 * (capa.x || 0) + 0.8)) ** 100;
  for (const lado of [-1, 1]) {
    ctx.fillStyle = '#1d1420';
    ctx.beginPath();
    ctx.ellipse(lado * 7 + m * 2, 1, 2.6, Math.max(0.3, 3.6 * abre), 0, 0, Math.PI * 2);
    ctx.fill();
    if (abre > 0.35) {
      ctx.fillStyle = '#fff';
      ctx.beginPath();
      ctx.arc(lado * 7 + m * 2 + 0.8, -0.4, 0.9, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.strokeStyle = pelo;
    ctx.lineWidth = 1.4;
    ctx.beginPath();
    ctx.moveTo(lado * 10 + m * 2, -6 - sonrisa);
    ctx.quadraticCurveTo(lado * 7 + m * 2, -8 - sonrisa * 1.5, lado * 4 + m * 2, -6 - sonrisa);
    ctx.stroke();
    ctx.fillStyle = 'rgba(240, 120, 120, ' + (0.25 + 0.25 * sonrisa) + ')';
    ctx.beginPath();
    ctx.arc(lado * 11 + m * 2, 7, 3, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.strokeStyle = tinta;
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.moveTo(-5 + m * 2, 10);
  ctx.quadraticCurveTo(m * 2, 10 + 5 * sonrisa, 5 + m * 2, 10);
  ctx.stroke();
  ctx.restore();
  // Manos.
  for (const [hx, hy] of [[ix, iy], [dx, dy]]) {
    ctx.fillStyle = piel;
    ctx.beginPath();
    ctx.arc(hx, hy, 3.2, 0, Math.PI * 2);
    ctx.fill();
    if (Math.abs(hx) < 20) {
      ctx.beginPath();
      ctx.arc(hx + (hx < 0 ? 2.5 : -2.5), hy - 2.2, 1.4, 0, Math.PI * 2);
      ctx.fill();
    }
  }
}

// ---- Acabados de estilo sobre todo el cuadro.
function textura(nombre) {
  if (TEXTURAS[nombre]) return TEXTURAS[nombre];
  const lado = nombre === 'grano' ? 240 : 11;
  const c = document.createElement('canvas');
  c.width = c.height = lado;
  const g = c.getContext('2d');
  if (nombre === 'grano') {
    const azar = generador(8041);
    for (let i = 0; i < 4100; i++) {
      g.fillStyle = i % 2 ? '#4e2816' : '#ffe4a7';
      const x = azar() * lado, y = azar() * lado;
      g.fillRect(x, y, 1 + 3 * azar(), 1.2);
    }
  } else {
    g.fillStyle = '#1c12373b';
    g.beginPath();
    g.arc(5.5, 5.5, 2.1, 0, Math.PI * 2);
    g.fill();
  }
  TEXTURAS[nombre] = ctx.createPattern(c, 'repeat');
  return TEXTURAS[nombre];
}

function acabado(estilo) {
  const grano = { 'teded-editorial-cutout': 0.09, 'schooloflife-vintage-collage': 0.19 }[estilo];
  if (grano) {
    ctx.globalAlpha = grano;
    ctx.fillStyle = textura('grano');
    ctx.fillRect(0, 0, W, H);
    ctx.globalAlpha = 1;
  } else if (estilo === 'vox-halftone') {
    ctx.fillStyle = textura('trama');
    ctx.fillRect(0, 0, W, H);
  }
}

function subtitulo(toma, s) {
  if (DATOS.sinSubtitulos || !toma.texto || !(toma.inicio <= s && s < toma.fin)) return;
  const parte = parteSubtitulo(toma.texto, toma.inicio, toma.fin, s, vertical);
  if (!parte) return;
  const arriba = H * 0.73;
  const banda = ctx.createLinearGradient(0, arriba, 0, H);
  banda.addColorStop(0, '#09071000');
  banda.addColorStop(0.48, '#090710b8');
  banda.addColorStop(1, '#090710ee');
  ctx.fillStyle = banda;
  ctx.fillRect(0, arriba, W, H - arriba);
  ctx.save();
  ctx.shadowColor = '#090710';
  ctx.shadowBlur = 8;
  ctx.shadowOffsetY = 2;
  rotulo(parte, W / 2, 0.855 * H, 0.84 * W, vertical ? 54 : 50, '#fffaf1', 700, vertical ? 124 : 111);
  ctx.restore();
}
