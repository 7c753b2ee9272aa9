// A mannequin (or any rig with our humanoid bone names) on a stage: its bones by name, its clips, and a
// mixer that plays them live or poses the figure at a given moment of a clip (scrubbing, exports).

import { AnimationMixer, LoopRepeat, type AnimationAction, type AnimationClip, type Bone, type Object3D } from "three";
import { loadKitModel, tintMaterials } from "./kit";
import type { HumanoidBone } from "./kit-manifest";

export class Character {
  readonly mixer: AnimationMixer;
  private readonly clips = new Map<string, AnimationClip>();
  private readonly bones = new Map<string, Bone>();
  private current: AnimationAction | null = null;

  constructor(
    readonly root: Object3D,
    clips: readonly AnimationClip[],
  ) {
    this.mixer = new AnimationMixer(root);
    for (const clip of clips) this.clips.set(clip.name, clip);
    root.traverse((object) => {
      if ((object as Bone).isBone) this.bones.set(object.name, object as Bone);
    });
  }

  get clipNames(): string[] {
    return [...this.clips.keys()];
  }

  bone(name: HumanoidBone | string): Bone | undefined {
    return this.bones.get(name);
  }

  /** Plays a clip on repeat, crossfading from the one before over `fade` seconds. */
  play(name: string, fade = 0.25): AnimationAction {
    const clip = this.clips.get(name);
    if (!clip) throw new Error(`角色没有动作 ${name}`);
    const next = this.mixer.clipAction(clip);
    if (next === this.current) return next;
    next.reset().setLoop(LoopRepeat, Infinity).play();
    if (this.current && fade > 0) this.current.crossFadeTo(next, fade, false);
    else this.current?.stop();
    this.current = next;
    return next;
  }

  /** Shows clip `name` at `seconds` (wrapped to its length), with nothing else mixed in. */
  poseAt(name: string, seconds: number): void {
    const clip = this.clips.get(name);
    if (!clip) throw new Error(`角色没有动作 ${name}`);
    const action = this.mixer.clipAction(clip);
    if (this.current !== action) {
      this.mixer.stopAllAction();
      action.reset().setLoop(LoopRepeat, Infinity).play();
      this.current = action;
    }
    action.time = clip.duration > 0 ? ((seconds % clip.duration) + clip.duration) % clip.duration : 0;
    this.mixer.update(0);
  }

  update(seconds: number): void {
    this.mixer.update(seconds);
  }

  dispose(): void {
    this.mixer.stopAllAction();
    this.mixer.uncacheRoot(this.root);
  }
}

/** One of the kit's mannequins, its body in `color` when given. */
export async function loadMannequin(id: string, color?: string): Promise<Character> {
  const model = await loadKitModel(id);
  if (color) tintMaterials(model.root, "body", color);
  return new Character(model.root, model.clips);
}
