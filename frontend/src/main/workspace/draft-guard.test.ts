import { mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { draftNeedsAsking, hasPrevious, previousPath, replaceKeepingPrevious, restorePrevious } from "./draft-guard";
import type { WorkspaceFiles } from "./folders";

const disk: WorkspaceFiles = {
  exists: async (path) => stat(path).then(() => true, () => false),
  mkdirAll: async () => undefined,
  readDir: async () => [],
  readTextFile: (path) => readFile(path, "utf8"),
  writeTextFile: (path, data) => writeFile(path, data),
  remove: (path) => rm(path),
};

let dir: string;
beforeEach(async () => void (dir = await mkdtemp(join(tmpdir(), "draft-guard-"))));
afterEach(() => rm(dir, { recursive: true, force: true }));

describe("an AI draft", () => {
  it("goes straight in only where it loses nothing", () => {
    const cases: Array<[string, string, string | null, boolean]> = [
      ["empty document, not shown", "", null, false],
      ["empty document, editor empty", "  \n", "", false],
      ["saved text", "第一幕", null, true],
      ["saved text, shown unchanged", "第一幕", "第一幕", true],
      ["empty document, unsaved typing", "", "我刚写的", true],
    ];
    for (const [name, saved, editor, asks] of cases) expect([name, draftNeedsAsking(saved, editor)]).toEqual([name, asks]);
  });

  it("keeps the text it replaced beside the document, and a restore brings it back and can be undone", async () => {
    const path = join(dir, "outline.md");
    expect(previousPath(path)).toBe(join(dir, ".outline.md.previous"));
    expect(previousPath("C:\\w\\chapters\\Episode-01.md")).toBe("C:\\w\\chapters\\.Episode-01.md.previous");

    await replaceKeepingPrevious(disk, path, "草稿一");
    expect(await hasPrevious(disk, path)).toBe(false); // nothing was there to keep

    await writeFile(path, "我的大纲");
    await replaceKeepingPrevious(disk, path, "草稿二");
    expect(await readFile(path, "utf8")).toBe("草稿二");
    expect(await restorePrevious(disk, path)).toBe("我的大纲");
    expect(await readFile(path, "utf8")).toBe("我的大纲");
    expect(await restorePrevious(disk, path)).toBe("草稿二");
    expect(await readFile(path, "utf8")).toBe("草稿二");
    expect(await restorePrevious(disk, join(dir, "character.md"))).toBeNull();
  });

  it("keeps what the editor showed, saved or not, as the text to bring back", async () => {
    const path = join(dir, "outline.md");
    // [what the document held, what the editor showed before the draft, what comes back]
    const cases: Array<[string, string | null, string]> = [
      ["", "我刚写的大纲，还没保存", "我刚写的大纲，还没保存"],
      ["我的大纲", "我的大纲，改了一半", "我的大纲，改了一半"],
      ["我的大纲", "我的大纲", "我的大纲"],
      // An editor emptied and not saved takes no saved text with it.
      ["我的大纲", "", "我的大纲"],
    ];
    for (const [saved, shown, back] of cases) {
      await writeFile(path, saved);
      await rm(previousPath(path), { force: true });
      await replaceKeepingPrevious(disk, path, "草稿", shown);
      expect([shown, await readFile(path, "utf8")]).toEqual([shown, "草稿"]);
      expect([shown, await restorePrevious(disk, path)]).toEqual([shown, back]);
    }
  });

  it("keeps the editor's edits of a saved draft when the earlier text is restored over them", async () => {
    const path = join(dir, "outline.md");
    await writeFile(path, "我的大纲");
    await replaceKeepingPrevious(disk, path, "草稿", "我的大纲");
    // The draft edited in the editor and not saved, then 恢复: the edits are what a second 恢复 brings back.
    expect(await restorePrevious(disk, path, "草稿，改过的结尾")).toBe("我的大纲");
    expect(await readFile(path, "utf8")).toBe("我的大纲");
    expect(await restorePrevious(disk, path, "我的大纲")).toBe("草稿，改过的结尾");
    // An emptied editor keeps the saved text instead.
    expect(await restorePrevious(disk, path, "")).toBe("我的大纲");
    expect(await restorePrevious(disk, path)).toBe("草稿，改过的结尾");
  });
});
