// The Generate tab's rules: the starting model, normalising, the blocking
// reasons in their order, the cost and the button, the stored draft, the
// request bodies and the gallery's counts, signatures and media sources.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const G = require(path.join(web, 'js', 'generar.js'));

const wan = { id: 'wan-3.0', provider: 'openrouter', kind: 'video', name: 'Wan 3.0', resolutions: ['480p', '720p', '1080p'],
  ratios: ['16:9', '9:16'], minDuration: 2, maxDuration: 30, prices: { '480p': 0.05, '720p': 0.1, '1080p': 0.2 }, refs: true, maxRefs: 4, frames: true };
const omni = { id: 'omni-1.2', provider: 'google', kind: 'video', name: 'Gemini Omni 1.2', resolutions: ['360p', '720p', '1080p'],
  ratios: ['16:9', '9:16'], minDuration: 3, maxDuration: 15, framesMaxDuration: 10, prices: { '720p': 0.07 }, refs: true, maxRefs: 6, frames: true };
const corto = { id: 'corto', provider: 'sand', kind: 'video', name: 'Corto', resolutions: ['480p', '720p'], ratios: null,
  minDuration: 4, maxDuration: 15, prices: { '720p': 0.1 }, refs: true, refVideo: true, frames: false };
const nano = { id: 'nano-banana-3', provider: 'google', kind: 'image', name: 'Nano Banana 3', resolutions: ['1K', '2K', '4K'],
  ratios: ['1:1', '16:9'], prices: { '1K': 0.0336, '2K': 0.0504, '4K': 0.113 }, refs: true, maxRefs: 6, noSeed: true, layers: true };
const lyria = { id: 'lyria-3.5', provider: 'google', kind: 'music', name: 'Lyria 3.5', resolutions: ['MP3'], ratios: null,
  minDuration: 0, maxDuration: 180, prices: { MP3: 0.08 }, refs: true };
const clip = Object.assign({}, lyria, { id: 'lyria-3-clip', name: 'Lyria 3 Clip', minDuration: 30, maxDuration: 30, prices: { MP3: 0.04 } });
const todos = { hasSandKey: true, hasORKey: true, hasGoogleKey: true };
const st = (o) => Object.assign(G.omision(), o);
const ok = (sha, kind = 'image', extra = {}) => Object.assign({ sha, name: sha, kind, ext: '.png', status: 'ok', error: '' }, extra);

test('the starting video model follows the keys', () => {
  assert.equal(G.modeloInicial({ hasGoogleKey: true }), 'omni-1.2');
  assert.equal(G.modeloInicial({ hasORKey: true }), 'wan-3.0');
  assert.equal(G.modeloInicial({ hasORKey: true, hasGoogleKey: true }), 'wan-3.0');
  assert.equal(G.modeloInicial({ hasSandKey: true }), 'magi-2');
  assert.equal(G.modeloInicial({}), 'wan-3.0');
  // Without a model of the kind, the stand-by one.
  assert.equal(G.modeloDe([nano], st({}), 'video').id, 'wan-3.0');
  assert.equal(G.modeloDe([wan, omni], st({ model: 'omni-1.2' })).id, 'omni-1.2');
  assert.equal(G.modeloDe([wan, omni], st({ model: 'retirado' })).id, 'wan-3.0');
});

test('normalising keeps the state within the model', () => {
  const v = G.normalizar(st({ resolution: '1080p', duration: 20, ratio: '21:9', mode: 'frames' }), corto);
  assert.deepEqual([v.resolution, v.duration, v.ratio, v.mode], ['720p', 15, '21:9', 'refs']);
  assert.equal(G.normalizar(st({ ratio: '21:9' }), wan).ratio, '16:9');
  assert.equal(G.normalizar(st({ resolution: '4k' }), { ...wan, resolutions: ['480p', '1080p'] }).resolution, '1080p');
  // A last frame limits the duration to the frames' longest.
  assert.equal(G.normalizar(st({ mode: 'frames', duration: 15, last: ok('b') }), omni).duration, 10);
  assert.equal(G.normalizar(st({ mode: 'frames', duration: 15 }), omni).duration, 15);
  assert.equal(G.normalizar(st({ duration: 1 }), omni).duration, 3);
  const i = G.normalizar(st({ kind: 'image', isize: '8K', iratio: '3:4', itask: 'capas' }), nano);
  assert.deepEqual([i.isize, i.iratio], ['1K', '1:1']);
  assert.equal(G.normalizar(st({ kind: 'image', isize: '4K', itask: 'capas' }), nano).isize, '1K');
  assert.equal(G.normalizar(st({ kind: 'music', mdur: 10 }), lyria).mdur, 0);
  assert.equal(G.normalizar(st({ kind: 'music', mdur: 120 }), lyria).mdur, 120);
  // The mark belongs to the one image: another image clears it.
  const z = { x: 0.1, y: 0.1, w: 0.2, h: 0.2, sha: 'a' };
  assert.deepEqual(G.normalizar(st({ kind: 'image', itask: 'zona', irefs: [ok('a')], izona: z }), nano).izona, z);
  assert.equal(G.normalizar(st({ kind: 'image', itask: 'zona', irefs: [ok('b')], izona: z }), nano).izona, null);
});

test('the things to separate', () => {
  assert.deepEqual(G.cosas('la persona; el letrero'), ['la persona', 'el letrero']);
  assert.deepEqual(G.cosas(' a \n\n b;; c '), ['a', 'b', 'c']);
  const capas = (t) => st({ kind: 'image', itask: 'capas', icapas: t, irefs: [ok('a')] });
  assert.equal(G.contador(capas('la persona; el letrero'), nano), '2 de 2 a 5');
  assert.equal(G.razon(capas('la persona; el letrero'), nano, todos), '');
  assert.equal(G.razon(capas('a\nb\nc\nd\ne\nf'), nano, todos), 'Nombra de 2 a 5 cosas, una por línea');
  assert.equal(G.contador(st({ prompt: 'hola' }), wan), '4 / 15.000');
});

test('the blocking reasons, in their order', () => {
  const cases = [
    [st({ prompt: 'x' }), omni, { hasORKey: true }, 'Agrega tu key de Google AI Studio en Ajustes'],
    [st({ prompt: 'x' }), wan, { hasGoogleKey: true }, 'Agrega tu key de OpenRouter en Ajustes'],
    [st({ prompt: 'x' }), corto, {}, 'Agrega tu key de Sand.AI en Ajustes'],
    [st({ kind: 'image', itask: 'capas', icapas: 'a\nb', irefs: [ok('a', 'image', { status: 'uploading' })] }), nano, todos, 'Esperando a que termine la imagen'],
    [st({ kind: 'image', itask: 'capas', icapas: 'a\nb', irefs: [] }), nano, todos, 'Agrega una sola imagen: la que quieres separar'],
    [st({ kind: 'image', itask: 'zona', irefs: [ok('a'), ok('b')] }), nano, todos, 'Agrega una sola imagen: la que quieres corregir'],
    [st({ kind: 'image', itask: 'zona', irefs: [ok('a')] }), nano, todos, 'Marca la zona que quieres corregir'],
    [st({ kind: 'image', itask: 'zona', irefs: [ok('a')], izona: { x: 0, y: 0, w: 1, h: 1, sha: 'a' } }), nano, todos, 'Escribe qué cambiar en la zona'],
    [st({ kind: 'music' }), lyria, todos, 'Describe la música que quieres'],
    [st({ kind: 'music', mrefs: [ok('a', 'audio')] }), lyria, todos, 'Lyria 3.5 solo admite imágenes de referencia'],
    [st({}), wan, todos, 'Escribe un prompt'],
    [st({ prompt: 'x', refs: [ok('a', 'image', { status: 'uploading' })] }), wan, todos, 'Esperando a que terminen las referencias'],
    [st({ prompt: 'x', refs: [ok('a', 'video')] }), wan, todos, 'Wan 3.0 solo admite imágenes de referencia'],
    [st({ prompt: 'x', refs: ['a', 'b', 'c', 'd', 'e'].map((s) => ok(s)) }), wan, todos, 'Demasiadas imágenes de referencia'],
    [st({ prompt: 'x', refs: [ok('a', 'video', { duration: 20 }), ok('b', 'video', { duration: 11 })] }), corto, todos, 'Demasiados videos o audios de referencia'],
    [st({ prompt: 'x', refs: [ok('a')] }), { ...wan, refs: false }, todos, 'Wan 3.0 no admite referencias'],
    [st({ mode: 'frames' }), wan, todos, 'Agrega el primer fotograma'],
    [st({ mode: 'frames', first: ok('a', 'image', { status: 'uploading' }) }), wan, todos, 'Esperando a que terminen las imágenes'],
    [st({ mode: 'frames', first: ok('a') }), omni, todos, 'Gemini Omni 1.2 necesita un prompt: describe qué pasa en el video'],
    [st({ mode: 'frames', first: ok('a') }), wan, todos, ''],
    [st({ prompt: 'x', refs: [ok('a')] }), wan, todos, ''],
  ];
  for (const [s, m, c, want] of cases) assert.equal(G.razon(s, m, c), want, want);
});

test('cost and button labels', () => {
  const zona = (grande, count) => st({ kind: 'image', itask: 'zona', count, irefs: [ok('a')], iprompt: 'x' });
  assert.equal(G.costo(zona(true, 1), nano, true).total, 0.0504);
  assert.equal(G.costo(zona(false, 1), nano, false).total, 0.0336);
  assert.equal(G.etiquetaBoton(zona(true, 1), nano), 'Corregir la zona');
  assert.equal(G.etiquetaBoton(zona(true, 3), nano), 'Corregir 3 veces');
  const capas = st({ kind: 'image', itask: 'capas', icapas: 'a\nb\nc', isize: '2K', count: 4 });
  assert.equal(G.costo(capas, nano).total, 0.0504 * 4);
  assert.equal(G.etiquetaBoton(capas, nano), 'Separar en capas');
  assert.equal(G.costo(st({ kind: 'music', count: 2 }), lyria).total, 0.16);
  assert.equal(G.etiquetaBoton(st({ kind: 'music', count: 2 }), lyria), 'Generar 2 canciones');
  assert.equal(G.etiquetaBoton(st({ kind: 'image' }), nano), 'Generar imagen');
  assert.equal(G.costo(st({ duration: 5, resolution: '720p', count: 2 }), wan).total, 1);
  assert.equal(G.etiquetaBoton(st({ count: 2 }), wan), 'Generar 2 videos');
  assert.equal(G.etiquetaBoton(st({}), wan), 'Generar video');
  assert.equal(G.desde(wan), 'desde US$ 0,050/s');
  assert.equal(G.desde(nano), 'desde US$ 0,034 por imagen');
  assert.equal(G.desde(lyria), 'desde US$ 0,080 por canción');
  assert.equal(G.desde(clip), 'desde US$ 0,040 por clip');
  assert.equal(G.precioUnidad(0.25), 'US$ 0,25');
});

test('the stored draft drops references without a key or still uploading', () => {
  const s = st({ prompt: 'un faro', refs: [ok('a'), ok('', 'image'), ok('c', 'image', { status: 'uploading' })], first: ok('f', 'image', { status: 'uploading' }) });
  s.refs[0].vid = 7;
  const back = G.deGuardado(JSON.stringify(G.paraGuardar(s)));
  assert.equal(back.prompt, 'un faro');
  assert.deepEqual(back.refs.map((r) => r.sha), ['a']);
  assert.equal(back.refs[0].vid, undefined);
  assert.equal(back.first, null);
  assert.deepEqual(G.deGuardado('{roto'), G.omision());
});

test('request bodies per kind', () => {
  const v = G.cuerpo(st({ model: 'wan-3.0', prompt: 'un faro', refs: [ok('a'), ok('b', 'image', { status: 'error' })] }), wan);
  assert.deepEqual(v, { model: 'wan-3.0', mode: 'refs', prompt: 'un faro', duration: 5, aspectRatio: '16:9', resolution: '720p',
    seedMode: 'random', seed: 0, generateAudio: true, enhancePrompt: 'auto', refs: ['a'], count: 1 });
  const f = G.cuerpo(st({ mode: 'frames', first: ok('f'), refs: [ok('a')] }), wan);
  assert.equal(f.firstFrame, 'f');
  assert.equal(f.lastFrame, '');
  assert.equal(f.refs, undefined);
  assert.deepEqual(G.cuerpo(st({ kind: 'music', mprompt: 'jazz', mdur: 60 }), clip),
    { model: 'lyria-3-clip', mode: 'refs', prompt: 'jazz', duration: 30, resolution: 'MP3', instrumental: false, seedMode: 'random', refs: [], count: 1 });
  const z = G.cuerpo(st({ kind: 'image', itask: 'zona', iprompt: 'rojo', irefs: [ok('a')], izona: { x: 0.1, y: 0.2, w: 0.3, h: 0.4, sha: 'a' } }), nano, { mask: 'data:image/png;base64,AA' });
  assert.deepEqual(z, { model: 'nano-banana-3', mode: 'refs', prompt: 'rojo', aspectRatio: '1:1', seedMode: 'random', refs: ['a'],
    region: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 }, mask: 'data:image/png;base64,AA', count: 1 });
  assert.deepEqual(G.cuerpo(st({ kind: 'image', itask: 'capas', icapas: 'a; b', irefs: [ok('a')], count: 3 }), nano),
    { model: 'nano-banana-3', mode: 'refs', prompt: '', aspectRatio: '1:1', resolution: '1K', seedMode: 'random', refs: ['a'], layers: ['a', 'b'], count: 1 });
  assert.equal(G.cuerpo(st({ kind: 'image', itrans: true }), nano).transparent, true);
  assert.equal(G.cuerpo(st({ kind: 'image' }), { ...nano, layers: false }).transparent, undefined);
});

test('gallery counts, media sources, signatures and failure texts', () => {
  const jobs = ['queued', 'processing', 'succeeded', 'failed', 'canceled', 'succeeded'].map((status, i) => ({ key: 'k' + i, status }));
  assert.deepEqual(G.cuentas(jobs), { todas: 6, activas: 2, listas: 2, fallidas: 2 });
  const now = Date.parse('2026-12-27T10:00:00Z');
  const sand = { key: 'sand-1', provider: 'sand', status: 'succeeded', videoUrl: 'https://x/v.mp4' };
  assert.equal(G.fuente({ ...sand, urlExpiresAt: '2026-12-27T11:00:00Z' }, now), 'https://x/v.mp4');
  assert.equal(G.fuente({ ...sand, urlExpiresAt: '2026-12-27T09:00:00Z' }, now), '');
  assert.equal(G.fuente({ ...sand, download: 'done', localPath: 'Generados IA/v.mp4' }, now), '/api/jobs/sand-1/media');
  const base = { key: 'a', status: 'processing', progress: 0.51 };
  assert.equal(G.firma(base, 't', now), G.firma({ ...base, progress: 0.54 }, 't', now));
  assert.notEqual(G.firma(base, 't', now), G.firma({ ...base, progress: 0.56 }, 't', now));
  assert.notEqual(G.firma(base, 't', now), G.firma({ ...base, status: 'succeeded' }, 't', now));
  assert.equal(G.textoFallo({ errorCode: 'generation_failed', kind: 'music' }), 'El proveedor no pudo generar esta canción. Prueba otra vez o ajusta el prompt.');
  assert.equal(G.textoFallo({ errorMessage: 'otra cosa' }), 'otra cosa');
  assert.equal(G.textoFallo({}), 'La generación no se completó.');
  assert.equal(G.nombrePegado('image.png', 123, 0), 'pegada-123-0.png');
  assert.equal(G.nombrePegado('', 123, 2), 'pegada-123-2.png');
  assert.equal(G.nombrePegado('foto.jpg', 123, 0), 'foto.jpg');
  assert.equal(G.tipoDe('a.TXT'), '');
  assert.equal(G.tipoDe('a.MOV'), 'video');
  assert.equal(G.reloj(3723000), '01:02:03');
});
