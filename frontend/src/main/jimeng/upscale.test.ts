import { describe, expect, it } from "vitest";
import { approveSubmission } from "./ledger";
import { quietFakeTimers } from "../../shared/quiet-fake-timers";
import { backend, tagged } from "./scripted-backend";
import { runUpscale, upscaleOptions } from "./upscale";

quietFakeTimers();

const run = { submitId: "s1", nodeId: "jn-1", projectId: "c-1", choice: { mode: "pro", resolution: "4K", detail: 50 }, creditCeiling: 20 } as const;
const steps = (calls: Array<[string, ...unknown[]]>) => calls.map((c) => (c[0] === "ledger" ? `ledger:${c[1]}:${(c[2] as { status?: string }).status}` : c[0]));

describe("the Jimeng upscale", () => {
  it.each([
    [{ mode: "pro", resolution: "4K", detail: 50 }, { mode: "pro", resolution: "4K", detail: 50 }],
    [{ mode: "pro", resolution: "8K", detail: 0.4 }, { mode: "pro", resolution: "8K", detail: 1 }],
    [{ mode: "pro", detail: 140 }, { mode: "pro", detail: 100 }],
    [{ mode: "normal", resolution: "2K", detail: 30 }, { mode: "normal" }],
  ] as const)("sends %o as %o", (choice, sent) => {
    expect(upscaleOptions(choice)).toEqual(sent);
  });

  it("carries its submission and ceiling, and brings the result home", async () => {
    const { api, calls } = backend();
    const result = await runUpscale(api, run);
    expect(calls[0]).toEqual(["upscale", { nodeId: "jn-1", submitIds: ["s1"], mode: "pro", resolution: "4K", detail: 50, projectId: "c-1", creditCeiling: 20 }]);
    expect(steps(calls)).toEqual(["upscale", "ledger:update:submitted", "download", "ledger:update:succeeded"]);
    expect(result).toMatchObject({ submitId: "s1", resourceIds: ["u1"] });
  });

  it.each([
    ["its wait timed out", { kind: "recoverable", message: "等待超时", submitId: "s-named", errorCode: "wait_timeout" }, "s-named"],
    ["the tool's wait ran out", { kind: "recoverable", message: "仍在处理" }, "s1"],
  ])("is followed under its submission when %s, until it ends", async (_, error, followed) => {
    const { api, calls } = backend({
      upscale: [tagged(error)],
      status: [{ status: "running" }],
      wait: [{ status: "running" }, { nodes: [{ status: "done", resourceIds: ["u9"] }] }],
    });
    const result = await runUpscale(api, run);
    expect(steps(calls)).toEqual(["upscale", "ledger:update:submitted", "status", "wait", "wait", "download", "ledger:update:succeeded"]);
    for (const call of calls.filter((c) => c[0] === "status" || c[0] === "wait")) expect(call[1]).toMatchObject({ submitId: followed, projectId: "c-1" });
    expect(calls.at(-1)).toEqual(["ledger", "update", { submitId: "s1", status: "succeeded", resourceIds: ["u9"] }]);
    expect(result.resourceIds).toEqual(["u9"]);
  });

  it("ends at once when the status shows it over, and fails with the operation", async () => {
    const done = backend({ upscale: [tagged({ kind: "recoverable", message: "x", submitId: "s1" })], status: [{ status: "succeeded", resourceIds: ["u2"] }] });
    expect((await runUpscale(done.api, run)).resourceIds).toEqual(["u2"]);
    expect(done.calls.map((c) => c[0])).not.toContain("wait");

    const failed = backend({ upscale: [{ status: "failed", message: "图片太小" }] });
    await expect(runUpscale(failed.api, run)).rejects.toMatchObject({ kind: "other", message: "图片太小" });
    expect(failed.calls.map((c) => c[0])).not.toContain("download");
  });

  it("notes a stop for approval, and its approval asks again with the minimum", async () => {
    const { api, calls } = backend({
      upscale: [tagged({ kind: "pendingApproval", message: "额度不足", minimumCreditCeiling: 35, nodeIds: [], submitIds: [] }), { status: "succeeded", resourceIds: ["u3"] }],
      ledgerGet: { s1: { submitId: "s1", status: "pendingApproval", projectId: "c-1", nodeId: "jn-1" } },
    });
    await expect(runUpscale(api, run)).rejects.toMatchObject({ kind: "pendingApproval", minimumCreditCeiling: 35 });
    expect(calls.at(-1)).toEqual(["ledger", "update", { submitId: "s1", status: "pendingApproval" }]);

    calls.length = 0;
    const result = await approveSubmission(api, "s1", 35, run.choice);
    expect(calls[1]).toEqual(["upscale", expect.objectContaining({ nodeId: "jn-1", submitIds: ["s1"], creditCeiling: 35, mode: "pro" })]);
    expect(result.resourceIds).toEqual(["u3"]);
  });
});

describe("approving a generation that stopped for approval", () => {
  it("confirms the minimum and runs it again under the same submission", async () => {
    const { api, calls } = backend({
      ledgerGet: { s4: { submitId: "s4", status: "pendingApproval", projectId: "c-1", nodeId: "n4", nodeType: "image", title: "雪夜" } },
    });
    const result = await approveSubmission(api, "s4", 30);
    expect(calls.slice(0, 3)).toEqual([
      ["ledger", "get", { submitId: "s4" }],
      ["confirm", { projectId: "c-1", nodeIds: ["n4"], creditCeiling: 30, submitIds: ["s4"] }],
      ["run", { submitId: "s4", nodeId: "n4", projectId: "c-1", creditToken: "tok", nodeType: "image", title: "雪夜" }],
    ]);
    expect(result).toMatchObject({ submitId: "s4", resourceIds: ["r1", "r2"] });
  });
});
