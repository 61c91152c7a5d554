// Where the tests find the sources and the build.
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');
const build = process.env.TOLVANE_BUILD_DIR || path.join(root, 'build');

module.exports = {
  root,
  web: path.join(root, 'web'),
  idiomas: path.join(root, 'idiomas'),
  build,
  // The style engine as it ships: the build joins it from estilos/motor/.
  motor: path.join(build, 'assets', 'estilos', 'motor.js'),
  bin: process.env.TOLVANE_BIN_DIR || path.join(build, 'bin'),
  fakes: process.env.TOLVANE_FAKES_DIR || path.join(build, 'fakes'),
  shots: path.join(build, 'screenshots'),
};
