import { describe, expect, it, vi } from "vitest";
import { ALREADY_ENDED, CANCELLED_BY_USER, GIVEN_UP, JimengChainError, approveAndRun, collect, giveUpSubmission, runJimengChain } from "./chain";
import { resumeSubmission, submissionsToResume } from "./ledger";
import { quietFakeTimers } from "../../shared/quiet-fake-timers";
import { backend, tagged } from "./scripted-backend";

quietFakeTimers();

const request = { projectId: "p1", kind: "image", title: "t", nodeType: "imageNode" };

describe("the Jimeng chain", () => {
  it("runs create → quote → prepare → confirm → run → submitted → wait → download → succeeded", async () => {
    const { api, calls } = backend();
    const accept = vi.fn(async () => true);
    const result = await runJimengChain(request, { backend: api, acceptPrices: accept });
    expect(calls.map((c) => (c[0] === "ledger" ? `ledger:${c[1]}` : c[0]))).toEqual([
      "nodeCreate", "quote", "ledger:prepare", "confirm", "run", "ledger:update", "wait", "download", "download", "ledger:update",
    ]);
    // The price names the node by the title it was made with.
    expect(accept).toHaveBeenCalledWith(expect.objectContaining({ total: 12, items: [{ nodeId: "n1", title: "t", price: 12 }] }));
    expect(calls[3][1]).toEqual({ projectId: "p1", nodeIds: ["n1"], creditCeiling: 12, submitIds: ["s1"] });
    expect(calls[4][1]).toEqual({ submitId: "s1", nodeId: "n1", projectId: "p1", creditToken: "tok", nodeType: "imageNode", title: "t" });
    expect(calls[5]).toEqual(["ledger", "update", { submitId: "s1", status: "submitted" }]);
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
    expect(calls.at(-1)).toEqual(["ledger", "update", { submitId: "s1", status: "pendingApproval" }]);
  });

  it("stops waiting for a submission the user gives up, and calls nothing more for it", async () => {
    let started!: () => void;
    const waiting = new Promise<void>((resolve) => (started = resolve));
    const { api, calls } = backend({ ledger: [{ record: { submitId: "s-gone" } }], wait: [() => (started(), new Promise(() => undefined))] });
    const outcome = runJimengChain(request, { backend: api, acceptPrices: async () => true }).catch((e) => e);
    await waiting;
    await giveUpSubmission(api, "s-gone");
    expect(await outcome).toMatchObject({ kind: "canceled", message: GIVEN_UP });
    expect(calls.filter((c) => c[0] === "ledger").at(-1)).toEqual(["ledger", "update", { submitId: "s-gone", status: "canceled" }]);
    expect(calls.map((c) => c[0])).not.toContain("download");
    const again = { submitId: "s-gone", nodeId: "n1", projectId: "p1", nodeType: "image", title: "t" };
    await expect(approveAndRun(api, again, 5)).rejects.toMatchObject({ kind: "canceled" });
    expect(calls.filter((c) => c[0] === "confirm")).toHaveLength(1);
  });

  it("does not give up a submission the ledger shows ended, whose result stands", async () => {
    for (const status of ["succeeded", "Failed"]) {
      const { api, calls } = backend({ ledgerList: [{ submitId: "s-done", status }] });
      await expect(giveUpSubmission(api, "s-done")).rejects.toMatchObject({ message: ALREADY_ENDED });
      expect(calls, status).toEqual([["ledger", "get", { submitId: "s-done" }]]);
    }
    const done = backend({ ledgerList: [{ submitId: "s-done", status: "succeeded" }] });
    await expect(collect(done.api, "s-done", "p1", { status: "succeeded", resourceIds: ["r1"] })).resolves.toMatchObject({ resourceIds: ["r1"] });
  });

  it("keeps a submission that could not be marked given up", async () => {
    const { api } = backend();
    const refusing = { ...api, ledger: async () => Promise.reject(JSON.stringify({ kind: "other", code: -1, message: "台账更新失败: disk" })) };
    await expect(giveUpSubmission(refusing, "s-keep")).rejects.toContain("台账更新失败");
    const still = backend({ wait: [{ status: "succeeded", resourceIds: [] }] });
    await expect(runJimengChain(request, { backend: { ...still.api, ledger: async (action) => (action === "prepare" ? { record: { submitId: "s-keep" } } : {}) }, acceptPrices: async () => true })).resolves.toMatchObject({ submitId: "s-keep" });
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

  it.each([
    ["submitted", {}, ["ledger:get", "wait", "download", "ledger:update"], null],
    ["canceled", {}, ["ledger:get"], { kind: "canceled" }],
    ["failed", { lastError: "违规内容" }, ["ledger:get"], { kind: "other", message: "违规内容" }],
    ["pendingApproval", { creditConfirmation: { minimumCreditCeiling: 30 } }, ["ledger:get"], { kind: "pendingApproval", minimumCreditCeiling: 30 }],
    ["succeeded", { resourceIds: ["r3"] }, ["ledger:get", "download", "ledger:update"], null],
  ])("resumes a submission as its record now reads (%s)", async (status, fields, expected, failure) => {
    const { api, calls } = backend({
      wait: [{ status: "success", resources: [{ resourceId: "r9" }] }],
      ledgerGet: { s7: { submitId: "s7", status, projectId: "p", ...fields } },
    });
    const outcome = await resumeSubmission(api, { submitId: "s7", status: "submitted", projectId: "p" }).catch((e) => e);
    expect(calls.map((c) => (c[0] === "ledger" ? `ledger:${c[1]}` : c[0]))).toEqual(expected);
    if (failure) expect(outcome).toMatchObject(failure);
    else expect(outcome.resourceIds).toEqual(status === "succeeded" ? ["r3"] : ["r9"]);
  });

  it("leaves a submission the ledger no longer holds", async () => {
    const { api, calls } = backend();
    expect(await resumeSubmission(api, { submitId: "gone", status: "submitted", projectId: "p" })).toBeNull();
    expect(calls).toHaveLength(1);
  });
});
