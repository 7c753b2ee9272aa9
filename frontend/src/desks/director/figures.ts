// Figures the user imports (FBX or GLB rigs) stay in the browser: the file in the 3D desk's own IndexedDB
// database, the desk's list of them in the page's storage. A file whose bones do not map onto our joints
// is refused before anything is kept.
//
// Figures imported before the desk had a database of its own were kept in the previsualisation desk's,
// which listed them among its own imports and deleted them with its 删除. At the desk's next start each
// moves into the desk's database, checked byte for byte before it leaves the other. A figure that a
// previsualisation set places stays there too, as that desk's own import, so the set keeps working; the
// two copies are apart from then on.

import { loadModelBytes, parseModel, Rig, type LoadedModel } from "../stage";
import { DESK3D_FIGURES, ModelStore, PREVIZ_MODELS, type StoredModel } from "../model-store";
import { anySetPlaces } from "../previz/set-doc";

export const FIGURES_KEY = "tarnis.director-desk.figures.v1";
/** Set once the figures kept in the previsualisation desk's database have moved out of it. */
export const FIGURES_MOVED_KEY = "tarnis.director-desk.figures.moved";
export const FIGURE_ACCEPT = ".glb,.gltf,.fbx";

export interface ImportedFigure {
  key: string;
  name: string;
}

export function readFigures(storage: Pick<Storage, "getItem"> = localStorage): ImportedFigure[] {
  try {
    const list = JSON.parse(storage.getItem(FIGURES_KEY) ?? "[]") as unknown;
    return Array.isArray(list) ? list.filter((f): f is ImportedFigure => typeof f?.key === "string" && typeof f?.name === "string") : [];
  } catch {
    return [];
  }
}

export function writeFigures(figures: readonly ImportedFigure[], storage: Storage = localStorage): void {
  storage.setItem(FIGURES_KEY, JSON.stringify(figures));
}

function sameModel(a: StoredModel, b: StoredModel): boolean {
  if (a.key !== b.key || a.name !== b.name || a.mimeType !== b.mimeType || a.size !== b.size || a.importedAt !== b.importedAt) return false;
  const x = new Uint8Array(a.bytes);
  const y = new Uint8Array(b.bytes);
  return x.length === y.length && x.every((byte, i) => byte === y[i]);
}

/**
 * Moves the desk's figures out of the previsualisation desk's database into `own` (see the top of this
 * file). Safe to run again after a failure: nothing leaves the other database before its copy here reads
 * back the same. Throws what failed; the move is then tried again at the next start.
 */
export async function moveOldFigures(own: ModelStore, openOld: () => Promise<ModelStore>, storage: Storage = localStorage): Promise<void> {
  if (storage.getItem(FIGURES_MOVED_KEY) !== null) return;
  const figures = readFigures(storage);
  if (figures.length > 0) {
    const old = await openOld();
    try {
      for (const figure of figures) {
        const kept = await old.find(figure.key);
        if (!kept) continue;
        let copy = await own.find(figure.key);
        if (!copy || !sameModel(copy, kept)) {
          await own.keep(kept);
          copy = await own.find(figure.key);
          if (!copy || !sameModel(copy, kept)) throw new Error(`导入的角色没能完整搬进 3D 导演台自己的存储：${figure.name}`);
        }
        if (!anySetPlaces(figure.key, storage)) await old.remove(figure.key);
      }
    } finally {
      old.close();
    }
  }
  storage.setItem(FIGURES_MOVED_KEY, "1");
}

/**
 * Whether the file `key` in the previsualisation desk's store is a figure of this desk that the move has not
 * reached yet (the 3D desk not started since): not that desk's own, so it neither lists nor deletes it. One
 * that a previz set places is that desk's own, as the move leaves it.
 */
export function awaitingMove(key: string, storage: Storage = localStorage): boolean {
  return storage.getItem(FIGURES_MOVED_KEY) === null && readFigures(storage).some((figure) => figure.key === key) && !anySetPlaces(key, storage);
}

let store: Promise<ModelStore> | null = null;
let moving: Promise<void> | null = null;

/** The desk's database, once its old figures have moved in (or failed to, which `prepareFigures` tells). */
function openStore(): Promise<ModelStore> {
  if (!store) {
    const opened = ModelStore.open(DESK3D_FIGURES);
    moving = opened.then((own) => moveOldFigures(own, () => ModelStore.open(PREVIZ_MODELS)));
    store = moving.then(
      () => opened,
      () => opened,
    );
    store.catch(() => (store = null));
  }
  return store;
}

/** Opens the desk's figures at its start, moving old ones in; rejects with what kept the move from finishing. */
export async function prepareFigures(): Promise<void> {
  await openStore();
  await moving;
}

/** A figure the move has not reached yet is still read where it was kept before. */
async function unmovedFigure(key: string): Promise<StoredModel | null> {
  if (localStorage.getItem(FIGURES_MOVED_KEY) !== null) return null;
  const old = await ModelStore.open(PREVIZ_MODELS);
  try {
    return await old.find(key);
  } finally {
    old.close();
  }
}

/** Checks a chosen file (it must parse and map onto our joints) and keeps it; throws the reason when refused. */
export async function importFigure(file: File): Promise<ImportedFigure> {
  const bytes = await file.arrayBuffer();
  const model = await parseModel(bytes, file.name);
  // Throws naming the joints the rig lacks.
  new Rig(model.root);
  const stored = await (await openStore()).put(file, bytes);
  return { key: stored.key, name: file.name };
}

/** An imported figure's model, read once from the store. */
export function loadFigure(figure: ImportedFigure): Promise<LoadedModel> {
  return loadModelBytes(figure.key, figure.name, async () => {
    const found = (await (await openStore()).find(figure.key)) ?? (await unmovedFigure(figure.key));
    if (!found) throw new Error(`导入的角色文件已不在浏览器里：${figure.name}`);
    return found.bytes;
  });
}

export async function forgetFigure(key: string): Promise<void> {
  await (await openStore()).remove(key);
}
