// What the person is told when the desktop or the network refuses, against
// the real program: an opener that fails ("Instalar Claude Code", "Abrir" and
// "Mostrar en la carpeta" after an export) and a sound search without a
// connection tell it in a sentence of the interface's language; the opener's exit
// status and curl's words stay in the program's log.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, until, listaParaProbar, testClip, apiEn } = require('../lib/tolvane');

// A reserved name (.invalid) with a label longer than DNS allows: no resolver
// answers it, so the lookup fails at once, as it does on a machine offline.
const SIN_RED = 'https://' + 'a'.repeat(70) + '.invalid';

let t;
let b;
let pid;
test.before(async () => {
  // Every opener call fails as xdg-open does without a handler (exit status 3).
  t = await startTolvane({}, { TOLVANE_FAKE_ABRIR_CODIGO: '3', OPENVERSE_API_BASE: SIN_RED });
  const clip = testClip(t.ws, 'tono.mp4', '320x180', 1);
  const made = await apiEn(t, 'POST', '/api/projects', { name: 'Corto', srcs: [clip] });
  pid = (made.project || made).id;
  await apiEn(t, 'POST', '/api/projects/' + pid + '/render', { note: '', format: 'mp4', quality: 'liviana', height: 0, loudness: '' });
  await until('the export', async () => {
    const s = await apiEn(t, 'GET', '/api/state');
    const r = s.renders && s.renders[pid];
    return r && !r.running && (r.output || r.error) && r;
  }, 120000);
  b = await browser();
});
test.after(async () => {
  if (b) await b.close();
  if (t) await t.stop();
});

const log = () => fs.readFileSync(path.join(t.home, 'brenk.log'), 'utf8');

async function pagina(tab) {
  const p = await openPage(b, null);
  await p.page.addInitScript(([tab, pid]) => {
    localStorage.setItem('brenk.equipoVisto', '1');
    localStorage.setItem('brenk.tab', tab);
    localStorage.setItem('brenk.project', pid);
  }, [tab, pid]);
  await p.page.goto(t.address);
  await listaParaProbar(p.page);
  return p;
}
// The text of the error toast an action brings, as the window shows it.
async function toastDe(page, accion) {
  await page.evaluate(() => { document.querySelector('#toasts').innerHTML = ''; });
  await accion();
  await page.waitForSelector('#toasts .toast-err > span');
  return (await page.textContent('#toasts .toast-err > span')).trim();
}

test('an opener that fails is told in a sentence, its exit status only in the log', async () => {
  const { page, ctx, problems } = await pagina('editor');
  await page.waitForSelector('#edEstado [data-accion="abrir"]');
  assert.equal(await toastDe(page, () => page.click('#edEstado [data-accion="abrir"]')), 'No se pudo abrir el archivo con otra aplicación');
  await page.screenshot({ path: shot('errores-abrir') });
  assert.equal(await toastDe(page, () => page.click('#edEstado [data-accion="carpeta"]')), 'No se pudo abrir la carpeta');

  await page.click('#btnEquipo');
  await page.waitForSelector('#checkDlg [data-fix="claude"]');
  assert.equal(await page.textContent('#checkDlg [data-fix="claude"]'), 'Instalar Claude Code');
  assert.equal(await toastDe(page, () => page.click('#checkDlg [data-fix="claude"]')), 'No se pudo abrir la página en el navegador');
  await page.screenshot({ path: shot('errores-instalar-claude') });
  const escrito = log();
  assert.match(escrito, /xdg-open ".*Editados\/Corto_v1\.mp4": exit status 3/);
  assert.match(escrito, /xdg-open ".*\/Editados": exit status 3/);
  assert.match(escrito, /xdg-open "https:\/\/[^"]*": exit status 3/);
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await ctx.close();
});

test('a sound search without a connection says there is none; curl\'s words stay in the log', async () => {
  const { page, ctx, problems } = await pagina('biblioteca');
  await page.click('#bibRail [data-f="openverse"]');
  await page.fill('#sonQ', 'lluvia');
  await page.click('#sonBuscar');
  await page.waitForFunction(() => /Openverse/.test(document.querySelector('#sonRes').textContent));
  assert.equal((await page.textContent('#sonRes')).trim(), 'no pude conectar con Openverse: No hay conexión a internet');
  await page.screenshot({ path: shot('errores-sonidos-sin-red') });
  assert.match(log(), /Get "https:\/\/a{70}\.invalid\/[^"?]*": Could not resolve host/);
  assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
  await ctx.close();
});
