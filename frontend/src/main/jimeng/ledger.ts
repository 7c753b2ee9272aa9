// The submissions ledger as the page reads it: the records still unfinished, and the resume of one of
// them, which reads its record again first ("get"): the user may have given it up, approved it or seen it
// end in another session since the list was read.

import { payloadOf } from "../account/relay-replies";
import { GIVEN_UP, JimengChainError, approvalNeeded, approveAndRun, collect, waitForOperation, type ChainResult, type JimengBackend } from "./chain";
import { runUpscale, type UpscaleChoice } from "./upscale";

export const UNFINISHED = ["submitted", "recoverable", "prepared", "confirmed", "pendingapproval"];

export interface LedgerRecord {
  submitId: string;
  status: string;
  projectId: string;
  [field: string]: unknown;
}

const obj = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);

function asRecord(raw: unknown): LedgerRecord | null {
  const record = obj(raw);
  const submitId = str(record.submitId);
  if (!submitId) return null;
  return { ...record, submitId, status: str(record.status) ?? "", projectId: str(record.projectId) ?? "" };
}

const unfinished = (record: LedgerRecord) => UNFINISHED.includes(record.status.toLowerCase());

/** The records of a "list" reply (bare, or under `items` or `records`). */
export function ledgerRecords(ledgerReply: unknown): LedgerRecord[] {
  const data = payloadOf(ledgerReply);
  const list = Array.isArray(ledgerReply) ? ledgerReply : ([data.items, data.records].find(Array.isArray) ?? []);
  return (list as unknown[]).flatMap((raw) => asRecord(raw) ?? []);
}

/** Unfinished submissions (status in any letter case) that canvas nodes still wait for. */
export function submissionsToResume(ledgerReply: unknown, waitingSubmitIds: ReadonlySet<string>): LedgerRecord[] {
  return ledgerRecords(ledgerReply).filter((record) => unfinished(record) && waitingSubmitIds.has(record.submitId));
}

/** The unfinished submissions made on one Jimeng canvas, newest first. */
export function unfinishedOn(ledgerReply: unknown, canvasId: string): LedgerRecord[] {
  const updated = (record: LedgerRecord) => (typeof record.updatedAt === "number" ? record.updatedAt : 0);
  return ledgerRecords(ledgerReply)
    .filter((record) => unfinished(record) && record.projectId === canvasId)
    .sort((a, b) => updated(b) - updated(a));
}

/** The ceiling a submission waiting for approval needs, when the ledger knows it. */
export function minimumCeilingOf(record: Record<string, unknown>): number | undefined {
  const minimum = obj(record.creditConfirmation).minimumCreditCeiling;
  return typeof minimum === "number" && Number.isInteger(minimum) ? minimum : undefined;
}

/** One record as "get" answers it; null when the ledger no longer holds it. */
export async function readRecord(backend: Pick<JimengBackend, "ledger">, submitId: string): Promise<LedgerRecord | null> {
  return asRecord(payloadOf(await backend.ledger("get", { submitId })).record);
}

/**
 * Picks an unfinished submission up again, as its record now stands: given up, failed or waiting for an
 * approval, it ends at once with that; finished, its files are fetched; otherwise it is waited for, its
 * files downloaded and the submission marked succeeded. Null when the ledger no longer holds it.
 */
export async function resumeSubmission(backend: JimengBackend, listed: LedgerRecord, budgetSecs?: number) {
  const record = await readRecord(backend, listed.submitId);
  if (!record) return null;
  const { submitId, projectId } = record;
  const lastError = str(record.lastError);
  switch (record.status.toLowerCase()) {
    case "canceled":
      throw new JimengChainError(GIVEN_UP, "canceled");
    case "failed":
      throw new JimengChainError(lastError ?? "即梦生成失败", "other");
    case "pendingapproval":
      throw approvalNeeded(minimumCeilingOf(record), lastError ?? "");
    case "succeeded": {
      const ids = Array.isArray(record.resourceIds) ? record.resourceIds.filter((id): id is string => typeof id === "string") : [];
      return collect(backend, submitId, projectId, null, undefined, ids);
    }
  }
  const finished = await waitForOperation(backend, submitId, projectId, budgetSecs);
  return collect(backend, submitId, projectId, finished);
}

/**
 * Approves a submission that stopped for approval up to `ceiling` and carries it on, as its record
 * stands: a generation is confirmed and run again; an upscale (`upscale`: what it asked) is asked again
 * with that ceiling.
 */
export async function approveSubmission(
  backend: JimengBackend,
  submitId: string,
  ceiling: number,
  upscale?: UpscaleChoice,
  budgetSecs?: number,
): Promise<ChainResult> {
  const record = await readRecord(backend, submitId);
  if (!record) throw new JimengChainError("台账里已没有这次提交", "other");
  if (record.status.toLowerCase() === "canceled") throw new JimengChainError(GIVEN_UP, "canceled");
  const nodeId = str(record.nodeId) ?? "";
  const { projectId } = record;
  if (upscale) return runUpscale(backend, { submitId, nodeId, projectId, choice: upscale, creditCeiling: ceiling, budgetSecs });
  const submission = { submitId, nodeId, projectId, nodeType: str(record.nodeType) ?? "", title: str(record.title) ?? "" };
  return approveAndRun(backend, submission, ceiling, budgetSecs);
}
