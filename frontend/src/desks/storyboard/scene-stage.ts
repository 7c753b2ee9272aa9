// A storyboard scene on a stage: each prop a kit model in a holder that carries its place and turn, each
// person a kit mannequin in its pose or playing its clip, placed at one moment of a shot. The same
// builder fills the desk's live view, the motion player, and the pictures of frames rendered offscreen.

import { BoxGeometry, Color, Group, Mesh, MeshStandardMaterial, type Object3D } from "three";
import {
  Loads,
  footprintOf,
  loadKitModel,
  loadMannequin,
  ownerOf,
  restsOnSurfaces,
  settleOnSurfaces,
  standingSpot,
  type Character,
  type Footprint,
  type KitModel,
  type Viewport,
} from "../stage";
import { applyPose, DEFAULT_POSE } from "./poses";
import { CRATE, isPerson, propHeading, propSpot, type SceneProp, type SornScene } from "./scene";

const DEG = Math.PI / 180;

interface Shown {
  prop: SceneProp;
  holder: Group;
  /** Turned when a person lies down. */
  body: Group;
  character: Character | null;
  /** What the holder was made from; another model or colour makes it again. */
  look: string;
  /** The kit model once loaded: whether it is a surface, or stands on one. */
  model: KitModel | null;
}

export class SceneStage {
  readonly group = new Group();
  private readonly shown = new Map<string, Shown>();
  private readonly loads = new Loads();
  private fraction = 0;
  private seconds = 0;
  private disposed = false;

  /** `onStage`: the group goes into the view's content; otherwise it is drawn only into pictures. */
  constructor(
    private readonly viewport: Viewport,
    onStage = true,
  ) {
    this.group.name = "storyboard-scene";
    if (onStage) viewport.content.add(this.group);
  }

  /** Shows `scene`'s props: added, changed or removed to match it, placed at the current moment. */
  show(scene: SornScene): void {
    const ids = new Set(scene.props.map((p) => p.id));
    for (const [id, shown] of this.shown) if (!ids.has(id)) this.drop(id, shown);
    for (const prop of scene.props) {
      const look = `${prop.model}|${prop.color ?? ""}`;
      let shown = this.shown.get(prop.id);
      if (shown && shown.look !== look) {
        this.drop(prop.id, shown);
        shown = undefined;
      }
      shown ??= this.add(prop, look);
      shown.prop = prop;
    }
    this.setMoment(this.fraction, this.seconds);
  }

  /** Places everyone at fraction `f` of a shot, `seconds` into it (the clips' phase). */
  setMoment(f: number, seconds: number): void {
    this.fraction = f;
    this.seconds = seconds;
    for (const shown of this.shown.values()) this.place(shown);
    this.settle();
    this.viewport.invalidate();
  }

  /** Puts each small prop on the table, seat or shelf under it (the scene gives places on the floor only). */
  private settle(): void {
    settleOnSurfaces([...this.shown.values()]);
  }

  /** Where a person on its feet at (x, z) stands: on bare floor, clear of the furniture and the others (but `self`). */
  standingSpot(x: number, z: number, self?: string): { x: number; z: number } {
    const occupied: Footprint[] = [];
    for (const [id, { holder, model }] of this.shown) {
      if (id === self || (model && restsOnSurfaces(model))) continue;
      holder.updateMatrixWorld(true);
      const covered = footprintOf(holder);
      if (covered) occupied.push(covered);
    }
    return standingSpot({ x, z }, occupied);
  }

  holderOf(id: string): Group | null {
    return this.shown.get(id)?.holder ?? null;
  }

  /** The prop a picked object belongs to. */
  propIdOf(object: Object3D): string | null {
    return (ownerOf(object, (o) => typeof o.userData.propId === "string")?.userData.propId as string | undefined) ?? null;
  }

  /** Settles once every model has loaded. */
  ready(): Promise<void> {
    return this.loads.settled();
  }

  private place({ prop, holder, character }: Shown): void {
    const [x, z] = propSpot(prop, this.fraction);
    holder.position.set(x, 0, z);
    holder.rotation.set(0, propHeading(prop, this.fraction) * DEG, 0);
    if (character) {
      const action = prop.action ?? "none";
      if (action === "none") applyPose(character, prop.pose ?? DEFAULT_POSE);
      else character.poseAt(action, this.seconds);
    }
    holder.updateMatrixWorld(true);
  }

  private add(prop: SceneProp, look: string): Shown {
    const holder = new Group();
    holder.name = prop.label;
    holder.userData.propId = prop.id;
    const body = new Group();
    holder.add(body);
    this.group.add(holder);
    const shown: Shown = { prop, holder, body, character: null, look, model: null };
    this.shown.set(prop.id, shown);
    const load = (async () => {
      if (isPerson(prop)) {
        const character = await loadMannequin(prop.model, prop.color);
        if (this.gone(prop.id, shown)) return character.dispose();
        shown.character = character;
        body.add(character.root);
      } else if (prop.model === CRATE) {
        body.add(crate(prop.color ?? "#a8a29e"));
      } else {
        const model = await loadKitModel(prop.model);
        if (this.gone(prop.id, shown)) return;
        body.add(model.root);
        shown.model = model.entry;
      }
      this.place(shown);
      // A table arriving lifts what stands on it; a cup arriving finds its table.
      this.settle();
      this.viewport.invalidate();
    })().catch((error) => {
      if (this.gone(prop.id, shown)) return;
      // A model the kit does not have (an old scene, a model's invention) stands as a crate.
      console.warn(`model ${prop.model} could not load; a crate stands in:`, error);
      body.add(crate(prop.color ?? "#a8a29e"));
      this.viewport.invalidate();
    });
    void this.loads.track(load);
    return shown;
  }

  private gone(id: string, shown: Shown): boolean {
    return this.disposed || this.shown.get(id) !== shown;
  }

  private drop(id: string, shown: Shown): void {
    shown.character?.dispose();
    this.viewport.discard(shown.holder);
    this.shown.delete(id);
  }

  dispose(): void {
    this.disposed = true;
    for (const [id, shown] of this.shown) this.drop(id, shown);
    this.viewport.discard(this.group);
  }
}

function crate(color: string): Object3D {
  const box = new Mesh(new BoxGeometry(0.8, 0.8, 0.8), new MeshStandardMaterial({ color: new Color(color), roughness: 0.8 }));
  box.position.y = 0.4;
  box.castShadow = true;
  box.receiveShadow = true;
  box.name = CRATE;
  return box;
}
