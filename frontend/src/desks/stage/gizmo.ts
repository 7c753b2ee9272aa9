// The transform gizmo: move, turn and scale the selected object by its handles, with snapping. A drag
// reports every step and then its end, so a page turns it into one undoable edit.

import type { Object3D } from "three";
import { TransformControls } from "three/addons/controls/TransformControls.js";
import { NO_PICK } from "./picking";
import type { Viewport } from "./viewport";

export type GizmoMode = "translate" | "rotate" | "scale";

export interface Snap {
  /** Units for moves, degrees for turns, a step for scale; null or absent: free. */
  move?: number | null;
  turnDeg?: number | null;
  scale?: number | null;
}

export interface GizmoHandlers {
  /** Each step of a drag, after the object moved. */
  onChange?: (object: Object3D) => void;
  /** The drag ended. */
  onCommit?: (object: Object3D) => void;
}

export class Gizmo {
  readonly controls: TransformControls;
  private handlers: GizmoHandlers = {};
  /** Set by a press on a handle, so that the press is not also a click on the stage. */
  pressed = false;

  constructor(private readonly viewport: Viewport) {
    this.controls = new TransformControls(viewport.camera, viewport.canvas);
    const helper = this.controls.getHelper();
    helper.userData[NO_PICK] = true;
    viewport.helpers.add(helper);
    this.controls.addEventListener("change", () => viewport.invalidate());
    this.controls.addEventListener("mouseDown", () => (this.pressed = true));
    this.controls.addEventListener("dragging-changed", (event) => {
      const dragging = event.value === true;
      viewport.setCameraControlsEnabled(!dragging);
      if (!dragging && this.controls.object) {
        this.handlers.onCommit?.(this.controls.object);
        viewport.history.seal();
      }
    });
    this.controls.addEventListener("objectChange", () => {
      if (this.controls.object) this.handlers.onChange?.(this.controls.object);
    });
  }

  attach(object: Object3D, mode: GizmoMode = "translate", handlers: GizmoHandlers = {}, snap: Snap = {}): void {
    this.handlers = handlers;
    this.controls.camera = this.viewport.activeCamera;
    this.controls.attach(object);
    this.setMode(mode);
    this.setSnap(snap);
    this.viewport.invalidate();
  }

  detach(): void {
    this.controls.detach();
    this.handlers = {};
    this.viewport.invalidate();
  }

  get object(): Object3D | undefined {
    return this.controls.object;
  }

  get dragging(): boolean {
    return this.controls.dragging;
  }

  setMode(mode: GizmoMode): void {
    this.controls.setMode(mode);
    this.viewport.invalidate();
  }

  /** Which handles show: a figure turns only about the vertical, for instance. */
  showAxes(x: boolean, y: boolean, z: boolean): void {
    this.controls.showX = x;
    this.controls.showY = y;
    this.controls.showZ = z;
    this.viewport.invalidate();
  }

  setSnap(snap: Snap): void {
    this.controls.setTranslationSnap(snap.move ?? null);
    this.controls.setRotationSnap(snap.turnDeg ? (snap.turnDeg * Math.PI) / 180 : null);
    this.controls.setScaleSnap(snap.scale ?? null);
  }

  /** Follows the view's camera when a page looks through another one. */
  useCamera(): void {
    this.controls.camera = this.viewport.activeCamera;
  }

  dispose(): void {
    this.controls.detach();
    this.viewport.helpers.remove(this.controls.getHelper());
    this.controls.dispose();
  }
}
