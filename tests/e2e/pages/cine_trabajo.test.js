// The film job in the AI Film tab against the real program (the test build,
// with the fixture engine): the chat assistant's stand-in opens a job and
// proposes a plan, the job's row shows the review, "Ver muestras" draws three
// stills with the engine, "Sin voz" and "Crear y renderizar" produce and
// render the film, and "Ver película" opens it in the viewer. A film request
// opened for RaviDOR shows the job's actions in its detail and is released
// from there.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, listaParaProbar, apiEn } = require('../lib/tolvane');

let t;
let b;
let codex;
test.before(async () => {
  codex = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-codex-'));
  t = await startTolvane({}, { CODEX_HOME: codex }, { motor: true });
  b = await browser();
  await apiEn(t, 'POST', '/api/ravidor/conexion', { accion: 'conectar' });
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
  if (codex) fs.rmSync(codex, { recursive: true, force: true });
});

// The chat assistant's film tool, as the test build offers it.
function asistente(operacion, plan) {
  return apiEn(t, 'POST', '/api/prueba/ai-film', plan ? { operacion, plan } : { operacion });
}

// A short plan: one scene drawn with layers in the built-in style, one
// catalogue illustration.
const PLAN = {
  titulo: 'La caja que llega', formato: '16:9', paleta: 'tinta',
  escenas: [
    { titulo: 'Llega la caja', texto: 'Una caja entra en la plaza.', imagen: 'original', estilo: 'brenk-dimensional',
      direccion: 'Plano medio, la caja entra desde la izquierda.', fondo: '#101820',
      capas: [{ tipo: 'rect', ancho: 300, alto: 200, color: '#ff7755', claves: [[0, -400, 0], [1, 0, 0]] }], segundos: 2 },
    { titulo: 'Se queda', texto: 'Y se queda.', imagen: 'gota', segundos: 2 },
  ],
};

async function abrirAIFilm() {
  const o = await openPage(b, t.address);
  await listaParaProbar(o.page);
  await o.page.evaluate(() => F.switchTab('claude'));
  return o;
}

test('a proposed film: review, stills, no voice, create and render, then the viewer', async () => {
  const { ctx, page, problems } = await abrirAIFilm();
  try {
    await asistente('consultar');
    await page.waitForSelector('#clList .cj-fila');
    assert.equal(await page.textContent('#clList .cj-fila .cl-s'), 'Esperando el guion');
    await page.click('#clList .cj-fila');
    await page.waitForSelector('#clMain .cj[data-estado="esperando"]');
    assert.match(await page.textContent('#clMain .cj'), /Pide en RaviDOR que escriba el guion/);

    // The proposal: the row and the view show the review and the scenes.
    const r = await asistente('proponer', PLAN);
    assert.match(JSON.stringify(r), /Pendiente de aprobación en AI Film/);
    await page.waitForSelector('#clMain .cj[data-estado="revisión"]');
    assert.equal(await page.textContent('#clList .cj-fila .cl-s'), 'Guion para revisar');
    assert.equal(await page.textContent('#clList .cj-fila .cl-t'), 'La caja que llega');
    const escenas = await page.$$eval('#clMain .cj-escena', (els) => els.map((e) => e.textContent));
    assert.equal(escenas.length, 2);
    assert.match(escenas[0], /Llega la caja.*2 s · Dibujo original · brenk-dimensional.*Una caja entra en la plaza\./);
    assert.match(escenas[1], /Se queda.*Ilustración · gota/);

    // The stills: three pictures of scene 1 drawn by the engine.
    await page.click('[data-cj="muestras"]');
    await page.waitForFunction(() => {
      const imgs = document.querySelectorAll('#cjFotos img.cj-foto');
      return imgs.length === 3 && [...imgs].every((i) => i.complete && i.naturalWidth > 0);
    }, null, { timeout: 120000 });
    assert.deepEqual(await page.$$eval('#cjFotos figcaption', (els) => els.map((e) => e.textContent)), ['0.24 s', '1 s', '1.76 s']);
    assert.match(await page.textContent('#cjFotos .cj-muestra-estado'), /Muestras sin locución/);
    await page.screenshot({ path: shot('cine-trabajo-muestras') });

    // An online voice needs the consent box; "Sin voz" needs none.
    await page.selectOption('#cjVoz', 'es-VE-SebastianNeural');
    await page.waitForSelector('#cjEnLinea');
    assert.equal(await page.isDisabled('[data-cj="crear"]'), true);
    await page.check('#cjEnLinea');
    await page.waitForFunction(() => !document.querySelector('[data-cj="crear"]').disabled);
    await page.selectOption('#cjVoz', 'sin');
    await page.waitForFunction(() => !document.querySelector('#cjEnLinea') && !document.querySelector('[data-cj="crear"]').disabled);

    // Create and render: the job goes through production to "listo".
    await page.evaluate(() => {
      window.__estados = [];
      F.onState((S) => { const c = S.raviDOR && S.raviDOR.cine; if (c) window.__estados.push(c.estado); });
    });
    await page.click('[data-cj="crear"]');
    await page.waitForFunction(() => (window.__estados || []).some((e) => e === 'produciendo' || e === 'renderizando' || e === 'listo'));
    await page.screenshot({ path: shot('cine-trabajo-produciendo') });
    await page.waitForSelector('#clMain .cj[data-estado="listo"] [data-cj="pelicula"]', { timeout: 240000 });
    assert.match(await page.textContent('#cjDetalle'), /^MP4 verificado en Generados IA · \d+\.\d s$/);
    assert.equal(await page.textContent('#clList .cj-fila .cl-s'), 'Película lista');
    await page.screenshot({ path: shot('cine-trabajo-listo') });
    const proyecto = await page.evaluate(() => F.S.raviDOR.cine.proyecto);
    assert.match(proyecto, /^AI-Film-[0-9a-f]{16}$/);

    // "Ver película" opens the film in the viewer.
    await page.click('[data-cj="pelicula"]');
    await page.waitForSelector('#clMain .cn-film');
    await page.waitForFunction((id) => {
      const on = document.querySelector('#clList .cl-item.on');
      return on && on.dataset.film === id;
    }, proyecto);
    assert.equal(await page.textContent('#clMain .cn-film h2'), 'La caja que llega');
    await page.screenshot({ path: shot('cine-trabajo-pelicula') });

    // Discarding the finished job leaves the film.
    await page.click('#clList .cj-fila');
    await page.click('[data-cj="descartar"]');
    await page.waitForSelector('#confirmDlg[open]');
    await page.click('#confirmOk');
    await page.waitForFunction(() => !F.S.raviDOR.cine && !document.querySelector('#clList .cj-fila'));
    assert.ok(fs.existsSync(path.join(t.ws, 'Proyectos Claude', proyecto)));
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});

test('a film request opened for RaviDOR shows the job\'s actions and is released from its detail', async () => {
  const made = await apiEn(t, 'POST', '/api/requests', { kind: 'pelicula', maxCost: 0, run: false, brief: {
    topic: 'Las abejas y su danza', notes: '', style: '', duration: 30, aspect: '16:9', language: 'Español', voice: '',
    materials: [], storyboard: false } });
  const id = made.request.id;
  const { ctx, page, problems } = await abrirAIFilm();
  try {
    await page.evaluate((rid) => F.switchTab('claude', { request: rid }), id);
    await page.waitForSelector('#clHead [data-a="cineActivar"]');
    await page.click('#clHead [data-a="cineActivar"]');
    await page.waitForSelector('#clHead [data-a="cineLiberar"]');
    assert.equal(await page.textContent('#clHead [data-a="cineVer"]'), 'Ver en AI Film');
    assert.equal(await page.textContent('#clHead [data-a="cineLiberar"]'), 'Liberar el pedido');
    assert.equal(await page.textContent('#clStatus'), 'Esperando el guion');
    assert.equal(await page.isHidden('#clReplyBox'), true);
    assert.equal(await page.$('#clHead [data-a="run"]'), null);
    await page.screenshot({ path: shot('cine-trabajo-pedido') });

    // The request's row and the job's row name the same job; the job's view names the request.
    assert.equal(await page.textContent('#clList .cj-fila .cl-t'), 'Las abejas y su danza');
    await page.click('#clHead [data-a="cineVer"]');
    await page.waitForSelector('#clMain .cj [data-cj="pedido"]');
    await page.click('#clMain .cj [data-cj="pedido"]');
    await page.waitForSelector('#clHead [data-a="cineLiberar"]');

    await page.click('#clHead [data-a="cineLiberar"]');
    await page.waitForSelector('#confirmDlg[open]');
    await page.click('#confirmOk');
    await page.waitForSelector('#clHead [data-a="run"]');
    assert.equal(await page.evaluate(() => F.S.raviDOR.cine), null);
    assert.equal(await page.isHidden('#clReplyBox'), false);
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});
