import { describe, expect, it, vi } from "vitest";
import { canvasEdits, recordWithNode, type ShownCanvas } from "../canvas/canvas-edits";
import type { GraphNode } from "../canvas/nodes/graph";
import { DEFAULT_NODE_SIZE, contains, overlaps } from "../canvas/placement";
import { generateOnCanvas, giveUpOnCanvas, resumeOnCanvas, upscaleOnCanvas, type GenerationDeps } from "./canvas-generation";
import { upscaleChoices, waitingSubmitIds } from "./canvas-nodes";
import { CANCELLED_BY_USER } from "./chain";
import { quietFakeTimers } from "../../shared/quiet-fake-timers";
import { backend, tagged } from "./scripted-backend";

quietFakeTimers();

function memory() {
  const data = new Map<string, string>();
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

const sourceNode: GraphNode = { id: "up-1", type: "uploadNode", position: { x: 100, y: 50 }, data: { imageUrl: "file:///home/u/ref.png" } };

// The open project "p1" with its canvas not shown: edits go straight into its content.
function openProject(nodes: GraphNode[] = [sourceNode]) {
  const project = { meta: { id: "p1" }, nodes, edges: [] as unknown[] };
  let open: typeof project | null = project;
  const canvas = canvasEdits(
    () => open,
    () => null,
    (next, edges) => Object.assign(project, { nodes: next, edges }),
  );
  return { project, canvas, close: () => (open = null) };
}

function deps(script: Parameters<typeof backend>[0] = {}, nodes?: GraphNode[]) {
  const scripted = backend(script);
  const open = openProject(nodes);
  const upload = vi.fn(async () => ({ data: { resourceId: "9f1c" } }));
  const created = vi.fn(async () => ({}));
  const all: GenerationDeps = {
    backend: scripted.api,
    canvas: open.canvas,
    storage: memory(),
    createCanvas: created,
    upload,
    storeImage: async (source) => ({ imageUrl: `stored:${source}`, previewImageUrl: `preview:${source}` }),
    acceptPrices: async () => true,
    newId: () => "jm-1",
    log: () => undefined,
  };
  return { ...scripted, ...open, upload, created, deps: all };
}

const project = { id: "p1", name: "项目一" };
const jimengNode = (nodes: GraphNode[]) => nodes.find((node) => node.id === "jm-1");

describe("a Jimeng generation on the canvas", () => {
  it("is placed beside its source once the ledger names the submission, and filled when it ends", async () => {
    let atConfirm: GraphNode | undefined;
    const run = deps({
      confirm: [() => ((atConfirm = structuredClone(jimengNode(run.project.nodes))), { creditConfirmationToken: "tok" })],
      wait: [{ status: "succeeded", resourceIds: ["r1"] }],
      download: [{ data: {}, path: "/data/jimeng/downloads/r1.png", resourceId: "r1" }],
    });
    await generateOnCanvas({ project, kind: "image", prompt: "雪夜", sourceNodeId: "up-1" }, run.deps);

    expect(atConfirm).toMatchObject({
      type: "imageNode",
      position: { x: 100 + 360, y: 50 },
      data: { prompt: "雪夜", jimengSubmitId: "s1", jimengNodeId: "n1", jimengStatus: "submitted", sourceNodeId: "up-1" },
    });
    expect(jimengNode(run.project.nodes)?.data).toMatchObject({
      imageUrl: "stored:/data/jimeng/downloads/r1.png",
      previewImageUrl: "preview:/data/jimeng/downloads/r1.png",
      jimengStatus: "succeeded",
      jimengResourceIds: ["r1"],
    });
    expect(waitingSubmitIds(run.project.nodes).size).toBe(0);
    // The source went up once, as a bare resource id in the node's flags.
    expect(run.upload.mock.calls).toEqual([[{ projectId: expect.any(String), type: "image", file: "/home/u/ref.png", resourceId: expect.any(String) }]]);
    expect(run.calls.find((c) => c[0] === "nodeCreate")?.[1]).toMatchObject({
      kind: "image",
      flags: { prompt: "雪夜", "resource-id": ["9f1c"], "import-kind": "local_upload" },
    });
  });

  it.each([
    ["video", { videoUrl: "/d/r1.png" }],
    ["audio", { audioUrl: "/d/r1.png" }],
  ])("keeps a %s's file in the field its node shows", async (kind, media) => {
    const run = deps({ download: [{ path: "/d/r1.png" }], wait: [{ status: "succeeded", resourceIds: ["r1"] }] });
    await generateOnCanvas({ project, kind, prompt: "p" }, run.deps);
    expect(jimengNode(run.project.nodes)).toMatchObject({
      type: kind === "video" ? "videoGeneratorNode" : "aiVoiceGenerationNode",
      data: { ...media, jimengStatus: "succeeded" },
    });
  });

  it("places nothing when the price is refused or the source is not a local file", async () => {
    const refused = deps();
    const outcome = generateOnCanvas({ project, kind: "image", prompt: "p" }, { ...refused.deps, acceptPrices: async () => false });
    await expect(outcome).rejects.toThrow(CANCELLED_BY_USER);
    expect(refused.project.nodes).toEqual([sourceNode]);

    const remote = deps({}, [{ ...sourceNode, data: { imageUrl: "https://x/y.png" } }]);
    await expect(generateOnCanvas({ project, kind: "image", prompt: "p", sourceNodeId: "up-1" }, remote.deps)).rejects.toThrow("不是本地图片");
    expect(remote.calls).toEqual([]);
    expect(remote.upload).not.toHaveBeenCalled();
    expect(remote.created).not.toHaveBeenCalled();
  });

  it("marks its node failed when the operation fails, and nothing resumes it", async () => {
    const run = deps({ wait: [{ status: "failed", message: "违规内容" }], ledgerList: [{ submitId: "s1", status: "submitted", projectId: "c" }] });
    await expect(generateOnCanvas({ project, kind: "image", prompt: "p" }, run.deps)).rejects.toThrow("违规内容");
    expect(jimengNode(run.project.nodes)?.data).toMatchObject({ jimengStatus: "failed", jimengError: "违规内容" });
    run.calls.length = 0;
    await resumeOnCanvas("p1", run.deps, new Set());
    expect(run.calls.map((c) => c[0])).toEqual(["ledger"]);
  });

  it("leaves its node waiting when the wait runs out, and the resume fills that node", async () => {
    const pending = (args: unknown) => {
      vi.setSystemTime(Date.now() + (args as { timeoutSecs: number }).timeoutSecs * 1000);
      return { status: "running" };
    };
    const run = deps({
      wait: [pending, pending, { status: "succeeded", resourceIds: ["r5"] }],
      download: [{ path: "/d/r5.png" }],
      ledgerList: {
        records: [
          { submitId: "s1", status: "Submitted", projectId: "c-1" },
          { submitId: "s-other", status: "submitted", projectId: "c-1" },
        ],
      },
    });
    const outcome = generateOnCanvas({ project, kind: "image", prompt: "p", budgetSecs: 30 }, run.deps).catch((e) => e);
    await vi.runAllTimersAsync();
    expect(await outcome).toMatchObject({ kind: "recoverable" });
    expect(jimengNode(run.project.nodes)?.data).toMatchObject({ jimengSubmitId: "s1", jimengStatus: "recoverable" });
    expect(waitingSubmitIds(run.project.nodes)).toEqual(new Set(["s1"]));

    run.calls.length = 0;
    const started = new Set<string>();
    await resumeOnCanvas("p1", run.deps, started);
    // Only the submission a node waits for, waited for in the ledger's canvas.
    const waits = run.calls.filter((c) => c[0] === "wait").map((c) => c[1]);
    expect(waits).toEqual([1, 2].map(() => ({ submitId: "s1", projectId: "c-1", timeoutSecs: 120, intervalSecs: 5 })));
    expect(jimengNode(run.project.nodes)?.data).toMatchObject({ imageUrl: "stored:/d/r5.png", jimengStatus: "succeeded" });
    await resumeOnCanvas("p1", run.deps, started);
    expect(run.calls.filter((c) => c[0] === "wait")).toHaveLength(2);
  });

  it("leaves the canvas alone when its project was closed before the end", async () => {
    const run = deps({ run: [tagged({ kind: "other", message: "boom" })] });
    const log = vi.fn();
    run.close();
    await expect(generateOnCanvas({ project, kind: "image", prompt: "p" }, { ...run.deps, log })).rejects.toThrow("boom");
    expect(run.project.nodes).toEqual([sourceNode]);
    expect(log).toHaveBeenCalledWith(expect.stringContaining("no longer open"));
  });
});

describe("giving a submission up and approving one", () => {
  it("a run stopped for approval shows its minimum on the node; given up, the node waits no more and is not resumed", async () => {
    const run = deps({
      run: [tagged({ kind: "pendingApproval", message: "额度不足", minimumCreditCeiling: 30, nodeIds: ["n1"], submitIds: ["s-ap"] })],
      ledger: [{ record: { submitId: "s-ap" } }],
      ledgerList: [{ submitId: "s-ap", status: "pendingApproval", projectId: "c", creditConfirmation: { minimumCreditCeiling: 30 } }],
    });
    await expect(generateOnCanvas({ project, kind: "image", prompt: "p" }, run.deps)).rejects.toMatchObject({ kind: "pendingApproval" });
    expect(jimengNode(run.project.nodes)?.data).toMatchObject({ jimengStatus: "pendingApproval", jimengMinimumCeiling: 30 });

    // The next open reads the record first and shows the approval again, waiting for nothing.
    run.calls.length = 0;
    await resumeOnCanvas("p1", run.deps, new Set());
    expect(run.calls.map((c) => c.slice(0, 2))).toEqual([["ledger", "list"], ["ledger", "get"]]);
    expect(jimengNode(run.project.nodes)?.data).toMatchObject({ jimengStatus: "pendingApproval", jimengMinimumCeiling: 30 });

    await giveUpOnCanvas("p1", "s-ap", run.deps);
    expect(run.calls.at(-1)).toEqual(["ledger", "update", { submitId: "s-ap", status: "canceled" }]);
    expect(jimengNode(run.project.nodes)?.data).toMatchObject({ jimengStatus: "canceled" });
    run.calls.length = 0;
    await resumeOnCanvas("p1", run.deps, new Set());
    expect(run.calls.map((c) => c[0])).toEqual(["ledger"]);
  });
});

describe("a Jimeng upscale on the canvas", () => {
  const made: GraphNode = {
    id: "gen-1",
    type: "imageNode",
    position: { x: 100, y: 50 },
    data: { prompt: "雪夜里的灯", jimengTitle: "雪夜里的灯", jimengKind: "image", jimengNodeId: "jn-7", jimengSubmitId: "s0", jimengStatus: "succeeded" },
  };

  it("offers the images the chain made, by their titles", () => {
    const waiting = { ...made, id: "gen-2", data: { ...made.data, jimengStatus: "submitted" } };
    const upscaled = { ...made, id: "up-9", data: { ...made.data, jimengUpscale: { mode: "normal" } } };
    expect(upscaleChoices([sourceNode, made, waiting, upscaled])).toEqual([{ id: "gen-1", jimengNodeId: "jn-7", title: "雪夜里的灯" }]);
  });

  it("places its result beside the image, waiting for its submission, and fills it", async () => {
    let placed: GraphNode | undefined;
    const run = deps(
      {
        ledger: [{ record: { submitId: "s-up" } }],
        upscale: [() => ((placed = structuredClone(jimengNode(run.project.nodes))), { status: "succeeded", resourceIds: ["u1"] })],
        download: [{ path: "/d/u1.png" }],
      },
      [made],
    );
    await upscaleOnCanvas({ project, nodeId: "gen-1", choice: { mode: "pro", resolution: "4K", detail: 50 }, creditCeiling: 20 }, run.deps);
    expect(run.calls[0]).toEqual(["ledger", "prepare", { nodeId: "jn-7", projectId: expect.any(String), nodeType: "image", title: "放大 · 雪夜里的灯" }]);
    expect(placed).toMatchObject({
      position: { x: 100 + 360, y: 50 },
      data: { jimengSubmitId: "s-up", jimengStatus: "submitted", sourceNodeId: "gen-1", jimengUpscale: { mode: "pro", resolution: "4K", detail: 50 } },
    });
    expect(jimengNode(run.project.nodes)?.data).toMatchObject({ imageUrl: "stored:/d/u1.png", jimengStatus: "succeeded" });
  });

  it("refuses a node the chain did not make, before anything is registered", async () => {
    const run = deps();
    await expect(upscaleOnCanvas({ project, nodeId: "up-1", choice: { mode: "normal" }, creditCeiling: 0 }, run.deps)).rejects.toThrow("不是即梦画布上的图片");
    expect(run.calls).toEqual([]);
  });
});

describe("canvas edits from outside the canvas", () => {
  it("go through the shown canvas, else into the project, and never into another project", () => {
    const project = { meta: { id: "p1" }, nodes: [sourceNode], edges: [] as unknown[] };
    const shown: ShownCanvas = { insert: vi.fn(), patch: vi.fn(() => true), screen: () => ({ width: 800, height: 600 }) };
    let canvas: ShownCanvas | null = shown;
    const change = vi.fn();
    const edits = canvasEdits(() => project, () => canvas, change);
    const node = { id: "x", type: "imageNode", data: {} };

    expect(edits.place("p1", node)).toBe(true);
    expect(edits.patch("p1", "up-1", { a: 1 })).toBe(true);
    expect(shown.insert).toHaveBeenCalledWith(node, undefined);
    expect(change).not.toHaveBeenCalled();

    canvas = null;
    expect(edits.patch("p1", "up-1", { a: 1 })).toBe(true);
    expect(change).toHaveBeenLastCalledWith([{ ...sourceNode, data: { ...sourceNode.data, a: 1 } }], []);
    expect(edits.patch("p1", "missing", { a: 1 })).toBe(false);
    expect(edits.place("p2", node)).toBe(false);
    expect(edits.nodes("p2")).toBeNull();
    expect(change).toHaveBeenCalledTimes(1);
  });

  it("place a node on a canvas not shown where its saved view looks, clear of the nodes there", () => {
    const there = { ...sourceNode, position: { x: 1440, y: 240 } };
    const project = { meta: { id: "p1" }, nodes: [there], edges: [] as unknown[], viewport: { x: -1000, y: 0, zoom: 1 } };
    const change = vi.fn();
    const edits = canvasEdits(() => project, () => null, change, () => ({ width: 1200, height: 800 }));
    expect(edits.place("p1", { id: "x", type: "imageNode", data: {} })).toBe(true);
    const [kept, placed] = change.mock.calls[0][0] as GraphNode[];
    expect(kept).toBe(there);
    const mine = { ...placed.position, ...DEFAULT_NODE_SIZE };
    expect(contains({ x: 1000, y: 0, width: 1200, height: 800 }, mine)).toBe(true);
    expect(overlaps(mine, { ...there.position, ...DEFAULT_NODE_SIZE })).toBe(false);
  });

  it("add a node to a saved project's record in its saved view, keeping the rest of the record", () => {
    const record = {
      id: "p2", name: "二", createdAt: 1, updatedAt: 2, nodeCount: 1, rootPath: null, category: null,
      scriptProjectName: null, scriptProjectDir: null, comicProjectName: null, comicProjectDir: null,
      nodesJson: JSON.stringify([{ id: "a", position: { x: 5000, y: 5000 }, data: {} }]),
      edgesJson: "[]",
      viewportJson: JSON.stringify({ x: -4800, y: -4800, zoom: 1 }),
      historyJson: '{"past":[],"future":[],"imagePool":["keep.png"]}',
    };
    const next = recordWithNode(record, { id: "desk-1", type: "uploadNode", width: 280, height: 280, data: { imageUrl: "x" } }, { width: 1000, height: 800 }, 99);
    const nodes = JSON.parse(next.nodesJson) as GraphNode[];
    expect(nodes.map((n) => n.id)).toEqual(["a", "desk-1"]);
    const placed = { ...nodes[1].position, width: 280, height: 280 };
    expect(contains({ x: 4800, y: 4800, width: 1000, height: 800 }, placed)).toBe(true);
    expect(overlaps(placed, { x: 5000, y: 5000, ...DEFAULT_NODE_SIZE })).toBe(false);
    expect(next).toMatchObject({ nodeCount: 2, updatedAt: 99, historyJson: record.historyJson, viewportJson: record.viewportJson, name: "二" });
  });
});
