// Posing a figure by hand, as the 3D director desk and the pose studio both do it: the gizmo moves or turns
// the figure's holder, turns one joint, or drags a hand or foot with the limb following (two-bone reach);
// joint handles show the joints to click. Each change reports the new place or joint turns, which the
// page turns into an undoable edit of its document.

import { useEffect, useRef, type MutableRefObject } from "react";
import type { Object3D } from "three";
import { JointHandles, isLimbEnd, limbChain, reachWith, roundQuat, type HumanoidBone, type Quat, type Rig, type Viewport } from "./stage";

export type PoseMode = "move" | "turn" | "pose";

export interface FigureGizmo {
  rig: Rig | null;
  holder: Object3D;
  mode: PoseMode;
  joint: HumanoidBone | null;
  /** Hands and feet are dragged with the limb following, rather than turned. */
  ik: boolean;
  /** The point a dragged hand or foot follows; it lives among the view's helpers. */
  ikTarget: Object3D;
  /** The holder was moved or turned (its position and rotation as they are now). */
  onPlace(holder: Object3D): void;
  /** A move or turn of the holder ended. */
  onPlaced?(holder: Object3D): void;
  /** Joints were turned: their new turns. */
  onTurns(turns: Partial<Record<HumanoidBone, Quat>>, label: string): void;
}

/** Holds the gizmo on what the mode says; false when there is nothing to hold (the gizmo is detached). */
export function attachFigureGizmo(viewport: Viewport, { rig, holder, mode, joint, ik, ikTarget, onPlace, onPlaced, onTurns }: FigureGizmo): boolean {
  const gizmo = viewport.gizmo;
  // A joint's handles stay small beside the figure they turn.
  gizmo.controls.setSize(mode === "pose" ? 0.6 : 1);
  if (mode !== "pose") {
    gizmo.attach(holder, mode === "move" ? "translate" : "rotate", { onChange: onPlace, onCommit: onPlaced }, { move: 0.05, turnDeg: 5 });
    if (mode === "move") gizmo.showAxes(true, false, true);
    else gizmo.showAxes(false, true, false);
    return true;
  }
  if (!rig || !joint) {
    gizmo.detach();
    return false;
  }
  if (ik && isLimbEnd(joint)) {
    rig.jointPosition(joint, ikTarget.position);
    ikTarget.updateMatrixWorld();
    gizmo.attach(ikTarget, "translate", {
      onChange: () => {
        reachWith(rig, joint, ikTarget.position);
        onTurns(Object.fromEntries(limbChain(joint).map((j) => [j, roundQuat(rig.turnOf(j))])), "手脚定位");
      },
    });
    gizmo.showAxes(true, true, true);
    return true;
  }
  const bone = rig.bone(joint);
  if (!bone) {
    gizmo.detach();
    return false;
  }
  gizmo.attach(bone, "rotate", { onChange: () => onTurns({ [joint]: roundQuat(rig.turnOf(joint)) }, "转动关节") });
  gizmo.showAxes(true, true, true);
  return true;
}

/** Joint handles on the figure being posed (while `active`), following it every drawn frame. */
export function useJointHandles(viewport: Viewport | null, rig: Rig | null, active: boolean, joint: HumanoidBone | null): MutableRefObject<JointHandles | null> {
  const handles = useRef<JointHandles | null>(null);
  useEffect(() => {
    if (!viewport || !rig || !active) return;
    const shown = new JointHandles(rig);
    viewport.helpers.add(shown);
    handles.current = shown;
    const stop = viewport.onFrame(() => shown.follow());
    viewport.invalidate();
    return () => {
      stop();
      shown.dispose();
      if (handles.current === shown) handles.current = null;
      viewport.invalidate();
    };
  }, [viewport, rig, active]);
  useEffect(() => {
    handles.current?.choose(joint);
    viewport?.invalidate();
  }, [viewport, rig, active, joint]);
  return handles;
}

/** The joint whose handle a click of the view landed on, if any. */
export function jointAt(viewport: Viewport, handles: JointHandles | null, event: PointerEvent): HumanoidBone | null {
  if (!handles) return null;
  const hit = viewport.pick(event.clientX, event.clientY, [handles]);
  return hit ? handles.jointOf(hit.object) : null;
}
