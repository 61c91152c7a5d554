// The page against the program's one table of each catalogue: the looks,
// the transitions, the edit operations and the clip fields timing reads.
// The program prints its tables and the script the page loads; the page's
// side is what its own scripts make of that script, draw and send.
const test = require('node:test');
const assert = require('node:assert/strict');
const C = require('../lib/catalogos');
const { diferencias, laPagina } = require('./comparar');

const programa = C.tablas();
const catalogo = C.instalar();
const pagina = laPagina(catalogo, programa);
const copia = (x) => JSON.parse(JSON.stringify(x));

test('each catalogue: the page has every entry of the program and no other', () => {
  assert.ok(programa.looks.length >= 14 && programa.transitions.length >= 8 && programa.ops.length >= 33);
  assert.ok(pagina.drawnTransitions.length > 1, 'the preview draws no transition: dibujarTransicion not found');
  assert.ok(pagina.sentOps.length > 10, 'no operation names found in the page');
  assert.ok(programa.timing.fields.length >= 5);
  assert.deepEqual(diferencias(programa, pagina), []);
});

test('an entry on one side only, or with other values, is a difference', () => {
  const casos = [
    ['the program gains a look', (p) => p.looks.push({ key: 'oro', label: 'Oro', stored: { temp: 1 } }), null, /look: «oro» in the program/],
    ['the page gains a look', null, (q) => q.looks.push({ key: 'oro', label: 'Oro', look: {} }), /look: «oro» in the page/],
    ['a preset saves other numbers', null, (q) => { q.looks[1].look = { preset: q.looks[1].key, temp: 0.25 }; }, /saves other numbers/],
    ['the program gains a look field', (p) => p.lookFields.push('hue'), null, /look field: «hue» in the program/],
    ['the program gains a transition', (p) => p.transitions.push({ kind: 'wipeup', label: 'Barrido arriba', drawn: true, labelSelects: 'wipeup' }), null,
      /transition: «wipeup» in the program[\s\S]*transition the preview draws: «wipeup» in the program/],
    ['the preview stops drawing one', null, (q) => { q.drawnTransitions = q.drawnTransitions.filter((k) => k !== 'puntos'); },
      /transition the preview draws: «puntos» in the program/],
    ['the page renames a transition', null, (q) => { q.transitions[0] = { ...q.transitions[0], label: 'Otro' }; }, /the page calls it «Otro»/],
    ['the program gains an operation', (p) => p.ops.push({ name: 'add_note', label: 'agregar una nota', clip: false }), null, /operation: «add_note» in the program/],
    ['the page sends an unknown operation', null, (q) => q.sentOps.push('set_nada'), /«set_nada»: the page sends it/],
    ['the program times a new clip field', (p) => p.timing.fields.push('curva'), null, /clip timing field: «curva» in the program/],
    ['the page times a new clip field', null, (q) => q.timingFields.push('curva'), /clip timing field: «curva» in the page/],
  ];
  for (const [nombre, alPrograma, aLaPagina, want] of casos) {
    const p = copia(programa), q = copia(pagina);
    if (alPrograma) alPrograma(p);
    if (aLaPagina) aLaPagina(q);
    const d = diferencias(p, q);
    assert.match(d.join('\n'), want, nombre);
  }
});

test('the page loads the catalogue the route serves and builds its looks from it', () => {
  assert.deepEqual(catalogo.looks.map((l) => l.key), programa.looks.map((l) => l.key));
  assert.equal(catalogo.looks[0].key, 'natural');
  assert.deepEqual(catalogo.looks[0].look, {});
  const frio = catalogo.looks.find((l) => l.key === 'frio');
  assert.deepEqual(frio, { key: 'frio', label: 'Frío', look: { saturation: -0.05, temp: -0.5 } });
  assert.ok(!/<\/script/i.test(programa.script), 'the script could not stand inside a script element');
});
