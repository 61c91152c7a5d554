// A new person's first film with the engine release the program carries: the
// real program (bin/Tolvane, its engine bin/ExplainerVideo trusted through the
// build's digest, no engine of the tests), the fake codex of tests/fakes for
// the script, the local Spanish voice (eSpeak NG) for the narration. AI Film →
// "Nueva película" with one of the release's styles → the script to review →
// "Ver muestras" (the rehearsal's three stills) → "Crear y renderizar" → "Ver
// película" in the film viewer, and the MP4 it copied playing in the Library.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, until, listaParaProbar } = require('../lib/tolvane');
const { foto, enCaja } = require('../lib/pixeles');

// Two drawn scenes in the swiss-kinetic style, 2 s each, narrated.
const PLAN = {
  titulo: 'La cuadrícula que se mueve', formato: '16:9', paleta: 'tinta',
  escenas: [
    { titulo: 'Una barra roja', texto: 'Una barra roja cruza la cuadrícula.', imagen: 'original', estilo: 'swiss-kinetic',
      direccion: 'Plano fijo, la barra entra desde la izquierda.', fondo: '#f2efe6',
      capas: [
        { tipo: 'rect', ancho: 900, alto: 160, color: '#e2231a', claves: [[0, -700, -120], [1, 0, -120]] },
        { tipo: 'texto', texto: 'CUADRÍCULA', alto: 120, color: '#111111', y: 140 },
      ], segundos: 2 },
    { titulo: 'Se detiene', texto: 'Y se detiene en su línea.', imagen: 'original', estilo: 'swiss-kinetic',
      direccion: 'Plano fijo.', fondo: '#f2efe6',
      capas: [{ tipo: 'rect', ancho: 900, alto: 160, color: '#111111', claves: [[0, 0, 0], [1, 0, 200]] }], segundos: 2 },
  ],
};

let t;
let b;
let dir;
test.before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-motor-'));
  fs.writeFileSync(path.join(dir, 'plan.json'), JSON.stringify(PLAN));
  t = await startTolvane({}, {
    CODEX_HOME: path.join(dir, 'codex-home'),
    FAKE_CODEX_PLAN: path.join(dir, 'plan.json'),
  }, { falsos: ['codex'] });
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// The images of sel as the page has them, each decoded first (WebKitGTK
// draws an image not yet decoded as nothing) and scaled to 96 × 54: the
// spread of each one's brightness (0 for a flat picture), and the share of
// pixels that differ between the first and the last.
// The images of sel once each draws a picture: a loaded image can still
// draw as nothing for a moment in WebKitGTK while it decodes, so they are
// read again until every one shows, or the wait ends with the last reading.
async function dibujadas(page, sel) {
  let r = await imagenes(page, sel);
  for (const fin = Date.now() + 60000; !r.desvios.every((d) => d > 8) && Date.now() < fin;) {
    await new Promise((ok) => setTimeout(ok, 250));
    r = await imagenes(page, sel);
  }
  return r;
}

const imagenes = (page, sel) => page.evaluate(async (sel) => {
  const px = [];
  for (const img of document.querySelectorAll(sel)) {
    await img.decode().catch(() => {});
    const c = document.createElement('canvas');
    c.width = 96;
    c.height = 54;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0, 96, 54);
    px.push(g.getImageData(0, 0, 96, 54).data);
  }
  const desvios = px.map((d) => {
    let s = 0, q = 0;
    for (let i = 0; i < d.length; i += 4) {
      const v = (d[i] + d[i + 1] + d[i + 2]) / 3;
      s += v;
      q += v * v;
    }
    const n = d.length / 4;
    return Math.sqrt(Math.max(0, q / n - (s / n) ** 2));
  });
  let distintos = 0;
  const [a, b] = [px[0], px[px.length - 1]];
  for (let i = 0; i < a.length; i += 4)
    if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 60) distintos++;
  return { desvios, cambio: distintos / (a.length / 4) };
}, sel);
const caja = (page, sel) => page.$eval(sel, (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });

test('a first film with a style of the release: stills, render, the viewer and the MP4 playing', async () => {
  const { ctx, page, problems } = await openPage(b, null, { viewport: { width: 1280, height: 720 } });
  try {
    await page.goto(t.address);
    await listaParaProbar(page);
    await page.click('[data-tab="claude"]');
    // The system check's engine row is the release's, with its revision.
    await page.waitForFunction(() => /Versión local · [0-9a-f]{7}/.test((document.querySelector('#clMain') || {}).textContent || ''),
      null, { timeout: 30000 });
    await page.screenshot({ path: shot('pelicula-motor-inicio') });

    // "Nueva película": the release's six styles with their Spanish names and posters.
    await page.click('#clMain [data-a="newFilm"]');
    await page.waitForSelector('#filmDlg[open] #filmTira .fd-card[data-slug="swiss-kinetic"]');
    const tarjetas = await page.$$eval('#filmTira .fd-card', (els) => els.map((e) => [e.dataset.slug, e.querySelector('b').textContent]));
    assert.deepEqual(tarjetas, [
      ['', 'Automático'],
      ['brenk-dimensional', 'Brenk Dimensional'],
      ['swiss-kinetic', 'Tipografía de cuadrícula suiza'],
      ['vox-halftone', 'Explicador impreso en trama'],
      ['teded-editorial-cutout', 'Recortes de papel editoriales'],
      ['schooloflife-vintage-collage', 'Collage antiguo con grano'],
      ['saas-spatial-tour', 'Paneles de producto en perspectiva'],
    ]);
    assert.match(await page.textContent('#filmCuenta'), /^6 de 6 · Tolvane y Davirazad Adavi$/);
    await page.click('#filmTira .fd-card[data-slug="swiss-kinetic"]');
    await page.waitForFunction(() => (document.querySelector('#filmTira .fd-card.on') || { dataset: {} }).dataset.slug === 'swiss-kinetic');
    // Its poster is drawn, not a blank box.
    await page.waitForFunction(() => {
      const img = document.querySelector('#filmTira .fd-card.on img');
      return img && img.complete && img.naturalWidth > 0;
    });
    const poster = (await dibujadas(page, '#filmTira .fd-card.on img')).desvios[0];
    assert.ok(poster > 8, 'the poster has a picture: ' + poster);
    assert.equal(await page.textContent('#filmEjemplo'), 'Probar ejemplo sin IA');
    const dlg = await caja(page, '#filmDlg');
    assert.ok(dlg.x >= 0 && dlg.x + dlg.w <= 1280 && dlg.h <= 720, JSON.stringify(dlg));
    await page.selectOption('#filmAsistente', 'codex');
    await page.waitForFunction(() => !document.querySelector('#filmRun').disabled);
    assert.equal(await page.textContent('#filmRun'), 'Ejecutar con Codex');
    await page.fill('#filmTopic', 'Cómo una cuadrícula ordena una página');
    await page.screenshot({ path: shot('pelicula-motor-dialogo') });
    await page.click('#filmRun');

    // The script to review, in the job's view.
    await page.waitForSelector('#clHead [data-a="cineVer"]', { timeout: 60000 });
    await page.waitForFunction(() => F.S.raviDOR && F.S.raviDOR.cine && F.S.raviDOR.cine.estado === 'revisión', null, { timeout: 60000 });
    await page.click('#clHead [data-a="cineVer"]');
    await page.waitForSelector('#clMain .cj[data-estado="revisión"]');
    const escenas = await page.$$eval('#clMain .cj-escena', (els) => els.map((e) => e.textContent));
    assert.equal(escenas.length, 2);
    assert.match(escenas[0], /Una barra roja.*2 s · Dibujo original · swiss-kinetic.*Una barra roja cruza la cuadrícula\./);

    // "Ver muestras": three stills of the first scene, drawn by the release.
    await page.click('[data-cj="muestras"]');
    await page.waitForFunction(() => {
      const imgs = document.querySelectorAll('#cjFotos img.cj-foto');
      return imgs.length === 3 && [...imgs].every((i) => i.complete && i.naturalWidth > 0);
    }, null, { timeout: 120000 });
    assert.deepEqual(await page.$$eval('#cjFotos figcaption', (els) => els.map((e) => e.textContent)), ['0.24 s', '1 s', '1.76 s']);
    assert.deepEqual(await page.$$eval('#cjFotos img.cj-foto', (els) => els.map((i) => [i.naturalWidth, i.naturalHeight])),
      [[1920, 1080], [1920, 1080], [1920, 1080]]);
    const fotos = await dibujadas(page, '#cjFotos img.cj-foto');
    for (const d of fotos.desvios) assert.ok(d > 8, 'a still with a picture: ' + d);
    // The bar moves: the first and the last still differ.
    const dibujos = fotos.cambio;
    assert.ok(dibujos > 0.02, 'the bar moved between the stills: ' + dibujos);
    await page.evaluate(() => document.querySelector('#cjFotos').scrollIntoView({ block: 'center' }));
    await page.screenshot({ path: shot('pelicula-motor-muestras') });

    // The local voice, then "Crear y renderizar" to a verified MP4.
    assert.equal(await page.inputValue('#cjVoz'), 'local-es');
    assert.match(await page.textContent('#clMain .cj-voz'), /El texto se narra en tu equipo\./);
    await page.waitForFunction(() => !document.querySelector('[data-cj="crear"]').disabled);
    await page.click('[data-cj="crear"]');
    await page.waitForSelector('#clMain .cj[data-estado="renderizando"], #clMain .cj[data-estado="listo"]', { timeout: 120000 });
    await page.screenshot({ path: shot('pelicula-motor-renderizando') });
    await page.waitForSelector('#clMain .cj[data-estado="listo"] [data-cj="pelicula"]', { timeout: 300000 });
    assert.match(await page.textContent('#cjDetalle'), /^MP4 verificado en Generados IA · \d+\.\d s$/);
    await page.screenshot({ path: shot('pelicula-motor-listo') });

    // "Ver película": the viewer plays the film and names its copy.
    await page.click('[data-cj="pelicula"]');
    await page.waitForSelector('#clMain .cn-film');
    assert.equal(await page.textContent('#clMain .cn-film h2'), 'La cuadrícula que se mueve');
    await page.waitForSelector('#cnRender .cn-copia a');
    const copia = await page.textContent('#cnRender .cn-copia a');
    assert.match(copia, /^Generados IA\/AI-Film-[0-9a-f]{16}_\d{4}-\d\d-\d\d_\d\d-\d\d\.mp4$/);
    await page.waitForFunction(() => !document.querySelector('#cnPlay').disabled, null, { timeout: 30000 });
    const reloj0 = await page.textContent('#cnClock');
    const antes = await foto(page);
    await page.click('#cnPlay');
    await page.waitForFunction((r) => document.querySelector('#cnClock').textContent !== r, reloj0);
    await until('the viewer to draw another moment', async () => {
      const [, ahora] = await enCaja(page, '#cnFrame', [antes, await foto(page)]);
      return ahora.distintos > 0.02 && ahora.claros > 0.3 && ahora;
    });
    const marco = await caja(page, '#cnFrame');
    assert.ok(marco.w >= 400 && marco.x + marco.w <= 1280, JSON.stringify(marco));
    await page.screenshot({ path: shot('pelicula-motor-visor') });

    // The copy in the Library plays: its time runs and its frame has a picture.
    await page.click('[data-tab="biblioteca"]');
    await page.waitForSelector('#bibRail [data-f="generados"]');
    await page.click('#bibRail [data-f="generados"]');
    await page.waitForSelector(`#bibGrid .card[data-path="${copia}"]`);
    await page.click(`#bibGrid .card[data-path="${copia}"]`);
    await page.waitForFunction(() => {
      const v = document.querySelector('#bibPrev');
      return v && v.readyState >= 1;
    }, null, { timeout: 20000 });
    assert.deepEqual(await page.evaluate(() => {
      const v = document.querySelector('#bibPrev');
      return [v.videoWidth, v.videoHeight, v.duration >= 4];
    }), [1920, 1080, true]);
    await page.click('#bibPrev');
    // A click on a video with controls starts it in Chromium; where it does not, the play button's work is done here.
    await page.evaluate(() => {
      const v = document.querySelector('#bibPrev');
      if (v.paused) return v.play().catch(() => { v.muted = true; return v.play(); });
      return null;
    });
    const visto = await page.waitForFunction(() => {
      const v = document.querySelector('#bibPrev');
      if (!v || v.paused || v.readyState < 2 || v.currentTime < 0.4) return false;
      const c = document.createElement('canvas');
      c.width = 96;
      c.height = 54;
      const g = c.getContext('2d');
      g.drawImage(v, 0, 0, 96, 54);
      const d = g.getImageData(0, 0, 96, 54).data;
      // The light paper of the style and the dark of a bar or of the lettering.
      let claros = 0;
      let oscuros = 0;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i] + d[i + 1] + d[i + 2] > 600) claros++;
        else if (d[i + 1] + d[i + 2] < 160) oscuros++;
      }
      return claros > 1000 && oscuros > 20 ? { t: v.currentTime, claros, oscuros } : false;
    }, null, { timeout: 30000 });
    const jugado = await visto.jsonValue();
    assert.ok(jugado.t >= 0.4, JSON.stringify(jugado));
    await page.screenshot({ path: shot('pelicula-motor-biblioteca') });
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  } finally {
    await ctx.close();
  }
});
