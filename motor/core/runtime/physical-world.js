// Davirazad Adavi's 3D runtime: the 3D library (npm three, carried under
// /node_modules/three with its licence) and a lit world, drawn by its own
// WebGL renderer with a clear background so that the page's own background
// shows through. Film pages and style demos import it as
// "/core/runtime/physical-world.js".
//
//   createPhysicalWorld({ preset, floor, shadowSpan, fog, exposure, sun,
//                         shadowNormalBias, shadowMapSize })
//     → { scene, renderer, sun, ambient, preset }
//
// preset: the light of the place, one of PRESETS ("gallery-daylight" when
// unknown); floor: a ground plane that takes shadows; shadowSpan: half the
// side in metres of the square the sun's shadows cover; fog: a haze in the
// preset's colour from 20 m to 80 m; exposure: the tone mapping's exposure;
// sun: where the sun stands, [x, y, z] in metres; shadowNormalBias and
// shadowMapSize: the shadow map's bias and side in pixels. The renderer keeps
// its drawing buffer, so that the page can copy its image at any time, and
// draws at one pixel per unit: the page sets its size.
import * as THREE from '/node_modules/three/build/three.module.js';

export { THREE };

export const PRESETS = {
  // A bright gallery: warm sky light, a grey stone floor.
  'gallery-daylight': { sky: '#f4f1ea', ground: '#8a7f73', ambient: 0.9, sun: 2.6, sunColor: '#fff6e8', haze: '#e9e4da' },
  // A soft studio: even light from above, a pale floor, light shadows.
  'studio-soft': { sky: '#ffffff', ground: '#b9b4ad', ambient: 1.25, sun: 1.6, sunColor: '#ffffff', haze: '#f2f0ec' },
  // A late afternoon street: low golden sun, blue shade.
  'golden-hour': { sky: '#ffd7a8', ground: '#4a5a7a', ambient: 0.75, sun: 3.2, sunColor: '#ffc27a', haze: '#f3c9a0' },
  // Night: cold moonlight, deep shade.
  'night-blue': { sky: '#5a6fa8', ground: '#101626', ambient: 0.55, sun: 1.2, sunColor: '#cfe0ff', haze: '#1b2440' },
};

export function createPhysicalWorld(o = {}) {
  const name = Object.hasOwn(PRESETS, o.preset) ? o.preset : 'gallery-daylight';
  const p = PRESETS[name];
  const renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(1);
  renderer.setClearColor(0x000000, 0);
  renderer.outputColorSpace = THREE.SRGBColorSpace;
  renderer.toneMapping = THREE.ACESFilmicToneMapping;
  renderer.toneMappingExposure = o.exposure ?? 1;
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = THREE.PCFSoftShadowMap;

  const scene = new THREE.Scene();
  const ambient = new THREE.HemisphereLight(p.sky, p.ground, p.ambient);
  scene.add(ambient);
  const sun = new THREE.DirectionalLight(p.sunColor, p.sun);
  sun.position.fromArray(Array.isArray(o.sun) && o.sun.length === 3 ? o.sun : [-5, 9, 7]);
  sun.castShadow = true;
  const side = Math.max(256, Math.min(4096, o.shadowMapSize || 1024));
  sun.shadow.mapSize.set(side, side);
  sun.shadow.normalBias = o.shadowNormalBias ?? 0;
  const span = o.shadowSpan || 10;
  Object.assign(sun.shadow.camera, { left: -span, right: span, top: span, bottom: -span, near: 0.5, far: 60 });
  sun.shadow.camera.updateProjectionMatrix();
  scene.add(sun, sun.target);

  if (o.floor) {
    const floor = new THREE.Mesh(new THREE.PlaneGeometry(80, 80), new THREE.MeshStandardMaterial({ color: p.ground, roughness: 0.92 }));
    floor.rotation.x = -Math.PI / 2;
    floor.receiveShadow = true;
    floor.name = 'floor';
    scene.add(floor);
  }
  if (o.fog) scene.fog = new THREE.Fog(p.haze, 20, 80);
  return { scene, renderer, sun, ambient, preset: name };
}
