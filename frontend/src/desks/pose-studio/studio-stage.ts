// The pose studio's people on the stage: each a kit mannequin in a holder (where it stands, which way it
// faces) holding its pose. `show` brings the stage in line with the studio's state; the editor keeps
// the state and its history.

import { Group, PerspectiveCamera, Vector3, type Object3D } from "three";
import { Loads, applyView, loadMannequin, ownerOf, type Character, type Vec3, type Viewport, type View } from "../stage";
import { FIGURES, type StudioPerson, type StudioState } from "./editor-state";
import { fitFigure, pictureCamera, projectFigure } from "./openpose-3d";
import type { Person } from "./skeleton";

const DEG = Math.PI / 180;
export const PERSON_COLOURS = ["#e2e8f0", "#60a5fa", "#f87171", "#4ade80", "#fbbf24", "#c084fc", "#2dd4bf"];

interface Shown {
  figure: StudioPerson["figure"];
  holder: Group;
  character: Character | null;
}

export class StudioStage {
  readonly group = new Group();
  private shown: Shown[] = [];
  private people: readonly StudioPerson[] = [];
  private readonly loads = new Loads();
  private disposed = false;

  constructor(
    private readonly viewport: Viewport,
    private readonly loaded: () => void,
  ) {
    this.group.name = "people";
    viewport.content.add(this.group);
  }

  show(state: StudioState): void {
    this.people = state.people;
    // Figures are made again only where a person's mannequin changed or people were added or removed.
    state.people.forEach((person, index) => {
      const was = this.shown[index];
      if (was && was.figure === person.figure) return;
      if (was) this.drop(was);
      this.shown[index] = this.add(person, index);
    });
    for (const extra of this.shown.splice(state.people.length)) this.drop(extra);
    this.place();
  }

  private add(person: StudioPerson, index: number): Shown {
    const holder = new Group();
    holder.userData.personIndex = index;
    this.group.add(holder);
    const shown: Shown = { figure: person.figure, holder, character: null };
    void this.loads.track(
      loadMannequin(person.figure, PERSON_COLOURS[index % PERSON_COLOURS.length])
        .then((character) => {
          if (this.disposed || !this.shown.includes(shown)) return character.dispose();
          shown.character = character;
          holder.add(character.root);
          this.place();
          this.loaded();
        })
        .catch((error) => console.warn(`figure ${person.figure} could not load:`, error)),
    );
    return shown;
  }

  private drop(shown: Shown): void {
    shown.character?.dispose();
    this.viewport.discard(shown.holder);
  }

  private place(): void {
    this.shown.forEach((shown, index) => {
      const person = this.people[index];
      if (!person) return;
      shown.holder.userData.personIndex = index;
      shown.holder.position.set(...person.position);
      shown.holder.rotation.set(0, person.yaw * DEG, 0);
      shown.character?.hold(person.pose);
    });
    this.group.updateMatrixWorld(true);
    this.viewport.invalidate();
  }

  characterOf(index: number): Character | null {
    return this.shown[index]?.character ?? null;
  }

  holderOf(index: number): Group | null {
    return this.shown[index]?.holder ?? null;
  }

  /** The person a picked object belongs to. */
  personOf(object: Object3D): number | null {
    const owner = ownerOf(object, (o) => typeof o.userData.personIndex === "number");
    return owner ? (owner.userData.personIndex as number) : null;
  }

  /** Where the people stand on average (the views look there). */
  centre(): Vector3 {
    if (this.people.length === 0) return new Vector3(0, 0.95, 0);
    const sum = this.people.reduce((acc, p) => acc.add(new Vector3(...p.position)), new Vector3());
    return sum.divideScalar(this.people.length).setY(0.95);
  }

  ready(): Promise<void> {
    return this.loads.settled();
  }

  dispose(): void {
    this.disposed = true;
    for (const shown of this.shown) this.drop(shown);
    this.shown = [];
    this.viewport.discard(this.group);
  }
}

/** The picture's camera of a state, at the picture's proportions. */
export function stateCamera(view: View, width: number, height: number): PerspectiveCamera {
  const camera = new PerspectiveCamera(50, width / height, 0.05, 500);
  applyView(camera, view);
  return pictureCamera(camera, width, height);
}

/** Each person's eighteen points through the state's picture camera (people not loaded yet are left out). */
export function projectPeople(stage: StudioStage, state: StudioState): Person[] {
  const camera = stateCamera(state.camera, state.width, state.height);
  return state.people.flatMap((_, index) => {
    const character = stage.characterOf(index);
    return character ? [projectFigure(character.rig, camera)] : [];
  });
}

/** People given as points (an OpenPose file, the flat editor's poses) made into figures that show them. */
export async function figuresFromPoints(points: readonly Person[], view: View, width: number, height: number): Promise<{ people: StudioPerson[]; skipped: number }> {
  const camera = stateCamera(view, width, height);
  const scratch = await loadMannequin(FIGURES[0]);
  const holder = new Group();
  holder.add(scratch.root);
  const people: StudioPerson[] = [];
  let skipped = 0;
  try {
    for (const person of points) {
      try {
        fitFigure(scratch.rig, holder, person, camera);
      } catch {
        skipped++;
        continue;
      }
      const { joints, lift } = scratch.rig.readPose();
      const position = holder.position.toArray().map((n) => Math.round(n * 1000) / 1000) as Vec3;
      people.push({ figure: FIGURES[0], position, yaw: Math.round(((holder.rotation.y * 180) / Math.PI) * 10) / 10, pose: lift ? { joints, lift } : { joints } });
    }
  } finally {
    scratch.dispose();
  }
  return { people, skipped };
}


