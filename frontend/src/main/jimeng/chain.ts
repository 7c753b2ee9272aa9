// One Jimeng generation on the canvas: node → quote → (the user accepts the price) → ledger entry →
// approval of the credits → run → waiting in slices until the operation ends or the budget runs out →
// downloads → ledger marked succeeded. Also the resume of submissions a previous session left unfinished.

import { jimengError, type JimengError } from "../../api/jimeng";
import { payloadOf } from "../account/relay-replies";

export const CANCELLED_BY_USER = "已取消（未提交、未扣费）";
export const DEFAULT_BUDGET_SECS = 900;
export const MIN_BUDGET_SECS = 30;
export const MAX_WAIT_SLICE_SECS = 120;
export const MIN_WAIT_SLICE_SECS = 5;
export const WAIT_INTERVAL_SECS = 5;
export const UNFINISHED = ["submitted", "recoverable", "prepared", "confirmed", "pendingapproval"];

type Reply = unknown;
export interface JimengBackend {
  nodeCreate(params: { kind: string; projectId: string; title: string; flags?: Record<string, unknown> }): Promise<Reply>;
  quote(params: { projectId: string; nodeIds: string[] }): Promise<Reply>;
  ledger(action: "prepare" | "get" | "list" | "update", payload: Record<string, unknown>): Promise<Reply>;
  confirm(params: { projectId: string; nodeIds: string[]; creditCeiling: number; submitIds: string[] }): Promise<Reply>;
  run(params: { submitId: string; nodeId: string; projectId: string; creditToken: string; nodeType: string; title: string }): Promise<Reply>;
  wait(params: { submitId: string; projectId: string; timeoutSecs: number; intervalSecs: number }): Promise<Reply>;
  download(params: { resourceId: string; projectId: string }): Promise<Reply>;
}

export interface Quote {
  items: Array<{ nodeId: string; price: number; error?: string }>;
  total: number;
  requiresConfirmation: boolean;
}

/** A chain that stopped: `kind` is the Jimeng error kind, or "cancelled" when the user said no. */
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

export function readQuote(reply: unknown): Quote {
  const data = payloadOf(reply);
  const list = [data.items, data.nodes, data.quotes].find(Array.isArray) as unknown[] | undefined;
  const items = (list ?? []).map((raw) => {
    const item = obj(raw);
    const error = str(item.error, obj(item.error).message, item.errorMessage);
    const price = num(item.price ?? item.credits ?? item.cost);
    return { nodeId: str(item.nodeId, item.node_id, item.id) ?? "", price: Number.isFinite(price) ? price : 0, ...(error ? { error } : {}) };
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

/** Any failure of a chain step as a `JimengChainError`, with the tool's kind and the approval minimum. */
export function chainError(error: unknown): JimengChainError {
  if (error instanceof JimengChainError) return error;
  const found: JimengError = jimengError(error);
  if (found.kind === "pendingApproval") {
    const minimum = typeof found.minimumCreditCeiling === "number" ? found.minimumCreditCeiling : undefined;
    const message =
      minimum === undefined
        ? `需要更高的积分上限才能提交（未扣费）：${found.message}`
        : `需要把积分上限提高到至少 ${minimum} 才能提交（未扣费）`;
    return new JimengChainError(message, "pendingApproval", minimum);
  }
  return new JimengChainError(found.message, found.kind);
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
    const quote = readQuote(await backend.quote({ projectId, nodeIds: [nodeId] }));
    const broken = quote.items.find((item) => item.error);
    if (broken) throw new JimengChainError(broken.error!, "other");
    if (quote.requiresConfirmation && !(await deps.acceptPrices(quote))) throw new JimengChainError(CANCELLED_BY_USER, "cancelled");

    step("prepare");
    const prepared = payloadOf(await backend.ledger("prepare", { nodeId, projectId, nodeType, title }));
    const submitId = str(obj(prepared.record).submitId, prepared.submitId);
    if (!submitId) throw new JimengChainError("台账没有返回 submitId", "other");
    deps.onSubmitted?.({ submitId, nodeId });

    step("confirm");
    const confirmed = payloadOf(await backend.confirm({ projectId, nodeIds: [nodeId], creditCeiling: quote.total, submitIds: [submitId] }));
    const creditToken = str(confirmed.creditConfirmationToken, confirmed.creditToken) ?? "";

    step("run");
    await backend.run({ submitId, nodeId, projectId, creditToken, nodeType, title });
    const finished = await waitForOperation(backend, submitId, projectId, request.budgetSecs, step);
    const { resourceIds, files } = await collect(backend, submitId, projectId, finished, step);
    return { nodeId, submitId, resourceIds, files };
  } catch (error) {
    throw chainError(error);
  }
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
      reply = await backend.wait({
        submitId,
        projectId,
        timeoutSecs: Math.min(MAX_WAIT_SLICE_SECS, Math.max(MIN_WAIT_SLICE_SECS, left)),
        intervalSecs: WAIT_INTERVAL_SECS,
      });
    } catch (error) {
      if (jimengError(error).kind === "recoverable" && Date.now() < deadline) continue;
      throw error;
    }
    const outcome = operationOutcome(reply);
    if (outcome === "succeeded") return reply;
    if (outcome === "failed") throw new JimengChainError(str(payloadOf(reply).message, payloadOf(reply).error) ?? "即梦生成失败", "other");
  }
}

async function collect(backend: JimengBackend, submitId: string, projectId: string, finished: unknown, step: (s: string) => void) {
  step("download");
  const resourceIds = resourceIdsOf(finished);
  const files: unknown[] = [];
  // The whole reply: the file's path sits beside the tool's own `data`.
  for (const resourceId of resourceIds) files.push(obj(await backend.download({ resourceId, projectId })));
  try {
    await backend.ledger("update", { submitId, status: "succeeded", resourceIds });
  } catch (error) {
    console.warn("jimeng ledger update failed:", jimengError(error).message);
  }
  return { resourceIds, files };
}

export interface LedgerRecord {
  submitId: string;
  status: string;
  projectId: string;
  [field: string]: unknown;
}

/** Unfinished submissions (status in any letter case) that canvas nodes still wait for. */
export function submissionsToResume(ledgerReply: unknown, waitingSubmitIds: ReadonlySet<string>): LedgerRecord[] {
  const data = payloadOf(ledgerReply);
  const list = Array.isArray(ledgerReply) ? ledgerReply : ([data.records, data.items].find(Array.isArray) ?? []);
  return (list as unknown[]).flatMap((raw) => {
    const record = obj(raw);
    const submitId = str(record.submitId);
    const status = str(record.status)?.toLowerCase() ?? "";
    if (!submitId || !UNFINISHED.includes(status) || !waitingSubmitIds.has(submitId)) return [];
    return [{ ...record, submitId, status: str(record.status)!, projectId: str(record.projectId) ?? "" }];
  });
}

/** Picks an unfinished submission up again: waits for it, downloads what it made and marks it succeeded. */
export async function resumeSubmission(backend: JimengBackend, record: LedgerRecord, budgetSecs?: number) {
  try {
    const finished = await waitForOperation(backend, record.submitId, record.projectId, budgetSecs);
    return await collect(backend, record.submitId, record.projectId, finished, () => undefined);
  } catch (error) {
    throw chainError(error);
  }
}
