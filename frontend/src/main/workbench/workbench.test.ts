import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeFramework, removeFakeFramework } from "../../api/fake-framework";
import type { MwJobRecord } from "../../api/project-store";
import { loadJobs, newJob, runJob, saveJob, savePlan, newPlan, loadPlans } from "./workbench";

beforeEach(() => {
  for (const level of ["info", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeFramework();
});

// A project store that keeps what it is given, as the back end does.
function store(answers: Record<string, unknown> = {}) {
  const jobs = new Map<string, MwJobRecord>();
  const plans = new Map<string, Record<string, unknown>>();
  const framework = installFakeFramework((cmd, args) => {
    if (cmd === "upsert_mw_job") return void jobs.set((args.job as MwJobRecord).id, args.job as MwJobRecord);
    if (cmd === "upsert_mw_plan") return void plans.set((args.plan as { id: string }).id, args.plan as Record<string, unknown>);
    if (cmd === "list_mw_jobs") return [...jobs.values()];
    if (cmd === "list_mw_plans") return [...plans.values()];
    if (cmd in answers) {
      const answer = answers[cmd];
      return answer instanceof Error ? Promise.reject(answer.message) : answer;
    }
    return null;
  });
  return { jobs, plans, framework };
}

describe("model workbench", () => {
  it("sets updatedAt on every save, keeps the whole job in dataJson and lists the newest first", async () => {
    const { jobs } = store();
    const older = await saveJob(newJob("p1", { mode: "image", name: "海报", model: "m1", prompt: "雨夜" }, null, 1), 100);
    const newer = await saveJob(newJob("p1", { mode: "text", name: "台词", model: "m2", prompt: "对白" }, "plan-1", 1), 200);
    expect(jobs.get(older.id)!.updatedAt).toBe(100);
    expect(JSON.parse(jobs.get(newer.id)!.dataJson)).toMatchObject({ prompt: "对白", planId: "plan-1", updatedAt: 200 });

    await saveJob(older, 300); // saving unchanged content still counts as the newest update
    expect((await loadJobs("p1")).map((job) => [job.name, job.updatedAt])).toEqual([
      ["海报", 300],
      ["台词", 200],
    ]);
  });

  it("plans read back with their fields, newest first", async () => {
    store();
    await savePlan(newPlan("p1", { mode: "video", name: "A", model: "v", prompt: "p", notes: "n" }, 1), 50);
    await savePlan(newPlan("p1", { mode: "text", name: "B", model: "t", prompt: "q", notes: "" }, 1), 60);
    expect((await loadPlans("p1")).map((plan) => [plan.name, plan.mode, plan.notes])).toEqual([
      ["B", "text", ""],
      ["A", "video", "n"],
    ]);
  });

  it("runs a job and saves each state; a failure is kept on the job", async () => {
    const { jobs } = store({ generate_text: "第一场", generate_image: new Error("quota used up") });
    const seen: string[] = [];
    const text = await runJob(newJob("p1", { mode: "text", name: "t", model: "m", prompt: "写" }, null, 1), (job) => seen.push(job.status));
    expect(seen).toEqual(["running", "succeeded"]);
    expect(text.result).toBe("第一场");
    const image = await runJob(newJob("p1", { mode: "image", name: "i", model: "m", prompt: "画" }, null, 1), () => undefined);
    expect(image).toMatchObject({ status: "failed", error: "quota used up" });
    expect(jobs.get(image.id)!.status).toBe("failed");
  });

  it("a video job waits on its task", async () => {
    store({ generate_video: { video_url: "", task_id: "t1" } });
    const video = await runJob(newJob("p1", { mode: "video", name: "v", model: "volc/seedance", prompt: "跑" }, null, 1), () => undefined);
    expect(video).toMatchObject({ status: "submitted", taskId: "t1", result: null });
  });
});
