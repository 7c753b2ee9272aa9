// Pictures of storyboard frames, rendered offscreen on a view's renderer: the frame's scene through its
// camera at a moment of its move, in its look (material and effect), then what is drawn over it. One
// picture at a time, since they share the scene they are built on.

import { PerspectiveCamera } from "three";
import { DEFAULT_ENVIRONMENT, applyView, type Environment, type Viewport } from "../stage";
import { composeFrame } from "./frame-art";
import { FRAME_HEIGHT, FRAME_WIDTH, lookOf, type StoryFrame } from "./frames";
import { viewAt } from "./motion";
import { SceneStage } from "./scene-stage";
import type { SornScene } from "./scene";

/** The light of a scene: its sky, and dimmer ambient light at night. */
export function environmentOf(scene: Pick<SornScene, "sky">): Environment {
  return { ...DEFAULT_ENVIRONMENT, sky: scene.sky, ambient: scene.sky === "night" ? 0.3 : DEFAULT_ENVIRONMENT.ambient };
}

export class FramePictures {
  private readonly scene: SceneStage;
  private readonly camera = new PerspectiveCamera(50, FRAME_WIDTH / FRAME_HEIGHT, 0.05, 1000);
  private queue: Promise<unknown> = Promise.resolve();

  constructor(private readonly viewport: Viewport) {
    this.scene = new SceneStage(viewport, false);
  }

  /** The 3D render of `frame` at fraction `f` of its move, `width` × `height` pixels. */
  render(frame: StoryFrame, f: number, width: number, height: number): Promise<HTMLCanvasElement> {
    const next = this.queue.then(async () => {
      this.scene.show(frame.scene);
      this.viewport.setEnvironment(environmentOf(frame.scene));
      await Promise.all([this.scene.ready(), this.viewport.lighting.ready()]);
      this.scene.setMoment(f, f * frame.duration);
      applyView(this.camera, viewAt(frame.from, frame.to, f));
      return this.viewport.renderToCanvas({ width, height, camera: this.camera, look: lookOf(frame), content: this.scene.group });
    });
    this.queue = next.catch(() => undefined);
    return next;
  }

  /** The whole frame (render, drawings, captions) as a picture. */
  async picture(frame: StoryFrame, width = FRAME_WIDTH, height = FRAME_HEIGHT): Promise<HTMLCanvasElement> {
    const render = frame.layers.render ? await this.render(frame, 0, width, height) : null;
    return composeFrame(frame, render, width, height);
  }

  async png(frame: StoryFrame, width = FRAME_WIDTH, height = FRAME_HEIGHT): Promise<string> {
    return (await this.picture(frame, width, height)).toDataURL("image/png");
  }

  dispose(): void {
    this.scene.dispose();
  }
}
