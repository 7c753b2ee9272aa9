// One Jimeng generation on the canvas: node → quote → (the user accepts the price) → ledger entry →
// approval of the credits → run → waiting in slices until the operation ends or the budget runs out →
// downloads → ledger marked succeeded. The ledger follows the submission ("submitted" once the run is
// accepted, "pendingApproval" when it stops for a higher ceiling, "succeeded" at the end), and the user
// may give a submission up ("canceled"), which stops this session's waits for it.

import { jimengError, type JimengError, type LedgerAction, type UpscaleParams } from "../../api/jimeng";
import { payloadOf } from "../account/relay-replies";

export const CANCELLED_BY_USER = "已取消（未提交、未扣费）";
export const DEFAULT_BUDGET_SECS = 900;
export const MIN_BUDGET_SECS = 30;
export const MAX_WAIT_SLICE_SECS = 120;
export const MIN_WAIT_SLICE_SECS = 5;
export const WAIT_INTERVAL_SECS = 5;

type Reply = unknown;
export interface JimengBackend {
  nodeCreate(params: { kind: string; projectId: string; title: string; flags?: Record<string, unknown> }): Promise<Reply>;
  quote(params: { projectId: string; nodeIds: string[] }): Promise<Reply>;
  ledger(action: LedgerAction, payload: Record<string, unknown>): Promise<Reply>;
  confirm(params: { projectId: string; nodeIds: string[]; creditCeiling: number; submitIds: string[] }): Promise<Reply>;
  run(params: { submitId: string; nodeId: string; projectId: string; creditToken: string; nodeType: string; title: string }): Promise<Reply>;
  wait(params: { submitId: string; projectId: string; timeoutSecs: number; intervalSecs: number }): Promise<Reply>;
  /** The operation's state, asked once. */
  status(params: { submitId: string; projectId: string }): Promise<Reply>;
  download(params: { resourceId: string; projectId: string }): Promise<Reply>;
  upscale(params: UpscaleParams): Promise<Reply>;
}

export interface Quote {
  /** `title`: what the item is called on the Jimeng canvas; empty when it goes by no title. */
  items: Array<{ nodeId: string; title: string; price: number; error?: string }>;
  total: number;
  requiresConfirmation: boolean;
}

/**
 * A chain that stopped: `kind` is the Jimeng error kind, "cancelled" when the user said no to the price,
 * or "canceled" when the user gave the submission up.
 */
export class JimengChainError extends Error {
  constructor(
    message: string,
    readonly kind: string,
    readonly minimumCreditCeiling?: number,
  ) {
    super(message);
  }
}

const obj = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const str = (...values: unknown[]) => values.find((v): v is string => typeof v === "string" && v !== "");
const num = (v: unknown) => (typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN);

/** The prices of a quote; `titles` names the nodes this page made, by their node on the Jimeng canvas. */
export function readQuote(reply: unknown, titles: Record<string, string> = {}): Quote {
  const data = payloadOf(reply);
  const list = [data.items, data.nodes, data.quotes].find(Array.isArray) as unknown[] | undefined;
  const items = (list ?? []).map((raw) => {
    const item = obj(raw);
    const error = str(item.error, obj(item.error).message, item.errorMessage);
    const price = num(item.price ?? item.credits ?? item.cost);
    const nodeId = str(item.nodeId, item.node_id, item.id) ?? "";
    const title = str(titles[nodeId], item.title, item.name) ?? "";
    return { nodeId, title, price: Number.isFinite(price) ? price : 0, ...(error ? { error } : {}) };
  });
  const total = num(data.total ?? data.totalCredits ?? data.total_credits);
  const sum = Number.isFinite(total) ? total : items.reduce((all, item) => all + item.price, 0);
  const flag = data.requiresConfirmation ?? data.requireConfirmation ?? data.needConfirm;
  return { items, total: sum, requiresConfirmation: typeof flag === "boolean" ? flag : sum > 0 };
}

/** As the back end judges an operation: any failed node fails it; it succeeded when every node did. */
export function operationOutcome(reply: unknown): "succeeded" | "failed" | null {
  const data = payloadOf(reply);
  const statuses = Array.isArray(data.nodes)
    ? data.nodes.map((n) => obj(n).status).filter((s): s is string => typeof s === "string")
    : typeof data.status === "string"
      ? [data.status]
      : [];
  if (statuses.length === 0) return null;
  if (statuses.some((s) => ["partial_success", "canceled", "failed"].includes(s))) return "failed";
  if (statuses.every((s) => ["done", "succeeded", "success"].includes(s))) return "succeeded";
  return null;
}

export function resourceIdsOf(reply: unknown): string[] {
  const data = payloadOf(reply);
  const ids: string[] = [];
  const take = (list: unknown) => {
    if (!Array.isArray(list)) return;
    for (const item of list) {
      const id = typeof item === "string" ? item : str(obj(item).resourceId, obj(item).resource_id, obj(item).id);
      if (id && !ids.includes(id)) ids.push(id);
    }
  };
  take(data.resourceIds);
  take(data.resources);
  take(data.outputs);
  if (Array.isArray(data.nodes)) data.nodes.forEach((n) => (take(obj(n).resourceIds), take(obj(n).resources), take(obj(n).outputs)));
  return ids;
}

/** A run stopped for approval: the minimum ceiling the user must approve, when the tool names one. */
export function approvalNeeded(minimum: number | undefined, message: string): JimengChainError {
  const text =
    minimum === undefined ? `需要更高的积分上限才能提交（未扣费）：${message}` : `需要把积分上限提高到至少 ${minimum} 才能提交（未扣费）`;
  return new JimengChainError(text, "pendingApproval", minimum);
}

/** Any failure of a chain step as a `JimengChainError`, with the tool's kind and the approval minimum. */
export function chainError(error: unknown): JimengChainError {
  if (error instanceof JimengChainError) return error;
  const found: JimengError = jimengError(error);
  if (found.kind === "pendingApproval") {
    return approvalNeeded(typeof found.minimumCreditCeiling === "number" ? found.minimumCreditCeiling : undefined, found.message);
  }
  return new JimengChainError(found.message, found.kind);
}

export const GIVEN_UP = "已放弃这次提交";

// Submissions given up in this session, and the stops of the calls still waiting for each.
const givenUp = new Set<string>();
const stops = new Map<string, Set<() => void>>();

/**
 * The call `call` makes, unless the user gave `submitId` up (then it is not made) or gives it up while it
 * runs: then a "canceled" chain error.
 */
export function unlessGivenUp<T>(submitId: string, call: () => Promise<T>): Promise<T> {
  if (givenUp.has(submitId)) return Promise.reject(new JimengChainError(GIVEN_UP, "canceled"));
  const promise = call();
  let stop: () => void = () => undefined;
  const stopped = new Promise<never>((_, reject) => (stop = () => reject(new JimengChainError(GIVEN_UP, "canceled"))));
  const waiting = stops.get(submitId) ?? new Set();
  stops.set(submitId, waiting.add(stop));
  return Promise.race([promise, stopped]).finally(() => {
    waiting.delete(stop);
    if (waiting.size === 0) stops.delete(submitId);
  });
}

// Told whenever this page changed a ledger record, so a list of the submissions can be read again.
const ledgerWatchers = new Set<() => void>();

/** Calls `watcher` after each ledger write of this page; answers the way to stop. */
export function onLedgerWrite(watcher: () => void): () => void {
  ledgerWatchers.add(watcher);
  return () => ledgerWatchers.delete(watcher);
}

const ledgerWritten = () => ledgerWatchers.forEach((watcher) => watcher());

export const ALREADY_ENDED = "这次提交已经结束，不能再放弃";

/**
 * Gives a submission up: the ledger says "canceled" (a failed write fails the give-up, so nothing is
 * half given up), and what this session still waits for it stops. One the ledger shows ended (succeeded
 * or failed) meanwhile is not given up: its result stands. The operation itself, if it runs, is Jimeng's:
 * nothing here can stop it.
 */
export async function giveUpSubmission(backend: Pick<JimengBackend, "ledger">, submitId: string): Promise<void> {
  const status = obj(payloadOf(await backend.ledger("get", { submitId })).record).status;
  if (typeof status === "string" && ["succeeded", "failed"].includes(status.toLowerCase())) throw new JimengChainError(ALREADY_ENDED, "other");
  await backend.ledger("update", { submitId, status: "canceled" });
  givenUp.add(submitId);
  for (const stop of [...(stops.get(submitId) ?? [])]) stop();
  ledgerWritten();
}

/** Notes a submission's status in the ledger (never over a give-up); a failed write is only logged. */
export async function noteStatus(backend: JimengBackend, submitId: string, status: string, extra: Record<string, unknown> = {}) {
  if (givenUp.has(submitId)) return;
  try {
    await backend.ledger("update", { submitId, status, ...extra });
    ledgerWritten();
  } catch (error) {
    console.warn(`jimeng ledger update (${status}) failed:`, jimengError(error).message);
  }
}

export interface ChainRequest {
  /** The Jimeng canvas the project is mapped to. */
  projectId: string;
  kind: string;
  title: string;
  nodeType: string;
  flags?: Record<string, unknown>;
  budgetSecs?: number;
}

export interface ChainDeps {
  backend: JimengBackend;
  /** Shows the prices and total; true when the user accepts them. */
  acceptPrices: (quote: Quote) => Promise<boolean>;
  onStep?: (step: string) => void;
  /** Told once the ledger names the submission, before anything is charged or run. */
  onSubmitted?: (submission: { submitId: string; nodeId: string }) => void;
}

export interface ChainResult {
  nodeId: string;
  submitId: string;
  resourceIds: string[];
  files: unknown[];
}

export async function runJimengChain(request: ChainRequest, deps: ChainDeps): Promise<ChainResult> {
  const { backend } = deps;
  const step = deps.onStep ?? (() => undefined);
  const { projectId, title, nodeType } = request;
  try {
    step("create");
    const node = payloadOf(await backend.nodeCreate({ kind: request.kind, projectId, title, ...(request.flags ? { flags: request.flags } : {}) }));
    const nodeId = str(node.nodeId, node.node_id, node.id);
    if (!nodeId) throw new JimengChainError("jimeng_node_create 没有返回节点编号", "other");

    step("quote");
    const quote = readQuote(await backend.quote({ projectId, nodeIds: [nodeId] }), { [nodeId]: title });
    const broken = quote.items.find((item) => item.error);
    if (broken) throw new JimengChainError(broken.error!, "other");
    if (quote.requiresConfirmation && !(await deps.acceptPrices(quote))) throw new JimengChainError(CANCELLED_BY_USER, "cancelled");

    step("prepare");
    const prepared = payloadOf(await backend.ledger("prepare", { nodeId, projectId, nodeType, title }));
    const submitId = str(obj(prepared.record).submitId, prepared.submitId);
    if (!submitId) throw new JimengChainError("台账没有返回 submitId", "other");
    deps.onSubmitted?.({ submitId, nodeId });
    return await approveAndRun(backend, { submitId, nodeId, projectId, nodeType, title }, quote.total, request.budgetSecs, step);
  } catch (error) {
    throw chainError(error);
  }
}

/** A submission of a canvas node as the ledger holds it. */
export interface Submission {
  submitId: string;
  nodeId: string;
  projectId: string;
  nodeType: string;
  title: string;
}

/**
 * Approves the credits up to `ceiling`, runs the node and follows the operation to its files: the rest
 * of a generation once its submission exists, and what approving a run that stopped for approval does.
 */
export async function approveAndRun(
  backend: JimengBackend,
  submission: Submission,
  ceiling: number,
  budgetSecs?: number,
  step: (step: string) => void = () => undefined,
): Promise<ChainResult> {
  const { submitId, nodeId, projectId, nodeType, title } = submission;
  try {
    step("confirm");
    const confirmed = payloadOf(await unlessGivenUp(submitId, () => backend.confirm({ projectId, nodeIds: [nodeId], creditCeiling: ceiling, submitIds: [submitId] })));
    const creditToken = str(confirmed.creditConfirmationToken, confirmed.creditToken) ?? "";

    step("run");
    await runAccepted(backend, submitId, () => backend.run({ submitId, nodeId, projectId, creditToken, nodeType, title }));
    const finished = await waitForOperation(backend, submitId, projectId, budgetSecs, step);
    const { resourceIds, files } = await collect(backend, submitId, projectId, finished, step);
    return { nodeId, submitId, resourceIds, files };
  } catch (error) {
    throw chainError(error);
  }
}

/**
 * A call that submits work (a run, an upscale): "submitted" in the ledger once it is accepted, which a
 * recoverable failure also says (the work goes on at Jimeng); "pendingApproval" when it stops for approval.
 */
export async function runAccepted(backend: JimengBackend, submitId: string, submit: () => Promise<Reply>): Promise<Reply> {
  let reply: Reply;
  try {
    reply = await unlessGivenUp(submitId, submit);
  } catch (error) {
    const kind = chainError(error).kind;
    if (kind === "pendingApproval") await noteStatus(backend, submitId, "pendingApproval");
    if (kind === "recoverable") await noteStatus(backend, submitId, "submitted");
    throw error;
  }
  await noteStatus(backend, submitId, "submitted");
  return reply;
}

/** Waits in slices of at most 120 s within the budget; a recoverable failure before the deadline waits on. */
export async function waitForOperation(
  backend: JimengBackend,
  submitId: string,
  projectId: string,
  budgetSecs = DEFAULT_BUDGET_SECS,
  step: (step: string) => void = () => undefined,
): Promise<unknown> {
  const deadline = Date.now() + Math.max(MIN_BUDGET_SECS, budgetSecs) * 1000;
  for (;;) {
    const left = Math.ceil((deadline - Date.now()) / 1000);
    if (left <= 0) throw new JimengChainError("等待超时：操作仍在进行（未丢失），稍后可继续查询", "recoverable");
    step("wait");
    let reply: unknown;
    try {
      const slice = Math.min(MAX_WAIT_SLICE_SECS, Math.max(MIN_WAIT_SLICE_SECS, left));
      reply = await unlessGivenUp(submitId, () => backend.wait({ submitId, projectId, timeoutSecs: slice, intervalSecs: WAIT_INTERVAL_SECS }));
    } catch (error) {
      if (jimengError(error).kind === "recoverable" && Date.now() < deadline) continue;
      throw error;
    }
    if (finishedOperation(reply)) return reply;
  }
}

/** The reply when it shows the operation succeeded, null while it runs; a failed operation throws. */
function finishedOperation(reply: unknown): unknown {
  const outcome = operationOutcome(reply);
  if (outcome === "failed") throw new JimengChainError(str(payloadOf(reply).message, payloadOf(reply).error) ?? "即梦生成失败", "other");
  return outcome === "succeeded" ? reply : null;
}

/**
 * Follows an operation that outlived the call that started it: its state asked once (it may have ended
 * meanwhile), then waited for in slices within the budget.
 */
export async function followOperation(
  backend: JimengBackend,
  submitId: string,
  projectId: string,
  budgetSecs?: number,
  step: (step: string) => void = () => undefined,
): Promise<unknown> {
  step("status");
  const now = await unlessGivenUp(submitId, () => backend.status({ submitId, projectId }));
  return finishedOperation(now) ?? (await waitForOperation(backend, submitId, projectId, budgetSecs, step));
}

/** Downloads what a finished operation made (`resourceIds`, else those its reply names) and marks it succeeded. */
export async function collect(
  backend: JimengBackend,
  submitId: string,
  projectId: string,
  finished: unknown,
  step: (s: string) => void = () => undefined,
  resourceIds: string[] = resourceIdsOf(finished),
) {
  step("download");
  const files: unknown[] = [];
  // The whole reply: the file's path sits beside the tool's own `data`.
  for (const resourceId of resourceIds) files.push(obj(await unlessGivenUp(submitId, () => backend.download({ resourceId, projectId }))));
  await noteStatus(backend, submitId, "succeeded", { resourceIds });
  return { resourceIds, files };
}
