// The page's translator over a dictionary: exact texts, patterns, the splits
// at ": " and " · ", white space, and the limits that keep it cheap.
const test = require('node:test');
const assert = require('node:assert/strict');
const { traductor, hacerTraductor } = require('../lib/diccionarios');

const en = traductor('en');
const pt = traductor('pt');

test('exact texts and patterns of the real dictionaries', () => {
  const cases = [
    [en, 'Ajustes', 'Settings'],
    [en, 'Importando 12 archivos…', 'Importing 12 files…'],
    [pt, 'Importando 12 archivos…', 'Importando 12 arquivos…'],
    [en, '1.234 archivos importados', '1.234 files imported'],
    [en, '-3 archivos importados', '-3 files imported'],
    [en, 'Faltan 3', '3 missing'],
    [en, 'el proyecto cambió mientras editabas (rev 7, esperabas 5); recárgalo',
      'the project changed while you were editing (rev 7, you expected 5); reload it'],
    // A captured text is itself translated when the dictionary holds it.
    [en, 'operación 2 (add_clip): clip no encontrado', 'operation 2 (add_clip): clip not found'],
    [en, 'Sigue con: Tu equipo', 'Next: Your computer'],
  ];
  for (const [tr, es, want] of cases) assert.equal(tr.traducir(es), want, es);
});

test('a pattern number is digits, points and commas only', () => {
  assert.equal(en.traducir('muchos archivos importados'), null);
  assert.equal(en.traducir('12 archivos importados ya'), null);
});

test('white space is kept around and folded inside', () => {
  assert.equal(en.traducir('  Ajustes\n'), '  Settings\n');
  assert.equal(en.traducir('Ajustes   guardados'), 'Settings saved');
  assert.equal(en.traducir('Importando\n 4 archivos…'), 'Importing 4 files…');
});

test('the parts around ": " and " · " translate on their own', () => {
  const tr = hacerTraductor({
    textos: { 'Sesión iniciada': 'Signed in', 'cuenta de Claude': 'Claude account', 'Error': 'Error' },
    patrones: [['{n} clips', '{n} clips'], ['Faltan {n}', '{n} missing']],
  });
  const cases = [
    ['Sesión iniciada · ana@example.com · cuenta de Claude', 'Signed in · ana@example.com · Claude account'],
    ['Error: Faltan 2', 'Error: 2 missing'],
    ['nada: Faltan 2', 'nada: 2 missing'],
    ['nada: nadie', null],
    [': Faltan 2', null],  // the separator must come after the first letter
    ['a · b', null],
  ];
  for (const [es, want] of cases) assert.equal(tr.traducir(es), want, es);
});

test('texts without a Latin letter are left alone', () => {
  const tr = hacerTraductor({ textos: { '12:30': 'x', '—': 'y', '': 'z' }, patrones: [] });
  for (const s of ['', '12:30', '—', '   ', '日本語']) assert.equal(tr.traducir(s), null, s);
});

test('long bodies skip the patterns but keep the exact entry and the splits', () => {
  const largo = 'a'.repeat(400);
  const tr = hacerTraductor({
    textos: { [largo]: 'largo', 'Aviso': 'Notice' },
    patrones: [['{a} fin', '{a} end']],
  });
  assert.equal(tr.traducir(largo), 'largo');
  assert.equal(tr.traducir('b'.repeat(396) + ' fin'), null);
  assert.equal(tr.traducir('b'.repeat(395) + ' fin'), 'b'.repeat(395) + ' end');
  assert.equal(tr.traducir('Aviso: ' + 'c'.repeat(500)), 'Notice: ' + 'c'.repeat(500));
});

test('misses are remembered up to their limit', () => {
  const tr = hacerTraductor({ textos: {}, patrones: [['{n} veces', '{n} times']] });
  for (let i = 0; i < 3000; i++) tr.traducir('texto ' + i);
  assert.equal(tr.fallos(), 3000);
  tr.traducir('texto 3000');
  assert.equal(tr.fallos(), 1);
  assert.equal(tr.traducir('texto 3000'), null);
  assert.equal(tr.traducir('5 veces'), '5 times');
});

test('a placeholder without a value stays as written', () => {
  const tr = hacerTraductor({ textos: {}, patrones: [['hola {a}', 'hi {a} {b}']] });
  assert.equal(tr.traducir('hola mundo'), 'hi mundo {b}');
});
