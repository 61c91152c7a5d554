// The Editor's preview player and timeline against the real program, on
// clips and sounds made by ffmpeg. Drags are real pointer events; the batches
// a drag sends are caught on F.ed.ops before they reach the program.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, asentada, shot, listaParaProbar } = require('../lib/tolvane');

let t;
let b;
let clips;
let sonido;

function media(ws, name, args) {
  const dir = path.join(ws, 'Videos importados');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args, path.join(dir, name)]);
  return 'Videos importados/' + name;
}
function clip(ws, name, secs, freq) {
  return media(ws, name, ['-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30', '-f', 'lavfi', '-i', `sine=frequency=${freq}`,
    '-t', String(secs), '-shortest', '-ac', '2', '-c:v', 'libx264', '-g', '10', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-movflags', '+faststart']);
}

test.before(async () => {
  t = await startTolvane();
  clips = [clip(t.ws, 'uno.mp4', 2, 330), clip(t.ws, 'dos.mp4', 2, 440), clip(t.ws, 'tres.mp4', 2, 550)];
  sonido = media(t.ws, 'musica.m4a', ['-f', 'lavfi', '-i', 'sine=frequency=220', '-t', '3', '-c:a', 'aac']);
  const capa = path.join(t.ws, 'Proyectos Claude', 'capas', 'ola');
  fs.mkdirSync(capa, { recursive: true });
  fs.writeFileSync(path.join(capa, 'index.html'), '<!doctype html><canvas></canvas>');
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// The page on the Editor tab with a new project of these clips, then the
// batch of setup operations applied.
async function editor(name, srcs, setup) {
  const p = await openPage(b, null);
  await p.page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
  });
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  const made = await p.page.evaluate(([name, srcs]) => F.api('/api/projects', { json: { name, srcs } }), [name, srcs]);
  await p.page.evaluate(async (pid) => {
    document.querySelectorAll('dialog[open]').forEach((d) => d.close());
    await F.ed.load(pid);
  }, made.id);
  await p.page.waitForFunction((pid) => F.ed.state.P && F.ed.state.P.id === pid, made.id, { timeout: 60000 });
  if (setup) {
    const ok = await p.page.evaluate((list) => F.ed.ops(typeof list === 'string' ? JSON.parse(list) : list), setup(await ids(p.page)));
    assert.ok(ok, 'the setup batch was refused: ' + JSON.stringify(await p.page.evaluate(() => document.body.innerText.slice(-300))));
  }
  return p;
}
const ids = (page) => page.evaluate(() => F.ed.state.P.clips.map((c) => c.id));
// Batches are caught instead of sent.
async function atrapar(page) {
  await page.evaluate(() => {
    window.__ops = [];
    F.ed.ops = function (list) { window.__ops.push(list); return Promise.resolve(null); };
  });
}
const atrapadas = (page) => page.evaluate(() => window.__ops);

async function arrastrar(page, from, dx, dy = 0) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const steps = 6;
  for (let i = 1; i <= steps; i++) await page.mouse.move(from.x + (dx * i) / steps, from.y + (dy * i) / steps);
  await page.mouse.up();
}
async function caja(page, sel) {
  const r = await page.$eval(sel, (e) => { const b = e.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; });
  return r;
}

test('following the clock: a muted clip is nudged by its rate, one with sound keeps its rate until it lags too far', async () => {
  const { page, ctx } = await editor('Seguir', clips.slice(0, 2), (c) => [{ op: 'set_clip', id: c[0], speed: 2 }]);
  const rows = await page.evaluate(() => {
    const c = F.ed.state.P.clips[0];
    const x = 0.5;
    const want = F.ritmo.srcAt(c, x);
    const cases = [
      { name: 'muted, 0.1 s behind', muted: true, lag: 0.1 },
      { name: 'muted, 0.1 s ahead', muted: true, lag: -0.1 },
      { name: 'muted, on time', muted: true, lag: 0.01 },
      { name: 'with sound, 0.1 s behind', muted: false, lag: 0.1 },
      { name: 'with sound, 0.4 s behind', muted: false, lag: 0.4 },
    ];
    return cases.map((k, i) => {
      const v = { currentTime: want - k.lag * 2, muted: k.muted, paused: false, playbackRate: 2, play() {} };
      const before = v.currentTime;
      // Each case long after the last correction.
      const r = F.ed.player.follow(v, c, x, performance.now() + 10000 * (i + 1));
      return { name: k.name, rate: v.playbackRate, sought: v.currentTime !== before, seek: r.seek, at: v.currentTime, want };
    });
  });
  const want = { 'muted, 0.1 s behind': 2.3, 'muted, 0.1 s ahead': 1.7, 'muted, on time': 2, 'with sound, 0.1 s behind': 2, 'with sound, 0.4 s behind': 2 };
  for (const r of rows) {
    assert.ok(Math.abs(r.rate - want[r.name]) < 1e-9, r.name + ': rate ' + r.rate);
    assert.equal(r.sought, r.name === 'with sound, 0.4 s behind', r.name);
  }
  // The correction seek aims ahead of the clock by the jump estimate.
  const s = rows.find((r) => r.seek);
  assert.ok(s.at > s.want && s.at <= s.want + 0.4 * 2 + 1e-9, JSON.stringify(s));

  // Playing from the last 0.05 s starts again from 0.
  await page.evaluate(() => { F.ed.seek(F.ed.state.dur - 0.03); F.ed.play(); });
  const st = await page.evaluate(() => ({ t: F.ed.state.t, playing: F.ed.state.playing }));
  await page.evaluate(() => F.ed.stop());
  assert.ok(st.playing && st.t < 0.2, JSON.stringify(st));
  await ctx.close();
});

test('the preview plays the export\'s gain above 1 through a gain node', async () => {
  const { page, ctx } = await editor('Volumen', clips.slice(0, 1), (c) => [{ op: 'set_clip', id: c[0], volume: 3 }]);
  await page.evaluate(() => F.ed.seek(0.5));
  const g = await page.evaluate(() => ({ gain: F.ed.player.gainOf(F.ed.player.main()), volume: F.ed.player.main().volume }));
  assert.deepEqual(g, { gain: 3, volume: 1 });
  await ctx.close();
});

test('a transition longer than the clips allow is drawn at the limit; one limited below 0.1 s is not drawn', async () => {
  const { page, ctx } = await editor('Transiciones', clips, null);
  const r = await page.evaluate(() => {
    const E = F.ed.state;
    // Stored lengths beyond what the clips allow, as an older file may hold.
    E.P.clips[0].out = 1;
    E.P.clips[2].out = 0.05;
    E.P.clips[0].trans = { type: 'fade', duration: 3 };
    E.P.clips[1].trans = { type: 'fade', duration: 1 };
    E.dur = 3.05;
    F.ed.renderTimeline();
    const marks = [...document.querySelectorAll('#edTimeline .tl-trans')].map((m) => ({ w: m.getBoundingClientRect().width, mas: m.classList.contains('tl-trans-mas'), dur: m.dataset.dur }));
    const visto = (t) => { F.ed.seek(t); return !F.ed.player.second().hidden; };
    return { zoom: E.zoom, marks, dentro: visto(1 - 0.85), fuera: visto(1 - 0.95), despues: visto(1 + 0.85), corto: visto(3 - 0.02) };
  });
  assert.equal(r.marks.length, 2);
  assert.equal(r.marks[0].dur, '1.800');
  assert.ok(Math.abs(r.marks[0].w - 1.8 * r.zoom) < 1, JSON.stringify(r));
  assert.equal(r.marks[1].mas, true);
  assert.deepEqual([r.dentro, r.fuera, r.despues, r.corto], [true, false, true, false]);
  await ctx.close();
});

test('drags send the edit of their item', async () => {
  const { page, ctx } = await editor('Arrastres', clips.slice(0, 2), (c) => [
    { op: 'set_clip', id: c[0], reverse: true, speed: 2 },
    { op: 'add_text', text: 'Hola', start: 0.2, end: 0.8 },
    { op: 'add_audio', src: sonido, t: 0.2 },
    { op: 'add_effect', type: 'cover', start: 0, end: 2, rect: { x: 0.1, y: 0.1, w: 0.3, h: 0.3 }, color: '#223344' },
  ]);
  await page.evaluate(() => F.ed.zoomAt(100));
  const P = await page.evaluate(() => ({ P: F.ed.state.P, dur: F.ed.state.dur }));
  await atrapar(page);
  const c0 = P.P.clips[0];

  // The left edge of a reversed clip at speed 2 moved by 0.5 s.
  let r = await caja(page, `.tl-clip[data-id="${c0.id}"]`);
  await arrastrar(page, { x: r.x + 2, y: r.y + r.h / 2 }, 50);
  let got = await atrapadas(page);
  assert.deepEqual(got, [[{ op: 'trim_clip', id: c0.id, out: Math.round((c0.out - 1) * 1000) / 1000 }]]);

  // A text dragged past the end stops at dur; an audio item goes past it.
  await page.evaluate(() => { window.__ops = []; F.ed.renderTimeline(); });
  const tx = P.P.texts[0];
  r = await caja(page, `.tl-text[data-id="${tx.id}"]`);
  await arrastrar(page, { x: r.x + r.w / 2, y: r.y + r.h / 2 }, 800);
  const au = P.P.audio[0];
  r = await caja(page, `.tl-audio[data-id="${au.id}"]`);
  await arrastrar(page, { x: r.x + r.w / 2, y: r.y + r.h / 2 }, 300);
  got = await atrapadas(page);
  assert.equal(got.length, 2, JSON.stringify(got));
  assert.deepEqual(got[0], [{ op: 'set_text', id: tx.id, start: Math.round((P.dur - 0.6) * 1000) / 1000, end: Math.round(P.dur * 1000) / 1000 }]);
  assert.equal(got[1][0].op, 'set_audio');
  assert.ok(got[1][0].start + (au.out - au.in) > P.dur, JSON.stringify(got[1]));

  // A press and release without moving only moves the playhead.
  await page.evaluate(() => { window.__ops = []; F.ed.renderTimeline(); });
  r = await caja(page, `.tl-text[data-id="${tx.id}"]`);
  await arrastrar(page, { x: r.x + r.w / 2, y: r.y + r.h / 2 }, 2);
  assert.deepEqual(await atrapadas(page), []);
  const tt = await page.evaluate(() => F.ed.state.t);
  assert.ok(Math.abs(tt - 0.5) < 0.05, 'playhead at ' + tt);

  // A zone on the picture: moved by less than 0.002 sends nothing; moved further, its rectangle.
  const z = P.P.effects[0];
  await page.evaluate((id) => { F.ed.state.sel = { type: 'fx', id }; F.ed.seek(1); }, z.id);
  r = await caja(page, `[data-zona="${z.id}"]`);
  const fw = (await caja(page, '#pvCuadro')).w;
  await page.mouse.move(r.x + r.w / 2, r.y + r.h / 2);
  await page.mouse.down();
  await page.mouse.move(r.x + r.w / 2 + 0.0015 * fw, r.y + r.h / 2);
  await page.mouse.up();
  assert.deepEqual(await atrapadas(page), []);
  await arrastrar(page, { x: r.x + r.w / 2, y: r.y + r.h / 2 }, 0.1 * fw);
  got = await atrapadas(page);
  assert.equal(got.length, 1);
  assert.equal(got[0][0].op, 'set_effect');
  assert.ok(Math.abs(got[0][0].rect.x - 0.2) < 0.005 && got[0][0].rect.y === 0.1, JSON.stringify(got[0]));

  // A range marked on the ruler: kept over 1 s, dropped under 0.15 s.
  r = await caja(page, '#tlRegla');
  await arrastrar(page, { x: r.x + 20, y: r.y + r.h / 2 }, 100);
  const kept = await page.evaluate(() => F.ed.state.range);
  assert.ok(kept && Math.abs(kept.to - kept.from - 1) < 0.02, JSON.stringify(kept));
  await arrastrar(page, { x: r.x + 20, y: r.y + r.h / 2 }, 10);
  assert.equal(await page.evaluate(() => F.ed.state.range), null);
  await ctx.close();
});

test('three clips play in step with the wall clock, and the timeline shows every kind of lane', async () => {
  const { page, ctx } = await editor('Tres clips', clips, (c) => [
    { op: 'set_transition', id: c[0], type: 'fade', duration: 0.6 },
    { op: 'set_clip', id: c[1], rampa: { de: 1, a: 2 } },
    { op: 'add_text', text: 'Título', start: 0.5, end: 2.5 },
    { op: 'add_effect', type: 'blur', start: 1, end: 3, rect: { x: 0.6, y: 0.1, w: 0.3, h: 0.3 } },
    { op: 'add_layer', src: 'Proyectos Claude/capas/ola', start: 3, end: 4.5 },
    { op: 'add_overlay', src: clips[2], start: 1, rect: { x: 0.65, y: 0.6, w: 0.3, h: 0.3 } },
    { op: 'add_audio', src: sonido, t: 0.5 },
    { op: 'add_marker', t: 1.5 },
    { op: 'add_marker', t: 4 },
  ]);
  // Ducking under the clips' own sound.
  const music = await page.evaluate(() => {
    const trs = F.ed.state.P.tracks;
    const m = F.ed.state.P.audio[0].track;
    const guide = trs.find((x) => x.kind === 'audio' && x.role === 'clips');
    return { m, guide: guide && guide.id };
  });
  if (music.guide) assert.ok(await page.evaluate((m) => F.ed.ops([{ op: 'set_track', id: m.m, duck: m.guide }]), music));

  const medida = await page.evaluate(() => new Promise((resolve) => {
    const E = F.ed.state;
    F.ed.seek(0);
    F.ed.play();
    const w0 = performance.now();
    let peor = 0;
    const clipsVistos = new Set();
    // The wall time of each frame is the frame's own time, the moment the
    // player reads its clock too: what the page does later in the frame,
    // which stretches with the machine's load, is not counted against it.
    function mirar(cuadro) {
      const wall = (cuadro - w0) / 1000;
      peor = Math.max(peor, Math.abs(E.t - wall));
      const lay = F.ritmo.layout(E.P.clips);
      clipsVistos.add(F.ritmo.clipAt(lay, E.t).index);
      if (wall < 3) requestAnimationFrame(mirar);
      else {
        const v = F.ed.player.main();
        const cur = F.ritmo.clipAt(lay, E.t);
        const want = F.ritmo.srcAt(cur.clip, E.t - cur.start);
        F.ed.stop();
        resolve({ peor, t: E.t, wall, vistos: [...clipsVistos], desfase: Math.abs(v.currentTime - want), playing: E.playing });
      }
    }
    requestAnimationFrame(mirar);
  }));
  assert.ok(medida.peor < 0.1, JSON.stringify(medida));
  assert.ok(Math.abs(medida.t - medida.wall) < 0.1, JSON.stringify(medida));
  assert.ok(medida.vistos.includes(1), JSON.stringify(medida));

  await page.evaluate(() => {
    F.ed.state.range = { from: 0.8, to: 1.6 };
    F.ed.state.sel = { type: 'text', id: F.ed.state.P.texts[0].id };
    F.ed.seek(1.2);
    F.ed.renderTimeline();
  });
  const kinds = await page.$$eval('#edTimeline .tl-fila[data-kind]', (f) => f.map((x) => x.dataset.kind));
  for (const k of ['text', 'anim', 'fx', 'video', 'audio']) assert.ok(kinds.includes(k), 'no lane of kind ' + k + ': ' + kinds);
  assert.deepEqual(kinds.slice(0, 3), ['text', 'anim', 'fx']);
  assert.equal(await page.$$eval('#edTimeline .tl-marca', (m) => m.map((x) => x.textContent).join(',')), '1,2');
  if (music.guide) assert.ok(await page.$$eval('#edTimeline .tl-duck', (d) => d.length) > 0);
  assert.match(await page.$eval('#edTimeline .tl-badge', (x) => x.textContent), /^1→2×$/);
  await asentada(page);
  await page.locator('#edTimeline').screenshot({ path: shot('editor-timeline') });
  await page.screenshot({ path: shot('editor-player') });
  await ctx.close();
});

test('the next clip loads ahead in the other picture, so no picture on view is given a source while playing', async () => {
  const { page, ctx } = await editor('Por delante', clips, (c) => [{ op: 'set_transition', id: c[1], type: 'fade', duration: 0.6 }]);
  await page.evaluate(() => {
    window.__cargas = [];
    window.__vistos = [];
    // Every source given to a picture, noted as it is given: whether that
    // picture was the one on view then.
    const d = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src');
    Object.defineProperty(HTMLMediaElement.prototype, 'src', {
      configurable: true,
      get() { return d.get.call(this); },
      set(u) {
        if (this.id === 'pvA' || this.id === 'pvB') {
          window.__cargas.push({ id: this.id, u: String(u).slice(0, 60), enVista: F.ed.player.main() === this, t: F.ed.state.t, jugando: F.ed.state.playing });
        }
        d.set.call(this, u);
      },
    });
    F.ed.seek(1);
    F.ed.play();
    (function mirar() {
      const E = F.ed.state;
      const v = F.ed.player.main();
      window.__vistos.push({ t: E.t, id: v.id, origen: v.dataset.origen });
      if (E.playing) requestAnimationFrame(mirar);
    })();
  });
  // Through the cut at 2 s and the fade into the third clip.
  await page.waitForFunction(() => F.ed.state.t > 4.7 || !F.ed.state.playing, null, { timeout: 30000 });
  const { cargas, vistos } = await page.evaluate(() => { F.ed.stop(); return { cargas: window.__cargas, vistos: window.__vistos }; });
  const enJuego = cargas.filter((c) => c.jugando);
  assert.ok(enJuego.length >= 1, JSON.stringify(cargas));
  assert.deepEqual(enJuego.filter((c) => c.enVista), [], 'a picture on view loaded a source while playing: ' + JSON.stringify(cargas));
  // Each clip is on view in its own stretch, and the pictures traded places at each change.
  const en = (t) => vistos.filter((x) => Math.abs(x.t - t) < 0.4).map((x) => x.origen);
  assert.ok(en(1.5).every((o) => o === clips[0]) && en(2.8).every((o) => o === clips[1]) && en(4.6).every((o) => o === clips[2]), JSON.stringify(vistos));
  const dos = vistos.find((x) => x.origen === clips[1]), tres = vistos.find((x) => x.origen === clips[2]);
  assert.notEqual(vistos[0].id, dos.id);
  assert.notEqual(dos.id, tres.id);
  await ctx.close();
});
