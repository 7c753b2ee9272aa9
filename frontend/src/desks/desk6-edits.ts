// The master desk's edits of a scene, as plain changes (the page records each as one undoable step): an
// actor or camera keyed where the gizmo left it, a camera keyed from a view, keys dragged and deleted.

import {
  actorStateAt,
  cameraViewAt,
  deleteKey,
  moveKey,
  setKey,
  type Actor,
  type CameraShot,
  type DeskScene,
} from "./desk6-stage";
import type { Vec3 } from "./stage";

export interface Track {
  kind: "actor" | "camera";
  id: string;
}

export interface KeyRef extends Track {
  index: number;
}

/** Millimetres are enough on a stage, and keep the saved numbers short. */
export const round = (v: readonly number[]): Vec3 => v.map((n) => Math.round(n * 1000) / 1000) as Vec3;

export const withActor = (scene: DeskScene, id: string, change: (actor: Actor) => Actor): DeskScene => ({
  ...scene,
  actors: scene.actors.map((a) => (a.id === id ? change(a) : a)),
});

export const withCamera = (scene: DeskScene, id: string, change: (camera: CameraShot) => CameraShot): DeskScene => ({
  ...scene,
  cameras: scene.cameras.map((c) => (c.id === id ? change(c) : c)),
});

/** The keys of a track, as they stand in the scene (the same objects). */
export function keysOf(scene: DeskScene, track: Track): ReadonlyArray<object> {
  return (track.kind === "actor" ? scene.actors.find((a) => a.id === track.id)?.keys : scene.cameras.find((c) => c.id === track.id)?.keys) ?? [];
}

/** Drags a key of a track to time `t` (refused onto another key; kept within the scene). */
export function withKeyMoved(scene: DeskScene, key: KeyRef, t: number): DeskScene {
  return key.kind === "actor"
    ? withActor(scene, key.id, (a) => ({ ...a, keys: moveKey(a.keys, key.index, t, scene.duration) }))
    : withCamera(scene, key.id, (c) => ({ ...c, keys: moveKey(c.keys, key.index, t, scene.duration) }));
}

export function withKeyDeleted(scene: DeskScene, key: KeyRef): DeskScene {
  return key.kind === "actor"
    ? withActor(scene, key.id, (a) => ({ ...a, keys: deleteKey(a.keys, key.index) }))
    : withCamera(scene, key.id, (c) => ({ ...c, keys: deleteKey(c.keys, key.index) }));
}

/** Where a dragged key went: the one key object the move made, or its old place when the move was refused. */
export function placeAfterMove(before: ReadonlyArray<object>, after: ReadonlyArray<object>, key: KeyRef): KeyRef {
  const index = after.findIndex((k) => !before.includes(k));
  return { ...key, index: index >= 0 ? index : key.index };
}

/** The actor stands (on the ground) at `position` facing `yawDeg` at time `t`. */
export const actorPlacedAt = (actor: Actor, t: number, position: Vec3, yawDeg: number): Actor => ({
  ...actor,
  keys: setKey(actor.keys, { t, position: round([position[0], 0, position[2]]), yaw: Math.round(yawDeg) }),
});

/** A key at `t` where the actor already is then (to hold it there, or to start a move from there). */
export function actorKeyedAt(actor: Actor, t: number): Actor {
  const state = actorStateAt(actor, t);
  return actorPlacedAt(actor, t, state.position, state.yaw);
}

/** The camera moved to `position` at time `t`, keeping its aim: the target moves with it. */
export function cameraMovedTo(camera: CameraShot, t: number, position: Vec3): CameraShot {
  const was = cameraViewAt(camera, t);
  const to = round(position);
  const target = round(was.target.map((v, i) => v + to[i] - was.position[i]));
  return { ...camera, keys: setKey(camera.keys, { t, position: to, target, fovDeg: was.fovDeg }) };
}

/** A key at `t` from a view (the desk's own camera), or where the camera already is then. */
export function cameraKeyedAt(camera: CameraShot, t: number, view?: { position: Vec3; target: Vec3 }): CameraShot {
  const was = cameraViewAt(camera, t);
  const here = view ? { position: round(view.position), target: round(view.target), fovDeg: was.fovDeg } : was;
  return { ...camera, keys: setKey(camera.keys, { t, ...here }) };
}

/** The camera's field of view at `t`, keyed there. */
export const cameraWithFov = (camera: CameraShot, t: number, fovDeg: number): CameraShot => ({
  ...camera,
  keys: setKey(camera.keys, { ...cameraViewAt(camera, t), t, fovDeg }),
});
