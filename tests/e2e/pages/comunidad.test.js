// The Comunidad tab against the real program and the fake account service:
// the tab lists the service's results, a result's video plays and seeks
// through the pass-through (byte ranges reach the service), a comment and a
// thread with an attachment are posted, the bell shows the unread count, and
// sharing a video of the work folder reaches the service.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startTolvane, browser, openPage, shot, until, listaParaProbar, testClip } = require('../lib/tolvane');
const { servicioCuenta, entrarEnLaVentana } = require('../lib/cuenta');
const { traductor, textosDe } = require('../lib/diccionarios');

let b;
test.before(async () => { b = await browser(); });
test.after(async () => { if (b) await b.close(); });

const vistos = new Set();
const textos = (page) => textosDe(page, '#pane-comunidad, #mensajesDlg[open], #comCompartirDlg[open], #toasts', vistos);
async function foto(page, name) {
  await textos(page);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: shot(name) });
}

test('the community tab: results, a video that seeks, comments, questions, messages and sharing', async () => {
  const svc = await servicioCuenta();
  const t = await startTolvane({}, svc.env);
  try {
    const clip = testClip(t.ws, 'para-compartir.mp4', '640x360', 3);
    const portada = path.join(t.dir, 'portada.png');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180', '-frames:v', '1', portada]);
    const id = await svc.sembrar('Un baile en la playa', path.join(t.ws, clip), portada);
    await svc.sembrar('<img src=x onerror="window.__malo=1">', path.join(t.ws, clip), portada);

    const { ctx, page, problems } = await openPage(b, t.address);
    await listaParaProbar(page);
    await entrarEnLaVentana(b, page, t, svc);
    await page.click('[data-tab="comunidad"]');
    await page.waitForFunction(() => document.querySelectorAll('#comGrilla .com-tarjeta').length === 2);
    assert.equal(await page.textContent(`[data-abrir="${id}"] h3`), 'Un baile en la playa');
    // Other people's texts are drawn as text.
    assert.equal(await page.evaluate(() => window.__malo), undefined);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#comGrilla h3 img').length), 0);
    await until('the bell', async () => (await page.evaluate(() => {
      const s = document.querySelector('#btnMensajes .sin-leer');
      return s && !s.hidden ? s.textContent : '';
    })) === '2');
    await foto(page, 'comunidad-resultados');

    // The video plays from the service and seeks by byte ranges.
    await page.click(`[data-abrir="${id}"]`);
    await page.waitForFunction(() => {
      const v = document.querySelector('#comVisor video');
      return v && v.readyState >= 1;
    });
    await page.evaluate(() => new Promise((r) => {
      const v = document.querySelector('#comVisor video');
      v.addEventListener('seeked', r, { once: true });
      v.currentTime = 2;
    }));
    const pedidosVideo = svc.registro().filter((r) => r.ruta === `/api/app/comunidad/resultados/${id}/video`);
    assert.ok(pedidosVideo.length > 0);
    assert.ok(pedidosVideo.some((r) => /^bytes=\d+-/.test(r.rango)), JSON.stringify(pedidosVideo.map((r) => r.rango)));
    assert.ok(pedidosVideo.every((r) => r.consulta === ''), 'the token never reaches the service');

    await page.fill('#comComentar textarea', 'Me encantó el ritmo');
    await page.click('#comComentar button[type="submit"]');
    await page.waitForFunction(() => /el ritmo/.test(document.querySelector('#comComentarios').textContent));
    const comentario = svc.registro().filter((r) => r.ruta === `/api/app/comunidad/resultados/${id}/comentarios` && r.metodo === 'POST').pop();
    assert.deepEqual(JSON.parse(comentario.cuerpo), { texto: 'Me encantó el ritmo', hilo: '' });
    await foto(page, 'comunidad-video');

    // A question with an image attached.
    await page.click('[data-com-vista="preguntas"]');
    await page.waitForSelector('#pregNueva');
    await page.click('#pregNueva');
    await page.fill('#pregForm input[name="titulo"]', '¿Cómo pongo subtítulos?');
    await page.fill('#pregForm textarea[name="texto"]', 'No encuentro el botón');
    await page.setInputFiles('#pregForm input[name="archivo"]', portada);
    await page.click('#pregForm button[type="submit"]');
    await page.waitForSelector('#pregHilo .preg-adjunto');
    const adjunto = svc.registro().find((r) => /^\/api\/app\/comunidad\/hilos\/[^/]+\/adjuntos$/.test(r.ruta));
    assert.equal(adjunto.metodo, 'PUT');
    assert.equal(adjunto.tipo, 'image/jpeg');
    await page.waitForFunction(() => document.querySelector('#pregHilo .preg-adjunto').naturalWidth === 320);
    await foto(page, 'comunidad-pregunta');

    // The messages: opening them marks them read.
    await page.click('#btnMensajes');
    await page.waitForSelector('#mensajesDlg[open] .mensaje');
    await until('the messages read', () => svc.registro().some((r) => r.ruta === '/api/app/mensajes/leidos'));
    await page.waitForFunction(() => document.querySelector('#btnMensajes .sin-leer').hidden);
    await foto(page, 'comunidad-mensajes');
    await page.click('#mensajesDlg [data-cerrar]');

    // Sharing a video of the work folder.
    await page.evaluate((p) => window.F.comunidad.compartir({ path: p }), clip);
    await page.waitForSelector('#comCompartirDlg[open]');
    await page.fill('#comCompartirForm input[name="titulo"]', 'Mi prueba');
    await page.check('#comCompartirForm input[name="acepta"]');
    await foto(page, 'comunidad-compartir');
    await page.click('#comCompartirOk');
    await page.waitForFunction(() => !document.querySelector('#comCompartirDlg').open, null, { timeout: 120000 });
    const registro = svc.registro();
    const nuevo = registro.filter((r) => r.ruta === '/api/app/comunidad/resultados' && r.metodo === 'POST').pop();
    assert.equal(JSON.parse(nuevo.cuerpo).titulo, 'Mi prueba');
    assert.equal(JSON.parse(nuevo.cuerpo).ancho, 640);
    assert.ok(registro.some((r) => r.metodo === 'PUT' && /\/video$/.test(r.ruta) && r.tipo === 'video/mp4'));
    assert.deepEqual(fs.readdirSync(path.join(t.ws, '.brenk', 'tmp')).filter((n) => n.startsWith('compartir-')), []);
    assert.deepEqual(problems.filter((s) => !s.includes('Failed to load resource')), []);
    await ctx.close();
  } finally {
    await t.stop();
    await svc.stop();
  }
  for (const s of ['Resultados', 'Preguntas y ayuda', 'Compartir un video', 'Comentarios']) assert.ok(vistos.has(s), s);
  for (const code of ['en', 'pt']) {
    const tr = traductor(code);
    assert.deepEqual([...vistos].filter((s) => tr.traducir(s) === null), [], 'texts without a translation in ' + code);
  }
});
