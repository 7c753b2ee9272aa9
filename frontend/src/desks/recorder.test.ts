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

const takeOf = (blob: Blob | Error, mimeType = "video/mp4;codecs=avc1") => ({
  mimeType,
  stop: vi.fn(async () => {
    if (blob instanceof Error) throw blob;
    return blob;
  }),
});

describe("saving a take", () => {
  beforeEach(() => {
    saved.length = 0;
    toasts.length = 0;
    refuse = null;
  });

  it("stops the take and saves its bytes as base64 under the name and the recorder's type", async () => {
    const bytes = new Uint8Array(70_000).map((_, i) => (i * 7) & 0xff);
    const take = takeOf(new Blob([bytes], { type: "video/mp4" }));
    expect(await saveTake(take, "previz-1.mp4")).toBe(true);
    expect(take.stop).toHaveBeenCalledOnce();
    expect(saved).toEqual([[Buffer.from(bytes).toString("base64"), "previz-1.mp4", "video/mp4;codecs=avc1"]]);
    expect(toasts).toEqual(["success: 录像已保存到素材库"]);
  });

  it("saves a take whose recorder named no type as MP4", async () => {
    await saveTake(takeOf(new Blob([new Uint8Array([1, 2, 3])]), ""), "r.mp4");
    expect(saved[0][2]).toBe("video/mp4");
  });

  it.each([
    ["the recorder fails", () => new Error("编码器崩溃"), null, "录像保存失败：编码器崩溃"],
    ["the back end refuses", () => new Blob([new Uint8Array([1])]), new Error("磁盘已满"), "录像保存失败：磁盘已满"],
  ])("announces the failure when %s, and saves nothing", async (_, result, refusal, text) => {
    refuse = refusal;
    expect(await saveTake(takeOf(result()), "r.mp4")).toBe(false);
    expect(saved).toEqual([]);
    expect(toasts).toEqual([`failure: ${text}`]);
  });

  it("speaks with the desk's own words", async () => {
    const words = { saved: "参考视频已保存到资产库", failed: "参考视频保存失败" };
    await saveTake(takeOf(new Blob([new Uint8Array([1])])), "a.mp4", words);
    refuse = new Error("x");
    await saveTake(takeOf(new Blob([new Uint8Array([1])])), "b.mp4", words);
    expect(toasts).toEqual(["success: 参考视频已保存到资产库", "failure: 参考视频保存失败：x"]);
  });
});
