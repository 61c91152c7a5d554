// The sample films' phrases for RaviDOR against the real program: on the
// link's own port the settings offer the two 15-minute permissions; on a
// second program whose port is taken only manual mode is offered, and it
// runs end to end: the task copied, a fenced answer pasted, the proposal
// shown in the film viewer, applied (frases.json rewritten) and undone.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, listaParaProbar } = require('../lib/tolvane');

const PAGINA = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<canvas id="c" width="320" height="180"></canvas><script>
window.DUR = 24;
window.render = function (t) { window.T = t; return Promise.resolve(); };
window.READY = true;
</script></body></html>`;

function filas() {
  const rows = [];
  for (let n = 1; n <= 12; n++) rows.push([0.5 + 1.5 * (n - 1), 'Frase ' + n, n === 1 ? 'naranja' : '']);
  rows.push([23.5, '', '']);
  return rows;
}

// A sample film folder whose manifest declares its phrase file.
function muestra(t, id) {
  const dir = path.join(t.ws, 'Proyectos Claude', id);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'index.html'), PAGINA);
  fs.writeFileSync(path.join(dir, 'brenk.json'), JSON.stringify({
    title: id, duration: 24, size: '320x180', fps: 10,
    editable: [{ label: 'Frases', file: 'frases.json', kind: 'other' }],
  }, null, 2));
  fs.writeFileSync(path.join(dir, 'frases.json'), JSON.stringify(filas(), null, 2));
  return path.join(dir, 'frases.json');
}

// The settings dialog open on its RaviDOR section, the clipboard recorded.
async function ajustes(page) {
  await listaParaProbar(page);
  await page.waitForFunction(() => (F.S.films || []).length >= 2);
  await page.evaluate(() => {
    window.__copiado = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (s) => { window.__copiado.push(s); } } });
  });
  await page.click('#btnAjustes');
  await page.waitForSelector('#secRavidor:not([hidden])');
  await page.click('#secRavidor summary');
  await page.waitForSelector('#frEstado');
}

let b;
test.before(async () => { b = await browser(); });
test.after(async () => { if (b) await b.close(); });

test('on the link\'s port the settings grant either permission and withdraw it', async () => {
  const t = await startTolvane();
  try {
    muestra(t, 'Brenk-Plaza');
    muestra(t, 'Brenk-Dimensional');
    const { ctx, page, problems } = await openPage(b, t.address);
    await ajustes(page);
    assert.equal(await page.textContent('#frEstado'), 'Sin permiso.');
    assert.equal(await page.textContent('#frSoloFrases'), 'Permitir solo frases');
    assert.equal(await page.textContent('#frControles'), 'Permitir frases y controles');
    assert.equal(await page.$('#frOcupado'), null);
    await page.selectOption('#frElegir', 'Brenk-Plaza');
    await page.click('#frControles');
    await page.waitForSelector('#frPermiso');
    const R = await page.evaluate(() => F.S.raviDOR);
    assert.equal(R.pelicula, 'Brenk-Plaza');
    assert.equal(R.control, true);
    assert.match(R.codigo, /^[0-9a-f]{20}$/);
    assert.match(await page.textContent('#frPermiso'), /^Frases y controles · hasta las /);
    assert.match(await page.textContent('#frPelicula'), /La naranja · Plaza 3D/);
    await page.click('#frConexion');
    await page.waitForFunction(() => window.__copiado.length === 1);
    const conexion = await page.evaluate(() => window.__copiado[0]);
    assert.ok(conexion.includes('La naranja · Plaza 3D'), conexion);
    assert.ok(conexion.includes('conector tolvane '), conexion);
    assert.ok(conexion.includes(R.codigo), conexion);
    assert.match(conexion, /No repitas el código/);
    assert.match(conexion, /usar_brenk/);
    await page.screenshot({ path: shot('frases-permiso') });
    await page.click('#frCerrar');
    await page.waitForSelector('#frSoloFrases');
    assert.equal(await page.evaluate(() => F.S.raviDOR.codigo), '');
    // A change of a film handed to RaviDOR while the link is not connected: copied for the chat.
    assert.equal(await page.evaluate(() => F.cine.ajuste({ type: 'film', id: 'Brenk-Plaza', name: 'La naranja' }, 'Cambia el cartel', 1, 4)), true);
    assert.equal(await page.evaluate(() => window.__copiado[1]), 'Ajuste de la película «La naranja» (Brenk-Plaza), de 1.0 s a 4.0 s:\nCambia el cartel');
    assert.deepEqual(problems, []);
    await ctx.close();
  } finally {
    await t.stop();
  }
});

test('with the port taken, manual mode: copy, paste a fenced answer, apply and undo in the viewer', async () => {
  const primero = await startTolvane();
  let t;
  try {
    t = await startTolvane({}, { BRENK_PORT: String(primero.port) });
    assert.notEqual(t.port, primero.port);
    const archivo = muestra(t, 'Brenk-Plaza');
    muestra(t, 'Brenk-Dimensional');
    const antes = fs.readFileSync(archivo, 'utf8');
    const { ctx, page, problems } = await openPage(b, t.address);
    await ajustes(page);
    await page.waitForSelector('#frOcupado');
    assert.equal(await page.$('#frSoloFrases'), null);
    await page.selectOption('#frElegir', 'Brenk-Plaza');
    await page.click('#frCopiar');
    await page.waitForFunction(() => window.__copiado.length === 1);
    const tarea = await page.evaluate(() => window.__copiado[0]);
    assert.match(tarea, /«La naranja · Plaza 3D»/);
    assert.match(tarea, /Responde solo con JSON/);
    assert.match(tarea, /12\. Frase 12/);
    const esqueleto = JSON.parse(tarea.split('\n').find((l) => l.startsWith('{')));
    assert.match(esqueleto.revision, /^[0-9a-f]{20}$/);
    assert.deepEqual(Object.keys(esqueleto).sort(), ['enfasis', 'linea', 'numero', 'revision']);

    // A chat's answer in a code fence.
    const respuesta = '```json\n' + JSON.stringify({ ...esqueleto, numero: 3, linea: '  La tercera', enfasis: 'cambia ' }, null, 2) + '\n```';
    await page.fill('#frRespuesta', respuesta);
    await page.click('#frPegar');
    await page.waitForFunction(() => F.S.raviDOR.propuesta);
    assert.equal(await page.textContent('#frEstado'), 'Hay una propuesta pendiente. Revísala en la película.');
    await page.screenshot({ path: shot('frases-manual') });

    await page.evaluate(() => {
      document.querySelectorAll('dialog[open]').forEach((d) => d.close());
      F.switchTab('claude', { film: 'Brenk-Plaza' });
    });
    await page.waitForSelector('.cn-propuesta');
    assert.equal(await page.textContent('#cnAntes'), 'Frase 3');
    assert.equal(await page.textContent('#cnDespues'), 'La tercera cambia');
    await page.click('[data-cn="frVer"]');
    await page.waitForFunction(() => Number(document.getElementById('cnTime').value) > 3.5);
    await page.screenshot({ path: shot('frases-propuesta') });
    await page.click('[data-cn="frAplicar"]');
    await page.waitForSelector('[data-cn="frDeshacer"]');
    const aplicado = JSON.parse(fs.readFileSync(archivo, 'utf8'));
    const esperado = filas();
    esperado[2] = [3.5, 'La tercera', 'cambia'];
    assert.deepEqual(aplicado, esperado);
    assert.match(await page.textContent('.cn-propuesta'), /Vuelve a renderizar la película/);
    await page.screenshot({ path: shot('frases-aplicada') });
    await page.click('[data-cn="frDeshacer"]');
    await page.waitForFunction(() => !F.S.raviDOR.deshacer && !document.querySelector('.cn-propuesta'));
    assert.deepEqual(JSON.parse(fs.readFileSync(archivo, 'utf8')), JSON.parse(antes));
    assert.deepEqual(problems, []);
    await ctx.close();
  } finally {
    if (t) await t.stop();
    await primero.stop();
  }
});
