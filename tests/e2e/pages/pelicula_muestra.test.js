// The built-in style's sample film (brenk_dimensional/) as an example folder
// holds it: it marks READY, draws its own canvas at any t, and shows the
// phrase of frases.json that is on at that t.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('../lib/paths');
const { browser, openPage, shot, until } = require('../lib/tolvane');
const { servirCarpeta } = require('../lib/archivos');

// The ten files of the example, as the program writes them.
function carpetaEjemplo() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plaza-'));
  const origen = path.join(root, 'brenk_dimensional');
  for (const f of fs.readdirSync(origen)) fs.copyFileSync(path.join(origen, f), path.join(dir, f));
  fs.copyFileSync(path.join(root, 'web', 'fonts', 'inter-latin-wght-normal.woff2'), path.join(dir, 'Inter.woff2'));
  fs.copyFileSync(path.join(root, 'web', 'fonts', 'inter-OFL.txt'), path.join(dir, 'OFL-Inter.txt'));
  return dir;
}

// The phrase on at t, read from the file as the page should.
function fraseEsperada(frases, t) {
  let actual = null;
  for (const f of frases) if (f[0] <= t) actual = f;
  return actual && (actual[1] || actual[2]) ? [actual[1], actual[2]] : null;
}

let br, servidor, dir;
test.before(async () => {
  br = await browser();
  dir = carpetaEjemplo();
  servidor = await servirCarpeta(dir);
});
test.after(async () => {
  await br.close();
  await servidor.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('the sample film loads, draws and shows its phrases', async () => {
  const frases = JSON.parse(fs.readFileSync(path.join(dir, 'frases.json'), 'utf8'));
  const o = await openPage(br, null, { viewport: { width: 540, height: 960 } });
  await o.page.goto(servidor.url + 'index.html');
  await o.page.waitForFunction(() => window.READY === true, null, { timeout: 15000 });
  assert.equal(await o.page.evaluate(() => window.DUR), 24);
  assert.deepEqual(await o.page.evaluate(() => [document.getElementById('c').width, document.getElementById('c').height]),
    [1080, 1920]);
  assert.equal(await o.page.evaluate(() => document.fonts.check('700 40px Inter')), true, 'the carried font is loaded');

  const cuadro = (t) => o.page.evaluate(async (t) => {
    await window.render(t);
    return { frase: window.FRASE, png: document.getElementById('c').toDataURL('image/png') };
  }, t);
  const vistos = [];
  for (const [t, nombre] of [[2.5, 'plaza'], [10.5, 'macro'], [21, 'aroma']]) {
    const c = await cuadro(t);
    assert.deepEqual(c.frase, fraseEsperada(frases, t), 'the phrase at ' + t);
    await o.page.screenshot({ path: shot('pelicula-muestra-' + nombre) });
    vistos.push(c.png);
  }
  assert.equal(new Set(vistos).size, 3, 'three different frames');
  // A frame is a function of t alone.
  assert.equal((await cuadro(2.5)).png, vistos[0]);
  // Every phrase shows in its own time, and none after the end mark.
  for (let i = 0; i + 1 < frases.length; i++) {
    const t = frases[i][0] + 0.5;
    assert.deepEqual((await cuadro(t)).frase, [frases[i][1], frases[i][2]], 'the phrase at ' + t);
  }
  assert.equal((await cuadro(24)).frase, null);
  assert.equal(await o.page.evaluate(async () => { await window.render('x'); return window.FRASE[0]; }), frases[0][1],
    'a time that is no number counts as 0');
  assert.deepEqual(o.problems, []);
  await o.ctx.close();
});

test('without its phrases the film says so and never marks READY', async () => {
  const sin = carpetaEjemplo();
  fs.rmSync(path.join(sin, 'frases.json'));
  const otro = await servirCarpeta(sin);
  const o = await openPage(br, null, { viewport: { width: 270, height: 480 } });
  await o.page.goto(otro.url + 'index.html');
  await until('the page to report the missing phrases', () => o.problems.some((p) => /frases\.json: 404/.test(p)));
  assert.equal(await o.page.evaluate(() => window.READY === true || typeof window.render), 'undefined');
  await o.ctx.close();
  await otro.close();
  fs.rmSync(sin, { recursive: true, force: true });
});
