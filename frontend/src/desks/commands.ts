// The back-end commands the desk pages and their host bridge call, gathered from the typed command
// modules. Desks save with the project "default": the back end files it under the project the main
// application last set.

import { debugListAssets, saveDirectorRecording, saveDirectorScreenshot } from "../api/director";
import { saveImageSourceToDownloads } from "../api/image-processing";
import { generateText, getAvailableTextModels } from "../api/relay-ai";

export type { ChatMessage, GenerateTextRequest } from "../api/relay-ai";
export type { DeskSceneSource as RecordingScene } from "../api/director";

export const deskCommands = {
  listTextModels: getAvailableTextModels,
  generateText,
  saveScreenshot: (base64: string, fileName: string) => saveDirectorScreenshot(base64, fileName, "image/png"),
  saveRecording: saveDirectorRecording,
  saveToDownloads: (source: string, suggestedFileName: string) => saveImageSourceToDownloads(source, suggestedFileName),
  debugListAssets,
};
