// A small driver of Chromium over its remote-debugging pipe: the browser
// reads commands on its descriptor 3 and writes answers and events on its
// descriptor 4, each message one JSON text ended by a NUL byte. It needs no
// package and runs on Node 18.
//
//   const b = await abrirChromium({ perfil });
//   const p = await b.pagina(1080, 1920);   // a tab drawn at that size
//   await p.ir(url); await p.evaluar('1 + 1'); await p.captura('jpeg', 92);
//   await b.cerrar();
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// The browser: CHROMIUM, else the first of these names on the search path.
export function buscarChromium(env = process.env) {
  if (env.CHROMIUM) return env.CHROMIUM;
  const nombres = ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable'];
  for (const dir of String(env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    for (const n of nombres) {
      const f = path.join(dir, n);
      try {
        fs.accessSync(f, fs.constants.X_OK);
        if (fs.statSync(f).isFile()) return f;
      } catch {
        // not here
      }
    }
  }
  return '';
}

// Chromium's flags for drawing films: no window, WebGL through its software
// renderer when there is no GPU, no throttling of tabs that are not in
// front, since several tabs draw at once, and 2D canvases kept in memory:
// every frame is read back from one, which from a canvas on the software GPU
// costs several times its drawing.
function banderas(perfil) {
  const f = [
    '--headless',
    '--remote-debugging-pipe',
    '--user-data-dir=' + perfil,
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-extensions',
    '--disable-background-timer-throttling',
    '--disable-backgrounding-occluded-windows',
    '--disable-renderer-backgrounding',
    '--hide-scrollbars',
    '--mute-audio',
    '--force-color-profile=srgb',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--ignore-gpu-blocklist',
    '--disable-accelerated-2d-canvas',
    'about:blank',
  ];
  // Chromium's sandbox refuses to start as root; any other user keeps it.
  if (typeof process.getuid === 'function' && process.getuid() === 0) f.unshift('--no-sandbox');
  return f;
}

export async function abrirChromium({ ejecutable = buscarChromium(), perfil, alError } = {}) {
  if (!ejecutable) throw new Error('no encontré Chromium: instálalo (chromium) o indica su ruta en CHROMIUM');
  const hijo = spawn(ejecutable, banderas(perfil), { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let errores = '';
  hijo.stderr.on('data', (d) => {
    errores = (errores + d).slice(-4000);
  });
  const escribir = hijo.stdio[3];
  const leer = hijo.stdio[4];
  let siguiente = 1;
  const pendientes = new Map();
  const oyentes = new Map(); // sessionId → function(method, params)
  let fin = null;
  const terminado = new Promise((ok) => hijo.on('exit', (code, signal) => {
    fin = new Error('Chromium terminó (' + (signal || code) + ')' + (errores ? ': ' + errores.trim().split('\n').slice(-3).join(' · ') : ''));
    for (const p of pendientes.values()) p.mal(fin);
    pendientes.clear();
    ok();
  }));
  hijo.on('error', (e) => {
    fin = e;
    for (const p of pendientes.values()) p.mal(e);
    pendientes.clear();
  });
  escribir.on('error', () => {});
  let resto = Buffer.alloc(0);
  leer.on('data', (d) => {
    resto = resto.length ? Buffer.concat([resto, d]) : d;
    let i;
    while ((i = resto.indexOf(0)) >= 0) {
      const m = JSON.parse(resto.subarray(0, i).toString('utf8'));
      resto = resto.subarray(i + 1);
      if (m.id) {
        const p = pendientes.get(m.id);
        if (!p) continue;
        pendientes.delete(m.id);
        if (m.error) p.mal(new Error(p.metodo + ': ' + m.error.message));
        else p.ok(m.result);
      } else if (m.method) {
        const o = oyentes.get(m.sessionId || '');
        if (o) o(m.method, m.params);
      }
    }
  });

  function enviar(metodo, params = {}, sesion) {
    if (fin) return Promise.reject(fin);
    const id = siguiente++;
    const m = { id, method: metodo, params };
    if (sesion) m.sessionId = sesion;
    return new Promise((ok, mal) => {
      pendientes.set(id, { ok, mal, metodo });
      escribir.write(JSON.stringify(m) + '\0');
    });
  }

  // The browser answers once it is up.
  await enviar('Browser.getVersion');

  async function pagina(ancho, alto) {
    const { targetId } = await enviar('Target.createTarget', { url: 'about:blank', newWindow: true, width: ancho, height: alto });
    const { sessionId } = await enviar('Target.attachToTarget', { targetId, flatten: true });
    const ordenar = (m, p) => enviar(m, p, sessionId);
    let cargada = null;
    const fallos = [];
    oyentes.set(sessionId, (metodo, p) => {
      if (metodo === 'Page.loadEventFired' && cargada) cargada();
      if (metodo === 'Runtime.exceptionThrown') {
        const d = p.exceptionDetails || {};
        const texto = (d.exception && d.exception.description) || d.text || 'error';
        fallos.push(texto);
        if (alError) alError(texto);
      }
    });
    await ordenar('Page.enable');
    await ordenar('Runtime.enable');
    await ordenar('Emulation.setDeviceMetricsOverride', { width: ancho, height: alto, deviceScaleFactor: 1, mobile: false });
    return {
      fallos,
      async ir(url) {
        const lista = new Promise((ok) => (cargada = ok));
        const r = await ordenar('Page.navigate', { url });
        if (r.errorText) throw new Error('no se pudo abrir ' + url + ': ' + r.errorText);
        await lista;
        cargada = null;
      },
      // The value of an expression; a promise is awaited.
      async evaluar(expresion) {
        const r = await ordenar('Runtime.evaluate', { expression: expresion, awaitPromise: true, returnByValue: true });
        if (r.exceptionDetails) {
          const d = r.exceptionDetails;
          throw new Error((d.exception && d.exception.description) || d.text || 'error en la página');
        }
        return r.result.value;
      },
      // What the tab shows, as JPEG or PNG bytes.
      async captura(formato, calidad) {
        const p = { format: formato, captureBeyondViewport: false, optimizeForSpeed: true };
        if (formato === 'jpeg') p.quality = calidad;
        const r = await ordenar('Page.captureScreenshot', p);
        return Buffer.from(r.data, 'base64');
      },
    };
  }

  async function cerrar() {
    if (!fin) {
      enviar('Browser.close').catch(() => {});
      const plazo = setTimeout(() => hijo.kill('SIGKILL'), 5000);
      await terminado;
      clearTimeout(plazo);
    }
  }

  return { pagina, cerrar, terminado: () => fin };
}
