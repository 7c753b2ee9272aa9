// A figure on a stage: a kit mannequin or a rig the user imported, seen through our semantic joints (its
// rig), with its clips, and a mixer that plays them live, poses the figure at a given moment of a clip
// (scrubbing, exports), or holds a pose.

import { AnimationMixer, LoopRepeat, type AnimationAction, type AnimationClip, type Object3D, type SkinnedMesh } from "three";
import { loadKitModel, tintMaterials } from "./kit";
import type { HumanoidBone } from "./kit-manifest";
import type { LoadedModel } from "./loaders";
import { retargetClip } from "./rig/retarget";
import { Rig, type SemanticPose } from "./rig/rig";

export class Character {
  readonly mixer: AnimationMixer;
  /** Its bones by joint; constructing a character refuses a model whose bones do not map (RigError). */
  readonly rig: Rig;
  private readonly clips = new Map<string, AnimationClip>();
  private current: AnimationAction | null = null;

  constructor(
    readonly root: Object3D,
    clips: readonly AnimationClip[],
  ) {
    this.rig = new Rig(root);
    this.mixer = new AnimationMixer(root);
    for (const clip of clips) this.clips.set(clip.name, clip);
    // A posed figure reaches beyond the bounds of its rest pose: it is never culled by them.
    root.traverse((object) => {
      if ((object as SkinnedMesh).isSkinnedMesh) object.frustumCulled = false;
    });
  }

  get clipNames(): string[] {
    return [...this.clips.keys()];
  }

  clip(name: string): AnimationClip | undefined {
    return this.clips.get(name);
  }

  /** The clip playing, or null while the figure holds a pose. */
  get playing(): string | null {
    return this.current?.getClip().name ?? null;
  }

  /** Adds clips under names the figure does not have yet (its own clips come first). */
  addClips(clips: readonly AnimationClip[]): void {
    for (const clip of clips) if (!this.clips.has(clip.name)) this.clips.set(clip.name, clip);
  }

  bone(joint: HumanoidBone): Object3D | undefined {
    return this.rig.bone(joint);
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

  /** Stops every clip and puts the figure in `pose`. */
  hold(pose: SemanticPose): void {
    this.mixer.stopAllAction();
    this.current = null;
    this.rig.setPose(pose);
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

/** The mannequin whose clips other rigs borrow. */
export const CLIP_SOURCE = "mannequin-tall";

let clipSource: Promise<Character> | null = null;

/** The mannequins' clips (idle, walk, run, sit) made for `rig`. */
export async function mannequinClipsFor(rig: Rig): Promise<AnimationClip[]> {
  clipSource ??= loadMannequin(CLIP_SOURCE);
  clipSource.catch(() => (clipSource = null));
  const source = await clipSource;
  return source.clipNames.map((name) => retargetClip(source.clip(name)!, source.rig, rig));
}

/** Hips lower or higher than this (in metres) mean the model was made in other units. */
const HIPS_RANGE: [number, number] = [0.35, 1.6];

/**
 * A figure from an imported model: refused (RigError) when its bones do not map onto our joints; brought
 * to a person's size when its units are off (a rig in centimetres); given the mannequins' clips besides
 * its own.
 */
export async function characterFromModel(model: LoadedModel): Promise<Character> {
  const character = new Character(model.root, model.clips);
  const hips = character.rig.hipsHeight * model.root.scale.y;
  if (hips < HIPS_RANGE[0] || hips > HIPS_RANGE[1]) model.root.scale.multiplyScalar(0.95 / hips);
  character.addClips(await mannequinClipsFor(character.rig));
  return character;
}
