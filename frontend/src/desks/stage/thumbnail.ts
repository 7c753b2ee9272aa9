// A thumbnail of a model: framed from the front, three quarters round, drawn on a view's renderer away
// from the view itself (catalogues of the kit and of the user's imports).

import { Box3, PerspectiveCamera, type Object3D } from "three";
import type { Vec3 } from "./motion";
import { framing } from "./view";
import type { Viewport } from "./viewport";

export const THUMBNAIL_SIZE = { width: 112, height: 84 };

/** The model as an image data URL; null when it has nothing to frame. */
export function thumbnailOf(viewport: Viewport, root: Object3D, size = THUMBNAIL_SIZE): string | null {
  const box = new Box3().setFromObject(root);
  if (box.isEmpty()) return null;
  const view = framing(box.min.toArray() as Vec3, box.max.toArray() as Vec3);
  const camera = new PerspectiveCamera(view.fovDeg, size.width / size.height, 0.01, 500);
  camera.position.set(...view.position);
  camera.lookAt(...view.target);
  camera.updateMatrixWorld();
  return viewport.renderImage({ ...size, camera, content: root });
}
