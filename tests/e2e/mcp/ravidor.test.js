// The chat connector brenk-ravidor: the protocol's refusals as raw lines
// through a pipe, then the official MCP client library against a loopback
// stand-in of the code-mode route and against the real desktop program.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const Ajv = require('ajv');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { startTolvane } = require('../lib/tolvane');
const { bin } = require('../lib/paths');
const { freePort, until } = require('../lib/util');

const conector = path.join(bin, 'brenk-ravidor');
const codigo = '0123456789abcdef0123';
const revision = 'abcdefabcdefabcdef01';
const revisa = 'Revisa los argumentos y el permiso. Consulta herramientas_brenk.';
const abrePrueba = 'Abre Tolvane · Prueba RaviDOR y copia una conexión vigente.';
const cinco = ['consultar_naranja', 'proponer_frase', 'herramientas_brenk', 'usar_brenk', 'ai_film'];

function carpeta() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-ravidor-'));
  return {
    dir,
    env: (port) => ({
      ...process.env,
      HOME: dir,
      XDG_CONFIG_HOME: path.join(dir, 'config'),
      XDG_DATA_HOME: path.join(dir, 'share'),
      BRENK_HOME: path.join(dir, 'datos'),
      BRENK_PORT: String(port),
    }),
    quitar: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// Writes the lines to a fresh connector and reads every answer until it exits.
function crudo(lines, env) {
  return new Promise((resolve, reject) => {
    const p = spawn(conector, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    p.stdout.on('data', (b) => { out += b; });
    p.on('error', reject);
    p.on('exit', (code) => resolve({ code, answers: out.split('\n').filter(Boolean).map((l) => JSON.parse(l)) }));
    p.stdin.on('error', () => {});
    p.stdin.end(lines.join('\n') + '\n');
  });
}

const init = (v, id = 1) => JSON.stringify({ jsonrpc: '2.0', id, method: 'initialize', params: { protocolVersion: v } });
const listo = JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' });

test('the protocol: handshake, refusals and the line limit', async () => {
  const c = carpeta();
  try {
    const env = c.env(await freePort());
    const r = await crudo([
      JSON.stringify({ jsonrpc: '2.0', id: 'p', method: 'ping' }),
      JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/list' }),
      '',
      '   ',
      JSON.stringify({ jsonrpc: '1.0', id: 3, method: 'ping' }),
      JSON.stringify({ jsonrpc: '2.0', id: 4, method: '' }),
      init('2024-11-05', 5),
      JSON.stringify({ jsonrpc: '2.0', id: 6, method: 'tools/list' }),
      init('2024-11-05', 7),
      listo,
      JSON.stringify({ jsonrpc: '2.0', id: { a: [1, 2] }, method: 'tools/list' }),
      JSON.stringify({ jsonrpc: '2.0', id: null, method: 'resources/list' }),
      JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'ping' }),
    ], env);
    assert.equal(r.code, 0);
    const [ping, antes, vacia, blancos, version, sinMetodo, hola, sinListo, otraVez, lista, otro, ping2] = r.answers;
    assert.equal(r.answers.length, 12);
    assert.deepEqual(ping, { jsonrpc: '2.0', id: 'p', result: {} });
    assert.deepEqual(antes.error, { code: -32002, message: 'Falta completar la conexión.' });
    for (const e of [vacia, blancos]) assert.deepEqual(e, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'JSON inválido' } });
    assert.deepEqual(version, { jsonrpc: '2.0', id: 3, error: { code: -32600, message: 'Solicitud inválida' } });
    assert.equal(sinMetodo.error.code, -32600);
    assert.equal(hola.result.protocolVersion, '2024-11-05');
    assert.deepEqual(hola.result.capabilities, { tools: {} });
    assert.deepEqual(hola.result.serverInfo, { name: 'tolvane', version: '1.0.0' });
    assert.match(hola.result.instructions, /^Usa estado para conocer el taller de Tolvane/);
    assert.equal(sinListo.error.code, -32002);
    assert.equal(otraVez.id, 7);
    assert.equal(otraVez.error.code, -32002);
    assert.deepEqual(lista.id, { a: [1, 2] });
    assert.equal(lista.result.tools.length, 36);
    assert.deepEqual(otro, { jsonrpc: '2.0', id: null, error: { code: -32601, message: 'Método no disponible' } });
    assert.deepEqual(ping2.result, {});

    // A version not among the four gets the newest; initialize without one waits.
    const v = await crudo([JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {} }), init('1999-01-01', 2)], env);
    assert.equal(v.answers[0].error.code, -32002);
    assert.equal(v.answers[1].result.protocolVersion, '2025-11-25');

    // A line over 1 MiB ends the program, and nothing after it is answered.
    const largo = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping', params: { x: 'a'.repeat(1048576) } });
    const fin = await crudo([JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'ping' }), largo, JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'ping' })], env);
    assert.equal(fin.code, 0);
    assert.deepEqual(fin.answers.map((a) => a.id), [0]);
    // Just under the limit is an ordinary line.
    const justo = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping', params: { x: '' } });
    const cabe = justo.replace('"x":""', '"x":"' + 'a'.repeat(1048576 - justo.length) + '"');
    assert.equal(cabe.length, 1048576);
    const ok = await crudo([cabe, JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'ping' })], env);
    assert.deepEqual(ok.answers.map((a) => a.id), [1, 2]);
  } finally {
    c.quitar();
  }
});

// The code-mode route of the desktop program, stood in for: every request is
// noted, and the answer is the next one queued.
async function sustituto() {
  const notas = [];
  const cola = [];
  const srv = http.createServer((req, res) => {
    let body = '';
    req.on('data', (b) => { body += b; });
    req.on('end', () => {
      notas.push({ method: req.method, url: req.url, headers: req.headers, body });
      const a = cola.shift() || { status: 200, body: '{"ok":true}' };
      res.writeHead(a.status, { 'Content-Type': 'application/json' });
      res.end(a.body);
    });
  });
  const port = await freePort();
  await new Promise((r) => srv.listen(port, '127.0.0.1', r));
  return { port, notas, cola, cerrar: () => new Promise((r) => srv.close(r)) };
}

async function cliente(env) {
  const transport = new StdioClientTransport({ command: conector, args: [], env, stderr: 'inherit' });
  const client = new Client({ name: 'prueba', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

const texto = (res) => res.content[0].text;

test('code mode through the MCP client, against a stand-in of the desktop route', async () => {
  const c = carpeta();
  const s = await sustituto();
  const client = await cliente(c.env(s.port));
  try {
    assert.equal(client.getServerVersion().name, 'tolvane');
    const { tools } = await client.listTools();
    assert.equal(tools.length, 36);
    assert.deepEqual(tools.slice(0, 5).map((t) => t.name), cinco);
    for (const t of tools) assert.ok(!(t.inputSchema.required || []).includes('codigo'), t.name);
    const tool = (n) => tools.find((t) => t.name === n);
    assert.equal(tool('proponer_frase').inputSchema.properties.codigo.description,
      'Solo para el modo temporal antiguo. Omite este campo en la conexión permanente.');
    assert.deepEqual(tool('proponer_frase').inputSchema.required, ['revision', 'numero', 'linea', 'enfasis']);
    assert.deepEqual(tool('usar_brenk').annotations,
      { readOnlyHint: false, destructiveHint: false, openWorldHint: false, idempotentHint: false });
    assert.equal(tool('consultar_naranja').annotations.idempotentHint, true);

    // Answered here, with the desktop program nowhere.
    const ayuda = await client.callTool({ name: 'herramientas_brenk', arguments: {} });
    assert.equal(ayuda.isError, false);
    const guia = JSON.parse(texto(ayuda));
    assert.deepEqual(guia.herramientas, tools.map((t) => t.name));
    assert.equal(Object.keys(guia.controles_naranja).length, 13);
    assert.match(guia.controles_naranja.ir_a_frase, /numero del 1 al 12/);
    assert.equal(s.notas.length, 0);

    // Refused by the connector itself: nothing reaches the route.
    const refusals = [
      ['consultar_naranja', { codigo, pelicula: 'Brenk-Plaza' }],
      ['consultar_naranja', { codigo: codigo.toUpperCase() }],
      ['proponer_frase', { codigo, revision, numero: 13, linea: 'Hola', enfasis: '' }],
      ['proponer_frase', { codigo, revision, numero: 2, linea: 'a'.repeat(127), enfasis: '' }],
      ['proponer_frase', { codigo, revision, numero: 2, linea: 'Hola' }],
      ['usar_brenk', { codigo, revision, herramienta: 'ir_a_frase' }],
      ['usar_brenk', { codigo, revision, herramienta: 'pausa', segundo: null }],
      ['ai_film', { codigo, operacion: 'preparar' }],
      ['ai_film', { codigo, operacion: 'estado', plan: {} }],
      ['narrar', { codigo, texto: 'Hola' }],
    ];
    for (const [name, args] of refusals) {
      await assert.rejects(client.callTool({ name, arguments: args }), (e) => {
        assert.equal(e.code, -32602, name);
        assert.match(e.message, new RegExp(revisa.replace(/\./g, '\\.')));
        return true;
      }, name + ' ' + JSON.stringify(args));
    }
    assert.equal(s.notas.length, 0);

    // A 25-character line passes here; the desktop program refuses it with its own JSON.
    const refusal = '{"error":"Usa texto simple de hasta 24 caracteres por línea."}\n';
    s.cola.push({ status: 409, body: refusal });
    const largo = await client.callTool({ name: 'proponer_frase', arguments: { codigo, revision, numero: 3, linea: 'x'.repeat(25), enfasis: 'ya' } });
    assert.equal(largo.isError, true);
    assert.equal(texto(largo), refusal);
    const nota = s.notas[0];
    assert.equal(nota.url, '/enlace/frases');
    assert.equal(nota.headers['x-brenk-pase'], codigo);
    assert.equal(nota.headers['content-type'], 'application/json');
    assert.equal(nota.headers.origin, undefined);
    assert.deepEqual(JSON.parse(nota.body), { accion: 'proponer', numero: 3, linea: 'x'.repeat(25), enfasis: 'ya', revision });

    // The answers: 200 is a result, 400/403/409 a tool error with the body, the rest the one text.
    s.cola.push({ status: 200, body: '{"pelicula":"La naranja · Plaza 3D"}' });
    const consulta = await client.callTool({ name: 'consultar_naranja', arguments: { codigo } });
    assert.equal(consulta.isError, false);
    assert.equal(JSON.parse(texto(consulta)).pelicula, 'La naranja · Plaza 3D');
    assert.deepEqual(JSON.parse(s.notas[1].body), { accion: 'consultar' });
    for (const a of [{ status: 404, body: '{"error":"no"}' }, { status: 500, body: '{}' }, { status: 200, body: 'hola' },
      { status: 302, body: '{}' }, { status: 200, body: JSON.stringify({ x: 'a'.repeat(40000) }) }]) {
      s.cola.push(a);
      const r = await client.callTool({ name: 'ai_film', arguments: { codigo, operacion: 'estado' } });
      assert.equal(r.isError, true, JSON.stringify(a).slice(0, 60));
      assert.equal(texto(r), abrePrueba);
    }
    assert.deepEqual(JSON.parse(s.notas[2].body), { operacion: 'estado', accion: 'film' });

    s.cola.push({ status: 403, body: '{"error":"Permiso de solo frases."}' });
    const usar = await client.callTool({ name: 'usar_brenk', arguments: { codigo, revision, herramienta: 'ir_a_segundo', segundo: 2.5 } });
    assert.equal(usar.isError, true);
    assert.deepEqual(JSON.parse(s.notas.at(-1).body), { herramienta: 'ir_a_segundo', segundo: 2.5, accion: 'usar', revision });
  } finally {
    await client.close();
    await s.cerrar();
    c.quitar();
  }
});

test('code mode passes the plan on as written, and the ai_film schema takes every layer the plan takes', async () => {
  const c = carpeta();
  const s = await sustituto();
  try {
    const plan = '{"titulo":"Uno", "formato":"16:9","paleta":"tinta","escenas":[{"titulo":"a","texto":"b","imagen":"orbita","segundos":2.50}]}';
    const r = await crudo([init('2025-06-18'), listo,
      `{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"ai_film","arguments":{"codigo":"${codigo}","operacion":"proponer","plan":${plan}}}}`,
      JSON.stringify({ jsonrpc: '2.0', id: 3, method: 'tools/list' }),
    ], c.env(s.port));
    assert.equal(r.answers[1].result.isError, false);
    assert.equal(s.notas[0].body, `{"operacion":"proponer","plan":${plan},"accion":"film"}`);

    const schema = r.answers[2].result.tools.find((t) => t.name === 'ai_film').inputSchema;
    const valida = new Ajv({ strict: false }).compile(schema);
    const escena = (capas) => ({ titulo: 'a', texto: 'b', imagen: 'original', segundos: 3, capas });
    const stickman = { tipo: 'stickman', x: 10, alto: 200, rasgo: 'barba', gestos: [[0, 1, 2, 3, 4, 0, 1, 0], [1, 5, 5, 5, 5, 1, 0, 1]] };
    const caja = { tipo: 'caja', ancho: 10, alto: 10, fondo: 5, material: 'madera', perfil: [[0, 0], [1, 0], [0, 1]], inclinacion: 10 };
    const conPlan = (capas) => ({ operacion: 'proponer', plan: { titulo: 'Uno', formato: '9:16', paleta: 'coral', fps: 30, escenas: [escena(capas)] } });
    assert.ok(valida(conPlan([stickman, caja])), JSON.stringify(valida.errors));
    assert.ok(!valida(conPlan([{ tipo: 'nube', ancho: 1 }])));
    assert.ok(!valida(conPlan([{ tipo: 'rect', sombra: 1 }])));
    assert.equal(Object.keys(schema.properties.plan.properties.escenas.items.properties.capas.items.properties).length, 27);
  } finally {
    await s.cerrar();
    c.quitar();
  }
});

// A sample film in the agents' folder: its manifest declares the 13-row phrase file.
function peliculaMuestra(ws, id) {
  const dir = path.join(ws, 'Proyectos Claude', id);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'brenk.json'), JSON.stringify({
    engine: 'explainer-video', title: 'La naranja · Plaza 3D', duration: 24,
    editable: [{ label: 'Frases y tiempos', file: 'frases.json', kind: 'other' }],
  }));
  const rows = Array.from({ length: 12 }, (_, i) => [i * 2, 'Frase ' + (i + 1), 'énfasis ' + (i + 1)]);
  rows[0] = [0, '¿Por qué una', 'naranja'];
  rows.push([23.5, '', '']);
  fs.writeFileSync(path.join(dir, 'frases.json'), JSON.stringify(rows));
  return path.join(dir, 'frases.json');
}

test('permanent mode through the MCP client, against the real desktop program', async () => {
  const codex = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-codex-'));
  const t = await startTolvane({}, { CODEX_HOME: codex });
  const frases = peliculaMuestra(t.ws, 'Brenk-Plaza');
  const env = {
    ...process.env,
    HOME: t.dir,
    XDG_CONFIG_HOME: path.join(t.dir, 'config'),
    XDG_DATA_HOME: path.join(t.dir, 'share'),
    BRENK_HOME: t.home,
    BRENK_PORT: String(t.port),
  };
  const client = await cliente(env);
  try {
    const sinLlave = await client.callTool({ name: 'estado', arguments: {} });
    assert.equal(sinLlave.isError, true);
    assert.equal(texto(sinLlave), 'Abre Tolvane y pulsa Conectar en Ajustes → RaviDOR.');

    const res = await fetch(t.base + '/api/ravidor/conexion', {
      method: 'POST',
      headers: { 'X-Token': t.token, 'Content-Type': 'application/json' },
      body: JSON.stringify({ accion: 'conectar' }),
    });
    assert.equal(res.status, 200, await res.text());
    // Without a code, estado runs in the desktop program, and so does a known tool with a pelicula only.
    const estado = await client.callTool({ name: 'estado', arguments: {} });
    assert.equal(estado.isError, false, texto(estado));
    assert.equal(JSON.parse(texto(estado)).conexion, 'permanente');
    const conArgs = await client.callTool({ name: 'herramientas_brenk', arguments: { tema: 'x' } });
    assert.equal(conArgs.isError, true);
    await assert.rejects(client.callTool({ name: 'inventada', arguments: {} }), (e) => e.code === -32602);

    // Direct mode on the sample film: no code, the link's own permission.
    const primero = await client.callTool({ name: 'ai_film', arguments: { operacion: 'proponer', plan: {} } });
    assert.equal(primero.isError, true);
    assert.equal(texto(primero), 'Usa ai_film con consultar para iniciar la película.');
    const otra = await client.callTool({ name: 'consultar_naranja', arguments: { pelicula: 'Otra' } });
    assert.equal(texto(otra), 'Revisa la copia de Vi redoziv er uza duzudad y sus frases.');
    const consulta = await client.callTool({ name: 'consultar_naranja', arguments: {} });
    assert.equal(consulta.isError, false, texto(consulta));
    const leida = JSON.parse(texto(consulta));
    assert.equal(leida.pelicula, 'La naranja · Plaza 3D');
    assert.equal(leida.frases.length, 12);
    assert.deepEqual(leida.frases[0], { segundo: 0, linea: '¿Por qué una', enfasis: 'naranja' });
    assert.equal(leida.controles, true);
    assert.match(leida.revision, /^[a-f0-9]{20}$/);
    const estadoApi = async () => (await (await fetch(t.base + '/api/state', { headers: { 'X-Token': t.token } })).json()).raviDOR;
    const st = await estadoApi();
    assert.equal(st.directo, true);
    assert.equal(st.pelicula, 'Brenk-Plaza');

    const ritmo = await client.callTool({ name: 'usar_brenk', arguments: { revision: leida.revision, herramienta: 'ritmo' } });
    assert.equal(ritmo.isError, false, texto(ritmo));
    const r = JSON.parse(texto(ritmo));
    assert.equal(r.length, 12);
    assert.deepEqual(r[0], { numero: 1, palabras: 4, desde: 0, hasta: 2 });
    assert.equal(r[11].hasta, 23.5);

    // An order waits for the window, which takes it and reports through the control route.
    const control = async (body) => {
      const res = await fetch(t.base + '/api/ravidor', {
        method: 'POST', headers: { 'X-Token': t.token, 'Content-Type': 'application/json' }, body: JSON.stringify(body),
      });
      return { status: res.status, body: await res.json() };
    };
    const ir = client.callTool({ name: 'usar_brenk', arguments: { revision: leida.revision, herramienta: 'ir_a_frase', numero: 3 } });
    const orden = await until('the order', async () => (await estadoApi()).orden);
    assert.equal(orden.herramienta, 'ir_a_frase');
    assert.equal(orden.segundo, 4);
    const pelicula = 'Brenk-Plaza';
    assert.equal((await control({ accion: 'resultado', id: orden.id, estado: 'ok', pelicula })).status, 409);
    assert.deepEqual((await control({ accion: 'tomar', id: orden.id, pelicula })).body, { ok: true });
    assert.deepEqual((await control({ accion: 'resultado', id: orden.id, estado: 'ok', pelicula })).body, { ok: true });
    const hecho = await ir;
    assert.equal(hecho.isError, false, texto(hecho));
    assert.deepEqual(JSON.parse(texto(hecho)), { herramienta: 'ir_a_frase', resultado: 'cabezal situado' });
    assert.equal((await estadoApi()).orden, null);

    // The phrases change behind the assistant's back: the old revision is refused and nothing is proposed.
    const rows = JSON.parse(fs.readFileSync(frases, 'utf8'));
    rows[5][1] = 'Cambiada a mano';
    fs.writeFileSync(frases, JSON.stringify(rows));
    const vieja = await client.callTool({ name: 'proponer_frase', arguments: { revision: leida.revision, numero: 2, linea: 'Nueva', enfasis: '' } });
    assert.equal(vieja.isError, true);
    assert.equal(texto(vieja), 'Las frases cambiaron. Revisa la película y vuelve a compartirla.');
    assert.equal((await estadoApi()).propuesta, null);
    const otraVez = JSON.parse(texto(await client.callTool({ name: 'consultar_naranja', arguments: { pelicula: 'Brenk-Plaza' } })));
    assert.notEqual(otraVez.revision, leida.revision);
    const nueva = await client.callTool({ name: 'proponer_frase', arguments: { revision: otraVez.revision, numero: 2, linea: '  Nueva ', enfasis: 'línea' } });
    assert.equal(nueva.isError, false, texto(nueva));
    assert.equal(texto(nueva), '"Pendiente de aprobación en Tolvane."');
    const propuesta = (await estadoApi()).propuesta;
    assert.deepEqual(propuesta.despues, { segundo: 2, linea: 'Nueva', enfasis: 'línea' });
    assert.equal(propuesta.numero, 2);
    // A pending proposal keeps orders out.
    const pausa = await client.callTool({ name: 'usar_brenk', arguments: { revision: otraVez.revision, herramienta: 'pausa' } });
    assert.equal(texto(pausa), 'Termina primero la acción o propuesta pendiente en Tolvane.');
  } finally {
    await client.close();
    await t.stop();
    fs.rmSync(codex, { recursive: true, force: true });
  }
});

test('the film tool over the permanent link attaches a waiting job and keeps the sample films out', async () => {
  const codex = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-codex-'));
  const t = await startTolvane({}, { CODEX_HOME: codex });
  peliculaMuestra(t.ws, 'Brenk-Plaza');
  const client = await cliente({
    ...process.env, HOME: t.dir, XDG_CONFIG_HOME: path.join(t.dir, 'config'), XDG_DATA_HOME: path.join(t.dir, 'share'),
    BRENK_HOME: t.home, BRENK_PORT: String(t.port),
  });
  try {
    const res = await fetch(t.base + '/api/ravidor/conexion', {
      method: 'POST', headers: { 'X-Token': t.token, 'Content-Type': 'application/json' }, body: JSON.stringify({ accion: 'conectar' }),
    });
    assert.equal(res.status, 200, await res.text());
    const consulta = await client.callTool({ name: 'ai_film', arguments: { operacion: 'consultar' } });
    assert.equal(consulta.isError, false, texto(consulta));
    const leida = JSON.parse(texto(consulta));
    assert.equal(leida.estado, 'esperando');
    assert.ok(leida.instrucciones.length > 1000);
    const st = (await (await fetch(t.base + '/api/state', { headers: { 'X-Token': t.token } })).json()).raviDOR;
    assert.equal(st.directo, true);
    assert.equal(st.cine.estado, 'esperando');
    const malo = await client.callTool({ name: 'ai_film', arguments: { operacion: 'proponer', plan: { titulo: 'A', inventado: 1 } } });
    assert.equal(malo.isError, true);
    assert.match(texto(malo), /^Revisa los campos del dibujo\./);
    const muestra = await client.callTool({ name: 'consultar_naranja', arguments: {} });
    assert.equal(texto(muestra), 'Termina primero la acción o propuesta pendiente en Tolvane.');
  } finally {
    await client.close();
    await t.stop();
    fs.rmSync(codex, { recursive: true, force: true });
  }
});
