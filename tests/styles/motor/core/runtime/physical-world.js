// The fixture engine's 3D runtime: the 3D library, and a lit world with a
// sun that casts soft shadows, drawn by its own WebGL renderer with a clear
// background so that the page's own background shows through.
//
//   createPhysicalWorld({ preset, floor, shadowSpan, fog, exposure, sun,
//                         shadowNormalBias, shadowMapSize }) → { scene, renderer, sun }
import * as THREE from '/node_modules/three/build/three.module.js';

export { THREE };

const PRESETS = {
  'gallery-daylight': { cielo: '#f4f1ea', suelo: '#8a7f73', ambiente: 0.9, sol: 2.6, niebla: '#e9e4da' },
};

export function createPhysicalWorld(o = {}) {
  const p = PRESETS[o.preset] || PRESETS['gallery-daylight'];
  const renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(1);
  renderer.setClearColor(0x000000, 0);
  renderer.outputColorSpace = THREE.SRGBColorSpace;
  renderer.toneMapping = THREE.ACESFilmicToneMapping;
  renderer.toneMappingExposure = o.exposure ?? 1;
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = THREE.PCFSoftShadowMap;
  const scene = new THREE.Scene();
  scene.add(new THREE.HemisphereLight(p.cielo, p.suelo, p.ambiente));
  const sun = new THREE.DirectionalLight('#fff6e8', p.sol);
  sun.position.fromArray(o.sun || [-5, 9, 7]);
  sun.castShadow = true;
  const lado = o.shadowMapSize || 1024;
  sun.shadow.mapSize.set(lado, lado);
  sun.shadow.normalBias = o.shadowNormalBias ?? 0;
  const span = o.shadowSpan || 10;
  Object.assign(sun.shadow.camera, { left: -span, right: span, top: span, bottom: -span, near: 0.5, far: 60 });
  sun.shadow.camera.updateProjectionMatrix();
  scene.add(sun, sun.target);
  if (o.floor) {
    const suelo = new THREE.Mesh(new THREE.PlaneGeometry(80, 80), new THREE.MeshStandardMaterial({ color: p.suelo }));
    suelo.rotation.x = -Math.PI / 2;
    suelo.receiveShadow = true;
    scene.add(suelo);
  }
  if (o.fog) scene.fog = new THREE.Fog(p.niebla, 20, 80);
  return { scene, renderer, sun };
}
