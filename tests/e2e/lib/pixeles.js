// What a box of the page shows, as the person sees it: screenshots of the
// window, cut to the box and read back as pixels in the page itself (both
// engines decode their own PNGs), so that the video, the frames of other
// origins and the compositor's layers count as they are drawn.

// A screenshot of the window now, as Base64 PNG.
async function foto(page) {
  return (await page.screenshot()).toString('base64');
}

// The box sel in each screenshot: the share of its pixels that are not
// dark (claros), and the share that differ from the first screenshot's
// (distintos: by more than 48 in the sum of the three channels).
function enCaja(page, sel, fotos) {
  return page.evaluate(async ([sel, fotos]) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    const leer = async (png) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + png;
      await img.decode();
      const k = img.naturalWidth / innerWidth;
      const c = document.createElement('canvas');
      c.width = Math.max(1, Math.round(r.width * k));
      c.height = Math.max(1, Math.round(r.height * k));
      const g = c.getContext('2d');
      g.drawImage(img, r.left * k, r.top * k, r.width * k, r.height * k, 0, 0, c.width, c.height);
      return g.getImageData(0, 0, c.width, c.height).data;
    };
    const datos = [];
    for (const f of fotos) datos.push(await leer(f));
    const base = datos[0];
    return datos.map((px) => {
      let claros = 0;
      let distintos = 0;
      for (let i = 0; i < px.length; i += 4) {
        if (px[i] + px[i + 1] + px[i + 2] > 90) claros++;
        const d = Math.abs(px[i] - base[i]) + Math.abs(px[i + 1] - base[i + 1]) + Math.abs(px[i + 2] - base[i + 2]);
        if (d > 48) distintos++;
      }
      const n = px.length / 4;
      return { claros: claros / n, distintos: distintos / n };
    });
  }, [sel, fotos]);
}

module.exports = { foto, enCaja };
