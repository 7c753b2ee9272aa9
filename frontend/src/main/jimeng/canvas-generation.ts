// A Jimeng generation started from the page and kept on the open project's canvas, and the resume of the
// generations a previous session left waiting on it.

import type { CanvasEdits } from "../canvas/canvas-edits";
import { canvasFor, resourceRef } from "./canvas-map";
import { finishedData, failedData, generationNode, generationSpot, nodesWaitingFor, sourceImageFile, waitingSubmitIds } from "./canvas-nodes";
import {
  JimengChainError,
  chainError,
  resumeSubmission,
  runJimengChain,
  submissionsToResume,
  type ChainResult,
  type JimengBackend,
  type Quote,
} from "./chain";

type Store = Pick<Storage, "getItem" | "setItem">;

export interface CanvasJimengDeps {
  backend: JimengBackend;
  canvas: CanvasEdits;
  storage: Store;
  createCanvas: (params: { name: string; projectId: string }) => Promise<unknown>;
  upload: (params: { file: string; type: string; projectId: string }) => Promise<unknown>;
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

export interface GenerationDeps extends CanvasJimengDeps {
  acceptPrices: (quote: Quote) => Promise<boolean>;
  onStep?: (step: string) => void;
  newId?: () => string;
}

/** Fills the nodes waiting for a submission with its outcome; the open project only. */
async function settle(
  deps: CanvasJimengDeps,
  projectId: string,
  submitId: string,
  outcome: { result: ChainResult | Pick<ChainResult, "resourceIds" | "files"> } | { error: JimengChainError },
) {
  const log = deps.log ?? ((message: string) => console.warn(message));
  const waiting = nodesWaitingFor(deps.canvas.nodes(projectId) ?? [], submitId);
  if (waiting.length === 0) log(`Jimeng submission ${submitId} ended with no node waiting for it on the open canvas`);
  for (const node of waiting) {
    const kind = typeof node.data.jimengKind === "string" ? node.data.jimengKind : "image";
    const data = "error" in outcome ? failedData(outcome.error) : await finishedData(kind, outcome.result, deps.storeImage);
    deps.canvas.patch(projectId, node.id, data);
  }
}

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
  let submitId: string | null = null;
  try {
    const result = await runJimengChain(
      { projectId: jimengCanvas, kind, title: request.prompt.slice(0, 40) || kind, nodeType: kind, flags, budgetSecs: request.budgetSecs },
      {
        backend: deps.backend,
        acceptPrices: deps.acceptPrices,
        onStep: deps.onStep,
        onSubmitted: (submission) => {
          submitId = submission.submitId;
          const node = generationNode({
            kind,
            prompt: request.prompt,
            submitId: submission.submitId,
            jimengNodeId: submission.nodeId,
            source,
            id: deps.newId?.() ?? `jimeng-${crypto.randomUUID()}`,
          });
          if (!deps.canvas.place(project.id, node, generationSpot(source))) (deps.log ?? console.warn)(`Jimeng node not placed: project ${project.id} is no longer open`);
        },
      },
    );
    await settle(deps, project.id, result.submitId, { result });
    return result;
  } catch (error) {
    const failure = chainError(error);
    if (submitId) await settle(deps, project.id, submitId, { error: failure });
    throw failure;
  }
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
        await settle(deps, projectId, record.submitId, { result });
      } catch (error) {
        const failure = chainError(error);
        // A submission still open may be picked up again later in this session.
        if (failure.kind === "recoverable" || failure.kind === "pendingApproval") started.delete(record.submitId);
        await settle(deps, projectId, record.submitId, { error: failure });
      }
    }),
  );
}
