// The two dictionaries stay twins, and every message the program's services
// can send to the window has its translation in both.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('../lib/paths');
const { leer, hacerTraductor } = require('../lib/diccionarios');

const en = leer('en');
const pt = leer('pt');

test('en and pt hold the same texts and patterns in the same order', () => {
  assert.deepEqual(Object.keys(pt.textos), Object.keys(en.textos));
  assert.deepEqual(pt.patrones.map((p) => p[0]), en.patrones.map((p) => p[0]));
  for (const d of [en, pt]) {
    for (const [k, v] of Object.entries(d.textos)) assert.ok(v.trim(), 'empty translation of ' + k);
    for (const p of d.patrones) assert.equal(p.length, 2);
  }
});

test('a translated pattern uses only the placeholders of its Spanish one', () => {
  const names = (s) => s.match(/\{[a-z]+\}/g) || [];
  for (const d of [en, pt]) {
    for (const [es, tr] of d.patrones) {
      const have = names(es);
      for (const n of names(tr)) assert.ok(have.includes(n), es + ' → ' + tr);
      // The number, when there is one, is never dropped.
      if (have.includes('{n}')) assert.ok(tr.includes('{n}'), tr);
    }
  }
});

// Messages as the C++ code writes them, with Go verbs.
function mensajes() {
  const out = new Set();
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.(cpp|h)$/.test(e.name)) {
        const src = fs.readFileSync(p, 'utf8');
        const re = /\b(?:Errorf|fail|Error)\("((?:[^"\\]|\\.)*)"/g;
        let m;
        while ((m = re.exec(src)) !== null) out.add(m[1]);
      }
    }
  };
  walk(path.join(root, 'internal', 'studio'));
  return [...out];
}
// Words of the system and of the libraries, never shown as a sentence of
// ours, and the console tool's usage lines, which go to the terminal.
const AJENOS = /^(open|close|stat|write|rename|context canceled|%s: %w: %s|ffmpeg: %w: %s|open %s: .*|png: .*|uso: brenk .*)$/;

// A message filled with sample values, the way the program sends it.
function muestra(fmt) {
  let i = 0;
  return fmt
    .replace(/\\"/g, '"')
    .replace(/%w/g, () => 'clip no encontrado')
    .replace(/%[-+ 0#]*[0-9]*(\.[0-9]+)?[dfg]/g, () => String(3 + i++))
    .replace(/%[sqv]/g, () => 'valor')
    .replace(/%%/g, '%');
}

test('every message of the services has a translation', () => {
  const list = mensajes().filter((m) => /[A-Za-z]/.test(m) && !AJENOS.test(m));
  assert.ok(list.length > 50, 'found only ' + list.length + ' messages');
  for (const d of [en, pt]) {
    const tr = hacerTraductor(d);
    const faltan = list.filter((m) => tr.traducir(muestra(m)) === null);
    assert.deepEqual(faltan, [], 'messages without a translation');
  }
});
