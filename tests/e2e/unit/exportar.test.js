// The export dialog's calculations: offered heights, picture sizes, the size
// estimate, the exact-size floor and the matching of the ready-made uses.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const X = require(path.join(web, 'js', 'exportar.js'));

const ctx = (w, h, d = 60) => X.contexto({ width: w, height: h }, d);
const st = (o) => X.normalizar(Object.assign({}, X.OMISION, o));

test('heights below the short side, with their picture sizes', () => {
  const c = ctx(1080, 1920);
  assert.deepEqual(X.alturas(c), [0, 720, 480, 360]);
  assert.deepEqual(X.alturas(c).map((a) => X.tamanoCuadro(c, a).join('×')), ['1080×1920', '720×1280', '480×854', '360×640']);
  assert.deepEqual(X.alturas(ctx(3840, 2160)), [0, 1440, 1080, 720, 480, 360]);
  assert.deepEqual(X.alturas(ctx(640, 360)), [0]);
  assert.deepEqual(X.tamanoCuadro(ctx(1920, 1080), 720), [1280, 720]);
  assert.deepEqual(X.contexto({}, 0), { w: 1920, h: 1080, corto: 1080, dur: 0.1 });
});

test('the estimate', () => {
  const cases = [
    // mp4 alta at 1080p: (7000 + 192) kbit/s for 60 s
    [st({ format: 'mp4', quality: 'alta' }), ctx(1920, 1080), (7192 * 1000 * 60) / 8 / 1024 / 1024],
    [st({ format: 'wav' }), ctx(1920, 1080), (1536 * 60) / 8 / 1024],
    [st({ format: 'mp3', quality: 'max' }), ctx(1920, 1080), (320 * 60) / 8 / 1024],
    [st({ format: 'prores', quality: 'liviana' }), ctx(1920, 1080), ((147000 + 1536) * 1000 * 60) / 8 / 1024 / 1024],
    [st({ format: 'mp4', quality: 'alta', height: 720 }), ctx(1920, 1080),
      ((7000 * Math.pow((1280 * 720) / (1920 * 1080), 0.9) + 192) * 1000 * 60) / 8 / 1024 / 1024],
  ];
  for (const [s, c, want] of cases) assert.ok(Math.abs(X.estimar(s, c).mb - want) < 1e-9, JSON.stringify(s));
  assert.equal(X.estimar(st({ format: 'wav' }), ctx(1920, 1080)).exacto, true);
});

test('an exact size too small names the least size that works', () => {
  const e = X.estimar(st({ quality: 'tamano', targetMB: 1 }), ctx(1920, 1080, 60));
  assert.deepEqual([e.pocos, e.minimo], [true, 2]);
  const ok = X.estimar(st({ quality: 'tamano', targetMB: 2 }), ctx(1920, 1080, 60));
  assert.equal(ok.pocos, false);
  assert.equal(ok.mb, 2);
});

test('size texts', () => {
  const cases = [[0.55, '0,6 MB'], [9.94, '9,9 MB'], [10.4, '10 MB'], [999.6, '1.000 MB'], [1024, '1 GB'], [1600, '1,6 GB']];
  for (const [mb, want] of cases) assert.equal(X.textoTamano(mb), want);
  assert.equal(X.textoTamano(1600, 'en-US'), '1.6 GB');
});

test('uses: matching, and heights the project cannot offer', () => {
  const c = ctx(1920, 1080);
  for (const u of X.USOS) assert.equal(X.usoDe(X.aplicarUso(st({}), u.id, c)), u.id, u.id);
  // ProRes matches whatever the quality, sound alone whatever the height.
  assert.equal(X.usoDe(st({ format: 'prores', quality: 'liviana', loudness: '' })), 'editar');
  assert.equal(X.usoDe(st({ format: 'mp3', quality: 'alta', height: 720, loudness: 'voz' })), 'audio');
  assert.equal(X.usoDe(st({ format: 'mp4', quality: 'media' })), '');
  // A project at or below the use's height keeps its own size.
  assert.equal(X.aplicarUso(st({}), 'mensajes', ctx(1280, 720)).height, 0);
  const small = X.aplicarUso(st({}), 'mensajes', ctx(640, 360));
  assert.equal(small.height, 0);
  assert.equal(X.usoDe(small), '');
  assert.equal(X.aplicarUso(st({}), 'mensajes', ctx(1920, 1080)).height, 720);
});

test('exact size only for MP4 and WebM; options as the render route takes them', () => {
  let s = st({ format: 'webm', quality: 'tamano', targetMB: 30 });
  assert.equal(s.quality, 'tamano');
  s = X.elegirFormato(s, 'hevc');
  assert.equal(s.quality, 'alta');
  assert.deepEqual(X.opciones(st({ format: 'mp4', quality: 'tamano', targetMB: 12, height: 720, loudness: 'redes' })),
    { format: 'mp4', quality: 'tamano', height: 720, loudness: 'redes', targetMB: 12 });
  assert.deepEqual(X.opciones(X.aplicarUso(st({ quality: 'liviana' }), 'editar', ctx(1920, 1080))),
    { format: 'prores', quality: 'max', height: 0, loudness: '' });
  assert.deepEqual(X.opciones(st({ format: 'wav', quality: 'media', height: 720 })),
    { format: 'wav', quality: 'max', height: 0, loudness: 'redes' });
  assert.deepEqual(X.normalizar({ format: 'avi', quality: 'x', targetMB: 'no', height: 999, loudness: null }, ctx(1920, 1080)),
    { format: 'mp4', quality: 'alta', targetMB: 1, height: 0, loudness: '' });
  assert.equal(X.extension('hevc'), 'mp4');
  assert.equal(X.extension('prores'), 'mov');
});
