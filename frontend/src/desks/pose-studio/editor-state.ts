// What the pose studio saves (in the node and among the saved poses): its people as 3D figures (which
// mannequin, where it stands, which way it faces, its joint turns), the picture's camera and size. A
// state saved by the earlier flat editor (eighteen points per person) still reads: its people come back
// as points, which the studio fits onto figures.

import { DEFAULT_FOV, HUMANOID_BONES, type HumanoidBone, type Quat, type SemanticPose, type Vec3, type View } from "../stage";
import { finite, isRecord } from "../doc-checks";
import { DEFAULT_SIZE, clampSide, parseEditorState, type Person } from "./skeleton";

export const STUDIO_FORMAT = "tarnis-pose-editor";
export const STUDIO_VERSION = 2;
export const FIGURES = ["mannequin-tall", "mannequin-slim"] as const;
export type StudioFigureId = (typeof FIGURES)[number];

export interface StudioPerson {
  figure: StudioFigureId;
  position: Vec3;
  /** Degrees about the vertical; 0 faces the picture's camera at its start. */
  yaw: number;
  pose: SemanticPose;
}

export interface StudioState {
  format: typeof STUDIO_FORMAT;
  version: typeof STUDIO_VERSION;
  width: number;
  height: number;
  /** The picture's camera: where it stands, what it looks at, its vertical field of view. */
  camera: View;
  people: StudioPerson[];
}

export const PICTURE_VIEW: View = { position: [0, 1.0, 6.5], target: [0, 0.95, 0], fovDeg: 30 };

/** Where the next person stands: spread across the floor, the first in the middle. */
export function spotForPerson(index: number): Vec3 {
  const spots = [0, -0.9, 0.9, -1.8, 1.8, -0.45, 0.45];
  return [spots[index % spots.length], 0, 0];
}

export function newStudioState(): StudioState {
  return { format: STUDIO_FORMAT, version: STUDIO_VERSION, ...DEFAULT_SIZE, camera: { ...PICTURE_VIEW }, people: [] };
}

/** A state read back: figures, or (from the flat editor) points still to be fitted. */
export type ReadState = { kind: "figures"; state: StudioState } | { kind: "points"; width: number; height: number; people: Person[] };

const vec3 = (v: unknown): Vec3 | null => (Array.isArray(v) && v.length === 3 && v.every(finite) ? [v[0], v[1], v[2]] : null);

function quat(v: unknown): Quat | null {
  if (!Array.isArray(v) || v.length !== 4 || !v.every(finite)) return null;
  const length = Math.hypot(v[0], v[1], v[2], v[3]);
  return length > 1e-6 ? [v[0] / length, v[1] / length, v[2] / length, v[3] / length] : null;
}

function person(v: unknown): StudioPerson | null {
  if (!isRecord(v)) return null;
  const position = vec3(v.position);
  if (!position) return null;
  const joints: Partial<Record<HumanoidBone, Quat>> = {};
  const pose = isRecord(v.pose) ? v.pose : {};
  if (isRecord(pose.joints)) {
    for (const [joint, turn] of Object.entries(pose.joints)) {
      const q = quat(turn);
      if (q && (HUMANOID_BONES as readonly string[]).includes(joint)) joints[joint as HumanoidBone] = q;
    }
  }
  const lift = vec3(pose.lift);
  return {
    figure: FIGURES.includes(v.figure as StudioFigureId) ? (v.figure as StudioFigureId) : FIGURES[0],
    position,
    yaw: finite(v.yaw) ? v.yaw : 0,
    pose: lift ? { joints, lift } : { joints },
  };
}

function view(v: unknown): View {
  if (!isRecord(v)) return { ...PICTURE_VIEW };
  const position = vec3(v.position);
  const target = vec3(v.target);
  if (!position || !target) return { ...PICTURE_VIEW };
  const fov = finite(v.fovDeg) ? Math.min(120, Math.max(5, v.fovDeg)) : DEFAULT_FOV;
  return { position, target, fovDeg: fov };
}

/** A saved state, or null when the value is none (the studio then starts afresh); damage is mended. */
export function readEditorState(value: unknown): ReadState | null {
  if (!isRecord(value) || value.format !== STUDIO_FORMAT) return null;
  if (value.version === STUDIO_VERSION) {
    if (!Array.isArray(value.people)) return null;
    return {
      kind: "figures",
      state: {
        format: STUDIO_FORMAT,
        version: STUDIO_VERSION,
        width: finite(value.width) ? clampSide(value.width) : DEFAULT_SIZE.width,
        height: finite(value.height) ? clampSide(value.height) : DEFAULT_SIZE.height,
        camera: view(value.camera),
        people: value.people.map(person).filter((p): p is StudioPerson => p !== null),
      },
    };
  }
  const flat = parseEditorState(value);
  return flat ? { kind: "points", width: flat.width, height: flat.height, people: flat.people } : null;
}
