import { describe, expect, it } from "vitest";
import type { GenerateImageRequest } from "../../api/generation";
import { defaultSettings, shotPrompt, type ShotOutline } from "./modes";
import { newJob } from "./plans";
import { jobFromRecord, jobRecord, type WorkbenchJob } from "./records";
import { WorkbenchRunner } from "./runner";

const place = { projectRoot: null, projectId: "p1" };

function job(name: string, shotNames: string[], picturesPerShot = 1): WorkbenchJob {
  const settings = { ...defaultSettings("ecom"), garments: [{ imageUrl: "/p/images/coat.png" }], picturesPerShot, imageModel: "tarnis/image-1" };
  const shots: ShotOutline[] = shotNames.map((shotName, i) => ({ id: `${name}-s${i + 1}`, name: shotName, description: `${shotName}的画面` }));
  let n = 0;
  return newJob("p1", { mode: "ecom", name, settings, shots, planId: null }, 1, () => `${name}-${++n}`);
}

interface Held {
  request: GenerateImageRequest;
  resolve: (url: string) => void;
  reject: (error: Error) => void;
}

// A runner whose generation answers when the test says, and whose saves are kept as the store keeps them.
function harness({ failSaves = false } = {}) {
  const waiting: Held[] = [];
  const requests: GenerateImageRequest[] = [];
  const saves: WorkbenchJob[] = [];
  const saveFailures: string[] = [];
  let clock = 100;
  let ids = 0;
  const runner = new WorkbenchRunner({
    generate: (request) =>
      new Promise((resolve, reject) => {
        requests.push(request);
        waiting.push({ request, resolve, reject });
      }),
    store: async (source) => ({ imageUrl: `/p/images/${source.split("/").pop()}`, previewImageUrl: "" }),
    save: async (saved, now) => {
      if (failSaves) throw new Error("Failed to upsert mw_job: disk I/O error");
      saves.push(JSON.parse(jobRecord(saved, now).dataJson) as WorkbenchJob);
    },
    now: () => ++clock,
    newId: () => `picture-${++ids}`,
  });
  runner.subscribe({ changed: () => undefined, saveFailed: (_job, error) => saveFailures.push(error) });
  // Settles once a generation has been asked and waits for its answer.
  const asked = async () => {
    for (let tries = 0; waiting.length === 0; tries++) {
      if (tries > 100) throw new Error("no generation is waiting");
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  };
  // Answers the oldest waiting generation once it has been asked.
  const answer = async (outcome: string | Error) => {
    await asked();
    const held = waiting.shift()!;
    if (outcome instanceof Error) held.reject(outcome);
    else held.resolve(`http://relay/media/${outcome}.png`);
  };
  const last = (id: string) => saves.filter((saved) => saved.id === id).at(-1)!;
  return { runner, requests, saves, saveFailures, asked, answer, last, waiting };
}

describe("workbench runner", () => {
  it("runs the shots one after another and saves the job after each picture, ending completed", async () => {
    const h = harness();
    const batch = job("上新", ["正面全身", "侧面"], 2);
    await h.runner.start(batch, place);
    for (const picture of ["a", "b", "c", "d"]) await h.answer(picture);
    await h.runner.whenIdle();

    const saved = h.last(batch.id);
    expect(saved.status).toBe("completed");
    expect(saved.shots.map((shot) => [shot.status, shot.pictures.map((p) => p.imageUrl)])).toEqual([
      ["done", ["/p/images/a.png", "/p/images/b.png"]],
      ["done", ["/p/images/c.png", "/p/images/d.png"]],
    ]);
    // Each picture was saved as soon as it was kept: the pictures done grow one save at a time.
    const counts = h.saves.map((each) => each.shots.reduce((sum, shot) => sum + shot.pictures.length, 0));
    expect([...new Set(counts)]).toEqual([0, 1, 2, 3, 4]);
    expect(h.saves.map((each) => each.status).slice(0, 2)).toEqual(["queued", "generating"]);
    expect(h.requests[2]).toEqual({
      prompt: shotPrompt("ecom", batch.settings, batch.shots[1]),
      model: "tarnis/image-1",
      size: "768x1024",
      aspect_ratio: "3:4",
      reference_images: ["/p/images/coat.png"],
    });
    expect(h.runner.holds(batch.id)).toBe(false);
  });

  it("keeps a failed shot's reason, fails the job only when every shot failed, and runs the failed shot again alone", async () => {
    const h = harness();
    const partly = job("部分", ["正面", "背面"]);
    await h.runner.start(partly, place);
    await h.answer("a");
    await h.answer(new Error("[402] 余额不足"));
    await h.runner.whenIdle();
    const ended = h.last(partly.id);
    expect(ended.status).toBe("completed");
    expect(ended.shots[1]).toMatchObject({ status: "failed", error: "[402] 余额不足", pictures: [] });

    await h.runner.start(ended, place, [ended.shots[1].id]);
    await h.answer("b");
    await h.runner.whenIdle();
    expect(h.last(partly.id).shots.map((shot) => shot.status)).toEqual(["done", "done"]);
    expect(h.requests).toHaveLength(3);

    const none = job("全败", ["正面"]);
    await h.runner.start(none, place);
    await h.answer(new Error("请先登录账号以使用图片生成。Image generation requires login."));
    await h.runner.whenIdle();
    expect(h.last(none.id).status).toBe("failed");
  });

  it("runs queued jobs one at a time; a cancel stops after the shot in flight, or takes a waiting job out at once", async () => {
    const h = harness();
    const first = job("第一", ["正面", "侧面", "背面"]);
    const second = job("第二", ["正面"]);
    await h.runner.start(first, place);
    await h.runner.start(second, place);
    expect(h.last(second.id).status).toBe("queued");
    await h.answer("a");
    // The second shot is in flight when the cancel comes; it is finished and kept, the third never runs.
    await h.asked();
    await h.runner.cancel(first.id);
    expect(h.runner.isCanceling(first.id)).toBe(true);
    await h.runner.cancel(second.id);
    expect(h.last(second.id).status).toBe("canceled");
    await h.answer("b");
    await h.runner.whenIdle();

    const canceled = h.last(first.id);
    expect(canceled.status).toBe("canceled");
    expect(canceled.shots.map((shot) => [shot.status, shot.pictures.length])).toEqual([
      ["done", 1],
      ["done", 1],
      ["pending", 0],
    ]);
    expect(h.requests.map((request) => request.prompt.split("镜头：")[1])).toEqual(["正面——正面的画面。", "侧面——侧面的画面。"]);
    expect(h.waiting).toHaveLength(0);
  });

  it("resumes a job a closed program left generating with only what it is missing", async () => {
    const h = harness();
    const left = job("中断", ["正面", "侧面", "背面"], 2);
    left.status = "generating";
    left.shots[0] = { ...left.shots[0], status: "done", pictures: [1, 2].map((i) => ({ id: `k${i}`, imageUrl: `/k${i}.png`, previewImageUrl: "", source: "", createdAt: 1 })) };
    left.shots[1] = { ...left.shots[1], status: "generating", pictures: [{ id: "k3", imageUrl: "/k3.png", previewImageUrl: "", source: "", createdAt: 1 }] };
    const read = jobFromRecord(jobRecord(left, 50));
    if (read.kind !== "job") throw new Error("not rebuilt");
    expect(read.job.status).toBe("interrupted");

    await h.runner.start(read.job, place);
    for (const picture of ["c", "d", "e"]) await h.answer(picture);
    await h.runner.whenIdle();
    // One picture for the second shot, two for the third; the first is never asked again.
    expect(h.requests.map((request) => request.prompt.split("镜头：")[1])).toEqual(["侧面——侧面的画面。", "背面——背面的画面。", "背面——背面的画面。"]);
    expect(h.last(left.id).status).toBe("completed");
    expect(h.last(left.id).shots[0].pictures.map((p) => p.imageUrl)).toEqual(["/k1.png", "/k2.png"]);
  });

  it("goes on when a save fails, and says so", async () => {
    const h = harness({ failSaves: true });
    const batch = job("存不上", ["正面"]);
    await h.runner.start(batch, place);
    await h.answer("a");
    await h.runner.whenIdle();
    expect(h.requests).toHaveLength(1);
    expect(h.saveFailures.length).toBeGreaterThan(0);
    expect(h.saveFailures[0]).toBe("Failed to upsert mw_job: disk I/O error");
  });
});
