// ---- El mundo 3D de Brenk Dimensional: cajas, esferas y cilindros con
// materiales, luz y sombras, vistos por la misma cámara que las capas 2D.
// 100 unidades del plano son un metro; el punto (x, y, z) del plano es el
// punto (x / 100, -y / 100, z / 100) del mundo.

// Lo que el mundo pide al módulo del motor (/core/runtime/physical-world.js):
// la biblioteca 3D como THREE, y createPhysicalWorld(opciones), que devuelve
// { scene, renderer } con la luz y las sombras ya puestas.
const AJUSTES_MUNDO = {
  preset: 'gallery-daylight',
  floor: false,
  shadowSpan: 13,
  fog: false,
  exposure: 1.12,
  sun: [-5, 9, 7],
  shadowNormalBias: 0.007,
  shadowMapSize: 1024,
};

function mundoPlaza(runtime) {
  const THREE = runtime.THREE;
  const { scene, renderer } = runtime.createPhysicalWorld(AJUSTES_MUNDO);
  const camara = new THREE.PerspectiveCamera(30, 16 / 9, 0.1, 400);
  camara.rotation.order = 'YXZ';
  const mallas = new Map();
  const texturas = {};
  const usadas = new Set();
  const comunes = {
    caja: new THREE.BoxGeometry(1, 1, 1),
    esfera: new THREE.SphereGeometry(0.5, 32, 20),
    cilindro: new THREE.CylinderGeometry(0.5, 0.5, 1, 36),
  };
  let zoom = 1;

  function geometria(capa) {
    if (capa.tipo !== 'caja' || !capa.perfil || capa.perfil.length < 3) return comunes[capa.tipo];
    const forma = new THREE.Shape();
    capa.perfil.forEach(([x, y], i) => (i ? forma.lineTo(x / 2, -y / 2) : forma.moveTo(x / 2, -y / 2)));
    const g = new THREE.ExtrudeGeometry(forma, { depth: 1, bevelEnabled: false });
    g.center();
    return g;
  }

  // Una textura de 512 × 512 por material, con su semilla fija.
  function texturaDe(nombre) {
    if (texturas[nombre]) return texturas[nombre];
    const c = document.createElement('canvas');
    c.width = c.height = 512;
    const g = c.getContext('2d');
    const azar = generador(1729);
    g.fillStyle = '#c8c8c8';
    g.fillRect(0, 0, 512, 512);
    g.strokeStyle = '#8a8a8a';
    g.lineWidth = 3;
    if (nombre === 'azulejo') {
      for (let y = 0; y < 512; y += 64)
        for (let x = 0; x < 512; x += 64) {
          g.strokeRect(x + 1.5, y + 1.5, 61, 61);
          if (((x + y) / 64) % 3 === 0) {
            g.beginPath();
            g.moveTo(x + 32, y + 12);
            g.lineTo(x + 52, y + 32);
            g.lineTo(x + 32, y + 52);
            g.lineTo(x + 12, y + 32);
            g.closePath();
            g.stroke();
          }
        }
    } else if (nombre === 'piedra') {
      for (let fila = 0, y = 0; y < 512; fila++, y += 51.2)
        for (let x = fila % 2 ? -64 : 0; x < 512; x += 128) {
          g.fillStyle = 'rgb(' + (180 + 50 * azar()) + ',' + (180 + 40 * azar()) + ',' + (170 + 40 * azar()) + ')';
          g.fillRect(x + 2, y + 2, 124, 47.2);
        }
    } else if (nombre === 'madera') {
      for (let fila = 0, y = 0; y < 512; fila++, y += 64) {
        const x0 = fila % 2 ? -128 : 0;
        for (let x = x0; x < 512; x += 256) g.strokeRect(x, y, 256, 64);
        g.lineWidth = 1;
        for (let k = 0; k < 12; k++) {
          const yy = y + 4 + azar() * 56;
          g.beginPath();
          g.moveTo(0, yy);
          g.bezierCurveTo(170, yy + 6 * (azar() - 0.5), 340, yy + 6 * (azar() - 0.5), 512, yy);
          g.stroke();
        }
        g.lineWidth = 3;
      }
    } else if (nombre === 'tela') {
      g.lineWidth = 1;
      for (let k = 0; k < 512; k += 4) {
        g.beginPath();
        g.moveTo(k, 0);
        g.lineTo(k, 512);
        g.moveTo(0, k + 2);
        g.lineTo(512, k + 2);
        g.stroke();
      }
    } else if (nombre === 'agua') {
      g.lineWidth = 2;
      for (let y = 8; y < 512; y += 24) {
        g.beginPath();
        for (let x = 0; x <= 512; x += 8) g.lineTo(x, y + 5 * Math.sin((x / 512) * Math.PI * 8 + y));
        g.stroke();
      }
    }
    const grueso = nombre === 'estuco' || nombre === 'piedra' ? 3 : 1.2;
    for (let i = 0; i < 18000; i++) {
      const v = Math.floor(120 + 120 * azar());
      g.fillStyle = 'rgba(' + v + ',' + v + ',' + v + ',0.5)';
      g.fillRect(azar() * 512, azar() * 512, grueso, grueso);
    }
    const t = new THREE.CanvasTexture(c);
    t.wrapS = t.wrapT = THREE.RepeatWrapping;
    texturas[nombre] = t;
    return t;
  }

  function material(capa) {
    let nombre = capa.material;
    if (!nombre) nombre = capa.tipo === 'caja' && ((capa.ancho || 0) > 350 || (capa.alto || 0) > 350) ? 'estuco' : 'mate';
    const m = new THREE.MeshStandardMaterial({
      metalness: nombre === 'metal' ? 0.68 : 0.06,
      roughness: nombre === 'metal' ? 0.25 : nombre === 'azulejo' || nombre === 'agua' ? 0.29 : 0.74,
    });
    if (nombre === 'luz') m.emissiveIntensity = 1.18;
    if (!['mate', 'luz', 'metal'].includes(nombre)) {
      m.map = texturaDe(nombre);
      m.bumpMap = m.map;
      m.bumpScale = nombre === 'piedra' ? 0.16 : 0.055;
    }
    m.userData.luz = nombre === 'luz';
    return m;
  }

  return {
    preparar(w, h, cam) {
      const [cx, cy, z, orbita, elevacion] = cam;
      zoom = z;
      camara.aspect = w / h;
      camara.fov = (2 * Math.atan(h / 3600) * 180) / Math.PI;
      camara.zoom = z;
      camara.rotation.set(-elevacion * GRADO, orbita * GRADO, 0);
      const atras = new THREE.Vector3(0, 0, 18).applyEuler(camara.rotation);
      camara.position.set(cx / 100, -cy / 100, 0).add(atras);
      camara.updateProjectionMatrix();
      camara.updateMatrixWorld(true);
      usadas.clear();
    },
    volumen(capa, p) {
      const [x, y, escala, giro, opacidad, z, vy] = p;
      let malla = mallas.get(capa);
      if (!malla) {
        malla = new THREE.Mesh(geometria(capa), material(capa));
        malla.receiveShadow = true;
        scene.add(malla);
        mallas.set(capa, malla);
      }
      usadas.add(malla);
      malla.position.set(x / 100, -y / 100, z / 100);
      const ancho = capa.ancho || 0;
      malla.scale.set(
        Math.max(1e-4, (ancho * Math.abs(escala)) / 100),
        Math.max(1e-4, ((capa.alto || 0) * Math.abs(escala * vy)) / 100),
        Math.max(1e-4, ((capa.fondo || ancho) * Math.abs(escala)) / 100),
      );
      malla.rotation.set((capa.inclinacion || 0) * GRADO, (capa.orbita || 0) * GRADO, -giro * GRADO);
      const color = (capa.color || '#ffffff').slice(0, 7);
      const alfa = capa.color && capa.color.length === 9 ? parseInt(capa.color.slice(7), 16) / 255 : 1;
      const m = malla.material;
      m.color.set(color);
      if (m.userData.luz) m.emissive.set(color);
      m.opacity = opacidad * alfa;
      m.transparent = m.opacity < 1;
      m.depthWrite = !m.transparent;
      malla.castShadow = !m.transparent;
    },
    dibujar(ctx, w, h) {
      for (const malla of mallas.values()) malla.visible = usadas.has(malla);
      renderer.setSize(w, h, false);
      renderer.render(scene, camara);
      ctx.drawImage(renderer.domElement, 0, 0, w, h);
    },
    proyectar(x, y, z, w, h) {
      const v = new THREE.Vector3(x / 100, -y / 100, z / 100);
      const d = -100 * v.clone().applyMatrix4(camara.matrixWorldInverse).z;
      v.project(camara);
      return [(v.x * w) / 2, (-v.y * h) / 2, (zoom * FOCAL) / Math.max(d, 10), d];
    },
  };
}
