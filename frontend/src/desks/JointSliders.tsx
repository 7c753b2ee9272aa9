// A joint's turn as three sliders (degrees about the figure's x, y and z, applied z first), beside the
// gizmo for exact values; each slider's drag is one undoable step.

import { Euler, Quaternion } from "three";
import { JOINT_LABELS, turnQuaternion, type HumanoidBone, type Quat } from "./stage";

const AXES = [
  ["x", "前后"],
  ["y", "扭转"],
  ["z", "左右"],
] as const;

/** A turn as degrees about x, y and z ("XYZ" order), rounded to whole degrees. */
export function turnDegrees(turn: Quat | undefined): [number, number, number] {
  if (!turn) return [0, 0, 0];
  const euler = new Euler().setFromQuaternion(new Quaternion(...turn).normalize(), "XYZ");
  return [euler.x, euler.y, euler.z].map((r) => Math.round((r * 180) / Math.PI)) as [number, number, number];
}

interface Props {
  joint: HumanoidBone;
  turn: Quat | undefined;
  onTurn(turn: Quat, done: boolean): void;
}

export function JointSliders({ joint, turn, onTurn }: Props) {
  const degrees = turnDegrees(turn);
  const set = (axis: number, value: number, done: boolean) => onTurn(turnQuaternion(degrees.map((d, i) => (i === axis ? value : d)) as [number, number, number]), done);
  return (
    <div className="flex flex-col gap-1 text-xs" data-testid="joint-sliders">
      {AXES.map(([axis, label], i) => (
        <label key={axis} className="flex items-center gap-2">
          <span className="w-8 text-stone-400">{label}</span>
          <input
            type="range"
            min={-180}
            max={180}
            value={degrees[i]}
            aria-label={`${JOINT_LABELS[joint]} ${label}`}
            className="min-w-0 flex-1"
            onChange={(event) => set(i, Number(event.target.value), false)}
            onPointerUp={(event) => set(i, Number((event.target as HTMLInputElement).value), true)}
            onKeyUp={(event) => set(i, Number((event.target as HTMLInputElement).value), true)}
          />
          <span className="w-9 text-right tabular-nums">{degrees[i]}°</span>
        </label>
      ))}
    </div>
  );
}
