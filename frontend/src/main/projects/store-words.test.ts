import { describe, expect, it } from "vitest";
import { fileNotUpdatedText, listUnreadText, skippedFoldersText } from "./store-words";

describe("a list that could not be read", () => {
  it.each([
    ["a full disk", "Failed to set journal_mode=WAL: disk I/O error: No space left on device (os error 28)", "项目列表没能读出来：磁盘已满"],
    ["a new database on a full disk", "Failed to initialize projects table: database or disk is full", "项目列表没能读出来：磁盘已满"],
    [
      "a read-only data folder",
      "Failed to set journal_mode=WAL: unable to open database file (the folder cannot be written: Read-only file system (os error 30))",
      "项目列表没能读出来：数据文件夹不能写入",
    ],
    ["a data folder not ours to write", "unable to open database file (the folder cannot be written: Permission denied (os error 13))", "项目列表没能读出来：数据文件夹不能写入"],
    ["a reason of another kind, in plain words", "Failed to set journal_mode=WAL: database is locked", "项目列表没能读出来：项目数据库正被另一个程序占用：稍等一会儿再试"],
  ])("says why, never that there are no projects: %s", (_name, reason, said) => {
    expect(listUnreadText("projects", reason, "zh")).toBe(said);
  });

  it("names the asset library for the library, and speaks English when asked", () => {
    expect(listUnreadText("assets", new Error("disk I/O error: No space left on device (os error 28)"), "zh")).toBe("素材列表没能读出来：磁盘已满");
    expect(listUnreadText("projects", "attempt to write a readonly database", "en")).toBe(
      "The project list could not be read: the data folder cannot be written",
    );
  });
});

describe("what a rename or an import did not do", () => {
  it("names the project file a rename could not update, and why", () => {
    const damaged = { fileNotUpdated: "/p/a/project.json", why: "damaged" as const, detail: "expected value at line 1 column 1" };
    expect(fileNotUpdatedText(damaged, "zh")).toBe("名称已保存，但项目文件没能一起更新：/p/a/project.json（这个文件已损坏，读不出内容，原样留着）");
    const unwritten = { fileNotUpdated: "/p/a/project.json", why: "unwritten" as const, detail: "No space left on device (os error 28)" };
    expect(fileNotUpdatedText(unwritten, "zh")).toContain("（磁盘空间不够了");
    expect(fileNotUpdatedText(damaged, "zh", "binding")).toMatch(/^绑定已保存，但项目文件没能一起更新：\/p\/a\/project.json（/);
  });

  it("names each skipped folder on a line of its own, with its reason", () => {
    const text = skippedFoldersText(
      [
        { folder: "/r/broken", why: "damaged", detail: "EOF while parsing" },
        { folder: "/r/locked", why: "unreadable", detail: "Permission denied (os error 13)" },
        { folder: "/r/closed", why: "unopened", detail: "Permission denied (os error 13)" },
      ],
      "zh",
    );
    expect(text.split("\n")).toEqual([
      "跳过了 /r/broken：里面的 project.json 已损坏，读不出项目",
      "跳过了 /r/locked：里面的 project.json 读不了：没有权限读写这个位置：请检查文件夹的权限",
      "跳过了 /r/closed：打不开这个文件夹，不知道里面有没有项目：没有权限读写这个位置：请检查文件夹的权限",
    ]);
    expect(skippedFoldersText([], "zh")).toBe("");
  });
});
