// The page's own Jimeng bookkeeping in local storage: which Jimeng canvas each project is mapped to, and
// which reference files were already uploaded (once per project, type and file).

import { payloadOf } from "../account/relay-replies";

type Store = Pick<Storage, "getItem" | "setItem">;

export const CANVAS_MAP_KEY = "tarnis.jimeng.canvases.v1";
export const UPLOADS_KEY = "tarnis.jimeng.uploads.v1";

function readMap(storage: Store, key: string): Record<string, string> {
  try {
    const value: unknown = JSON.parse(storage.getItem(key) ?? "{}");
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, string>) : {};
  } catch {
    return {};
  }
}

function remember(storage: Store, key: string, name: string, value: string): void {
  storage.setItem(key, JSON.stringify({ ...readMap(storage, key), [name]: value }));
}

/** The Jimeng canvas of a project, created (with a new random identifier) the first time. */
export async function canvasFor(
  storage: Store,
  projectId: string,
  name: string,
  create: (params: { name: string; projectId: string }) => Promise<unknown>,
  newId: () => string = () => crypto.randomUUID(),
): Promise<string> {
  const mapped = readMap(storage, CANVAS_MAP_KEY)[projectId];
  if (mapped) return mapped;
  const canvasId = newId();
  await create({ name, projectId: canvasId });
  remember(storage, CANVAS_MAP_KEY, projectId, canvasId);
  return canvasId;
}

const uploadKey = (projectId: string, type: string, file: string) => JSON.stringify([projectId, type, file]);

/**
 * "res:" + the resource of a reference file, uploaded only the first time it is used in that canvas. The
 * upload names the resource it makes (a new UUID); the id the tool answers with is the one kept.
 */
export async function resourceRef(
  storage: Store,
  upload: { projectId: string; type: string; file: string },
  send: (params: { file: string; type: string; projectId: string; resourceId: string }) => Promise<unknown>,
  newId: () => string = () => crypto.randomUUID(),
): Promise<string> {
  const key = uploadKey(upload.projectId, upload.type, upload.file);
  let resourceId = readMap(storage, UPLOADS_KEY)[key];
  if (!resourceId) {
    const asked = newId();
    const data = payloadOf(await send({ ...upload, resourceId: asked }));
    const id = data.resourceId ?? data.resource_id ?? data.id ?? asked;
    if (typeof id !== "string" || !id) throw new Error("jimeng_resource_upload 没有返回资源编号");
    resourceId = id;
    remember(storage, UPLOADS_KEY, key, resourceId);
  }
  return `res:${resourceId}`;
}

/** The Jimeng canvas a project is mapped to; null before its first generation. */
export const mappedCanvas = (storage: Store, projectId: string): string | null => readMap(storage, CANVAS_MAP_KEY)[projectId] ?? null;

export interface JimengCanvas {
  id: string;
  name: string;
  /** The project of ours mapped to it, when one is. */
  projectId: string | null;
}

/**
 * The canvases the Jimeng tool lists, each with the project mapped to it here. The tool's list comes bare
 * or under `canvases`/`items`/`list`, inside `data` or not; entries name their id under a few usual keys.
 */
export function readCanvases(reply: unknown, storage: Store): JimengCanvas[] {
  const payload = Array.isArray(reply) ? { items: reply } : payloadOf(reply);
  const list = [payload.canvases, payload.items, payload.list, payload.data].find(Array.isArray) ?? [];
  const byCanvas = new Map(Object.entries(readMap(storage, CANVAS_MAP_KEY)).map(([project, canvas]) => [canvas, project]));
  return (list as unknown[]).flatMap((entry) => {
    const o = entry && typeof entry === "object" ? (entry as Record<string, unknown>) : null;
    const id = typeof entry === "string" ? entry : [o?.projectId, o?.project_id, o?.canvasId, o?.id].find((v) => typeof v === "string" && v !== "");
    if (typeof id !== "string") return [];
    const name = [o?.name, o?.title].find((v) => typeof v === "string" && v !== "");
    return [{ id, name: typeof name === "string" ? name : id, projectId: byCanvas.get(id) ?? null }];
  });
}
