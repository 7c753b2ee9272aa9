// A Jimeng generation or upscale started from the page and kept on the open project's canvas, the resume
// of the ones a previous session left waiting on it, and giving one up.

import type { CanvasEdits } from "../canvas/canvas-edits";
import { canvasFor, resourceRef } from "./canvas-map";
import { finishedData, failedData, generationNode, generationSpot, jimengTitleOf, nodesWaitingFor, sourceImageFile, waitingSubmitIds } from "./canvas-nodes";
import {
  JimengChainError,
  chainError,
  giveUpSubmission,
  runJimengChain,
  type ChainResult,
  type JimengBackend,
  type Quote,
} from "./chain";
import { resumeSubmission, submissionsToResume } from "./ledger";
import { prepareUpscale, runUpscale, upscaleOptions, type UpscaleChoice } from "./upscale";

type Store = Pick<Storage, "getItem" | "setItem">;

export interface CanvasJimengDeps {
  backend: JimengBackend;
  canvas: CanvasEdits;
  storage: Store;
  createCanvas: (params: { name: string; projectId: string }) => Promise<unknown>;
  upload: (params: { file: string; type: string; projectId: string; resourceId: string }) => Promise<unknown>;
  /** Stores a produced image in the project with its preview; the node data that shows it. */
  storeImage: (source: string) => Promise<Record<string, unknown>>;
  log?: (message: string) => void;
}

export interface CanvasGeneration {
  project: { id: string; name: string };
  kind: string;
  prompt: string;
  /** A canvas node whose image is the generation's source. */
  sourceNodeId?: string;
  budgetSecs?: number;
}

export interface PlacingDeps extends CanvasJimengDeps {
  onStep?: (step: string) => void;
  newId?: () => string;
}

export interface GenerationDeps extends PlacingDeps {
  acceptPrices: (quote: Quote) => Promise<boolean>;
}

type Outcome = { result: Pick<ChainResult, "resourceIds" | "files"> } | { error: JimengChainError };

const logOf = (deps: CanvasJimengDeps) => deps.log ?? ((message: string) => console.warn(message));

/** Fills the nodes waiting for a submission with its outcome; the open project only. */
async function settle(deps: CanvasJimengDeps, projectId: string, submitId: string, outcome: Outcome) {
  const waiting = nodesWaitingFor(deps.canvas.nodes(projectId) ?? [], submitId);
  if (waiting.length === 0) logOf(deps)(`Jimeng submission ${submitId} ended with no node waiting for it on the open canvas`);
  for (const node of waiting) {
    const kind = typeof node.data.jimengKind === "string" ? node.data.jimengKind : "image";
    const data = "error" in outcome ? failedData(outcome.error) : await finishedData(kind, outcome.result, deps.storeImage);
    deps.canvas.patch(projectId, node.id, data);
  }
}

/** Runs `work`, then fills the nodes waiting for its submission (once it has one) with how it ended. */
async function settled(deps: CanvasJimengDeps, projectId: string, submitId: () => string | null, work: () => Promise<ChainResult>) {
  try {
    const result = await work();
    await settle(deps, projectId, result.submitId, { result });
    return result;
  } catch (error) {
    const failure = chainError(error);
    const id = submitId();
    if (id) await settle(deps, projectId, id, { error: failure });
    throw failure;
  }
}

const placeWaiting = (deps: PlacingDeps, projectId: string, node: Parameters<typeof generationNode>[0]) => {
  if (!deps.canvas.place(projectId, generationNode(node), generationSpot(node.source))) {
    logOf(deps)(`Jimeng node not placed: project ${projectId} is no longer open`);
  }
};

const newNodeId = (deps: PlacingDeps) => deps.newId?.() ?? `jimeng-${crypto.randomUUID()}`;

/**
 * Runs one generation for the open project: the source image (when named) uploaded once, the chain, its
 * node placed on the canvas as soon as the submission exists, and filled (or marked failed) when it ends.
 */
export async function generateOnCanvas(request: CanvasGeneration, deps: GenerationDeps): Promise<ChainResult> {
  const { project, kind } = request;
  const source = request.sourceNodeId ? deps.canvas.nodes(project.id)?.find((node) => node.id === request.sourceNodeId) : undefined;
  // A source that cannot be uploaded refuses the request before anything is made on the tool's side.
  const file = source ? sourceImageFile(source) : null;
  if (request.sourceNodeId && !file) throw new JimengChainError("所选的源图不是本地图片文件，无法上传给即梦", "other");
  const jimengCanvas = await canvasFor(deps.storage, project.id, project.name, deps.createCanvas);
  let flags: Record<string, unknown> = { prompt: request.prompt };
  if (file) {
    const ref = await resourceRef(deps.storage, { projectId: jimengCanvas, type: "image", file }, deps.upload);
    // The tool's flag takes the bare resource id.
    flags = { ...flags, "resource-id": [ref.replace(/^res:/, "")], "import-kind": "local_upload" };
  }
  const title = request.prompt.slice(0, 40) || kind;
  let submitId: string | null = null;
  return settled(
    deps,
    project.id,
    () => submitId,
    () =>
      runJimengChain(
        { projectId: jimengCanvas, kind, title, nodeType: kind, flags, budgetSecs: request.budgetSecs },
        {
          backend: deps.backend,
          acceptPrices: deps.acceptPrices,
          onStep: deps.onStep,
          onSubmitted: (submission) => {
            submitId = submission.submitId;
            const id = newNodeId(deps);
            placeWaiting(deps, project.id, { kind, prompt: request.prompt, title, submitId, jimengNodeId: submission.nodeId, source, id });
          },
        },
      ),
  );
}

export interface CanvasUpscale {
  project: { id: string; name: string };
  /** The canvas node of the image the chain made. */
  nodeId: string;
  choice: UpscaleChoice;
  /** The most credits the user agreed the upscale may take. */
  creditCeiling: number;
  budgetSecs?: number;
}

/**
 * Upscales an image the chain made: its result is placed beside it as a node waiting for the upscale's
 * submission, and filled (or marked failed) as a generation's node is.
 */
export async function upscaleOnCanvas(request: CanvasUpscale, deps: PlacingDeps): Promise<ChainResult> {
  const { project } = request;
  const source = deps.canvas.nodes(project.id)?.find((node) => node.id === request.nodeId);
  const jimengNodeId = typeof source?.data.jimengNodeId === "string" ? source.data.jimengNodeId : "";
  if (!source || !jimengNodeId) throw new JimengChainError("所选节点不是即梦画布上的图片", "other");
  const canvasId = await canvasFor(deps.storage, project.id, project.name, deps.createCanvas);
  const title = `放大 · ${jimengTitleOf(source)}`;
  const submitId = await prepareUpscale(deps.backend, { nodeId: jimengNodeId, projectId: canvasId, title });
  const choice = upscaleOptions(request.choice);
  const prompt = typeof source.data.prompt === "string" ? source.data.prompt : "";
  placeWaiting(deps, project.id, { kind: "image", prompt, title, submitId, jimengNodeId, source, id: newNodeId(deps), upscale: choice });
  return settled(
    deps,
    project.id,
    () => submitId,
    () =>
      runUpscale(
        deps.backend,
        { submitId, nodeId: jimengNodeId, projectId: canvasId, choice, creditCeiling: request.creditCeiling, budgetSecs: request.budgetSecs },
        deps.onStep,
      ),
  );
}

/**
 * Resumes, once each, the unfinished submissions that nodes of the open project still wait for, and fills
 * those nodes when they end. `started` keeps the submissions already picked up in this session.
 */
export async function resumeOnCanvas(projectId: string, deps: CanvasJimengDeps, started: Set<string>, budgetSecs?: number): Promise<void> {
  const nodes = deps.canvas.nodes(projectId);
  if (!nodes) return;
  const ledger = await deps.backend.ledger("list", {});
  const records = submissionsToResume(ledger, waitingSubmitIds(nodes)).filter((record) => !started.has(record.submitId));
  await Promise.all(
    records.map(async (record) => {
      started.add(record.submitId);
      try {
        const result = await resumeSubmission(deps.backend, record, budgetSecs);
        if (result) await settle(deps, projectId, record.submitId, { result });
        else logOf(deps)(`Jimeng submission ${record.submitId} is no longer in the ledger`);
      } catch (error) {
        const failure = chainError(error);
        // A submission still open may be picked up again later in this session.
        if (failure.kind === "recoverable" || failure.kind === "pendingApproval") started.delete(record.submitId);
        await settle(deps, projectId, record.submitId, { error: failure });
      }
    }),
  );
}

/** Gives a submission up: "canceled" in the ledger, and the open canvas's nodes stop waiting for it. */
export async function giveUpOnCanvas(projectId: string, submitId: string, deps: CanvasJimengDeps): Promise<void> {
  await giveUpSubmission(deps.backend, submitId);
  await settle(deps, projectId, submitId, { error: new JimengChainError("", "canceled") });
}
