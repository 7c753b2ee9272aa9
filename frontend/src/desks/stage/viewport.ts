// The one view of a desk's stage: it owns the renderer, the scene with its lights, sky and ground, the
// camera and its controls (orbit, free flight, the transform gizmo), picking, resizing and the captures.
// It draws when something changed or while something animates, never in a busy loop: an idle desk costs
// no CPU. Pages put their objects in `content` and keep their own documents; they never render.

import {
  ACESFilmicToneMapping,
  Color,
  GridHelper,
  Group,
  HalfFloatType,
  Matrix4,
  Mesh,
  MeshStandardMaterial,
  PCFShadowMap,
  PerspectiveCamera,
  PlaneGeometry,
  SRGBColorSpace,
  Scene,
  Vector2,
  Vector3,
  WebGLRenderTarget,
  WebGLRenderer,
  type Material,
  type Object3D,
} from "three";
import { OrbitControls } from "three/addons/controls/OrbitControls.js";
import { OutputPass } from "three/addons/postprocessing/OutputPass.js";
import { SceneClock } from "./clock";
import { disposeObject } from "./dispose";
import { Lighting } from "./lighting";
import type { Environment } from "./sky";
import { FlyControls } from "./fly";
import { Gizmo } from "./gizmo";
import { History } from "./history";
import { LOOK_DECOR, LookPass, PLAIN_LOOK, type Look, type LookTargets } from "./looks";
import type { Vec3 } from "./motion";
import { renderPanorama } from "./panorama";
import { NO_PICK, pickAt, type Pick } from "./picking";
import { applyView, type View } from "./view";

export interface ViewportOptions {
  /** Soft sun shadows (default on). */
  shadows?: boolean;
  /** The ground plane with its grid (default on). */
  ground?: boolean;
  /** The editing camera's first view. */
  view?: View;
  environment?: Environment;
}

/**
 * Marks what hangs from the scene but belongs to the page's content (the splat renderer): hidden with the
 * content when a picture draws other content, so a thumbnail leaves it as it was.
 */
export const WITH_CONTENT = "stageWithContent";

/** Marked on the first frame a desk draws, for the benchmarks' time to first frame. */
export const FIRST_FRAME_MARK = "stage-first-frame";

export interface ImageOptions {
  width: number;
  height: number;
  /** The camera to render through; the view's own by default. */
  camera?: PerspectiveCamera;
  /** Gizmos, frustums and other helpers in the picture (default off). */
  helpers?: boolean;
  /** The picture's look; the view's own by default. */
  look?: Look;
  /** Drawn in place of the page's content (a thumbnail of a model, a still of another document). */
  content?: Object3D;
  /**
   * Uses the sun's shadows as the view's last frame cast them (live panels beside a view that has just
   * drawn the same scene): the figures are not drawn into the shadow map a second time.
   */
  reuseShadows?: boolean;
}

const CLICK_SLOP_PX = 5;
/**
 * While a take steps the scene, the view on screen follows at most this often, and at most once every few
 * of the take's frames: the take's own frames come first (a drawing of the view costs about one of them).
 */
const HELD_VIEW_GAP_MS = 250;
const HELD_VIEW_EVERY_STEPS = 4;

// While the camera moves the view draws at a lower cost: fewer pixels (as few as it takes to keep the
// motion smooth on this machine, from all of them on a fast graphics card to a quarter each way in software
// drawing), and the sun's shadows as the last full frame cast them (they do not depend on where the view
// looks). Once the camera has kept still this long (longer on a machine that draws slowly), the full frame
// is drawn again.
// A canvas marked data-full-frames draws every frame in full, a moving camera's too: benchmarks set it to
// time the same work as a page without the lower-cost drawing.
const REST_MS = 180;
const MAX_REST_MS = 600;
const MOVING_SCALES = [1, 0.75, 0.5, 0.375, 0.25];
const FIRST_MOVING_SCALE = 2;
/** The time between frames a moving camera aims for, and the band around it the pixels are kept in. */
const MOVING_FRAME_MS = 1000 / 24;
const SLOW_FRAME_MS = MOVING_FRAME_MS * 1.25;
const FAST_FRAME_MS = MOVING_FRAME_MS * 0.6;
// Shadows of things that move meanwhile (a playing scene) are cast again every few frames.
const MOVING_SHADOW_EVERY = 4;

/** A picture's linear target, its finished copy, and the look's scratch when it needs one. */
interface PictureTargets {
  hdr: WebGLRenderTarget;
  out: WebGLRenderTarget;
  ldr?: WebGLRenderTarget;
}

export class Viewport {
  readonly canvas: HTMLCanvasElement;
  readonly renderer: WebGLRenderer;
  readonly scene = new Scene();
  /** What the page shows; replaced or cleared with its GPU resources released. */
  readonly content = new Group();
  /** Gizmos, frustums, paths: drawn in the view, never picked, left out of pictures. */
  readonly helpers = new Group();
  readonly camera = new PerspectiveCamera(50, 1, 0.05, 2000);
  readonly lighting: Lighting;
  readonly history = new History();
  readonly ground: Group;
  private lookThrough: PerspectiveCamera | null = null;
  private orbitControls: OrbitControls | null = null;
  private flyControls: FlyControls | null = null;
  private gizmoControls: Gizmo | null = null;
  private readonly output = new OutputPass();
  private readonly looks = new LookPass(this.output);
  private look: Look = PLAIN_LOOK;
  private readonly targets = new Map<string, PictureTargets>();
  private viewScratch: LookTargets | null = null;
  private readonly hooks = new Set<(dt: number, now: number) => void>();
  private readonly drawnHooks = new Set<() => void>();
  private readonly animators = new Set<object>();
  private readonly clickHandlers = new Set<(event: PointerEvent) => void>();
  private readonly observer: ResizeObserver | null;
  private requested = 0;
  private readonly clock = new SceneClock();
  private viewDrawnAt = 0;
  private lastStepAt = 0;
  private readonly pixelRatio = Math.min(window.devicePixelRatio || 1, 2);
  /** Where the view's camera was at the last frame drawn, to tell a moving camera from a still one. */
  private readonly lastView = { camera: null as PerspectiveCamera | null, world: new Matrix4(), projection: new Matrix4(), moved: false };
  private lastMoveAt = -Infinity;
  private restMs = REST_MS;
  private lowered = false;
  private loweredFrames = 0;
  /** The pixel scale a moving camera draws at (an index into MOVING_SCALES), kept from one move to the next. */
  private movingScale = FIRST_MOVING_SCALE;
  /** A moving frame's time (from drawing it to the next frame), smoothed, and when the scale last changed. */
  private movingFrameMs = 0;
  private scaledAtFrame = 0;
  private restTimer: ReturnType<typeof setTimeout> | null = null;
  private drawn = false;
  private disposed = false;
  private pressAt: Vector2 | null = null;

  constructor(
    readonly holder: HTMLElement,
    options: ViewportOptions = {},
  ) {
    this.canvas = document.createElement("canvas");
    this.canvas.style.cssText = "position:absolute;inset:0;width:100%;height:100%;display:block;touch-action:none;outline:none;";
    this.canvas.tabIndex = 0;
    holder.append(this.canvas);
    // The drawing buffer is kept so that screenshots, recordings and the phone preview read the last frame.
    this.renderer = new WebGLRenderer({ canvas: this.canvas, antialias: true, preserveDrawingBuffer: true, powerPreference: "high-performance" });
    this.renderer.setPixelRatio(this.pixelRatio);
    this.renderer.outputColorSpace = SRGBColorSpace;
    this.renderer.toneMapping = ACESFilmicToneMapping;
    this.renderer.shadowMap.enabled = options.shadows ?? true;
    this.renderer.shadowMap.type = PCFShadowMap;

    this.helpers.userData[NO_PICK] = true;
    this.scene.add(this.content, this.helpers);
    this.lighting = new Lighting(this.scene, this.renderer, () => this.invalidate());
    this.ground = makeGround();
    this.ground.visible = options.ground ?? true;
    this.scene.add(this.ground);
    if (options.environment) this.lighting.apply(options.environment);
    applyView(this.camera, options.view ?? { position: [0, 4, 10], target: [0, 1, 0] });

    this.canvas.addEventListener("pointerdown", this.onPress, { capture: true });
    this.canvas.addEventListener("pointerup", this.onRelease);
    this.canvas.addEventListener("contextmenu", (event) => event.preventDefault());
    this.observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => this.resize());
    this.observer?.observe(holder);
    document.addEventListener("visibilitychange", this.onVisibility);
    this.resize();
  }

  // ---- drawing ----

  /** Draws once at the next frame. */
  invalidate(): void {
    if (this.requested || this.disposed) return;
    this.requested = requestAnimationFrame(this.tick);
  }

  /** Keeps drawing every frame while any owner animates (a clip, a camera move, held keys). */
  animate(owner: object, running: boolean): void {
    if (running) {
      this.animators.add(owner);
      this.invalidate();
    } else {
      this.animators.delete(owner);
    }
  }

  get animating(): boolean {
    return this.animators.size > 0;
  }

  /**
   * Runs before each drawn frame with the seconds since the last one (0 after a pause): real time, however
   * slowly the machine draws. During a take, once per encoded frame with the take's fixed step instead.
   */
  onFrame(hook: (dt: number, now: number) => void): () => void {
    this.hooks.add(hook);
    return () => this.hooks.delete(hook);
  }

  /** Runs after each frame the view draws (to copy the picture on, for instance). */
  onDrawn(hook: () => void): () => void {
    this.drawnHooks.add(hook);
    return () => this.drawnHooks.delete(hook);
  }

  private readonly tick = (now: number) => {
    this.requested = 0;
    if (this.disposed) return;
    // A take steps the scene itself: the frame on screen only shows how far it has come.
    const held = this.clock.held;
    const dt = this.clock.tick(now);
    if (!held) for (const hook of [...this.hooks]) hook(dt, now);
    this.draw(true);
    if (!held && this.animators.size > 0) this.invalidate();
    else this.clock.pause();
  };

  // A page hidden for a while does not jump its scene ahead by that time when it shows again.
  private readonly onVisibility = () => {
    if (document.hidden) this.clock.pause();
  };

  /**
   * Hands scene time to a take: frames drawn on screen no longer move it, the take steps it with `advance`,
   * one fixed step per frame it encodes. Returns the release; one take at a time.
   */
  holdClock(owner: object): () => void {
    this.clock.hold(owner);
    this.lastStepAt = 0;
    return () => {
      this.clock.release(owner);
      this.invalidate();
    };
  }

  /** One fixed step of a take: the frame hooks run with `dt`; the view on screen catches up now and then. */
  advance(dt: number): void {
    if (this.disposed) return;
    const now = performance.now();
    for (const hook of [...this.hooks]) hook(dt, now);
    const stepMs = this.lastStepAt > 0 ? now - this.lastStepAt : 0;
    this.lastStepAt = now;
    if (now - this.viewDrawnAt >= Math.max(HELD_VIEW_GAP_MS, HELD_VIEW_EVERY_STEPS * stepMs)) this.invalidate();
  }

  /** Draws the full frame now, through the camera the view looks through. */
  render(): void {
    this.draw(false);
  }

  /** Whether the view's camera is moving: the view then draws at a lower cost until it rests. */
  get cameraMoving(): boolean {
    return this.lowered;
  }

  /** Draws a frame: one the user watches the camera move in (`interactive`) at the lower cost. */
  private draw(interactive: boolean): void {
    if (this.disposed) return;
    const start = performance.now();
    this.orbitControls?.update();
    this.setLowered(interactive && this.cameraKeepsMoving() && this.canvas.dataset.fullFrames === undefined);
    const shadows = this.renderer.shadowMap.autoUpdate;
    const lowered = this.lowered ? ++this.loweredFrames : 0;
    // Shadows follow what moves every frame where the machine draws all the pixels anyway, else now and
    // then; a camera moving alone needs none cast.
    if (lowered) this.renderer.shadowMap.autoUpdate = this.animators.size > 0 && (this.movingScale === 0 || lowered % MOVING_SHADOW_EVERY === 1);
    try {
      this.looks.render(this.renderer, this.scene, this.activeCamera, this.look, null, () => this.scratchOfView());
    } finally {
      this.renderer.shadowMap.autoUpdate = shadows;
    }
    this.viewDrawnAt = performance.now();
    // A frame's cost shows in how long the next frame keeps waiting: the page's frames wait for the drawing.
    if (lowered > 1) requestAnimationFrame(() => this.lowered && this.adaptMovingScale(performance.now() - start));
    if (!this.drawn) {
      this.drawn = true;
      performance.mark(FIRST_FRAME_MARK);
      this.canvas.dataset.stageDrawn = "true";
    }
    for (const hook of [...this.drawnHooks]) hook();
  }

  /** How the view and its pictures look: surfaces in colour, clay or ink, and a colour grade. */
  setLook(look: Look): void {
    this.look = look;
    this.invalidate();
  }

  /**
   * Whether the camera moved since the last frame drawn and in the frame before it too: a single jump (a
   * saved view, looking through another camera) is drawn in full at once; a camera that keeps moving is
   * drawn at the lower cost until it has kept still for a moment.
   */
  private cameraKeepsMoving(): boolean {
    const camera = this.activeCamera;
    camera.updateMatrixWorld();
    const last = this.lastView;
    const moved = this.drawn && (last.camera !== camera || !last.world.equals(camera.matrixWorld) || !last.projection.equals(camera.projectionMatrix));
    last.camera = camera;
    last.world.copy(camera.matrixWorld);
    last.projection.copy(camera.projectionMatrix);
    const before = last.moved;
    last.moved = moved;
    const now = performance.now();
    if (moved) {
      // A slow machine moves the camera once a slow frame: the rest is waited for a few such frames.
      this.restMs = Math.min(MAX_REST_MS, Math.max(REST_MS, 2.5 * (now - this.lastMoveAt)));
      this.lastMoveAt = now;
    }
    return moved ? before || this.lowered : this.lowered && now - this.lastMoveAt < this.restMs;
  }

  /** Switches the lower-cost drawing on or off; when the camera comes to rest, the full frame follows. */
  private setLowered(lowered: boolean): void {
    if (lowered) {
      if (this.restTimer) clearTimeout(this.restTimer);
      this.restTimer = setTimeout(() => {
        this.restTimer = null;
        this.invalidate();
      }, this.restMs);
    }
    if (lowered === this.lowered) return;
    this.lowered = lowered;
    this.loweredFrames = 0;
    this.scaledAtFrame = 0;
    this.movingFrameMs = 0;
    this.renderer.setPixelRatio(this.pixelRatio * (lowered ? MOVING_SCALES[this.movingScale] : 1));
  }

  /** Fewer pixels while moving frames take too long, more while they are quick, a step at a time. */
  private adaptMovingScale(frameMs: number): void {
    this.movingFrameMs = this.movingFrameMs > 0 ? this.movingFrameMs * 0.6 + frameMs * 0.4 : frameMs;
    // A change of size makes the drawing buffer anew: the frames after one are given time to show its effect.
    if (this.loweredFrames - this.scaledAtFrame < 4) return;
    const step = this.movingFrameMs > SLOW_FRAME_MS ? 1 : this.movingFrameMs < FAST_FRAME_MS ? -1 : 0;
    const next = Math.min(MOVING_SCALES.length - 1, Math.max(0, this.movingScale + step));
    if (next === this.movingScale) return;
    this.movingScale = next;
    this.scaledAtFrame = this.loweredFrames;
    this.movingFrameMs = 0;
    this.renderer.setPixelRatio(this.pixelRatio * MOVING_SCALES[next]);
  }

  private scratchOfView(): LookTargets {
    const size = this.renderer.getDrawingBufferSize(new Vector2());
    const scratch = this.viewScratch;
    if (scratch && scratch.hdr.width === size.x && scratch.hdr.height === size.y) return scratch;
    scratch?.hdr.dispose();
    scratch?.ldr.dispose();
    this.viewScratch = { hdr: new WebGLRenderTarget(size.x, size.y, { type: HalfFloatType, samples: 4 }), ldr: new WebGLRenderTarget(size.x, size.y) };
    return this.viewScratch;
  }

  resize(): void {
    const width = Math.max(2, Math.floor(this.holder.clientWidth));
    const height = Math.max(2, Math.floor(this.holder.clientHeight));
    this.renderer.setSize(width, height, false);
    for (const camera of [this.camera, this.lookThrough]) {
      if (!camera) continue;
      camera.aspect = width / height;
      camera.updateProjectionMatrix();
    }
    this.invalidate();
  }

  // ---- the scene ----

  setEnvironment(environment: Environment): void {
    this.lighting.apply(environment);
  }

  /** Replaces what the page shows; what was there is released from the graphics card. */
  setContent(...objects: Object3D[]): void {
    this.clearContent();
    if (objects.length > 0) this.content.add(...objects);
    this.invalidate();
  }

  clearContent(): void {
    this.gizmoControls?.detach();
    for (const child of [...this.content.children]) {
      this.content.remove(child);
      disposeObject(child);
    }
    this.invalidate();
  }

  /** Removes one object from the stage and releases it. */
  discard(object: Object3D): void {
    if (this.gizmoControls?.object && isWithin(this.gizmoControls.object, object)) this.gizmoControls.detach();
    object.removeFromParent();
    disposeObject(object);
    this.invalidate();
  }

  setHelpersVisible(visible: boolean): void {
    this.helpers.visible = visible;
    this.invalidate();
  }

  // ---- cameras and controls ----

  /** The camera the view shows: a scene camera being previewed, else the editing camera. */
  get activeCamera(): PerspectiveCamera {
    return this.lookThrough ?? this.camera;
  }

  /** Looks through another camera (a shot's), or back through the editing camera with null. */
  lookFrom(camera: PerspectiveCamera | null): void {
    this.lookThrough = camera;
    if (camera) {
      camera.aspect = this.camera.aspect;
      camera.updateProjectionMatrix();
    }
    if (this.orbitControls) this.orbitControls.enabled = camera === null;
    this.gizmoControls?.useCamera();
    this.invalidate();
  }

  setView(view: View): void {
    applyView(this.camera, view);
    if (this.orbitControls) {
      this.orbitControls.target.set(...view.target);
      this.orbitControls.update();
    }
    this.invalidate();
  }

  /** Orbit, pan and zoom around `target` with the mouse. */
  useOrbit(target?: Vec3): OrbitControls {
    if (!this.orbitControls) {
      this.orbitControls = new OrbitControls(this.camera, this.canvas);
      this.orbitControls.addEventListener("change", () => this.invalidate());
      this.orbitControls.maxPolarAngle = Math.PI * 0.495;
    }
    if (target) this.orbitControls.target.set(...target);
    this.orbitControls.update();
    return this.orbitControls;
  }

  get orbit(): OrbitControls | null {
    return this.orbitControls;
  }

  /** The free camera (pointer lock and keys). */
  useFly(): FlyControls {
    this.flyControls ??= new FlyControls(this);
    return this.flyControls;
  }

  get gizmo(): Gizmo {
    this.gizmoControls ??= new Gizmo(this);
    return this.gizmoControls;
  }

  /** Camera controls pause while the gizmo drags. */
  setCameraControlsEnabled(enabled: boolean): void {
    if (this.orbitControls) this.orbitControls.enabled = enabled && this.lookThrough === null;
  }

  // ---- picking ----

  /** The pointer's place in the view as −1 … 1 each way. */
  ndcOf(clientX: number, clientY: number): Vector2 {
    const rect = this.canvas.getBoundingClientRect();
    return new Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
  }

  /** What lies under a point of the page among `targets` (the content by default). */
  pick(clientX: number, clientY: number, targets: readonly Object3D[] = [this.content]): Pick | null {
    return pickAt(this.activeCamera, this.ndcOf(clientX, clientY), targets);
  }

  /** Where a point of the world shows on the page (client pixels), and whether it is in front of the camera. */
  project(point: Vector3 | Vec3): { x: number; y: number; visible: boolean } {
    const p = Array.isArray(point) ? new Vector3(...point) : point.clone();
    const camera = this.activeCamera;
    camera.updateMatrixWorld();
    const ahead = p.clone().applyMatrix4(camera.matrixWorldInverse).z < 0;
    p.project(camera);
    const rect = this.canvas.getBoundingClientRect();
    return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height, visible: ahead };
  }

  /**
   * Calls `handler` for a click on the view: a press and release without the pointer travelling (a drag
   * turns the camera instead) and not on a gizmo handle.
   */
  onClick(handler: (event: PointerEvent) => void): () => void {
    this.clickHandlers.add(handler);
    return () => this.clickHandlers.delete(handler);
  }

  private readonly onPress = (event: PointerEvent) => {
    this.pressAt = new Vector2(event.clientX, event.clientY);
    if (this.gizmoControls) this.gizmoControls.pressed = false;
    this.canvas.focus({ preventScroll: true });
  };

  private readonly onRelease = (event: PointerEvent) => {
    const from = this.pressAt;
    this.pressAt = null;
    if (!from || from.distanceTo(new Vector2(event.clientX, event.clientY)) > CLICK_SLOP_PX) return;
    if (this.gizmoControls?.pressed || this.flyControls?.locked) return;
    for (const handler of [...this.clickHandlers]) handler(event);
  };

  // ---- pictures ----

  /** The view as it is now, as an image data URL (PNG by default), without helpers. */
  capture(type = "image/png", quality?: number): string {
    const shown = this.helpers.visible;
    this.helpers.visible = false;
    this.render();
    const url = this.canvas.toDataURL(type, quality);
    this.helpers.visible = shown;
    this.render();
    return url;
  }

  /**
   * Renders through a camera into a picture of its own size, away from the view (camera panels,
   * thumbnails, stills), tone-mapped like the view.
   */
  renderToCanvas(
    { width, height, camera = this.activeCamera, helpers = false, look = this.look, content, reuseShadows = false }: ImageOptions,
    into?: HTMLCanvasElement,
  ): HTMLCanvasElement {
    const w = Math.max(1, Math.round(width));
    const h = Math.max(1, Math.round(height));
    const pair = this.targetsOf(w, h, 4);
    const aspect = camera.aspect;
    const shown = this.helpers.visible;
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
    this.helpers.visible = helpers;
    const hidden = content ? [this.content, ...this.scene.children.filter((child) => child.userData[WITH_CONTENT])].filter((object) => object.visible) : [];
    for (const object of hidden) object.visible = false;
    if (content) this.scene.add(content);
    const previous = this.renderer.getRenderTarget();
    const shadows = this.renderer.shadowMap.autoUpdate;
    this.renderer.shadowMap.autoUpdate = shadows && !(reuseShadows && this.drawn);
    try {
      this.looks.render(this.renderer, this.scene, camera, look, pair.out, () => ({ hdr: pair.hdr, ldr: (pair.ldr ??= new WebGLRenderTarget(w, h)) }));
    } finally {
      this.renderer.setRenderTarget(previous);
      this.renderer.shadowMap.autoUpdate = shadows;
      if (content) this.scene.remove(content);
      for (const object of hidden) object.visible = true;
      this.helpers.visible = shown;
      camera.aspect = aspect;
      camera.updateProjectionMatrix();
    }
    return this.readInto(pair.out, into);
  }

  /**
   * The stage all round `position` (the editing camera's place by default) as an equirectangular picture
   * `width` wide and half as high, tone-mapped like the view, without helpers.
   */
  renderPanorama(width: number, position: Vector3 = this.activeCamera.position, into?: HTMLCanvasElement): HTMLCanvasElement {
    const w = Math.max(8, Math.round(width / 2) * 2);
    const pair = this.targetsOf(w, w / 2, 0);
    const shown = this.helpers.visible;
    this.helpers.visible = false;
    const previous = this.renderer.getRenderTarget();
    try {
      renderPanorama(this.renderer, this.scene, position, pair.hdr);
      this.output.render(this.renderer, pair.out, pair.hdr, 0, false);
    } finally {
      this.renderer.setRenderTarget(previous);
      this.helpers.visible = shown;
    }
    return this.readInto(pair.out, into);
  }

  /** A linear target and its tone-mapped copy of one size, made once and kept for the next picture. */
  private targetsOf(w: number, h: number, samples: number): PictureTargets {
    const key = `${w}x${h}x${samples}`;
    let pair = this.targets.get(key);
    if (!pair) {
      pair = { hdr: new WebGLRenderTarget(w, h, { type: HalfFloatType, samples }), out: new WebGLRenderTarget(w, h) };
      this.targets.set(key, pair);
    }
    return pair;
  }

  /** Reads a finished picture back from the card into a canvas. */
  private readInto(target: WebGLRenderTarget, into?: HTMLCanvasElement): HTMLCanvasElement {
    const { width: w, height: h } = target;
    const pixels = new Uint8Array(w * h * 4);
    this.renderer.readRenderTargetPixels(target, 0, 0, w, h, pixels);

    const canvas = into ?? document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const image = new ImageData(w, h);
    // The card's rows run bottom up.
    const row = w * 4;
    for (let y = 0; y < h; y++) image.data.set(pixels.subarray((h - 1 - y) * row, (h - y) * row), y * row);
    canvas.getContext("2d")!.putImageData(image, 0, 0);
    return canvas;
  }

  renderImage(options: ImageOptions, type = "image/png", quality?: number): string {
    return this.renderToCanvas(options).toDataURL(type, quality);
  }

  // ---- life ----

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.requested) cancelAnimationFrame(this.requested);
    if (this.restTimer) clearTimeout(this.restTimer);
    this.observer?.disconnect();
    document.removeEventListener("visibilitychange", this.onVisibility);
    this.canvas.removeEventListener("pointerdown", this.onPress, { capture: true });
    this.canvas.removeEventListener("pointerup", this.onRelease);
    this.gizmoControls?.dispose();
    this.flyControls?.dispose();
    this.orbitControls?.dispose();
    this.hooks.clear();
    this.drawnHooks.clear();
    this.animators.clear();
    this.clickHandlers.clear();
    for (const pair of this.targets.values()) {
      pair.hdr.dispose();
      pair.out.dispose();
      pair.ldr?.dispose();
    }
    this.viewScratch?.hdr.dispose();
    this.viewScratch?.ldr.dispose();
    this.looks.dispose();
    this.output.dispose();
    this.lighting.dispose();
    disposeObject(this.scene);
    this.renderer.dispose();
    this.renderer.forceContextLoss();
    this.canvas.remove();
  }
}

function isWithin(object: Object3D, root: Object3D): boolean {
  for (let o: Object3D | null = object; o; o = o.parent) if (o === root) return true;
  return false;
}

/** A wide matte floor that takes shadows, with a one-metre grid around the middle. */
function makeGround(): Group {
  const ground = new Group();
  ground.name = "stage-ground";
  const floor = new Mesh(new PlaneGeometry(1000, 1000), new MeshStandardMaterial({ color: new Color("#6b7064"), roughness: 0.95 }));
  floor.name = "stage-floor";
  floor.rotation.x = -Math.PI / 2;
  floor.receiveShadow = true;
  // The grid stays near the middle: far off its lines would only shimmer.
  const grid = new GridHelper(80, 80, 0x45483f, 0x555950);
  grid.position.y = 0.002;
  grid.userData[NO_PICK] = true;
  grid.userData[LOOK_DECOR] = true;
  const lines = grid.material as Material;
  lines.transparent = true;
  lines.opacity = 0.5;
  lines.allowOverride = false;
  ground.add(floor, grid);
  return ground;
}
