// The comparison of the script test: what the program's tables hold against
// what the page has, catalogue by catalogue. Each entry on one side only,
// and each entry whose values differ, is one line of the answer.
const fs = require('node:fs');
const path = require('node:path');
const { web } = require('../lib/paths');

// "<what>: «x» in the program, not in the page" and the other way round.
function unoSolo(what, programa, pagina, out) {
  const a = new Set(programa), b = new Set(pagina);
  for (const x of a) if (!b.has(x)) out.push(`${what}: «${x}» in the program, not in the page`);
  for (const x of b) if (!a.has(x)) out.push(`${what}: «${x}» in the page, not in the program`);
}

function numeros(look) {
  const o = {};
  for (const [k, v] of Object.entries(look || {})) if (typeof v === 'number' && v !== 0) o[k] = v;
  return JSON.stringify(Object.keys(o).sort().map((k) => [k, o[k]]));
}

// The page's side, from its own scripts: the catalogue as it loads it (the
// tools panel's looks are built from it), the look fields of its sliders,
// the transitions its preview draws, the operation names it sends, and the
// clip fields its timing module reads (the same changes as the program's).
function laPagina(catalogo, programa) {
  const H = require(path.join(web, 'js', 'herramientas.js'));
  const R = require(path.join(web, 'js', 'ritmo.js'));
  const scripts = fs.readdirSync(path.join(web, 'js'), { recursive: true }).filter((f) => f.endsWith('.js'))
    .map((f) => fs.readFileSync(path.join(web, 'js', f), 'utf8'));
  const player = fs.readFileSync(path.join(web, 'js', 'player.js'), 'utf8');
  const dibujo = /function dibujarTransicion\([^)]*\) \{([\s\S]*?)\n {2}\}\n/.exec(player);
  const dibujadas = dibujo ? [...dibujo[1].matchAll(/case '([a-z]+)':/g)].map((m) => m[1]) : [];
  if (dibujo && /\bdefault:/.test(dibujo[1])) dibujadas.push('fade');
  const enviadas = new Set();
  const forma = /'((?:add|set|remove|insert|move|trim|cut|replace|freeze)_[a-z_]+|split)'/g;
  for (const s of scripts) for (const m of s.matchAll(forma)) enviadas.add(m[1]);
  return {
    looks: Object.keys(H.LOOKS).map((k) => ({ key: k, label: H.LOOKS[k][0], look: H.lookDePreset(k) })),
    lookFields: H.LOOK_FIELDS,
    transitions: catalogo.transitions,
    drawnTransitions: dibujadas,
    ops: catalogo.ops,
    sentOps: [...enviadas],
    timingFields: camposDelRitmo(R, programa.timing.clips),
  };
}

// The clip fields whose change (numbers +0.5, flags flipped, an object's
// members one by one) moves the page's length or source times.
function camposDelRitmo(R, clips) {
  const campos = [];
  const medir = (c, d) => [R.Dur(c), ...[0, 0.3, 0.7, 1].map((f) => R.srcAt(c, d * f))];
  const cambio = (v) => (typeof v === 'boolean' ? !v : typeof v === 'number' ? v + 0.5 : undefined);
  const difiere = (a, b) => a.some((x, i) => Number.isNaN(x) !== Number.isNaN(b[i]) || Math.abs(x - b[i]) > 1e-9);
  for (const c of clips) {
    const d = R.Dur(c);
    const base = medir(c, d);
    const probar = (nombre, c2) => { if (difiere(base, medir(c2, d)) && !campos.includes(nombre)) campos.push(nombre); };
    for (const [k, v] of Object.entries(c)) {
      if (cambio(v) !== undefined) probar(k, { ...c, [k]: cambio(v) });
      else if (v && typeof v === 'object' && !Array.isArray(v)) {
        for (const [m, mv] of Object.entries(v)) {
          if (cambio(mv) !== undefined) probar(`${k}.${m}`, { ...c, [k]: { ...v, [m]: cambio(mv) } });
        }
      }
    }
  }
  return campos;
}

function diferencias(programa, pagina) {
  const out = [];
  unoSolo('look', programa.looks.map((l) => l.key), pagina.looks.map((l) => l.key), out);
  for (const l of pagina.looks) {
    const p = programa.looks.find((x) => x.key === l.key);
    if (!p) continue;
    if (p.label !== l.label) out.push(`look «${l.key}»: the page calls it «${l.label}», the program «${p.label}»`);
    if (numeros(p.stored) !== numeros(l.look)) out.push(`look «${l.key}»: the page's preset saves other numbers than the program stores`);
  }
  unoSolo('look field', programa.lookFields, pagina.lookFields, out);

  unoSolo('transition', programa.transitions.map((t) => t.kind), pagina.transitions.map((t) => t.kind), out);
  for (const t of programa.transitions) {
    if (!t.drawn) out.push(`transition «${t.kind}»: the export does not draw it`);
    if (t.labelSelects !== t.kind) out.push(`transition «${t.kind}»: its name «${t.label}» selects «${t.labelSelects}»`);
    const p = pagina.transitions.find((x) => x.kind === t.kind);
    if (p && p.label !== t.label) out.push(`transition «${t.kind}»: the page calls it «${p.label}», the program «${t.label}»`);
  }
  unoSolo('transition the preview draws', programa.transitions.map((t) => t.kind), pagina.drawnTransitions, out);

  unoSolo('operation', programa.ops.map((o) => o.name), pagina.ops.map((o) => o.name), out);
  for (const o of pagina.ops) {
    const p = programa.ops.find((x) => x.name === o.name);
    if (p && (p.label !== o.label || p.clip !== o.clip)) out.push(`operation «${o.name}»: the page's label or clip flag differs`);
  }
  const nombres = new Set(programa.ops.map((o) => o.name));
  for (const n of pagina.sentOps) if (!nombres.has(n)) out.push(`operation «${n}»: the page sends it, the program has no such operation`);

  unoSolo('clip timing field', programa.timing.fields, pagina.timingFields, out);
  return out;
}

module.exports = { diferencias, laPagina };
