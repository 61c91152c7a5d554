// The AI Film tab's new-film dialog against the real program (the test build,
// with the fixture engine and its film styles) and the fake claude: a film
// request made from every field (duration, format, voice, two Library
// materials, a storyboard, a style of the picker) saved whole and run by
// Claude Code, the side column's "La película", "Probar ejemplo" making the
// example folder, Codex offered only where it can start; and from the Editor,
// an animation asked for a marked range, and a refused screen take that
// names what the desktop lacks.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, shot, until, listaParaProbar, testClip, apiEn } = require('../lib/tolvane');
const { fakes } = require('../lib/paths');

let t;
let b;
let video;
const imagen = 'Imágenes/logo.png';
test.before(async () => {
  t = await startTolvane({ claudePath: path.join(fakes, 'claude') }, { FAKE_CLAUDE_MODE: 'stream' }, { motor: true, falsos: ['claude'] });
  video = testClip(t.ws, 'toma.mp4', '320x180', 2);
  fs.mkdirSync(path.join(t.ws, 'Imágenes'), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=orange:size=160x90', '-frames:v', '1', path.join(t.ws, imagen)]);
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// The page on the AI Film tab, with the check's Claude Code rows as the
// runner reports them for the fake.
async function panel(viewport) {
  const o = await openPage(b, null, viewport ? { viewport } : {});
  await o.page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'claude');
  });
  await o.page.goto(t.address);
  await listaParaProbar(o.page);
  await o.page.evaluate(() => {
    F.checkItems = F.checkItems.map((i) => (i.key === 'claude' ? { ...i, status: 'ok', detail: '2.1.259 (Claude Code)' }
      : i.key === 'claude_login' ? { ...i, status: 'ok' } : i));
  });
  return o;
}
async function abrirDialogo(page) {
  await page.evaluate(() => F.newFilm());
  await page.waitForSelector('#filmDlg[open] #filmTira .fd-card[data-slug="b"]');
}
const caja = (page, sel) => page.$eval(sel, (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });

test('a film request from the whole dialog is saved with every field and Claude Code runs it', async () => {
  const { ctx, page, problems } = await panel({ width: 1280, height: 720 });
  try {
    await abrirDialogo(page);
    // The styles the engine offers, the built-in one first, after "Automático".
    const slugs = await page.$$eval('#filmTira .fd-card', (els) => els.map((e) => e.dataset.slug));
    assert.deepEqual(slugs.slice(0, 2), ['', 'brenk-dimensional']);
    assert.ok(slugs.includes('b') && slugs.includes('swiss-kinetic'), slugs.join());
    assert.match(await page.textContent('#filmCuenta'), /^\d+ de \d+ · Tolvane y Davirazad Adavi$/);
    assert.equal(await page.textContent('#filmEstiloInfo'), 'El asistente elegirá el estilo según el tema.');
    assert.equal(await page.textContent('#filmRun'), 'Ejecutar con Claude Code');

    await page.fill('#filmTopic', 'Por qué la naranja perfuma las manos');
    await page.fill('#filmNotes', '  Sin música fuerte.  ');
    await page.evaluate(() => { const r = document.querySelector('#filmDur'); r.value = '60'; r.dispatchEvent(new Event('input', { bubbles: true })); });
    assert.equal(await page.textContent('#filmDurTxt'), '60 s');
    await page.selectOption('#filmAspect', '9:16');
    await page.fill('#filmVoz', 'Voz cálida');
    await page.check('#filmStory');

    // Two materials from the Library; the same one again is added once.
    for (let i = 0; i < 2; i++) {
      await page.click('#filmMatAdd');
      await page.waitForSelector('#pickerDlg[open] .card[data-path="' + imagen + '"]');
      await page.click('#pickerDlg .card[data-path="' + imagen + '"]');
      if (i === 0) await page.click('#pickerDlg .card[data-path="' + video + '"]');
      await page.click('#pickerOk');
      await page.waitForFunction(() => !document.querySelector('#pickerDlg').open);
    }
    assert.equal(await page.evaluate(() => document.querySelectorAll('#filmMats .fd-mat').length), 2);

    // A style of the picker, found by its category's Spanish name.
    await page.fill('#filmBuscar', 'Beta');
    await page.waitForFunction(() => document.querySelectorAll('#filmTira .fd-card').length === 1);
    await page.click('#filmTira .fd-card[data-slug="b"]');
    await page.waitForFunction(() => (document.querySelector('#filmTira .fd-card.on') || { dataset: {} }).dataset.slug === 'b');
    assert.match(await page.textContent('#filmEstiloInfo'), /^Beta Board · Data\. A board of numbers\.$/);
    assert.equal(await page.textContent('#filmEjemplo'), 'Probar ejemplo sin IA');
    // At 1280 × 720 the dialog fits the window and the strip shows its card whole.
    const dlg = await caja(page, '#filmDlg');
    assert.ok(dlg.x >= 0 && dlg.x + dlg.w <= 1280 && dlg.h <= 720, JSON.stringify(dlg));
    const card = await caja(page, '#filmTira .fd-card.on');
    assert.ok(card.w >= 120 && card.h >= 90, JSON.stringify(card));
    await page.screenshot({ path: shot('pelicula-nueva-dialogo') });

    await page.click('#filmRun');
    await page.waitForFunction(() => !document.querySelector('#filmDlg').open);
    const state = await until('the saved request', async () => {
      const s = await apiEn(t, 'GET', '/api/state');
      return (s.requests || []).find((r) => r.kind === 'pelicula') && s;
    });
    const id = state.requests.find((r) => r.kind === 'pelicula').id;
    const { request } = await apiEn(t, 'GET', '/api/requests/' + id);
    assert.deepEqual(
      { topic: request.brief.topic, notes: request.brief.notes, style: request.brief.style, duration: request.brief.duration,
        aspect: request.brief.aspect, language: request.brief.language, voice: request.brief.voice,
        materials: request.brief.materials, storyboard: request.brief.storyboard },
      { topic: 'Por qué la naranja perfuma las manos', notes: 'Sin música fuerte.', style: 'Beta Board (b)', duration: 60,
        aspect: '9:16', language: 'Español', voice: 'Voz cálida', materials: [imagen, video], storyboard: true });
    // The run started: the fake claude's activity shows in the request's view.
    await page.waitForSelector('#clHead h2');
    await page.waitForFunction(() => document.querySelectorAll('#clAct .act').length > 0, null, { timeout: 20000 });

    // The side column's film facts.
    await page.waitForSelector('#clSide #clPelicula');
    assert.equal(await page.textContent('#clPelicula h3'), 'La película');
    const facts = await page.$$eval('#clPelicula dt, #clPelicula dd', (els) => els.map((e) => e.textContent));
    assert.deepEqual(facts, ['Estilo', 'Beta Board', 'Duración', '60 s', 'Formato', '9:16', 'Idioma', 'Español', 'Voz', 'Voz cálida']);
    assert.deepEqual(await page.$$eval('#clPelicula .cl-materiales li', (els) => els.map((e) => e.textContent)), [imagen, video]);
    const side = await caja(page, '#clSide');
    assert.ok(side.w >= 200 && side.x + side.w <= 1280, JSON.stringify(side));
    await page.screenshot({ path: shot('pelicula-nueva-columna') });
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  } finally {
    await ctx.close();
  }
});

test('"Probar ejemplo" makes the example folder of the chosen style and opens it', async () => {
  const { ctx, page } = await panel();
  try {
    await abrirDialogo(page);
    await page.click('#filmTira .fd-card[data-slug="b"]');
    await page.selectOption('#filmAspect', '1:1');
    await page.click('#filmEjemplo');
    await page.waitForFunction(() => !document.querySelector('#filmDlg').open);
    const carpetas = () => fs.readdirSync(path.join(t.ws, 'Proyectos Claude')).filter((n) => n.startsWith('Ejemplo-beta-board-'));
    await until('the example folder', () => carpetas().length === 1);
    const manifest = JSON.parse(fs.readFileSync(path.join(t.ws, 'Proyectos Claude', carpetas()[0], 'brenk.json'), 'utf8'));
    assert.equal(manifest.size, '1080x1080');
    await page.waitForFunction((id) => JSON.parse(localStorage.getItem('brenk.claudeView')).id === id, carpetas()[0]);
  } finally {
    await ctx.close();
  }
});

// The test build offers the chat link, so Codex is offered; without a codex
// program the run cannot start, and the window says so before any click.
test('without Codex on this computer no Codex run is offered: the window says what to check', async () => {
  const { ctx, page } = await panel();
  try {
    assert.equal(await page.evaluate(() => (F.checkItems.find((i) => i.key === 'codex') || {}).status), 'missing');
    await abrirDialogo(page);
    await page.selectOption('#filmAsistente', 'codex');
    assert.equal(await page.textContent('#filmRun'), 'Ejecutar con Codex');
    assert.equal(await page.isDisabled('#filmRun'), true);
    assert.equal(await page.textContent('#filmHelp'), 'Revisa Codex en «Tu equipo» antes de ejecutar. Puedes guardar el pedido.');
    assert.equal(await page.isHidden('#filmMatBox'), true);
    await page.evaluate(() => document.querySelector('#filmDlg').close());

    const made = await apiEn(t, 'POST', '/api/requests', { kind: 'pelicula', maxCost: 0, run: false, brief: {
      topic: 'Sin Codex', notes: '', style: '', duration: 30, aspect: '16:9', language: 'Español', voice: '', materials: [], storyboard: false } });
    await page.evaluate((id) => F.switchTab('claude', { request: id }), made.request.id);
    await page.waitForSelector('#clSinCodex');
    assert.match(await page.textContent('#clSinCodex'), /^Para ejecutar con Codex, revisa Codex en «Tu equipo»\. No se encontró Codex en este equipo\. Tu equipo$/);
    assert.equal(await page.evaluate(() => !!document.querySelector('#clHead [data-a="codex"]')), false);
    assert.equal(await page.isHidden('#clReplyBox [data-a="replyCodex"]'), true);
    assert.equal(await page.textContent('#clHead .btn-primario'), 'Ejecutar con Claude Code');
    await page.screenshot({ path: shot('pelicula-sin-codex') });
  } finally {
    await ctx.close();
  }
});

// The page on the Editor tab with a project of the clip.
async function editor() {
  const made = await apiEn(t, 'POST', '/api/projects', { name: 'Animada', srcs: [video] });
  const o = await openPage(b, null);
  await o.page.addInitScript((pid) => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'editor');
    localStorage.setItem('brenk.project', pid);
  }, made.id);
  await o.page.goto(t.address);
  await listaParaProbar(o.page);
  await o.page.waitForFunction((pid) => F.ed && F.ed.state.P && F.ed.state.P.id === pid, made.id);
  return { ...o, pid: made.id };
}

test('"Animación con Claude" on a marked range asks for an animation of that range', async () => {
  const { ctx, page, pid } = await editor();
  try {
    const boton = () => page.evaluate(() => [...document.querySelectorAll('#edInspector .in-acciones button')].some((x) => x.textContent === 'Animación con Claude'));
    assert.equal(await boton(), false);
    await page.evaluate(() => { F.ed.state.range = { from: 0.5, to: 1.5 }; F.ed.renderInspector(true); });
    assert.equal(await boton(), true);
    await page.evaluate(() => [...document.querySelectorAll('#edInspector .in-acciones button')].find((x) => x.textContent === 'Animación con Claude').click());
    await page.waitForSelector('#noteDlg[open]');
    assert.equal(await page.textContent('#noteDlg h2'), 'Pedir una animación');
    assert.deepEqual([await page.inputValue('#noteFrom'), await page.inputValue('#noteTo')], ['0.5', '1.5']);
    await page.fill('#noteText', 'Un título que entra letra por letra');
    await page.click('#noteSave');
    await page.waitForFunction(() => !document.querySelector('#noteDlg').open);
    const r = await until('the request', async () => ((await apiEn(t, 'GET', '/api/state')).requests || []).find((x) => x.kind === 'animacion'));
    const { request } = await apiEn(t, 'GET', '/api/requests/' + r.id);
    assert.deepEqual([request.kind, request.range, request.target.type, request.target.id, request.comment],
      ['animacion', { from: 0.5, to: 1.5 }, 'project', pid, 'Un título que entra letra por letra']);
  } finally {
    await ctx.close();
  }
});

// As the window does on a session without the desktop's portal and PipeWire
// (tests/webview: the real window): the take is refused and the sentence
// naming what is missing is handed to the page, which shows it in the tool.
test('a screen take the desktop cannot give shows the sentence naming what is missing', async () => {
  const { ctx, page } = await editor();
  try {
    const frase = 'Esta ventana no puede grabar la pantalla: faltan xdg-desktop-portal y PipeWire en el escritorio. Instálalo y vuelve a abrir Tolvane, o abre Tolvane en Chromium o Firefox.';
    await page.evaluate((frase) => {
      navigator.mediaDevices.getDisplayMedia = () => new Promise((resolve, reject) => {
        setTimeout(() => {
          window.__brenkPantalla = frase;
          const e = new Error('denied');
          e.name = 'NotAllowedError';
          reject(e);
          window.dispatchEvent(new CustomEvent('brenk:pantalla', { detail: frase }));
        }, 0);
      });
      window.webkit = window.webkit || {};
      window.webkit.messageHandlers = window.webkit.messageHandlers || {};
      window.webkit.messageHandlers.external = window.webkit.messageHandlers.external || { postMessage() {} };
    }, frase);
    await page.click('#edHerramientas [data-tool="pantalla"]');
    await page.click('#edHerramientas [data-accion="grabar"]');
    await page.waitForFunction((frase) => document.querySelector('#edHerramientas').textContent.includes(frase), frase);
    await page.screenshot({ path: shot('pantalla-sin-portal') });
  } finally {
    await ctx.close();
  }
});
