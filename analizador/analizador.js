// The analyser page's script: runs the vision packages served under "mp/" on
// the frames the window posts, one request at a time. "analizar" finds the
// faces (the face detector with its full-range model) and, unless only faces
// are asked for, the person's mask (the selfie segmenter) and the head top;
// "objeto" cuts a marked object out with the tasks library's interactive
// segmenter. The page's policy lets it reach only its own server.
//
// Messages carry the marker __brenkPersona; only the parent window is heard,
// and answers go back to the origin the request came from.

const MARCA = '__brenkPersona';
const MP = 'mp/';
// The packages name their files themselves; the ones kept under another
// name are mapped here. The short-range graph and model the face detector
// asks for before its options apply are served by the full-range ones.
const NOMBRES = {
  'face_detection_full_range_sparse.tflite': 'caras.tflite',
  'face_detection_short_range.tflite': 'caras.tflite',
  'face_detection_short.binarypb': 'face_detection_full.binarypb',
  'selfie_segmentation.tflite': 'segmentador.tflite',
};

function localizar(nombre) {
  const base = String(nombre).split('/').pop();
  return MP + (NOMBRES[base] || base);
}

function r4(v) { return Math.round(v * 10000) / 10000; }

function enviar(destino, msg, transfer) {
  msg[MARCA] = 1;
  window.parent.postMessage(msg, destino || '*', transfer || []);
}

function cargarScript(src) {
  return new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = () => resolve();
    s.onerror = () => reject(new Error('no se pudo cargar ' + src));
    document.head.appendChild(s);
  });
}

// ---- the face detector and the segmenter -------------------------------------------------

let caras = null;
let segmentador = null;
let ultimo = null;  // the results of the last send

function solucion(Clase, opciones) {
  const s = new Clase({ locateFile: localizar });
  s.setOptions(opciones);
  s.onResults((r) => { ultimo = r; });
  return s;
}

async function crear(cpu) {
  caras = solucion(window.FaceDetection, { model: 'full', minDetectionConfidence: 0.5, useCpuInference: cpu });
  await caras.initialize();
  segmentador = solucion(window.SelfieSegmentation, { modelSelection: 0, useCpuInference: cpu });
  await segmentador.initialize();
}

async function cerrarTodo() {
  for (const s of [caras, segmentador]) {
    if (s) {
      try { await s.close(); } catch (e) { /* closing what did not start */ }
    }
  }
  caras = segmentador = null;
}

async function arrancar() {
  await cargarScript(MP + 'face_detection.js');
  await cargarScript(MP + 'selfie_segmentation.js');
  try {
    await crear(false);
  } catch (e) {
    await cerrarTodo();
    await crear(true);
  }
}

async function enviarA(s, lienzo) {
  ultimo = null;
  await s.send({ image: lienzo });
  const r = ultimo;
  ultimo = null;
  if (!r) throw new Error('el analizador no devolvió nada');
  return r;
}

// The score of a detection: the package keeps it, under a name of its own
// build, in the first entry of its label list; 0 when it is not there.
function certeza(d) {
  if (!d || typeof d !== 'object') return 0;
  if (typeof d.score === 'number') return d.score;
  if (Array.isArray(d.score) && typeof d.score[0] === 'number') return d.score[0];
  for (const k of Object.keys(d)) {
    const v = d[k];
    if (k === 'landmarks' || !Array.isArray(v) || !v.length || typeof v[0] !== 'object' || v[0] === null) continue;
    const e = v[0];
    if (typeof e.score === 'number') return e.score;
    for (const n of Object.keys(e)) {
      if (n !== 'index' && typeof e[n] === 'number' && e[n] >= 0 && e[n] <= 1) return e[n];
    }
  }
  return 0;
}

// Centre boxes as [x, y, width, height, score], largest first, three at most.
function carasDe(detecciones) {
  const out = [];
  for (const d of detecciones || []) {
    const b = d && d.boundingBox;
    if (!b) continue;
    out.push([r4(b.xCenter - b.width / 2), r4(b.yCenter - b.height / 2), r4(b.width), r4(b.height), r4(certeza(d))]);
  }
  out.sort((a, b) => b[2] * b[3] - a[2] * a[3]);
  return out.slice(0, 3);
}

// The head top: the first row, from the top down to the face's top, where
// enough of the columns over the face's middle belong to the person.
function topeDe(valores, w, h, cara) {
  if (!cara) return null;
  const [fx, fy, fw] = cara;
  const x0 = Math.max(0, Math.floor((fx + 0.2 * fw) * w));
  const x1 = Math.min(w - 1, Math.ceil((fx + 0.8 * fw) * w));
  const y1 = Math.min(h - 1, Math.floor(fy * h));
  const columnas = x1 - x0 + 1;
  if (columnas <= 0) return null;
  const basta = Math.max(2, 0.08 * columnas);
  for (let y = 0; y <= y1; y++) {
    let n = 0;
    for (let x = x0; x <= x1; x++) if (valores[y * w + x] >= 0.5) n++;
    if (n >= basta) return r4(y / h);
  }
  return null;
}

function lienzo(w, h) {
  const c = new OffscreenCanvas(w, h);
  return c;
}

// Grey PNG bytes of mask values 0..1 at w × h.
async function pngGris(valores, w, h) {
  const c = lienzo(w, h);
  const ctx = c.getContext('2d');
  const im = ctx.createImageData(w, h);
  for (let i = 0; i < w * h; i++) {
    const g = Math.max(0, Math.min(255, Math.round(valores[i] * 255)));
    im.data[4 * i] = im.data[4 * i + 1] = im.data[4 * i + 2] = g;
    im.data[4 * i + 3] = 255;
  }
  ctx.putImageData(im, 0, 0);
  const blob = await c.convertToBlob({ type: 'image/png' });
  return blob.arrayBuffer();
}

// The segmenter's mask (an image) at the frame's size, as values 0..1: the
// confidence is the mask's red level, or its alpha where the colour is blank.
function valoresDeMascara(mascara, w, h) {
  const c = lienzo(w, h);
  const ctx = c.getContext('2d');
  ctx.drawImage(mascara, 0, 0, w, h);
  const px = ctx.getImageData(0, 0, w, h).data;
  const out = new Float32Array(w * h);
  let rojo = 0;
  for (let i = 0; i < w * h; i++) rojo = Math.max(rojo, px[4 * i]);
  for (let i = 0; i < w * h; i++) out[i] = (rojo > 0 ? px[4 * i] : px[4 * i + 3]) / 255;
  return out;
}

async function analizar(m) {
  const bmp = m.bmp;
  try {
    const w = bmp.width, h = bmp.height;
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    c.getContext('2d').drawImage(bmp, 0, 0);
    const rc = await enviarA(caras, c);
    const lista = carasDe(rc.detections);
    if (m.soloCaras) return { msg: { id: m.id, png: null, caras: lista, tope: null }, transfer: [] };
    const rs = await enviarA(segmentador, c);
    const valores = valoresDeMascara(rs.segmentationMask, w, h);
    const png = await pngGris(valores, w, h);
    const tope = topeDe(valores, w, h, lista[0]);
    return { msg: { id: m.id, png: png, caras: lista, tope: tope }, transfer: [png] };
  } finally {
    if (bmp && bmp.close) bmp.close();
  }
}

// ---- the object selector -----------------------------------------------------------------

let objetos = null;

async function crearObjetos() {
  const { InteractiveSegmenter } = await import('./mp/vision_bundle.mjs');
  return InteractiveSegmenter.createFromOptions(
    { wasmLoaderPath: MP + 'vision_wasm_internal.js', wasmBinaryPath: MP + 'vision_wasm_internal.wasm' },
    { baseOptions: { modelAssetPath: MP + 'objeto.task', delegate: 'CPU' } });
}

function segmentarObjeto(seg, pixeles, trazos) {
  seg.setImage(pixeles);
  const strokes = (trazos || []).map((t) => ({
    brushMode: t.quitar ? 2 : 1,
    isCompleted: true,
    point: (t.puntos || []).map((p) => ({ x: p[0], y: p[1] })),
  }));
  const mask = seg.segment(strokes);
  try {
    const w = mask.width, h = mask.height;
    let v;
    if (mask.hasFloat32Array && mask.hasFloat32Array()) v = Float32Array.from(mask.getAsFloat32Array());
    else if (mask.hasUint8Array && mask.hasUint8Array()) v = Float32Array.from(mask.getAsUint8Array(), (x) => x / 255);
    else v = Float32Array.from(mask.getAsFloat32Array());
    return { valores: v, w, h };
  } finally {
    if (mask.close) mask.close();
  }
}

// Area, seeds and box of the object pixels (0.5 or more) of a mask.
function medirObjeto(valores, w, h) {
  let n = 0, sx = 0, sy = 0, x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (valores[y * w + x] < 0.5) continue;
      n++; sx += x; sy += y;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  if (!n) return { area: 0, semillas: [], caja: null };
  const cx = sx / n, cy = sy / n;
  const ancho = x1 - x0 + 1 > y1 - y0 + 1;
  // The object pixel nearest to (px, py) among those the filter lets in,
  // visiting every second row and column of the box; the first wins ties.
  function cercano(px, py, filtro) {
    let mejor = null, d = Infinity;
    for (let y = y0; y <= y1; y += 2) {
      for (let x = x0; x <= x1; x += 2) {
        if (valores[y * w + x] < 0.5 || !filtro(x, y)) continue;
        const e = (x - px) * (x - px) + (y - py) * (y - py);
        if (e < d) { d = e; mejor = [x, y]; }
      }
    }
    return mejor;
  }
  const todos = () => true;
  const semillas = [];
  const centro = cercano(cx, cy, todos);
  if (centro) semillas.push(centro);
  if (ancho) {
    const a = cercano((x0 + cx) / 2, cy, (x) => x < cx);
    const b = cercano((cx + x1) / 2, cy, (x) => x > cx);
    if (a) semillas.push(a);
    if (b) semillas.push(b);
  } else {
    const a = cercano(cx, (y0 + cy) / 2, (x, y) => y < cy);
    const b = cercano(cx, (cy + y1) / 2, (x, y) => y > cy);
    if (a) semillas.push(a);
    if (b) semillas.push(b);
  }
  return {
    area: r4(n / (w * h)),
    semillas: semillas.map(([x, y]) => [r4((x + 0.5) / w), r4((y + 0.5) / h)]),
    caja: [r4(x0 / w), r4(y0 / h), r4((x1 - x0 + 1) / w), r4((y1 - y0 + 1) / h)],
  };
}

async function objeto(m) {
  const bmp = m.bmp;
  try {
    const w = bmp.width, h = bmp.height;
    const c = lienzo(w, h);
    const ctx = c.getContext('2d');
    ctx.drawImage(bmp, 0, 0);
    const pixeles = ctx.getImageData(0, 0, w, h);
    let r;
    try {
      if (!objetos) objetos = await crearObjetos();
      try {
        r = segmentarObjeto(objetos, pixeles, m.trazos);
      } catch (e) {
        try { objetos.close(); } catch (e2) { /* already broken */ }
        objetos = null;
        objetos = await crearObjetos();
        r = segmentarObjeto(objetos, pixeles, m.trazos);
      }
    } catch (e) {
      throw new Error('el selector de objetos falló: ' + ((e && e.message) || e));
    }
    const medida = medirObjeto(r.valores, r.w, r.h);
    let valores = r.valores;
    if (r.w !== w || r.h !== h) valores = escalar(r.valores, r.w, r.h, w, h);
    const png = await pngGris(valores, w, h);
    return { msg: { id: m.id, png: png, area: medida.area, semillas: medida.semillas, caja: medida.caja }, transfer: [png] };
  } finally {
    if (bmp && bmp.close) bmp.close();
  }
}

// Mask values resampled (nearest) from sw × sh to w × h.
function escalar(v, sw, sh, w, h) {
  const out = new Float32Array(w * h);
  for (let y = 0; y < h; y++) {
    const yy = Math.min(sh - 1, Math.floor((y + 0.5) * sh / h));
    for (let x = 0; x < w; x++) out[y * w + x] = v[yy * sw + Math.min(sw - 1, Math.floor((x + 0.5) * sw / w))];
  }
  return out;
}

// ---- messages ----------------------------------------------------------------------------

let cola = Promise.resolve();
let arranque = null;

window.addEventListener('message', (ev) => {
  if (ev.source !== window.parent) return;
  const m = ev.data;
  if (!m || m[MARCA] !== 1 || m.id == null) return;
  const destino = ev.origin;
  cola = cola.then(async () => {
    try {
      if (m.cmd !== 'objeto') await arranque;
      const r = m.cmd === 'objeto' ? await objeto(m) : await analizar(m);
      enviar(destino, r.msg, r.transfer);
    } catch (e) {
      if (m.bmp && m.bmp.close) m.bmp.close();
      enviar(destino, { id: m.id, type: 'error', text: String((e && e.message) || e) });
    }
  });
});

arranque = arrancar().then(
  () => { enviar('*', { type: 'ready' }); },
  async (e) => {
    await cerrarTodo();
    enviar('*', { type: 'error', text: 'el analizador no arrancó: ' + ((e && e.message) || e) });
    throw e;
  });
arranque.catch(() => { /* told to the window */ });

export { carasDe, certeza, topeDe, medirObjeto };
