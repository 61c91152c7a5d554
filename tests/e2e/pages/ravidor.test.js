// The RaviDOR settings section and the window's approvals against the real
// program: "Conectar" connects and registers the connector in a sandboxed
// Codex folder, and a small connector (build/fakes/solicitar-chat, the real
// SolicitarChat) raises the approvals the window answers.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { startTolvane, browser, openPage, shot, until, listaParaProbar, testClip } = require('../lib/tolvane');
const { fakes } = require('../lib/paths');

let t;
let b;
let codex;
test.before(async () => {
  codex = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-codex-'));
  t = await startTolvane({}, { CODEX_HOME: codex });
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
  if (codex) fs.rmSync(codex, { recursive: true, force: true });
});

// One tool call through the link, as the connector makes it.
function pedir(tool, args) {
  return new Promise((resolve, reject) => {
    execFile(path.join(fakes, 'solicitar-chat'),
      [t.base + '/enlace/estudio', path.join(t.home, 'enlace-ravidor.json'), tool, JSON.stringify(args || {})],
      { env: { ...process.env, HOME: t.dir, XDG_DATA_HOME: path.join(t.dir, 'share'), XDG_CONFIG_HOME: path.join(t.dir, 'config'), BRENK_HOME: t.home } },
      (err, out) => (err ? reject(err) : resolve(JSON.parse(out))));
  });
}

async function api(p, json) {
  const res = await fetch(t.base + p, {
    method: json ? 'POST' : 'GET',
    headers: { 'X-Token': t.token, 'Content-Type': 'application/json' },
    body: json ? JSON.stringify(json) : undefined,
  });
  return res.json();
}

test('Conectar connects, registers the connector and shows the registration', async () => {
  const { ctx, page, problems } = await openPage(b, t.address);
  await listaParaProbar(page);
  await page.click('#btnAjustes');
  await page.waitForSelector('#secRavidor:not([hidden])');
  await page.click('#secRavidor summary');
  await page.waitForSelector('#chatConectar');
  assert.equal(await page.textContent('#chatConectar'), 'Conectar');
  assert.equal(await page.$('#chatPuerto'), null);
  await page.click('#chatConectar');
  await page.waitForFunction(() => F.S.raviDOR && F.S.raviDOR.conectado && document.querySelector('#chatConectar').textContent === 'Desconectar');
  await page.waitForFunction(() => /ya tiene el conector/.test(document.querySelector('#chatRegistro').textContent));
  const toml = fs.readFileSync(path.join(codex, 'config.toml'), 'utf8');
  assert.match(toml, /^\n\[mcp_servers\.tolvane\]\ncommand = ".*brenk-ravidor"\nargs = \[\]\n$/);
  await page.screenshot({ path: shot('ravidor-ajustes') });
  // The AI Film home reads the link's state: the chat shows as connected.
  await page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
  await page.evaluate(() => F.switchTab('claude'));
  await page.waitForFunction(() => /Tu chat está conectado/.test(document.querySelector('#pane-claude').textContent));
  assert.deepEqual(problems, []);
  await ctx.close();
});

test('approvals: Autorizar, a busy view, and a panel request', async () => {
  const src = testClip(t.ws, 'corto.mp4', '320x180', 2);
  const made = await api('/api/projects', { name: 'Corto', srcs: [src] });
  const id = made.id || (made.project && made.project.id);
  assert.ok(id, JSON.stringify(made));
  const clips = (made.project || made).clips;
  const { ctx, page, problems } = await openPage(b, t.address);
  await listaParaProbar(page);
  const st = await api('/api/state');
  if (!st.raviDOR.conectado) await api('/api/ravidor/conexion', { accion: 'conectar' });

  // Autorizar posts the answer yes and the batch runs.
  const ops = Array.from({ length: 9 }, () => ({ op: 'add_marker', t: 0.5 })).concat([{ op: 'remove_clip', id: clips[0].id }]);
  const call = pedir('proyecto_ops', { id, ops });
  await page.waitForSelector('#chatDlg[open]');
  assert.equal(await page.textContent('#chatDlgTitulo'), 'RaviDOR · Editar el montaje');
  assert.match(await page.textContent('#chatDlgTexto'), /Se aplicarán 10 cambios/);
  await page.screenshot({ path: shot('ravidor-aprobacion') });
  await page.click('#chatDlgOk');
  const done = await call;
  assert.equal(done.error, '', JSON.stringify(done));
  await page.waitForFunction(() => !document.querySelector('#chatDlg[open]'));

  // Another dialog open: the answer is no at once.
  await page.click('#btnAjustes');
  const busy = await pedir('subtitulos', { proyecto: id });
  assert.equal(busy.error, 'Tolvane no autorizó la acción o la vista está ocupada. Se conservó el trabajo anterior.');
  await page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));

  // "imagen" with a text goes to the generation panel's prompt.
  await page.evaluate(() => {
    window.__prompt = 'antes';
    F.modules.generar = Object.assign(F.modules.generar || {}, {
      prepararDesdeChat: function (panel, texto) { window.__prompt += '\n' + texto; window.__panel = panel; return true; },
    });
  });
  const img = await pedir('abrir_panel', { panel: 'imagen', texto: 'un faro al amanecer' });
  assert.equal(img.error, '');
  assert.equal(img.contenido[0].text, 'Panel abierto. No se ha enviado ni generado contenido.');
  assert.equal(await page.evaluate(() => window.__prompt), 'antes\nun faro al amanecer');
  assert.equal(await page.evaluate(() => F.tab), 'generar');
  assert.deepEqual(problems, []);
  await ctx.close();
});
