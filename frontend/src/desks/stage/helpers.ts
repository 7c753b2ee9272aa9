// Drawn aids for the view (never picked, left out of pictures): a path as a smooth line with its points,
// and a camera as its frustum with a body, so shots can be seen and chosen on the stage.

import {
  BoxGeometry,
  BufferGeometry,
  CameraHelper,
  CatmullRomCurve3,
  Color,
  Group,
  Line,
  LineBasicMaterial,
  Mesh,
  MeshBasicMaterial,
  SphereGeometry,
  Vector3,
  type PerspectiveCamera,
} from "three";
import type { Vec3 } from "./motion";
import { NO_PICK } from "./picking";

/** The smooth curve through `points` (as camera paths travel it) with a dot at each point. */
export function pathLine(points: readonly Vec3[], color = "#facc15"): Group {
  const group = new Group();
  group.name = "path";
  group.userData[NO_PICK] = true;
  if (points.length === 0) return group;
  const material = new MeshBasicMaterial({ color: new Color(color), depthTest: false, transparent: true, opacity: 0.9 });
  const dot = new SphereGeometry(0.12, 10, 8);
  for (const p of points) {
    const marker = new Mesh(dot, material);
    marker.position.set(...p);
    marker.renderOrder = 10;
    group.add(marker);
  }
  if (points.length >= 2) {
    const curve = new CatmullRomCurve3(points.map((p) => new Vector3(...p)), false, "centripetal");
    const line = new Line(
      new BufferGeometry().setFromPoints(curve.getSpacedPoints(Math.max(16, points.length * 24))),
      new LineBasicMaterial({ color: new Color(color), depthTest: false, transparent: true }),
    );
    line.renderOrder = 10;
    group.add(line);
  }
  return group;
}

/** A camera's frustum (out to `reach`) and a small body; call `update` after the camera moves. */
export class CameraMarker extends Group {
  private readonly helper: CameraHelper;
  private readonly shape: PerspectiveCamera;

  constructor(
    private readonly camera: PerspectiveCamera,
    color = "#38bdf8",
    reach = 2.5,
  ) {
    super();
    this.userData[NO_PICK] = true;
    // The helper draws a copy that reaches only `reach`, so a long lens does not fill the stage with lines.
    this.shape = camera.clone();
    this.shape.far = reach;
    this.shape.updateProjectionMatrix();
    this.helper = new CameraHelper(this.shape);
    this.helper.setColors(new Color(color), new Color(color), new Color(color), new Color(color), new Color("#ffffff"));
    const body = new Mesh(new BoxGeometry(0.25, 0.2, 0.35), new MeshBasicMaterial({ color: new Color(color) }));
    body.name = "camera-body";
    this.add(body);
    this.add(this.helper);
    this.update();
  }

  update(): void {
    this.shape.position.copy(this.camera.position);
    this.shape.quaternion.copy(this.camera.quaternion);
    this.shape.fov = this.camera.fov;
    this.shape.aspect = this.camera.aspect;
    this.shape.updateProjectionMatrix();
    this.shape.updateMatrixWorld();
    this.helper.update();
    const body = this.getObjectByName("camera-body")!;
    body.position.copy(this.camera.position);
    body.quaternion.copy(this.camera.quaternion);
  }
}
