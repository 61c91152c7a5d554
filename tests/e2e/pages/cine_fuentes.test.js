// The lettering of the film page in the faces the engine release carries: a
// page as the program writes it (the test program pagina_cine), served as the
// release's renderer serves it (its render/servidor.mjs, with the release
// bin/ExplainerVideo at the library paths), draws each text layer's kind of
// lettering in the carried face, not in a face the system would put in its
// place.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { bin, fakes } = require('../lib/paths');
const { browser, openPage, shot } = require('../lib/tolvane');

const motor = path.join(bin, 'ExplainerVideo');
const TEXTO = 'Ñandú 2026 ¿Qué?';

// Each lettering kind: the layer's `fuente`, the carried family and the kind
// of face the system would give without it.
const LETRAS = [
  { fuente: '', familia: 'Inter', generica: 'sans-serif' },
  { fuente: 'mano', familia: "'Caveat Brush'", generica: 'cursive' },
  { fuente: 'serif', familia: "'Libre Baskerville'", generica: 'serif' },
  { fuente: 'mono', familia: "'JetBrains Mono'", generica: 'monospace' },
  { fuente: 'impacto', familia: 'Anton', generica: 'sans-serif' },
];

let br, servidor, dir;
test.before(async () => {
  const plan = {
    titulo: 'Letras', formato: '16:9', paleta: 'tinta', sinSubtitulos: true,
    escenas: LETRAS.map((l) => ({
      titulo: 'Letra ' + (l.fuente || 'texto'), texto: '', imagen: 'original', estilo: 'swiss-kinetic', fondo: '#000000', segundos: 2,
      capas: [{ tipo: 'texto', texto: TEXTO, alto: 150, color: '#ffffff', ...(l.fuente ? { fuente: l.fuente } : {}) }],
    })),
  };
  const r = spawnSync(path.join(fakes, 'pagina_cine'), { input: JSON.stringify({ plan }), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cine-letras-'));
  fs.writeFileSync(path.join(dir, 'index.html'), r.stdout);
  fs.writeFileSync(path.join(dir, 'rotulos.json'), JSON.stringify(LETRAS.map(() => TEXTO)));
  const { servir } = await import(path.join(motor, 'render', 'servidor.mjs'));
  servidor = await servir(dir, motor);
  br = await browser();
});
test.after(async () => {
  if (br) await br.close();
  if (servidor) await new Promise((ok) => servidor.close(ok));
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('every kind of lettering is drawn in the face the release carries', async () => {
  const o = await openPage(br, null, { viewport: { width: 1280, height: 720 } });
  try {
    await o.page.goto('http://127.0.0.1:' + servidor.address().port + '/index.html');
    await o.page.waitForFunction(() => window.READY === true, null, { timeout: 20000 });
    for (const [i, l] of LETRAS.entries()) {
      // The frame's middle band against the same text drawn here in the
      // carried face and in the system's face of that kind.
      const r = await o.page.evaluate(async ({ s, l, texto }) => {
        await window.render(s);
        const lienzo = document.querySelector('canvas[data-cine]');
        const [x, y, w, h] = [160, 380, 1600, 320];
        const gris = (c) => {
          const d = c.getContext('2d').getImageData(x, y, w, h).data;
          const g = new Uint8Array(d.length / 4);
          for (let k = 0; k < g.length; k++) g[k] = (d[4 * k] + d[4 * k + 1] + d[4 * k + 2]) / 3;
          return g;
        };
        const dibujado = (familia) => {
          const c = document.createElement('canvas');
          c.width = lienzo.width;
          c.height = lienzo.height;
          const g = c.getContext('2d');
          g.fillStyle = '#000000';
          g.fillRect(0, 0, c.width, c.height);
          g.setTransform(1, 0, 0, 1, c.width / 2, c.height / 2);
          g.font = 'bold 150px ' + familia;
          g.textAlign = 'center';
          g.textBaseline = 'middle';
          g.fillStyle = '#ffffff';
          g.fillText(texto, 0, 0, 1800);
          return gris(c);
        };
        const frame = gris(lienzo);
        const distinto = (otro) => {
          let n = 0;
          for (let k = 0; k < frame.length; k++) if (Math.abs(frame[k] - otro[k]) > 64) n++;
          return n / frame.length;
        };
        let tinta = 0;
        for (const v of frame) if (v > 128) tinta++;
        return {
          cargada: document.fonts.check('bold 150px ' + l.familia, texto),
          tinta: tinta / frame.length,
          propia: distinto(dibujado(l.familia)),
          sistema: distinto(dibujado(l.generica)),
        };
      }, { s: i * 2 + 1, l, texto: TEXTO });
      const quien = l.fuente || 'sin fuente';
      assert.equal(r.cargada, true, quien + ': the carried face is loaded');
      assert.ok(r.tinta > 0.03, quien + ': the text is drawn ' + JSON.stringify(r));
      assert.ok(r.propia < 0.002, quien + ': the frame matches the carried face ' + JSON.stringify(r));
      assert.ok(r.sistema > 10 * Math.max(r.propia, 0.001), quien + ': and not the system\'s ' + JSON.stringify(r));
      await o.page.screenshot({ path: shot('cine-letra-' + (l.fuente || 'texto')) });
    }
    // The browser's own ask for a favicon is the one address not found.
    assert.deepEqual(o.problems.filter((p) => !p.includes('Failed to load resource')), []);
  } finally {
    await o.ctx.close();
  }
});
