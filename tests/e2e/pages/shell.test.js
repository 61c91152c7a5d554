// The page shell against the real program in both engines: the start-up
// token, the state poll, settings, the system check, escaping of outside
// values, and screenshots of both themes.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startTolvane, browser, openPage, calma, asentada, shot, until } = require('../lib/tolvane');

const XSS = '<img src=x onerror="window.__xss=1">';

let t;
let b;
test.before(async () => {
  t = await startTolvane();
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

// A page on the shell with the first-start check already seen.
async function shell(opts = {}) {
  const p = await openPage(b, null, opts);
  await p.page.addInitScript(() => {
    if (!localStorage.getItem('brenk.equipoVisto')) localStorage.setItem('brenk.equipoVisto', '1');
  });
  p.polls = [];
  p.page.on('request', (r) => {
    if (r.url().includes('/api/state')) p.polls.push({ at: Date.now(), url: r.url(), token: r.headers()['x-token'] });
  });
  await p.page.goto(t.address);
  await p.page.waitForFunction(() => window.F && F.S.rev > 0);
  // Without a stored service key the first start opens the system check: closed here.
  await p.page.waitForFunction(() => !F.checking);
  await p.page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
  return p;
}
// Script errors and security-policy reports: there must be none.
function clean(problems) {
  return problems.filter((s) => !s.includes('Failed to load resource'));
}

test('the token leaves the address for the session storage and survives a reload', async () => {
  const { ctx, page, problems, polls } = await shell();
  assert.equal(await page.evaluate(() => location.hash), '');
  assert.equal(await page.evaluate(() => location.href), t.base + '/');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('brenk.t')), t.token);
  await page.reload();
  await page.waitForFunction(() => F.S.rev > 0);
  const before = polls.length;
  await until('polls after the reload', () => polls.length >= before + 3, 20000);
  for (const p of polls) assert.equal(p.token, t.token);
  assert.deepEqual(clean(problems), []);
  await ctx.close();
});

test('polls run about every 1.2 s with ?rev=N and a 204 reaches no listener', async () => {
  const { ctx, page, polls } = await shell();
  // When each poll leaves, on the page's own clock (the test's hears of a
  // request only later, by a delay that grows with the machine's load).
  await page.evaluate(() => {
    window.__calls = 0;
    F.onState(() => { window.__calls++; });
    window.__salidas = [];
    const orig = window.fetch;
    window.fetch = function (u) {
      if (/\/api\/state\b/.test(String(u))) window.__salidas.push(performance.now());
      return orig.apply(this, arguments);
    };
  });
  const start = polls.length;
  await page.waitForFunction(() => window.__salidas.length >= 4);
  await until('four more polls', () => polls.length >= start + 4);
  const rev = await page.evaluate(() => F.S.rev);
  const recent = polls.slice(start);
  for (const p of recent) assert.match(p.url, /\/api\/state\?rev=\d+$/);
  const salidas = await page.evaluate(() => window.__salidas);
  const gaps = salidas.slice(1).map((at, i) => Math.round(at - salidas[i]));
  for (const g of gaps) assert.ok(g > 900 && g < 2000, 'gap of ' + g + ' ms');
  // Nothing changed in the program: the answers were 204 and no listener ran.
  assert.equal(await page.evaluate(() => F.S.rev), rev);
  assert.equal(await page.evaluate(() => window.__calls), 0);
  await ctx.close();
});

test('saving settings sends only the keys that were typed', async () => {
  const { ctx, page, problems } = await shell();
  const bodies = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/config')) bodies.push(JSON.parse(r.postData())); });
  await page.click('#btnAjustes');
  await page.click('#setGuardar');
  await until('the save', () => bodies.length === 1);
  for (const k of ['orKey', 'sandKey', 'googleKey']) assert.ok(!(k in bodies[0]), k + ' was sent');
  assert.equal(bodies[0].sandModel, 'magi-2');
  await page.waitForFunction((x) => [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes(x)), 'Ajustes guardados');

  await page.click('#btnAjustes');
  await page.click('#secProveedores > summary');
  await page.fill('#setOrKey', '  sk-or-v1-abcdef123456  ');
  await page.click('#setGuardar');
  await until('the second save', () => bodies.length === 2);
  assert.equal(bodies[1].orKey, 'sk-or-v1-abcdef123456');
  assert.ok(!('sandKey' in bodies[1]) && !('googleKey' in bodies[1]));
  await page.waitForFunction(() => F.S.config.hasORKey);
  await page.click('#btnAjustes');
  assert.equal(await page.inputValue('#setOrKey'), '');
  assert.match(await page.getAttribute('#setOrKey', 'placeholder'), /^Guardada \(sk-or•+3456\)\. Pega otra para reemplazarla\.$/);
  assert.deepEqual(clean(problems), []);
  await ctx.close();
});

test('removing the review without ticking the box keeps the previous mode', async () => {
  const { ctx, page } = await shell();
  await page.click('#btnAjustes');
  await page.click('#secClaude > summary');
  assert.equal(await page.inputValue('#setPermiso'), 'auto');
  await page.selectOption('#setPermiso', 'bypassPermissions');
  await page.waitForSelector('#confirmDlg[open]');
  assert.equal(await page.textContent('#confirmTitle'), '¿Quitar la revisión de Claude Code?');
  await page.click('#confirmOk');
  await page.waitForFunction((x) => [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes(x)), 'Para quitar la revisión tienes que marcar la casilla.');
  assert.equal(await page.inputValue('#setPermiso'), 'auto');

  // With the box ticked the choice stays and the save confirms it.
  await page.selectOption('#setPermiso', 'bypassPermissions');
  await page.check('#confirmCheck');
  await page.click('#confirmOk');
  assert.equal(await page.inputValue('#setPermiso'), 'bypassPermissions');
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/config'));
  await page.click('#setGuardar');
  const body = JSON.parse((await sent).postData());
  assert.equal(body.claudePermission, 'bypassPermissions');
  assert.equal(body.claudePermissionConfirm, true);
  await page.waitForFunction(() => F.S.config.claudePermission === 'bypassPermissions');
  await page.evaluate(() => F.api('/api/config', { json: { claudePermission: 'auto' } }));
  await ctx.close();
});

test('a stored tab that no module has starts on "generar"', async () => {
  for (const stored of ['zzz', 'editor']) {
    const p = await openPage(b, null);
    await p.page.addInitScript((v) => {
      localStorage.setItem('brenk.tab', v);
      localStorage.setItem('brenk.equipoVisto', '1');
    }, stored);
    await p.page.goto(t.address);
    await p.page.waitForFunction(() => window.F && F.S.rev > 0 && document.body.dataset.seccion);
    // The tab settles once one pane shows and the section follows the tab.
    await p.page.waitForFunction(() => [...document.querySelectorAll('.pane')].filter((x) => !x.hidden).length === 1 &&
      F.tab === document.body.dataset.seccion && localStorage.getItem('brenk.tab') === F.tab);
    const got = await p.page.evaluate(() => ({
      tab: F.tab, sec: document.body.dataset.seccion,
      shown: [...document.querySelectorAll('.pane')].filter((x) => !x.hidden).map((x) => x.id),
      stored: localStorage.getItem('brenk.tab'),
    }));
    const want = stored === 'editor' && (await p.page.evaluate(() => !!F.modules.editor)) ? 'editor' : 'generar';
    assert.deepEqual(got, { tab: want, sec: want, shown: ['pane-' + want], stored: want });
    await p.ctx.close();
  }
});

test('system check: groups in order, unknown keys under "Otros", the route\'s error shown', async () => {
  const { ctx, page } = await shell();
  // The start's own check has ended, so the list draws the route's rows.
  await page.waitForFunction(() => !F.checking);
  // The rows as the check route gives them.
  await page.route('**/api/system-check*', (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ items: [
      { key: 'ffmpeg', name: 'ffmpeg de Tolvane', status: 'ok', detail: 'ffmpeg version 5.1' },
      { key: 'otra', name: XSS, status: 'warn', detail: XSS, help: XSS },
      { key: 'keys', name: 'API keys de video e imagen', status: 'warn', detail: 'Ninguna configurada.',
        fix: { id: 'keys', label: 'Abrir ajustes', kind: 'settings' } },
      { key: 'whisper', name: 'whisper', status: 'missing', detail: 'No se encontró.' },
    ] }),
  }));
  await page.evaluate(() => { F.checkItems = []; });
  await page.click('#btnEquipo');
  await page.waitForSelector('#checkList .grupo');
  const groups = await page.$$eval('#checkList .grupo h3', (hs) => hs.map((h) => h.textContent));
  assert.deepEqual(groups, ['Lo esencial', 'Para generar con IA', 'Subtítulos automáticos', 'Otros']);
  assert.equal(await page.textContent('.fila[data-key="otra"] b'), XSS);
  assert.equal(await page.$$eval('#checkDlg img', (x) => x.length), 0);
  assert.match(await page.textContent('#checkSummary h3'), /^Revisa: API keys de video e imagen$/);
  assert.equal(await page.textContent('#checkSummary .resumen-cuenta span'), '1 de 3');
  // The fix of kind "settings" opens the settings.
  await page.click('#checkSummary [data-fix="keys"]');
  await page.waitForSelector('#settings[open]');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog[open]'));

  await page.unroute('**/api/system-check*');
  await page.route('**/api/system-check*', (route) => route.fulfill({
    status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'falló: ' + XSS }),
  }));
  await page.evaluate(() => { F.checkItems = []; });
  await page.click('#btnEquipo');
  await page.waitForSelector('#checkSummary .err');
  assert.equal(await page.textContent('#checkSummary .err'), 'falló: ' + XSS);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => localStorage.getItem('brenk.equipoVisto')), '1');
  await ctx.close();
});

test('values written by agents, files or the person show as text, never as markup', async () => {
  const { ctx, page, problems } = await shell();
  // A project titled with markup, and an error message that carries it back.
  const made = await page.evaluate((name) => F.api('/api/projects', { json: { name } }), XSS);
  const id = (made.project || made).id;
  assert.ok(id);
  await page.evaluate(async (id) => {
    try {
      await F.api('/api/projects/' + encodeURIComponent(id) + '/ops', { json: { ops: [{ op: '<img src=x onerror="window.__xss=1">' }] } });
    } catch (e) {
      F.toast(e.message, 'err');
    }
  }, id);
  await page.waitForSelector('.toast-err');
  assert.match(await page.textContent('.toast-err'), /<img src=x onerror=/);
  // A file of the library named with markup, in the picker.
  fs.writeFileSync(path.join(t.ws, 'Imágenes', '<img src=x onerror=window.__xss=1>.png'), Buffer.alloc(0));
  const elegido = page.evaluate(() => F.pickMedia('Elegir', ['image'], false));
  await page.waitForSelector('#pickerGrid .card');
  assert.equal(await page.textContent('#pickerGrid .card-name'), '<img src=x onerror=window.__xss=1>.png');
  await page.keyboard.press('Escape');
  assert.deepEqual(await elegido, []);
  await page.evaluate(() => F.poll(true));
  const names = await page.evaluate(() => F.S.projects.map((p) => p.name));
  assert.ok(names.includes(XSS));
  // The banner with a provider's notice.
  const snap = await page.evaluate(() => F.S);
  await page.route('**/api/state*', (route) => route.fulfill({
    contentType: 'application/json', body: JSON.stringify({ ...snap, rev: snap.rev + 1, authError: XSS }),
  }));
  await page.evaluate(() => F.poll(true));
  await page.waitForSelector('#banner:not([hidden])');
  assert.equal(await page.textContent('#banner span'), XSS);
  await page.unroute('**/api/state*');
  await calma(page);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.equal(await page.$$eval('body img[src="x"]', (x) => x.length), 0);
  assert.deepEqual(clean(problems), []);
  await ctx.close();
});

test('screenshots of the shell in both themes', async () => {
  for (const tema of ['claro', 'oscuro']) {
    const { ctx, page, problems } = await shell();
    await page.evaluate((x) => brenkTema(x), tema);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.tema), tema);
    await asentada(page);
    await page.screenshot({ path: shot('shell-' + tema) });
    await page.click('#btnAjustes');
    await page.click('#secApariencia > summary');
    await page.screenshot({ path: shot('ajustes-' + tema) });
    await page.keyboard.press('Escape');
    await page.route('**/api/system-check*', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ items: [
        { key: 'ffmpeg', name: 'ffmpeg de Tolvane', status: 'ok', detail: 'ffmpeg version 5.1.6' },
        { key: 'keys', name: 'API keys de video e imagen', status: 'warn', detail: 'Ninguna configurada.',
          help: 'Agrega en Ajustes tu key de OpenRouter (Wan), Google AI Studio (Omni y Nano Banana) o Sand.AI (Magi 2).',
          fix: { id: 'keys', label: 'Abrir ajustes', kind: 'settings' } },
        { key: 'claude', name: 'Claude Code', status: 'missing', detail: 'No se encontró.' },
        { key: 'ytdlp', name: 'yt-dlp', status: 'missing', detail: 'No se encontró.', fix: { id: 'ytdlp', label: 'Descargar yt-dlp', kind: 'download' } },
      ] }),
    }));
    await page.evaluate(() => { F.checkItems = []; });
    await page.click('#btnEquipo');
    await page.waitForSelector('#checkList .grupo');
    await page.screenshot({ path: shot('equipo-' + tema) });
    assert.deepEqual(clean(problems), []);
    await ctx.close();
  }
});

test('system check: a repair runs from its button and the list is checked again every 3 s meanwhile', async () => {
  const { ctx, page } = await shell();
  let calls = 0;
  const fixes = [];
  await page.route('**/api/system-check*', (route) => {
    calls++;
    const fixing = calls === 2;
    route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ items: [
        { key: 'ytdlp', name: 'yt-dlp', status: 'missing', detail: 'No se encontró.', fixing, fixProgress: fixing ? 0.25 : 0,
          fix: { id: 'ytdlp', label: 'Descargar yt-dlp', kind: 'download', confirm: 'Se descarga yt-dlp 2026.12.06.' } },
      ] }),
    });
  });
  await page.route('**/api/system-fix', (route) => {
    fixes.push(JSON.parse(route.request().postData()));
    route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, kind: 'download' }) });
  });
  await page.evaluate(() => { F.checkItems = []; });
  await page.click('#btnEquipo');
  await page.waitForSelector('[data-fix="ytdlp"]');
  await page.click('.fila [data-fix="ytdlp"]');
  await page.waitForSelector('#confirmDlg[open]');
  assert.equal(await page.textContent('#confirmText'), 'Se descarga yt-dlp 2026.12.06.');
  await page.click('#confirmOk');
  await page.waitForSelector('.fix-run');
  assert.match(await page.textContent('.fix-run'), /Descargando 25%/);
  assert.deepEqual(fixes, [{ id: 'ytdlp' }]);
  const t0 = Date.now();
  // The page asks again 3 s later; a busy machine may take longer to run its timer.
  await until('the check again', () => calls >= 3, 30000);
  assert.ok(Date.now() - t0 > 2000, 'checked again too soon');
  await page.waitForSelector('.fix-run', { state: 'detached' });
  await ctx.close();
});

test('the Claude desktop line shows what its route answers', async () => {
  const { ctx, page } = await shell();
  const answer = await page.evaluate(() => F.api('/api/claude-desktop'));
  await page.click('#btnAjustes');
  await page.click('#secClaude > summary');
  await page.waitForFunction(() => document.querySelector('#desktopLine').textContent !== 'Revisando…');
  const line = await page.textContent('#desktopLine');
  // The sandbox has the console tool beside the program and no Claude desktop app.
  assert.equal(!!answer.command, true);
  assert.equal(answer.installed, false);
  assert.equal(line, 'No encontré la app de escritorio de Claude.');
  assert.equal(await page.$eval('#desktopBtn', (x) => x.disabled), false);
  await ctx.close();
});
