// The account in the window against the real program and the fake account
// service: "Entrar" opens the waiting dialog, a second page plays the browser
// on the address the program opened and ends on the service's done page, the
// button then shows the community name; the account dialog saves the profile,
// books a seat in a class, and "Salir" brings back "Entrar".
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, until, listaParaProbar } = require('../lib/tolvane');
const { servicioCuenta } = require('../lib/cuenta');
const { traductor, textosDe } = require('../lib/diccionarios');

let b;
test.before(async () => { b = await browser(); });
test.after(async () => { if (b) await b.close(); });

// The addresses the program handed to the browser opener, in order.
function abiertos(t) {
  try {
    return fs.readFileSync(path.join(t.dir, 'abiertos.txt'), 'utf8').split('\n').filter(Boolean);
  } catch (e) {
    return [];
  }
}
const boton = (page) => page.textContent('#btnCuenta .lbl');
// The texts the account's dialogs and button showed, for the dictionaries.
const vistos = new Set();
const textos = (page) => textosDe(page, '#entrarDlg[open], #cuentaDlg[open], #btnCuenta, #comFuera, #toasts', vistos);
// A screenshot of what is drawn now: two frames painted first.
async function foto(page, name) {
  await textos(page);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: shot(name) });
}

test('signing in through the browser, the profile, a class and signing out', async () => {
  const svc = await servicioCuenta();
  const t = await startTolvane({}, svc.env);
  try {
    const { ctx, page, problems } = await openPage(b, t.address);
    await listaParaProbar(page);
    assert.equal((await boton(page)).trim(), 'Entrar');

    await page.click('#btnCuenta');
    await page.waitForSelector('#entrarDlg[open]');
    await page.click('#entrarIr');
    await page.waitForFunction(() => !document.querySelector('#entrarEspera').hidden);
    assert.equal(await page.isVisible('#entrarCancelar'), true);
    await foto(page, 'cuenta-esperando');

    // The browser: the service's sign-in sends it back to the program,
    // which sends it on to the service's done page.
    const entrar = await until('the sign-in address', () => abiertos(t).find((l) => l.startsWith(svc.url + '/entrar?')));
    assert.match(entrar, /^http:\/\/127\.0\.0\.1:\d+\/entrar\?app=1&estado=[A-Za-z0-9_-]{32}&puerto=\d+&reto=[A-Za-z0-9_-]{43}$/);
    assert.equal(new URL(entrar).searchParams.get('puerto'), String(t.port));
    const navegador = await openPage(b, null);
    await navegador.page.goto(entrar);
    await until('the done page', async () => (await navegador.page.evaluate(() => location.href)) === svc.url + '/listo');
    await navegador.ctx.close();

    // The window sees it at its next poll.
    await page.waitForFunction(() => !document.querySelector('#entrarDlg').open);
    await page.waitForFunction(() => document.querySelector('#btnCuenta .lbl').textContent === 'Ana Ríos');
    const canje = svc.registro().find((r) => r.ruta === '/api/app/canjear');
    assert.equal(canje.autorizacion, '');
    assert.equal((fs.statSync(path.join(t.home, 'cuenta.json')).mode & 0o777), 0o600);

    await page.click('#btnCuenta');
    await page.waitForSelector('#cuentaDlg[open]');
    await page.waitForSelector('#cuentaClases .cuenta-clase');
    assert.equal(await page.textContent('#cuentaTitulo'), 'Ana Ríos');
    assert.match(await page.textContent('#cuentaDatos'), /ana@ejemplo\.org · Miembro desde /);
    assert.equal((await page.textContent('[data-clase="c1"] .cupos')).trim(), 'Quedan 3 cupos');
    await foto(page, 'cuenta-dialogo');

    // The profile reaches the service and comes back as the button's name.
    await page.fill('#cuentaPerfil input[name="nombre"]', 'Ana del Mar');
    await page.fill('#cuentaPerfil input[name="instagram"]', ' @anamar ');
    await page.click('#cuentaGuardar');
    await page.waitForFunction(() => document.querySelector('#btnCuenta .lbl').textContent === 'Ana del Mar');
    const perfil = svc.registro().filter((r) => r.ruta === '/api/app/perfil').pop();
    assert.equal(perfil.metodo, 'PUT');
    assert.deepEqual(JSON.parse(perfil.cuerpo), { nombre: 'Ana del Mar', redes: { instagram: '@anamar', tiktok: '', youtube: '', web: '' } });
    assert.equal(await page.textContent('#cuentaTitulo'), 'Ana del Mar');

    // Booking lowers the free seats; the other date then offers to move it.
    await page.click('[data-reservar="c1"]');
    await page.waitForFunction(() => document.querySelector('[data-clase="c1"] .cupos').textContent === 'Quedan 2 cupos');
    assert.equal(await page.textContent('[data-clase="c1"] .cuenta-tuyo'), 'Tu cupo');
    assert.equal(await page.textContent('[data-reservar="c2"]'), 'Cambiar a esta fecha');
    await foto(page, 'cuenta-reservada');

    await page.click('#cuentaSalir');
    await page.waitForFunction(() => !document.querySelector('#cuentaDlg').open);
    await page.waitForFunction(() => document.querySelector('#btnCuenta .lbl').textContent === 'Entrar');
    assert.equal(fs.existsSync(path.join(t.home, 'cuenta.json')), false);
    assert.equal(svc.registro().pop().ruta, '/api/app/salir');
    await foto(page, 'cuenta-salir');
    assert.deepEqual(problems, []);
    await ctx.close();
  } finally {
    await t.stop();
    await svc.stop();
  }
  for (const s of ['Entra con tu cuenta', 'Tu cupo', 'Cambiar a esta fecha', 'Quedan 2 cupos', 'Salir']) assert.ok(vistos.has(s), s);
  for (const code of ['en', 'pt']) {
    const tr = traductor(code);
    assert.deepEqual([...vistos].filter((s) => tr.traducir(s) === null), [], 'texts without a translation in ' + code);
  }
});

// The Comunidad tab as a signed-out person meets it, its two views tried;
// what is offered and what the tab and the top bar show.
async function comunidadFuera(page) {
  await page.click('[data-tab="comunidad"]');
  await page.waitForSelector('#comFuera:not([hidden])');
  const vista = () => page.evaluate(() => {
    const visible = (sel) => { const el = document.querySelector(sel); return !!el && !el.closest('[hidden]') && el.getClientRects().length > 0; };
    return {
      cuenta: visible('#btnCuenta'), entrar: visible('#comEntrar'), vistas: visible('.com-vistas'),
      preguntar: visible('#pregNueva'), preguntas: visible('#comPreguntas'),
      texto: [...document.querySelector('#comFuera').children].filter((el) => !el.hidden).map((el) => el.textContent.trim()),
    };
  });
  const antes = await vista();
  // "Preguntas y ayuda", where it is offered, asks for the account too.
  if (antes.vistas) await page.click('[data-com-vista="preguntas"]');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return { antes, despues: await vista() };
}

test('without the maker\'s account address no sign-in is offered and the sentence stands alone', async () => {
  const t = await startTolvane();
  try {
    const { ctx, page, problems } = await openPage(b, t.address);
    const pedidos = [];
    page.on('request', (q) => { if (/\/api\/(cuenta|comunidad)/.test(q.url())) pedidos.push(q.url()); });
    await listaParaProbar(page);
    assert.equal(await page.evaluate(() => F.S.config.cuentaEnLinea), false);
    const { antes, despues } = await comunidadFuera(page);
    const sola = { cuenta: false, entrar: false, vistas: false, preguntar: false, preguntas: false,
      texto: ['Esta copia de Tolvane no tiene configurada la cuenta en línea.'] };
    assert.deepEqual(antes, sola);
    assert.deepEqual(despues, sola);
    await foto(page, 'cuenta-sin-servicio');
    // Nothing was asked of a service that is not there.
    assert.deepEqual(pedidos, []);
    assert.deepEqual(await page.evaluate(() => window.__toasts), []);
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
    await ctx.close();
  } finally {
    await t.stop();
  }
});

test('with the maker\'s account address a signed-out person is offered "Entrar", in both views', async () => {
  const svc = await servicioCuenta();
  const t = await startTolvane({}, svc.env);
  try {
    const { ctx, page, problems } = await openPage(b, t.address);
    await listaParaProbar(page);
    assert.equal(await page.evaluate(() => F.S.config.cuentaEnLinea), true);
    const { antes, despues } = await comunidadFuera(page);
    const texto = ['Entra con tu cuenta para ver lo que comparten otras personas, preguntar y responder.', 'Entrar'];
    assert.deepEqual(antes, { cuenta: true, entrar: true, vistas: true, preguntar: false, preguntas: false, texto });
    assert.deepEqual(despues, antes);
    await foto(page, 'cuenta-fuera-preguntas');
    // The offer works: the browser is sent to the service's sign-in.
    await page.click('#comEntrar');
    await page.waitForSelector('#entrarDlg[open]');
    assert.equal(await page.isVisible('#entrarIr'), true);
    await page.click('#entrarIr');
    await until('the sign-in address', () => abiertos(t).find((l) => l.startsWith(svc.url + '/entrar?')));
    assert.deepEqual(await page.evaluate(() => window.__toasts.filter((x) => x.kind === 'err')), []);
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
    await ctx.close();
  } finally {
    await t.stop();
    await svc.stop();
  }
  for (const code of ['en', 'pt']) {
    const tr = traductor(code);
    assert.deepEqual([...vistos].filter((s) => tr.traducir(s) === null), [], 'texts without a translation in ' + code);
  }
});
