// The Editor tab and the export dialog against the real program, on a work
// folder with small clips made by ffmpeg. The capture and analysis queues of
// the window are stand-ins set on F.layers and F.persona.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startTolvane, browser, openPage, calma, contarPedidos, asentada, shot, until, listaParaProbar, testClip: clip } = require('../lib/tolvane');

const XSS = '<img src=x onerror="window.__xss=1">';
let t;
let b;
let clips;

test.before(async () => {
  t = await startTolvane();
  clips = [clip(t.ws, 'playa.mp4', '320x180', 2), clip(t.ws, 'ciudad.mp4', '320x180', 2), clip(t.ws, 'vertical.mp4', '180x320', 1)];
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

async function crear(page, name, srcs) {
  return page.evaluate(([name, srcs]) => F.api('/api/projects', { json: { name, srcs } }), [name, srcs]);
}
// A project made through the program's route from a page of its own.
async function proyecto(name, srcs) {
  const p0 = await openPage(b, t.address);
  await p0.page.waitForFunction(() => window.F && F.S.rev > 0);
  const made = await crear(p0.page, name, srcs);
  await p0.ctx.close();
  return made;
}

// The page on the Editor tab with a project remembered; F.toast is recorded.
async function editor(pid, opts = {}) {
  const p = await openPage(b, null, opts);
  // The batches it sends are counted, so that calma() shows none was.
  await p.page.addInitScript(contarPedidos);
  await p.page.addInitScript((pid) => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
    if (pid) localStorage.setItem('brenk.project', pid);
  }, pid || '');
  p.requests = [];
  p.page.on('request', (r) => p.requests.push({ method: r.method(), url: r.url(), body: r.postData() }));
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  if (pid) await p.page.waitForFunction((pid) => F.ed.state.P && F.ed.state.P.id === pid, pid);
  return p;
}
const toasts = (page) => page.evaluate(() => window.__toasts);
// A change in the program, as the end of a capture or a measurement brings
// one: the next poll gets a snapshot.
const cambio = (page) => page.evaluate(() => F.api('/api/projects', { json: { name: 'otro', srcs: [] } }));
// A change, and until the page's modules have had the state it brings and
// sent what they would for it (a render, when an export waits).
async function estadoVisto(page) {
  const n = await page.evaluate(() => {
    if (window.__estados === undefined) {
      window.__estados = 0;
      F.listeners.push(() => { window.__estados++; });
    }
    return window.__estados;
  });
  await cambio(page);
  await page.waitForFunction((n) => window.__estados > n, n);
  await calma(page);
}
// The first start opens the system check while no service key is stored.
const sinDialogos = (page) => page.waitForFunction(() => !F.checking)
  .then(() => page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close())));

test('a project opens from "brenk.project" after a reload, and a stale batch reloads it', async () => {
  const made = await proyecto('Dos clips', clips.slice(0, 2));
  const { page } = await editor(made.id);
  const pid = await page.evaluate(() => F.ed.state.pid);
  assert.equal(await page.$$eval('#edTimeline .tl-clip', (x) => x.length), 2);
  await page.reload();
  await page.waitForFunction((pid) => F.ed.state.P && F.ed.state.P.id === pid && document.querySelectorAll('.tl-clip').length === 2, pid);
  await sinDialogos(page);
  assert.equal(await page.evaluate(() => localStorage.getItem('brenk.project')), pid);
  await page.evaluate(() => {
    window.__toasts = [];
    const orig = F.toast;
    F.toast = function (msg, kind, ms, action) { window.__toasts.push({ msg, kind, ms }); return orig(msg, kind, ms, action); };
  });

  // Someone else edits first; the batch made on the old copy is refused.
  const gets = [];
  page.on('request', (r) => { if (r.method() === 'GET' && r.url().endsWith('/api/projects/' + pid)) gets.push(r.url()); });
  const [stored, sent] = await page.evaluate(async () => {
    const pid = F.ed.state.pid;
    const rev = F.ed.state.loadedRev;
    await F.api('/api/projects/' + pid + '/ops', { json: { ops: [{ op: 'add_marker', t: 0.5 }], rev: 0 } });
    await F.ed.ops([{ op: 'add_marker', t: 1 }]);
    return [rev + 1, rev];
  });
  const want = `el proyecto cambió mientras editabas (rev ${stored}, esperabas ${sent}); recárgalo`;
  assert.deepEqual((await toasts(page)).find((x) => x.kind === 'err'), { msg: want, kind: 'err', ms: 7000 });
  await page.waitForSelector('.toast-err');
  await until('the project loaded again', () => gets.length >= 1);
  await page.waitForFunction((rev) => F.ed.state.loadedRev === rev, stored);
  assert.equal(await page.evaluate(() => F.ed.state.P.markers.length), 1);

  // A change of the person, then its undo with the step's label.
  await page.evaluate(() => F.ed.ops([{ op: 'add_marker', t: 1.5 }]));
  await page.waitForFunction(() => F.ed.state.P.markers.length === 2);
  const label = await page.evaluate(() => F.ed.state.hist.undoLabel);
  assert.ok(label);
  assert.equal(await page.getAttribute('#edDeshacer', 'title'), 'Deshacer: ' + label + ' (Ctrl+Z)');
  await page.click('#edTimeline');
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => F.ed.state.P.markers.length === 1);
  assert.ok((await toasts(page)).some((x) => x.msg === 'Deshice: ' + label && x.kind === 'info'));
  await page.screenshot({ path: shot('editor-claro') });
  await page.evaluate(() => brenkTema('oscuro'));
  await asentada(page);
  await page.screenshot({ path: shot('editor-oscuro') });
  await page.evaluate(() => brenkTema('auto'));
  await page.context().close();
});

test('export: a failed layer is refused before the dialog; a waiting one starts when the capture ends', async () => {
  const made = await proyecto('Exportable', clips.slice(0, 2));
  const { page, ctx, requests, problems } = await editor(made.id);

  await page.evaluate(() => {
    window.__capa = { falla: true, pendiente: false };
    F.layers = {
      pending: () => (window.__capa.pendiente ? [{ key: 'aaaaaaaaaaaaaaaaaaaaaaaa', name: 'Título' }] : []),
      failedFor: () => (window.__capa.falla ? [{ name: 'Título', error: 'la página no cargó' }] : []),
      progress: () => 0.4,
    };
  });
  await page.click('#edExportar');
  await page.waitForSelector('.toast-err');
  assert.deepEqual((await toasts(page)).pop(),
    { msg: 'La animación «Título» tiene un error y no se puede exportar: la página no cargó', kind: 'err', ms: 9000 });
  assert.equal(await page.$eval('#exportDlg', (d) => d.open), false);

  // Still capturing: the dialog's choice waits for the capture.
  await page.evaluate(() => { window.__capa = { falla: false, pendiente: true }; });
  await page.click('#edExportar');
  await page.waitForSelector('#exportDlg[open]');
  await page.click('#expUsos [data-uso="mensajes"]');
  await page.selectOption('#expVolumen', '');
  await page.click('#expOk');
  await page.waitForFunction(() => window.__toasts.some((x) => x.kind === 'info'));
  assert.deepEqual((await toasts(page)).pop(),
    { msg: 'Preparando las animaciones; el video se exporta solo al terminar.', kind: 'info', ms: 5000 });
  await page.waitForFunction(() => /Preparando la animación 40% · luego exporto/.test(document.querySelector('#edEstado').textContent));
  await estadoVisto(page);
  assert.equal(requests.filter((r) => r.url.endsWith('/render')).length, 0);
  await page.evaluate(() => { window.__capa.pendiente = false; });
  await cambio(page);
  await until('the render to be posted', () => requests.some((r) => r.url.endsWith('/render')), 20000);
  const body = JSON.parse(requests.find((r) => r.url.endsWith('/render')).body);
  assert.deepEqual(body, { note: '', format: 'mp4', quality: 'liviana', height: 720, loudness: '' });

  // The real export ends with its file, and the Editor shows the version.
  await page.waitForFunction((pid) => F.S.renders && F.S.renders[pid] && !F.S.renders[pid].running, made.id, { timeout: 120000 });
  assert.equal(await page.evaluate((pid) => F.S.renders[pid].error || '', made.id), '');
  const out = await page.evaluate((pid) => F.S.renders[pid].output, made.id);
  assert.match(out, /^Editados\/Exportable_v1\.mp4$/);
  assert.ok(fs.statSync(path.join(t.ws, out)).size > 0);
  await page.waitForFunction(() => (F.ed.state.P.versions || []).length === 1, null, { timeout: 15000 });
  await page.waitForSelector('#edInspector [data-version="Editados/Exportable_v1.mp4"]');
  assert.match(await page.textContent('#edEstado'), /Listo: Exportable_v1\.mp4/);
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await ctx.close();
});

test('a waiting export belongs to its project and is dropped once refused', async () => {
  const a = await proyecto('Proyecto A', clips.slice(0, 1));
  const bb = await proyecto('Proyecto B', clips.slice(1, 2));
  const { page, ctx, requests } = await editor(a.id);
  await page.evaluate((aid) => {
    window.__pendiente = true;
    window.__falla = false;
    F.layers = {
      pending: (pid) => (pid === aid && window.__pendiente ? [{ key: 'bbbbbbbbbbbbbbbbbbbbbbbb' }] : []),
      failedFor: (pid) => (pid === aid && window.__falla ? [{ name: 'Cierre', error: 'sin cuadros' }] : []),
      progress: () => undefined,
    };
    localStorage.setItem('brenk.export', JSON.stringify({ format: 'mp4', quality: 'liviana', height: 0, loudness: '' }));
  }, a.id);
  const esperar = async () => {
    await page.click('#edExportar');
    await page.waitForSelector('#exportDlg[open]');
    await page.click('#expOk');
    await page.waitForFunction(() => F.ed.state.exportWhenReady);
  };
  await esperar();
  assert.match(await page.textContent('#edEstado'), /Preparando la animación … · luego exporto/);
  // Another project opened: the wait is dropped, nothing starts for it.
  await page.evaluate((id) => F.modules.editor.open(id), bb.id);
  await page.waitForFunction((id) => F.ed.state.pid === id, bb.id);
  assert.equal(await page.evaluate(() => F.ed.state.exportWhenReady), null);
  await page.evaluate(() => { window.__pendiente = false; });
  await estadoVisto(page);
  assert.equal(requests.filter((r) => r.url.endsWith('/render')).length, 0);

  // Back on A, waiting again; the capture then fails: refused once, not at every poll.
  await page.evaluate((id) => { window.__pendiente = true; return F.modules.editor.open(id); }, a.id);
  await page.waitForFunction((id) => F.ed.state.pid === id, a.id);
  await esperar();
  await page.evaluate(() => { window.__pendiente = false; window.__falla = true; window.__toasts = []; });
  await estadoVisto(page);
  await estadoVisto(page);
  const errs = (await toasts(page)).filter((x) => x.kind === 'err');
  assert.deepEqual(errs.map((x) => x.msg), ['La animación «Cierre» tiene un error y no se puede exportar: sin cuadros']);
  assert.equal(await page.evaluate(() => F.ed.state.exportWhenReady), null);
  assert.equal(requests.filter((r) => r.url.endsWith('/render')).length, 0);
  await ctx.close();
});

test('a waveform still being measured holds the export until it is ready', async () => {
  const made = await proyecto('Con onda', clips.slice(0, 1));
  const { page, ctx, requests } = await editor(null);
  // The payload as it reads while the layer's sound is measured.
  let midiendo = true;
  await page.route('**/api/projects/' + made.id, async (route) => {
    const res = await route.fetch();
    const payload = await res.json();
    if (midiendo) payload.layers = [{ id: 'l1', name: 'Ondas', key: 'c'.repeat(24), onda: { lista: false } }];
    await route.fulfill({ response: res, json: payload });
  });
  await page.evaluate((id) => F.ed.load(id), made.id);
  await page.waitForFunction((id) => F.ed.state.pid === id && F.ed.state.layers.length === 1, made.id);
  await page.evaluate(() => localStorage.setItem('brenk.export', JSON.stringify({ format: 'mp3', quality: 'media' })));
  await page.click('#edExportar');
  await page.waitForSelector('#exportDlg[open]');
  await page.click('#expOk');
  await page.waitForFunction(() => F.ed.state.exportWhenReady);
  await page.waitForFunction(() => /Midiendo el sonido/.test(document.querySelector('#edEstado').textContent));
  await estadoVisto(page);
  assert.equal(requests.filter((r) => r.url.endsWith('/render')).length, 0);
  midiendo = false;
  await cambio(page);
  await until('the render to be posted', () => requests.some((r) => r.url.endsWith('/render')), 20000);
  assert.deepEqual(JSON.parse(requests.find((r) => r.url.endsWith('/render')).body),
    { note: '', format: 'mp3', quality: 'media', height: 0, loudness: 'redes' });
  await ctx.close();
});

test('a project chosen while a poll reloads the one on view opens, and stays', async () => {
  const viejo = await proyecto('A la vista', clips.slice(0, 1));
  const nuevo = await proyecto('Elegido', clips.slice(1, 2));
  const { page, ctx } = await editor(viejo.id);
  // The chosen project's answer is held until the poll has seen a newer copy
  // of the one on view and asked for it again.
  let soltar;
  const retenido = new Promise((ok) => { soltar = ok; });
  await page.route('**/api/projects/' + nuevo.id, async (route) => { await retenido; await route.continue(); });
  await page.evaluate((id) => { window.__eleccion = F.ed.load(id); }, nuevo.id);
  await page.evaluate((id) => F.api('/api/projects/' + id + '/ops', { json: { ops: [{ op: 'add_marker', t: 0.5 }] } }), viejo.id);
  await page.evaluate(() => F.poll(true));
  soltar();
  await page.evaluate(() => window.__eleccion);
  await page.waitForFunction((id) => F.ed.state.P && F.ed.state.P.id === id, nuevo.id);
  await page.unroute('**/api/projects/' + nuevo.id);
  // Later polls keep it.
  await cambio(page);
  await page.evaluate(() => F.poll(true));
  assert.equal(await page.evaluate(() => F.ed.state.P.id), nuevo.id);
  await ctx.close();
});

test('export dialog: heights of a portrait project, the exact-size floor, ProRes for editing', async () => {
  const { page, ctx, problems } = await editor(null);
  await page.evaluate(() => localStorage.removeItem('brenk.export'));
  const r = page.evaluate(() => F.exportDialog({ name: 'Vertical', width: 1080, height: 1920 }, 60));
  await page.waitForSelector('#exportDlg[open]');
  assert.deepEqual(await page.$$eval('#expRes option', (o) => o.map((x) => x.textContent)),
    ['Original · 1080×1920', '720p · 720×1280', '480p · 480×854', '360p · 360×640']);
  assert.equal(await page.textContent('#expNombre'), 'Vertical');
  await page.click('#expCalidades [data-v="tamano"]');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'expMB');
  await page.fill('#expMB', '1');
  assert.equal(await page.textContent('#expEstimado p'),
    'Con 1 MB el video de 1:00 se vería muy mal. Pon al menos 2 MB o baja la resolución.');
  assert.equal(await page.$eval('#expOk', (x) => x.disabled), true);
  await page.fill('#expMB', '2');
  assert.equal(await page.$eval('#expOk', (x) => x.disabled), false);
  assert.match(await page.textContent('#expEstimado p'), /^El archivo queda por debajo de 2 MB\.$/);
  await page.screenshot({ path: shot('exportar-claro') });
  await page.click('#expUsos [data-uso="editar"]');
  assert.equal(await page.$eval('#expCampoCalidad', (x) => x.hidden), true);
  assert.match(await page.textContent('#expArchivo'), /^Se guarda en Editados como \.mov, con los créditos/);
  await page.click('#expOk');
  assert.deepEqual(await r, { format: 'prores', quality: 'max', height: 0, loudness: '' });
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('brenk.export'))).format, 'prores');
  // Closed any other way: nothing is returned nor remembered.
  const r2 = page.evaluate(() => F.exportDialog({ name: 'x', width: 1280, height: 720 }, 10));
  await page.waitForSelector('#exportDlg[open]');
  await page.click('#expUsos [data-uso="mensajes"]');
  assert.equal(await page.inputValue('#expRes'), '0');
  await page.keyboard.press('Escape');
  assert.equal(await r2, null);
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('brenk.export'))).format, 'prores');
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await ctx.close();
});

test('a project titled with markup shows as text in the Editor', async () => {
  const made = await proyecto(XSS, clips.slice(2, 3));
  const { page, ctx } = await editor(made.id);
  assert.equal(made.width, 1080);
  assert.equal(await page.textContent('#edInspector h3'), XSS);
  assert.ok((await page.$$eval('#edProyecto option', (o) => o.map((x) => x.textContent))).some((s) => s.startsWith(XSS)));
  await page.click('#edExportar');
  await page.waitForSelector('#exportDlg[open]');
  assert.equal(await page.textContent('#expNombre'), XSS);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.equal(await page.$$eval('img[src="x"]', (x) => x.length), 0);
  await ctx.close();
});

test('keys of the tab, and none while typing or with a dialog open', async () => {
  const made = await proyecto('Teclas', clips.slice(0, 2));
  const { page, ctx } = await editor(made.id);
  const st = () => page.evaluate(() => ({
    clips: F.ed.state.P.clips.length, markers: F.ed.state.P.markers.length, t: F.ed.state.t, playing: F.ed.state.playing,
  }));
  await page.evaluate(() => F.ed.seek(1));
  await page.keyboard.press('m');
  await page.waitForFunction(() => F.ed.state.P.markers.length === 1);
  await page.keyboard.press('s');
  await page.waitForFunction(() => F.ed.state.P.clips.length === 3);
  await page.keyboard.press('Shift+ArrowRight');
  assert.ok(Math.abs((await st()).t - 2) < 1e-6);
  await page.keyboard.press('ArrowLeft');
  assert.ok(Math.abs((await st()).t - (2 - 1 / 30)) < 1e-6);
  await page.keyboard.press(' ');
  assert.equal((await st()).playing, true);
  await page.keyboard.press(' ');
  assert.equal((await st()).playing, false);
  await page.keyboard.press('Control+Shift+z');
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => F.ed.state.P.clips.length === 2);
  await page.keyboard.press('Control+y');
  await page.waitForFunction(() => F.ed.state.P.clips.length === 3);
  // Typing in a field, or with a dialog open, the keys are the field's.
  await page.click('#edNuevo');
  await page.waitForSelector('#pickerDlg[open]');
  await page.fill('#pickerSearch', 'msm');
  await page.keyboard.press('Escape');
  await calma(page);
  const after = await st();
  assert.deepEqual([after.clips, after.markers], [3, 1]);
  await ctx.close();
});

test('a new project from the library, then deleted: the first one left opens', async () => {
  const { page, ctx } = await editor(null);
  const before = await page.evaluate(() => F.S.projects.length);
  await page.click('#edNuevo');
  await page.waitForSelector('#pickerDlg[open] .card');
  await page.click('#pickerGrid .card[data-path="Videos importados/ciudad.mp4"]');
  await page.click('#pickerGrid .card[data-path="Videos importados/playa.mp4"]');
  assert.equal(await page.textContent('#pickerHint'), '2 elegidos');
  await page.click('#pickerOk');
  await page.waitForSelector('#promptDlg[open]');
  assert.equal(await page.inputValue('#promptInput'), 'ciudad');
  await page.fill('#promptInput', '  Paseo  ');
  await page.click('#promptDlg [value="ok"]');
  await page.waitForFunction(() => F.ed.state.P && F.ed.state.P.name === 'Paseo');
  assert.equal(await page.evaluate(() => F.ed.state.P.clips.length), 2);
  assert.equal(await page.evaluate(() => F.S.projects.length), before + 1);
  const pid = await page.evaluate(() => F.ed.state.pid);
  await page.click('#edBorrar');
  await page.waitForSelector('#confirmDlg[open]');
  assert.equal(await page.textContent('#confirmTitle'), '¿Mover el proyecto a la papelera?');
  await page.click('#confirmOk');
  await page.waitForFunction((pid) => F.ed.state.P && F.ed.state.pid !== pid, pid);
  assert.equal(await page.evaluate(() => F.ed.state.pid), await page.evaluate(() => F.S.projects[0].id));
  await ctx.close();
});

test('a change request to Claude names the project, the range and a frame', async () => {
  const made = await proyecto('Pedido', clips.slice(0, 2));
  const { page, ctx } = await editor(made.id);
  // The request note of the AI Film tab, as a stand-in.
  await page.evaluate(() => {
    window.__notas = [];
    F.modules.claude = Object.assign(F.modules.claude || {}, { openNote: (n) => window.__notas.push(n) });
  });
  await page.evaluate(() => F.ed.seek(0.5));
  await page.click('#edClaude');
  await page.evaluate(() => { F.ed.state.range = { from: 2, to: 3.5 }; F.ed.seek(1); F.ed.pedirCambio('animacion'); });
  await page.evaluate(() => F.ed.pedirCambioCapa({ id: 'l1', name: 'Cierre', start: 1, end: 2, src: 'Proyectos Claude/capas/cierre' }));
  const notas = await page.evaluate(() => window.__notas);
  assert.equal(notas.length, 3);
  assert.deepEqual([notas[2].kind, notas[2].range, notas[2].prefix],
    ['animacion', { from: 1, to: 2 }, 'En la animación «Cierre» (l1, carpeta Proyectos Claude/capas/cierre): ']);
  assert.deepEqual([notas[0].kind, notas[0].target, notas[0].range, notas[0].t],
    ['edicion', { type: 'project', id: made.id, name: 'Pedido' }, { from: 0, to: 2.5 }, 0.5]);
  assert.deepEqual(notas[0].frame, { kind: 'project', id: made.id, t: 0.5 });
  assert.deepEqual([notas[1].kind, notas[1].range, notas[1].t], ['animacion', { from: 2, to: 3.5 }, 2.75]);
  await ctx.close();
});
