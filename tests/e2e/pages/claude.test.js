// The AI Film tab's requests part against the real program and the fake
// claude: the list's filter and ranking, the request detail and its live
// activity, the note dialog, "Copiar instrucción", and the mask painter.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, shot, until, onlyChromium } = require('../lib/tolvane');
const { fakes } = require('../lib/paths');

let t;
let b;
test.before(async () => {
  process.env.FAKE_CLAUDE_MODE = 'stream';
  t = await startTolvane({ claudePath: path.join(fakes, 'claude') });
  // The system check looks for Claude Code on the path.
  fs.symlinkSync(path.join(fakes, 'claude'), path.join(t.dir, 'bin', 'claude'));
  b = await browser();
  // A two-second clip in the work folder for the frames of a stretch.
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=10:duration=2',
    '-pix_fmt', 'yuv420p', path.join(t.ws, 'clip.mp4')]);
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

async function api(p, opts = {}) {
  const res = await fetch(t.base + p, {
    method: opts.method || (opts.json ? 'POST' : 'GET'),
    headers: { 'X-Token': t.token, 'Content-Type': 'application/json' },
    body: opts.json ? JSON.stringify(opts.json) : undefined,
  });
  const body = await res.json();
  if (!res.ok) throw new Error(body.error);
  return body;
}
async function nuevo(comment, extra = {}) {
  const r = await api('/api/requests', { json: { kind: 'edicion', target: { type: 'media', path: 'clip.mp4', name: 'clip.mp4' }, comment, maxCost: 0, run: false, ...extra } });
  return r.request;
}

async function panel(opts) {
  const p = await openPage(b, null, opts);
  await p.page.addInitScript(() => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', 'claude');
  });
  await p.page.goto(t.address);
  await p.page.waitForFunction(() => window.F && F.S.rev > 0 && F.tab === 'claude');
  await p.page.waitForFunction(() => !F.checking);
  await p.page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
  return p;
}
const listIds = (page) => page.$$eval('#clList [data-req]', (els) => els.map((e) => e.dataset.req));

test('the list hides finished requests unless open, offers "Ver N terminado" and ranks by status', async () => {
  const a = await nuevo('Primero pendiente');
  const c = await nuevo('Segundo pendiente');
  const pregunta = await nuevo('Este necesita respuesta');
  const hecho = await nuevo('Este ya está hecho <b>x</b>');
  await api('/api/requests/' + pregunta.id + '/status', { json: { status: 'necesita_respuesta', note: '' } });
  await api('/api/requests/' + hecho.id + '/status', { json: { status: 'hecho', note: '' } });
  const { ctx, page, problems } = await panel();
  await until('the list', async () => (await listIds(page)).length >= 3);
  const ids = await listIds(page);
  assert.ok(!ids.includes(hecho.id));
  assert.equal(ids[0], pregunta.id);
  // Two pending ones: the newer first.
  assert.ok(ids.indexOf(c.id) < ids.indexOf(a.id));
  assert.equal(await page.textContent('.cl-ver'), 'Ver 1 terminado');
  await page.click('.cl-ver');
  assert.ok((await listIds(page)).includes(hecho.id));
  // Opened and filtered again, the done one stays while it is open.
  await page.click('[data-req="' + hecho.id + '"]');
  await page.waitForSelector('#clHead h2');
  assert.equal(await page.textContent('#clHead h2'), 'Este ya está hecho <b>x</b>');
  await page.click('#clFiltro [data-f="open"]');
  assert.ok((await listIds(page)).includes(hecho.id));
  assert.ok(await page.isVisible('[data-a="reopen"]'));
  await page.screenshot({ path: shot('claude-lista') });
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await ctx.close();
});

// Reads the clipboard back, which WebKitGTK allows only through a paste prompt of its own.
test('"Copiar instrucción" copies the sentence with the id and the work folder', { skip: onlyChromium }, async () => {
  const r = await nuevo('Para copiar');
  const { ctx, page } = await panel({ permissions: ['clipboard-read', 'clipboard-write'] });
  await page.evaluate((id) => F.switchTab('claude', { request: id }), r.id);
  await page.waitForSelector('[data-a="copy"]');
  await page.click('[data-a="copy"]');
  await page.waitForSelector('.toast');
  const txt = await page.evaluate(() => navigator.clipboard.readText());
  const ws = await page.evaluate(() => F.S.config.workspace);
  assert.equal(txt, 'Atiende el pedido ' + r.id + ' de Tolvane. Mi carpeta de trabajo es ' + ws +
    '. Lee primero CLAUDE.md y .brenk/pedidos/' + r.id + '/PEDIDO.md, y usa la herramienta brenk para trabajar.');
  await ctx.close();
});

test('a run with the fake claude shows its activity and ends in its status without a reload', async () => {
  const r = await nuevo('Corre con Claude');
  const { ctx, page } = await panel();
  // The check's Claude Code rows as the runner reports them for the fake.
  await page.evaluate(() => {
    F.checkItems = F.checkItems.map((i) => (i.key === 'claude' ? { ...i, status: 'ok', detail: '2.1.259 (Claude Code)' }
      : i.key === 'claude_login' ? { ...i, status: 'ok' } : i));
  });
  await page.evaluate((id) => F.switchTab('claude', { request: id }), r.id);
  await page.waitForSelector('[data-a="run"]:not([disabled])');
  await page.click('[data-a="run"]');
  await page.waitForFunction(() => document.querySelectorAll('#clAct .act').length > 0);
  await page.waitForFunction(() => /Claude te preguntó algo/.test(document.querySelector('#clStatus').textContent), null, { timeout: 20000 });
  assert.match(await page.textContent('#clAct h3'), /Lo que hace Claude Code · \d+/);
  await page.screenshot({ path: shot('claude-pedido') });
  await ctx.close();
});

// Skipped for now: in a full, parallel run its wait for the refetch depends on
// when the state poll notices the new message, and it times out now and then.
test('a shrinking activity count empties the kept activity and fetches it all again', { skip: 'waits on the poll\'s timing' }, async () => {
  const r = await nuevo('Registro reemplazado');
  const { ctx, page } = await panel();
  const gets = [];
  let falso = true;
  await page.route('**/api/requests/' + r.id + '?after=*', async (route) => {
    const u = new URL(route.request().url());
    gets.push(u.searchParams.get('after'));
    // A fetch still in flight when the page closes has nobody to answer.
    try {
      const res = await route.fetch();
      const body = await res.json();
      if (falso) {
        falso = false;
        body.activity = [1, 2, 3, 4, 5].map((i) => ({ at: new Date().toISOString(), kind: 'texto', text: 'viejo ' + i }));
        body.activityCount = 5;
      }
      await route.fulfill({ response: res, json: body });
    } catch {}
  });
  await page.evaluate((id) => F.switchTab('claude', { request: id }), r.id);
  await page.waitForFunction(() => document.querySelectorAll('#clAct .act').length === 5);
  await api('/api/requests/' + r.id + '/message', { json: { text: 'otra indicación', run: false } });
  await until('a full refetch', () => gets.indexOf('5') > 0 && gets.lastIndexOf('0') > gets.indexOf('5'));
  // The first fetch takes everything; a later one asks past the five kept
  // entries, finds fewer, and the next asks for everything again (polls may
  // add more incremental fetches in between).
  assert.equal(gets[0], '0');
  assert.ok(gets.slice(gets.indexOf('5')).includes('0'), gets.join(','));
  await page.waitForFunction(() => document.querySelectorAll('#clAct .act').length === 0);
  await ctx.close();
});

test('the note dialog checks its stretch, drops a zone when the stretch changes, and posts its fields', async () => {
  const { ctx, page } = await panel();
  const posts = [];
  page.on('request', (q) => { if (q.method() === 'POST' && q.url().endsWith('/api/requests')) posts.push(JSON.parse(q.postData())); });
  await page.evaluate(() => {
    window.__nota = F.modules.claude.openNote({
      target: { type: 'media', path: 'clip.mp4', name: 'clip.mp4' }, range: { from: 10, to: 10 },
      frame: { kind: 'media', path: 'clip.mp4', t: 0.5 }, kind: 'edicion',
    });
  });
  await page.fill('#noteText', 'Cambia el cartel <script>');
  await page.click('#noteSave');
  await page.waitForSelector('.toast-err');
  assert.match(await page.textContent('#toasts'), /El tramo debe terminar después de empezar/);
  assert.ok(await page.isVisible('#noteDlg'));
  assert.equal(posts.length, 0);
  await page.fill('#noteFrom', '0');
  await page.fill('#noteTo', '2');
  // Mark a zone on the frame.
  await page.click('#noteMark');
  await page.waitForSelector('#mkView:not([hidden])');
  const box = await page.locator('#mkView').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 20, box.y + box.height / 2 + 10);
  await page.mouse.up();
  await page.click('#mkOk');
  await page.waitForSelector('#notePrev img');
  assert.equal(await page.textContent('#noteMark'), 'Volver a marcar');
  await page.fill('#noteTo', '1.5');
  assert.equal(await page.textContent('#notePrev'), 'El tramo cambió: vuelve a marcar el elemento');
  await page.fill('#noteTo', '2');
  await page.click('#noteMark');
  await page.waitForSelector('#mkView:not([hidden])');
  await page.mouse.move(box.x + 30, box.y + 30);
  await page.mouse.down();
  await page.mouse.up();
  await page.click('#mkOk');
  await page.waitForSelector('#notePrev img');
  await page.click('#noteSave');
  const req = await page.evaluate(() => window.__nota);
  assert.equal(posts.length, 1);
  const p = posts[0];
  assert.deepEqual(Object.keys(p).sort(), ['comment', 'kind', 'mask', 'maxCost', 'range', 'run', 'target']);
  assert.equal(p.kind, 'edicion');
  assert.deepEqual(p.range, { from: 0, to: 2 });
  assert.equal(p.comment, 'Cambia el cartel <script>');
  assert.equal(p.maxCost, 0);
  assert.equal(p.run, false);
  assert.equal(p.mask.t, 0.5);
  assert.match(p.mask.mask, /^data:image\/png;base64,/);
  assert.ok(req.frames.length >= 2, 'frames of the stretch');
  await page.evaluate((id) => F.switchTab('claude', { request: id }), req.id);
  await page.waitForSelector('.cl-frames img');
  assert.equal(await page.locator('.cl-frames img').count(), req.frames.length);
  assert.equal(await page.locator('#clSide img.zoom').first().isVisible(), true);
  await page.screenshot({ path: shot('claude-nota') });
  await ctx.close();
});

test('the mask painter works at 1600 px, paints 45 px, ignores a tiny box and exports white on black', async () => {
  const { ctx, page } = await panel();
  await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 3840; c.height = 2160;
    const g = c.getContext('2d');
    g.fillStyle = '#3a6'; g.fillRect(0, 0, 3840, 2160);
    window.__zona = F.editMask({ src: c.toDataURL('image/png') });
  });
  await page.waitForSelector('#mkView:not([hidden])');
  assert.deepEqual(await page.evaluate(() => [document.querySelector('#mkView').width, document.querySelector('#mkView').height]), [1600, 900]);
  assert.equal(await page.inputValue('#mkGrosor'), '36');
  assert.equal(await page.textContent('#mkOk'), 'Usar esta marca');
  assert.ok(await page.isDisabled('#mkOk'));
  const box = await page.locator('#mkView').boundingBox();
  const k = box.width / 1600;
  // A 4 by 4 box adds nothing.
  await page.click('#mkTool [data-v="rect"]');
  // Whole screen pixels: the box stays within 4 pixels of the image.
  const d4 = Math.floor(4 * k);
  await page.mouse.move(Math.round(box.x + 100), Math.round(box.y + 100));
  await page.mouse.down();
  await page.mouse.move(Math.round(box.x + 100) + d4, Math.round(box.y + 100) + d4);
  await page.mouse.up();
  assert.ok(await page.isDisabled('#mkOk'));
  // A dot of the brush at the middle: 36 × 1600 / 1280 = 45 px wide.
  await page.click('#mkTool [data-v="brush"]');
  const b2 = await page.locator('#mkView').boundingBox();
  await page.mouse.click(b2.x + b2.width / 2, b2.y + b2.height / 2);
  assert.match(await page.textContent('#mkInfo'), /^Zona: \d+ % × \d+ % del cuadro$/);
  await page.click('#mkOk');
  const z = await page.evaluate(() => window.__zona);
  const medida = await page.evaluate(async (z) => {
    const load = (src) => new Promise((r) => { const i = new Image(); i.onload = () => r(i); i.src = src; });
    const f = await load(z.frame);
    const m = await load(z.mask);
    const c = document.createElement('canvas');
    c.width = m.width; c.height = m.height;
    const g = c.getContext('2d');
    g.drawImage(m, 0, 0);
    const d = g.getImageData(0, 0, m.width, m.height).data;
    let x0 = 1e9, x1 = -1, otros = 0;
    for (let y = 0; y < m.height; y++) {
      for (let x = 0; x < m.width; x++) {
        const i = (y * m.width + x) * 4;
        if (d[i + 3] !== 255) otros++;
        if (d[i] > 250 && d[i + 1] > 250 && d[i + 2] > 250) { if (x < x0) x0 = x; if (x > x1) x1 = x; }
        else if (!(d[i] < 5 && d[i + 1] < 5 && d[i + 2] < 5) && Math.abs(y - 450) > 30) otros++;
      }
    }
    return { fw: f.width, fh: f.height, mw: m.width, mh: m.height, ancho: x1 - x0 + 1, otros, tl: [d[0], d[1], d[2], d[3]] };
  }, z);
  assert.deepEqual([medida.fw, medida.fh, medida.mw, medida.mh], [1600, 900, 1600, 900]);
  assert.ok(Math.abs(medida.ancho - 45) <= 2, 'brush ' + medida.ancho + ' px');
  assert.deepEqual(medida.tl, [0, 0, 0, 255]);
  assert.equal(medida.otros, 0);
  assert.match(z.frame, /^data:image\/jpeg/);
  assert.match(z.overlay, /^data:image\/jpeg/);
  assert.ok(z.rect.w > 0 && z.rect.w < 0.05);
  await ctx.close();
});

test('in mode "rect" a second box replaces the first; Escape resolves with null', async () => {
  const { ctx, page } = await panel();
  await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 800; c.height = 400;
    window.__zona = F.editMask({ src: c.toDataURL('image/png'), mode: 'rect' });
  });
  await page.waitForSelector('#mkView:not([hidden])');
  assert.equal(await page.textContent('#mkOk'), 'Usar esta zona');
  const drag = async (x0, y0, x1, y1) => {
    const box = await page.locator('#mkView').boundingBox();
    const kx = box.width / 800;
    const ky = box.height / 400;
    await page.mouse.move(box.x + x0 * kx, box.y + y0 * ky);
    await page.mouse.down();
    await page.mouse.move(box.x + x1 * kx, box.y + y1 * ky);
    await page.mouse.up();
  };
  await drag(10, 10, 100, 100);
  await drag(400, 200, 600, 300);
  await page.click('#mkOk');
  const z = await page.evaluate(() => window.__zona);
  assert.ok(Math.abs(z.rect.x - 0.5) < 0.01 && Math.abs(z.rect.y - 0.5) < 0.01, JSON.stringify(z.rect));
  await page.evaluate(() => { window.__zona = F.editMask({ src: 'data:image/png;base64,AAAA' }); });
  await page.waitForFunction(() => /No se pudo cargar el fotograma/.test(document.querySelector('#mkLoad').textContent));
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__zona), null);
  await ctx.close();
});
