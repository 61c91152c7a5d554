// A film request written by Codex in the AI Film tab, against the real
// program (the test build, with the fixture engine) and the fake codex of
// tests/fakes on its search path: "Ejecutar con Codex", its confirmation,
// the activity following Codex's progress, the review, "Crear y renderizar"
// to a finished film recorded in the request as a message from "Codex"; and
// a plan that fails only on one layer, whose layer fix ends in review; and
// the new-film dialog's choice of Codex.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, listaParaProbar, apiEn } = require('../lib/tolvane');

// Two drawn scenes in the built-in style, 2 s each.
function plan(ancho) {
  const escena = (titulo, texto) => ({
    titulo, texto, imagen: 'original', estilo: 'brenk-dimensional',
    direccion: 'Plano medio, la caja entra desde la izquierda.', fondo: '#101820',
    capas: [{ tipo: 'rect', ancho: 300, alto: 200, color: '#ff7755', claves: [[0, -400, 0], [1, 0, 0]] }], segundos: 2,
  });
  const p = { titulo: 'La caja de Codex', formato: '16:9', paleta: 'tinta',
    escenas: [escena('Llega la caja', 'Una caja entra en la plaza.'), escena('Se queda', 'Y se queda.')] };
  p.escenas[1].capas.push({ tipo: 'rect', ancho, alto: 80, color: '#55aaff' });
  return p;
}

let t;
let b;
let dir;
const archivo = (n) => path.join(dir, n);
test.before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-codex-'));
  fs.writeFileSync(archivo('plan.json'), JSON.stringify(plan(120)));
  fs.writeFileSync(archivo('reparacion.json'), JSON.stringify({ capas: [{ id: 1, cambios: { ancho: 160 } }] }));
  t = await startTolvane({}, {
    CODEX_HOME: archivo('codex-home'),
    FAKE_CODEX_PLAN: archivo('plan.json'),
    FAKE_CODEX_REPARACION: archivo('reparacion.json'),
    FAKE_CODEX_STARTS: archivo('starts'),
    // One word per run: the first film, the second's plan and its repair, the dialog's film.
    FAKE_CODEX_MODE: 'plan,plan,reparar,plan',
  }, { motor: true, falsos: ['codex'] });
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function pedidoPelicula(topic) {
  const made = await apiEn(t, 'POST', '/api/requests', { kind: 'pelicula', maxCost: 0, run: false, brief: {
    topic, notes: '', style: '', duration: 30, aspect: '16:9', language: 'Español', voice: '', materials: [],
    storyboard: false } });
  return made.request.id;
}

async function abrirPedido(id) {
  const o = await openPage(b, t.address);
  await listaParaProbar(o.page);
  await o.page.evaluate((rid) => F.switchTab('claude', { request: rid }), id);
  await o.page.waitForSelector('#clHead [data-a="codex"]');
  return o;
}

async function ejecutarConCodex(page) {
  await page.click('#clHead [data-a="codex"]');
  await page.waitForSelector('#confirmDlg[open]');
  assert.match(await page.textContent('#confirmDlg'), /Usará cuota de tu sesión de RaviDOR/);
  await page.click('#confirmOk');
}

test('a film request written by Codex: progress, review, create and render, the message from Codex', async () => {
  const id = await pedidoPelicula('Una caja llega a la plaza');
  const { ctx, page, problems } = await abrirPedido(id);
  try {
    assert.equal(await page.textContent('#clHead .cl-btns button'), 'Ejecutar con Codex');
    assert.equal(await page.isHidden('#clReplyBox [data-a="replyCodex"]'), false);
    await ejecutarConCodex(page);
    await page.waitForFunction(() => F.S.raviDOR.cine && F.S.raviDOR.cine.estado === 'revisión', null, { timeout: 60000 });
    await page.waitForFunction(() => /Guion listo para revisar · 2 escenas\./.test(document.querySelector('#clAct').textContent));
    const act = await page.$$eval('#clAct .act', (els) => els.map((e) => e.textContent.replace(/^\d\d:\d\d /, '')));
    assert.deepEqual(act, [
      'Comprobando la sesión de Codex…',
      'Sesión de RaviDOR verificada. Iniciando Codex.',
      'Pedido abierto en Codex.',
      'Codex está preparando el guion y las capas…',
      'Codex está redactando la propuesta.',
      'Guion recibido. Comprobando las escenas y las capas.',
      'Guion listo para revisar · 2 escenas.',
    ]);
    assert.match(await page.textContent('#clAct h3'), /^Lo que hace Codex/);
    await page.screenshot({ path: shot('cine-codex-revision') });

    // The review in the job's view: no voice, create and render.
    await page.click('#clHead [data-a="cineVer"]');
    await page.waitForSelector('#clMain .cj[data-estado="revisión"]');
    await page.selectOption('#cjVoz', 'sin');
    await page.waitForFunction(() => !document.querySelector('[data-cj="crear"]').disabled);
    await page.click('[data-cj="crear"]');
    await page.waitForSelector('#clMain .cj[data-estado="listo"]', { timeout: 240000 });

    // The request holds the film as a message from Codex.
    await page.click('#clMain .cj [data-cj="pedido"]');
    await page.waitForFunction(() => [...document.querySelectorAll('#clConv .cl-msg b')].some((x) => x.textContent === 'Codex'));
    await page.screenshot({ path: shot('cine-codex-listo') });
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});

test('a plan that fails only on one layer: the layer fix ends in review', async () => {
  fs.writeFileSync(archivo('plan.json'), JSON.stringify(plan(20000)));
  const id = await pedidoPelicula('Otra caja en la plaza');
  const { ctx, page, problems } = await abrirPedido(id);
  try {
    await ejecutarConCodex(page);
    await page.waitForSelector('#clHead [data-a="codexCapas"]', { timeout: 60000 });
    assert.match(await page.textContent('#clLines'), /Se conserva el guion\. Puedes corregir solo las capas afectadas\./);
    assert.equal(await page.evaluate(() => F.S.raviDOR.cine.capasPorCorregir), 1);
    assert.ok(fs.readdirSync(path.join(t.ws, '.brenk', 'pedidos', id)).some((n) => /^borrador-codex-.*\.json$/.test(n)));
    await page.screenshot({ path: shot('cine-codex-capas') });
    await page.click('#clHead [data-a="codexCapas"]');
    await page.waitForFunction(() => F.S.raviDOR.cine && F.S.raviDOR.cine.estado === 'revisión', null, { timeout: 60000 });
    assert.equal(await page.evaluate(() => F.S.raviDOR.cine.plan.escenas[1].capas[1].ancho), 160);
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});

test('the new-film dialog hands the film to Codex', async () => {
  fs.writeFileSync(archivo('plan.json'), JSON.stringify(plan(120)));
  // The last film's job is let go first: one job at a time.
  const antes = (await apiEn(t, 'GET', '/api/state')).raviDOR.cine;
  if (antes) await apiEn(t, 'POST', '/api/ai-film', { accion: 'descartar', id: antes.id });
  const o = await openPage(b, t.address);
  const { ctx, page, problems } = o;
  try {
    await listaParaProbar(page);
    await page.evaluate(() => F.switchTab('claude'));
    await page.evaluate(() => F.newFilm());
    await page.waitForSelector('#filmDlg[open] #filmAsistente');
    await page.selectOption('#filmAsistente', 'codex');
    assert.equal(await page.textContent('#filmRun'), 'Ejecutar con Codex');
    assert.equal(await page.isDisabled('#filmRun'), false);
    await page.fill('#filmTopic', 'Una tercera caja');
    await page.click('#filmRun');
    await page.waitForFunction(() => {
      const c = F.S.raviDOR && F.S.raviDOR.cine;
      return c && c.codex && c.estado === 'revisión' && c.plan && c.plan.titulo === 'La caja de Codex';
    }, null, { timeout: 60000 });
    await page.waitForSelector('#clHead [data-a="cineVer"]');
    // The style strip's posters that the fixture engine has none of fail to load.
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  } finally {
    await ctx.close();
  }
});
