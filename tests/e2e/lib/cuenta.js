// The fake account service (build/fakes/servicio-cuenta) for the page tests,
// started as a child before the program, with the maker's-values file that
// points the program at it (BRENK_FABRICANTE).
//
//   const svc = await servicioCuenta();
//   const t = await startTolvane({}, svc.env);
//   ... svc.registro() lists the requests it got; svc.rechazar(ruta, estado, cuerpo) ...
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
    async rechazar(ruta, estado, cuerpo = '{}') {
      const res = await fetch(url + '/_prueba/rechazar', { method: 'POST', body: JSON.stringify({ ruta, estado, cuerpo }) });
      if (!res.ok) throw new Error('the account service took no refusal');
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

module.exports = { servicioCuenta };
