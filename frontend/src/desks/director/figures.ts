// Figures the user imports (FBX or GLB rigs) stay in the browser like the previsualisation desk's
// imported models: the file in the same IndexedDB store, the desk's list of them in the page's storage.
// A file whose bones do not map onto our joints is refused before anything is kept.

import { loadModelBytes, parseModel, Rig, type LoadedModel } from "../stage";
import { ModelStore, PREVIZ_MODELS } from "../model-store";

export const FIGURES_KEY = "tarnis.director-desk.figures.v1";
export const FIGURE_ACCEPT = ".glb,.gltf,.fbx";

export interface ImportedFigure {
  key: string;
  name: string;
}

let store: Promise<ModelStore> | null = null;
const openStore = () => {
  store ??= ModelStore.open(PREVIZ_MODELS);
  store.catch(() => (store = null));
  return store;
};

export function readFigures(storage: Storage = localStorage): ImportedFigure[] {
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
    const found = await (await openStore()).find(figure.key);
    if (!found) throw new Error(`导入的角色文件已不在浏览器里：${figure.name}`);
    return found.bytes;
  });
}

export async function forgetFigure(key: string): Promise<void> {
  await (await openStore()).remove(key);
}
