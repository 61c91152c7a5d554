// Cost of one frame of the film page, in every engine the page tests run in:
//   - a drawn 1920×1080 shot at the plan's limits (2,400 objects, 180,000
//     path bytes, pieces nested 8 deep) against the same paths filled by a
//     bare Path2D loop on the same canvas; goal: at most 1.5 times that, and
//     under 1/24 s;
//   - a 3D shot of 60 textured volumes after its first frame, against
//     three.js rendering the same meshes bare through the same runtime
//     module; goal: at most 1.5 times that.
// Each figure is the median of its rounds, in milliseconds.
//
//   node bench/cine_cuadro.js        (run by `make bench`)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');
const lib = require(path.join(root, 'tests', 'e2e', 'lib', 'tolvane'));
const { servirCarpeta } = require(path.join(root, 'tests', 'e2e', 'lib', 'archivos'));
const { fakes } = require(path.join(root, 'tests', 'e2e', 'lib', 'paths'));
const MOTORES = lib.engines || ['chromium'];
const NOMBRES = { chromium: 'Chromium', webkit: 'WebKitGTK' };
const VUELTAS = 15;
const motor = path.join(root, 'tests', 'styles', 'motor');

// A path of exactly 75 bytes, a different one for each k.
function trazo(k) {
  const n = (v) => String(Math.round(v)).padStart(3, '0');
  const a = (k * 37) % 90, b = (k * 53) % 90;
  const t = `M0 0L${n(40 + a)} ${n(10 + b)}L${n(20 + b)} ${n(50 + a)}L${n(10 + a)} ${n(30 + b)}L${n(60 + b)} ${n(80 + a)}Z`;
  return t.padEnd(75, ' ');
}

// 300 paths in the innermost piece, each further piece using the one before,
// the shot using the outermost eight times.
function planLimite() {
  const piezas = [{ id: 'p1', capas: Array.from({ length: 300 }, (_, k) => ({ tipo: 'ruta', x: ((k * 61) % 1700) - 850, y: ((k * 97) % 900) - 450, color: ['#ffcc65', '#89e4ef', '#ff7955'][k % 3], trazo: trazo(k) })) }];
  for (let d = 2; d <= 8; d++) piezas.push({ id: 'p' + d, capas: [{ tipo: 'pieza', pieza: 'p' + (d - 1) }] });
  const capas = Array.from({ length: 8 }, (_, k) => ({ tipo: 'pieza', pieza: 'p8', x: (k % 4) * 20 - 30, y: Math.floor(k / 4) * 20 - 10, giro: k }));
  return { titulo: 'Límite', formato: '16:9', paleta: 'tinta', piezas, escenas: [{ titulo: 'Límite', texto: '', imagen: 'original', estilo: 'swiss-kinetic', direccion: 'Plano general.', fondo: '#101820', capas, segundos: 4 }] };
}

function plan3d() {
  const materiales = ['madera', 'piedra', 'azulejo', 'tela', 'estuco', 'agua'];
  const tipos = ['caja', 'esfera', 'cilindro'];
  const capas = Array.from({ length: 60 }, (_, k) => ({ tipo: tipos[k % 3], material: materiales[k % 6], x: ((k % 10) - 4.5) * 180, y: (Math.floor(k / 10) - 2.5) * 150, z: (k % 4) * -80, ancho: 120, alto: 120, color: '#c8a070' }));
  return { titulo: '3D', formato: '16:9', paleta: 'tinta', escenas: [{ titulo: '3D', texto: '', imagen: 'original', estilo: 'brenk-dimensional', direccion: 'Plano general.', fondo: '#88aacc', capas, camara: [[0, 0, 0, 1, 0, 10], [1, 0, 0, 1, 8, 14]], segundos: 4 }] };
}

async function servir(plan) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cine-bench-'));
  const r = spawnSync(path.join(fakes, 'pagina_cine'), { input: JSON.stringify({ plan }), encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  if (r.stderr) console.log('  (el plan: ' + r.stderr.trim() + ')');
  fs.writeFileSync(path.join(dir, 'index.html'), r.stdout);
  for (const d of ['core', 'node_modules']) fs.symlinkSync(path.join(motor, d), path.join(dir, d));
  const s = await servirCarpeta(dir);
  return { ...s, dir };
}

async function medirLimite(page) {
  return page.evaluate((vueltas) => {
    const mediana = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const c = document.querySelector('canvas[data-cine]');
    const g = c.getContext('2d');
    // The same paths, once each per use, at the same places.
    const datos = window.__datos;
    const p1 = datos.piezas[0].capas.map((l) => [new Path2D(l.trazo), l.x, l.y, l.color]);
    const usos = datos.tomas[0].capas;
    const pagina = [], bare = [];
    for (let i = 0; i < vueltas; i++) {
      let t0 = performance.now();
      window.render(1 + i * 0.1);
      g.getImageData(0, 0, 1, 1);
      pagina.push(performance.now() - t0);
      t0 = performance.now();
      g.setTransform(1, 0, 0, 1, 0, 0);
      g.fillStyle = '#101820';
      g.fillRect(0, 0, c.width, c.height);
      for (const u of usos)
        for (const [p, x, y, color] of p1) {
          g.setTransform(1, 0, 0, 1, c.width / 2 + u.x + x, c.height / 2 + u.y + y);
          g.fillStyle = color;
          g.fill(p);
        }
      g.getImageData(0, 0, 1, 1);
      bare.push(performance.now() - t0);
    }
    return [mediana(pagina), mediana(bare)];
  }, VUELTAS);
}

async function medir3d(page) {
  return page.evaluate(async (vueltas) => {
    const mediana = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const c = document.querySelector('canvas[data-cine]');
    const g = c.getContext('2d');
    window.render(0.5);
    const pagina = [];
    for (let i = 0; i < vueltas; i++) {
      const t0 = performance.now();
      window.render(1 + i * 0.1);
      g.getImageData(0, 0, 1, 1);
      pagina.push(performance.now() - t0);
    }
    const rt = await import('/core/runtime/physical-world.js');
    const THREE = rt.THREE;
    const { scene, renderer } = rt.createPhysicalWorld({ preset: 'gallery-daylight', floor: false, shadowSpan: 13, fog: false, exposure: 1.12, sun: [-5, 9, 7], shadowNormalBias: 0.007, shadowMapSize: 1024 });
    const tela = document.createElement('canvas');
    tela.width = tela.height = 512;
    tela.getContext('2d').fillRect(0, 0, 256, 256);
    const textura = new THREE.CanvasTexture(tela);
    const geos = [new THREE.BoxGeometry(1, 1, 1), new THREE.SphereGeometry(0.5, 32, 20), new THREE.CylinderGeometry(0.5, 0.5, 1, 36)];
    for (let k = 0; k < 60; k++) {
      const m = new THREE.Mesh(geos[k % 3], new THREE.MeshStandardMaterial({ map: textura, bumpMap: textura, roughness: 0.74 }));
      m.position.set(((k % 10) - 4.5) * 1.8, -(Math.floor(k / 10) - 2.5) * 1.5, (k % 4) * -0.8);
      m.scale.setScalar(1.2);
      m.castShadow = m.receiveShadow = true;
      scene.add(m);
    }
    const cam = new THREE.PerspectiveCamera((2 * Math.atan(c.height / 3600) * 180) / Math.PI, c.width / c.height, 0.1, 400);
    cam.position.set(0, 3, 18);
    cam.lookAt(0, 0, 0);
    renderer.setSize(c.width, c.height, false);
    renderer.render(scene, cam);
    const bare = [];
    for (let i = 0; i < vueltas; i++) {
      const t0 = performance.now();
      cam.position.x = i * 0.01;
      renderer.render(scene, cam);
      g.drawImage(renderer.domElement, 0, 0);
      g.getImageData(0, 0, 1, 1);
      bare.push(performance.now() - t0);
    }
    return [mediana(pagina), mediana(bare)];
  }, VUELTAS);
}

(async () => {
  for (const motorNav of MOTORES) {
    const br = await lib.browser([], { engine: motorNav });
    try {
      for (const [nombre, plan, medir, tope] of [['toma al límite 1920×1080', planLimite(), medirLimite, true], ['toma 3D de 60 volúmenes', plan3d(), medir3d, false]]) {
        const s = await servir(plan);
        const o = await lib.openPage(br, null, { viewport: { width: 960, height: 540 } });
        await o.page.goto(s.url + 'index.html');
        await o.page.waitForFunction(() => window.READY === true, null, { timeout: 60000 });
        await o.page.evaluate(() => {
          const t = document.querySelector('script[type=module]').textContent;
          const i = t.indexOf('const DATOS = ') + 14;
          window.__datos = JSON.parse(t.slice(i, t.indexOf(';\n', i)));
        });
        const [pagina, bare] = await medir(o.page);
        const razon = pagina / bare;
        let linea = `${NOMBRES[motorNav]}  ${nombre}: página ${pagina.toFixed(1)} ms, a pelo ${bare.toFixed(1)} ms, razón ${razon.toFixed(2)} (meta ≤ 1.5)`;
        if (tope) linea += pagina <= 1000 / 24 ? ', dentro de 1/24 s' : ', por encima de 1/24 s';
        console.log(linea);
        await o.ctx.close();
        await s.close();
        fs.rmSync(s.dir, { recursive: true, force: true });
      }
    } finally {
      await br.close();
    }
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
