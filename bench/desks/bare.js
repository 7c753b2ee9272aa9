// The same meshes as a desk page shows, drawn by three.js alone with the same renderer settings
// (antialiasing, kept drawing buffer, soft shadows, tone mapping, the same sky and lights), drawing every
// frame: the side of the desks' benchmark that our stage core is measured against.
// ?mode=blocks: the viewfinder's scene (/bench/scene.json), flown along its camera path at `speed`.
// ?mode=actors: the master desk's stage (/bench/stage.json), its actors walking their keys.
// `w` and `h` give the canvas the size the desk's view has.

import * as THREE from "three";
import { EXRLoader } from "three/addons/loaders/EXRLoader.js";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { clone } from "three/addons/utils/SkeletonUtils.js";

const query = new URLSearchParams(location.search);
const width = Number(query.get("w")) || innerWidth;
const height = Number(query.get("h")) || innerHeight;

const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true, powerPreference: "high-performance" });
renderer.setPixelRatio(Math.min(devicePixelRatio || 1, 2));
renderer.setSize(width, height);
renderer.outputColorSpace = THREE.SRGBColorSpace;
renderer.toneMapping = THREE.ACESFilmicToneMapping;
renderer.shadowMap.enabled = true;
renderer.shadowMap.type = THREE.PCFShadowMap;
document.body.append(renderer.domElement);

const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(50, width / height, 0.05, 2000);
const hemisphere = new THREE.HemisphereLight("#cfe6ff", "#77694f", 0.45);
const sun = new THREE.DirectionalLight("#fff4e2", 1.9);
sun.castShadow = true;
sun.shadow.mapSize.set(2048, 2048);
sun.shadow.radius = 4;
scene.add(hemisphere, sun, sun.target);
const floor = new THREE.Mesh(new THREE.PlaneGeometry(1000, 1000), new THREE.MeshStandardMaterial({ color: "#6b7064", roughness: 0.95 }));
floor.rotation.x = -Math.PI / 2;
floor.receiveShadow = true;
const grid = new THREE.GridHelper(80, 80, 0x45483f, 0x555950);
grid.material.transparent = true;
grid.material.opacity = 0.5;
scene.add(floor, grid);

function placeSun(centre, radius) {
  const direction = new THREE.Vector3(Math.cos(0.96) * Math.sin(0.61), Math.sin(0.96), Math.cos(0.96) * Math.cos(0.61));
  sun.position.copy(centre).addScaledVector(direction, radius * 2);
  sun.target.position.copy(centre);
  Object.assign(sun.shadow.camera, { left: -radius, right: radius, top: radius, bottom: -radius, near: 0.1, far: radius * 4 });
  sun.shadow.camera.updateProjectionMatrix();
}

async function sky() {
  const equirect = await new EXRLoader().loadAsync("/kit/skies/day.exr");
  equirect.mapping = THREE.EquirectangularReflectionMapping;
  const target = new THREE.PMREMGenerator(renderer).fromEquirectangular(equirect);
  scene.environment = target.texture;
  scene.background = target.texture;
  scene.backgroundBlurriness = 0.08;
  scene.environmentIntensity = 0.3;
}

async function blocks() {
  const doc = await (await fetch("/bench/scene.json")).json();
  const byColor = new Map();
  for (const b of doc.blocks) byColor.set(b.color, [...(byColor.get(b.color) ?? []), b]);
  const geometry = new THREE.BoxGeometry(1, 1, 1);
  const matrix = new THREE.Matrix4();
  const min = new THREE.Vector3(Infinity, Infinity, Infinity);
  const max = new THREE.Vector3(-Infinity, -Infinity, -Infinity);
  for (const [color, list] of byColor) {
    const mesh = new THREE.InstancedMesh(geometry, new THREE.MeshStandardMaterial({ color, roughness: 0.8 }), list.length);
    list.forEach((b, i) => {
      mesh.setMatrixAt(i, matrix.makeTranslation(b.x + 0.5, b.y + 0.5, b.z + 0.5));
      min.min(new THREE.Vector3(b.x, b.y, b.z));
      max.max(new THREE.Vector3(b.x + 1, b.y + 1, b.z + 1));
    });
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    scene.add(mesh);
  }
  placeSun(min.clone().add(max).multiplyScalar(0.5), Math.min(120, max.distanceTo(min) / 2 + 6));
  const curve = (key) => new THREE.CatmullRomCurve3(doc.cameraPath.map((p) => new THREE.Vector3(...p[key])), false, "centripetal");
  const positions = curve("position");
  const targets = curve("target");
  positions.arcLengthDivisions = targets.arcLengthDivisions = 4000;
  const speed = Number(query.get("speed")) || 4;
  const length = positions.getLength();
  let travelled = 0;
  return (dt) => {
    travelled += dt * speed;
    const u = Math.min(1, travelled / length);
    camera.position.copy(positions.getPointAt(u));
    camera.lookAt(targets.getPointAt(u));
  };
}

async function actors() {
  const stage = await (await fetch("/bench/stage.json")).json();
  const [scene0] = stage.scenes;
  const gltf = await new GLTFLoader().loadAsync("/kit/models/mannequin-tall.glb");
  const walk = gltf.animations.find((clip) => clip.name === "walk");
  const walkers = scene0.actors.map((actor) => {
    const figure = clone(gltf.scene);
    figure.traverse((o) => {
      if (o.isMesh) o.castShadow = o.receiveShadow = true;
    });
    scene.add(figure);
    const mixer = new THREE.AnimationMixer(figure);
    mixer.clipAction(walk).play();
    const [from, to] = actor.keys;
    return { figure, mixer, from, to };
  });
  placeSun(new THREE.Vector3(0, 0, 0), 14);
  const view = scene0.cameras[0].keys[0];
  camera.position.set(...view.position);
  camera.lookAt(...view.target);
  let time = 0;
  return (dt) => {
    time += dt;
    for (const { figure, mixer, from, to } of walkers) {
      const f = Math.min(1, time / (to.t - from.t));
      figure.position.set(...from.position.map((v, i) => v + (to.position[i] - v) * f));
      figure.rotation.y = (from.yaw * Math.PI) / 180;
      mixer.update(dt);
    }
  };
}

await sky();
const step = query.get("mode") === "actors" ? await actors() : await blocks();
let last = performance.now();
renderer.setAnimationLoop((now) => {
  step(Math.min(0.1, (now - last) / 1000));
  last = now;
  renderer.render(scene, camera);
});
window.benchReady = true;
