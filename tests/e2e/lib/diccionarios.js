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

module.exports = { leer, traductor, hacerTraductor };
