// A desk's scene drawn by three.js and the splat renderer alone, with the desks' renderer settings
// (antialiasing, kept drawing buffer, soft shadows, tone mapping, the same sky and lights), drawing every
// frame: the side of the previsualisation and storyboard benchmarks that our pages are measured against.
// The scene is /bench/bare-scene.json: models (kit files placed, turned and sized), people (mannequins
// playing a clip, walking from one place to another over `shot` seconds), an optional splat file, and
// the camera (keys flown in a loop, or a fixed view). `w` and `h` give the canvas the desk view's size.

import * as THREE from "three";
import { EXRLoader } from "three/addons/loaders/EXRLoader.js";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { clone } from "three/addons/utils/SkeletonUtils.js";

const query = new URLSearchParams(location.search);
const width = Number(query.get("w")) || innerWidth;
const height = Number(query.get("h")) || innerHeight;
const DEG = Math.PI / 180;

const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true, powerPreference: "high-performance" });
renderer.setPixelRatio(Math.min(devicePixelRatio || 1, 2));
renderer.setSize(width, height);
renderer.outputColorSpace = THREE.SRGBColorSpace;
renderer.toneMapping = THREE.ACESFilmicToneMapping;
renderer.shadowMap.enabled = true;
renderer.shadowMap.type = THREE.PCFShadowMap;
document.body.append(renderer.domElement);

const doc = await (await fetch("/bench/bare-scene.json")).json();
const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(50, width / height, 0.05, 2000);
const hemisphere = new THREE.HemisphereLight("#cfe6ff", "#77694f", 0.45);
const sun = new THREE.DirectionalLight("#fff4e2", 1.9);
sun.castShadow = true;
sun.shadow.mapSize.set(2048, 2048);
sun.shadow.radius = 4;
sun.shadow.bias = -0.0004;
sun.shadow.normalBias = 0.02;
scene.add(hemisphere, sun, sun.target);
const floor = new THREE.Mesh(new THREE.PlaneGeometry(1000, 1000), new THREE.MeshStandardMaterial({ color: "#6b7064", roughness: 0.95 }));
floor.rotation.x = -Math.PI / 2;
floor.receiveShadow = true;
const grid = new THREE.GridHelper(80, 80, 0x45483f, 0x555950);
grid.material.transparent = true;
grid.material.opacity = 0.5;
scene.add(floor, grid);
const radius = doc.shadowRadius ?? 16;
const direction = new THREE.Vector3(Math.cos(0.96) * Math.sin(0.61), Math.sin(0.96), Math.cos(0.96) * Math.cos(0.61));
sun.position.copy(direction).multiplyScalar(radius * 2);
Object.assign(sun.shadow.camera, { left: -radius, right: radius, top: radius, bottom: -radius, near: 0.1, far: radius * 4 });
sun.shadow.camera.updateProjectionMatrix();

const equirect = await new EXRLoader().loadAsync(`/kit/skies/${doc.sky ?? "day"}.exr`);
equirect.mapping = THREE.EquirectangularReflectionMapping;
const sky = new THREE.PMREMGenerator(renderer).fromEquirectangular(equirect);
scene.environment = sky.texture;
scene.background = sky.texture;
scene.backgroundBlurriness = 0.08;
scene.environmentIntensity = 0.3;

const loader = new GLTFLoader();
const files = new Map();
const load = (url) => {
  if (!files.has(url)) files.set(url, loader.loadAsync(url));
  return files.get(url);
};
const shadowed = (root) =>
  root.traverse((o) => {
    if (o.isMesh) o.castShadow = o.receiveShadow = true;
  });

for (const model of doc.models ?? []) {
  const root = clone((await load(model.url)).scene);
  shadowed(root);
  root.position.set(...model.position);
  root.rotation.set(...model.rotation.map((r) => r * DEG));
  root.scale.set(...model.scale);
  scene.add(root);
}

const people = [];
for (const person of doc.people ?? []) {
  const gltf = await load(person.url);
  const root = clone(gltf.scene);
  shadowed(root);
  scene.add(root);
  const mixer = new THREE.AnimationMixer(root);
  mixer.clipAction(gltf.animations.find((clip) => clip.name === person.clip)).play();
  people.push({ root, mixer, person });
}

if (doc.splat) {
  const { SparkRenderer, SplatMesh } = await import("@sparkjsdev/spark");
  scene.add(new SparkRenderer({ renderer }));
  const bytes = new Uint8Array(await (await fetch(doc.splat.url)).arrayBuffer());
  const splats = new SplatMesh({ fileBytes: bytes, fileType: "splat", fileName: "scene.splat" });
  await splats.initialized;
  splats.position.set(...doc.splat.position);
  scene.add(splats);
}

const keys = doc.camera.keys;
function placeCamera(t) {
  if (!keys) {
    camera.position.set(...doc.camera.position);
    camera.lookAt(...doc.camera.target);
    camera.fov = doc.camera.fovDeg;
    camera.updateProjectionMatrix();
    return;
  }
  const end = keys[keys.length - 1].t;
  const at = t % end;
  let i = 0;
  while (i + 2 < keys.length && keys[i + 1].t < at) i++;
  const a = keys[i];
  const b = keys[i + 1];
  const k = Math.min(1, Math.max(0, (at - a.t) / (b.t - a.t)));
  camera.position.lerpVectors(new THREE.Vector3(...a.position), new THREE.Vector3(...b.position), k);
  camera.quaternion.slerpQuaternions(new THREE.Quaternion(...a.orientation), new THREE.Quaternion(...b.orientation), k);
  camera.fov = a.fovDeg + (b.fovDeg - a.fovDeg) * k;
  camera.updateProjectionMatrix();
}

let time = 0;
let last = performance.now();
renderer.setAnimationLoop((now) => {
  const dt = Math.min(0.1, (now - last) / 1000);
  last = now;
  time += dt;
  placeCamera(time);
  for (const { root, mixer, person } of people) {
    const f = person.walkTo ? (time % doc.shot) / doc.shot : 0;
    const to = person.walkTo ?? [person.position[0], person.position[2]];
    root.position.set(person.position[0] + (to[0] - person.position[0]) * f, 0, person.position[2] + (to[1] - person.position[2]) * f);
    root.rotation.y = person.rotationDeg * DEG;
    mixer.update(dt);
  }
  renderer.render(scene, camera);
});
window.benchReady = true;
