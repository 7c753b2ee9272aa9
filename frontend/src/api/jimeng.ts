// Commands of the Jimeng component and its tool: install and removal, sign-in, catalog and voices,
// canvases, nodes, resources, quotes, runs, operations and the submission ledger. They reject with the JSON
// text of an error tagged by `kind`; `jimengError` reads it back.

import { call } from "./calls";
import { errorText } from "./page-api";

export type Json = unknown;

export interface JimengError {
  kind: "pendingApproval" | "recoverable" | "needsLogin" | "notMember" | "network" | "cliMissing" | "other" | string;
  message: string;
  minimumCreditCeiling?: number;
  nodeIds?: string[];
  submitIds?: string[];
  submitId?: string;
  errorCode?: string;
  code?: number;
}

/** The failure of a Jimeng command as its tagged error; anything else becomes kind "other". */
export function jimengError(error: unknown): JimengError {
  if (error && typeof error === "object" && "kind" in error) return error as JimengError;
  const message = errorText(error);
  try {
    const parsed: unknown = JSON.parse(message);
    if (parsed && typeof parsed === "object" && typeof (parsed as JimengError).kind === "string") {
      const found = parsed as JimengError;
      return { ...found, message: typeof found.message === "string" ? found.message : message };
    }
  } catch {
    // a plain message
  }
  return { kind: "other", message };
}

export interface UpscaleParams {
  nodeId: string;
  submitIds?: string[];
  /** "normal" (标准) or "pro" (专业). */
  mode: "normal" | "pro";
  /** "2K", "4K" or "8K"; pro only. */
  resolution?: string;
  /** 1 to 100, a whole number; pro only. */
  detail?: number;
  projectId: string;
  creditCeiling?: number;
}

export const jimengCliStatus = () => call<Json>("jimeng_cli_status");
/** Installs the release the relay lists, named by its version. */
export const jimengCliInstall = (version: string) => call<Json>("jimeng_cli_install", { version });
export const jimengCliRemove = () => call<Json>("jimeng_cli_remove");
export const jimengAuthStart = () => call<Json>("jimeng_auth_start");
export const jimengAuthWait = (deviceCode: string) => call<Json>("jimeng_auth_wait", { deviceCode });
export const jimengAuthStatus = () => call<Json>("jimeng_auth_status");
export const jimengAuthLogout = () => call<Json>("jimeng_auth_logout");
export const jimengCatalog = (kind: string) => call<Json>("jimeng_catalog", { kind });
export const jimengVoices = () => call<Json>("jimeng_voices");
export const jimengCanvasLs = () => call<Json>("jimeng_canvas_ls");
export const jimengCanvasCreate = (params: { name: string; projectId: string }) =>
  call<Json>("jimeng_canvas_create", { params });
export const jimengNodeCreate = (params: { kind: string; projectId: string; title: string; flags?: Record<string, unknown> }) =>
  call<Json>("jimeng_node_create", { params });
/** `resourceId`: the UUID the new resource is to have. */
export const jimengResourceUpload = (params: { file: string; type: string; projectId: string; resourceId?: string }) =>
  call<Json>("jimeng_resource_upload", { params });
export const jimengQuote = (params: { projectId: string; nodeIds: string[] }) => call<Json>("jimeng_quote", { params });
export const jimengConfirm = (params: { projectId: string; nodeIds: string[]; creditCeiling: number; submitIds: string[] }) =>
  call<Json>("jimeng_confirm", { params });
export const jimengRun = (params: {
  submitId: string;
  nodeId: string;
  projectId: string;
  creditToken: string;
  nodeType: string;
  title: string;
}) => call<Json>("jimeng_run", { params });
export const jimengOperationWait = (params: { submitId: string; projectId: string; timeoutSecs: number; intervalSecs: number }) =>
  call<Json>("jimeng_operation_wait", { params });
export const jimengOperationGet = (params: { submitId: string; projectId: string }) => call<Json>("jimeng_operation_get", { params });
export const jimengResourceDownload = (params: { resourceId: string; projectId: string }) =>
  call<Json>("jimeng_resource_download", { params });
/** An upscale that waits for its result: up to 600 s, asking every 5 s. */
export const jimengNodeUpscale = ({ resolution, detail, ...rest }: UpscaleParams) =>
  call<Json>("jimeng_node_upscale", {
    params: {
      ...rest,
      ...(rest.mode === "pro" && resolution ? { resolution } : {}),
      ...(rest.mode === "pro" && detail !== undefined ? { detail } : {}),
      wait: true,
      timeoutSecs: 600,
      intervalSecs: 5,
    },
  });
export type LedgerAction = "prepare" | "get" | "list" | "update";
export const jimengSubmitLedger = (action: LedgerAction, payload: Record<string, unknown>) =>
  call<Json>("jimeng_submit_ledger", { action, payload });
