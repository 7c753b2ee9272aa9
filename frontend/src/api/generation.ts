// Commands of generation jobs and provider routing: images, image jobs, videos, the local providers'
// keys and addresses, and the ComfyUI mirror. Outside the desktop container they refuse; the provider
// model list answers empty.

import { call, modelList } from "./calls";
import { anyReply, cutDetails, GenerationError, generationCall, isObject, nonEmptyText } from "./generation-call";

export interface GenerateImageRequest {
  prompt: string;
  model?: string;
  size?: string;
  aspect_ratio?: string;
  reference_images?: string[];
  extra_params?: Record<string, unknown>;
}

export interface GenerateVideoRequest {
  model: string;
  prompt: string;
  resolution?: string;
  aspect_ratio?: string;
  duration?: number;
  reference_images?: string[];
  reference_videos?: string[];
  reference_audios?: string[];
  extra_params?: Record<string, unknown>;
  volc_api_key?: string;
  autodl_token?: string;
}

export interface ImageJobSubmitResult {
  job_id: string | null;
  image_source: string;
  record_error: string | null;
}

export interface ImageJobStatus {
  job_id: string;
  status: string;
  result: string | null;
  error: string | null;
}

export interface GenerateVideoResult {
  video_url: string;
  task_id: string;
  last_frame_url?: string;
}

export interface VideoTaskStatus {
  id: string;
  status: string;
  video_url: string;
  last_frame_url: string;
  error_message: string;
}

export interface ComfyMirrorRunRequest {
  base_url: string;
  workflow: unknown;
  params?: Record<string, unknown>;
  refs?: unknown;
  segment_refs?: unknown[][];
}

function invalid(complaint: string, reply: unknown): never {
  throw new GenerationError(complaint, cutDetails(reply));
}

export const generateImage = (request: GenerateImageRequest) =>
  generationCall("generate_image", { request }, nonEmptyText("Generation returned empty image source"));

export const submitGenerateImageJob = (request: GenerateImageRequest) =>
  generationCall("submit_generate_image_job", { request }, (reply) => {
    if (!isObject(reply) || typeof reply.image_source !== "string" || reply.image_source === "") {
      invalid("submit_generate_image_job returned invalid payload", reply);
    }
    return reply as unknown as ImageJobSubmitResult;
  });

export const getGenerateImageJob = (jobId: string) =>
  generationCall("get_generate_image_job", { jobId }, (reply) => {
    if (!isObject(reply) || typeof reply.status !== "string") invalid("get_generate_image_job returned invalid payload", reply);
    return reply as unknown as ImageJobStatus;
  });

export const generateVideo = (request: GenerateVideoRequest) =>
  generationCall("generate_video", { request }, (reply) => {
    if (!isObject(reply) || typeof reply.task_id !== "string" || reply.task_id === "") {
      invalid("Generation returned invalid payload", reply);
    }
    return reply as unknown as GenerateVideoResult;
  });

export const videoTaskStatus = (taskId: string) =>
  generationCall("video_task_status", { taskId }, anyReply<VideoTaskStatus>());

/** The models of the local providers; empty outside the container or when they cannot be read. */
export const listModels = () => modelList("list_models");

/** The back end knows the provider the settings call "volcengine" as "volc". */
export function providerId(provider: string): string {
  return provider === "volcengine" ? "volc" : provider;
}

export const setApiKey = (provider: string, apiKey: string) =>
  call<null>("set_api_key", { provider: providerId(provider), apiKey });
export const setProviderBaseUrl = (provider: string, baseUrl: string) =>
  call<null>("set_provider_base_url", { provider: providerId(provider), baseUrl });

// ComfyUI mirror
export const comfyMirrorPing = (baseUrl: string) => call<unknown>("comfy_mirror_ping", { baseUrl });
export const comfyMirrorFreeGpu = (baseUrl: string) => call<unknown>("comfy_mirror_free_gpu", { baseUrl });
export const comfyMirrorChannelConfig = () => call<unknown>("comfy_mirror_channel_config", {});
export const comfyMirrorRun = (request: ComfyMirrorRunRequest) =>
  generationCall("comfy_mirror_run", { request: { ...request, params: request.params ?? {} } }, anyReply<unknown>());
export const comfyMirrorTaskStatus = (taskId: string) => call<unknown>("comfy_mirror_task_status", { taskId });
export const comfyMirrorCancel = (taskId: string) => call<unknown>("comfy_mirror_cancel", { taskId });
export const comfyMirrorDownload = (taskId: string, filename: string, subfolder = "") =>
  call<string>("comfy_mirror_download", { taskId, filename, subfolder });
