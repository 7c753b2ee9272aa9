// Commands of image and storyboard processing: splitting, cropping, merging, storyboard metadata, node
// images, and saving images out. `projectRoot` and `projectId` place stored images in a project's images
// folder; null leaves the choice to the back end.

import { call } from "./calls";
import { windowsFormSlashed } from "./local-path";

export interface ProjectPlace {
  projectRoot?: string | null;
  projectId?: string | null;
}

export interface PreparedNodeImage {
  imagePath: string;
  previewImagePath: string;
  aspectRatio: string;
}

export interface CropPayload {
  source: string;
  aspectRatio?: string;
  cropX: number;
  cropY: number;
  cropWidth: number;
  cropHeight: number;
}

export interface MergeStoryboardPayload {
  frameSources: string[];
  rows: number;
  cols: number;
  cellGap?: number;
  outerPadding?: number;
  noteHeight?: number;
  fontSize?: number;
  backgroundColor?: string;
  maxDimension?: number;
  showFrameIndex?: boolean;
  showFrameNote?: boolean;
  notePlacement?: string;
  imageFit?: string;
  frameIndexPrefix?: string;
  textColor?: string;
  frameNotes?: string[];
}

export interface MergedStoryboard {
  imagePath: string;
  canvasWidth: number;
  canvasHeight: number;
  cellWidth: number;
  cellHeight: number;
  gap: number;
  padding: number;
  noteHeight: number;
  fontSize: number;
  textOverlayApplied: boolean;
}

export interface StoryboardImageMetadata {
  gridRows: number;
  gridCols: number;
  frameNotes: string[];
}

export interface ImageFileBytes {
  base64: string;
  mimeType: string;
}

export const DEFAULT_PREVIEW_DIMENSION = 512;

const place = (where: ProjectPlace = {}) => ({ projectRoot: where.projectRoot ?? null, projectId: where.projectId ?? null });
// Bytes go as a typed array: the page API carries one inside the arguments as bytes (by the ipc scheme
// when large), where a JSON array of numbers costs several times the file's size.
const asBytes = (bytes: Uint8Array | number[]) => (bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes));

export const splitImage = (imageBase64: string, rows: number, cols: number, lineThickness?: number) =>
  call<string[]>("split_image", { imageBase64, rows, cols, lineThickness: lineThickness ?? null });
export const splitImageSource = (source: string, rows: number, cols: number, lineThickness = 0, where?: ProjectPlace) =>
  call<string[]>("split_image_source", { source, rows, cols, lineThickness, ...place(where) });

/** The crop tool stores its result without a project place. */
export const cropImageSource = (payload: CropPayload) =>
  call<string>("crop_image_source", { payload: { ...payload, aspectRatio: payload.aspectRatio ?? "1:1" } });

export const mergeStoryboardImages = (payload: MergeStoryboardPayload, where?: ProjectPlace) =>
  call<MergedStoryboard>("merge_storyboard_images", { payload, ...place(where) });
export const readStoryboardImageMetadata = (source: string) =>
  call<StoryboardImageMetadata | null>("read_storyboard_image_metadata", { source });
export const embedStoryboardImageMetadata = (source: string, metadata: StoryboardImageMetadata, where?: ProjectPlace) =>
  call<string>("embed_storyboard_image_metadata", { source, metadata, ...place(where) });

export const prepareNodeImageSource = (source: string, where?: ProjectPlace, maxPreviewDimension = DEFAULT_PREVIEW_DIMENSION) =>
  call<PreparedNodeImage>("prepare_node_image_source", { source, maxPreviewDimension, ...place(where) });
export const prepareNodeImageBinary = (
  bytes: Uint8Array | number[],
  extension: string | null,
  where?: ProjectPlace,
  maxPreviewDimension = DEFAULT_PREVIEW_DIMENSION,
) =>
  call<PreparedNodeImage>("prepare_node_image_binary", { bytes: asBytes(bytes), extension, maxPreviewDimension, ...place(where) });
export const persistImageSource = (source: string, where?: ProjectPlace) =>
  call<string>("persist_image_source", { source, ...place(where) });
export const persistImageBinary = (bytes: Uint8Array | number[], extension = "png", where?: ProjectPlace) =>
  call<string>("persist_image_binary", { bytes: asBytes(bytes), extension, ...place(where) });

/** A local path as the back end reads it: no "file://" prefix, forward slashes where it came in Windows form. */
export function localPath(filePath: string): string {
  return windowsFormSlashed(filePath.replace(/^file:\/\//i, ""));
}
export const loadImage = (filePath: string) => call<string>("load_image", { filePath: localPath(filePath) });
export const readImageFileBytes = (imagePath: string) => call<ImageFileBytes>("read_image_file_bytes", { imagePath });

export const copyImageSourceToClipboard = (source: string) => call<null>("copy_image_source_to_clipboard", { source });
export const saveImageSourceToDownloads = (source: string, suggestedFileName?: string) =>
  call<string>("save_image_source_to_downloads", { source, suggestedFileName: suggestedFileName ?? null });
export const saveImageSourceToPath = (source: string, targetPath: string) =>
  call<string>("save_image_source_to_path", { source, targetPath });
export const saveImageSourceToDirectory = (source: string, targetDir: string, suggestedFileName?: string) =>
  call<string>("save_image_source_to_directory", { source, targetDir, suggestedFileName: suggestedFileName ?? null });
export const saveImageSourceToAppDebugDir = (source: string, category = "grid", suggestedFileName?: string) =>
  call<string>("save_image_source_to_app_debug_dir", { source, category, suggestedFileName: suggestedFileName ?? null });

export const downloadAssetToPath = (url: string, targetPath: string) =>
  call<string>("download_asset_to_path", { url, targetPath });
/** Without a project root the back end picks the default folder; without a project the id is "". */
export const downloadAssetToLocal = (url: string, projectRoot: string | null, projectId: string | null) =>
  call<string>("download_asset_to_local", { url, projectRoot, projectId: projectId ?? "" });
