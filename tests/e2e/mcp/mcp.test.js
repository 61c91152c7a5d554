// The console tool's stdio tool server, driven by the official MCP client
// library: it starts the built `brenk mcp` on a work folder of its own.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const bin = process.env.TOLVANE_BIN_DIR || path.join(__dirname, '../../../build/bin');

const orden = [
  'guia', 'estado', 'proyecto_ver', 'proyecto_nuevo', 'proyecto_ops', 'proyecto_deshacer', 'fotograma',
  'fotogramas', 'capas', 'medios', 'info', 'escenas', 'estilos', 'fuentes', 'fuente_en_estilo', 'componente',
  'narrar', 'extraer_audio', 'mejorar_voz', 'exportar', 'subtitulos', 'textos_dinamicos', 'trabajo',
  'trabajo_cancelar',
];

function taller() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-mcp-'));
  const ws = path.join(root, 'trabajo');
  const videos = path.join(ws, 'Videos importados');
  fs.mkdirSync(videos, { recursive: true });
  const r = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=160x120:r=10:d=3',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', path.join(videos, 'v.mp4')]);
  assert.equal(r.status, 0, String(r.stderr));
  return { root, ws };
}

const texto = (res) => JSON.parse(res.content[0].text);

test('a client nobody here wrote lists, reads and edits through brenk mcp', async () => {
  const { root, ws } = taller();
  const transport = new StdioClientTransport({
    command: path.join(bin, 'brenk'),
    args: ['mcp'],
    env: { ...process.env, BRENK_HOME: path.join(root, 'datos'), BRENK_WORKSPACE: ws, HOME: root },
    stderr: 'pipe',
  });
  let negociada = '';
  transport.setProtocolVersion = (v) => { negociada = v; };
  const client = new Client({ name: 'prueba', version: '1.0.0' });
  try {
    await client.connect(transport);
    assert.equal(negociada, '2025-06-18');
    assert.equal(client.getServerVersion().name, 'tolvane');
    assert.equal(client.getServerVersion().version, '6.2.0');

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), orden);
    const tool = (n) => tools.find((t) => t.name === n);
    assert.equal(tool('proyecto_ver').annotations.readOnlyHint, true);
    assert.equal(tool('proyecto_ops').annotations, undefined);
    assert.equal(tool('proyecto_ops').inputSchema.properties.ops.items.type, 'object');
    assert.deepEqual(tool('proyecto_ops').inputSchema.required, ['id', 'ops']);
    assert.equal(tool('proyecto_nuevo').inputSchema.properties.archivos.items.type, 'string');

    const estado = await client.callTool({ name: 'estado', arguments: {} });
    assert.equal(estado.isError, false);
    assert.equal(texto(estado).estado.version, '6.2.0');
    assert.equal(texto(estado).estado.espacio, ws);

    const nuevo = await client.callTool({
      name: 'proyecto_nuevo',
      arguments: { nombre: 'Uno', archivos: ['Videos importados/v.mp4', 'Videos importados/v.mp4', 7, '  '] },
    });
    assert.equal(nuevo.isError, false, nuevo.content[0].text);
    const vista = texto(nuevo);
    assert.equal(vista.clips.length, 2);

    const ops = await client.callTool({
      name: 'proyecto_ops',
      arguments: { id: vista.id, rev: vista.rev, ops: [{ op: 'trim_clip', id: 'c1', in: 0, out: 1.5 }] },
    });
    assert.equal(ops.isError, false, ops.content[0].text);
    const cambios = texto(ops);
    assert.deepEqual(Object.keys(cambios.cambiados), ['clips']);
    assert.deepEqual(cambios.cambiados.clips.map((c) => c.id), ['c1']);
    assert.equal(cambios.duracion, 4.5);
    assert.equal(cambios.duracion_antes, 6);
    assert.equal(cambios.rev, vista.rev + 1);

    const falta = await client.callTool({ name: 'proyecto_ver', arguments: {} });
    assert.equal(falta.isError, true);
    assert.equal(falta.content[0].text, '{\n  "error": "falta «id»"\n}');
    assert.deepEqual(texto(falta), { error: 'falta «id»' });
  } finally {
    await client.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
