// Films against the real program: the preview server's bridge answers only
// a parent on the window's origin, and the AI Film tab's film viewer plays a
// fixture film, saves an edited label and renders the film with the fixture
// engine (the test build, Tolvane-prueba).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { startTolvane, browser, openPage, shot, until, onlyChromium, listaParaProbar } = require('../lib/tolvane');

// A canvas film page that keeps the page contract and shows its first label.
const PAGINA = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<canvas id="c" width="320" height="180"></canvas><script>
window.DUR = 1;
window.render = function (t) {
  var g = document.getElementById('c').getContext('2d');
  g.fillStyle = 'rgb(' + Math.round(t * 255) + ',60,120)'; g.fillRect(0, 0, 320, 180);
  window.T = t;
  return Promise.resolve();
};
window.READY = true;
</script></body></html>`;

function pelicula(t, id, manifest) {
  const dir = path.join(t.ws, 'Proyectos Claude', id);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'index.html'), PAGINA);
  if (manifest) fs.writeFileSync(path.join(dir, 'brenk.json'), JSON.stringify(manifest, null, 2));
  return dir;
}
async function api(t, p) {
  const res = await fetch(t.base + p, { headers: { 'X-Token': t.token } });
  const body = await res.json();
  if (!res.ok) throw new Error(body.error);
  return body;
}

test('only a parent on the window\'s origin hears the bridge and may frame the film', { skip: onlyChromium }, async () => {
  const t = await startTolvane();
  const b = await browser();
  let otro;
  try {
    pelicula(t, 'Puente');
    const { previewUrl } = await api(t, '/api/films/Puente');
    assert.ok(previewUrl.startsWith('http://127.0.0.1:'), previewUrl);

    // A parent on the window's origin: readiness, then a JPEG still.
    const o = await openPage(b, null);
    await o.page.goto(t.base + '/catalogos.js');
    const got = await o.page.evaluate(async (url) => {
      const fr = document.createElement('iframe');
      fr.src = url;
      document.body.appendChild(fr);
      const origin = new URL(url).origin;
      const next = (type) => new Promise((ok) => {
        window.addEventListener('message', function on(ev) {
          if (ev.origin !== origin || !ev.data || ev.data.type !== type) return;
          window.removeEventListener('message', on);
          ok(ev.data);
        });
      });
      const ready = await next('ready');
      const shotP = next('snapshot');
      fr.contentWindow.postMessage({ __brenk: 1, cmd: 'snapshot', id: 7, t: 0.5 }, origin);
      const snap = await shotP;
      return { ready, id: snap.id, data: String(snap.data).slice(0, 23) };
    }, previewUrl);
    assert.equal(got.ready.dur, 1);
    assert.equal(got.id, 7);
    assert.equal(got.data, 'data:image/jpeg;base64,');

    // A page of another origin cannot frame it, and hears nothing.
    otro = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><body><script>window.got = [];' +
        'addEventListener("message", (e) => window.got.push(e.data));</script>' +
        '<iframe id="f" src="' + previewUrl + '"></iframe></body>');
    });
    await new Promise((ok) => otro.listen(0, '127.0.0.1', ok));
    const p = await openPage(b, null);
    const refused = new Promise((ok) => p.page.on('console', (m) => { if (/frame-ancestors/.test(m.text())) ok(true); }));
    await p.page.goto('http://127.0.0.1:' + otro.address().port + '/');
    assert.equal(await refused, true);
    const child = p.page.frames().find((f) => f !== p.page.mainFrame());
    assert.ok(!child || !/\/@film\//.test(await child.evaluate(() => location.href).catch(() => '')));
    await p.page.evaluate(() => document.getElementById('f').contentWindow.postMessage({ __brenk: 1, cmd: 'texts', id: 1, t: 0 }, '*'));
    assert.deepEqual(await p.page.evaluate(() => window.got), []);
    await o.ctx.close();
    await p.ctx.close();
  } finally {
    if (otro) otro.close();
    await b.close();
    await t.stop();
  }
});

test('the film viewer plays a film, saves a label and renders the film', async () => {
  const t = await startTolvane({}, {}, { motor: true });
  const b = await browser();
  try {
    const dir = pelicula(t, 'Ejemplo-visor', {
      engine: 'explainer-video', title: 'Visor', duration: 1, size: '320x180', fps: 10, style: 'Prueba',
      build: 'build.sh', output: 'out/pelicula.mp4', previewAudio: '', notes: 'Una película de prueba',
      editable: [{ label: 'Rótulos de la película', file: 'rotulos.json', kind: 'texts' }],
    });
    fs.writeFileSync(path.join(dir, 'rotulos.json'), JSON.stringify(['Hola', 'Mundo']));
    const o = await openPage(b, null);
    const abrir = async () => {
      await o.page.goto(t.address);
      // The first-start dialogs open after the first snapshot; closing them
      // before they open would leave the player under a modal dialog.
      await listaParaProbar(o.page);
      await o.page.waitForFunction(() => (F.S.films || []).length > 0);
      await o.page.evaluate(() => {
        document.querySelectorAll('dialog[open]').forEach((d) => d.close());
        F.switchTab('claude', { film: 'Ejemplo-visor' });
      });
      await o.page.waitForFunction(() => {
        const b = document.getElementById('cnPlay');
        return b && !b.disabled;
      }, null, { timeout: 20000 });
    };
    await abrir();
    assert.match(await o.page.evaluate(() => document.querySelector('.cn-film').textContent), /Una película de prueba/);

    // Play: the clock moves on.
    await o.page.click('#cnPlay');
    await o.page.waitForFunction(() => /^0:00\.[1-9]/.test(document.getElementById('cnClock').textContent) ||
      document.getElementById('cnTime').value > 0.1);
    await o.page.screenshot({ path: shot('cine-visor') });

    // One field per label, the count kept; saved and shown after a reload.
    assert.equal(await o.page.evaluate(() => document.querySelectorAll('.cn-texto').length), 2);
    await o.page.evaluate(() => { const i = document.querySelector('.cn-texto'); i.value = 'Adiós'; });
    await o.page.click('[data-cn="guardar"]');
    await until('the label saved', () => fs.readFileSync(path.join(dir, 'rotulos.json'), 'utf8') === '[\n  "Adiós",\n  "Mundo"\n]\n');
    await abrir();
    assert.equal(await o.page.evaluate(() => document.querySelector('.cn-texto').value), 'Adiós');

    // Render: the live log and the copy's path.
    await o.page.click('[data-cn="renderizar"]');
    await o.page.waitForFunction(() => {
      const c = document.querySelector('.cn-copia');
      return c && /Generados IA\/claude_Ejemplo-visor_/.test(c.textContent);
    }, null, { timeout: 120000 });
    const log = await o.page.evaluate(() => document.querySelector('.cn-log').textContent);
    assert.match(log, /^Davirazad Adavi · [0-9a-f]{7}/);
    assert.match(log, /✓ Listo: Generados IA\/claude_Ejemplo-visor_/);
    const copias = fs.readdirSync(path.join(t.ws, 'Generados IA')).filter((f) => f.startsWith('claude_Ejemplo-visor_'));
    assert.equal(copias.length, 1);
    assert.deepEqual(o.problems, []);
    await o.ctx.close();
  } finally {
    await b.close();
    await t.stop();
  }
});
