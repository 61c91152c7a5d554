// The notices around the account against the real program, the fake account
// service (which also serves the version feed) and the fake xdg-open, with the
// maker's values from a BRENK_FABRICANTE file: the first-run welcome before
// the system check, the feedback dialog signed out and signed in, the
// failure watcher, the version banner and the support prompt. What waits on
// time runs on playwright's page clock, which only Chromium's driver has.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, until, listaParaProbar, onlyChromium } = require('../lib/tolvane');
const { servicioCuenta, entrarEnLaVentana } = require('../lib/cuenta');
const { traductor, textosDe } = require('../lib/diccionarios');

let b;
test.before(async () => { b = await browser(); });
test.after(async () => { if (b) await b.close(); });

// 2027-01-14 12:00 UTC, the page clock's start.
const T0 = Date.parse('2027-01-14T12:00:00Z');

// The fake service with the maker's values pointing at it and at pages of a made-up site.
async function servicio() {
  const svc = await servicioCuenta();
  fs.writeFileSync(svc.env.BRENK_FABRICANTE, JSON.stringify({
    cuenta: svc.url,
    versiones: svc.url + '/version.json',
    descargas: 'https://brenk.example/descargas',
    feedback: 'reportes@brenk.example',
    breb: '@brenk',
    titular: 'Ana Ríos',
    paypal: 'https://paypal.me/brenk',
    proyecto: 'https://brenk.example/proyecto',
    sitio: 'https://brenk.example',
  }));
  return svc;
}
function abiertos(t) {
  try {
    return fs.readFileSync(path.join(t.dir, 'abiertos.txt'), 'utf8').split('\n').filter(Boolean);
  } catch (e) {
    return [];
  }
}
// Runs fn(t, svc) on a program started over the fake service (whose feed is
// also named by BRENK_VERSION_URL), then stops both; antes(svc) runs first.
async function conPrograma(config, fn, antes) {
  const svc = await servicio();
  if (antes) await antes(svc);
  const t = await startTolvane(config, { ...svc.env, BRENK_VERSION_URL: svc.url + '/version.json' });
  try {
    await fn(t, svc);
  } finally {
    await t.stop();
    await svc.stop();
  }
}
// A page of the program on playwright's page clock, started at T0; pedido sees every request.
async function conReloj(t, pedido) {
  const ctx = await b.newContext({ viewport: { width: 1440, height: 920 } });
  const page = await ctx.newPage();
  if (pedido) page.on('request', pedido);
  await page.clock.install({ time: T0 });
  await page.goto(t.address);
  return { ctx, page };
}
async function abrirAjustes(page) {
  await page.click('#btnAjustes');
  await page.waitForSelector('#settings[open]');
}
const ajustes = (t) => JSON.parse(fs.readFileSync(path.join(t.home, 'config.json'), 'utf8'));
const vistos = new Set();
const textos = (page) => textosDe(page, 'dialog[open], #toasts, #avisoVersion', vistos);
async function foto(page, name) {
  await textos(page);
  await page.screenshot({ path: shot(name) });
}

test('the first start shows the welcome before the system check, once', async () => {
  await conPrograma({ bienvenida: '' }, async (t, svc) => {
    const { ctx, page, problems } = await openPage(b, t.address);
    await page.waitForSelector('#bienvenidaDlg[open]');
    assert.equal(await page.evaluate(() => document.querySelector('#checkDlg').open), false);
    assert.equal(await page.isVisible('#bienvenidaProyecto'), true);
    await foto(page, 'bienvenida');
    await page.click('#bienvenidaProyecto');
    await until('the project page opened', () => abiertos(t).includes('https://brenk.example/proyecto'));
    await page.click('#bienvenidaDlg [data-cerrar="ok"]');
    // Then the system check of the first start.
    await page.waitForSelector('#checkDlg[open]');
    await until('the welcome marked as seen', () => /^\d{4}-\d{2}-\d{2}$/.test(ajustes(t).bienvenida || ''));
    await page.evaluate(() => document.querySelector('#checkDlg').close());

    // Not again after a reload; "Conocer BRENK" opens it again.
    await page.reload();
    await page.waitForFunction(() => window.F && F.S.rev > 0 && document.querySelector('#checkDlg').open);
    assert.equal(await page.evaluate(() => document.querySelector('#bienvenidaDlg').open), false);
    await page.evaluate(() => document.querySelector('#checkDlg').close());
    await abrirAjustes(page);
    await page.click('#setBienvenida');
    await page.waitForSelector('#bienvenidaDlg[open]');
    assert.equal(await page.evaluate(() => document.querySelector('#settings').open), false);
    await page.click('#bienvenidaDlg [data-cerrar="ok"]');
    assert.deepEqual(problems, []);
    await ctx.close();
  });
});

test('the feedback dialog: mailed while signed out, sent while signed in', async () => {
  await conPrograma({}, async (t, svc) => {
    const { ctx, page, problems } = await openPage(b, t.address);
    await listaParaProbar(page);
    await abrirAjustes(page);
    await page.click('#secAyuda summary');
    assert.equal((await page.textContent('#setFeedbackBtn')).trim(), 'Escribir un reporte');
    await page.click('#setFeedbackBtn');
    await page.waitForSelector('#feedback[open]');
    assert.equal(await page.textContent('#feedbackTitulo'), 'Enviar comentarios');
    assert.equal(await page.inputValue('#fbArea'), 'Generar');
    // Signed out: no sending, no contact box.
    assert.equal(await page.isVisible('#fbEnviar'), false);
    assert.equal(await page.isVisible('#fbContacto'), false);
    await page.fill('#fbMensaje', '   ');
    await page.click('#fbCorreo');
    await page.waitForFunction(() => document.querySelector('#fbResultado').textContent === 'Escribe un mensaje.');
    await page.selectOption('#fbArea', 'Exportar');
    await page.fill('#fbMensaje', 'Se cae al exportar en 4K');
    await page.click('#fbCorreo');
    await page.waitForFunction(() => /^Revisa y envía el borrador/.test(document.querySelector('#fbResultado').textContent));
    const correo = abiertos(t).find((l) => l.startsWith('mailto:'));
    assert.ok(correo.startsWith('mailto:reportes@brenk.example?subject=%5BFeedback%20Tolvane%5D%20Exportar%20%C2%B7%20Problema&body='), correo);
    assert.ok(correo.includes('Se%20cae%20al%20exportar%20en%204K'), correo);
    await foto(page, 'feedback-dialogo');
    await page.click('#fbCerrar');
    await page.evaluate(() => document.querySelector('#settings').close());

    // Signed in: the report goes to the service.
    await entrarEnLaVentana(b, page, t, svc);
    await page.evaluate(() => F.modules.feedback.show());
    await page.waitForSelector('#feedback[open]');
    assert.equal(await page.isVisible('#fbEnviar'), true);
    await page.check('#fbContacto');
    await page.selectOption('#fbTipo', 'Sugerencia');
    await page.fill('#fbMensaje', 'Un botón para\nrepetir la exportación');
    await page.click('#fbEnviar');
    await page.waitForFunction(() => !document.querySelector('#feedback').open);
    await until('the thank-you notice', () => page.evaluate(() => window.__toasts.some((x) => x.msg.startsWith('¡Gracias! Recibimos tu reporte'))));
    const enviado = svc.registro().find((r) => r.ruta === '/api/app/feedback');
    assert.equal(enviado.cuerpo, JSON.stringify({ area: 'Generar', tipo: 'Sugerencia', mensaje: 'Un botón para\nrepetir la exportación', contacto: true, version: '6.2.0' }));
    assert.ok(await page.evaluate(() => Number(localStorage.getItem('brenk.feedback.ultimo')) > 0));
    await textos(page);
    assert.deepEqual(problems, []);
    await ctx.close();
  });
});

test('the watcher offers a report when an action keeps failing', { skip: onlyChromium }, async () => {
  await conPrograma({}, async (t) => {
    const { ctx, page } = await conReloj(t);
    await listaParaProbar(page);
    await page.clock.pauseAt(T0 + 10000);
    const exportar = () => page.evaluate(() => F.proyectos.render('no-existe', {}).then(() => 'bien', () => 'fallo'));
    const avisos = () => page.evaluate(() => document.querySelectorAll('.feedback-aviso').length);
    assert.equal(await exportar(), 'fallo');
    await page.clock.fastForward(1000);
    await exportar();
    assert.equal(await avisos(), 0, 'one second apart');
    await page.clock.fastForward(360000);
    await exportar();
    assert.equal(await avisos(), 0, 'six minutes apart');
    await page.clock.fastForward(2000);
    await exportar();
    assert.equal(await avisos(), 1);
    const txt = await page.textContent('.feedback-aviso');
    assert.match(txt, /Exportar/);
    assert.match(txt, /¿No puedes avanzar\?/);
    await foto(page, 'feedback-aviso');
    // It goes away by itself after 20 s.
    await page.mouse.move(5, 5);
    await page.clock.fastForward(20000);
    assert.equal(await avisos(), 0);
    // For a day after an offer, nothing.
    await exportar();
    await page.clock.fastForward(2000);
    await exportar();
    assert.equal(await avisos(), 0);

    // A day on: the settings fail twice, then a save succeeds and takes the offer away.
    await page.clock.fastForward(86400000);
    const guardar = (cuerpo) => page.evaluate((c) => F.api('/api/config', { json: c }).then(() => 'bien', () => 'fallo'), cuerpo);
    assert.equal(await guardar({ sandPrice: 'caro' }), 'fallo');
    await page.clock.fastForward(2000);
    await guardar({ sandPrice: 'caro' });
    await page.waitForSelector('.feedback-aviso');
    assert.match(await page.textContent('.feedback-aviso'), /Ajustes/);
    await page.click('.feedback-aviso [data-fb="escribir"]');
    await page.waitForSelector('#feedback[open]');
    assert.equal(await page.inputValue('#fbArea'), 'Ajustes');
    await page.evaluate(() => document.querySelector('#feedback').close());
    await page.clock.fastForward(86400000);
    await guardar({ sandPrice: 'caro' });
    await page.clock.fastForward(2000);
    await guardar({ sandPrice: 'caro' });
    assert.equal(await avisos(), 1);
    assert.equal(await guardar({}), 'bien');
    assert.equal(await avisos(), 0);
    // Switched off in the settings, nothing is offered.
    await page.evaluate(() => F.feedback.activar(false));
    await page.clock.fastForward(86400000);
    await exportar();
    await page.clock.fastForward(2000);
    await exportar();
    assert.equal(await avisos(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('brenk.feedback')), 'no');
    await ctx.close();
  });
});

test('the version banner: 4 s after load, its two texts, the download page and "Ahora no"', { skip: onlyChromium }, async () => {
  for (const [doc, texto] of [
    [{ gratis: { version: '6.10.0', seguridad: true } }, 'Hay una versión nueva de Tolvane (6.10.0) con arreglos de seguridad. Tienes la 6.2.0: instálala cuando puedas.'],
    [{ gratis: { version: '6.3.0' } }, 'Hay una versión nueva de Tolvane (6.3.0). Tienes la 6.2.0.'],
  ]) {
    await conPrograma({}, async (t, svc) => {
      const pedidas = [];
      const { ctx, page } = await conReloj(t, (r) => { if (r.url().includes('/api/actualizacion')) pedidas.push(r.method()); });
      await listaParaProbar(page);
      // Not before 4 s of page time; the page started within the first ones.
      await page.clock.pauseAt(T0 + 3900);
      assert.deepEqual(pedidas, []);
      await page.clock.fastForward(2500);
      await page.waitForSelector('#avisoVersion:not([hidden])');
      assert.equal(await page.textContent('#avisoVersion > span'), texto);
      assert.equal(svc.registro().filter((r) => r.ruta === '/version.json')[0].agente, 'Tolvane/6.2.0');
      await foto(page, doc.gratis.seguridad ? 'version-seguridad' : 'version');
      await page.click('#avisoDescargar');
      await until('the download page', () => abiertos(t).includes('https://brenk.example/descargas'));
      await page.click('#avisoAhoraNo');
      assert.equal(await page.isHidden('#avisoVersion'), true);
      await until('the snooze saved', () => ajustes(t).avisoVersion.omitida === doc.gratis.version);
      // Saving the settings asks again 0.8 s later; the snooze keeps it hidden.
      const antes = pedidas.filter((m) => m === 'GET').length;
      await abrirAjustes(page);
      await page.click('#setGuardar');
      await page.waitForFunction(() => !document.querySelector('#settings').open);
      await page.clock.fastForward(800);
      await until('the check after saving', () => pedidas.filter((m) => m === 'GET').length > antes);
      assert.equal(await page.isHidden('#avisoVersion'), true);
      await ctx.close();
    }, (svc) => svc.versiones(doc));
  }
});

test('the support prompt waits while another dialog is open, then shows', { skip: onlyChromium }, async () => {
  const config = { apoyo: { primerDia: '2027-01-01', ultimoDia: '2027-01-02', dias: 3 } };
  await conPrograma(config, async (t) => {
    const inicio = [];
    const { ctx, page } = await conReloj(t, (r) => { if (r.url().includes('momento=inicio')) inicio.push(r.url()); });
    // No service key: the first start opens the system check, which is open at 4 s.
    await page.waitForFunction(() => window.F && F.S.rev > 0 && document.querySelector('#checkDlg').open);
    await page.clock.pauseAt(T0 + 4500);
    await page.clock.fastForward(10000);
    assert.deepEqual(inicio, []);
    await page.evaluate(() => document.querySelector('#checkDlg').close());
    await page.clock.fastForward(5000);
    await page.waitForSelector('#apoyoDlg[open]');
    assert.equal(inicio.length, 1);
    assert.equal(await page.textContent('#apoyoLlave'), '@brenk');
    assert.equal((await page.textContent('#apoyoTitular')).trim(), 'La llave está a nombre de Ana Ríos: tu banco te lo muestra antes de confirmar.');
    assert.equal(await page.isVisible('#apoyoPaypalBtn'), true);
    assert.equal(await page.isVisible('#apoyoProyectoBtn'), true);
    await foto(page, 'apoyo');
    await page.click('#apoyoPaypalBtn');
    await until('the PayPal page', () => abiertos(t).includes('https://paypal.me/brenk'));
    await page.click('#apoyoYa');
    await page.waitForFunction(() => !document.querySelector('#apoyoDlg').open);
    await until('silenced', () => ajustes(t).apoyo.silencioHasta > '2027');
    await page.waitForFunction(() => /¡Gracias por apoyar Tolvane y BRENK!/.test(document.querySelector('#toasts').textContent));
    await textos(page);
    await ctx.close();
  });
});

test('the support dialog from the settings button', async () => {
  await conPrograma({}, async (t, svc) => {
    const { ctx, page, problems } = await openPage(b, t.address);
    await listaParaProbar(page);
    await abrirAjustes(page);
    await page.waitForSelector('#setApoyo');
    assert.equal((await page.textContent('#setApoyo')).trim(), 'Apoyar Tolvane');
    await page.click('#setApoyo');
    await page.waitForSelector('#apoyoDlg[open]');
    assert.equal(await page.textContent('#apoyoLlave'), '@brenk');
    await foto(page, 'apoyo-manual');
    await page.click('#apoyoProyectoBtn');
    await until('the project page', () => abiertos(t).includes('https://brenk.example/proyecto'));
    await page.click('#apoyoDlg [data-cerrar]');
    await page.waitForFunction(() => !document.querySelector('#apoyoDlg').open);
    // "manual" left the weekly turn alone.
    assert.equal(ajustes(t).apoyo.ultimaVez, '0001-01-01T00:00:00Z');
    assert.deepEqual(problems, []);
    await ctx.close();
  });
});

test('every text these notices showed has its translations', () => {
  for (const code of ['en', 'pt']) {
    const tr = traductor(code);
    const faltan = [...vistos].filter((s) => tr.traducir(s) === null);
    assert.deepEqual(faltan, [], code);
  }
});
