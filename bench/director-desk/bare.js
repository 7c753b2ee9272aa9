// The 3D director desk's figures drawn by three.js alone with the desk's renderer settings (antialiasing,
// kept drawing buffer, soft shadows, tone mapping, the same sky and lights), drawing every frame: the side
// of the desk's benchmark that our stage core is measured against. The figures are the same mannequins
// playing the same clips, at the places the benchmark's scene (/bench/scene.json) gives them.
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
const direction = new THREE.Vector3(Math.cos(0.96) * Math.sin(0.61), Math.sin(0.96), Math.cos(0.96) * Math.cos(0.61));
sun.position.copy(direction).multiplyScalar(24);
Object.assign(sun.shadow.camera, { left: -12, right: 12, top: 12, bottom: -12, near: 0.1, far: 48 });
sun.shadow.camera.updateProjectionMatrix();

const equirect = await new EXRLoader().loadAsync("/kit/skies/day.exr");
equirect.mapping = THREE.EquirectangularReflectionMapping;
const sky = new THREE.PMREMGenerator(renderer).fromEquirectangular(equirect);
scene.environment = sky.texture;
scene.background = sky.texture;
scene.backgroundBlurriness = 0.08;
scene.environmentIntensity = 0.3;

const doc = await (await fetch("/bench/scene.json")).json();
const gltf = await new GLTFLoader().loadAsync("/kit/models/mannequin-tall.glb");
const mixers = doc.characters.map((character) => {
  const figure = clone(gltf.scene);
  figure.traverse((o) => {
    if (o.isMesh) o.castShadow = o.receiveShadow = true;
    if (o.isSkinnedMesh) o.frustumCulled = false;
  });
  figure.position.set(...character.position);
  figure.rotation.y = (character.yaw * Math.PI) / 180;
  scene.add(figure);
  const mixer = new THREE.AnimationMixer(figure);
  mixer.clipAction(gltf.animations.find((clip) => clip.name === character.clip)).play();
  return mixer;
});

const camera = new THREE.PerspectiveCamera(45, width / height, 0.05, 2000);
camera.position.set(3.5, 2.6, 6.5);
camera.lookAt(0, 1, 0);
let last = performance.now();
renderer.setAnimationLoop((now) => {
  const dt = Math.min(0.1, (now - last) / 1000);
  last = now;
  for (const mixer of mixers) mixer.update(dt);
  renderer.render(scene, camera);
});
window.benchReady = true;
