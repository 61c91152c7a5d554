// The fake account service (build/fakes/servicio-cuenta) for the page tests,
// started as a child before the program, with the maker's-values file that
// points the program at it (BRENK_FABRICANTE).
//
//   const svc = await servicioCuenta();
//   const t = await startTolvane({}, svc.env);
//   ... svc.registro() lists the requests it got; svc.rechazar(ruta, estado, cuerpo) ...
//   await entrarEnLaVentana(b, page, t, svc);  // the whole browser sign-in
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { fakes } = require('./paths');
const { until } = require('./util');

async function servicioCuenta() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'servicio-cuenta-'));
  const log = path.join(dir, 'registro.jsonl');
  const proc = spawn(path.join(fakes, 'servicio-cuenta'), ['--registro', log], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  proc.stdout.on('data', (b) => { out += b; });
  const port = Number(await until('the account service to listen', () => {
    const m = /^(\d+)\n/.exec(out);
    return m && m[1];
  }));
  const url = 'http://127.0.0.1:' + port;
  const fabricante = path.join(dir, 'fabricante.json');
  fs.writeFileSync(fabricante, JSON.stringify({ cuenta: url }));
  return {
    url, port,
    env: { BRENK_FABRICANTE: fabricante },
    registro() {
      try {
        return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
      } catch (e) {
        return [];
      }
    },
    // A result with a video and a cover from files (absolute paths); its id.
    async sembrar(titulo, video, portada = '', id = '') {
      const res = await fetch(url + '/_prueba/sembrar', { method: 'POST', body: JSON.stringify({ titulo, video, portada, id }) });
      if (!res.ok) throw new Error('the account service took no seed');
      return (await res.json()).id;
    },
    async rechazar(ruta, estado, cuerpo = '{}') {
      const res = await fetch(url + '/_prueba/rechazar', { method: 'POST', body: JSON.stringify({ ruta, estado, cuerpo }) });
      if (!res.ok) throw new Error('the account service took no refusal');
    },
    // The document the version feed (url + '/version.json') answers from now on.
    async versiones(doc) {
      const res = await fetch(url + '/_prueba/versiones', { method: 'POST', body: typeof doc === 'string' ? doc : JSON.stringify(doc) });
      if (!res.ok) throw new Error('the account service took no version document');
    },
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await new Promise((r) => proc.once('exit', r));
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Signs the window in as a person would: "Entrar", then a second page plays
// the browser on the address the program opened, and the window sees the
// sign-in at its next poll.
async function entrarEnLaVentana(b, page, t, svc) {
  const { openPage } = require('./tolvane');
  await page.click('#btnCuenta');
  await page.waitForSelector('#entrarDlg[open]');
  await page.click('#entrarIr');
  const abiertos = () => {
    try {
      return fs.readFileSync(path.join(t.dir, 'abiertos.txt'), 'utf8').split('\n').filter(Boolean);
    } catch (e) {
      return [];
    }
  };
  const entrar = await until('the sign-in address', () => abiertos().find((l) => l.startsWith(svc.url + '/entrar?')));
  const navegador = await openPage(b, null);
  await navegador.page.goto(entrar);
  await until('the done page', async () => (await navegador.page.evaluate(() => location.href)) === svc.url + '/listo');
  await navegador.ctx.close();
  await page.waitForFunction(() => !document.querySelector('#entrarDlg').open && window.F.S.cuenta && window.F.S.cuenta.con);
}

module.exports = { servicioCuenta, entrarEnLaVentana };
