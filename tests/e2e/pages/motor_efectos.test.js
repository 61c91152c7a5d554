// The style engine's movement and word effects on the real layer page:
// entrances, decorations, placement around the face and the seven word
// effects, in this run's engine.
const test = require('node:test');
const assert = require('node:assert/strict');
const { browser, shot } = require('../lib/tolvane');
const { abrirCapa, cerrarCapas, pixeles, mascaraPNG } = require('../lib/capa');

let br;
test.before(async () => { br = await browser(); });
test.afterEach(cerrarCapas);
test.after(async () => { await br.close(); });

const estilo = (mas = {}) => ({ formato: 1, slug: 'prueba', nombre: 'Prueba', ...mas });

// Every variant of the word effects.
const VARIANTES = [
  ...['golpe', 'tachar', 'a-mano', 'llama', 'recorte', 'confeti'].map((v) => ({ componente: 'palabra', variante: v, detalle: 'Nuevo' })),
  { componente: 'sello', texto: 'Aprobado' },
  { componente: 'cuenta', numero: '3', final: '¡Ya!' },
  { componente: 'letrero', variante: 'neon' },
  { componente: 'letrero', variante: 'puntos' },
  { componente: 'seleccion' },
  ...['flecha', 'circulo', 'subrayado', 'garabatos'].map((v) => ({ componente: 'trazo', variante: v, texto: 'Mira' })),
  { componente: 'lluvia' },
];
const FORMATOS = [[1920, 1080], [1080, 1920], [1080, 1080]];

test('every word effect variant in three formats: no page error; screenshots for review', async () => {
  for (const contenido of VARIANTES) {
    const nombre = contenido.componente + (contenido.variante ? '-' + contenido.variante : '');
    for (const [w, h] of FORMATOS) {
      const o = await abrirCapa(br, { 'content.json': contenido }, `?w=${w}&h=${h}&dur=5`, { viewport: { width: w / 4, height: h / 4 } });
      for (const t of [0, 0.3, 1.2, 2.6, 4.2, 4.99]) await o.page.evaluate((t) => window.render(t), t);
      if (w !== h) {
        await o.page.evaluate(() => window.render(2.6));
        await o.page.locator('#c').screenshot({ path: shot(`efecto-${nombre}-${w}x${h}`) });
      }
      assert.deepEqual(o.problems, [], `${nombre} ${w}x${h}`);
      await o.cerrar();
    }
  }
});
