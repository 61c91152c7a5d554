// Cost of translating the page, measured in Debian's Chromium: a document of
// 5,000 nodes drawn with the English dictionary and its observer, against the
// same document with no translation (Spanish), as a ratio; and one text of
// 2,000 letters that matches nothing.
//
//   node bench/idioma_pagina.js        (run by `make bench`)
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const { chromium } = require(path.join(root, 'tests', 'e2e', 'node_modules', 'playwright-core'));

const idiomaJs = fs.readFileSync(path.join(root, 'web', 'js', 'idioma.js'), 'utf8');
const en = JSON.parse(fs.readFileSync(path.join(root, 'idiomas', 'en.json'), 'utf8'));

function pagina(dic) {
  return '<!doctype html><html><head><meta charset="utf-8"><title>Ajustes</title>' +
    '<script>window.BRENK_IDIOMA = ' + JSON.stringify(dic) + ';</script>' +
    '<script src="/idioma.js"></script></head><body><main id="m"></main></body></html>';
}

// Draws n nodes (a quarter of them with attributes) from dictionary texts,
// numbers for the patterns, and texts of the person's that match nothing.
async function dibujar(page, n, vueltas) {
  return page.evaluate(async ({ n, vueltas, textos }) => {
    const tiempos = [];
    for (let v = 0; v < vueltas; v++) {
      const m = document.getElementById('m');
      m.textContent = '';
      await new Promise((r) => setTimeout(r, 0));
      const t0 = performance.now();
      const frag = document.createDocumentFragment();
      for (let i = 0; i < n; i++) {
        const el = document.createElement(i % 5 === 0 ? 'button' : 'span');
        const k = i % 3;
        el.textContent = k === 0 ? textos[i % textos.length] : k === 1 ? 'Importando ' + i + ' archivos…' : 'clip del día ' + i;
        if (i % 4 === 0) el.title = textos[(i * 7) % textos.length];
        frag.appendChild(el);
      }
      m.appendChild(frag);
      // The observer runs as a microtask before this timer.
      await new Promise((r) => setTimeout(r, 0));
      tiempos.push(performance.now() - t0);
    }
    tiempos.sort((a, b) => a - b);
    return tiempos[Math.floor(tiempos.length / 2)];
  }, { n, vueltas, textos: Object.keys(en.textos) });
}

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  const abrir = async (dic) => {
    const page = await browser.newPage();
    await page.route('http://bench.invalid/**', (route) => {
      const u = new URL(route.request().url());
      if (u.pathname === '/idioma.js') return route.fulfill({ contentType: 'text/javascript', body: idiomaJs });
      return route.fulfill({ contentType: 'text/html', body: pagina(dic) });
    });
    await page.goto('http://bench.invalid/');
    return page;
  };
  const conEn = await abrir({ idioma: 'en', ...en });
  const sinTraducir = await abrir({ idioma: 'es' });
  const N = 5000;
  const VUELTAS = 15;
  await dibujar(conEn, N, 3);
  await dibujar(sinTraducir, N, 3);
  // Rounds taken in turns, so that a busy moment of the machine weighs on both sides.
  const en1 = [];
  const es1 = [];
  for (let i = 0; i < VUELTAS; i++) {
    en1.push(await dibujar(conEn, N, 1));
    es1.push(await dibujar(sinTraducir, N, 1));
  }
  const mediana = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
  const tEn = Math.min(...en1);
  const tEs = Math.min(...es1);
  const traducidos = await conEn.evaluate(() => document.querySelector('#m').textContent.includes('Importing 4 files…'));
  console.log('5,000 nodes drawn (best of %d rounds): translated %s ms, untranslated %s ms, ratio %sx%s (medians %s and %s ms)',
    VUELTAS, tEn.toFixed(2), tEs.toFixed(2), (tEn / tEs).toFixed(2), traducidos ? '' : ' (NOT TRANSLATED)',
    mediana(en1).toFixed(2), mediana(es1).toFixed(2));

  const largo = await conEn.evaluate(() => {
    const texto = 'ñandú '.repeat(334).slice(0, 2000);
    const medir = (s, veces) => {
      const t0 = performance.now();
      for (let i = 0; i < veces; i++) brenkIdioma.t(s + (i % 2 ? '' : ' '));
      return ((performance.now() - t0) / veces) * 1000;
    };
    const corto = 'x'.repeat(388) + ' sin patrón';
    return { largo: medir(texto, 2000), corto: medir(corto, 2000), resultado: brenkIdioma.t(texto) === texto };
  });
  console.log('a 2,000-letter text that matches nothing: %s µs per lookup (left unchanged: %s); a 399-letter one, tried against the patterns once and then remembered: %s µs',
    largo.largo.toFixed(2), largo.resultado, largo.corto.toFixed(2));
  await browser.close();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
