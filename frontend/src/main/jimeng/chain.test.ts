import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CANCELLED_BY_USER, JimengChainError, resumeSubmission, runJimengChain, submissionsToResume } from "./chain";
import { backend, tagged } from "./scripted-backend";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const request = { projectId: "p1", kind: "image", title: "t", nodeType: "imageNode" };

describe("the Jimeng chain", () => {
  it("runs create → quote → prepare → confirm → run → wait → download → update", async () => {
    const { api, calls } = backend();
    const accept = vi.fn(async () => true);
    const result = await runJimengChain(request, { backend: api, acceptPrices: accept });
    expect(calls.map((c) => (c[0] === "ledger" ? `ledger:${c[1]}` : c[0]))).toEqual([
      "nodeCreate", "quote", "ledger:prepare", "confirm", "run", "wait", "download", "download", "ledger:update",
    ]);
    expect(accept).toHaveBeenCalledWith(expect.objectContaining({ total: 12 }));
    expect(calls[3][1]).toEqual({ projectId: "p1", nodeIds: ["n1"], creditCeiling: 12, submitIds: ["s1"] });
    expect(calls[4][1]).toEqual({ submitId: "s1", nodeId: "n1", projectId: "p1", creditToken: "tok", nodeType: "imageNode", title: "t" });
    expect(calls.at(-1)).toEqual(["ledger", "update", { submitId: "s1", status: "succeeded", resourceIds: ["r1", "r2"] }]);
    expect(result).toMatchObject({ nodeId: "n1", submitId: "s1", resourceIds: ["r1", "r2"] });
  });

  it("ends with nothing submitted when the user refuses the price", async () => {
    const { api, calls } = backend();
    await expect(runJimengChain(request, { backend: api, acceptPrices: async () => false })).rejects.toThrow(CANCELLED_BY_USER);
    expect(calls.map((c) => c[0])).toEqual(["nodeCreate", "quote"]);
  });

  it("stops at an item error of the quote", async () => {
    const { api, calls } = backend({ quote: [{ items: [{ nodeId: "n1", error: "模型不可用" }] }] });
    await expect(runJimengChain(request, { backend: api, acceptPrices: async () => true })).rejects.toThrow("模型不可用");
    expect(calls).toHaveLength(2);
  });

  it("waits in slices of min(120, max(5, seconds left)) within the budget, looping on recoverable failures", async () => {
    const slices: number[] = [];
    const slow = (args: unknown) => {
      const { timeoutSecs } = args as { timeoutSecs: number };
      slices.push(timeoutSecs);
      vi.setSystemTime(Date.now() + timeoutSecs * 1000);
      return { status: "running" };
    };
    const recoverable = (args: unknown) => {
      slow(args);
      return tagged({ kind: "recoverable", message: "还在跑", submitId: "s1" });
    };
    const { api } = backend({ wait: [slow, slow, recoverable, slow] });
    const outcome = runJimengChain({ ...request, budgetSecs: 250 }, { backend: api, acceptPrices: async () => true }).catch((e) => e);
    await vi.runAllTimersAsync();
    const error = await outcome;
    expect(slices).toEqual([120, 120, 10]);
    expect(error).toBeInstanceOf(JimengChainError);
    expect(error.kind).toBe("recoverable");

    // The budget is at least 30 s, and the last slice at least 5 s.
    slices.length = 0;
    const takes28s = (args: unknown) => {
      slices.push((args as { timeoutSecs: number }).timeoutSecs);
      vi.setSystemTime(Date.now() + 28_000);
      return { status: "running" };
    };
    const short = backend({ wait: [takes28s] });
    await runJimengChain({ ...request, budgetSecs: 1 }, { backend: short.api, acceptPrices: async () => true }).catch(() => undefined);
    expect(slices).toEqual([30, 5]);
  });

  it("reports the higher minimum ceiling when the run waits for approval, and downloads nothing", async () => {
    const { api, calls } = backend({ run: [tagged({ kind: "pendingApproval", message: "额度不足", minimumCreditCeiling: 40, nodeIds: ["n1"], submitIds: ["s1"] })] });
    const error = await runJimengChain(request, { backend: api, acceptPrices: async () => true }).catch((e) => e);
    expect(error).toMatchObject({ kind: "pendingApproval", minimumCreditCeiling: 40 });
    expect(error.message).toContain("40");
    expect(calls.map((c) => c[0])).not.toContain("wait");
  });

  it("ends with an error when the operation fails", async () => {
    const { api, calls } = backend({ wait: [{ nodes: [{ status: "done" }, { status: "failed" }] }] });
    await expect(runJimengChain(request, { backend: api, acceptPrices: async () => true })).rejects.toThrow();
    expect(calls.map((c) => c[0])).not.toContain("download");
  });
});

describe("resuming submissions", () => {
  it("picks unfinished statuses in any letter case that canvas nodes still wait for", () => {
    const ledger = {
      records: [
        { submitId: "a", status: "SUBMITTED", projectId: "p" },
        { submitId: "b", status: "PendingApproval", projectId: "p" },
        { submitId: "c", status: "succeeded", projectId: "p" },
        { submitId: "d", status: "recoverable", projectId: "p" },
        { submitId: "e", status: "Prepared", projectId: "p" },
        { submitId: "f", status: "confirmed", projectId: "p" },
      ],
    };
    const waiting = new Set(["a", "b", "c", "e", "f"]);
    expect(submissionsToResume(ledger, waiting).map((r) => r.submitId)).toEqual(["a", "b", "e", "f"]);
  });

  it("waits, downloads and marks a resumed submission succeeded", async () => {
    const { api, calls } = backend({ wait: [{ status: "success", resources: [{ resourceId: "r9" }] }] });
    const done = await resumeSubmission(api, { submitId: "s7", status: "submitted", projectId: "p" });
    expect(done.resourceIds).toEqual(["r9"]);
    expect(calls.map((c) => c[0])).toEqual(["wait", "download", "ledger"]);
  });
});
