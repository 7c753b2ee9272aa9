import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ScriptEdits, unsavedPath, type Answer, type Doc } from "./script-edits";
import { createScriptProject, writeEpisode, type ScriptProject } from "./script-workspace";
import { diskFiles } from "./test-disk";

let root: string;
let snow: ScriptProject;
let rain: ScriptProject;
beforeEach(async () => {
  root = await mkdtemp(join(tmpdir(), "script-edits-"));
  snow = await createScriptProject(diskFiles, root, "雪夜", "xuanyi");
  rain = await createScriptProject(diskFiles, root, "雨港", "xuanyi");
  await writeEpisode(diskFiles, snow.dir, 1, "第一集原稿");
});
afterEach(() => rm(root, { recursive: true, force: true }));

const OUTLINE: Doc = { file: "outline.md" };
const EPISODE_1: Doc = { file: "", episode: 1 };
const read = (project: ScriptProject, file: string) => readFile(join(project.dir, file), "utf8");
const hidden = async (project: ScriptProject, folder = "") =>
  (await readdir(join(project.dir, folder))).filter((name) => name.endsWith(".unsaved")).sort();

async function typeInto(edits: ScriptEdits, project: ScriptProject, doc: Doc, text: string) {
  await edits.open(project, doc);
  edits.type(text);
}

// Answers the close dialog with `answer` as soon as it asks.
function answering(edits: ScriptEdits, answer: Answer) {
  const asked: Array<string | null> = [];
  edits.subscribe(() => {
    const question = edits.snapshot().question;
    if (question) {
      asked.push(question.projectDir);
      question.answer(answer);
    }
  });
  return asked;
}

describe("unsaved script text", () => {
  it("stays with its document across document and project switches, is marked, and only 保存 writes it", async () => {
    const edits = new ScriptEdits(diskFiles);
    await typeInto(edits, snow, OUTLINE, "雪夜大纲，没保存");
    await typeInto(edits, snow, EPISODE_1, "第一集改稿");
    await typeInto(edits, rain, OUTLINE, "雨港大纲");
    await edits.open(snow, { file: "character.md" });
    expect(edits.editorText()).toBe("");

    await edits.open(snow, OUTLINE);
    expect(edits.editorText()).toBe("雪夜大纲，没保存");
    expect(edits.unsaved().map((edit) => [edit.project.name, edit.doc])).toEqual([
      ["雪夜", OUTLINE],
      ["雪夜", EPISODE_1],
      ["雨港", OUTLINE],
    ]);
    expect(edits.unsaved(rain.dir)).toHaveLength(1);
    expect([await read(snow, "outline.md"), await read(snow, "chapters/Episode-01.md")]).toEqual(["", "第一集原稿"]);

    await edits.saveShown();
    expect(await read(snow, "outline.md")).toBe("雪夜大纲，没保存");
    // Typed back to what the file holds, a document is no longer unsaved.
    await typeInto(edits, snow, EPISODE_1, "第一集原稿");
    expect(edits.unsaved().map((edit) => edit.project.name)).toEqual(["雨港"]);
  });

  it("closing asks 保存 / 不保存 / 取消 and does what was chosen, for all documents or one project's", async () => {
    // [answer, project asked about (null: all), closing goes on, outlines of 雪夜 and 雨港 after, unsaved left]
    const cases: Array<[Answer, ScriptProject | null, boolean, [string, string], string[]]> = [
      ["save", null, true, ["雪夜改", "雨港改"], []],
      ["discard", null, true, ["", ""], []],
      ["cancel", null, false, ["", ""], ["雪夜", "雨港"]],
      ["save", snow, true, ["雪夜改", ""], ["雨港"]],
      ["discard", rain, true, ["", ""], ["雪夜"]],
    ];
    for (const [answer, project, goesOn, outlines, left] of cases) {
      const edits = new ScriptEdits(diskFiles);
      await writeFile(join(snow.dir, "outline.md"), "");
      await writeFile(join(rain.dir, "outline.md"), "");
      await typeInto(edits, snow, OUTLINE, "雪夜改");
      await typeInto(edits, rain, OUTLINE, "雨港改");
      const asked = answering(edits, answer);
      const name = `${answer} ${project?.name ?? "all"}`;
      expect([name, await edits.settle(project?.dir ?? null)]).toEqual([name, goesOn]);
      expect([name, asked, await read(snow, "outline.md"), await read(rain, "outline.md")]).toEqual([name, [project?.dir ?? null], ...outlines]);
      expect([name, edits.unsaved().map((edit) => edit.project.name)]).toEqual([name, left]);
    }
    // Nothing unsaved: nothing to ask.
    const clean = new ScriptEdits(diskFiles);
    const asked = answering(clean, "cancel");
    expect([await clean.settle(), asked]).toEqual([true, []]);
  });

  it("an ending asks where it can, and otherwise leaves the text beside the document, never over it", async () => {
    // [the user can be asked, their answer, what the ending is told, the program ends, outline after, a file beside]
    const cases: Array<[boolean, Answer, "cancel" | undefined, boolean, string, string[]]> = [
      [true, "save", "cancel", true, "雪夜改", []],
      [true, "discard", "cancel", true, "", []],
      [true, "cancel", "cancel", false, "", []],
      [false, "cancel", undefined, false, "", [".outline.md.unsaved"]],
    ];
    for (const [canAsk, answer, told, ends, outline, beside] of cases) {
      await writeFile(join(snow.dir, "outline.md"), "");
      await rm(unsavedPath(join(snow.dir, "outline.md")), { force: true });
      const edits = new ScriptEdits(diskFiles);
      await typeInto(edits, snow, OUTLINE, "雪夜改");
      answering(edits, answer);
      let settled: Promise<boolean> = Promise.resolve(false);
      let ended = false;
      const name = `${canAsk ? "can ask" : "cannot ask"}, ${answer}`;
      const outcome = await edits.beforeExit(canAsk, () => (settled = edits.settle()), () => (ended = true));
      await settled;
      expect([name, outcome, ended, await read(snow, "outline.md"), await hidden(snow)]).toEqual([name, told, ends, outline, beside]);
    }
    // Nothing unsaved: nothing to ask, nothing kept, nothing held.
    expect(await new ScriptEdits(diskFiles).beforeExit(true, async () => false, () => undefined)).toBeUndefined();
  });

  it("a save that fails keeps the text and the window: the close does not go on", async () => {
    const edits = new ScriptEdits(diskFiles);
    await typeInto(edits, snow, OUTLINE, "写不进去的大纲");
    await typeInto(edits, rain, OUTLINE, "雨港改");
    // A folder where the outline must go.
    await rm(join(snow.dir, "outline.md"));
    await mkdir(join(snow.dir, "outline.md"));
    answering(edits, "save");
    await expect(edits.settle()).rejects.toThrow();
    // The other document was still saved; the failed one is still unsaved.
    expect(await read(rain, "outline.md")).toBe("雨港改");
    expect(edits.unsaved().map((edit) => edit.text)).toEqual(["写不进去的大纲"]);
  });

  it("an ending that cannot ask leaves the text beside its document, offered back at the next start until saved or dropped", async () => {
    const run = new ScriptEdits(diskFiles);
    await typeInto(run, snow, OUTLINE, "雪夜大纲，没保存");
    await typeInto(run, snow, EPISODE_1, "第一集改稿");
    await typeInto(run, rain, OUTLINE, "雨港大纲");
    await run.writeBeside();
    expect(await hidden(snow)).toEqual([".outline.md.unsaved"]);
    expect(await readFile(unsavedPath(join(snow.dir, "chapters", "Episode-01.md")), "utf8")).toBe("第一集改稿");
    expect([await read(snow, "outline.md"), await read(snow, "chapters/Episode-01.md")]).toEqual(["", "第一集原稿"]);
    // Left behind by an earlier run and holding what the document holds: nothing to offer.
    await writeFile(unsavedPath(join(snow.dir, "character.md")), "");

    const next = new ScriptEdits(diskFiles);
    await next.recover([snow, rain]);
    expect(next.snapshot().recovered).toEqual([
      join(snow.dir, "outline.md"),
      join(snow.dir, "chapters", "Episode-01.md"),
      join(rain.dir, "outline.md"),
    ]);
    await next.open(snow, OUTLINE);
    expect(next.editorText()).toBe("雪夜大纲，没保存");
    await next.saveShown();
    next.discard(rain.dir);
    expect(await read(snow, "outline.md")).toBe("雪夜大纲，没保存");
    // The files beside go once their text is saved or dropped (or was the document's own).
    await vi.waitFor(async () => expect([await hidden(snow), await hidden(rain)]).toEqual([[], []]));
    expect(next.snapshot().recovered).toEqual([join(snow.dir, "chapters", "Episode-01.md")]);
    expect(next.unsaved().map((edit) => edit.text)).toEqual(["第一集改稿"]);
  });

  it("a waiting AI draft is unsaved text too: 保存 at closing saves it as a draft, keeping the text it replaced", async () => {
    const edits = new ScriptEdits(diskFiles);
    await writeFile(join(snow.dir, "outline.md"), "我的大纲");
    await edits.open(snow, OUTLINE);
    await edits.takeDraft(snow, OUTLINE, "outline", "AI 草稿");
    expect([edits.editorText(), await read(snow, "outline.md")]).toEqual(["AI 草稿", "我的大纲"]);
    answering(edits, "save");
    expect(await edits.settle()).toBe(true);
    expect([await read(snow, "outline.md"), await read(snow, ".outline.md.previous"), edits.snapshot().offer]).toEqual(["AI 草稿", "我的大纲", null]);
    expect(JSON.parse(await read(snow, ".project-state.json")).stages.outline).toBe("done");
  });
});
