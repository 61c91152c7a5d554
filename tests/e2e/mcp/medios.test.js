// The layer and subtitle tools of `brenk mcp` under the official MCP client:
// the layer states of a project, and subtitles as a background job over the
// fake speech recogniser, followed with «trabajo».
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const bin = process.env.TOLVANE_BIN_DIR || path.join(__dirname, '../../../build/bin');
const fakes = path.join(bin, '..', 'fakes');

// A work folder with a video that sounds, and the client on brenk mcp.
async function conectar(env) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-mcp-medios-'));
  const ws = path.join(root, 'trabajo');
  const videos = path.join(ws, 'Videos importados');
  fs.mkdirSync(videos, { recursive: true });
  const r = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=160x120:r=10:d=2',
    '-f', 'lavfi', '-i', 'sine=frequency=300:duration=2', '-shortest', '-c:v', 'libx264', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', path.join(videos, 'v.mp4')]);
  assert.equal(r.status, 0, String(r.stderr));
  const model = path.join(root, 'ggml-test.bin');
  fs.writeFileSync(model, 'modelo');
  const base = { ...process.env, BRENK_HOME: path.join(root, 'datos'), BRENK_WORKSPACE: ws, HOME: root };
  for (const k of ['BRENK_WHISPER', 'BRENK_WHISPER_MODEL', 'FAKE_WHISPER_MODO']) delete base[k];
  base.BRENK_WHISPER_DIR = path.join(root, 'sin-whisper');
  const transport = new StdioClientTransport({
    command: path.join(bin, 'brenk'),
    args: ['mcp'],
    env: { ...base, ...env(model) },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'prueba', version: '1.0.0' });
  await client.connect(transport);
  return { root, client };
}

const texto = (res) => JSON.parse(res.content[res.content.length - 1].text);

async function proyecto(client) {
  const nuevo = await client.callTool({
    name: 'proyecto_nuevo', arguments: { nombre: 'Voz', archivos: ['Videos importados/v.mp4'] },
  });
  assert.equal(nuevo.isError, false, nuevo.content[0].text);
  return texto(nuevo).id;
}

test('capas of a project without layers answers at once and without a note', async () => {
  const { root, client } = await conectar(() => ({}));
  try {
    const id = await proyecto(client);
    const capas = await client.callTool({ name: 'capas', arguments: { proyecto: id, esperar: 0 } });
    assert.equal(capas.isError, false);
    assert.deepEqual(texto(capas), { con_error: [], listas: 0, pendientes: [], total: 0 });
  } finally {
    await client.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('without the recogniser the subtitle tool says so and starts no job', async () => {
  const { root, client } = await conectar(() => ({}));
  try {
    const id = await proyecto(client);
    const subs = await client.callTool({ name: 'subtitulos', arguments: { proyecto: id } });
    assert.equal(subs.isError, true);
    assert.equal(texto(subs).error,
      'falta whisper.cpp: el usuario lo instala en Brenk, en Tu equipo > Subtítulos automáticos');
    const lista = await client.callTool({ name: 'trabajo', arguments: {} });
    assert.deepEqual(texto(lista), []);
  } finally {
    await client.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('subtitles run as a job that «trabajo» follows to its answer', async () => {
  const { root, client } = await conectar((model) => ({
    BRENK_WHISPER: path.join(fakes, 'whisper-cli'),
    BRENK_WHISPER_MODEL: model,
    FAKE_WHISPER_TEXTO: 'hola a todos',
    FAKE_WHISPER_MODO: 'lento',
    FAKE_WHISPER_RTF: '1.5',
  }));
  try {
    const id = await proyecto(client);
    const subs = await client.callTool({ name: 'subtitulos', arguments: { proyecto: id, esperar: 0, resaltar: 'no' } });
    assert.equal(subs.isError, false, subs.content[0].text);
    const job = texto(subs);
    assert.equal(job.estado, 'en_curso');
    assert.equal(job.titulo, 'Subtítulos de ' + id);
    let fin = job;
    let subio = false;
    for (let i = 0; i < 100 && fin.estado === 'en_curso'; i++) {
      const visto = fin.avance;
      fin = texto(await client.callTool({ name: 'trabajo', arguments: { id: job.trabajo, esperar: 0.5 } }));
      if (fin.avance > visto) subio = true;
    }
    assert.equal(fin.estado, 'listo', JSON.stringify(fin));
    assert.equal(fin.avance, 1);
    assert.equal(fin.resultado.ok, true);
    assert.equal(fin.resultado.pista, 'Subtítulos');
    assert.ok(fin.resultado.frases >= 1);
    assert.ok(subio, 'the progress never rose');
    // «resaltar» "no" left the phrases without the highlighted word.
    const vista = texto(await client.callTool({ name: 'proyecto_ver', arguments: { id } }));
    assert.equal(vista.textos.length, fin.resultado.frases, JSON.stringify(vista));
    assert.ok(vista.textos.every((t) => !t.highlight), JSON.stringify(vista.textos));
  } finally {
    await client.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
