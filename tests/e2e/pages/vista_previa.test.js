// What a person meets in the Editor's first hour, looked at as they see it:
// the preview's pixels with an animated component at its moment, after
// another tab and at the first seek after a start; the tools panel's boxes
// at the window sizes a person uses; a tip after a click; the add button's
// time; the style a text shows; and undo after a component's field changed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTolvane, browser, openPage, shot, until, listaParaProbar, testClip, apiEn, pendingInWebKit } = require('../lib/tolvane');
const { foto, enCaja } = require('../lib/pixeles');

let t;
let b;
let clip;

test.before(async () => {
  t = await startTolvane();
  clip = testClip(t.ws, 'diez.mp4', '320x180', 10);
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// The page on the Editor tab with a new project of the clip open, at a
// window size.
async function editor(name, viewport = { width: 1440, height: 900 }) {
  const made = await apiEn(t, 'POST', '/api/projects', { name, srcs: [clip] });
  const p = await openPage(b, null, { viewport });
  await p.page.addInitScript((pid) => {
    try {
      localStorage.setItem('brenk.equipoVisto', '1');
      localStorage.setItem('brenk.tab', 'editor');
      localStorage.setItem('brenk.project', pid);
    } catch (e) { /* a layer's frame */ }
  }, made.id);
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  await p.page.waitForFunction((pid) => F.ed.state.P && F.ed.state.P.id === pid && document.querySelector('#pvA'), made.id, { timeout: 60000 });
  p.pid = made.id;
  return p;
}

// The main video at rest on its frame at the playhead.
function quieto(page) {
  return page.waitForFunction(() => {
    const v = F.ed.player.main();
    return v.readyState >= 2 && !v.seeking && Math.abs(v.currentTime - F.ed.state.t) < 0.1;
  }, null, { timeout: 30000 });
}

// The preview's frame is lit: most of the test picture is bright.
async function encendido(page) {
  return until('the preview to show its frame', async () => {
    const [c] = await enCaja(page, '#pvCuadro', [await foto(page)]);
    return c.claros > 0.5 ? c : null;
  }, 20000);
}

// In WebKitGTK the capture of the layer's frames takes minutes on a loaded
// machine, and the first seek after a start seconds: both run there and
// report until they are quicker.
test('an animated component shows in the preview at its moment, as the export will have it', { todo: pendingInWebKit }, async () => {
  const { page, ctx, problems } = await editor('Componente');
  await page.click('#edHerramientas [data-tool="estilo"]');
  await page.waitForSelector('#etTira .et-efecto[data-tipo="palabra"]');
  await page.click('#etTira .et-efecto[data-tipo="palabra"]');
  await page.waitForSelector('#ec-hr-palabra');
  await page.fill('#ec-hr-palabra', 'GENIAL');
  await page.fill('#etDura', '2');
  // The add button names the playhead as it moves.
  await page.evaluate(() => F.ed.seek(2));
  assert.equal((await page.textContent('#etAgregar')).trim(), 'Agregar en 0:02.0');
  await page.click('#etAgregar');
  await page.waitForFunction(() => (F.ed.state.P.layers || []).length === 1, null, { timeout: 30000 });
  await page.waitForFunction(() => /Lista para exportar\./.test((document.querySelector('#edInspector .in-estado') || {}).textContent || ''),
    null, { timeout: 180000 });

  await page.evaluate(() => F.ed.seek(3));
  await quieto(page);
  // The frame with its layers against the plain frame at the same moment:
  // the word covers a good part of it.
  const visto = await until('the word in the preview', async () => {
    const con = await foto(page);
    await page.evaluate(() => { document.querySelector('#pvCapas').style.visibility = 'hidden'; });
    const sin = await foto(page);
    await page.evaluate(() => { document.querySelector('#pvCapas').style.visibility = ''; });
    const [, d] = await enCaja(page, '#pvCuadro', [sin, con]);
    return d.distintos > 0.03 ? d : null;
  }, 30000);
  assert.ok(visto.distintos > 0.03, JSON.stringify(visto));
  await page.screenshot({ path: shot('vista-componente') });
  assert.deepEqual(problems, []);
  await ctx.close();
});

test('the preview shows its frame again after another tab, and at the first seek after a start', { todo: pendingInWebKit }, async () => {
  const { page, ctx, problems } = await editor('Pestañas');
  // The first seek of the page's life shows its frame.
  await page.evaluate(() => F.ed.seek(6));
  await quieto(page);
  await encendido(page);
  for (const otra of ['biblioteca', 'comunidad']) {
    await page.click(`[data-tab="${otra}"]`);
    await page.waitForSelector('#pane-editor', { state: 'hidden' });
    await page.click('[data-tab="editor"]');
    await page.waitForSelector('#pvCuadro');
    const c = await encendido(page);
    assert.ok(c.claros > 0.5, otra + ': ' + JSON.stringify(c));
    assert.equal(await page.evaluate(() => F.ed.state.t), 6);
  }
  await page.screenshot({ path: shot('vista-tras-pestana') });
  assert.deepEqual(problems, []);
  await ctx.close();
});

test('the chosen tool\'s body has room and scrolls on its own at every window size', async () => {
  for (const [width, height] of [[1280, 720], [1440, 900], [1920, 1080]]) {
    const { page, ctx } = await editor('Panel ' + width, { width, height });
    await page.click('#edHerramientas [data-tool="estilo"]');
    await page.waitForSelector('#hrEstilo .et-card');
    const m = await page.evaluate(() => {
      const panel = document.querySelector('#edHerramientas');
      const cuerpo = document.querySelector('#hrCuerpo');
      const antes = cuerpo.scrollTop;
      cuerpo.scrollTop = cuerpo.scrollHeight;
      return {
        panel: panel.clientHeight, panelSobra: panel.scrollHeight - panel.clientHeight,
        cuerpo: cuerpo.clientHeight, contenido: cuerpo.scrollHeight, antes, despues: cuerpo.scrollTop,
        teclas: [...document.querySelectorAll('.hr-tecla')].filter((b) => b.getBoundingClientRect().height > 0).length,
      };
    });
    const s = `${width}×${height}: ${JSON.stringify(m)}`;
    assert.equal(m.teclas, 9, s);
    assert.ok(m.cuerpo >= 120 && m.cuerpo >= 0.45 * m.panel, s);
    // The body scrolls, not the panel around it.
    assert.ok(m.panelSobra <= 1, s);
    assert.ok(m.contenido > m.cuerpo && m.despues >= m.contenido - m.cuerpo - 1, s);
    await page.screenshot({ path: shot(`vista-panel-${width}`) });
    await ctx.close();
  }
});

test('a click on a tool shows no tip from the focus it gave; the keyboard\'s focus still does', async () => {
  const { page, ctx } = await editor('Tips');
  for (const tool of ['subs', 'estilo']) {
    await page.click(`#edHerramientas [data-tool="${tool}"]`);
    await page.waitForSelector(`#hrCuerpo[data-cuerpo="${tool}"]`);
    assert.equal(await page.evaluate(() => document.querySelector('#tip').hidden), true, tool);
  }
  await page.screenshot({ path: shot('vista-sin-tip') });
  await page.evaluate(() => document.querySelector('#edHerramientas [data-tool="voz"]').focus());
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => !document.querySelector('#tip').hidden);
  assert.equal(await page.textContent('#tip'), 'Grabarte con la cámara, encima del video');
  await ctx.close();
});

test('undo after moving a component puts its place back and keeps it; the history names the step', async () => {
  const { page, ctx, pid } = await editor('Deshacer');
  const c = await apiEn(t, 'POST', '/api/projects/' + pid + '/componentes', { tipo: 'titulo', textos: { titulo: 'Hola' }, from: 0, to: 4 });
  await page.evaluate(async ([pid, id]) => {
    await F.ed.load(pid);
    F.ed.state.sel = { type: 'layer', id };
    F.ed.renderTimeline();
    F.ed.renderInspector();
  }, [pid, c.capa.id]);
  await page.waitForSelector('#inComp [data-toca="posicion"]');
  await page.$eval('#inComp [data-toca="posicion"]', (el) => el.click());
  await page.waitForSelector('#ecToque');
  const r = await page.locator('#ecToque').boundingBox();
  await page.mouse.click(r.x + r.width * 0.5, r.y + r.height * 0.9);
  const posicion = () => page.evaluate((id) => (F.ed.state.comps.find((x) => x.capa === id) || { textos: {} }).textos.posicion || '', c.capa.id);
  await until('the place "abajo"', async () => (await posicion()) === 'abajo');
  await page.waitForFunction(() => /^Deshacer: cambiar un componente/.test(document.querySelector('#edDeshacer').title));
  await page.click('#edDeshacer');
  await until('the place put back', async () => (await posicion()) === '');
  assert.equal(await page.evaluate(() => F.ed.state.P.layers.length), 1);
  await page.waitForFunction(() => /^Rehacer: cambiar un componente/.test(document.querySelector('#edRehacer').title));
  assert.match(await page.evaluate(() => document.querySelector('#edDeshacer').title), /^Deshacer: agregar una animación/);
  await page.screenshot({ path: shot('vista-deshacer') });
  await ctx.close();
});
