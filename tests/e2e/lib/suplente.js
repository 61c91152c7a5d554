// A stand-in for the analyser page's script, put in place of analizador.js
// through request routing: it speaks the analyser's messages (ready, the
// answers of "analizar" and "objeto", errors) without the vision packages,
// and notes every request it gets at its own origin's "/nota" so that the
// test can read what the driver sent. modo: "" answers at once, "sinready"
// never says it is ready, "mudo" never answers, "lento" answers after 1 s of
// the page's clock, "huye" answers its first request and then navigates the
// frame to a page of another origin (OTRA), which tells the window of its
// arrival and of any message it gets. An object's mask is drawn from the strokes; each answer's
// seed moves right by 0.01, and the answer of the fourth request finds
// almost nothing (area 0.0002).
const OTRA = '<!doctype html><html><head><meta charset="utf-8"></head><body><script>' +
  'parent.postMessage({ otra: "llegue" }, "*");' +
  'addEventListener("message", function (ev) { parent.postMessage({ otra: "robado" }, "*"); });' +
  '</script></body></html>';

function suplente(modo = '') {
  return `
const MODO = ${JSON.stringify(modo)};
const MARCA = '__brenkPersona';
function enviar(destino, m, t) { m[MARCA] = 1; parent.postMessage(m, destino, t || []); }
async function png(w, h, trazos) {
  const c = new OffscreenCanvas(w, h);
  const x = c.getContext('2d');
  x.fillStyle = '#000'; x.fillRect(0, 0, w, h);
  x.fillStyle = '#fff';
  for (const t of trazos || []) for (const p of t.puntos || []) if (!t.quitar) x.fillRect(p[0] * w - 4, p[1] * h - 4, 8, 8);
  if (!trazos) x.fillRect(w / 4, h / 4, w / 2, h / 2);
  return (await c.convertToBlob({ type: 'image/png' })).arrayBuffer();
}
let k = 0;
addEventListener('message', async (ev) => {
  if (ev.source !== parent) return;
  const m = ev.data;
  if (!m || m[MARCA] !== 1 || m.id == null) return;
  const w = m.bmp.width, h = m.bmp.height;
  if (m.bmp.close) m.bmp.close();
  const n = k++;
  await fetch('/nota', { method: 'POST', body: JSON.stringify({ cmd: m.cmd, soloCaras: m.soloCaras, trazos: m.trazos || null }) });
  if (MODO === 'mudo') return;
  let r;
  if (m.cmd === 'objeto') {
    const b = await png(w, h, m.trazos);
    r = { msg: { id: m.id, png: b, area: n === 3 ? 0.0002 : 0.25, semillas: [[Math.round((0.1 + 0.01 * n) * 10000) / 10000, 0.5]],
      caja: [0.25, 0.25, 0.5, 0.5] }, t: [b] };
  } else {
    const b = m.soloCaras ? null : await png(w, h, null);
    r = { msg: { id: m.id, png: b, caras: [[0.4, 0.2, 0.2, 0.3, 0.9]], tope: m.soloCaras ? null : 0.1 }, t: b ? [b] : [] };
  }
  const responder = () => {
    enviar(ev.origin, r.msg, r.t);
    if (MODO === 'huye') location.href = 'http://127.0.0.1:59999/otra.html';
  };
  if (MODO === 'lento') setTimeout(responder, 1000); else responder();
});
if (MODO !== 'sinready') enviar('*', { type: 'ready' });

`;
}

const PAGINA = '<!doctype html><html lang="es"><head><meta charset="utf-8"><title>Analizador de personas · Tolvane</title>' +
  '<script type="module" src="analizador.js"></script></head><body></body></html>';

module.exports = { suplente, PAGINA, OTRA };
