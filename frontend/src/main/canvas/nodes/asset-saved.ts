// What the canvas does when a desk saves into the asset library ("viewfinder://asset-saved") and when the
// voice studio sends a tone ("voice://tone-sent"): the library reloads, and a desk's capture or recording
// lands as a node of its own on the canvas of the project it was filed in, open or not.

export interface DeskSceneFields {
  sceneId?: string | null;
  sceneName?: string | null;
  cameraName?: string | null;
  stageName?: string | null;
}

export interface AssetSavedPayload {
  assetRef: string;
  type: string;
  projectId?: string;
  desk6?: DeskSceneFields | null;
}

/** A node handed to the canvas, which places it (see canvas-edits). */
export interface InsertedNode {
  id: string;
  type: string;
  width?: number;
  height?: number;
  data: Record<string, unknown>;
}

export interface AssetSavedDeps {
  currentProjectId(): string | null;
  reloadAssets(projectId: string): Promise<void>;
  /** The image an asset reference names, as a source the canvas shows (a "file://" URL). */
  resolveImage(assetRef: string): Promise<string>;
  /** Puts the node on that project's canvas: the one shown when the project is open, else its saved one. */
  insertNode(projectId: string, node: InsertedNode): Promise<void>;
  newId(): string;
  log(message: string, detail?: string): void;
}

export const DESK_IMAGE_NODE_SIZE = 280;

const detail = (error: unknown) => (error instanceof Error ? error.message : String(error));

function sceneFields(desk6: DeskSceneFields | null | undefined): Record<string, string> {
  const fields: Record<string, string> = {};
  const take = (key: string, value: unknown) => {
    if (typeof value === "string" && value !== "") fields[key] = value;
  };
  take("desk6SceneId", desk6?.sceneId);
  take("desk6SceneName", desk6?.sceneName);
  take("desk6CameraName", desk6?.cameraName);
  take("desk6StageName", desk6?.stageName);
  return fields;
}

/**
 * Inserts the saved asset into the project it was filed in (the event names it; else the open project),
 * reloading the library when that project is open; the inserted node, or null with the reason logged.
 */
export async function onAssetSaved(payload: AssetSavedPayload, deps: AssetSavedDeps): Promise<InsertedNode | null> {
  const current = deps.currentProjectId();
  const filedIn = typeof payload?.projectId === "string" && payload.projectId !== "" ? payload.projectId : null;
  const projectId = filedIn ?? current;
  if (!projectId) {
    deps.log("desk asset not inserted: no project is open", payload?.assetRef);
    return null;
  }
  if (projectId === current) {
    try {
      await deps.reloadAssets(projectId);
    } catch (error) {
      deps.log("Failed to reload assets after viewfinder save:", detail(error));
    }
  }
  if (typeof payload?.assetRef !== "string" || payload.assetRef === "") {
    deps.log("desk asset not inserted: the event names no asset");
    return null;
  }
  let node: InsertedNode;
  if (payload.type === "video") {
    node = {
      id: deps.newId(),
      type: "exportVideoNode",
      data: { videoUrl: payload.assetRef, aspectRatio: "16:9", ...sceneFields(payload.desk6) },
    };
  } else {
    let image: string;
    try {
      image = await deps.resolveImage(payload.assetRef);
    } catch (error) {
      deps.log(`desk image not inserted: ${payload.assetRef} cannot be resolved:`, detail(error));
      return null;
    }
    if (!image) {
      deps.log(`desk image not inserted: ${payload.assetRef} resolves to nothing`);
      return null;
    }
    node = {
      id: deps.newId(),
      type: "uploadNode",
      width: DESK_IMAGE_NODE_SIZE,
      height: DESK_IMAGE_NODE_SIZE,
      data: { imageUrl: image, previewImageUrl: image, aspectRatio: "1:1" },
    };
  }
  try {
    await deps.insertNode(projectId, node);
  } catch (error) {
    deps.log(`desk asset not inserted into project ${projectId}:`, detail(error));
    return null;
  }
  return node;
}

/** A tone sent to the open project reloads its library; tones for other projects change nothing here. */
export async function onToneSent(
  payload: { projectId?: string } | null,
  deps: Pick<AssetSavedDeps, "currentProjectId" | "reloadAssets" | "log">,
): Promise<boolean> {
  const projectId = deps.currentProjectId();
  if (!projectId || payload?.projectId !== projectId) return false;
  try {
    await deps.reloadAssets(projectId);
  } catch (error) {
    deps.log("Failed to reload assets after voice tone sent:", detail(error));
  }
  return true;
}
