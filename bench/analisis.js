// The person analysis in the browser: the sliding-portrait clip looped to
// 20 s (600 samples) behind a layer, analysed by the real program and its
// page. Side by side, in frames per second: the whole analysis loop of the
// driver; the analyser alone on the same frames in the same page (each
// frame's request to the analyser frame and its answer: the vision packages
// and the mask's PNG); and decoding those frames alone (fetch and
// createImageBitmap). Goal: the studio's share of a frame's time (the loop's
// time beyond the analyser's) at most 0.5 of the analyser's own. Chromium on
// SwiftShader, as the page tests run it.
//
//   node bench/analisis.js        (run by `make bench`)
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');
const lib = require(path.join(root, 'tests', 'e2e', 'lib', 'tolvane'));
const { registro, clipRetrato } = require(path.join(root, 'tests', 'e2e', 'lib', 'analisis'));
const { startTolvane, browser, openPage, listaParaProbar, until } = lib;
const MUESTRAS = 600;

async function main() {
  const reg = await registro();
  const t = await startTolvane({}, { BRENK_MEDIAPIPE_URL: reg.url });
  const b = await browser(['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist']);
  try {
    const brenk = (...args) => lib.brenkEn(t, ...args).out;
    const dir = path.join(t.ws, 'Videos importados');
    fs.mkdirSync(dir, { recursive: true });
    const corto = clipRetrato(path.join(dir, 'corto.mp4'), 2);
    const clip = path.join(dir, 'banco.mp4');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-stream_loop', '9', '-i', corto, '-c', 'copy', clip]);
    fs.rmSync(corto);
    const pid = brenk('proyecto', 'nuevo', clip, '--nombre', 'Banco').id;
    const capa = brenk('capa', 'nueva', pid, '--desde', '0', '--hasta', '20').capa;
    brenk('proyecto', 'ops', pid, '--json', JSON.stringify([{ op: 'set_layer', id: capa.id, plano: 'detras' }]));

    const o = await openPage(b);
    // The completion is noted and answered here, so the base frames stay
    // for the runs that follow.
    let primero = 0, fin = 0;
    // Once done, the driver would take the job again (its completion never
    // reached the program): the next preparation is refused.
    await o.page.route('**/api/persona/*/preparar', (r) => (fin ? r.fulfill({ status: 400, json: { error: 'banco' } }) : r.continue()));
    await o.page.route('**/api/persona/*/cuadro/*', (r) => { if (!primero) primero = Date.now(); return r.continue(); });
    await o.page.route('**/api/persona/*/listo', (r) => {
      const body = JSON.parse(r.request().postData() || '{}');
      if (body.frames && !fin) fin = Date.now();
      if (body.error && body.error !== 'banco') console.log('  the analysis failed: ' + body.error);
      return r.fulfill({ json: { ok: true } });
    });
    await o.page.goto(t.address);
    await listaParaProbar(o.page);
    await until('the analysis', () => fin > 0, 3600000);
    const job = await o.page.evaluate(() => F.S.personaJobs[0]);
    await o.page.waitForFunction((k) => F.persona.failed.has(k) && !F.persona.busy, job.key, { timeout: 120000 });
    const medidas = await o.page.evaluate(async ({ job, n }) => {
      const cuadro = async (i) => createImageBitmap(await F.api('/api/persona/' + job.key + '/cuadro/' + i, { blob: true }));
      let t0 = performance.now();
      for (let i = 0; i < n; i++) (await cuadro(i)).close();
      const decodificar = performance.now() - t0;
      const origin = new URL(job.url).origin;
      const f = document.createElement('iframe');
      f.setAttribute('sandbox', 'allow-scripts allow-same-origin');
      f.style.cssText = 'position:fixed;left:0;top:0;width:8px;height:8px;opacity:0';
      const esperando = new Map();
      let listo;
      const ready = new Promise((r) => { listo = r; });
      window.addEventListener('message', (ev) => {
        if (ev.source !== f.contentWindow || !ev.data || ev.data.__brenkPersona !== 1) return;
        if (ev.data.type === 'ready') listo();
        else if (esperando.has(ev.data.id)) esperando.get(ev.data.id)(ev.data);
      });
      f.src = job.url;
      document.body.appendChild(f);
      await ready;
      let analizador = 0;
      for (let i = 0; i < n; i++) {
        const bmp = await cuadro(i);
        const p = new Promise((r) => esperando.set(i + 1, r));
        t0 = performance.now();
        f.contentWindow.postMessage({ __brenkPersona: 1, cmd: 'analizar', id: i + 1, bmp, soloCaras: false }, origin, [bmp]);
        await p;
        analizador += performance.now() - t0;
      }
      f.remove();
      return { decodificar, analizador };
    }, { job, n: MUESTRAS });
    const bucle = (fin - primero) / 1000;
    const fpsBucle = MUESTRAS / bucle, fpsAn = MUESTRAS / (medidas.analizador / 1000), fpsDec = MUESTRAS / (medidas.decodificar / 1000);
    const parte = (bucle * 1000 - medidas.analizador) / medidas.analizador;
    console.log(`  Chromium (SwiftShader), ${MUESTRAS} samples of 640×360:`);
    console.log(`    whole analysis loop   ${fpsBucle.toFixed(1)} frames/s`);
    console.log(`    analyser alone        ${fpsAn.toFixed(1)} frames/s`);
    console.log(`    decoding alone        ${fpsDec.toFixed(1)} frames/s`);
    console.log(`    studio's share        ${parte.toFixed(2)} of the analyser's time (goal ≤ 0.5)`);
  } finally {
    await b.close();
    await t.stop();
    reg.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
