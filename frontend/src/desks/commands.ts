// The back-end commands the desk pages and their host bridge call, in one place. Desks save with the
// project "default": the back end files it under the project the main application last set.

import { invoke } from "../api/page-api";

export const DESK_PROJECT = "default";

export interface ChatMessage {
  role: "system" | "user" | "assistant";
  content: string;
}

export interface GenerateTextRequest {
  prompt: string;
  model: string;
  system_prompt?: string;
  messages?: ChatMessage[];
  temperature?: number;
  max_tokens?: number;
  extra_params?: Record<string, unknown>;
}

/** The scene a recording belongs to, as the master desk names it. */
export interface RecordingScene {
  sceneId?: string | null;
  sceneName?: string | null;
  cameraName?: string | null;
  stageName?: string | null;
}

export const deskCommands = {
  listTextModels: () => invoke<string[]>("get_available_text_models"),
  generateText: (request: GenerateTextRequest) => invoke<string>("generate_text", { request: { ...request } }),
  saveScreenshot: (base64: string, fileName: string) =>
    invoke<string>("save_director_screenshot", { projectId: DESK_PROJECT, base64, fileName, mimeType: "image/png" }),
  saveRecording: (base64: string, fileName: string, mimeType: string, scene: RecordingScene = {}) =>
    invoke<string>("save_director_recording", {
      projectId: DESK_PROJECT,
      base64,
      fileName,
      mimeType,
      sceneId: scene.sceneId ?? null,
      sceneName: scene.sceneName ?? null,
      cameraName: scene.cameraName ?? null,
      stageName: scene.stageName ?? null,
    }),
  saveToDownloads: (source: string, suggestedFileName: string) =>
    invoke<string>("save_image_source_to_downloads", { source, suggestedFileName }),
  debugListAssets: () => invoke<string>("debug_list_assets"),
};

export type DeskCommands = typeof deskCommands;
