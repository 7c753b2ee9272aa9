// Clips moved from one rig to another through the semantic joints: each key's turn read on the source
// rig and put on the target rig's bone, the hips' lift scaled to the target's size. So the mannequins'
// idle, walk, run and sit play on any rig the bone-name table maps.

import { AnimationClip, PropertyBinding, QuaternionKeyframeTrack, VectorKeyframeTrack, Quaternion, Vector3, type KeyframeTrack, type Object3D } from "three";
import type { HumanoidBone } from "../kit-manifest";
import type { Rig } from "./rig";

/** The clip for `to`, its tracks bound to that rig's own bones (by their ids, so one copy of a model each). */
export function retargetClip(clip: AnimationClip, from: Rig, to: Rig): AnimationClip {
  const jointOf = new Map<Object3D, HumanoidBone>();
  for (const joint of from.jointNames) jointOf.set(from.bone(joint)!, joint);
  const tracks: KeyframeTrack[] = [];
  const q = new Quaternion();
  const turn = new Quaternion();
  const v = new Vector3();
  for (const track of clip.tracks) {
    const { nodeName, propertyName } = PropertyBinding.parseTrackName(track.name);
    const node = PropertyBinding.findNode(from.root, nodeName) as Object3D | null;
    const joint = node ? jointOf.get(node) : undefined;
    const target = joint ? to.bone(joint) : undefined;
    if (!joint || !target) continue;
    if (propertyName === "quaternion") {
      const values = new Float32Array(track.values.length);
      for (let i = 0; i < track.values.length; i += 4) {
        from.semanticTurn(joint, q.fromArray(track.values, i), turn);
        to.localTurn(joint, turn, q).toArray(values, i);
      }
      tracks.push(new QuaternionKeyframeTrack(`${target.uuid}.quaternion`, Array.from(track.times), Array.from(values)));
    } else if (propertyName === "position" && joint === "hips") {
      const values = new Float32Array(track.values.length);
      for (let i = 0; i < track.values.length; i += 3) to.hipsPositionFor(from.liftOf(v.fromArray(track.values, i)), v).toArray(values, i);
      tracks.push(new VectorKeyframeTrack(`${target.uuid}.position`, Array.from(track.times), Array.from(values)));
    }
  }
  return new AnimationClip(clip.name, clip.duration, tracks);
}
