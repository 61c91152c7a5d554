// Davirazad Adavi's 2D stage: one canvas at the size the page is shown at
// (the film's own size when the renderer draws it: 1920 × 1080, 1080 × 1920,
// 1080 × 1080…), the carried fonts loaded before the first frame, and the
// film page contract: window.DUR, window.render(t) = window.seekTo(t), which
// draws any moment in any order, and window.READY after the first frame.
//
//   import { createStage, clamp, ease, mix, seeded } from '/core/runtime/stage.js';
//   createStage({ duration: 8, background: '#101010',
//                 draw(ctx, t, { w, h, unit, vertical, square }) { … } });
//
// unit is one hundredth of the frame's short side, so a drawing made in units
// keeps its proportions in every format; vertical and square say which
// format the frame is.
export const clamp = (x, a = 0, b = 1) => Math.min(b, Math.max(a, x));
export const ease = (x) => 1 - (1 - clamp(x)) ** 3;
export const easeInOut = (x) => {
  const v = clamp(x);
  return v * v * (3 - 2 * v);
};
export const mix = (a, b, f) => a + (b - a) * f;

// A repeatable generator: the same seed gives the same numbers in 0..1.
export function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// Progress of t through the window [from, to], eased.
export const within = (t, from, to) => ease((t - from) / Math.max(1e-6, to - from));

export const FONTS = {
  text: "'Inter', sans-serif",
  display: "'Barlow', 'Inter', sans-serif",
};

// The carried faces of /core/fonts.css, loaded before the first frame.
async function loadFonts() {
  if (!document.querySelector('link[data-core-fonts]')) {
    const l = document.createElement('link');
    l.rel = 'stylesheet';
    l.href = '/core/fonts.css';
    l.dataset.coreFonts = '';
    const loaded = new Promise((ok) => {
      l.onload = ok;
      l.onerror = ok;
    });
    document.head.appendChild(l);
    await loaded;
  }
  const wanted = ['400 20px Inter', 'italic 400 20px Inter', '700 20px Inter', '900 20px Inter', '600 20px Barlow'];
  try {
    await Promise.all(wanted.map((f) => document.fonts.load(f, 'ÁaÑñ')));
  } catch {
    // a face that cannot load falls back to sans-serif
  }
}

export async function createStage({ duration, draw, background = '#000', width, height }) {
  const w = Math.max(2, Math.round(width || innerWidth || 1920));
  const h = Math.max(2, Math.round(height || innerHeight || 1080));
  document.documentElement.style.cssText = 'margin:0;height:100%;overflow:hidden;background:' + background;
  document.body.style.cssText = 'margin:0;height:100%;display:flex;align-items:center;justify-content:center';
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  canvas.style.display = 'block';
  const fit = () => {
    const k = Math.min(innerWidth / w, innerHeight / h);
    canvas.style.width = Math.max(1, Math.floor(w * k)) + 'px';
    canvas.style.height = Math.max(1, Math.floor(h * k)) + 'px';
  };
  addEventListener('resize', fit);
  fit();
  document.body.appendChild(canvas);
  const ctx = canvas.getContext('2d');
  const frame = { w, h, unit: Math.min(w, h) / 100, vertical: h > w * 1.05, square: Math.abs(w - h) <= w * 0.05, canvas };
  await loadFonts();
  const render = async (t) => {
    const s = clamp(Number(t) || 0, 0, duration);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, w, h);
    try {
      await draw(ctx, s, frame);
    } finally {
      ctx.restore();
    }
  };
  window.DUR = duration;
  window.render = render;
  window.seekTo = render;
  await render(0);
  window.READY = true;
  return { canvas, ctx, frame, render };
}
