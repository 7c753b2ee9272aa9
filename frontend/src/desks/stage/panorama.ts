// The stage all round one point: six views into a cube map, unwrapped into an equirectangular picture
// (longitude across, latitude up), laid out as three.js reads equirectangular skies, so the picture
// can go back onto a stage as its background.

import {
  CubeCamera,
  HalfFloatType,
  Mesh,
  OrthographicCamera,
  PlaneGeometry,
  Scene,
  ShaderMaterial,
  WebGLCubeRenderTarget,
  type Vector3,
  type WebGLRenderTarget,
  type WebGLRenderer,
} from "three";

const UNWRAP = new ShaderMaterial({
  uniforms: { cube: { value: null } },
  vertexShader: /* glsl */ `
    varying vec2 vUv;
    void main() {
      vUv = uv;
      gl_Position = vec4(position.xy, 0.0, 1.0);
    }`,
  // The inverse of three's equirectangular lookup: u = atan(z, x) / 2π + ½, v = asin(y) / π + ½.
  fragmentShader: /* glsl */ `
    uniform samplerCube cube;
    varying vec2 vUv;
    const float PI = 3.141592653589793;
    void main() {
      float longitude = (vUv.x - 0.5) * 2.0 * PI;
      float latitude = (vUv.y - 0.5) * PI;
      vec3 direction = vec3(cos(latitude) * cos(longitude), sin(latitude), cos(latitude) * sin(longitude));
      gl_FragColor = vec4(textureCube(cube, direction).rgb, 1.0);
    }`,
  depthTest: false,
  depthWrite: false,
});

/** Where in an equirectangular picture (fractions, v from the top) a direction of the world shows. */
export function panoramaSpot(direction: readonly [number, number, number]): { u: number; v: number } {
  const [x, y, z] = direction;
  const length = Math.hypot(x, y, z) || 1;
  return { u: Math.atan2(z, x) / (2 * Math.PI) + 0.5, v: 0.5 - Math.asin(Math.max(-1, Math.min(1, y / length))) / Math.PI };
}

/**
 * Renders `scene` all round `position` into `target` (twice as wide as high), linear like the view's
 * own frames before tone mapping.
 */
export function renderPanorama(renderer: WebGLRenderer, scene: Scene, position: Vector3, target: WebGLRenderTarget): void {
  // Each face about as sharp as the picture: a quarter of its width.
  const faceSize = Math.max(16, Math.min(2048, Math.round(target.width / 4)));
  const cubeTarget = new WebGLCubeRenderTarget(faceSize, { type: HalfFloatType });
  const cubeCamera = new CubeCamera(0.05, 2000, cubeTarget);
  cubeCamera.position.copy(position);
  cubeCamera.updateMatrixWorld();
  const previous = renderer.getRenderTarget();
  try {
    cubeCamera.update(renderer, scene);
    UNWRAP.uniforms.cube.value = cubeTarget.texture;
    const quad = new Mesh(new PlaneGeometry(2, 2), UNWRAP);
    const flat = new Scene();
    flat.add(quad);
    renderer.setRenderTarget(target);
    renderer.render(flat, new OrthographicCamera(-1, 1, 1, -1, 0, 1));
    quad.geometry.dispose();
  } finally {
    UNWRAP.uniforms.cube.value = null;
    renderer.setRenderTarget(previous);
    cubeTarget.dispose();
  }
}
