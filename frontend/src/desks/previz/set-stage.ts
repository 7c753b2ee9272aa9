// The previsualisation desk's set on the stage: each placed kit model, imported model or splat scene in a
// holder that carries its place, turn and size; the desk camera with its frustum; the Bézier path with
// its handles and the point the camera can aim at.

import {
  BoxGeometry,
  Color,
  Group,
  Mesh,
  MeshBasicMaterial,
  PerspectiveCamera,
  SphereGeometry,
  Vector3,
  type Mesh as MeshType,
  type Object3D,
} from "three";
import type { SplatMesh } from "@sparkjsdev/spark";
import {
  CameraMarker,
  SplatLayer,
  bezierHandles,
  fovOfFocalLength,
  loadKitModel,
  loadModelBytes,
  Loads,
  ownerOf,
  type Vec3,
  type Viewport,
} from "../stage";
import type { CameraPose } from "./camera-keys";
import type { PlacedItem, PrevizSet } from "./set-doc";

const DEG = Math.PI / 180;

/** The bytes of an imported file, by its key in the browser's store. */
export type StoredBytes = (key: string) => Promise<{ name: string; bytes: ArrayBuffer }>;

interface Shown {
  item: PlacedItem;
  holder: Group;
  /** What the holder shows was loaded for this source; another source loads again. */
  source: string;
  splat: SplatMesh | null;
}

export class SetStage {
  readonly itemsGroup = new Group();
  /** The desk camera: what recordings, screenshots and the phone see. */
  readonly shot = new PerspectiveCamera(45, 16 / 9, 0.05, 1000);
  /** The path's anchors and handles, and the aim point: picked to drag them. */
  readonly pathGroup = new Group();
  private readonly marker: CameraMarker;
  private readonly shown = new Map<string, Shown>();
  private readonly loads = new Loads();
  private splats: Promise<SplatLayer> | null = null;
  /** Splat scenes decoded when they were imported, each shown by the first placement of its file. */
  private readonly decoded = new Map<string, SplatMesh>();
  private disposed = false;

  constructor(
    private readonly viewport: Viewport,
    private readonly stored: StoredBytes,
    private readonly onLoadError: (item: PlacedItem, error: unknown) => void,
  ) {
    this.itemsGroup.name = "set";
    viewport.content.add(this.itemsGroup);
    this.pathGroup.name = "path-handles";
    this.marker = new CameraMarker(this.shot, "#f59e0b", 1.6);
    viewport.helpers.add(this.marker, this.pathGroup);
  }

  /** Shows `set`: things added, moved or removed to match it, and the path redrawn. */
  show(set: PrevizSet, showPath: boolean): void {
    const ids = new Set(set.items.map((item) => item.id));
    for (const [id, shown] of this.shown) if (!ids.has(id)) this.drop(id, shown);
    for (const item of set.items) {
      const source = `${item.source}:${item.ref}`;
      let shown = this.shown.get(item.id);
      if (shown && shown.source !== source) {
        this.drop(item.id, shown);
        shown = undefined;
      }
      shown ??= this.add(item, source);
      shown.item = item;
      place(shown.holder, item);
    }
    this.drawPath(set, showPath);
    this.viewport.invalidate();
  }

  /** Puts the desk camera at `pose` (its focal length as a field of view). */
  setShotPose(pose: CameraPose): void {
    this.shot.position.set(...pose.position);
    this.shot.quaternion.set(...pose.orientation);
    const fov = fovOfFocalLength(pose.focalMm);
    if (this.shot.fov !== fov) {
      this.shot.fov = fov;
      this.shot.updateProjectionMatrix();
    }
    this.shot.updateMatrixWorld();
    this.marker.update();
    this.viewport.invalidate();
  }

  /** The desk camera's frustum is hidden while the view looks through it. */
  setMarkerVisible(visible: boolean): void {
    this.marker.visible = visible;
    this.viewport.invalidate();
  }

  holderOf(id: string): Group | null {
    return this.shown.get(id)?.holder ?? null;
  }

  /** The placed thing a picked object belongs to. */
  itemIdOf(object: Object3D): string | null {
    return (ownerOf(object, (o) => typeof o.userData.itemId === "string")?.userData.itemId as string | undefined) ?? null;
  }

  /** Settles once everything placed has loaded (before pictures, recordings and the tests' looks). */
  ready(): Promise<void> {
    return this.loads.settled();
  }

  /** Whether something shown is still loading. */
  get loading(): boolean {
    return this.loads.busy;
  }

  /** How many things are drawn (loaded) on the stage now. */
  get drawnCount(): number {
    let count = 0;
    for (const shown of this.shown.values()) if (shown.holder.children.length > 0) count++;
    return count;
  }

  /** The splat renderer of this view, made the first time a splat scene is shown. */
  splatLayer(): Promise<SplatLayer> {
    this.splats ??= SplatLayer.attach(this.viewport);
    return this.splats;
  }

  /**
   * Decodes an imported splat file's bytes, refusing a damaged one (UnreadableSplat) before it is kept; the
   * scene is then shown by the first placement of `ref`, without decoding it again.
   */
  async decodeSplat(ref: string, bytes: ArrayBuffer, fileName: string): Promise<void> {
    const splat = await (await this.splatLayer()).load(bytes, fileName);
    if (this.disposed) return void this.splats?.then((layer) => layer.discard(splat));
    this.decoded.set(ref, splat);
  }

  /** A copy of what a source shows (a kit model or an imported one; splat scenes have none). */
  modelOf(source: PlacedItem["source"], ref: string, name: string): Promise<Object3D> {
    if (source === "kit") return loadKitModel(ref).then((model) => model.root);
    return loadModelBytes(ref, name, async () => (await this.stored(ref)).bytes).then((model) => {
      model.root.traverse((object) => {
        if ((object as MeshType).isMesh) {
          object.castShadow = true;
          object.receiveShadow = true;
        }
      });
      return model.root;
    });
  }

  private add(item: PlacedItem, source: string): Shown {
    const holder = new Group();
    holder.name = item.name;
    holder.userData.itemId = item.id;
    this.itemsGroup.add(holder);
    const shown: Shown = { item, holder, source, splat: null };
    this.shown.set(item.id, shown);
    const load = (async () => {
      if (item.source === "splat") {
        const layer = await this.splatLayer();
        const splat = this.takeDecoded(item.ref) ?? (await this.loadStoredSplat(layer, item.ref));
        if (this.gone(item.id, shown)) return layer.discard(splat);
        shown.splat = splat;
        holder.add(splat);
      } else {
        const root = await this.modelOf(item.source, item.ref, item.name);
        if (this.gone(item.id, shown)) return;
        holder.add(root);
      }
      this.viewport.invalidate();
    })().catch((error) => {
      if (this.gone(item.id, shown)) return;
      holder.add(missingMarker());
      this.viewport.invalidate();
      this.onLoadError(item, error);
    });
    void this.loads.track(load);
    return shown;
  }

  private async loadStoredSplat(layer: SplatLayer, ref: string): Promise<SplatMesh> {
    const file = await this.stored(ref);
    return layer.load(file.bytes, file.name);
  }

  private takeDecoded(ref: string): SplatMesh | null {
    const splat = this.decoded.get(ref) ?? null;
    this.decoded.delete(ref);
    return splat;
  }

  private gone(id: string, shown: Shown): boolean {
    return this.disposed || this.shown.get(id) !== shown;
  }

  private drop(id: string, shown: Shown): void {
    if (shown.splat) void this.splats?.then((layer) => layer.discard(shown.splat!));
    this.viewport.discard(shown.holder);
    this.shown.delete(id);
  }

  private drawPath(set: PrevizSet, showPath: boolean): void {
    for (const child of [...this.pathGroup.children]) this.viewport.discard(child);
    this.pathGroup.visible = showPath;
    if (set.path.length === 0) return;
    this.pathGroup.add(bezierHandles(set.path));
    if (set.pathLook === "aim") {
      const aim = new Mesh(new SphereGeometry(0.16, 14, 10), new MeshBasicMaterial({ color: new Color("#22d3ee"), depthTest: false, transparent: true }));
      aim.position.set(...set.aim);
      aim.renderOrder = 11;
      aim.userData.aimPoint = true;
      this.pathGroup.add(aim);
    }
  }

  dispose(): void {
    this.disposed = true;
    for (const [id, shown] of this.shown) this.drop(id, shown);
    const decoded = [...this.decoded.values()];
    this.decoded.clear();
    void this.splats?.then((layer) => {
      for (const splat of decoded) layer.discard(splat);
      layer.dispose();
    });
    this.viewport.discard(this.marker);
    this.viewport.discard(this.pathGroup);
    this.viewport.discard(this.itemsGroup);
  }
}

/** Sets a holder's place, turn and size from its item. */
export function place(holder: Object3D, item: PlacedItem): void {
  holder.position.set(...item.position);
  holder.rotation.set(item.rotation[0] * DEG, item.rotation[1] * DEG, item.rotation[2] * DEG, "XYZ");
  holder.scale.set(...item.scale);
  holder.updateMatrixWorld();
}

/** The place, turn (degrees) and size of a holder after a gizmo moved it. */
export function transformOf(holder: Object3D): Pick<PlacedItem, "position" | "rotation" | "scale"> {
  const round = (n: number, step = 1000) => Math.round(n * step) / step;
  return {
    position: holder.position.toArray().map((n) => round(n)) as Vec3,
    rotation: [holder.rotation.x, holder.rotation.y, holder.rotation.z].map((r) => round(r / DEG, 100)) as Vec3,
    scale: holder.scale.toArray().map((n) => Math.max(0.001, round(n))) as Vec3,
  };
}

/** What stands in for a model that could not be read: a red wire box, so the placement stays visible. */
function missingMarker(): Object3D {
  const box = new Mesh(new BoxGeometry(0.6, 0.6, 0.6), new MeshBasicMaterial({ color: new Color("#ef4444"), wireframe: true }));
  box.position.y = 0.3;
  box.name = "missing-model";
  return box;
}

/** Where a thing dropped at `point` stands: on the floor or on what was hit. */
export function standingPoint(point: Vector3): Vec3 {
  return [Math.round(point.x * 100) / 100, Math.max(0, Math.round(point.y * 100) / 100), Math.round(point.z * 100) / 100];
}
