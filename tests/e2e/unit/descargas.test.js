// The pure rules of the downloads panel: what a checked link leaves to
// choose, the start request, and the line that says what a download is.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { web } = require('../lib/paths');
const d = require(path.join(web, 'js', 'descargas.js'));

test('a single web address is the only paste that checks a link', () => {
  for (const [t, ok] of [['https://x.example/v', true], ['http://a', true], ['hola mundo', false],
    ['https://a b', false], ['ftp://x', false], ['mira https://x', false], ['', false]]) {
    assert.equal(d.esURL(t), ok, t);
  }
});

test('the choices a link leaves and the request they make', () => {
  const sinVideo = d.ajustarEleccion({ mode: 'video', quality: '1080' }, { hasVideo: false, heights: [] });
  assert.deepEqual(sinVideo, { mode: 'audio', quality: 'max' });
  assert.deepEqual(d.ajustarEleccion({ mode: 'av', quality: '2160' }, { hasVideo: true, heights: [1080, 720] }),
    { mode: 'av', quality: 'max' });
  assert.deepEqual(d.ajustarEleccion({ mode: 'av', quality: '720' }, { hasVideo: true, heights: [1080, 720] }),
    { mode: 'av', quality: '720' });
  const base = { url: ' https://x ', browser: 'firefox', quality: '720', vfmt: 'mkv', afmt: 'wav', info: { title: 'T' } };
  assert.deepEqual(d.pedidoDe({ ...base, mode: 'audio' }),
    { url: 'https://x', mode: 'audio', quality: 'max', format: 'wav', browser: 'firefox', title: 'T' });
  assert.deepEqual(d.pedidoDe({ ...base, mode: 'video' }),
    { url: 'https://x', mode: 'video', quality: '720', format: 'mkv', browser: 'firefox', title: 'T' });
});

test('heights and rows are named as the window shows them', () => {
  assert.deepEqual([4320, 2160, 1440, 1080, 720, 480].map(d.alturaTexto),
    ['4320p · 4K', '2160p · 4K', '1440p · 2K', '1080p · Full HD', '720p · HD', '480p']);
  assert.equal(d.queEs({ mode: 'audio', quality: 'max', format: 'mp3' }), 'Solo audio · MP3');
  assert.equal(d.queEs({ mode: 'av', quality: 'max', format: 'mp4' }), 'Video con sonido · máxima · MP4');
  assert.equal(d.queEs({ mode: 'video', quality: '720', format: 'webm' }), 'Solo video · 720p · WEBM');
});
