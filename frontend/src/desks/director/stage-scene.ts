// The 3D director desk's scene on the stage: each character a figure (a kit mannequin or an imported
// rig) holding its pose or playing its clip, each prop a kit model on the ground or on a character's
// mount, each camera a three.js camera with its frustum. `show` brings the stage in line with the
// document; the page keeps the document and its history.

import { Euler, Group, PerspectiveCamera, type Object3D } from "three";
import {
  CameraMarker,
  Loads,
  applyView,
  characterFromModel,
  footprintOf,
  fovOfFocalLength,
  loadKitModel,
  loadMannequin,
  ownerOf,
  standingSpot,
  type Character,
  type Footprint,
  type LoadedModel,
  type MountPoint,
  type Viewport,
} from "../stage";
import type { DeskCamera, DeskCharacter, DeskProp, DirectorDoc, Figure } from "./doc";

const DEG = Math.PI / 180;

interface ShownCharacter {
  doc: DeskCharacter;
  holder: Group;
  character: Character | null;
  /** What the figure was made from; another figure or colour makes it again. */
  look: string;
  mounts: Map<MountPoint, Group>;
}

interface ShownProp {
  doc: DeskProp;
  holder: Group;
  look: string;
  /** Where the holder hangs: "ground", or a character's mount. */
  place: string;
}

interface ShownCamera {
  camera: PerspectiveCamera;
  marker: CameraMarker;
}

export interface StageEvents {
  /** An imported figure's file, as a model. */
  loadImport(figure: Extract<Figure, { kind: "import" }>): Promise<LoadedModel>;
  /** A figure or prop could not be shown. */
  problem(message: string): void;
  /** A figure has loaded (its rig can be posed now). */
  loaded?(characterId: string): void;
}

export class DirectorStage {
  readonly charactersGroup = new Group();
  readonly propsGroup = new Group();
  private readonly camerasGroup = new Group();
  private readonly characters = new Map<string, ShownCharacter>();
  private readonly props = new Map<string, ShownProp>();
  private readonly cameras = new Map<string, ShownCamera>();
  private doc: DirectorDoc | null = null;
  private readonly loads = new Loads();
  private previewing: string | null = null;
  private readonly stopFrames: () => void;
  private disposed = false;

  constructor(
    private readonly viewport: Viewport,
    private readonly events: StageEvents,
  ) {
    this.charactersGroup.name = "characters";
    this.propsGroup.name = "props";
    this.camerasGroup.name = "cameras";
    viewport.content.add(this.charactersGroup, this.propsGroup);
    viewport.helpers.add(this.camerasGroup);
    this.loads.showOn(viewport.canvas);
    this.stopFrames = viewport.onFrame((dt) => {
      for (const shown of this.characters.values()) if (shown.doc.clip && shown.character?.playing) shown.character.update(dt);
    });
  }

  /** Brings the stage in line with `doc`: things added, changed or removed to match it. */
  show(doc: DirectorDoc): void {
    this.doc = doc;
    this.viewport.setEnvironment(doc.environment);
    this.showCharacters(doc.characters);
    this.showProps(doc.props);
    this.showCameras(doc.cameras);
    this.viewport.animate(this, doc.characters.some((c) => c.clip !== null && this.characters.get(c.id)?.character?.playing));
    this.viewport.invalidate();
  }

  // ---- characters ----

  private showCharacters(list: readonly DeskCharacter[]): void {
    const ids = new Set(list.map((c) => c.id));
    for (const [id, shown] of this.characters) if (!ids.has(id)) this.dropCharacter(id, shown);
    for (const doc of list) {
      const look = JSON.stringify(doc.figure);
      let shown = this.characters.get(doc.id);
      if (shown && shown.look !== look) {
        this.dropCharacter(doc.id, shown);
        shown = undefined;
      }
      if (!shown) shown = this.addCharacter(doc, look);
      shown.doc = doc;
      this.placeCharacter(shown);
    }
  }

  private placeCharacter(shown: ShownCharacter): void {
    const { doc, holder, character } = shown;
    holder.position.set(...doc.position);
    holder.rotation.set(0, doc.yaw * DEG, 0);
    holder.name = doc.name;
    if (!character) return;
    if (doc.clip && character.clipNames.includes(doc.clip)) character.play(doc.clip);
    else character.hold(doc.pose);
  }

  private addCharacter(doc: DeskCharacter, look: string): ShownCharacter {
    const holder = new Group();
    holder.userData.characterId = doc.id;
    this.charactersGroup.add(holder);
    const shown: ShownCharacter = { doc, holder, character: null, look, mounts: new Map() };
    this.characters.set(doc.id, shown);
    void this.loads.track(
      this.figureOf(doc.figure)
        .then((character) => {
          if (this.disposed || this.characters.get(doc.id) !== shown) return character.dispose();
          shown.character = character;
          holder.add(character.root);
          this.placeCharacter(shown);
          // Props waiting for this figure's hands can go on now.
          if (this.doc) this.showProps(this.doc.props);
          this.viewport.animate(this, this.doc?.characters.some((c) => c.clip !== null && this.characters.get(c.id)?.character?.playing) ?? false);
          this.viewport.invalidate();
          this.events.loaded?.(doc.id);
        })
        .catch((error: unknown) => this.events.problem(`${doc.name}：${error instanceof Error ? error.message : String(error)}`)),
    );
    return shown;
  }

  private async figureOf(figure: Figure): Promise<Character> {
    if (figure.kind === "kit") return loadMannequin(figure.id, figure.color);
    return characterFromModel(await this.events.loadImport(figure));
  }

  private dropCharacter(id: string, shown: ShownCharacter): void {
    // What it held goes back to the props group first, so it is not released with the figure.
    for (const mount of shown.mounts.values()) {
      for (const child of [...mount.children]) this.propsGroup.add(child);
    }
    for (const prop of this.props.values()) if (prop.place.startsWith(`${id}/`)) prop.place = "";
    shown.character?.dispose();
    this.viewport.discard(shown.holder);
    this.characters.delete(id);
  }

  private mountOf(characterId: string, point: MountPoint): Group | null {
    const shown = this.characters.get(characterId);
    if (!shown?.character) return null;
    let mount = shown.mounts.get(point);
    if (!mount) {
      mount = shown.character.rig.mount(point);
      shown.mounts.set(point, mount);
    }
    return mount;
  }

  // ---- props ----

  private showProps(list: readonly DeskProp[]): void {
    const ids = new Set(list.map((p) => p.id));
    for (const [id, shown] of this.props) {
      if (ids.has(id)) continue;
      this.viewport.discard(shown.holder);
      this.props.delete(id);
    }
    for (const doc of list) {
      let shown = this.props.get(doc.id);
      if (shown && shown.look !== doc.kitId) {
        this.viewport.discard(shown.holder);
        shown = undefined;
      }
      if (!shown) shown = this.addProp(doc);
      shown.doc = doc;
      this.placeProp(shown);
    }
  }

  private addProp(doc: DeskProp): ShownProp {
    const holder = new Group();
    holder.userData.propId = doc.id;
    const shown: ShownProp = { doc, holder, look: doc.kitId, place: "" };
    this.props.set(doc.id, shown);
    void this.loads.track(
      loadKitModel(doc.kitId)
        .then((model) => {
          if (this.disposed || this.props.get(doc.id) !== shown) return;
          holder.add(model.root);
          this.viewport.invalidate();
        })
        .catch((error: unknown) => this.events.problem(`${doc.name}：${error instanceof Error ? error.message : String(error)}`)),
    );
    return shown;
  }

  private placeProp(shown: ShownProp): void {
    const { doc, holder } = shown;
    const mount = doc.mount ? this.mountOf(doc.mount.characterId, doc.mount.point) : null;
    const place = doc.mount && mount ? `${doc.mount.characterId}/${doc.mount.point}` : "ground";
    if (shown.place !== place || !holder.parent) {
      (mount ?? this.propsGroup).add(holder);
      shown.place = place;
    }
    // A prop waiting for its figure to load stays hidden rather than lying at the world's origin.
    holder.visible = !doc.mount || mount !== null;
    holder.position.set(...doc.position);
    const turn = doc.mount && doc.turn ? doc.turn : [0, doc.yaw, 0];
    holder.rotation.copy(new Euler(turn[0] * DEG, turn[1] * DEG, turn[2] * DEG));
    holder.scale.setScalar(doc.scale);
  }

  // ---- cameras ----

  private showCameras(list: readonly DeskCamera[]): void {
    const ids = new Set(list.map((c) => c.id));
    for (const [id, shown] of this.cameras) {
      if (ids.has(id)) continue;
      if (this.previewing === id) this.preview(null);
      this.viewport.discard(shown.marker);
      shown.camera.removeFromParent();
      this.cameras.delete(id);
    }
    for (const doc of list) {
      let shown = this.cameras.get(doc.id);
      if (!shown) {
        const camera = new PerspectiveCamera(50, 16 / 9, 0.05, 500);
        const marker = new CameraMarker(camera);
        marker.userData.cameraId = doc.id;
        this.camerasGroup.add(camera, marker);
        shown = { camera, marker };
        this.cameras.set(doc.id, shown);
      }
      shown.camera.name = doc.name;
      applyView(shown.camera, { position: doc.position, target: doc.target, fovDeg: fovOfFocalLength(doc.focalLength) });
      shown.marker.update();
      shown.marker.visible = this.previewing !== doc.id;
    }
  }

  /** Looks through a camera (null: the desk's own view). */
  preview(cameraId: string | null): void {
    this.previewing = cameraId;
    this.viewport.lookFrom(cameraId ? (this.cameras.get(cameraId)?.camera ?? null) : null);
    for (const [id, shown] of this.cameras) shown.marker.visible = id !== cameraId;
    this.viewport.invalidate();
  }

  // ---- lookups for the page ----

  characterOf(id: string): Character | null {
    return this.characters.get(id)?.character ?? null;
  }

  /** The object a gizmo moves for a character, prop or camera. */
  holderOf(kind: "character" | "prop" | "camera", id: string): Object3D | null {
    if (kind === "character") return this.characters.get(id)?.holder ?? null;
    if (kind === "prop") return this.props.get(id)?.holder ?? null;
    return this.cameras.get(id)?.camera ?? null;
  }

  cameraOf(id: string): PerspectiveCamera | null {
    return this.cameras.get(id)?.camera ?? null;
  }

  /**
   * The floor each character, each prop on the ground and each camera covers, so that new ones go clear
   * of them; what has not loaded yet counts as a small square where it stands.
   */
  footprints(): Footprint[] {
    const at = (position: readonly number[], half: number): Footprint => ({ x: position[0], z: position[2], halfX: half, halfZ: half });
    const list: Footprint[] = [];
    for (const { holder, doc } of this.characters.values()) list.push(footprintOf(holder) ?? at(doc.position, 0.3));
    for (const { holder, doc } of this.props.values()) if (!doc.mount) list.push(footprintOf(holder) ?? at(doc.position, 0.3));
    for (const { camera } of this.cameras.values()) list.push(at(camera.position.toArray(), 0.2));
    return list;
  }

  /** Where character `id`, on its feet at `at`, stands: on bare floor, clear of the props on the ground and the others. */
  standingSpot(id: string, at: { x: number; z: number }): { x: number; z: number } {
    const occupied: Footprint[] = [];
    const add = (holder: Object3D) => {
      holder.updateMatrixWorld(true);
      const covered = footprintOf(holder);
      if (covered) occupied.push(covered);
    };
    for (const [other, { holder }] of this.characters) if (other !== id) add(holder);
    for (const { holder, doc } of this.props.values()) if (!doc.mount) add(holder);
    return standingSpot(at, occupied);
  }

  /** The camera markers, to pick cameras on the stage by. */
  get cameraMarkers(): Object3D[] {
    return [...this.cameras.values()].map((shown) => shown.marker);
  }

  /** What a picked object belongs to. */
  ownerOf(object: Object3D): { kind: "character" | "prop" | "camera"; id: string } | null {
    const owner = ownerOf(object, (o) => typeof o.userData.propId === "string" || typeof o.userData.characterId === "string" || typeof o.userData.cameraId === "string");
    if (!owner) return null;
    if (typeof owner.userData.propId === "string") return { kind: "prop", id: owner.userData.propId };
    if (typeof owner.userData.characterId === "string") return { kind: "character", id: owner.userData.characterId };
    return { kind: "camera", id: owner.userData.cameraId as string };
  }

  /** Settles once every figure and prop has loaded (before pictures and exports). */
  ready(): Promise<void> {
    return this.loads.settled();
  }

  dispose(): void {
    this.disposed = true;
    this.stopFrames();
    this.viewport.animate(this, false);
    for (const [id, shown] of this.characters) this.dropCharacter(id, shown);
    for (const shown of this.props.values()) this.viewport.discard(shown.holder);
    this.props.clear();
    for (const shown of this.cameras.values()) this.viewport.discard(shown.marker);
    this.cameras.clear();
    this.viewport.discard(this.camerasGroup);
    this.viewport.discard(this.charactersGroup);
    this.viewport.discard(this.propsGroup);
  }
}
