import { beforeEach, describe, expect, it, vi } from "vitest";

const saved: unknown[][] = [];
const toasts: string[] = [];
let refuse: Error | null = null;

let revealRefusal: string | null = null;
const revealed: string[][] = [];

vi.mock("./commands", () => ({
  deskCommands: {
    saveRecording: vi.fn(async (...args: unknown[]) => {
      if (refuse) throw refuse;
      saved.push(args);
    }),
    saveToDownloads: vi.fn(async (source: string, fileName: string) => {
      if (refuse) throw refuse;
      saved.push([source, fileName]);
      return `/home/u/Downloads/${fileName}`;
    }),
  },
}));
vi.mock("./toast", () => ({ showToast: (text: string, kind: string) => void toasts.push(`${kind}: ${text}`) }));
vi.mock("../api/page-api", async (original) => ({
  ...(await original<typeof import("../api/page-api")>()),
  opener: {
    revealItemInDir: async (paths: string[]) => {
      if (revealRefusal) throw revealRefusal;
      revealed.push(paths);
    },
  },
}));

const { saveTake, saveToDownloads } = await import("./recorder");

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

describe("saving a picture to Downloads", () => {
  beforeEach(() => {
    saved.length = 0;
    toasts.length = 0;
    revealed.length = 0;
    refuse = null;
    revealRefusal = null;
  });

  it.each([
    ["saved and shown in its folder", null, null, ["success: [总导演台] 已保存到 /home/u/Downloads/雨夜.png"]],
    [
      "saved, its folder not shown: told as saved, with why the folder did not open in plain words",
      null,
      "Failed to find default application for content type 'inode/directory'",
      ["success: [总导演台] 已保存到 /home/u/Downloads/雨夜.png；打不开所在文件夹：这台电脑上没有能打开文件夹的程序（文件管理器），请自己到这个文件夹里查看"],
    ],
    ["not saved", new Error("Failed to write file: No space left on device"), null, ["failure: [总导演台] 没保存成功：Failed to write file: No space left on device"]],
  ])("%s", async (_, refusal, folderRefusal, said) => {
    refuse = refusal;
    revealRefusal = folderRefusal;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await saveToDownloads(async () => "data:image/png;base64,AAAA", "雨夜.png", "[总导演台] ");
    expect(toasts).toEqual(said);
    // The opener's own reason is kept in the log.
    if (folderRefusal) expect(warn).toHaveBeenCalledWith("cannot show /home/u/Downloads/雨夜.png in its folder:", folderRefusal);
    warn.mockRestore();
    expect(saved).toEqual(refusal ? [] : [["data:image/png;base64,AAAA", "雨夜.png"]]);
    expect(revealed).toEqual(refusal || folderRefusal ? [] : [["/home/u/Downloads/雨夜.png"]]);
  });
});
