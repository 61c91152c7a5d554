// The style engine's panel effects, backgrounds and covers on the real
// layer page, in this run's engine.
const test = require('node:test');
const assert = require('node:assert/strict');
const { browser, shot } = require('../lib/tolvane');
const { abrirCapa, cerrarCapas, pixeles, mascaraPNG, cajaOpaca: caja, cuantosDe: cuantos, recorrerVariantes, VARIANTES_PANELES, VARIANTES_FONDOS } = require('../lib/capa');

let br;
test.before(async () => { br = await browser(); });
test.afterEach(cerrarCapas);
test.after(async () => { await br.close(); });

const estilo = (mas = {}) => ({ formato: 1, slug: 'prueba', nombre: 'Prueba', ...mas });
const unaCara = (cara, n = 30) => ({ cada: 1 / 6, caras: Array.from({ length: n }, () => [cara]), topes: [], mascaras: 0 });
// A hand-written waveform of 5 s: a loud second from 2 s, quiet elsewhere.
const ONDA = { version: 1, cada: 0.01, picos: Array.from({ length: 500 }, (_, i) => (i >= 200 && i < 300 ? 1 : 0)), silencios: [] };
const close = (a, b, msg, eps) => assert.ok(Math.abs(a - b) <= eps, `${msg}: ${a} != ${b}`);
const px = (font) => Number(/(\d+)px/.exec(font)[1]);
// A text's baseline on the canvas, through the transform in force.
const yEn = (x) => x.m[1] * x.x + x.m[3] * x.y + x.m[5];
const xEn = (x) => x.m[0] * x.x + x.m[2] * x.y + x.m[4];
const textos = (page, t) => page.evaluate((t) => window.textosEn(t), t);

test('every panel effect, background and cover variant in three formats: no page error; screenshots for review', async () => {
  const vistas = await recorrerVariantes(br, [...VARIANTES_PANELES, ...VARIANTES_FONDOS], {
    prefijo: 'panel', tiempos: [0, 0.2, 0.8, 1.6, 2.6, 3.6, 4.6, 4.99], foto: 3.9,
    archivos: (c) => (['edicion', 'onda'].includes(c.componente) ? { 'onda.json': ONDA } : {}),
  });
  for (const v of vistas) assert.deepEqual(v.problemas, [], v.nombre);
});

test('lista: ten items draw eight, each ticked at its own evenly spread step; marks in the style\'s "bien" or the accent', async () => {
  const elementos = Array.from({ length: 10 }, (_, k) => `Punto ${k + 1}`).join('\n');
  const o = await abrirCapa(br, { 'estilo/estilo.json': estilo({ color: { bien: '#2fbf71' } }), 'content.json': { componente: 'lista', elementos } },
    '?w=1920&h=1080&dur=5');
  const vistos = (await textos(o.page, 2)).filter((x) => x.t === 'Punto').length;
  assert.equal(vistos, 8, 'the first eight');
  // The moment each item dims: ticked past half.
  const marcado = [];
  for (let t = 0.8; t < 4.2; t += 0.02) {
    const ts = await textos(o.page, t);
    ts.forEach((x, k) => {
      const n = Number(ts[k + 1] && ts[k + 1].t);
      if (x.t === 'Punto' && x.alfa < 0.7 && x.alfa > 0.5 && marcado[n - 1] === undefined) marcado[n - 1] = t;
    });
  }
  assert.equal(marcado.filter((v) => v !== undefined).length, 8, marcado.join(' '));
  const pasos = marcado.slice(1).map((v, k) => v - marcado[k]);
  for (const d of pasos) assert.ok(Math.abs(d - pasos[0]) < 0.05, `evenly spread: ${pasos.map((d) => d.toFixed(2))}`);
  assert.ok(await cuantos(o.page, 4.2, [47, 191, 113]) > 2000, 'green marks');
  await o.page.evaluate(() => window.render(4.2));
  await o.page.locator('#c').screenshot({ path: shot('panel-lista-bien') });
  await o.cerrar();
  const a = await abrirCapa(br, { 'content.json': { componente: 'lista' } }, '?w=1920&h=1080&dur=5');
  assert.equal(await cuantos(a.page, 4.2, [47, 191, 113]), 0);
  assert.ok(await cuantos(a.page, 4.2, [255, 59, 48]) > 1000, 'accent marks');
  assert.equal(await cuantos(a.page, 0.9, [255, 59, 48]), 0, 'nothing ticked before the first step');
  await a.cerrar();
});

test('comentario: typing ends 0.25 s before the post; the button turns from the second plate to the accent', async () => {
  const o = await abrirCapa(br, { 'content.json': { componente: 'comentario', tiempos: '2' } }, '?w=1920&h=1080&dur=5');
  const escrito = async (t) => (await textos(o.page, t)).filter((x) => x.estilo === '#111111' && x.alfa === 1).map((x) => x.t).join(' ');
  const todo = '¡Esto es justo lo que necesitaba!';
  assert.equal(await escrito(1.75), todo);
  const antes = await escrito(1.6);
  assert.ok(antes.length < todo.length && todo.startsWith(antes.slice(0, -1)), antes);
  assert.equal(await escrito(0.44), '', 'nothing typed before 0.45 s');
  const acento1 = await cuantos(o.page, 1.9, [255, 59, 48]), acento2 = await cuantos(o.page, 2.5, [255, 59, 48]);
  assert.ok(acento2 > 1.5 * acento1, `the button takes the accent: ${acento1} then ${acento2}`);
  assert.ok(await cuantos(o.page, 2.5, [238, 238, 238]) < await cuantos(o.page, 1.9, [238, 238, 238]));
  await o.cerrar();
});

test('avisos: the third message arrives on top and pushes the other two down', async () => {
  const o = await abrirCapa(br, { 'content.json': { componente: 'avisos' } }, '?w=1920&h=1080&dur=5');
  const y = async (t) => {
    const ts = await textos(o.page, t);
    return ['¿Ya', '¡Me', 'Pásame'].map((p) => { const x = ts.find((x) => x.t === p); return x ? yEn(x) : null; });
  };
  const [a, b, c] = await y(4.3);
  assert.ok(c < b && b < a, `newest on top: ${[a, b, c]}`);
  const [a0] = await y(1.1);
  assert.ok(a > a0 + 100, `the first was pushed down: ${a0} to ${a}`);
  await o.cerrar();
});

test('progreso: 87 stops at 87 % and never takes "bien"; "falla" turns toward the alert colour in its last half second', async () => {
  const o = await abrirCapa(br, { 'estilo/estilo.json': estilo({ color: { bien: '#2fbf71' } }), 'content.json': { componente: 'progreso', porcentaje: 87 } },
    '?w=1920&h=1080&dur=5');
  const cifras = [];
  for (const t of [0.3, 1, 2, 3, 4, 4.5]) cifras.push((await textos(o.page, t)).find((x) => /%$/.test(x.t)).t);
  assert.equal(cifras.at(-1), '87%');
  assert.ok(cifras.every((c) => Number(c.slice(0, -1)) <= 87), cifras.join(' '));
  assert.equal(await cuantos(o.page, 4.3, [47, 191, 113]), 0, 'never green');
  await o.cerrar();
  const lleno = await abrirCapa(br, { 'estilo/estilo.json': estilo({ color: { bien: '#2fbf71' } }), 'content.json': { componente: 'progreso' } },
    '?w=1920&h=1080&dur=5');
  assert.ok(await cuantos(lleno.page, 4.3, [47, 191, 113]) > 1000, 'a full bar turns green');
  await lleno.cerrar();
  const f = await abrirCapa(br, { 'estilo/estilo.json': estilo({ color: { acento: '#2255ff' } }), 'content.json': { componente: 'progreso', variante: 'falla', tiempos: '3' } },
    '?w=1920&h=1080&dur=5');
  assert.equal(await cuantos(f.page, 2.4, [255, 77, 94]), 0, 'blue until half a second before');
  assert.ok(await cuantos(f.page, 3, [255, 77, 94]) > 1000, 'the alert colour at the step');
  await f.page.evaluate(() => window.render(2.8));
  await f.page.locator('#c').screenshot({ path: shot('panel-progreso-falla') });
  await f.cerrar();
});

test('niveles: "b" lands on B; a tier not listed lands on the first', async () => {
  for (const [nivel, destino] of [['b', 'B'], ['Z', 'S']]) {
    const o = await abrirCapa(br, { 'content.json': { componente: 'niveles', nivel } }, '?w=1920&h=1080&dur=5');
    const ts = await textos(o.page, 4);
    const el = ts.find((x) => x.t === 'Tolvane'), fila = ts.find((x) => x.t === destino);
    const centro = (x) => yEn(x) - 0.35 * px(x.font);
    assert.ok(Math.abs(centro(el) - centro(fila)) < 20, `${nivel}: ${centro(el)} by ${centro(fila)}`);
    assert.ok(xEn(el) > xEn(fila), 'after the label');
    await o.cerrar();
  }
});

test('tarjetas never cover the face; grafica draws its figure counted to its own text', async () => {
  const cara = [0.42, 0.3, 0.16, 0.3, 0.95];
  const o = await abrirCapa(br, { 'content.json': { componente: 'tarjetas' }, 'persona.json': unaCara(cara) }, '?w=1920&h=1080&dur=5&caras=1');
  const rect = { x: Math.round(cara[0] * 1920), y: Math.round(cara[1] * 1080), w: Math.round(cara[2] * 1920), h: Math.round(cara[3] * 1080) };
  const tapado = await o.page.evaluate(([r]) => {
    window.render(2.6);
    const d = document.getElementById('c').getContext('2d').getImageData(r.x, r.y, r.w, r.h).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 200) n++;
    return n;
  }, [rect]);
  assert.equal(tapado, 0);
  assert.equal((await textos(o.page, 2.6)).filter((x) => x.t === 'Música').length, 1);
  await o.page.locator('#c').screenshot({ path: shot('panel-tarjetas-cara') });
  await o.cerrar();
  const g = await abrirCapa(br, { 'content.json': { componente: 'grafica', numero: '1.500' } }, '?w=1920&h=1080&dur=5');
  assert.ok((await textos(g.page, 3)).some((x) => x.t === '1.500'));
  assert.ok((await textos(g.page, 0.6)).some((x) => /^\d+$/.test(x.t) && Number(x.t) < 1500), 'counting');
  await g.cerrar();
});

test('foco: at 0.3 the room is dim, not dark, and the beam lightens toward the top; sala on dark and light styles', async () => {
  const o = await abrirCapa(br, { 'estilo/estilo.json': estilo({ componentes: { foco: { oscurecer: 0.3 } } }), 'content.json': { componente: 'foco' } },
    '?w=1920&h=1080&dur=5');
  const esquina = (await pixeles(o.page, 2.6, 2, 2))[3];
  assert.ok(esquina > 0.2 * 255 && esquina <= 0.31 * 255, `dim: ${esquina}`);
  // The same distance from the light's centre, inside the beam and beside it.
  const dentro = (await pixeles(o.page, 2.6, 960, 2))[3], fuera = (await pixeles(o.page, 2.6, 960 + 248, 67))[3];
  assert.ok(dentro < 0.8 * fuera, `the beam lightens: ${dentro} of ${fuera}`);
  const bajo = (await pixeles(o.page, 2.6, 960 + 248, 1075))[3];
  assert.ok(bajo > dentro, 'lighter at its top than below');
  await o.cerrar();
  const lum = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const oscuro = await abrirCapa(br, { 'estilo/estilo.json': estilo({ color: { superficie: '#15151c', sobreSuperficie: '#f2f2f2' } }), 'content.json': { componente: 'sala' } },
    '?w=1920&h=1080&dur=5');
  const pared = await pixeles(oscuro.page, 2.6, 300, 160);
  assert.ok(lum(pared) < 70 && pared[3] === 255, `a dark wall: ${pared}`);
  await oscuro.page.locator('#c').screenshot({ path: shot('fondo-sala-oscura') });
  await oscuro.cerrar();
  const claro = await abrirCapa(br, { 'content.json': { componente: 'sala' } }, '?w=1920&h=1080&dur=5');
  const pálida = await pixeles(claro.page, 2.6, 300, 160);
  assert.ok(lum(pálida) > 170 && pálida[3] === 255, `a pale wall: ${pálida}`);
  assert.equal((await pixeles(claro.page, 0, 300, 160))[3], 0, 'nothing before its entrance');
  await claro.cerrar();
});

test('tunel opens around the assumed head in the upper middle of the frame', async () => {
  const o = await abrirCapa(br, { 'content.json': { componente: 'tunel' } }, '?w=1920&h=1080&dur=5');
  const b = await caja(o.page, 0.3);
  const w = 0.13 * 1920, cy = 0.22 * 1080 + 0.42 * 1.3 * w;
  assert.ok(b.x1 - b.x0 < 1000 && b.x0 > 0, `still opening: ${JSON.stringify(b)}`);
  assert.ok(Math.abs((b.x0 + b.x1) / 2 - 960) < 12 && Math.abs((b.y0 + b.y1) / 2 - cy) < 12, JSON.stringify(b));
  const lleno = await caja(o.page, 2.6);
  assert.deepEqual(lleno, { x0: 0, y0: 0, x1: 1919, y1: 1079 }, 'then it swallows the frame');
  await o.cerrar();
});

test('portada: three headlines put the third in the seal, one has none; a head at the top moves the masthead or shrinks it', async () => {
  const girados = (ts) => ts.filter((x) => Math.abs(x.m[1]) > 0.1).map((x) => x.t);
  const tres = await abrirCapa(br, { 'content.json': { componente: 'portada', titulares: 'Uno|Dos|Sello' } }, '?w=1920&h=1080&dur=5');
  const ts = await textos(tres.page, 4.3);
  assert.deepEqual(girados(ts).map((t) => t.toLowerCase()), ['sello'], 'the seal is turned');
  assert.ok(ts.some((x) => x.t === 'Uno') && ts.some((x) => x.t === 'Dos'));
  await tres.cerrar();
  const una = await abrirCapa(br, { 'content.json': { componente: 'portada', titulares: 'Uno' } }, '?w=1920&h=1080&dur=5');
  const t1 = await textos(una.page, 4.3);
  assert.deepEqual(girados(t1), []);
  const sola = t1.find((x) => x.t === 'ESTUDIO');
  await una.cerrar();
  const lado = await abrirCapa(br, { 'content.json': { componente: 'portada' }, 'persona.json': unaCara([0.55, 0.02, 0.16, 0.3]) },
    '?w=1920&h=1080&dur=5&caras=1');
  const ml = (await textos(lado.page, 3)).find((x) => x.t === 'ESTUDIO');
  assert.ok(Math.abs(xEn(ml) - 0.6 * 115) < 2, `moved to the left edge: ${xEn(ml)}`);
  await lado.cerrar();
  const ancha = await abrirCapa(br, { 'content.json': { componente: 'portada' }, 'persona.json': unaCara([0.3, 0.02, 0.4, 0.3]) },
    '?w=1920&h=1080&dur=5&caras=1');
  const mp = (await textos(ancha.page, 3)).find((x) => x.t === 'ESTUDIO');
  assert.ok(Math.abs(px(mp.font) - 0.6 * px(sola.font)) <= 1, `refitted at 0.6: ${px(mp.font)} of ${px(sola.font)}`);
  await ancha.cerrar();
});

test('portada: the person\'s mask is cut out of the masthead; the camera flash opens the cover', async () => {
  const archivos = (conMascara) => ({
    'content.json': { componente: 'portada' },
    'persona.json': { cada: 1, caras: [], topes: [], mascaras: conMascara ? 1 : 0 },
    'mascara/a_00000.png': mascaraPNG(640, 360, 320, 40, 60),
  });
  const rojo = async (mascara) => {
    const o = await abrirCapa(br, archivos(mascara), '?w=640&h=360&dur=5&caras=1');
    const n = await cuantos(o.page, 3, [255, 59, 48], { x: 290, y: 10, w: 60, h: 60 });
    const flash = await pixeles(o.page, 0.1, 5, 300);
    await o.cerrar();
    return [n, flash];
  };
  const [sin, flash] = await rojo(false);
  const [con] = await rojo(true);
  assert.ok(sin > 300, `letters there without a mask: ${sin}`);
  assert.equal(con, 0, 'the head stands in front of them');
  assert.ok(flash[0] === 255 && Math.abs(flash[3] - 0.9 * (1 - 0.1 / 0.32) * 255) <= 2, `white fading from 0.9 over 0.32 s: ${flash}`);
});

test('edicion: takes counted at the cuts 1.0 and 2.0; the time code at 30 frames a second; its waveform from onda.json', async () => {
  const o = await abrirCapa(br, { 'content.json': { componente: 'edicion', tiempos: '1.0, 2.0' }, 'onda.json': ONDA }, '?w=1920&h=1080&dur=5');
  const cabecera = async (t) => { const ts = await textos(o.page, t); return [ts[0].t, (ts[1].t + ' ' + ts[2].t).toLowerCase()]; };
  assert.deepEqual(await cabecera(0.5), ['00:00:00:15', '1 toma']);
  assert.deepEqual(await cabecera(0.99), ['00:00:00:29', '1 toma']);
  assert.deepEqual(await cabecera(1.5), ['00:00:01:15', '2 tomas']);
  assert.deepEqual(await cabecera(2.5), ['00:00:02:15', '3 tomas']);
  // At 2.5 s the loud second (2 s to 3 s) stands right of the playhead's left, the quiet rest flat.
  const alturas = await o.page.evaluate(() => {
    window.render(2.5);
    const c = document.getElementById('c');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    // The tallest run of waveform-coloured pixels in each column.
    const out = [];
    for (let x = 0; x < c.width; x += 1) {
      let n = 0;
      for (let y = 0; y < c.height; y++) {
        const i = 4 * (y * c.width + x);
        if (Math.abs(d[i] - 140) + Math.abs(d[i + 1] - 196) + Math.abs(d[i + 2] - 255) < 30) n++;
      }
      out.push(n);
    }
    return out;
  });
  const altas = alturas.filter((n) => n > 40).length, bajas = alturas.filter((n) => n > 0 && n <= 4).length;
  assert.ok(altas > 50 && bajas > 100, `loud and quiet bars: ${altas} ${bajas}`);
  await o.page.locator('#c').screenshot({ path: shot('fondo-edicion-onda') });
  await o.cerrar();
});

test('mira without face data locks onto the square in the upper middle; its label and frame counter from the lock', async () => {
  const o = await abrirCapa(br, { 'content.json': { componente: 'mira', tiempos: '1' } }, '?w=1920&h=1080&dur=5');
  assert.deepEqual((await textos(o.page, 0.9)).map((x) => x.t), [], 'nothing written before the lock');
  const ts = await textos(o.page, 2);
  assert.deepEqual(ts.map((x) => x.t), ['FIJADO', '0030']);
  const b = await caja(o.page, 2);
  const lado = 0.2 * 1920, g = 0.28 * lado;
  assert.ok(Math.abs(b.x0 - (0.4 * 1920 - g)) < 8 && Math.abs(b.x1 - (0.6 * 1920 + g)) < 8, JSON.stringify(b));
  // The label 12 s above the box, the counter 26 s below it.
  close(ts[0].y, 0.3 * 1080 - g - 12 * 1.2, 'the label', 1);
  close(ts[1].y, 0.3 * 1080 + lado + g + 26 * 1.2, 'the counter', 1);
  await o.page.locator('#c').screenshot({ path: shot('persona-mira') });
  await o.cerrar();
});

test('onda: a missing onda.json draws a flat line, a preview the sample voice; silences of 0.4 s and 0.3 s read "−0,7 s de silencio"', async () => {
  // The tallest accent column of the panel (the label stands above it).
  const alturas = (page, t) => page.evaluate((t) => {
    window.render(t);
    const c = document.getElementById('c');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let alta = 0;
    for (let x = 0; x < c.width; x++) {
      let n = 0;
      for (let y = 0.6 * c.height; y < c.height; y++) { const i = 4 * (y * c.width + x); if (d[i + 3] > 200 && d[i] > 200 && d[i + 1] < 120) n++; }
      alta = Math.max(alta, n);
    }
    return alta;
  }, t);
  // The page reads onda.json; a layer without it (404) is drawn flat.
  const falta = await abrirCapa(br, { 'content.json': { componente: 'onda' } }, '?w=1920&h=1080&dur=5');
  const plana = await alturas(falta.page, 4);
  assert.ok(plana > 0 && plana <= 10, `flat: ${plana}`);
  assert.equal((await textos(falta.page, 4)).map((x) => x.t).join(' ').toLowerCase(), 'sin silencios');
  await falta.cerrar();
  const onda = { version: 1, cada: 0.01, picos: Array.from({ length: 500 }, (_, i) => 0.2 + 0.8 * Math.abs(Math.sin(i / 9))), silencios: [[1, 1.4], [3, 3.3]] };
  const o = await abrirCapa(br, { 'content.json': { componente: 'onda', tiempos: '2' }, 'onda.json': onda }, '?w=1920&h=1080&dur=5');
  assert.ok(await alturas(o.page, 1.9) > 40, 'a real waveform');
  assert.deepEqual((await textos(o.page, 4)).map((x) => x.t), ['\u22120,7', 'S', 'DE', 'SILENCIO']);
  assert.deepEqual(await textos(o.page, 1.9), [], 'the label enters at the cut');
  await o.page.evaluate(() => window.render(4));
  await o.page.locator('#c').screenshot({ path: shot('persona-onda-recorte') });
  await o.cerrar();
});

test('resalte: before any mask only its label; "impacto" flashes white two frames, waits three, flashes again', async () => {
  const sola = await abrirCapa(br, { 'content.json': { componente: 'resalte', texto: 'Yo' } }, '?w=640&h=360&dur=5');
  assert.deepEqual((await textos(sola.page, 2)).map((x) => x.t), ['YO']);
  const b = await caja(sola.page, 2);
  assert.ok((b.x1 - b.x0) * (b.y1 - b.y0) < 0.05 * 640 * 360, `the label alone: ${JSON.stringify(b)}`);
  await sola.cerrar();
  const archivos = {
    'content.json': { componente: 'resalte', destello: 'impacto', tiempos: '1' },
    'persona.json': { cada: 1, caras: [], topes: [], mascaras: 1 },
    'mascara/a_00000.png': mascaraPNG(640, 360, 320, 180, 80),
  };
  const o = await abrirCapa(br, archivos, '?w=640&h=360&dur=5&caras=1');
  const blancos = [];
  for (let k = 0; k < 9; k++) {
    const [r, g, bl, a] = await pixeles(o.page, 1 + k / 30, 320, 180);
    blancos.push(r === 255 && g === 255 && bl === 255 && a === 255 ? 1 : 0);
  }
  assert.deepEqual(blancos, [1, 1, 0, 0, 0, 1, 1, 0, 0]);
  const [, , , fuera] = await pixeles(o.page, 2, 20, 20);
  assert.ok(Math.abs(fuera - 0.32 * 255) <= 2, `the frame darkened around the person: ${fuera}`);
  assert.equal((await pixeles(o.page, 2, 320, 180))[3], 0, 'the person is cut out, undarkened');
  await o.page.evaluate(() => window.render(2));
  await o.page.locator('#c').screenshot({ path: shot('persona-resalte') });
  await o.cerrar();
});
