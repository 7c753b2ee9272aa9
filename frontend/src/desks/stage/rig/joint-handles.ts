// Handles on a figure's joints, drawn over it so that a joint can be seen and clicked to pose it. They
// live among the view's helpers (never in pictures); a page picks them by naming the handles as the
// target of a pick, and calls `follow` before frames while the figure moves.

import { Color, Group, Mesh, MeshBasicMaterial, SphereGeometry, Vector3, type Object3D } from "three";
import type { HumanoidBone } from "../kit-manifest";
import { NO_PICK } from "../picking";
import { isLimbEnd } from "./ik";
import type { Rig } from "./rig";

const RADIUS = 0.035;
const _scale = new Vector3();
const COLOURS = { joint: "#facc15", limbEnd: "#38bdf8", chosen: "#f43f5e" };

export class JointHandles extends Group {
  private readonly handles = new Map<HumanoidBone, Mesh>();
  private readonly geometry = new SphereGeometry(RADIUS, 12, 8);
  private chosen: HumanoidBone | null = null;

  constructor(
    private readonly rig: Rig,
    joints: readonly HumanoidBone[] = rig.jointNames.filter((joint) => !joint.endsWith("Toes")),
  ) {
    super();
    this.name = "joint-handles";
    // The handles are picked by name of this group only, never by a pick of the stage.
    this.userData[NO_PICK] = true;
    for (const joint of joints) {
      const material = new MeshBasicMaterial({ color: new Color(isLimbEnd(joint) ? COLOURS.limbEnd : COLOURS.joint), depthTest: false, transparent: true, opacity: 0.9 });
      const handle = new Mesh(this.geometry, material);
      handle.name = `joint-${joint}`;
      handle.userData.joint = joint;
      handle.renderOrder = 20;
      this.handles.set(joint, handle);
      this.add(handle);
    }
    this.follow();
  }

  /** Puts each handle on its joint where the figure stands now. */
  follow(): void {
    this.rig.root.updateMatrixWorld(true);
    const scale = Math.max(0.5, Math.min(2, this.rig.size * this.rig.root.getWorldScale(_scale).x));
    for (const [joint, handle] of this.handles) {
      this.rig.jointPosition(joint, handle.position);
      handle.scale.setScalar(scale);
    }
    this.updateMatrixWorld(true);
  }

  /** The joint a picked handle stands for. */
  jointOf(object: Object3D): HumanoidBone | null {
    return (object.userData.joint as HumanoidBone | undefined) ?? null;
  }

  /** Marks one joint as the one being posed (null: none). */
  choose(joint: HumanoidBone | null): void {
    if (this.chosen) {
      const was = this.handles.get(this.chosen);
      (was?.material as MeshBasicMaterial | undefined)?.color.set(isLimbEnd(this.chosen) ? COLOURS.limbEnd : COLOURS.joint);
    }
    this.chosen = joint;
    if (joint) (this.handles.get(joint)?.material as MeshBasicMaterial | undefined)?.color.set(COLOURS.chosen);
  }

  dispose(): void {
    this.geometry.dispose();
    for (const handle of this.handles.values()) (handle.material as MeshBasicMaterial).dispose();
    this.removeFromParent();
  }
}
