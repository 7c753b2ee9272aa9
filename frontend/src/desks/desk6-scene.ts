// The master desk's scene on the stage: each actor a kit mannequin walking its keyframes, each camera a
// three.js camera with its frustum drawn, all placed at one moment of the timeline.

import { Group, PerspectiveCamera, type Object3D } from "three";
import { actorStateAt, cameraViewAt, type Actor, type CameraShot, type DeskScene } from "./desk6-stage";
import { CameraMarker, applyView, loadMannequin, ownerOf, type Character, type Viewport } from "./stage";

interface ShownActor {
  actor: Actor;
  holder: Group;
  character: Character | null;
  /** What the figure was made from; another figure or colour makes it again. */
  look: string;
}

interface ShownCamera {
  camera: PerspectiveCamera;
  marker: CameraMarker;
}

const DEG = Math.PI / 180;

export class Desk6Scene {
  readonly actorsGroup = new Group();
  private readonly camerasGroup = new Group();
  private readonly actors = new Map<string, ShownActor>();
  private readonly cameras = new Map<string, ShownCamera>();
  private scene: DeskScene | null = null;
  private time = 0;
  private previewing: string | null = null;
  private loads: Promise<unknown>[] = [];

  constructor(private readonly viewport: Viewport) {
    this.actorsGroup.name = "actors";
    this.camerasGroup.name = "cameras";
    viewport.content.add(this.actorsGroup);
    viewport.helpers.add(this.camerasGroup);
  }

  /** Shows `scene` at time `t`: actors and cameras added, changed or removed to match it. */
  show(scene: DeskScene, t: number): void {
    this.scene = scene;
    const actorIds = new Set(scene.actors.map((a) => a.id));
    for (const [id, shown] of this.actors) {
      if (!actorIds.has(id)) this.dropActor(id, shown);
    }
    for (const actor of scene.actors) {
      const look = `${actor.figure}|${actor.color}`;
      let shown = this.actors.get(actor.id);
      if (shown && shown.look !== look) {
        this.dropActor(actor.id, shown);
        shown = undefined;
      }
      if (!shown) shown = this.addActor(actor, look);
      shown.actor = actor;
    }
    const cameraIds = new Set(scene.cameras.map((c) => c.id));
    for (const [id, shown] of this.cameras) {
      if (!cameraIds.has(id)) {
        this.viewport.discard(shown.marker);
        shown.camera.removeFromParent();
        this.cameras.delete(id);
      }
    }
    for (const shot of scene.cameras) if (!this.cameras.has(shot.id)) this.addCamera(shot);
    this.setTime(t);
  }

  /** Places everything where it is at `t`. */
  setTime(t: number): void {
    this.time = t;
    if (!this.scene) return;
    for (const { actor, holder, character } of this.actors.values()) {
      const state = actorStateAt(actor, t);
      holder.position.set(...state.position);
      holder.rotation.set(0, state.yaw * DEG, 0);
      character?.poseAt(state.clip, state.clipTime);
    }
    for (const shot of this.scene.cameras) {
      const shown = this.cameras.get(shot.id);
      if (!shown) continue;
      applyView(shown.camera, cameraViewAt(shot, t));
      shown.marker.update();
      shown.marker.visible = this.previewing !== shot.id;
    }
    this.viewport.invalidate();
  }

  /** Looks through a scene camera (null: the desk's own orbiting view). */
  preview(cameraId: string | null): void {
    this.previewing = cameraId;
    this.viewport.lookFrom(cameraId ? (this.cameras.get(cameraId)?.camera ?? null) : null);
    this.setTime(this.time);
  }

  cameraOf(id: string): PerspectiveCamera | null {
    return this.cameras.get(id)?.camera ?? null;
  }

  /** The object a gizmo moves for an actor. */
  holderOf(actorId: string): Group | null {
    return this.actors.get(actorId)?.holder ?? null;
  }

  /** The actor a picked object belongs to. */
  actorIdOf(object: Object3D): string | null {
    return (ownerOf(object, (o) => typeof o.userData.actorId === "string")?.userData.actorId as string | undefined) ?? null;
  }

  /** Settles once every figure has loaded (before pictures and exports). */
  async ready(): Promise<void> {
    while (this.loads.length > 0) {
      const pending = this.loads;
      this.loads = [];
      await Promise.allSettled(pending);
    }
  }

  private addActor(actor: Actor, look: string): ShownActor {
    const holder = new Group();
    holder.name = actor.name;
    holder.userData.actorId = actor.id;
    this.actorsGroup.add(holder);
    const shown: ShownActor = { actor, holder, character: null, look };
    this.actors.set(actor.id, shown);
    const load = loadMannequin(actor.figure, actor.color)
      .then((character) => {
        if (this.actors.get(actor.id) !== shown) return character.dispose();
        shown.character = character;
        holder.add(character.root);
        this.setTime(this.time);
      })
      .catch((error) => console.warn(`figure ${actor.figure} could not load:`, error));
    this.loads.push(load);
    return shown;
  }

  private dropActor(id: string, shown: ShownActor): void {
    shown.character?.dispose();
    this.viewport.discard(shown.holder);
    this.actors.delete(id);
  }

  private addCamera(shot: CameraShot): void {
    const camera = new PerspectiveCamera(50, this.viewport.camera.aspect, 0.05, 500);
    camera.name = shot.name;
    applyView(camera, cameraViewAt(shot, this.time));
    const marker = new CameraMarker(camera);
    // The camera itself lives in the scene too, so a gizmo can hold it.
    this.camerasGroup.add(camera, marker);
    this.cameras.set(shot.id, { camera, marker });
  }

  dispose(): void {
    for (const [id, shown] of this.actors) this.dropActor(id, shown);
    for (const { marker } of this.cameras.values()) this.viewport.discard(marker);
    this.cameras.clear();
    this.viewport.discard(this.camerasGroup);
    this.viewport.discard(this.actorsGroup);
  }
}
