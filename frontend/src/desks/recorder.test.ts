import { beforeEach, describe, expect, it, vi } from "vitest";

const saved: unknown[][] = [];
const toasts: string[] = [];
let refuse: Error | null = null;

vi.mock("./commands", () => ({
  deskCommands: {
    saveRecording: vi.fn(async (...args: unknown[]) => {
      if (refuse) throw refuse;
      saved.push(args);
    }),
  },
}));
vi.mock("./toast", () => ({ showToast: (text: string, kind: string) => void toasts.push(`${kind}: ${text}`) }));

const { saveTake } = await import("./recorder");

const takeOf = (blob: Blob | Error, frames = 30) =>
  blob instanceof Error
    ? Promise.reject(blob)
    : Promise.resolve({ blob, type: "video/mp4" as const, frames, fps: 30, seconds: frames / 30, width: 1280, height: 720 });

describe("saving a take", () => {
  beforeEach(() => {
    saved.length = 0;
    toasts.length = 0;
    refuse = null;
  });

  it("saves the finished take's bytes as base64 under the name, as MP4", async () => {
    const bytes = new Uint8Array(70_000).map((_, i) => (i * 7) & 0xff);
    expect(await saveTake(takeOf(new Blob([bytes], { type: "video/mp4" })), "previz-1.mp4")).toBe(true);
    expect(saved).toEqual([[Buffer.from(bytes).toString("base64"), "previz-1.mp4", "video/mp4"]]);
    expect(toasts).toEqual(["success: 录像已保存到素材库"]);
  });

  it.each([
    ["the take fails", () => takeOf(new Error("编码器崩溃")), null, "录像保存失败：编码器崩溃"],
    ["the take has no frame", () => takeOf(new Blob([new Uint8Array(671)]), 0), null, "录像保存失败：录像里没有画面"],
    ["the back end refuses", () => takeOf(new Blob([new Uint8Array([1])])), new Error("磁盘已满"), "录像保存失败：磁盘已满"],
  ])("announces the failure when %s, and saves nothing", async (_, take, refusal, text) => {
    refuse = refusal;
    expect(await saveTake(take(), "r.mp4")).toBe(false);
    expect(saved).toEqual([]);
    expect(toasts).toEqual([`failure: ${text}`]);
  });

  it("speaks with the desk's own words", async () => {
    const words = { saved: "参考视频已保存到资产库", failed: "参考视频保存失败" };
    await saveTake(takeOf(new Blob([new Uint8Array([1])])), "a.mp4", words);
    refuse = new Error("Read-only file system (os error 30)");
    await saveTake(takeOf(new Blob([new Uint8Array([1])])), "b.mp4", words);
    expect(toasts).toEqual(["success: 参考视频已保存到资产库", "failure: 参考视频保存失败：这个位置是只读的，写不进去"]);
  });
});
