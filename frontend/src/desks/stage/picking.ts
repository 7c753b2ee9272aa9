// Picking by ray: what lies under a point of the view, which instance of an instanced mesh it is, and
// the normal of the face hit in world space (to place a block against it, or stand a prop on it).

import { Matrix3, Matrix4, Raycaster, Vector2, Vector3, type Camera, type Intersection, type Object3D, type SkinnedMesh } from "three";

export interface Pick {
  object: Object3D;
  /** The instance hit, for an instanced mesh. */
  instanceId?: number;
  point: Vector3;
  /** The face's normal in world space, unit length; null when the object has no faces (points, lines). */
  normal: Vector3 | null;
  distance: number;
}

/**
 * Objects marked so are never picked among their ancestors' children: helpers, gizmos, frustums, the
 * sky. A page picks among marked objects of its own (joint handles in the helpers) by naming them as
 * the targets: the marks are read from the hit up to the target.
 */
export const NO_PICK = "stageNoPick";

function pickable(object: Object3D, targets: ReadonlySet<Object3D>): boolean {
  let marksCount = true;
  for (let o: Object3D | null = object; o; o = o.parent) {
    if (!o.visible) return false;
    if (targets.has(o)) marksCount = false;
    if (marksCount && o.userData[NO_PICK]) return false;
  }
  return true;
}

/** Skinned figures are hit where their pose puts them, not where their rest pose had them. */
function refreshSkinnedBounds(targets: readonly Object3D[]): void {
  for (const target of targets) {
    target.traverseVisible((object) => {
      const mesh = object as SkinnedMesh;
      if (mesh.isSkinnedMesh) mesh.computeBoundingSphere();
    });
  }
}

function worldNormal(hit: Intersection): Vector3 | null {
  if (!hit.face) return null;
  const matrix = new Matrix4().copy(hit.object.matrixWorld);
  const mesh = hit.object as Object3D & { isInstancedMesh?: boolean; getMatrixAt?: (i: number, m: Matrix4) => void };
  if (mesh.isInstancedMesh && hit.instanceId !== undefined && mesh.getMatrixAt) {
    const instance = new Matrix4();
    mesh.getMatrixAt(hit.instanceId, instance);
    matrix.multiply(instance);
  }
  return hit.face.normal.clone().applyMatrix3(new Matrix3().getNormalMatrix(matrix)).normalize();
}

const raycaster = new Raycaster();

/** The nearest pickable hit of the ray through `ndc` (−1 … 1 each way) among `targets` and their children. */
export function pickAt(camera: Camera, ndc: Vector2, targets: readonly Object3D[]): Pick | null {
  camera.updateMatrixWorld();
  raycaster.setFromCamera(ndc, camera);
  refreshSkinnedBounds(targets);
  const roots = new Set(targets);
  for (const hit of raycaster.intersectObjects([...targets], true)) {
    if (!pickable(hit.object, roots)) continue;
    return { object: hit.object, instanceId: hit.instanceId, point: hit.point.clone(), normal: worldNormal(hit), distance: hit.distance };
  }
  return null;
}

/** The object a hit belongs to that a page keeps: the nearest ancestor (or itself) that `owns` accepts. */
export function ownerOf(object: Object3D, owns: (candidate: Object3D) => boolean): Object3D | null {
  for (let o: Object3D | null = object; o; o = o.parent) if (owns(o)) return o;
  return null;
}
