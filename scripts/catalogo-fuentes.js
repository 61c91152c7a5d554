#!/usr/bin/env node
// Writes the font catalogue's two lists from font trees, every git blob id
// computed from the bytes:
//   fuentes_extra/fuentes_catalogo.json.gz  the main list (gzip, member fuentes_catalogo.json)
//   fuentes_extra/extras.json               the carried families, their files in fuentes_extra/<dir>/
//
//   node scripts/catalogo-fuentes.js [--google <checkout of the public fonts repository> --commit <sha>]
//
// The carried families come from the @fontsource packages pinned in
// scripts/fuentes/ (run `npm ci` there first: the Latin normal woff2 of each
// weight, the package's LICENSE) and from Debian's fonts-texgyre (TeX Gyre
// Heros and Heros Cn). Without a checkout the main list holds no family and its
// commit is the SHA-1 of scripts/fuentes/package-lock.json: a key for the font
// cache's folder, not a commit of any repository.
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const zlib = require('zlib');

const raiz = path.resolve(__dirname, '..');
const salida = path.join(raiz, 'fuentes_extra');
const modulos = path.join(__dirname, 'fuentes', 'node_modules');
const texgyre = '/usr/share/texmf/fonts/opentype/public/tex-gyre';
const texgyreLicencia = '/usr/share/doc/fonts-texgyre/copyright';

const blob = (b) => crypto.createHash('sha1').update(`blob ${b.length}\0`).update(b).digest('hex');
const categorias = { 'sans-serif': 's', serif: 'r', display: 'd', handwriting: 'm', monospace: 'o' };

// The designers or foundry of each carried family (the catalogue's author
// field), as the family's own page names them: the packages carry only the
// copyright line, which is not who made the family.
const autores = {
  Aileron: 'Sora Sagano', Anton: 'Vernon Adams', Antonio: 'Vernon Adams', Archivo: 'Omnibus-Type',
  'Archivo Black': 'Omnibus-Type', Arimo: 'Steve Matteson', Bangers: 'Vernon Adams', Barlow: 'Jeremy Tribby',
  'Barlow Condensed': 'Jeremy Tribby', 'Bebas Neue': 'Dharma Type', 'Big Shoulders Display': 'Patric King',
  'Bodoni Moda': 'Owen Earl', Bungee: 'David Jonathan Ross', 'Caveat Brush': 'Impallari Type',
  'Chakra Petch': 'Cadson Demak', Chivo: 'Omnibus-Type', Cinzel: 'Natanael Gama',
  'Concert One': 'Johan Kallas, Mihkel Virkus', 'Cormorant Garamond': 'Christian Thalmann',
  'DM Sans': 'Colophon Foundry', 'DM Serif Display': 'Colophon Foundry', 'EB Garamond': 'Georg Duffner, Octavio Pardo',
  Figtree: 'Erik Kennedy', Fraunces: 'Undercase Type', Geist: 'Vercel', Gloock: 'Duarte Pinto',
  'Gochi Hand': 'Huerta Tipográfica', 'Instrument Serif': 'Instrument', Inter: 'Rasmus Andersson',
  'JetBrains Mono': 'JetBrains', 'Josefin Sans': 'Santiago Orozco', 'Josefin Slab': 'Santiago Orozco',
  Jost: 'Owen Earl', Lato: 'Łukasz Dziedzic', 'League Gothic': 'The League of Moveable Type',
  'Libre Baskerville': 'Impallari Type', 'Lilita One': 'Juan Montoreano', 'Londrina Solid': 'Marcelo Magalhães',
  'M PLUS 1 Code': 'Coji Morishita', Manrope: 'Mikhail Sharanda', Michroma: 'Vernon Adams',
  Montserrat: 'Julieta Ulanovsky', Nunito: 'Vernon Adams', 'Nunito Sans': 'Vernon Adams, Jacques Le Bailly',
  Orbitron: 'Matt McInerney', Oswald: 'Vernon Adams', 'Permanent Marker': 'Font Diner',
  'Playfair Display': 'Claus Eggers Sørensen', 'Plus Jakarta Sans': 'Tokotype', Poppins: 'Indian Type Foundry',
  Quicksand: 'Andrew Paglinawan', Raleway: 'Matt McInerney, Pablo Impallari, Rodrigo Fuenzalida',
  Roboto: 'Christian Robertson', 'Rock Salt': 'Font Diner', 'Rozha One': 'Indian Type Foundry',
  Rubik: 'Hubert & Fischer', Rye: 'Nicole Fally', 'Sedgwick Ave Display': 'Kevin Burke, Pedro Vergani',
  'Six Caps': 'Vernon Adams', 'Space Grotesk': 'Florian Karsten', Syne: 'Bonjour Monde',
  'Titan One': 'Rodrigo Fuenzalida', 'Work Sans': 'Wei Huang', 'Young Serif': 'Bastien Sozeau',
};
function autorDe(familia) {
  const a = autores[familia];
  if (!a) throw new Error(`falta en la tabla de autores quién hizo ${familia}`);
  return a;
}

function argumento(nombre) {
  const i = process.argv.indexOf(nombre);
  return i > 0 ? process.argv[i + 1] : '';
}

function nombreLicencia(tipo) {
  if (/^OFL/i.test(tipo)) return 'OFL';
  if (/^Apache/i.test(tipo)) return 'Apache 2.0';
  if (/^CC0/i.test(tipo)) return 'CC0';
  return tipo;
}

// One carried family: its files copied under fuentes_extra/<dir>/.
function llevar(fam, archivos, licencia) {
  const dir = path.join(salida, fam.d);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const f = [];
  for (const a of archivos) {
    const bytes = fs.readFileSync(a.desde);
    fs.writeFileSync(path.join(dir, a.nombre), bytes);
    f.push([a.nombre, blob(bytes), a.min, a.max]);
  }
  const lic = fs.readFileSync(licencia);
  fs.writeFileSync(path.join(dir, 'LICENCIA.txt'), lic);
  return { ...fam, l: 'extra', lic: ['LICENCIA.txt', blob(lic)], f };
}

function deFontsource() {
  const out = [];
  for (const grupo of ['@fontsource', '@fontsource-variable']) {
    const base = path.join(modulos, grupo);
    if (!fs.existsSync(base)) continue;
    for (const id of fs.readdirSync(base).sort()) {
      const pkg = path.join(base, id);
      const meta = JSON.parse(fs.readFileSync(path.join(pkg, 'metadata.json'), 'utf8'));
      const archivos = [];
      const variable = `${id}-latin-wght-normal.woff2`;
      if (meta.variable && meta.variable.wght && fs.existsSync(path.join(pkg, 'files', variable))) {
        const nombre = variable;
        archivos.push({ desde: path.join(pkg, 'files', nombre), nombre,
          min: Number(meta.variable.wght.min), max: Number(meta.variable.wght.max) });
      } else {
        for (const w of meta.weights) {
          const nombre = `${id}-latin-${w}-normal.woff2`;
          if (fs.existsSync(path.join(pkg, 'files', nombre))) archivos.push({ desde: path.join(pkg, 'files', nombre), nombre, min: w, max: w });
        }
      }
      out.push(llevar({
        n: meta.family, c: categorias[meta.category] || 's', d: meta.family.toLowerCase().replace(/\s+/g, ''),
        a: autorDe(meta.family), x: (meta.subsets || []).includes('latin-ext'),
        ln: nombreLicencia((meta.license && meta.license.type) || 'OFL'),
      }, archivos, path.join(pkg, 'LICENSE')));
    }
  }
  return out;
}

function deTexGyre() {
  if (!fs.existsSync(texgyre)) throw new Error('falta fonts-texgyre (apt-get install fonts-texgyre)');
  return [['TeX Gyre Heros', 'texgyreheros'], ['TeX Gyre Heros Cn', 'texgyreheroscn']].map(([n, d]) => llevar({
    n, c: 's', d, a: 'GUST e-foundry', x: true, ln: 'GUST (LPPL)',
  }, [['regular', 400], ['bold', 700]].map(([s, w]) => ({ desde: path.join(texgyre, `${d}-${s}.otf`), nombre: `${d}-${s}.otf`, min: w, max: w })),
  texgyreLicencia));
}

// The main list from a checkout of the public repository (ofl/, apache/, ufl/),
// read from each family's METADATA.pb.
function deRepositorio(checkout) {
  const out = [];
  for (const l of ['ofl', 'apache', 'ufl']) {
    const base = path.join(checkout, l);
    if (!fs.existsSync(base)) continue;
    for (const d of fs.readdirSync(base).sort()) {
      const meta = path.join(base, d, 'METADATA.pb');
      if (!fs.existsSync(meta)) continue;
      const texto = fs.readFileSync(meta, 'utf8');
      const uno = (k) => ((texto.match(new RegExp(`^${k}: "([^"]*)"`, 'm')) || [])[1] || '');
      const cats = [...texto.matchAll(/^category: "([^"]*)"/gm)].map((m) => categorias[m[1].toLowerCase().replace('_', '')] || '').join('');
      const f = [];
      for (const bloque of texto.split(/^fonts \{/m).slice(1)) {
        const estilo = (bloque.match(/style: "([^"]*)"/) || [])[1];
        const archivo = (bloque.match(/filename: "([^"]*)"/) || [])[1];
        const peso = Number((bloque.match(/weight: (\d+)/) || [])[1] || 400);
        if (estilo !== 'normal' || !archivo) continue;
        const eje = texto.match(/axes \{\s*tag: "wght"\s*min_value: ([\d.]+)\s*max_value: ([\d.]+)/);
        const bytes = fs.readFileSync(path.join(base, d, archivo));
        f.push([archivo, blob(bytes), eje ? Number(eje[1]) : peso, eje ? Number(eje[2]) : peso]);
      }
      const licencia = fs.readdirSync(path.join(base, d)).find((n) => /^(OFL|LICENSE|UFL)/i.test(n) && n.endsWith('.txt'));
      if (!licencia || !f.length) continue;
      out.push({ n: uno('name'), c: cats, l, d, a: uno('designer'), x: /subsets: "latin-ext"/.test(texto),
        lic: [licencia, blob(fs.readFileSync(path.join(base, d, licencia)))], f });
    }
  }
  return out;
}

// gzip with the member name, as the program reads it.
function gzipNombrado(nombre, datos) {
  const cuerpo = zlib.deflateRawSync(datos, { level: 9 });
  const cab = Buffer.concat([Buffer.from([0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 2, 3]), Buffer.from(nombre + '\0', 'latin1')]);
  const cola = Buffer.alloc(8);
  cola.writeUInt32LE(crc32(datos) >>> 0, 0);
  cola.writeUInt32LE(datos.length >>> 0, 4);
  return Buffer.concat([cab, cuerpo, cola]);
}

function crc32(b) {
  let c = ~0;
  for (const x of b) {
    c ^= x;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c;
}

const google = argumento('--google');
const principal = google
  ? { commit: argumento('--commit'), familias: deRepositorio(google) }
  : { commit: crypto.createHash('sha1').update(fs.readFileSync(path.join(__dirname, 'fuentes', 'package-lock.json'))).digest('hex'), familias: [] };
const extras = { familias: [...deFontsource(), ...deTexGyre()].sort((a, b) => a.n.localeCompare(b.n)) };
fs.mkdirSync(salida, { recursive: true });
fs.writeFileSync(path.join(salida, 'extras.json'), JSON.stringify(extras, null, 1) + '\n');
fs.writeFileSync(path.join(salida, 'fuentes_catalogo.json.gz'), gzipNombrado('fuentes_catalogo.json', Buffer.from(JSON.stringify(principal))));
console.log(`${principal.familias.length} familias en la lista principal, ${extras.familias.length} llevadas`);
