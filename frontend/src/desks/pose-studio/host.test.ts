import { beforeEach, describe, expect, it } from "vitest";
import type { DeskMessage } from "../messages";
import { createPoseStudioHost } from "./host";
import { poseLoadOf, type PoseLoad } from "./protocol";
import { createStudioLink } from "./studio-link";

const origin = "http://127.0.0.1:4000";
const frame = { name: "pose studio frame" };
const PNG = "data:image/png;base64,iVBORw0KGgo=";
const EDITOR = { people: [{ keypoints: [[0.5, 0.2]] }] };

let posted: DeskMessage[];
let node: Record<string, unknown>;
let closed: number;
let frameWindow: unknown;

function host() {
  return createPoseStudioHost(
    { origin, frameWindow: () => frameWindow },
    {
      post: (message) => void posted.push(message),
      nodeData: () => node,
      update: (patch) => void (node = { ...node, ...patch }),
      close: () => void (closed += 1),
    },
  );
}

const fromFrame = (type: string, payload?: unknown) => ({ origin, source: frame, data: { type, payload } });
const apply = (payload: unknown) => fromFrame("pose-studio-apply", payload);

beforeEach(() => {
  posted = [];
  closed = 0;
  frameWindow = frame;
  node = { poseImageWidth: 512, poseImageHeight: 768, extraPrompt: "雨夜", imageCount: 2, prompt: "kept" };
});

describe("applying a pose", () => {
  it("stores the versioned pose record and the studio's fields, then closes; the next load starts from it", () => {
    const studio = host();
    studio.onMessage(
      apply({ editor: EDITOR, poseReference: PNG, personCount: 2, poseImageWidth: 1024, poseImageHeight: 576, extraPrompt: "逆光" }),
    );
    expect(node).toEqual({
      pose: { version: 3, kind: "tarnis-pose-studio", editor: EDITOR, poseReference: PNG },
      personCount: 2,
      poseImageWidth: 1024,
      poseImageHeight: 576,
      extraPrompt: "逆光",
      imageCount: 2,
      prompt: "kept",
    });
    expect(closed).toBe(1);
    expect(poseLoadOf(node)).toEqual({ pose: EDITOR, extraPrompt: "逆光", imageCount: 2 });
  });

  it.each([
    ["a person count that is not a number becomes 0", { personCount: "2" }, { personCount: 0 }],
    ["a non-finite person count becomes 0", { personCount: Number.NaN }, { personCount: 0 }],
    ["absent sizes keep the node's", {}, { poseImageWidth: 512, poseImageHeight: 768 }],
    ["garbled sizes keep the node's", { poseImageWidth: "wide", poseImageHeight: null }, { poseImageWidth: 512, poseImageHeight: 768 }],
    ["an extra prompt that is not text keeps the node's", { extraPrompt: 42 }, { extraPrompt: "雨夜" }],
    ["an empty extra prompt replaces the node's", { extraPrompt: "" }, { extraPrompt: "" }],
  ])("%s", (_name, fields, expected) => {
    host().onMessage(apply({ editor: EDITOR, poseReference: PNG, ...fields }));
    expect(node).toMatchObject(expected);
    expect(closed).toBe(1);
  });

  it.each([
    ["missing", {}],
    ["a number", { poseReference: 7 }],
    ["an object", { poseReference: { dataUrl: PNG } }],
  ])("ignores an apply whose pose reference is %s and keeps the editor open", (_name, fields) => {
    const before = { ...node };
    host().onMessage(apply({ editor: EDITOR, personCount: 1, ...fields }));
    expect(node).toEqual(before);
    expect(closed).toBe(0);
  });

  it("closes on the studio's close message without touching the node", () => {
    const before = { ...node };
    host().onMessage(fromFrame("pose-studio-close"));
    expect(node).toEqual(before);
    expect(closed).toBe(1);
  });
});

describe("senders", () => {
  it.each([
    ["another origin", { origin: "http://127.0.0.1:4001", source: frame }],
    ["the main page's own window", { origin, source: { name: "main window" } }],
    ["a sender with no window", { origin, source: null }],
  ])("ignores messages from %s", (_name, sender) => {
    const studio = host();
    studio.load(poseLoadOf(node));
    for (const type of ["pose-studio-ready", "pose-studio-close"]) studio.onMessage({ ...sender, data: { type } });
    studio.onMessage({ ...sender, data: { type: "pose-studio-apply", payload: { poseReference: PNG } } });
    expect(posted).toEqual([]);
    expect(closed).toBe(0);
    expect(node.pose).toBeUndefined();
  });

  it("takes nothing while the frame has no window yet, even a message without a source", () => {
    frameWindow = null;
    const studio = host();
    studio.onMessage({ origin, source: null, data: { type: "pose-studio-close" } });
    expect(closed).toBe(0);
  });
});

describe("the studio's side", () => {
  it("takes a load only from the window that frames it, and fills in what the load garbles", () => {
    const parent = { name: "main window" };
    const loads: PoseLoad[] = [];
    const studio = createStudioLink({ origin, parent }, { post: (message) => void posted.push(message), onLoad: (load) => void loads.push(load) });
    const load = { type: "pose-studio-load", payload: { pose: EDITOR, extraPrompt: 3, imageCount: "2" } };
    studio.onMessage({ origin: "http://127.0.0.1:4001", source: parent, data: load });
    studio.onMessage({ origin, source: frame, data: load });
    expect(loads).toEqual([]);
    studio.onMessage({ origin, source: parent, data: load });
    expect(loads).toEqual([{ pose: EDITOR, extraPrompt: "", imageCount: 1 }]);

    studio.ready();
    studio.cancel();
    expect(posted).toEqual([{ type: "pose-studio-ready" }, { type: "pose-studio-close" }]);
  });
});

describe("loading the studio", () => {
  it("holds a load asked for before the frame is ready, sends it when it is, and again at each ready after", () => {
    const studio = host();
    const load: PoseLoad = { pose: EDITOR, extraPrompt: "雨夜", imageCount: 2 };
    studio.load(load);
    expect(posted).toEqual([]);
    studio.onMessage(fromFrame("pose-studio-ready"));
    expect(posted).toEqual([{ type: "pose-studio-load", payload: load }]);

    // The studio page loads again in its frame and starts empty: it gets the pose again.
    studio.onMessage(fromFrame("pose-studio-ready"));
    expect(posted).toEqual([
      { type: "pose-studio-load", payload: load },
      { type: "pose-studio-load", payload: load },
    ]);

    // Once ready, a load goes at once, and is the one a later ready answers with.
    const later = { ...load, pose: null };
    studio.load(later);
    studio.onMessage(fromFrame("pose-studio-ready"));
    expect(posted.slice(2)).toEqual([
      { type: "pose-studio-load", payload: later },
      { type: "pose-studio-load", payload: later },
    ]);
  });

  it("starts a node without a pose from nothing, with one image by default", () => {
    expect(poseLoadOf({ pose: { kind: "something else", editor: EDITOR, poseReference: PNG } })).toEqual({
      pose: null,
      extraPrompt: "",
      imageCount: 1,
    });
  });
});
