// Every icon the scripts and the frame name is a symbol of the frame's sprite:
// a missing one draws an empty box.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { web } = require('../lib/paths');

test('every icon named in web/ has its symbol in the sprite of index.html', () => {
  const html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  const sprite = new Set([...html.matchAll(/<symbol id="i-([a-z0-9-]+)"/g)].map((m) => m[1]));
  assert.ok(sprite.size > 10);
  const named = new Map();
  const note = (name, where) => { if (!named.has(name)) named.set(name, where); };
  const files = ['index.html', ...fs.readdirSync(path.join(web, 'js'), { recursive: true }).filter((f) => f.endsWith('.js')).map((f) => 'js/' + f)];
  for (const f of files) {
    const src = fs.readFileSync(path.join(web, f), 'utf8');
    for (const m of src.matchAll(/href="#i-([a-z0-9-]+)"/g)) note(m[1], f);
    // icon('x'), icon(cond ? 'x' : 'y'), and the records' icon: 'x' / icono: 'x'.
    for (const m of src.matchAll(/\bicon\(([^()]*)\)/g)) for (const q of m[1].matchAll(/'([a-z0-9-]+)'/g)) note(q[1], f);
    for (const m of src.matchAll(/\bicono?: *'([a-z0-9-]+)'/g)) note(m[1], f);
  }
  assert.ok(named.size > 10);
  const missing = [...named].filter(([n]) => !sprite.has(n)).map(([n, f]) => n + ' (' + f + ')');
  assert.deepEqual(missing, []);
});
