import { describe, expect, it, vi } from "vitest";
import { connectPush } from "./push";
import {
  addSubmittedTask,
  NO_IMAGE_HOST,
  readLocalFiles,
  checkedImageHost,
  rememberLocalFile,
  skillAssetUrl,
  skillSubmission,
  uploadReferenceImages,
} from "./skill-records";
import { RATE_LIMITED, SkillTaskFollower, type FollowEnd, type SkillTask } from "./task-follower";
import { quietFakeTimers } from "../../shared/quiet-fake-timers";

quietFakeTimers();

// A relay whose answers to skill_status are scripted one by one (a string rejects); the times of the calls
// are recorded.
function scripted(answers: Array<string | Record<string, unknown>>) {
  const times: number[] = [];
  const ends: FollowEnd[] = [];
  const seen: SkillTask[] = [];
  const reloadTasks = vi.fn(async () => undefined);
  const start = Date.now();
  const follower = new SkillTaskFollower({
    status: async () => {
      times.push(Date.now() - start);
      const answer = answers.shift() ?? { status: "running" };
      if (typeof answer === "string") throw answer;
      return answer;
    },
    reloadTasks,
    onTask: (task) => seen.push(task),
    onEnd: (end) => ends.push(end),
  });
  return { follower, times, ends, seen, reloadTasks };
}

describe("following a skill task", () => {
  it("polls every 4 s, and every 30 s while push is on", async () => {
    const { follower, times } = scripted([]);
    follower.follow("t1");
    await vi.advanceTimersByTimeAsync(12_000);
    expect(times).toEqual([0, 4_000, 8_000, 12_000]);
    follower.setPush(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(times.slice(4)).toEqual([42_000, 72_000]);
    follower.setPush(false);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(times.slice(6)).toEqual([76_000]);
    follower.stop();
  });

  it("asks at once on a push", async () => {
    const { follower, times } = scripted([]);
    follower.setPush(true);
    follower.follow("t1");
    await vi.advanceTimersByTimeAsync(5_000);
    follower.refreshNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(times).toEqual([0, 5_000]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(times).toEqual([0, 5_000, 35_000]);
    follower.stop();
  });

  it("backs off 8, 16, 32 and 60 s on rate limiting and gives up at the fifth", async () => {
    const { follower, times, ends } = scripted(["HTTP 429", "Rate Limit exceeded", "限流中", "429", "429"]);
    follower.follow("t1");
    await vi.advanceTimersByTimeAsync(200_000);
    expect(times).toEqual([0, 8_000, 24_000, 56_000, 116_000]);
    expect(ends).toEqual([{ kind: "rateLimited", message: RATE_LIMITED }]);
  });

  it("starts the back-off over after a success", async () => {
    const { follower, times, ends } = scripted(["429", "429", { status: "running" }, "429", { status: "done" }]);
    follower.follow("t1");
    await vi.advanceTimersByTimeAsync(100_000);
    // 0 → 8 s → +16 s = 24 s (success) → +4 s = 28 s (limited) → +8 s = 36 s.
    expect(times).toEqual([0, 8_000, 24_000, 28_000, 36_000]);
    expect(ends[0].kind).toBe("finished");
  });

  it.each(["done", "failed", "cancelled"])("stops at %s and reloads the task list", async (status) => {
    const { follower, times, ends, reloadTasks } = scripted([{ status: "running", progress: 40 }, { data: { status, progress: 100 } }]);
    follower.follow("t1");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(times).toEqual([0, 4_000]);
    expect(ends).toEqual([{ kind: "finished", task: expect.objectContaining({ taskId: "t1", status, progress: 100 }) }]);
    expect(reloadTasks).toHaveBeenCalledOnce();
  });

  it("waits for the user when the task is waiting, without reloading", async () => {
    const { follower, times, ends, reloadTasks } = scripted([{ status: "waiting" }]);
    follower.follow("t1");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(times).toEqual([0]);
    expect(ends[0].kind).toBe("waiting");
    expect(reloadTasks).not.toHaveBeenCalled();
  });

  it("stops and shows any other failure", async () => {
    const { follower, times, ends } = scripted(["task not found"]);
    follower.follow("t1");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(times).toEqual([0]);
    expect(ends).toEqual([{ kind: "error", message: "task not found" }]);
  });
});

describe("push", () => {
  function relay(overrides: Partial<Parameters<typeof connectPush>[0]> = {}) {
    let endStream: () => void = () => undefined;
    const handlers: Array<(payload: unknown) => void> = [];
    const unlisten = vi.fn();
    const deps = {
      protocol: vi.fn(async () => ({ push: true })),
      ticket: vi.fn(async () => ({ enabled: true, ticket: "tk" })),
      listen: vi.fn(async (_event: string, handler: (payload: unknown) => void) => {
        handlers.push(handler);
        return unlisten;
      }),
      openStream: vi.fn(() => new Promise<unknown>((resolve) => (endStream = () => resolve(null)))),
      ...overrides,
    };
    return { deps, handlers, unlisten, end: () => endStream() };
  }

  it("is on while the stream runs, passes payloads on, and goes off when the stream ends", async () => {
    const { deps, handlers, unlisten, end } = relay();
    const states: boolean[] = [];
    const payloads: unknown[] = [];
    const connection = connectPush(deps, (p) => payloads.push(p), (on) => states.push(on));
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.listen).toHaveBeenCalledWith("relay://push", expect.any(Function));
    expect(deps.openStream).toHaveBeenCalledWith("tk");
    handlers[0]({ task_id: "t1" });
    expect(payloads).toEqual([{ task_id: "t1" }]);
    end();
    await connection.done;
    expect(states).toEqual([true, false]);
    expect(unlisten).toHaveBeenCalled();
  });

  it("stays on the page's word when the page stopped it", async () => {
    const { deps, end } = relay();
    const states: boolean[] = [];
    const connection = connectPush(deps, () => undefined, (on) => states.push(on));
    await vi.advanceTimersByTimeAsync(0);
    connection.stop();
    end();
    await connection.done;
    expect(states).toEqual([true]);
  });

  it.each([
    ["no push in the protocol", { protocol: async () => ({ push: false }) }],
    ["a ticket refused", { ticket: async () => ({ enabled: false }) }],
    ["an empty ticket", { ticket: async () => ({ enabled: true, ticket: "" }) }],
    ["a failing protocol call", { protocol: async () => Promise.reject("relay server not available") }],
  ])("never opens the stream with %s", async (_name, overrides) => {
    const { deps } = relay(overrides);
    const states: boolean[] = [];
    await connectPush(deps, () => undefined, (on) => states.push(on)).done;
    expect(deps.openStream).not.toHaveBeenCalled();
    expect(states.includes(true)).toBe(false);
  });
});

describe("skill records", () => {
  it("moves skill assets onto the relay's scheme and host, leaving other addresses alone", () => {
    const relayBase = "http://127.0.0.1:8787";
    expect(skillAssetUrl("https://cdn.example.com/api/relay/public/skill-asset/a/b.png?x=1", relayBase)).toBe(
      "http://127.0.0.1:8787/api/relay/public/skill-asset/a/b.png?x=1",
    );
    expect(skillAssetUrl("/api/relay/public/skill-asset/c.png", "https://relay.example.org")).toBe(
      "https://relay.example.org/api/relay/public/skill-asset/c.png",
    );
    expect(skillAssetUrl("https://img.example.com/other.png", relayBase)).toBe("https://img.example.com/other.png");
  });

  it("shows a new task as queued at progress 0 and keeps the newest 20", () => {
    let tasks: SkillTask[] = [];
    for (let i = 1; i <= 25; i += 1) tasks = addSubmittedTask(tasks, `t${i}`, { skill: "s" });
    expect(tasks).toHaveLength(20);
    expect(tasks[0]).toEqual({ skill: "s", taskId: "t25", status: "queued", progress: 0 });
    expect(tasks.at(-1)?.taskId).toBe("t6");
  });

  it("keeps local file records per skill under skill-local- keys", () => {
    const data = new Map<string, string>();
    const storage = { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
    rememberLocalFile(storage, "poster", { name: "a.png", url: "https://h/a", size: 3, addedAt: 1 });
    rememberLocalFile(storage, "poster", { name: "a2.png", url: "https://h/a", size: 4, addedAt: 2 });
    expect([...data.keys()]).toEqual(["skill-local-poster"]);
    expect(readLocalFiles(storage, "poster")).toEqual([{ name: "a2.png", url: "https://h/a", size: 4, addedAt: 2 }]);
    expect(readLocalFiles(storage, "other")).toEqual([]);
  });

  it("uploads reference images as multipart to the image host, and refuses without one", async () => {
    const fetcher = vi.fn(async (_url: string | URL | Request, init?: RequestInit) => {
      expect((init?.body as FormData).get("file")).toBeInstanceOf(Blob);
      return new Response(JSON.stringify({ url: "https://img.example/1.png" }));
    });
    const image = new Blob(["png"], { type: "image/png" });
    expect(await uploadReferenceImages("http://127.0.0.1:9/upload", [image], fetcher as typeof fetch)).toEqual([
      "https://img.example/1.png",
    ]);
    expect(fetcher).toHaveBeenCalledWith("http://127.0.0.1:9/upload", expect.objectContaining({ method: "POST" }));

    fetcher.mockClear();
    await expect(uploadReferenceImages("  ", [image], fetcher as typeof fetch)).rejects.toThrow(NO_IMAGE_HOST);
    expect(fetcher).not.toHaveBeenCalled();
    expect(await uploadReferenceImages("", [], fetcher as typeof fetch)).toEqual([]);

    const badReply = vi.fn(async () => new Response("{}"));
    await expect(uploadReferenceImages("http://h/u", [image], badReply as typeof fetch)).rejects.toThrow("图床没有返回图片地址");
  });
});

describe("a skill's submission", () => {
  const form = { skill: "storyboard-pack", mode: "auto", intent: { prompt: "雨夜" }, imageModel: "", llmModel: "", projectId: null, referenceImages: [] };
  it.each([
    ["nothing chosen", {}, {}],
    ["both models chosen", { imageModel: "demo/image-v1", llmModel: "demo/text-v1" }, { imageModel: "demo/image-v1", llmModel: "demo/text-v1" }],
    ["the text model alone", { llmModel: "demo/text-v1" }, { llmModel: "demo/text-v1" }],
    ["a project and pictures", { projectId: "p1", referenceImages: ["https://host/images/1"] }, { projectId: "p1", referenceImages: ["https://host/images/1"] }],
  ])("carries what was chosen, and only that: %s", (_what, chosen, keys) => {
    expect(skillSubmission({ ...form, ...chosen })).toEqual({ skill: "storyboard-pack", mode: "auto", intent: { prompt: "雨夜" }, ...keys });
  });

  it.each([
    ["  ", ""],
    [" https://img.example.com/upload ", "https://img.example.com/upload"],
    ["http://127.0.0.1:9000/upload", "http://127.0.0.1:9000/upload"],
  ])("keeps the image host %j as %j", (typed, kept) => {
    expect(checkedImageHost(typed)).toBe(kept);
  });

  it.each(["img.example.com/upload", "ftp://img.example.com", "file:///tmp/x"])("refuses %j as an image host", (typed) => {
    expect(() => checkedImageHost(typed)).toThrow(/http:\/\/ 或 https:\/\//);
  });
});

describe("skill replies", async () => {
  const { readSkills, readFields, submittedTaskId, readTasks, readScenes, readArtifacts } = await import("./skill-replies");
  it("reads skills, forms, task ids and task lists in their usual shapes", () => {
    expect(readSkills({ data: [{ name: "poster", title: "海报" }, "comic"] })).toEqual([
      { id: "poster", title: "海报" },
      { id: "comic", title: "comic" },
    ]);
    expect(readFields({ fields: [{ key: "topic", label: "主题", type: "textarea" }] })).toEqual([
      { name: "topic", label: "主题", multiline: true },
    ]);
    expect(readFields({})).toEqual([{ name: "prompt", label: "prompt", multiline: true }]);
    expect(submittedTaskId({ data: { task_id: 42 } })).toBe("42");
    expect(() => submittedTaskId({ ok: true })).toThrow(/no task id/);
    expect(readTasks({ data: { tasks: [{ id: "a", status: "done", progress: "100" }] }})).toEqual([
      { id: "a", taskId: "a", status: "done", progress: 100 },
    ]);
  });

  it("reads a skill's scenes and a task's artifacts, leaving out entries without a name or content", () => {
    expect(readScenes({ data: { scenes: [{ id: "s1", name: "雨夜", description: "夜景", intent: { topic: "雨", count: 4, bad: {} } }, {}, "晨光"] } })).toEqual([
      { id: "s1", title: "雨夜", description: "夜景", intent: { topic: "雨", count: "4" } },
      { id: "晨光", title: "晨光", description: "", intent: {} },
    ]);
    expect(readArtifacts({ artifacts: [{ name: "封面", type: "image", url: "https://r/a.png" }, { title: "脚本", content: "第一场" }, { name: "空" }, "https://r/b/c.mp4"] })).toEqual([
      { name: "封面", kind: "image", url: "https://r/a.png", content: null },
      { name: "脚本", kind: "text", url: null, content: "第一场" },
      { name: "c.mp4", kind: "file", url: "https://r/b/c.mp4", content: null },
    ]);
    expect(readArtifacts({ task_id: "t1" })).toEqual([]);
  });
});
