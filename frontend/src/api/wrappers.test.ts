import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeFramework, removeFakeFramework } from "./fake-framework";
import { generateImage, generateVideo, getGenerateImageJob, setApiKey, submitGenerateImageJob } from "./generation";
import { GenerationError, loggable } from "./generation-call";
import * as projectStore from "./project-store";
import { DEVELOPMENT_RELAY_URL, getRelayServerUrl } from "./relay";
import {
  generateText,
  generateTextStream,
  getAvailableImageModels,
  getAvailableTextModels,
  getAvailableVideoModels,
  getDeviceCapabilities,
  getModelSwitches,
} from "./relay-ai";
import { listModels } from "./generation";
import { persistImageBinary, prepareNodeImageBinary } from "./image-processing";

let logged: string[] = [];
beforeEach(() => {
  logged = [];
  for (const level of ["info", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => void logged.push(parts.map(String).join(" ")));
  }
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeFramework();
});

async function failureOf(run: () => Promise<unknown>): Promise<GenerationError> {
  try {
    await run();
  } catch (error) {
    expect(error).toBeInstanceOf(GenerationError);
    return error as GenerationError;
  }
  throw new Error("expected a failure");
}

describe("generation replies", () => {
  const request = { prompt: "a cat", model: "m" };
  it.each([
    ["generate_text", 42, () => generateText(request), "Generation returned non-string payload"],
    ["generate_text", "", () => generateText(request), "Generation returned non-string payload"],
    ["generate_image", "", () => generateImage(request), "Generation returned empty image source"],
    ["generate_image", null, () => generateImage(request), "Generation returned empty image source"],
    ["generate_video", { video_url: "" }, () => generateVideo({ model: "v", prompt: "p" }), "Generation returned invalid payload"],
    ["generate_video", "t1", () => generateVideo({ model: "v", prompt: "p" }), "Generation returned invalid payload"],
    ["submit_generate_image_job", { job_id: "j", image_source: "" }, () => submitGenerateImageJob(request), "submit_generate_image_job returned invalid payload"],
    ["get_generate_image_job", { job_id: "j", status: 3 }, () => getGenerateImageJob("j"), "get_generate_image_job returned invalid payload"],
  ])("%s answering %j fails with its own text", async (cmd, reply, run, text) => {
    const framework = installFakeFramework(() => reply);
    const error = await failureOf(run);
    expect(error.message).toBe(text);
    expect(error.details).toBe(JSON.stringify(reply));
    expect(framework.calls[0][0]).toBe(cmd);
  });

  it("passes sound replies on", async () => {
    installFakeFramework((cmd) =>
      ({
        generate_text: "hello",
        generate_image: "data:image/png;base64,AAAA",
        generate_video: { video_url: "", task_id: "t1" },
        submit_generate_image_job: { job_id: null, image_source: "/img/1.png", record_error: "disk full" },
        get_generate_image_job: { job_id: "j", status: "running", result: null, error: null },
      })[cmd],
    );
    expect(await generateText(request)).toBe("hello");
    expect(await generateImage(request)).toBe("data:image/png;base64,AAAA");
    expect((await generateVideo({ model: "v", prompt: "p" })).task_id).toBe("t1");
    expect((await submitGenerateImageJob(request)).image_source).toBe("/img/1.png");
    expect((await getGenerateImageJob("j")).status).toBe("running");
  });

  it.each([
    ["message", { message: "quota used up", error: "x" }, "quota used up"],
    ["error", { error: "bad model" }, "bad model"],
    ["msg", { msg: "busy" }, "busy"],
    ["none of them", { code: 500 }, "Generation failed"],
    ["a JSON object sent as text", JSON.stringify({ msg: "relay says no" }), "relay says no"],
    ["plain text", "请先登录账号", "请先登录账号"],
  ])("a failure's message comes from %s", async (_name, failure, message) => {
    installFakeFramework(() => Promise.reject(failure));
    const error = await failureOf(() => generateImage(request));
    expect(error.message).toBe(message);
    expect(logged.some((line) => line.includes("generate_image failed after") && line.includes(message))).toBe(true);
  });

  it("cuts a failure's details to 2,000 characters", async () => {
    const failure = { message: "too long", body: "x".repeat(5_000) };
    installFakeFramework(() => Promise.reject(failure));
    const error = await failureOf(() => generateText(request));
    expect(error.details).toBe(JSON.stringify(failure).slice(0, 2_000));
  });
});

describe("generation logs", () => {
  const base64 = "A".repeat(96) + "B".repeat(500) + "C".repeat(24);

  it("cuts prompts to 240 characters and data URLs to their ends with the length", () => {
    const shown = loggable({
      prompt: "p".repeat(300),
      reference_images: [`data:image/png;base64,${base64}`, "data:image/png;base64,short"],
    }) as { prompt: string; reference_images: string[] };
    expect(shown.prompt).toBe(`${"p".repeat(240)}… [300 chars]`);
    expect(shown.reference_images[0]).toBe(`data:image/png;base64,${"A".repeat(96)}…${"C".repeat(24)} [620 chars]`);
    expect(shown.reference_images[1]).toBe("data:image/png;base64,short");
    // Counts whose names merely contain "token" are not secrets.
    expect(loggable({ max_tokens: 8192, request: { autodl_token: "t" } })).toEqual({ max_tokens: 8192, request: { autodl_token: "***" } });
  });

  it("never logs keys, tokens or session identifiers", async () => {
    installFakeFramework(() => ({ task_id: "t1", video_url: "" }));
    await generateVideo({
      model: "v",
      prompt: "p",
      volc_api_key: "volc-secret",
      autodl_token: "autodl-secret",
      extra_params: { apiKey: "key-secret", sessionId: "session-secret", nested: { session_id: "s-secret" } },
    });
    const request = logged.find((line) => line.includes("generate_video request"))!;
    expect(request).toBeDefined();
    expect(request).not.toMatch(/secret/);
    expect(request.match(/"\*\*\*"/g)).toHaveLength(5);
    expect(logged.some((line) => /generate_video done in \d+ ms/.test(line))).toBe(true);
  });
});

describe("outside the desktop container", () => {
  it.each([
    ["list_project_summaries", () => projectStore.listProjectSummaries(), []],
    ["list_mw_jobs", () => projectStore.listMwJobs("p"), []],
    ["import_project_from_directory", () => projectStore.importProjectFromDirectory("/r"), { imported: [], skipped: [] }],
    ["scan_storyboard_directory", () => projectStore.scanStoryboardDirectory("/s"), {}],
    ["read_text_file", () => projectStore.readTextFile("/a.md"), {}],
    ["get_project_record", () => projectStore.getProjectRecord("p"), undefined],
    ["upsert_mw_plan", () => projectStore.upsertMwPlan({} as never), undefined],
    ["delete_custom_project_directory", () => projectStore.deleteCustomProjectDirectory("/r", "p"), undefined],
  ])("the project command %s warns and answers %j", async (cmd, run, expected) => {
    expect(await run()).toEqual(expected);
    expect(logged).toEqual([expect.stringContaining(cmd)]);
  });

  it("AI commands refuse", async () => {
    await expect(generateText({ prompt: "x" })).rejects.toThrow(/not running in the desktop container/);
    await expect(generateImage({ prompt: "x" })).rejects.toThrow(/not running in the desktop container/);
  });

  it("model lists, switches, capabilities and the relay address have their defaults", async () => {
    expect(await getAvailableTextModels()).toEqual([]);
    expect(await getAvailableImageModels()).toEqual([]);
    expect(await listModels()).toEqual([]);
    expect(await getModelSwitches("image")).toEqual({ enabled: [], disabled: [] });
    expect(await getDeviceCapabilities()).toEqual({ comfyui_enabled: false });
    expect(await getRelayServerUrl()).toBe(DEVELOPMENT_RELAY_URL);
  });

  it("model lists and switches are empty also when the command fails", async () => {
    installFakeFramework(() => Promise.reject("relay down"));
    expect(await getAvailableVideoModels()).toEqual([]);
    expect(await listModels()).toEqual([]);
    expect(await getModelSwitches("video")).toEqual({ enabled: [], disabled: [] });
  });
});

describe("streamed text", () => {
  it("keeps only its own job's pieces, answers the final text and stops listening", async () => {
    let finish: (text: unknown) => void = () => undefined;
    const framework = installFakeFramework(() => new Promise((resolve) => (finish = resolve)));
    const pieces: string[] = [];
    const done = generateTextStream({ prompt: "tell" }, (_chunk, soFar) => pieces.push(soFar), "job-1");
    await vi.waitFor(() => expect(framework.calls).toHaveLength(1));
    expect(framework.calls[0]).toEqual(["generate_text_stream", { jobId: "job-1", request: { prompt: "tell" } }]);
    framework.emit("ai-text-chunk", { job_id: "job-1", chunk: "Once " });
    framework.emit("ai-text-chunk", { job_id: "job-2", chunk: "NOT MINE " });
    framework.emit("ai-text-chunk", { job_id: "job-1", chunk: "upon" });
    finish("Once upon a time");
    expect(await done).toBe("Once upon a time");
    expect(pieces).toEqual(["Once ", "Once upon"]);
    expect(framework.listenerCount("ai-text-chunk")).toBe(0);
  });

  it("refuses a result that is not text", async () => {
    const framework = installFakeFramework(() => ({ text: "x" }));
    const error = await failureOf(() => generateTextStream({ prompt: "tell" }));
    expect(error.message).toBe("Generation returned non-string payload");
    expect(framework.listenerCount("ai-text-chunk")).toBe(0);
  });
});

it("sends the provider volcengine as volc", async () => {
  const framework = installFakeFramework(() => null);
  await setApiKey("volcengine", "k");
  await setApiKey("siliconflow", "k2");
  expect(framework.calls.map(([, args]) => args.provider)).toEqual(["volc", "siliconflow"]);
});

it("sends image bytes as a typed array, which the page API carries as bytes", async () => {
  const framework = installFakeFramework(() => ({ imagePath: "/p/a.png", previewImagePath: "/p/b.png", aspectRatio: "1:1" }));
  await prepareNodeImageBinary(new Uint8Array([1, 2, 3]), "png");
  await persistImageBinary([4, 5], "jpg");
  const sent = framework.calls.map(([, args]) => args.bytes);
  expect(sent.every((bytes) => bytes instanceof Uint8Array)).toBe(true);
  expect(sent.map((bytes) => Array.from(bytes as Uint8Array))).toEqual([
    [1, 2, 3],
    [4, 5],
  ]);
});
