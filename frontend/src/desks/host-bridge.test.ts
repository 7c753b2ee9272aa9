import { beforeEach, describe, expect, it, vi } from "vitest";
import { createHostBridge, type BridgeDesk, type BridgeEffects } from "./host-bridge";
import { CAPTURES_SENT, VIDEO_SENT } from "./messages";

const ownWindow = { name: "page" };
const own = { origin: "http://127.0.0.1:4000", window: ownWindow };
const PNG = "data:image/png;base64,iVBORw0KGgo=";

let calls: string[];
let toasts: string[];
let effects: BridgeEffects;
let failWith: string | null;

function fromPage(type: string, payload: unknown) {
  return { origin: own.origin, source: ownWindow, data: { type, payload } };
}

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  toasts = [];
  failWith = null;
  const maybeFail = async (line: string) => {
    calls.push(line);
    if (failWith) throw failWith;
  };
  effects = {
    saveScreenshot: (base64, fileName) => maybeFail(`screenshot ${base64} ${fileName}`),
    saveRecording: (base64, fileName, mimeType, scene) =>
      maybeFail(`recording ${base64} ${fileName} ${mimeType} ${JSON.stringify(scene)}`),
    saveToDownloads: async (source, name) => {
      await maybeFail(`downloads ${source} ${name}`);
      return `/home/u/Downloads/${name}`;
    },
    fetch: async (url) => ({
      ok: !url.endsWith("missing"),
      status: url.endsWith("missing") ? 404 : 200,
      dataUrl: async () => "data:application/json;base64,e30=",
    }),
    toast: (text, kind) => void toasts.push(`${kind}: ${text}`),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
});

describe("captures sent to the asset library", () => {
  it("saves each capture with a data URL and announces the merged count 400 ms after the last save", async () => {
    const bridge = createHostBridge("desk6", own, effects);
    await bridge.onMessage(fromPage(CAPTURES_SENT, { captures: [{ dataUrl: PNG, fileName: "a.png" }, { fileName: "b.png" }] }));
    expect(calls).toEqual(["screenshot iVBORw0KGgo= a.png"]);
    vi.advanceTimersByTime(399);
    expect(toasts).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(toasts).toEqual(["success: 已把 1 张发到素材库"]);

    // Frames sent one message each are counted together; the count starts again afterwards.
    await bridge.onMessage(fromPage(CAPTURES_SENT, { captures: [{ dataUrl: PNG }] }));
    vi.advanceTimersByTime(300);
    await bridge.onMessage(fromPage(CAPTURES_SENT, { captures: [{ dataUrl: PNG }] }));
    vi.advanceTimersByTime(400);
    expect(calls.slice(1)).toEqual(["screenshot iVBORw0KGgo= shot.png", "screenshot iVBORw0KGgo= shot.png"]);
    expect(toasts).toEqual(["success: 已把 1 张发到素材库", "success: 已把 2 张发到素材库"]);
  });

  it("the 3D desk announces each saved capture itself and names unnamed ones screenshot.png", async () => {
    const bridge = createHostBridge("desk3d", own, effects);
    await bridge.onMessage(fromPage(CAPTURES_SENT, { captures: [{ dataUrl: PNG }] }));
    expect(calls).toEqual(["screenshot iVBORw0KGgo= screenshot.png"]);
    expect(toasts).toEqual(["success: [3D导演台] 截图(CameraPanel)已保存到资产库"]);
  });

  // The reason is the command's own text, whatever it says.
  it.each<[BridgeDesk, string, string]>([
    ["desk6", CAPTURES_SENT, "failure: [总导演台] 发送失败：No space left on device (os error 28)"],
    ["sorn", CAPTURES_SENT, "failure: [墨笺导演台] 发送失败：No space left on device (os error 28)"],
    ["desk3d", CAPTURES_SENT, "failure: [3D导演台] 截图保存失败: No space left on device (os error 28)"],
    ["desk6", VIDEO_SENT, "failure: 视频保存失败：No space left on device (os error 28)"],
  ])("%s: a failed %s is announced at once with the command's text", async (desk, type, expected) => {
    failWith = "No space left on device (os error 28)";
    const bridge = createHostBridge(desk, own, effects);
    const payload = type === CAPTURES_SENT ? { captures: [{ dataUrl: PNG }] } : { dataUrl: "data:video/mp4;base64,AAAA" };
    await bridge.onMessage(fromPage(type, payload));
    vi.runAllTimers();
    expect(toasts).toEqual([expected]);
  });

  it("ignores messages of another origin or another window, and messages without a data URL", async () => {
    const bridge = createHostBridge("desk3d", own, effects);
    const captures = { captures: [{ dataUrl: PNG }] };
    await bridge.onMessage({ ...fromPage(CAPTURES_SENT, captures), origin: "http://127.0.0.1:4318" });
    await bridge.onMessage({ ...fromPage(CAPTURES_SENT, captures), source: { name: "a frame" } });
    await bridge.onMessage(fromPage(CAPTURES_SENT, { captures: [{ fileName: "x.png" }] }));
    await bridge.onMessage(fromPage(VIDEO_SENT, {}));
    vi.runAllTimers();
    expect(calls).toEqual([]);
    expect(toasts).toEqual([]);
  });
});

describe("videos sent to the asset library", () => {
  it("the storyboard pages' bridge names what comes unnamed shot.png, clip.mp4 and video/mp4", async () => {
    const bridge = createHostBridge("sorn", own, effects);
    await bridge.onMessage(fromPage(CAPTURES_SENT, { captures: [{ dataUrl: PNG }] }));
    await bridge.onMessage(fromPage(VIDEO_SENT, { dataUrl: "data:video/mp4;base64,BBBB" }));
    expect(calls).toEqual([
      "screenshot iVBORw0KGgo= shot.png",
      'recording BBBB clip.mp4 video/mp4 {"sceneId":null,"sceneName":null,"cameraName":null,"stageName":null}',
    ]);
  });

  it("saves with the message's scene, defaults for missing names and null for a missing scene", async () => {
    const bridge = createHostBridge("desk6", own, effects);
    await bridge.onMessage(
      fromPage(VIDEO_SENT, {
        dataUrl: "data:video/mp4;base64,AAAA",
        fileName: "镜头1.mp4",
        mimeType: "video/mp4;codecs=avc1",
        source: { studio: "desk6", sceneId: "s1", sceneName: "雨夜", exportedAt: 5 },
      }),
    );
    await bridge.onMessage(fromPage(VIDEO_SENT, { dataUrl: "data:video/mp4;base64,BBBB" }));
    expect(calls).toEqual([
      'recording AAAA 镜头1.mp4 video/mp4;codecs=avc1 {"sceneId":"s1","sceneName":"雨夜","cameraName":null,"stageName":null}',
      'recording BBBB clip.mp4 video/mp4 {"sceneId":null,"sceneName":null,"cameraName":null,"stageName":null}',
    ]);
    expect(toasts).toEqual(["success: 录好的视频已发到素材库", "success: 录好的视频已发到素材库"]);
  });

  it("reads the bytes of a data URL whose type names codecs with a comma (as a recorder's blob type does)", async () => {
    const bridge = createHostBridge("desk6", own, effects);
    await bridge.onMessage(fromPage(VIDEO_SENT, { dataUrl: "data:video/mp4;codecs=avc1.42E01E,mp4a.40.2;base64,AAAA", fileName: "a.mp4" }));
    expect(calls).toEqual(['recording AAAA a.mp4 video/mp4 {"sceneId":null,"sceneName":null,"cameraName":null,"stageName":null}']);
  });
});

describe("download links", () => {
  it.each<[BridgeDesk, string, string, string]>([
    ["desk6", "blob:stage", "stage.json", "success: [总导演台] 已保存到 /home/u/Downloads/stage.json"],
    ["sorn", "blob:frame", "", "success: 已保存到 /home/u/Downloads/download"],
    ["desk6", "blob:missing", "x.json", "failure: [总导演台] 没保存成功：HTTP 404"],
  ])("%s: %s saved through the back end, never followed", async (desk, href, download, expected) => {
    const bridge = createHostBridge(desk, own, effects);
    const cancel = vi.fn();
    await bridge.onClick({ href, download }, cancel);
    expect(cancel).toHaveBeenCalledOnce();
    expect(toasts).toEqual([expected]);
    if (!href.endsWith("missing")) expect(calls).toEqual([`downloads data:application/json;base64,e30= ${download || "download"}`]);
  });

  it("a failed save is announced with the command's text", async () => {
    failWith = "Failed to write file: Permission denied (os error 13)";
    const bridge = createHostBridge("desk6", own, effects);
    await bridge.onClick({ href: "blob:a", download: "a.png" }, () => undefined);
    expect(toasts).toEqual(["failure: [总导演台] 没保存成功：Failed to write file: Permission denied (os error 13)"]);
  });

  it("links without a download attribute, and every link in the 3D desk, are left alone", () => {
    const cancel = vi.fn();
    expect(createHostBridge("desk6", own, effects).onClick({ href: "/x", download: null }, cancel)).toBeNull();
    expect(createHostBridge("desk6", own, effects).onClick(null, cancel)).toBeNull();
    expect(createHostBridge("desk3d", own, effects).onClick({ href: "/x", download: "x" }, cancel)).toBeNull();
    expect(cancel).not.toHaveBeenCalled();
  });
});
