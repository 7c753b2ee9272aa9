// The upscale of an image the chain made on the Jimeng canvas: a submission prepared in the ledger as a
// generation's is, the upscale called with it and the credit ceiling the user confirmed, waiting for its
// result; an upscale that outlives its wait goes on at Jimeng and is followed with the operation commands
// under the submission its error names, and its files are downloaded as a generation's are.

import { jimengError } from "../../api/jimeng";
import { payloadOf } from "../account/relay-replies";
import { JimengChainError, chainError, collect, followOperation, operationOutcome, resourceIdsOf, runAccepted, type ChainResult, type JimengBackend } from "./chain";

export const UPSCALE_MODES = ["normal", "pro"] as const;
export const UPSCALE_RESOLUTIONS = ["2K", "4K", "8K"] as const;
export const DETAIL_RANGE = { min: 1, max: 100 } as const;

/** What the user chose: 标准 ("normal") or 专业 ("pro") with its resolution and detail. */
export interface UpscaleChoice {
  mode: (typeof UPSCALE_MODES)[number];
  resolution?: (typeof UPSCALE_RESOLUTIONS)[number];
  detail?: number;
}

/** The options sent: resolution and detail go with "pro" only, the detail a whole number from 1 to 100. */
export function upscaleOptions(choice: UpscaleChoice): UpscaleChoice {
  if (choice.mode !== "pro") return { mode: "normal" };
  const detail = choice.detail === undefined ? undefined : Math.round(Math.min(DETAIL_RANGE.max, Math.max(DETAIL_RANGE.min, choice.detail)));
  return { mode: "pro", ...(choice.resolution ? { resolution: choice.resolution } : {}), ...(detail !== undefined ? { detail } : {}) };
}

/** The upscale's ledger record; its submission id. */
export async function prepareUpscale(backend: JimengBackend, target: { nodeId: string; projectId: string; title: string }): Promise<string> {
  const prepared = payloadOf(await backend.ledger("prepare", { ...target, nodeType: "image" }));
  const record = prepared.record && typeof prepared.record === "object" ? (prepared.record as Record<string, unknown>) : {};
  const submitId = [record.submitId, prepared.submitId].find((v): v is string => typeof v === "string" && v !== "");
  if (!submitId) throw new JimengChainError("台账没有返回 submitId", "other");
  return submitId;
}

export interface UpscaleRun {
  submitId: string;
  /** The image node on the Jimeng canvas. */
  nodeId: string;
  /** The Jimeng canvas. */
  projectId: string;
  choice: UpscaleChoice;
  creditCeiling: number;
  budgetSecs?: number;
}

/** Upscales and brings the result home; the ledger follows it as it follows a generation. */
export async function runUpscale(backend: JimengBackend, run: UpscaleRun, step: (step: string) => void = () => undefined): Promise<ChainResult> {
  const { submitId, nodeId, projectId } = run;
  const follow = (id: string) => followOperation(backend, id, projectId, run.budgetSecs, step);
  try {
    step("upscale");
    let reply: unknown;
    try {
      reply = await runAccepted(backend, submitId, () =>
        backend.upscale({ nodeId, submitIds: [submitId], ...upscaleOptions(run.choice), projectId, creditCeiling: run.creditCeiling }),
      );
    } catch (error) {
      const failure = jimengError(error);
      if (failure.kind !== "recoverable") throw error;
      // The upscale goes on at Jimeng under the submission its error names.
      reply = await follow(failure.submitId || submitId);
    }
    const outcome = operationOutcome(reply);
    if (outcome === "failed") throw new JimengChainError(String(payloadOf(reply).message ?? "即梦放大失败"), "other");
    // A reply that names neither an end nor a file leaves the upscale to be followed.
    const finished = outcome === "succeeded" || resourceIdsOf(reply).length > 0 ? reply : await follow(submitId);
    const { resourceIds, files } = await collect(backend, submitId, projectId, finished, step);
    return { nodeId, submitId, resourceIds, files };
  } catch (error) {
    throw chainError(error);
  }
}
