// The Editor's inspector against the real program: what its fields send, and
// what the export then makes of it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { startTolvane, browser, openPage, calma, contarPedidos, shot, listaParaProbar } = require('../lib/tolvane');
const { traductor, textosDe } = require('../lib/diccionarios');

let t;
let b;
let src;
let largo;
let foto;

test.before(async () => {
  t = await startTolvane();
  const dir = path.join(t.ws, 'Videos importados');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30', '-f', 'lavfi', '-i', 'sine=frequency=440',
    '-t', '1', '-shortest', '-ac', '2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', path.join(dir, 'tono.mp4')]);
  src = 'Videos importados/tono.mp4';
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30', '-t', '3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p',
    path.join(dir, 'largo.mp4')]);
  largo = 'Videos importados/largo.mp4';
  const fotos = path.join(t.ws, 'Imágenes');
  fs.mkdirSync(fotos, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=orange:size=160x90', '-frames:v', '1', path.join(fotos, 'logo.png')]);
  foto = 'Imágenes/logo.png';
  const capa = path.join(t.ws, 'Proyectos Claude', 'capas', 'saludo');
  fs.mkdirSync(capa, { recursive: true });
  fs.writeFileSync(path.join(capa, 'index.html'), '<!doctype html><title>saludo</title>');
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// The loudest sample of a file's sound, in dB (silence reads about -91).
function maxVolume(file) {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-i', file, '-af', 'volumedetect', '-f', 'null', '-'], { encoding: 'utf8' });
  const m = /max_volume: (-?[\d.]+|-inf) dB/.exec(r.stderr);
  assert.ok(m, r.stderr);
  return m[1] === '-inf' ? -Infinity : Number(m[1]);
}

test('the clip volume slider sends its fraction, 0 at 0 %, and a clip at 0 % exports silent', async () => {
  const { ctx, page, problems } = await openPage(b, null);
  await page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
  });
  const sent = [];
  page.on('request', (r) => { if (/\/ops$/.test(r.url())) sent.push(JSON.parse(r.postData())); });
  await page.goto(t.address);
  await listaParaProbar(page);
  await page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
  const made = await page.evaluate((src) => F.api('/api/projects', { json: { name: 'Mudo', srcs: [src] } }), src);
  await page.evaluate((id) => F.ed.load(id), made.id);
  await page.waitForFunction((id) => F.ed.state.P && F.ed.state.P.id === id, made.id);
  const clipId = await page.evaluate(() => {
    F.ed.state.sel = { type: 'clip', id: F.ed.state.P.clips[0].id };
    F.ed.renderInspector();
    return F.ed.state.sel.id;
  });
  assert.equal(await page.textContent('#edVolTxt'), '100 %');

  for (const [pct, volume] of [[150, 1.5], [55, 0.55], [0, 0]]) {
    const n = sent.length;
    await page.$eval('#edVol', (el, pct) => {
      el.value = String(pct);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }, pct);
    // A poll may draw the inspector again from the stored project before the
    // batch is applied; the stored value then shows the same percentage.
    await page.waitForFunction((p) => document.getElementById('edVolTxt').textContent === p + ' %', pct);
    await page.waitForFunction((v) => F.ed.state.P.clips[0].volume === v, volume);
    assert.equal(sent.length, n + 1);
    assert.deepEqual(sent[n].ops, [{ op: 'set_clip', id: clipId, volume }]);
  }
  // Drawn again from the stored project, the slider stays at 0 %.
  await page.evaluate(() => F.ed.renderInspector());
  assert.equal(await page.$eval('#edVol', (el) => el.value), '0');
  await page.screenshot({ path: shot('inspector-volumen') });

  await page.evaluate((id) => F.api('/api/projects/' + id + '/render', { json: { format: 'mp3', quality: 'media' } }), made.id);
  await page.waitForFunction((id) => { const r = F.S.renders && F.S.renders[id]; return r && !r.running && (r.output || r.error); },
    made.id, { timeout: 120000 });
  const r = await page.evaluate((id) => F.S.renders[id], made.id);
  assert.equal(r.error || '', '');
  assert.ok(maxVolume(path.join(t.ws, r.output)) <= -90);
  // The source itself is loud, so the silence is the volume's.
  assert.ok(maxVolume(path.join(t.ws, src)) > -30);
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await ctx.close();
});

// The element under sel whose text is exactly text (or the `inner` element of
// its parent), marked so that a plain CSS selector reaches it in both engines.
async function porTexto(page, sel, text, inner = '') {
  await page.waitForFunction(([sel, text]) => [...document.querySelectorAll(sel)].some((e) => e.textContent.trim() === text), [sel, text]);
  await page.evaluate(([sel, text, inner]) => {
    document.querySelectorAll('[data-por-texto]').forEach((e) => e.removeAttribute('data-por-texto'));
    const e = [...document.querySelectorAll(sel)].find((x) => x.textContent.trim() === text);
    (inner ? e.parentElement.querySelector(inner) : e).setAttribute('data-por-texto', '');
  }, [sel, text, inner]);
  return '[data-por-texto]';
}

// The Editor on a project made through the program, with every batch sent
// to the operations route and every notice recorded.
async function editor(name, srcs, opsAntes = []) {
  const p = await openPage(b, null);
  // The batches it sends are counted, so that calma() shows none was.
  await p.page.addInitScript(contarPedidos);
  await p.page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
  });
  p.sent = [];
  p.page.on('request', (r) => { if (r.method() === 'POST' && /\/ops$/.test(r.url())) p.sent.push(JSON.parse(r.postData()).ops); });
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  const made = await p.page.evaluate(async ([name, srcs, ops]) => {
    const m = await F.api('/api/projects', { json: { name, srcs } });
    if (ops.length) await F.api('/api/projects/' + m.id + '/ops', { json: { ops } });
    await F.poll(true);
    await F.modules.editor.open(m.id);
    return m;
  }, [name, srcs, opsAntes]);
  await p.page.waitForFunction((id) => F.ed.state.P && F.ed.state.P.id === id, made.id);
  p.sent.length = 0;
  p.made = made;
  p.toasts = () => p.page.evaluate(() => window.__toasts);
  p.ultimo = () => p.page.evaluate(() => window.__toasts[window.__toasts.length - 1] || null);
  p.elegir = (sel) => p.page.evaluate((sel) => { F.ed.state.sel = sel; F.ed.state.track = null; F.ed.renderTimeline(); F.ed.renderInspector(); }, sel);
  // A redraw between the mark and the action replaces the element: marked again.
  p.enTexto = async (sel, text, inner, accion) => {
    for (let i = 0; ; i++) {
      try {
        return await accion(await porTexto(p.page, sel, text, inner), { timeout: 2000 });
      } catch (e) {
        if (i >= 10) throw e;
      }
    }
  };
  p.boton = (label) => p.enTexto('#edInspector button', label, '', (m, o) => p.page.click(m, o));
  p.esperarRev = (rev) => p.page.waitForFunction((rev) => F.ed.state.P.rev > rev, rev);
  p.rev = () => p.page.evaluate(() => F.ed.state.P.rev);
  return p;
}
const textos = (page, into) => textosDe(page, '#edInspector', into);
const vistos = new Set();

test('the M key adds a marker unless another lies within 0.05 s', async () => {
  const p = await editor('Marcas', [largo]);
  const { page } = p;
  await page.evaluate(() => F.ed.seek(1));
  await page.keyboard.press('m');
  await page.waitForFunction(() => F.ed.state.P.markers.length === 1);
  assert.deepEqual(p.sent, [[{ op: 'add_marker', t: 1 }]]);
  const m1 = await page.evaluate(() => F.ed.state.P.markers[0]);
  assert.deepEqual(await page.evaluate(() => F.ed.state.sel), { type: 'marker', id: m1.id });
  assert.match((await p.ultimo()).msg, /^Marcador 1 en /);
  await textos(page, vistos);

  // 0.03 s away: refused here, nothing sent.
  await page.evaluate(() => F.ed.seek(1.03));
  await page.keyboard.press('m');
  await page.waitForFunction(() => window.__toasts.some((x) => x.msg === 'Ya hay un marcador en ese punto'));
  assert.deepEqual(await p.ultimo(), { msg: 'Ya hay un marcador en ese punto', kind: 'info', ms: 2000 });
  assert.equal(p.sent.length, 1);

  // 0.06 s away, before the first one: added, and it is marker 1 in time order.
  await page.evaluate(() => F.ed.seek(0.94));
  await page.keyboard.press('m');
  await page.waitForFunction(() => F.ed.state.P.markers.length === 2);
  assert.deepEqual(p.sent[1], [{ op: 'add_marker', t: 0.94 }]);
  await page.waitForFunction(() => /^Marcador \d en /.test(window.__toasts[window.__toasts.length - 1].msg));
  assert.match((await p.ultimo()).msg, /^Marcador 1 en 0:00[.,]9$/);
  assert.equal(await page.textContent('#edInspector h3'), 'Marcador 1');
  await page.fill('#inNota', 'Entra la música');
  await page.press('#inNota', 'Tab');
  await page.waitForFunction(() => F.ed.state.P.markers.some((m) => m.label === 'Entra la música'));
  const m0 = await page.evaluate(() => F.ed.state.sel.id);
  assert.deepEqual(p.sent[2], [{ op: 'set_marker', id: m0, text: 'Entra la música' }]);
  await page.screenshot({ path: shot('inspector-marcador') });
  await p.ctx.close();
});

test('clip buttons: trims at the playhead of a reversed clip, the freeze and split checks', async () => {
  const p = await editor('Clips', [largo, largo]);
  const { page } = p;
  const [c1, c2] = await page.evaluate(() => F.ed.state.P.clips.map((c) => c.id));
  await page.evaluate((id) => F.ed.ops([{ op: 'set_clip', id, reverse: true }]), c2);
  await page.waitForFunction(() => F.ed.state.P.clips[1].reverse);
  p.sent.length = 0;

  // The reversed clip spans 3 to 6 s; 0.5 s into it plays source 2.5 s.
  await p.elegir({ type: 'clip', id: c2 });
  await page.evaluate(() => F.ed.seek(3.5));
  let rev = await p.rev();
  await p.boton('Empezar en el cabezal');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'trim_clip', id: c2, out: 2.5 }]);
  await textos(page, vistos);
  await page.screenshot({ path: shot('inspector-clip') });

  // "Antes y después" first asks which media to show; closing the picker sends nothing.
  await page.selectOption('#inEscena', 'antesdespues');
  await page.waitForSelector('#pickerDlg[open]');
  assert.equal(await page.textContent('#pickerTitle'), 'El antes');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#pickerDlg[open]'));
  await page.waitForFunction(() => document.querySelector('#inEscena').value === '');
  // An emptied number field sends nothing either.
  await page.fill('#inEntrada', '');
  await page.press('#inEntrada', 'Tab');
  await calma(page);
  assert.equal(p.sent.length, 0);

  // The playhead outside the clip: refused here.
  await page.evaluate(() => F.ed.seek(1));
  await p.boton('Terminar en el cabezal');
  assert.equal((await p.ultimo()).msg, 'Pon el cabezal dentro del clip');

  // Freezing 0.01 s before the first clip's end is refused; inside, the hold clip is selected.
  await p.elegir({ type: 'clip', id: c1 });
  await page.evaluate(() => F.ed.seek(2.99));
  await p.boton('Congelar cuadro');
  assert.deepEqual(await p.ultimo(), { msg: 'Pon el cabezal dentro del clip', kind: 'err', ms: 4000 });
  assert.equal(p.sent.length, 0);
  await page.evaluate(() => F.ed.seek(1.5));
  rev = await p.rev();
  await p.boton('Congelar cuadro');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'freeze_frame', t: 1.5, duration: 2 }]);
  await page.waitForFunction(() => F.ed.findSel() && F.ed.findSel().hold);
  assert.equal(await page.textContent('#edInspector h3'), 'Cuadro congelado');
  assert.equal((await p.ultimo()).msg, 'Cuadro congelado de 2 s; cambia su duración en el panel');
  await textos(page, vistos);

  // Splitting at the very start is refused; S splits inside.
  await page.evaluate(() => F.ed.seek(0.02));
  await page.keyboard.press('s');
  assert.equal((await p.ultimo()).msg, 'Pon el cabezal dentro de un clip para dividir');
  assert.equal(p.sent.length, 0);
  await page.evaluate(() => F.ed.seek(0.5));
  rev = await p.rev();
  await page.keyboard.press('s');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'split', t: 0.5 }]);

  // The transition at the first cut, then removed with Delete.
  const first = await page.evaluate(() => F.ed.state.P.clips[0].id);
  await p.elegir({ type: 'trans', id: first });
  rev = await p.rev();
  await page.selectOption('#inTransTipo', 'fadeblack');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_transition', id: first, type: 'fadeblack' }]);
  await page.evaluate(() => F.ed.stop());
  // Moving the duration only previews it: the timeline and the playhead follow, nothing is sent.
  await page.waitForSelector('#inTransDur');
  const previa = await page.evaluate(() => {
    const x = document.querySelector('#inTransDur');
    x.value = String(x.min);
    x.dispatchEvent(new Event('input', { bubbles: true }));
    return { d: F.ed.state.P.clips[0].trans.duration, t: F.ed.state.t, min: +x.min, cut: F.ed.clipsWithStart()[0].end };
  });
  assert.equal(previa.d, previa.min);
  assert.ok(Math.abs(previa.t - previa.cut) < 0.02, JSON.stringify(previa));
  await calma(page);
  assert.equal(p.sent.length, 0);
  rev = await p.rev();
  await page.evaluate(() => document.querySelector('#inTransDur').dispatchEvent(new Event('change', { bubbles: true })));
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_transition', id: first, type: 'fadeblack', duration: previa.min }]);
  await textos(page, vistos);
  rev = await p.rev();
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Delete');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_transition', id: first, type: 'corte' }]);
  assert.equal((await p.ultimo()).msg, 'Transición quitada');
  await p.ctx.close();
});

test('a video on top: "Forma", "Lugar", a cancelled new track and a locked track', async () => {
  const p = await editor('Encima', [largo], [{ op: 'add_overlay', src: 'Imágenes/logo.png', start: 0, rect: { x: 0.1, y: 0.1, w: 0.5, h: 0.5 } }]);
  const { page } = p;
  const o = await page.evaluate(() => F.ed.state.P.overlays[0]);
  assert.deepEqual([await page.evaluate(() => [F.ed.state.P.width, F.ed.state.P.height])], [[1920, 1080]]);
  await p.elegir({ type: 'overlay', id: o.id });
  await textos(page, vistos);
  let rev = await p.rev();
  await page.selectOption('#inForma', 'circle');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_overlay', id: o.id, shape: 'circle', rect: { x: 0.1, y: 0.1, w: 0.28125, h: 0.5 } }]);
  rev = await p.rev();
  await page.selectOption('#inLugar', 'br');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_overlay', id: o.id, rect: { x: 0.68875, y: 0.446667, w: 0.28125, h: 0.5 } }]);
  await page.screenshot({ path: shot('inspector-encima') });

  // "Nueva pista…" asks for the name; cancelled, nothing is sent and the select shows the track again.
  await p.enTexto('#edInspector label > span', 'Pista', 'select', (m, o) => page.selectOption(m, { label: 'Nueva pista…' }, o));
  await page.waitForSelector('#promptDlg[open]');
  assert.equal(await page.textContent('#promptTitle'), 'Nombre de la pista nueva');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#promptDlg[open]'));
  await page.waitForFunction((track) => [...document.querySelectorAll('#edInspector select')].some((s) => s.value === track) &&
    ![...document.querySelectorAll('#edInspector select')].some((s) => s.value === '*nueva'), o.track);
  await calma(page);
  assert.equal(p.sent.length, 0);

  // Locked from its head in the timeline: the panel says so and every field is off.
  rev = await p.rev();
  await page.click('#edTimeline [data-cabeza="' + o.track + '"] [data-boton="lock"]');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_track', id: o.track, locked: true }]);
  await p.elegir({ type: 'overlay', id: o.id });
  assert.equal(await page.textContent('#inBloqueo'),
    'La pista ' + o.track + ' está bloqueada. Desbloquéala en su cabecera para cambiar este elemento.');
  const activos = await page.$$eval('#inPanel input, #inPanel select, #inPanel button', (xs) => xs.filter((x) => !x.disabled).length);
  assert.equal(activos, 0);
  await textos(page, vistos);
  await page.screenshot({ path: shot('inspector-bloqueada') });
  // The tab's action buttons stay usable.
  assert.equal(await page.$eval(await porTexto(page, '#edInspector button', 'Texto'), (x) => x.disabled), false);
  await p.ctx.close();
});

test('tracks: "Agregar pista…", the track panel and its moves', async () => {
  const p = await editor('Pistas', [largo]);
  const { page } = p;
  let rev;
  for (let i = 0; i < 2; i++) {
    rev = await p.rev();
    await page.selectOption('#inAgregarPista', 'video');
    await p.esperarRev(rev);
    assert.deepEqual(p.sent.pop(), [{ op: 'add_track', type: 'video' }]);
  }
  const nueva = await page.evaluate(() => F.ed.state.track);
  const videos = await page.evaluate(() => F.ed.state.P.tracks.filter((t) => t.kind === 'video' && t.id !== 'V1').map((t) => t.id));
  assert.equal(nueva, videos[videos.length - 1]);
  await page.waitForFunction((id) => window.__toasts.some((x) => x.msg === 'Pista ' + id + ' agregada'), nueva);
  assert.match(await page.textContent('#edInspector h3'), new RegExp('^Pista ' + nueva));
  await textos(page, vistos);
  await page.screenshot({ path: shot('inspector-pista') });
  // The newest visual track is the topmost: "Subir" sends nothing, "Bajar" one place down.
  await p.boton('Subir');
  await calma(page);
  assert.equal(p.sent.length, 0);
  rev = await p.rev();
  await p.boton('Bajar');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_track', id: nueva, at: videos.length - 2 }]);
  // An empty track goes.
  rev = await p.rev();
  await p.boton('Quitar la pista');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'remove_track', id: nueva }]);
  assert.equal((await p.ultimo()).msg, 'Pista ' + nueva + ' quitada');

  // An audio track's volume and ducking.
  const a = await page.evaluate(() => F.ed.state.P.tracks.find((t) => t.kind === 'audio' && !t.role).id);
  await page.evaluate((id) => { F.ed.state.sel = null; F.ed.state.track = id; F.ed.renderInspector(); }, a);
  rev = await p.rev();
  await page.$eval('#inPistaVol', (el) => {
    el.value = '45';
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_track', id: a, volume: 0.45 }]);
  await textos(page, vistos);

  // The project panel: the output format.
  await page.evaluate(() => { F.ed.state.track = null; F.ed.state.sel = null; F.ed.renderInspector(); });
  await textos(page, vistos);
  rev = await p.rev();
  await page.selectOption('#inFormato', '1080x1920');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_project', width: 1080, height: 1920 }]);
  await p.ctx.close();
});

test('the add actions send their operations at the playhead, on the target track', async () => {
  const p = await editor('Agregar', [largo]);
  const { page } = p;
  await page.evaluate(() => F.ed.seek(2.8));
  let rev = await p.rev();
  await p.boton('Texto');
  await p.esperarRev(rev);
  const textTrack = await page.evaluate(() => F.ed.state.P.texts[0].track);
  // No track selected: the studio chooses.
  assert.deepEqual(p.sent.pop(), [{ op: 'add_text', text: 'Escribe aquí', start: 2.5, end: 3 }]);
  await page.waitForFunction(() => F.ed.state.sel && F.ed.state.sel.type === 'text');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'inTexto');
  await textos(page, vistos);

  // A zone over a marked range, with a stand-in zone painter.
  await page.evaluate(() => {
    window.__pintor = [];
    F.editMask = (o) => { window.__pintor.push(o); return Promise.resolve({ rect: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 } }); };
    F.ed.state.range = { from: 0.5, to: 1.5 };
    F.ed.state.sel = null;
    F.ed.state.track = null;
    F.ed.renderInspector();
  });
  rev = await p.rev();
  await p.boton('Ocultar una zona');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'add_effect', type: 'blur', from: 0.5, to: 1.5, rect: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 } }]);
  const pintor = await page.evaluate(() => window.__pintor[0]);
  assert.equal(pintor.title, 'Marca la zona que quieres ocultar');
  assert.match(pintor.src, /\/frame\?t=1\.000&/);
  assert.equal((await p.ultimo()).msg, 'Zona desenfocada agregada. Cambia el tipo en el panel derecho.');
  await textos(page, vistos);
  const z = await page.evaluate(() => F.ed.state.sel);
  assert.equal(z.type, 'fx');
  // "Desde el cabezal" past the zone's end − 0.1 is refused.
  await page.evaluate(() => F.ed.seek(1.45));
  await p.boton('Desde el cabezal');
  assert.equal((await p.ultimo()).msg, 'Pon el cabezal antes del final de la zona');
  rev = await p.rev();
  await p.boton('Todo el video');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'set_effect', id: z.id, from: 0, to: 3 }]);

  // "Quitar tramo" on the range.
  await page.evaluate(() => { F.ed.state.range = { from: 0.5, to: 1.5 }; F.ed.renderInspector(); });
  rev = await p.rev();
  await p.boton('Quitar tramo');
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'cut_range', from: 0.5, to: 1.5 }]);
  assert.equal((await p.ultimo()).msg, 'Tramo de 1,0 s quitado');

  // A sound from the library goes to the selected audio track; music to «Música»; an image is a clip of 3 s.
  const a = await page.evaluate(() => F.ed.state.P.tracks.find((t) => t.kind === 'audio' && !t.role));
  await page.evaluate((id) => { F.ed.state.track = id; F.ed.seek(0.25); }, a.id);
  rev = await p.rev();
  await page.evaluate((src) => F.modules.editor.addSound(src, 'Efectos'), src);
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'add_audio', src, start: 0.25, volume: 0.8, track: a.id }]);
  assert.equal((await p.ultimo()).msg, 'En «Agregar», pista ' + (a.name || a.id) + ', en ' + (await page.evaluate(() => F.fmtTime(0.25))));
  rev = await p.rev();
  await page.evaluate((src) => F.modules.editor.addMusic(src), src);
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'add_audio', src, start: 0, track: 'Música' }]);
  assert.equal((await p.ultimo()).msg, 'Música agregada desde el inicio de «Agregar», pista Música');
  rev = await p.rev();
  await page.evaluate((foto) => F.modules.editor.addMedia(foto, 'logo'), foto);
  await p.esperarRev(rev);
  assert.deepEqual(p.sent.pop(), [{ op: 'add_clip', src: foto, duration: 3 }]);
  assert.equal((await p.ultimo()).msg, 'Agregado al final de «Agregar»');
  assert.ok(textTrack);
  // The audio item's panel.
  await p.elegir({ type: 'audio', id: await page.evaluate(() => F.ed.state.P.audio[0].id) });
  await textos(page, vistos);

  // An animated layer: its state while it is prepared, and its folder.
  rev = await p.rev();
  await page.evaluate(() => F.ed.ops([{ op: 'add_layer', src: 'saludo' }]));
  await p.esperarRev(rev);
  const l = await page.evaluate(() => F.ed.state.P.layers[0]);
  await p.elegir({ type: 'layer', id: l.id });
  assert.equal(await page.textContent('#edInspector h3'), 'Animación');
  // The window's capture may already be drawing it (its share of frames).
  assert.match(await page.textContent('#edInspector .in-estado'), /Preparando para exportar · (…|\d+%)|Lista para exportar\./);
  await textos(page, vistos);
  await page.screenshot({ path: shot('inspector-capa') });
  const abrir = page.waitForRequest((r) => /\/api\/open$/.test(r.url()));
  await p.boton('Carpeta');
  assert.deepEqual(JSON.parse((await abrir).postData()), { what: 'dir', path: 'Proyectos Claude/capas/saludo' });
  await p.ctx.close();
});

test('every text the inspector showed has its entry in en and pt', () => {
  assert.ok(vistos.has('Clip o imagen'));
  for (const code of ['en', 'pt']) {
    const tr = traductor(code);
    const faltan = [...vistos].filter((s) => tr.traducir(s) === null);
    assert.deepEqual(faltan, [], 'texts without an entry in idiomas/' + code + '.json');
  }
});
