// The system check's pure part: its rows in their groups, each group's
// state and the rows that count for the summary.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const equipo = require(path.join(web, 'js', 'equipo.js'));

test('check rows go to their groups; unknown keys to "Otros"', () => {
  const rows = [
    { key: 'otra', status: 'ok' }, { key: 'ffmpeg', status: 'ok' }, { key: 'whisper', status: 'missing' },
    { key: 'claude', status: 'missing' }, { key: 'bash', status: 'missing' },
  ];
  const g = equipo.agrupar(rows);
  assert.deepEqual(g.map((x) => x.g.t), ['Lo esencial', 'Para trabajar con Claude', 'Subtítulos automáticos', 'Otros']);
  assert.deepEqual(g[3].rows.map((r) => r.key), ['otra']);
  const cases = [
    [g[0], 'Listo'],
    [g[1], 'Faltan 2'],
    [g[2], 'Sin instalar'],
  ];
  for (const [x, want] of cases) assert.equal(equipo.estadoGrupo(x.g, x.rows), want);
  assert.equal(equipo.estadoGrupo(g[1].g, [{ status: 'missing' }]), 'Falta 1');
  assert.equal(equipo.estadoGrupo(g[1].g, [{ status: 'warn' }, { status: 'ok' }]), 'Revisar');
  assert.equal(equipo.estadoGrupo(g[1].g, [{ status: 'missing', fixing: true }]), 'Instalando');
  // The summary counts the rows of groups that are not optional ("Otros" included).
  assert.deepEqual(equipo.filasNecesarias(rows).map((r) => r.key), ['ffmpeg', 'claude', 'bash', 'otra']);
});
