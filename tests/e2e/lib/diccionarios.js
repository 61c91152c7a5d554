// The embedded dictionaries as the page gets them, with the page's translator.
const fs = require('node:fs');
const path = require('node:path');
const { idiomas, web } = require('./paths');
const { hacerTraductor } = require(path.join(web, 'js', 'idioma.js'));

function leer(code) {
  return JSON.parse(fs.readFileSync(path.join(idiomas, code + '.json'), 'utf8'));
}
function traductor(code) {
  return hacerTraductor(leer(code));
}

// The texts that the elements under a selector show the person, as the
// page's translator meets them, added to a set.
async function textosDe(page, selector, into) {
  const found = await page.evaluate((selector) => {
    const out = [];
    const skip = (el) => el.closest('[translate="no"], svg') || el.closest('[hidden]');
    for (const box of document.querySelectorAll(selector)) {
      const w = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      for (let n = w.nextNode(); n; n = w.nextNode()) {
        if (!skip(n.parentElement) && /[A-Za-z\u00C0-\u00FF]/.test(n.data)) out.push(n.data.trim());
      }
      for (const el of box.querySelectorAll('*')) {
        if (skip(el)) continue;
        for (const a of ['title', 'placeholder', 'aria-label', 'alt', 'data-tip']) {
          const v = el.getAttribute(a);
          if (v && /[A-Za-z\u00C0-\u00FF]/.test(v)) out.push(v.trim());
        }
      }
    }
    return out;
  }, selector);
  for (const s of found) into.add(s.replace(/\s+/g, ' '));
}

module.exports = { leer, traductor, hacerTraductor, textosDe };
