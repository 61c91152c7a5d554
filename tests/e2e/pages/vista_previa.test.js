// What a person meets in the Editor's first hour, looked at as they see it:
// the preview's pixels with an animated component at its moment, after
// another tab and at the first seek after a start; the tools panel's boxes
// at the window sizes a person uses; a tip after a click; the add button's
// time; the style a text shows; and undo after a component's field changed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTolvane, browser, openPage, shot, until, listaParaProbar, testClip, apiEn } = require('../lib/tolvane');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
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

// The page on the Editor tab with a new project of the clip (or of srcs)
// open, at a window size; antes(id) runs before the page opens.
async function editor(name, viewport = { width: 1440, height: 900 }, { srcs = [clip], antes } = {}) {
  const made = await apiEn(t, 'POST', '/api/projects', { name, srcs });
  if (antes) await antes(made.id);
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

test('an animated component shows in the preview at its moment, as the export will have it', async () => {
  const { page, ctx, problems } = await editor('Componente');
  await page.click('#edHerramientas [data-tool="estilo"]');
  await page.waitForSelector('#etTira .et-efecto[data-tipo="palabra"]');
  await page.click('#etTira .et-efecto[data-tipo="palabra"]');
  await page.waitForSelector('#ec-hr-palabra');
  await page.fill('#ec-hr-palabra', 'GENIAL');
  await page.fill('#etDura', '2');
  // The add button names the playhead as it moves.
  await page.evaluate(() => F.ed.seek(2));
  await page.waitForFunction(() => document.querySelector('#etAgregar').textContent.trim() === 'Agregar en 0:02.0');
  await page.click('#etAgregar');
  await page.waitForFunction(() => (F.ed.state.P.layers || []).length === 1, null, { timeout: 30000 });
  // The layer is captured frame by frame in the page's own engine: in
  // WebKitGTK on a busy machine that takes minutes, so the wait for its
  // state is long, and ends as soon as the inspector says it is ready.
  await page.waitForFunction(() => /Lista para exportar\./.test((document.querySelector('#edInspector .in-estado') || {}).textContent || ''),
    null, { timeout: 420000 });

  // Two seeks at once: the second comes while the layer's page still draws
  // the first, and its moment is drawn after it.
  await page.evaluate(() => { F.ed.seek(2.5); F.ed.seek(3); });
  await quieto(page);
  // The layer's page in the preview has drawn the moment (1 s into the
  // layer); in WebKitGTK on a busy machine its first drawing takes long.
  await page.waitForFunction(() => {
    const s = F.ed.state.layers[0];
    const c = F.ed.player.capa(s.id);
    return c && c.ready && Math.abs(c.visto - (3 - s.start)) < 0.01;
  }, null, { timeout: 300000 }).catch(async (e) => {
    const visto = await page.evaluate(() => ({ t: F.ed.state.t, capa: F.ed.player.capa(F.ed.state.layers[0].id), capas: F.ed.state.layers }));
    throw new Error(e.message + ': ' + JSON.stringify(visto));
  });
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

test('the preview shows its frame again after another tab, and at the first seek after a start', async () => {
  const { page, ctx, problems } = await editor('Pestañas');
  // The first seek of the page's life shows its frame, and the time and
  // the playhead follow it.
  await page.evaluate(() => F.ed.seek(6));
  await quieto(page);
  await encendido(page);
  await page.waitForFunction(() => document.querySelector('#edTiempo').textContent === '0:06.0 / 0:10.0');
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

test('a click on a tool shows no tip from the focus it gave nor from the pointer resting on it; the keyboard\'s focus and a pointer that moves on still do', async () => {
  const { page, ctx } = await editor('Tips');
  for (const tool of ['subs', 'estilo']) {
    await page.click(`#edHerramientas [data-tool="${tool}"]`);
    await page.waitForSelector(`#hrCuerpo[data-cuerpo="${tool}"]`);
    // The keys drawn anew under the resting pointer get its hover once the
    // next frames are laid out; a tip from it would show 260 ms later, so the
    // page's own timer, set after those frames and longer, runs after its.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 400)))));
    assert.equal(await page.evaluate(() => document.querySelector('#tip').hidden), true, tool);
  }
  // The pointer moved onto another key: its tip shows.
  const voz = await page.locator('#edHerramientas [data-tool="voz"]').boundingBox();
  await page.mouse.move(voz.x + voz.width / 2, voz.y + voz.height / 2);
  await page.waitForFunction(() => !document.querySelector('#tip').hidden);
  assert.equal(await page.textContent('#tip'), 'Grabar tu voz mientras se reproduce el video');
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => document.querySelector('#tip').hidden);
  await page.screenshot({ path: shot('vista-sin-tip') });
  await page.evaluate(() => document.querySelector('#edHerramientas [data-tool="voz"]').focus());
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => !document.querySelector('#tip').hidden);
  assert.equal(await page.textContent('#tip'), 'Grabarte con la cámara, encima del video');
  await ctx.close();
});

// The share of a picture's pixels in each ink: the neutral white of a text's
// own colour (not the style's cream box, #f6f0e3) and the blue of the "riso"
// style's subtitles (#1f3fbf).
function tintas(page, src) {
  return page.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let blanco = 0;
    let azul = 0;
    for (let i = 0; i < px.length; i += 4) {
      const [r, gg, b] = [px[i], px[i + 1], px[i + 2]];
      if (r > 225 && gg > 225 && b > 225 && Math.abs(r - b) < 12) blanco++;
      if (b > 140 && r < 90 && gg < 120 && b - r > 80) azul++;
    }
    const n = px.length / 4;
    return { blanco: blanco / n, azul: azul / n };
  }, src);
}

test('a text without a style of its own is drawn in its own colours under the project\'s style, in the preview and the export, and says so', async () => {
  // A plain grey clip, on which both inks stand out.
  const gris = 'Videos importados/gris.mp4';
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0x505050:size=640x360:rate=30', '-t', '4',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', path.join(t.ws, gris)]);
  const { page, ctx, problems } = await editor('Texto sin estilo', undefined, {
    srcs: [gris], antes: (id) => apiEn(t, 'POST', '/api/projects/' + id + '/estilo', { estilo: 'riso', componentes: true, subtitulos: true }),
  });
  await page.waitForFunction(() => F.ed.state.estilo === 'riso');
  await page.evaluate(async () => {
    await F.ed.ops([{ op: 'add_text', text: 'HOLA HOLA', start: 0, end: 4, size: 200, position: 'center' }]);
    F.ed.state.sel = { type: 'text', id: F.ed.state.P.texts[0].id };
    F.ed.renderTimeline();
    F.ed.renderInspector();
    F.ed.seek(1);
  });
  const estilo = '#edInspector select[data-c]:has(option[value="riso"])';
  // The inspector: no style of its own, the project's marked among the choices.
  const eleccion = () => page.$eval(estilo, (s) => ({ valor: s.value, texto: s.selectedOptions[0].textContent, opciones: [...s.options].map((o) => o.textContent) }));
  await page.waitForSelector(estilo);
  const sin = await eleccion();
  assert.equal(sin.valor, '');
  assert.equal(sin.texto, 'Sin estilo (color y fondo de aquí)');
  assert.ok(sin.opciones.includes('Riso (el del proyecto)'), JSON.stringify(sin.opciones));

  // What each draws: the preview as the person sees it, the export's frame at the same moment.
  const dibujos = async (tinta) => {
    await quieto(page);
    await page.waitForFunction(() => document.querySelector('#pvMarcas .pv-texto'));
    const preview = await until('the text in the preview in ' + tinta, async () => {
      const png = await foto(page);
      const r = await page.evaluate(() => {
        const b = document.querySelector('#pvCuadro').getBoundingClientRect();
        return { x: b.left, y: b.top, w: b.width, h: b.height, k: devicePixelRatio || 1 };
      });
      // The preview's box cut out of the window's screenshot.
      const cut = await page.evaluate(async ([png, r]) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + png;
        await img.decode();
        const k = img.naturalWidth / innerWidth;
        const c = document.createElement('canvas');
        c.width = Math.round(r.w * k);
        c.height = Math.round(r.h * k);
        c.getContext('2d').drawImage(img, r.x * k, r.y * k, r.w * k, r.h * k, 0, 0, c.width, c.height);
        return c.toDataURL('image/png');
      }, [png, r]);
      const v = await tintas(page, cut);
      return v[tinta] > 0.004 ? v : null;
    }, 30000);
    // The composed still: the export's own graph at that moment.
    const exportado = await tintas(page, await page.evaluate(() => F.proyectos.frameURL(F.ed.state.pid, 1, { w: 640 }) + '&compuesto=1&rev=' + F.ed.state.P.rev));
    return { preview, exportado };
  };
  const propio = await dibujos('blanco');
  const s1 = JSON.stringify(propio);
  assert.ok(propio.preview.blanco > 0.004 && propio.preview.azul < 0.001, s1);
  assert.ok(propio.exportado.blanco > 0.004 && propio.exportado.azul < 0.001, s1);
  const mostrar = () => page.$eval(estilo, (s) => s.scrollIntoView({ block: 'center' }));
  await mostrar();
  await page.screenshot({ path: shot('vista-texto-sin-estilo') });

  // The style picked on the text itself: both draw its colours.
  await page.selectOption(estilo, 'riso');
  await page.waitForFunction(() => F.ed.state.P.texts[0].estilo === 'riso');
  await page.waitForFunction((sel) => document.querySelector(sel).value === 'riso', estilo);
  const riso = await dibujos('azul');
  const s2 = JSON.stringify(riso);
  assert.ok(riso.preview.azul > 0.004 && riso.preview.blanco < propio.preview.blanco / 2, s2);
  assert.ok(riso.exportado.azul > 0.004 && riso.exportado.blanco < propio.exportado.blanco / 2, s2);
  await mostrar();
  await page.screenshot({ path: shot('vista-texto-estilo-riso') });
  assert.deepEqual(problems, []);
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
