// Commands of the relay's AI services: account, usage, models, prompt templates and text generation.
// Outside the desktop container they refuse, except the model lists and switches, which answer empty
// (also when the relay fails), and the device capabilities, which answer "no ComfyUI".

import { call, modelList } from "./calls";
import { anyReply, GenerationError, cutDetails, generationCall, nonEmptyText } from "./generation-call";
import { errorText, hasGlobalApi, listen, type Unlisten } from "./page-api";

export interface ChatMessage {
  role: "system" | "user" | "assistant";
  content: string;
}

export interface GenerateTextRequest {
  prompt: string;
  model?: string;
  system_prompt?: string;
  messages?: ChatMessage[];
  temperature?: number;
  max_tokens?: number;
  top_p?: number;
  extra_params?: Record<string, unknown>;
}

export interface UsageQueryParams {
  p?: number;
  page_size?: number;
  [key: string]: unknown;
}

export interface ModelSwitches {
  enabled: string[];
  disabled: string[];
}

export interface DeviceCapabilities {
  comfyui_enabled: boolean;
  [key: string]: unknown;
}

export interface PromptTemplate {
  templateKey?: string;
  template_key?: string;
  name?: string;
  content?: string;
  category?: string;
  [key: string]: unknown;
}

export type Json = unknown;

// Account
export const register = (username: string, password: string, email: string, code: string) =>
  call<Json>("register", { username, password, email, code });
export const sendVerification = (email: string) => call<Json>("send_verification", { email });
export const resetPassword = (email: string) => call<Json>("reset_password", { email });
export const bindEmail = (email: string, code: string) => call<Json>("bind_email", { email, code });
export const getUserInfo = () => call<Json>("get_user_info");
export const getUserUsageStats = () => call<Json>("get_user_usage_stats");
export const getUserLogs = (params: UsageQueryParams) => call<Json>("get_user_logs", { params });
export const searchUserLogs = (params: UsageQueryParams) => call<Json>("search_user_logs", { params });
export const topup = (key: string) => call<Json>("topup", { key });
export const getPriceInfo = () => call<Json>("get_price_info");
export const checkHeartbeat = () => call<Json>("check_heartbeat");

export async function getDeviceCapabilities(): Promise<DeviceCapabilities> {
  if (!hasGlobalApi()) return { comfyui_enabled: false };
  return call<DeviceCapabilities>("get_device_capabilities");
}

export const getAvailableTextModels = () => modelList("get_available_text_models");
export const getAvailableImageModels = () => modelList("get_available_image_models");
export const getAvailableVideoModels = () => modelList("get_available_video_models");

export async function getModelSwitches(modelType: string): Promise<ModelSwitches> {
  const none: ModelSwitches = { enabled: [], disabled: [] };
  if (!hasGlobalApi()) return none;
  try {
    const reply = await call<Partial<ModelSwitches> | null>("get_model_switches", { modelType });
    return {
      enabled: Array.isArray(reply?.enabled) ? reply.enabled : [],
      disabled: Array.isArray(reply?.disabled) ? reply.disabled : [],
    };
  } catch (error) {
    console.warn("get_model_switches failed:", errorText(error));
    return none;
  }
}

export const getAgentOutputType = () => call<Json>("get_agent_output_type");

// Prompt templates
export const getPromptBaseUrl = () => call<Json>("get_prompt_base_url");
export const getPromptTemplates = () => call<Json>("get_prompt_templates");
export const syncPromptTemplate = (templateKey: string, name: string, content: string, category: string) =>
  call<Json>("sync_prompt_template", { templateKey, name, content, category });
export const deletePromptTemplate = (templateKey: string) => call<Json>("delete_prompt_template", { templateKey });
export const getPublicAgentTemplates = () => call<Json>("get_public_agent_templates");

// Script extractions and background music
export const generateCharacterExtract = (script: string) =>
  generationCall("generate_character_extract", { script }, anyReply<Json>());
export const generateSceneExtract = (script: string) =>
  generationCall("generate_scene_extract", { script }, anyReply<Json>());
export const generateItemExtract = (script: string) =>
  generationCall("generate_item_extract", { script }, anyReply<Json>());
export const generateVoiceExtract = (script: string) =>
  generationCall("generate_voice_extract", { script }, anyReply<Json>());
export const generateBgm = (script: string) => generationCall("generate_bgm", { script }, anyReply<Json>());
export const queryBgmStatus = (taskId: string) => generationCall("query_bgm_status", { taskId }, anyReply<Json>());

// Text
export const NON_STRING_PAYLOAD = "Generation returned non-string payload";

export const generateText = (request: GenerateTextRequest) =>
  generationCall("generate_text", { request }, nonEmptyText(NON_STRING_PAYLOAD));

export interface TextChunk {
  job_id: string;
  chunk: string;
}

/**
 * A streamed generation: `onChunk` sees every piece of this job's text as it arrives (with the text so
 * far); the answer is the command's final text. Pieces of other jobs are ignored. When the pieces cannot
 * be followed, the final text still arrives.
 */
export async function generateTextStream(
  request: GenerateTextRequest,
  onChunk: (chunk: string, soFar: string) => void = () => undefined,
  jobId: string = crypto.randomUUID(),
): Promise<string> {
  let soFar = "";
  let unlisten: Unlisten | null = null;
  if (hasGlobalApi()) {
    try {
      unlisten = await listen<TextChunk>("ai-text-chunk", (event) => {
        if (event?.job_id !== jobId || typeof event.chunk !== "string") return;
        soFar += event.chunk;
        onChunk(event.chunk, soFar);
      });
    } catch (error) {
      console.warn("failed to follow the streamed text:", errorText(error));
    }
  }
  try {
    return await generationCall("generate_text_stream", { jobId, request }, (reply) => {
      if (typeof reply !== "string") throw new GenerationError(NON_STRING_PAYLOAD, cutDetails(reply));
      return reply;
    });
  } finally {
    unlisten?.();
  }
}

// Skills and server push
export interface SkillSubmitRequest {
  skill: string;
  mode: string;
  /** The form's fields. */
  intent: Record<string, unknown>;
  imageModel?: string;
  llmModel?: string;
  projectId?: string;
  referenceImages?: string[];
}

export interface SkillActionArgs {
  action: "cancel" | "confirm";
  taskId: string;
  feedback?: string | null;
  fromStep?: string | null;
  intentOverrides?: Record<string, unknown> | null;
  rerunStep?: string | null;
  decisions?: unknown;
}

export const relayProtocol = () => call<Json>("relay_protocol");
export const relayStreamTicket = () => call<Json>("relay_stream_ticket");
/** Runs until the push stream ends. */
export const relayOpenStream = (ticket: string) => call<Json>("relay_open_stream", { ticket });
export const skillListSkills = () => call<Json>("skill_list_skills");
export const skillUi = (skill: string) => call<Json>("skill_ui", { skill });
export const skillScenes = (skill: string) => call<Json>("skill_scenes", { skill });
export const skillSubmit = (request: SkillSubmitRequest) => call<Json>("skill_submit", { request });
export const skillStatus = (taskId: string) => call<Json>("skill_status", { taskId });
export const skillArtifacts = (taskId: string) => call<Json>("skill_artifacts", { taskId });
export const skillAction = ({ action, taskId, ...rest }: SkillActionArgs) =>
  call<Json>("skill_action", {
    action,
    taskId,
    feedback: rest.feedback ?? null,
    fromStep: rest.fromStep ?? null,
    intentOverrides: rest.intentOverrides ?? null,
    rerunStep: rest.rerunStep ?? null,
    decisions: rest.decisions ?? null,
  });
export const skillMytasks = (limit: number) => call<Json>("skill_mytasks", { limit });
export const skillTaskAssets = (taskId: string) => call<Json>("skill_task_assets", { taskId });
