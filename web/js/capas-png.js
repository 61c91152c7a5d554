// The PNG encoder of the layer capture, a worker of the window: a frame comes
// in as a transferred bitmap of the layer page's canvas and goes back as a
// PNG file. The encoding, the larger part of a frame's cost, is then off the
// thread that the window and the layer page's drawing share. The bitmap is
// handed to the canvas as it is (no drawing), so the pixels are the page's.
self.onmessage = function (ev) {
  var m = ev.data || {};
  var bitmap = m.bitmap;
  Promise.resolve().then(function () {
    var c = new OffscreenCanvas(bitmap.width, bitmap.height);
    c.getContext('bitmaprenderer').transferFromImageBitmap(bitmap);
    return c.convertToBlob({ type: 'image/png' });
  }).then(function (png) {
    self.postMessage({ id: m.id, png: png });
  }, function (e) {
    try { bitmap.close(); } catch (e2) { /* already taken */ }
    self.postMessage({ id: m.id, error: String((e && e.message) || e) });
  });
};
