// Looks of a stage's picture, as material passes on the 3D render: the surfaces in their own colours, as
// plain clay, or as ink (flat tones on paper with drawn outlines), and a colour grade over the finished
// picture. The viewport renders through them for the view and for pictures alike.

import {
  Color,
  DataTexture,
  MeshStandardMaterial,
  MeshToonMaterial,
  NearestFilter,
  RedFormat,
  ShaderMaterial,
  Vector2,
  type Camera,
  type Matrix3Tuple,
  type Object3D,
  type Scene,
  type WebGLRenderTarget,
  type WebGLRenderer,
  Matrix3,
} from "three";
import { FullScreenQuad } from "three/addons/postprocessing/Pass.js";
import type { OutputPass } from "three/addons/postprocessing/OutputPass.js";
import type { Vec3 } from "./motion";

export type Surface = "color" | "clay" | "ink";
export const SURFACES: readonly Surface[] = ["color", "clay", "ink"];

/** A colour grade of the displayed picture: out = matrix × in + offset (rows of the matrix first). */
export interface ColourGrade {
  matrix: Matrix3Tuple;
  offset: Vec3;
}

export interface Look {
  surface: Surface;
  grade?: ColourGrade | null;
}

export const PLAIN_LOOK: Look = { surface: "color", grade: null };

export const isPlainLook = (look: Look) => look.surface === "color" && !look.grade;

/** Marks the stage's drawn aids (the floor's grid): never given a look's surface, and left out of ink. */
export const LOOK_DECOR = "stageLookDecor";

/** Scratch pictures of the render's size: the scene in linear light, and its displayed colours. */
export interface LookTargets {
  hdr: WebGLRenderTarget;
  ldr: WebGLRenderTarget;
}

const IDENTITY: Matrix3Tuple = [1, 0, 0, 0, 1, 0, 0, 0, 1];

// Outlines where the displayed brightness jumps (silhouettes and the edges of the tone bands), then the grade.
const FINISH_SHADER = {
  uniforms: {
    tDiffuse: { value: null },
    texel: { value: new Vector2(1, 1) },
    ink: { value: 0 },
    inkColour: { value: new Color("#1c1917") },
    paper: { value: new Color("#f3efe4") },
    grade: { value: new Matrix3() },
    offset: { value: [0, 0, 0] },
  },
  vertexShader: /* glsl */ `
    varying vec2 vUv;
    void main() {
      vUv = uv;
      gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    }`,
  fragmentShader: /* glsl */ `
    uniform sampler2D tDiffuse;
    uniform vec2 texel;
    uniform float ink;
    uniform vec3 inkColour;
    uniform vec3 paper;
    uniform mat3 grade;
    uniform vec3 offset;
    varying vec2 vUv;
    float lum(vec2 at) { return dot(texture2D(tDiffuse, at).rgb, vec3(0.299, 0.587, 0.114)); }
    void main() {
      vec4 colour = texture2D(tDiffuse, vUv);
      if (ink > 0.5) {
        float tl = lum(vUv + texel * vec2(-1.0, 1.0)), t = lum(vUv + texel * vec2(0.0, 1.0)), tr = lum(vUv + texel * vec2(1.0, 1.0));
        float l = lum(vUv + texel * vec2(-1.0, 0.0)), r = lum(vUv + texel * vec2(1.0, 0.0));
        float bl = lum(vUv + texel * vec2(-1.0, -1.0)), b = lum(vUv + texel * vec2(0.0, -1.0)), br = lum(vUv + texel * vec2(1.0, -1.0));
        float gx = -tl - 2.0 * l - bl + tr + 2.0 * r + br;
        float gy = -tl - 2.0 * t - tr + bl + 2.0 * b + br;
        float edge = smoothstep(0.12, 0.36, length(vec2(gx, gy)));
        // A wash of grey on paper, whatever the light's colour, with the outlines drawn over it.
        float tone = dot(colour.rgb, vec3(0.299, 0.587, 0.114));
        colour.rgb = mix(paper * (0.35 + 0.65 * tone), inkColour, edge);
      }
      gl_FragColor = vec4(clamp(grade * colour.rgb + offset, 0.0, 1.0), colour.a);
    }`,
};

/** Three flat tone bands, as an ink wash would shade. */
function toneBands(): DataTexture {
  const bands = new DataTexture(new Uint8Array([90, 170, 255]), 3, 1, RedFormat);
  bands.minFilter = NearestFilter;
  bands.magFilter = NearestFilter;
  bands.needsUpdate = true;
  return bands;
}

export class LookPass {
  private readonly clay = new MeshStandardMaterial({ color: new Color("#d9d4cb"), roughness: 0.92, metalness: 0 });
  private readonly bands = toneBands();
  private readonly ink = new MeshToonMaterial({ color: new Color("#f4f1e8"), gradientMap: this.bands });
  private readonly finish = new FullScreenQuad(new ShaderMaterial(FINISH_SHADER));
  private readonly paper = new Color("#f3efe4");

  constructor(private readonly output: OutputPass) {}

  /**
   * Renders `scene` through `camera` with `look` into `into` (null: the canvas), through the scratch
   * pictures when the look has a finishing pass. Pictures of the canvas (`into` null) are tone-mapped by
   * the renderer itself; pictures into a target come out with display colours like the canvas.
   */
  render(renderer: WebGLRenderer, scene: Scene, camera: Camera, look: Look, into: WebGLRenderTarget | null, scratch: () => LookTargets): void {
    const override = scene.overrideMaterial;
    const background = scene.background;
    const hidden: Object3D[] = [];
    scene.overrideMaterial = look.surface === "clay" ? this.clay : look.surface === "ink" ? this.ink : null;
    if (look.surface === "ink") {
      // Ink is drawn on paper: no sky behind it, and no grid on the floor.
      scene.background = this.paper;
      scene.traverse((object) => {
        if (object.userData[LOOK_DECOR] && object.visible) {
          object.visible = false;
          hidden.push(object);
        }
      });
    }
    try {
      const finishing = look.surface === "ink" || !!look.grade;
      if (!finishing && into === null) {
        renderer.setRenderTarget(null);
        renderer.render(scene, camera);
        return;
      }
      const { hdr, ldr } = scratch();
      renderer.setRenderTarget(hdr);
      renderer.render(scene, camera);
      if (!finishing) {
        this.output.render(renderer, into!, hdr, 0, false);
        return;
      }
      this.output.render(renderer, ldr, hdr, 0, false);
      const material = this.finish.material as ShaderMaterial;
      material.uniforms.tDiffuse.value = ldr.texture;
      material.uniforms.texel.value.set(1 / ldr.width, 1 / ldr.height);
      material.uniforms.ink.value = look.surface === "ink" ? 1 : 0;
      // Three's Matrix3 takes rows in `set`, which is how a grade is written.
      (material.uniforms.grade.value as Matrix3).set(...(look.grade?.matrix ?? IDENTITY));
      material.uniforms.offset.value = look.grade?.offset ?? [0, 0, 0];
      renderer.setRenderTarget(into);
      this.finish.render(renderer);
    } finally {
      scene.overrideMaterial = override;
      scene.background = background;
      for (const object of hidden) object.visible = true;
    }
  }

  dispose(): void {
    this.clay.dispose();
    this.ink.dispose();
    this.bands.dispose();
    this.finish.material.dispose();
    this.finish.dispose();
  }
}
