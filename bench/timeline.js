// Cost of the Editor's timeline in the browser, on projects of 100 and 1,000
// clips built through the real program (one short clip made by ffmpeg, texts
// on a track, a transition at every tenth cut, markers):
//   - a redraw after a change of the selection (the commonest), one with
//     nothing changed, and the first drawing of the project;
//   - a zoom step of Ctrl and the wheel, as the timeline's handler gets it;
//   - the longest task after an edit (a clip moved through the operations
//     route, the payload applied and the state poll's answer drawn), read by
//     a PerformanceObserver of long tasks where the engine has one, and the
//     longest gap between two animation frames;
//   - a scroll jump, a zoom step and a full redraw to the frame painted
//     after them, beside an idle frame.
// Each figure is the median of its rounds, in milliseconds, for every engine
// the page tests run in.
//
//   node bench/timeline.js        (run by `make bench`; BANCO_MOTORES=webkit for one engine)
const { lib, MOTORES, enCadaMotor } = require('./motores');

const { startTolvane, openPage, listaParaProbar, testClip } = lib;

const TAMANOS = [100, 1000];
const VUELTAS = 15;

const mediana = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
const ms = (v) => (v == null ? '-' : v.toFixed(1));

// The project of n clips, with a text per ten clips, a transition at every
// tenth cut and a marker per fifty clips.
async function proyecto(page, n, src) {
  return page.evaluate(async ({ n, src }) => {
    const made = await F.proyectos.create('Banco ' + n, Array.from({ length: n }, () => src));
    let P = (await F.proyectos.get(made.id)).project;
    const ops = [];
    for (let i = 0; i + 1 < n; i += 10) ops.push({ op: 'set_transition', id: P.clips[i].id, type: 'fade', duration: 0.5 });
    for (let i = 0; i < n / 10; i++) ops.push({ op: 'add_text', text: 'Texto ' + i, start: i * 20 + 0.5, end: i * 20 + 1.5 });
    for (let i = 0; i < n / 50; i++) ops.push({ op: 'add_marker', t: i * 100 + 1 });
    P = (await F.proyectos.ops(made.id, ops, P.rev)).project;
    return made.id;
  }, { n, src });
}

// Opens the project on the Editor tab and waits until it is drawn.
async function abrir(page, pid) {
  await page.evaluate((pid) => F.modules.editor.open(pid), pid);
  await page.waitForFunction((pid) => F.ed.state.P && F.ed.state.P.id === pid && document.querySelector('#edTimeline .tl-clip'), pid);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
}

// One redraw, with the style and layout it leaves for the next frame done at once.
async function redibujos(page, tipo) {
  return page.evaluate(async ({ tipo, vueltas }) => {
    const E = F.ed.state;
    const tl = document.getElementById('edTimeline');
    const out = [];
    for (let v = 0; v < vueltas; v++) {
      if (tipo === 'primero') { tl.textContent = ''; E.fitDone = true; }
      if (tipo === 'seleccion') E.sel = { type: 'clip', id: E.P.clips[(v * 7) % E.P.clips.length].id };
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const t0 = performance.now();
      F.ed.renderTimeline();
      tl.getBoundingClientRect();
      document.body.offsetHeight;
      out.push(performance.now() - t0);
    }
    return out;
  }, { tipo, vueltas: VUELTAS });
}

// The page's longest blocking while fn runs: long tasks where the engine
// reports them, and the longest gap between animation frames.
async function vigilar(page) {
  await page.evaluate(() => {
    const w = window.__vigia = { tareas: [], huecos: 0, fin: false, soporta: false };
    try {
      const po = new PerformanceObserver((l) => l.getEntries().forEach((e) => w.tareas.push(e.duration)));
      po.observe({ type: 'longtask', buffered: false });
      w.po = po;
      w.soporta = (PerformanceObserver.supportedEntryTypes || []).includes('longtask');
    } catch (e) { /* no long-task reports in this engine */ }
    let prev = performance.now();
    const paso = (t) => {
      w.huecos = Math.max(w.huecos, t - prev);
      prev = t;
      if (!w.fin) requestAnimationFrame(paso);
    };
    requestAnimationFrame(paso);
  });
}
async function leerVigia(page) {
  return page.evaluate(async () => {
    const w = window.__vigia;
    await new Promise((r) => setTimeout(r, 50));
    w.fin = true;
    if (w.po) w.po.disconnect();
    return { larga: w.soporta ? Math.max(0, ...w.tareas) : null, tareas: w.tareas.length, hueco: w.huecos };
  });
}

// A zoom step as the timeline's handler gets it from the wheel with Ctrl
// held, at the middle of the timeline: the handler's time and the style and
// layout it leaves.
async function zoom(page) {
  const out = [];
  for (let v = 0; v < VUELTAS; v++) {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    await vigilar(page);
    out.push(await page.evaluate((v) => {
      const tl = document.getElementById('edTimeline');
      const r = tl.getBoundingClientRect();
      const ev = new WheelEvent('wheel', { ctrlKey: true, deltaY: v % 2 ? 100 : -100, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true });
      const t0 = performance.now();
      tl.dispatchEvent(ev);
      tl.getBoundingClientRect();
      document.body.offsetHeight;
      return performance.now() - t0;
    }, v));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    out[out.length - 1] = { t: out[out.length - 1], hueco: (await leerVigia(page)).hueco };
  }
  return { t: out.map((x) => x.t), hueco: out.map((x) => x.hueco) };
}

// Milliseconds from an action to the second animation frame after it, the
// first one that starts once the engine has laid out and painted what the
// action changed: a scroll jump of two views (back and forth), a zoom step of
// Ctrl and the wheel, a full redraw of the timeline from nothing, and an idle
// frame (no action) beside them. Medians of VUELTAS rounds.
async function hastaPintado(page, accion) {
  return page.evaluate(async ({ accion, vueltas }) => {
    const tl = document.getElementById('edTimeline');
    const cuadro = () => new Promise((r) => requestAnimationFrame(() => r()));
    const out = [];
    for (let v = 0; v < vueltas; v++) {
      await cuadro();
      await new Promise((r) => setTimeout(r, 30));
      const t0 = performance.now();
      if (accion === 'salto') {
        const paso = 2 * tl.clientWidth;
        tl.scrollLeft = v % 2 ? tl.scrollLeft - paso : tl.scrollLeft + paso;
      } else if (accion === 'zoom') {
        const r = tl.getBoundingClientRect();
        tl.dispatchEvent(new WheelEvent('wheel', { ctrlKey: true, deltaY: v % 2 ? 100 : -100, clientX: r.left + r.width / 2,
          clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));
      } else if (accion === 'redibujo') {
        tl.textContent = '';
        F.ed.renderTimeline();
      }
      await cuadro();
      await cuadro();
      out.push(performance.now() - t0);
    }
    return out;
  }, { accion, vueltas: VUELTAS });
}

// A clip moved through the operations route, and the poll's answer after it.
async function edicion(page) {
  const out = [];
  for (let v = 0; v < 5; v++) {
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    await vigilar(page);
    await page.evaluate(async (v) => {
      const E = F.ed.state;
      const n = E.P.clips.length;
      const c = E.P.clips[(v * 13) % n];
      const rev = F.S.rev;
      await F.ed.ops([{ op: 'move_clip', id: c.id, at: (v * 31 + 5) % n }]);
      // The poll that follows the change, and its drawing.
      const fin = Date.now() + 10000;
      while (F.S.rev === rev && Date.now() < fin) await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => setTimeout(r, 400));
    }, v);
    out.push(await leerVigia(page));
  }
  const larga = out.every((x) => x.larga != null) ? out.map((x) => x.larga) : null;
  return { larga: larga && Math.max(...larga), hueco: Math.max(...out.map((x) => x.hueco)), tareas: out.reduce((a, x) => a + x.tareas, 0) };
}

async function medir(nombre, b, t, src) {
  const { page, ctx } = await openPage(b, null);
  await page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
  });
  await page.goto(t.address);
  await listaParaProbar(page);
  for (const n of TAMANOS) {
    const pid = await proyecto(page, n, src);
    await abrir(page, pid);
    const primero = mediana(await redibujos(page, 'primero'));
    const sel = mediana(await redibujos(page, 'seleccion'));
    const igual = mediana(await redibujos(page, 'igual'));
    // The painted actions, from the middle of the project.
    await page.evaluate(() => {
      const tl = document.getElementById('edTimeline');
      tl.scrollLeft = (tl.scrollWidth - tl.clientWidth) / 2;
    });
    const pintado = {};
    for (const a of ['quieto', 'salto', 'zoom', 'redibujo']) pintado[a] = mediana(await hastaPintado(page, a));
    console.log('%s, %d clips, to the painted frame: idle frame %s ms, scroll jump of two views %s ms, zoom step %s ms, full redraw %s ms (goal ≤ 50 ms in WebKitGTK at 1,000 clips)',
      nombre, n, ms(pintado.quieto), ms(pintado.salto), ms(pintado.zoom), ms(pintado.redibujo));
    const z = await zoom(page);
    const e = await edicion(page);
    console.log('%s, %d clips: redraw after a selection %s ms, unchanged %s ms, first drawing %s ms; zoom step %s ms (longest frame gap %s ms); ' +
      'after an edit: longest task %s ms%s, longest frame gap %s ms',
    nombre, n, ms(sel), ms(igual), ms(primero), ms(mediana(z.t)), ms(mediana(z.hueco)),
    e.larga == null ? '(no long-task reports in this engine)' : ms(e.larga), e.larga == null ? '' : ' (' + e.tareas + ' over 50 ms)', ms(e.hueco));
  }
  await ctx.close();
}

async function main() {
  const t = await startTolvane();
  try {
    const src = testClip(t.ws, 'banco.mp4', '320x180', 2);
    await enCadaMotor(t, ({ nombre, b }) => medir(nombre, b, t, src), { abrir: false });
    if (!MOTORES.includes('webkit')) console.log('WebKitGTK: not measured, the test library has no WebKit engine in this build');
  } finally {
    await t.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
