// The program's catalogues as build/bin/catalogos_tabla prints them, and the
// page's own catalogue: the script "GET /catalogos.js" serves, run as the
// page runs it. instalar() sets it where the page's modules read it, for
// script tests that load them in Node.
const path = require('node:path');
const vm = require('node:vm');
const { execFileSync } = require('node:child_process');
const { bin } = require('./paths');

let cache = null;
function tablas() {
  if (!cache) {
    const programa = process.env.CATALOGOS_TABLA || path.join(bin, 'catalogos_tabla');
    cache = JSON.parse(execFileSync(programa, { encoding: 'utf8' }));
  }
  return cache;
}

function deLaPagina(script = tablas().script) {
  const window = {};
  vm.runInNewContext(script, { window });
  // Out of the script's own context, as plain values of this one.
  return JSON.parse(JSON.stringify(window.BRENK_CATALOGOS));
}

function instalar() {
  globalThis.BRENK_CATALOGOS = deLaPagina();
  return globalThis.BRENK_CATALOGOS;
}

module.exports = { tablas, deLaPagina, instalar };
