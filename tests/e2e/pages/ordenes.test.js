// The chat assistant's orders carried out by the window: the official MCP
// client drives the built brenk-ravidor over the permanent link of the real
// program, and the page, open on the program, takes each order, acts on the
// sample film's viewer or the Library, and reports.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { startTolvane, browser, openPage, shot, listaParaProbar } = require('../lib/tolvane');
const { bin } = require('../lib/paths');

// A sample film of 24 s whose page keeps the page contract.
const PAGINA = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<canvas id="c" width="320" height="180"></canvas><script>
window.DUR = 24;
window.render = function (t) {
  var g = document.getElementById('c').getContext('2d');
  g.fillStyle = 'rgb(' + Math.round(t * 10) + ',90,140)'; g.fillRect(0, 0, 320, 180);
  return Promise.resolve();
};
window.READY = true;
</script></body></html>`;

function peliculaMuestra(ws, id) {
  const dir = path.join(ws, 'Proyectos Claude', id);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'index.html'), PAGINA);
  fs.writeFileSync(path.join(dir, 'brenk.json'), JSON.stringify({
    engine: 'explainer-video', title: 'La naranja · Plaza 3D', duration: 24,
    editable: [{ label: 'Frases y tiempos', file: 'frases.json', kind: 'other' }],
  }));
  const rows = Array.from({ length: 12 }, (_, i) => [i * 2, 'Frase ' + (i + 1), 'énfasis ' + (i + 1)]);
  rows.push([23.5, '', '']);
  fs.writeFileSync(path.join(dir, 'frases.json'), JSON.stringify(rows));
}

const texto = (res) => res.content[0].text;
const NO_CONFIRMO = 'Tolvane no confirmó la acción. Revisa la ventana, los borradores y el permiso antes de reintentar.';

test('the window takes the assistant\'s orders on the sample film, and refuses them while the person is busy', async () => {
  const codex = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-codex-'));
  const t = await startTolvane({}, { CODEX_HOME: codex });
  peliculaMuestra(t.ws, 'Brenk-Plaza');
  const b = await browser();
  let client;
  try {
    const o = await openPage(b, null);
    await o.page.goto(t.address);
    await listaParaProbar(o.page);
    await o.page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((d) => d.close()));
    const res = await fetch(t.base + '/api/ravidor/conexion', {
      method: 'POST',
      headers: { 'X-Token': t.token, 'Content-Type': 'application/json' },
      body: JSON.stringify({ accion: 'conectar' }),
    });
    assert.equal(res.status, 200, await res.text());
    client = new Client({ name: 'prueba', version: '1.0.0' });
    await client.connect(new StdioClientTransport({
      command: path.join(bin, 'brenk-ravidor'),
      args: [],
      stderr: 'inherit',
      env: {
        ...process.env, HOME: t.dir, XDG_CONFIG_HOME: path.join(t.dir, 'config'), XDG_DATA_HOME: path.join(t.dir, 'share'),
        BRENK_HOME: t.home, BRENK_PORT: String(t.port),
      },
    }));
    const consulta = await client.callTool({ name: 'consultar_naranja', arguments: {} });
    assert.equal(consulta.isError, false, texto(consulta));
    const { revision } = JSON.parse(texto(consulta));
    const usar = async (args) => {
      const r = await client.callTool({ name: 'usar_brenk', arguments: { revision, ...args } });
      return { error: !!r.isError, body: r.isError ? texto(r) : JSON.parse(texto(r)) };
    };

    // From another tab the window shows the permitted film, then moves its playhead.
    await o.page.evaluate(() => F.switchTab('editor'));
    assert.deepEqual(await usar({ herramienta: 'ir_a_frase', numero: 3 }), { error: false, body: { herramienta: 'ir_a_frase', resultado: 'cabezal situado' } });
    assert.equal(await o.page.evaluate(() => F.tab), 'claude');
    assert.equal(await o.page.evaluate(() => Number(document.getElementById('cnTime').value)), 4);
    assert.deepEqual(await usar({ herramienta: 'pantalla' }), { error: false, body: { vista: 'película en pausa', segundo_pelicula: 4 } });

    assert.deepEqual((await usar({ herramienta: 'reproducir' })).body, { herramienta: 'reproducir', resultado: 'reproducción iniciada' });
    await o.page.waitForFunction(() => Number(document.getElementById('cnTime').value) > 4.05);
    assert.equal((await usar({ herramienta: 'pantalla' })).body.vista, 'reproduciendo');
    assert.deepEqual((await usar({ herramienta: 'pausa' })).body, { herramienta: 'pausa', resultado: 'reproducción pausada' });
    assert.equal(await o.page.$eval('#cnPlay', (el) => el.textContent), 'Reproducir');
    const pausado = await o.page.evaluate(() => Math.round(Number(document.getElementById('cnTime').value) * 100) / 100);
    await o.page.screenshot({ path: shot('ordenes-pelicula') });

    // Narration: the text goes into the panel; a different one later leaves it as it is.
    assert.deepEqual(await usar({ herramienta: 'narrar', numero: 2 }),
      { error: false, body: { herramienta: 'narrar', resultado: 'texto preparado, sin generar ni insertar audio' } });
    assert.equal(await o.page.$eval('#vozTexto', (el) => el.value), 'Frase 2 énfasis 2');
    assert.deepEqual(await usar({ herramienta: 'pantalla' }), { error: false, body: { vista: 'voz', segundo_pelicula: pausado } });
    assert.deepEqual(await usar({ herramienta: 'narrar', numero: 5 }), { error: true, body: 'Hay un borrador de voz en Tolvane. Se conservó intacto.' });
    assert.equal(await o.page.$eval('#vozTexto', (el) => el.value), 'Frase 2 énfasis 2');
    await o.page.screenshot({ path: shot('ordenes-narrar') });
    assert.deepEqual((await usar({ herramienta: 'efectos' })).body, { herramienta: 'efectos', resultado: 'panel abierto' });
    assert.equal(await o.page.evaluate(() => F.modules.biblioteca.state.folder), 'efectos');

    // A dialog open: the order is refused and nothing moves.
    await o.page.evaluate(() => {
      const d = document.createElement('dialog');
      d.id = 'ocupada';
      document.body.appendChild(d);
      d.showModal();
    });
    assert.deepEqual(await usar({ herramienta: 'volver' }), { error: true, body: NO_CONFIRMO });
    assert.equal(await o.page.evaluate(() => F.tab), 'biblioteca');
    await o.page.evaluate(() => document.getElementById('ocupada').close());

    // Unsaved edits of the film are another way of being busy.
    assert.deepEqual((await usar({ herramienta: 'volver' })).body, { herramienta: 'volver', resultado: 'panel abierto' });
    const antes = await o.page.evaluate(() => Number(document.getElementById('cnTime').value));
    await o.page.evaluate(() => { const a = document.querySelector('.cn-json'); a.value = a.value.replace('Frase 7', 'Frase siete'); });
    assert.deepEqual(await usar({ herramienta: 'ir_a_segundo', segundo: 10 }), { error: true, body: NO_CONFIRMO });
    assert.equal(await o.page.evaluate(() => Number(document.getElementById('cnTime').value)), antes);

    // The note dialog hands a film's adjustment to RaviDOR over the link, once the edits are saved or undone.
    await o.page.click('[data-cn="ajuste"]');
    await o.page.waitForSelector('#noteDlg[open] #noteAsistente');
    await o.page.selectOption('#noteAsistente', 'ravidor');
    assert.equal(await o.page.textContent('#noteRun'), 'Preparar para RaviDOR');
    assert.equal(await o.page.isHidden('#noteCost'), true);
    await o.page.fill('#noteText', 'Más luz en la plaza');
    await o.page.click('#noteRun');
    await o.page.waitForFunction(() => /Guarda los cambios antes de compartir/.test(document.body.textContent));
    assert.equal(await o.page.evaluate(() => document.getElementById('noteDlg').open), true);
    await o.page.evaluate(() => { const a = document.querySelector('.cn-json'); a.value = a.value.replace('Frase siete', 'Frase 7'); });
    await o.page.click('#noteRun');
    await o.page.waitForFunction(() => !document.getElementById('noteDlg').open);
    const estado = JSON.parse(texto(await client.callTool({ name: 'estado', arguments: {} })));
    assert.match(estado.ultimoPedidoDeLaVentana, /Brenk-Plaza[\s\S]*Más luz en la plaza/);
    assert.deepEqual(o.problems.filter((s) => !s.includes('Failed to load resource')), []);
    await o.ctx.close();
  } finally {
    if (client) await client.close();
    await b.close();
    await t.stop();
  }
});
