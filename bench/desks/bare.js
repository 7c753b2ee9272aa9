// A desk's content drawn by three.js (and the splat renderer) alone, with the desks' renderer settings
// (antialiasing, kept drawing buffer, soft shadows, tone mapping, the same sky and lights), drawing every
// frame: the side of the desks' benchmarks that our pages are measured against. The content is the
// benchmark's /bench/bare.json:
//   sky, blocks (unit boxes, instanced by colour), models (kit files placed, turned in degrees and sized),
//   people (mannequins playing a clip, walking to `walkTo` over `shot` seconds and again), splat (a file of
//   the splat renderer's), and camera: keys flown in a loop, a path flown at `speed` in a loop, or a fixed
//   view. Time follows real time, as in the desks.
// `w` and `h` give the canvas the size the desk's view has. `benchFrames` counts the frames drawn;
// `benchLowered(pixels)` draws `pixels` a frame and casts shadows every fourth frame (a desk's lower-cost
// drawing while its camera moves), or with null all the pixels and shadows every frame again.

import * as THREE from "three";
import { EXRLoader } from "three/addons/loaders/EXRLoader.js";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { clone } from "three/addons/utils/SkeletonUtils.js";

const query = new URLSearchParams(location.search);
const width = Number(query.get("w")) || innerWidth;
const height = Number(query.get("h")) || innerHeight;
const DEG = Math.PI / 180;

const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true, powerPreference: "high-performance" });
const pixelRatio = Math.min(devicePixelRatio || 1, 2);
renderer.setPixelRatio(pixelRatio);
renderer.setSize(width, height);
renderer.outputColorSpace = THREE.SRGBColorSpace;
renderer.toneMapping = THREE.ACESFilmicToneMapping;
renderer.shadowMap.enabled = true;
renderer.shadowMap.type = THREE.PCFShadowMap;
document.body.append(renderer.domElement);

const doc = await (await fetch("/bench/bare.json")).json();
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

/** The sun's shadow over a square of `radius` round `centre`, as the desks fit it to what they show. */
function placeSun(centre, radius) {
  const direction = new THREE.Vector3(Math.cos(0.96) * Math.sin(0.61), Math.sin(0.96), Math.cos(0.96) * Math.cos(0.61));
  sun.position.copy(centre).addScaledVector(direction, radius * 2);
  sun.target.position.copy(centre);
  Object.assign(sun.shadow.camera, { left: -radius, right: radius, top: radius, bottom: -radius, near: 0.1, far: radius * 4 });
  sun.shadow.camera.updateProjectionMatrix();
}
placeSun(new THREE.Vector3(), doc.shadowRadius ?? 16);

const equirect = await new EXRLoader().loadAsync(`/kit/skies/${doc.sky ?? "day"}.exr`);
equirect.mapping = THREE.EquirectangularReflectionMapping;
const sky = new THREE.PMREMGenerator(renderer).fromEquirectangular(equirect);
scene.environment = sky.texture;
scene.background = sky.texture;
scene.backgroundBlurriness = 0.08;
scene.environmentIntensity = 0.3;

const shadowed = (root) =>
  root.traverse((o) => {
    if (o.isMesh) o.castShadow = o.receiveShadow = true;
  });

if (doc.blocks) {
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
    shadowed(mesh);
    scene.add(mesh);
  }
  placeSun(min.clone().add(max).multiplyScalar(0.5), Math.min(120, max.distanceTo(min) / 2 + 6));
}

const loader = new GLTFLoader();
const files = new Map();
const load = (url) => {
  if (!files.has(url)) files.set(url, loader.loadAsync(url));
  return files.get(url);
};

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
  // As the desks' figures: a posed figure reaches beyond the bounds of its rest pose.
  root.traverse((o) => {
    if (o.isSkinnedMesh) o.frustumCulled = false;
  });
  root.rotation.y = person.rotationDeg * DEG;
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

/** Where the camera is `t` seconds in: between its keys (in a loop), along its path, or where it stands. */
function cameraMove() {
  const { keys, path, speed = 4 } = doc.camera;
  if (keys) {
    return (t) => {
      const at = t % keys[keys.length - 1].t;
      let i = 0;
      while (i + 2 < keys.length && keys[i + 1].t < at) i++;
      const a = keys[i];
      const b = keys[i + 1];
      const k = Math.min(1, Math.max(0, (at - a.t) / (b.t - a.t)));
      camera.position.lerpVectors(new THREE.Vector3(...a.position), new THREE.Vector3(...b.position), k);
      camera.quaternion.slerpQuaternions(new THREE.Quaternion(...a.orientation), new THREE.Quaternion(...b.orientation), k);
      camera.fov = a.fovDeg + (b.fovDeg - a.fovDeg) * k;
      camera.updateProjectionMatrix();
    };
  }
  if (path) {
    const curve = (key) => new THREE.CatmullRomCurve3(path.map((p) => new THREE.Vector3(...p[key])), false, "centripetal");
    const positions = curve("position");
    const targets = curve("target");
    positions.arcLengthDivisions = targets.arcLengthDivisions = 4000;
    const length = positions.getLength();
    return (t) => {
      const u = ((t * speed) % length) / length;
      camera.position.copy(positions.getPointAt(u));
      camera.lookAt(targets.getPointAt(u));
    };
  }
  camera.position.set(...doc.camera.position);
  camera.lookAt(...doc.camera.target);
  camera.fov = doc.camera.fovDeg ?? 50;
  camera.updateProjectionMatrix();
  return () => {};
}
const placeCamera = cameraMove();

let shadowEvery = 1;
window.benchLowered = (pixels) => {
  const scale = pixels ? Math.sqrt(pixels / (width * height)) / pixelRatio : 1;
  renderer.setPixelRatio(pixelRatio * scale);
  // As the desks: at all the pixels a moving view casts shadows every frame anyway.
  shadowEvery = scale < 0.99 ? 4 : 1;
};

let time = 0;
let frame = 0;
let last = performance.now();
renderer.setAnimationLoop((now) => {
  // A frame's time can come before the moment the loop started: never a step back.
  const dt = Math.max(0, (now - last) / 1000);
  last = now;
  time += dt;
  renderer.shadowMap.autoUpdate = frame++ % shadowEvery === 0;
  placeCamera(time);
  for (const { root, mixer, person } of people) {
    const f = person.walkTo ? (time % doc.shot) / doc.shot : 0;
    const to = person.walkTo ?? [person.position[0], person.position[2]];
    root.position.set(person.position[0] + (to[0] - person.position[0]) * f, person.position[1], person.position[2] + (to[1] - person.position[2]) * f);
    mixer.update(dt);
  }
  renderer.render(scene, camera);
  window.benchFrames = (window.benchFrames ?? 0) + 1;
});
