// Commands of the director desks and the voice studio.

import { call } from "./calls";

export interface VoiceStudioOptions {
  sessionId: string;
  brand: string;
  comfyUrl: string;
  indexttsUrl: string;
  indexttsEnabled: boolean;
}

export interface DeskSceneSource {
  sceneId?: string | null;
  sceneName?: string | null;
  cameraName?: string | null;
  stageName?: string | null;
}

/** Desks save with the project "default": the one last set here. */
export const DEFAULT_DESK_PROJECT = "default";

export const setDirectorProjectId = (projectId: string) => call<null>("set_director_project_id", { projectId });
export const openTarnisDirector = (sessionId: string, brand: string) =>
  call<null>("open_tarnis_director", { sessionId, brand: brand.trim() });
export const openVoiceStudio = (options: VoiceStudioOptions) =>
  call<null>("open_voice_studio", { ...options, brand: options.brand.trim() });
export const comfyMirrorIndexttsPower = (baseUrl: string, on: boolean) =>
  call<string>("comfy_mirror_indextts_power", { baseUrl, on });

export const saveDirectorScreenshot = (base64: string, fileName: string, mimeType = "image/png") =>
  call<string>("save_director_screenshot", { projectId: DEFAULT_DESK_PROJECT, base64, fileName, mimeType });
export const saveDirectorRecording = (base64: string, fileName: string, mimeType: string, source: DeskSceneSource = {}) =>
  call<string>("save_director_recording", {
    projectId: DEFAULT_DESK_PROJECT,
    base64,
    fileName,
    mimeType,
    sceneId: source.sceneId ?? null,
    sceneName: source.sceneName ?? null,
    cameraName: source.cameraName ?? null,
    stageName: source.stageName ?? null,
  });
export const debugListAssets = () => call<string>("debug_list_assets");
