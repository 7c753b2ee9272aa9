import { describe, expect, it } from "vitest";
import { parentFolder, showInFolder, type FolderOpener } from "./open-folder";

const WORDS = { noFolderWindow: "浏览器模式下打不开文件夹", noFolder: "没有可以打开的文件夹" };

/** An opener that records its calls; the reveal and the open fail with the texts given. */
function recording(fails: { reveal?: string; open?: string } = {}) {
  const calls: Array<[string, string[]]> = [];
  const open: FolderOpener = {
    revealItemInDir: async (paths) => {
      calls.push(["reveal", paths]);
      if (fails.reveal) throw fails.reveal;
    },
    openPath: async (path) => {
      calls.push(["open", [path]]);
      if (fails.open) throw new Error(fails.open);
    },
  };
  return { calls, open };
}

const show = (target: { file?: string | null; folder?: string | null }, opener: FolderOpener, canOpen = true) =>
  showInFolder(target, WORDS, opener, () => canOpen);

describe("the open-folder action", () => {
  it("shows a local file in its folder, and opens nothing else", async () => {
    const { calls, open } = recording();
    await show({ file: "file:///C:/片段/雨夜.mp4", folder: "/projects/p1" }, open);
    expect(calls).toEqual([["reveal", ["C:/片段/雨夜.mp4"]]]);
  });

  it("opens the file's folder when showing the file fails", async () => {
    const { calls, open } = recording({ reveal: "path does not exist: /clips/gone.mp4" });
    await show({ file: "/clips/gone.mp4", folder: "/projects/p1" }, open);
    expect(calls).toEqual([
      ["reveal", ["/clips/gone.mp4"]],
      ["open", ["/clips"]],
    ]);
  });

  it.each([
    ["a remote video", "https://cdn.example.com/v.mp4"],
    ["no file at all", null],
  ])("opens the folder given for %s", async (_what, file) => {
    const { calls, open } = recording();
    await show({ file, folder: "D:\\projects\\p1" }, open);
    expect(calls).toEqual([["open", ["D:/projects/p1"]]]);
  });

  it("says why when there is nothing to open, or the folder cannot be opened", async () => {
    const { calls, open } = recording({ open: "no application opens folders" });
    await expect(show({ file: "https://cdn.example.com/v.mp4" }, open)).rejects.toThrow(WORDS.noFolder);
    await expect(show({ folder: "/projects/p1" }, open)).rejects.toThrow("no application opens folders");
    await expect(show({ file: "/a.png" }, open, false)).rejects.toThrow(WORDS.noFolderWindow);
    expect(calls).toEqual([["open", ["/projects/p1"]]]);
  });

  it.each([
    ["/home/u/a.mp4", "/home/u"],
    ["/a.mp4", "/"],
    ["C:/a.mp4", "C:/"],
    ["C:\\clips\\a.mp4", "C:/clips"],
    ["/home/u/my\\clips/a.mp4", "/home/u/my\\clips"],
    ["a.mp4", null],
  ])("the folder of %j is %j", (path, folder) => {
    expect(parentFolder(path)).toBe(folder);
  });
});
