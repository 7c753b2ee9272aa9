import { mkdtemp, mkdir, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  addPanel,
  addPanelVersion,
  chapterFolderName,
  createChapter,
  currentPanelImages,
  exportChapter,
  listChapters,
  listExports,
  pageLayout,
  panelDir,
  readBoard,
  readChapterEnd,
  readVersions,
  setCurrentVersion,
  writeChapterEnd,
  type SaveImage,
} from "./comic-chapters";
import {
  createAssetFolder,
  createComic,
  deleteAssetFolder,
  deleteComic,
  EMPTY_TITLE,
  listAssetFolders,
  listComics,
  readComicState,
  readStory,
  sanitizeTitle,
  writeStory,
} from "./comic-studio";
import { workspacePlace } from "./folders";
import { diskFiles } from "./test-disk";
import { readEpisodeStoryboard, type Scanner } from "./episode-storyboard";
import { storyboardFromDraft, storyboardPath } from "./storyboard-stage";
import { readShotPlan } from "../canvas/nodes/blueprint";
import {
  createScriptProject,
  episodeFileName,
  listEpisodes,
  listScriptProjects,
  setStage,
  storyboardFolderName,
  writeEpisode,
} from "./script-workspace";

let home: string;
let root: string;
beforeEach(async () => {
  home = await mkdtemp(join(tmpdir(), "workspace-"));
  root = join(home, "Documents", "storyboard-workspace");
});
afterEach(() => rm(home, { recursive: true, force: true }));

const tree = async (dir: string): Promise<string[]> =>
  (await readdir(dir, { recursive: true, withFileTypes: true }))
    .map((e) => join(e.parentPath, e.name).slice(dir.length + 1) + (e.isDirectory() ? "/" : ""))
    .sort();

describe("script workspace", () => {
  it("creates a missing root and lists it as empty", async () => {
    expect(await listScriptProjects(diskFiles, root)).toEqual([]);
    expect((await stat(root)).isDirectory()).toBe(true);
  });

  it("creates a project with its state, documents and folders, and lists it again", async () => {
    const created = await createScriptProject(diskFiles, root, "雪夜 归途", "xuanhuan", new Date("2024-05-01T08:00:00Z"));
    expect(await tree(created.dir)).toEqual([
      ".project-state.json",
      "chapter_index.md",
      "chapters/",
      "character.md",
      "outline.md",
      "storyboard/",
    ]);
    const stateText = await readFile(join(created.dir, ".project-state.json"), "utf8");
    expect(stateText).toContain('\n  "genre": "xuanhuan"');
    expect(JSON.parse(stateText)).toEqual({
      name: "雪夜 归途",
      genre: "xuanhuan",
      createdAt: "2024-05-01T08:00:00.000Z",
      stages: { outline: "pending", character: "pending", catalog: "pending", chapters: "pending", storyboard: "pending" },
    });
    // A folder without a readable state file and the comics folder are not script projects.
    await mkdir(join(root, "stray"));
    await mkdir(join(root, "broken"));
    await writeFile(join(root, "broken", ".project-state.json"), "{not json");
    await listComics(diskFiles, root);
    const listed = await listScriptProjects(diskFiles, root);
    expect(listed.map((p) => p.name)).toEqual(["雪夜 归途"]);
    expect(listed[0].state.genre).toBe("xuanhuan");
  });

  it.each([["../x"], ["a/b"], ["a\\b"], [".."], ["."], [""], ["   "], ["C:evil"], ["nul\0byte"]])(
    "refuses the unsafe name %j and writes nothing",
    async (name) => {
      await expect(createScriptProject(diskFiles, root, name, "dushi")).rejects.toThrow(/项目名/);
      expect(await diskFiles.exists(root)).toBe(false);
      expect(await readdir(home)).toEqual([]);
    },
  );

  it("refuses a project that exists and leaves it as it was", async () => {
    const first = await createScriptProject(diskFiles, root, "one", "dushi");
    await writeFile(join(first.dir, "outline.md"), "kept");
    await expect(createScriptProject(diskFiles, root, "one", "other")).rejects.toThrow(/已存在/);
    expect(await readFile(join(first.dir, "outline.md"), "utf8")).toBe("kept");
  });

  it.each([
    ["the state file", ".project-state.json"],
    ["a document", "character.md"],
  ])("leaves no folders behind when %s cannot be written (a full disk)", async (_, failing) => {
    const full = {
      ...diskFiles,
      writeTextFile: async (path: string, data: string) => {
        if (path.endsWith(`/${failing}`)) throw new Error(`failed to write file at path: ${path}: No space left on device (os error 28)`);
        await diskFiles.writeTextFile(path, data);
      },
    };
    await expect(createScriptProject(full, root, "满盘", "dushi")).rejects.toThrow(/No space left/);
    expect(await readdir(root)).toEqual([]);
    expect(await listScriptProjects(diskFiles, root)).toEqual([]);
  });

  it("names episode files and storyboard folders with at least two digits", async () => {
    expect([1, 9, 10, 123].map(episodeFileName)).toEqual([
      "Episode-01.md",
      "Episode-09.md",
      "Episode-10.md",
      "Episode-123.md",
    ]);
    expect([3, 42, 100].map(storyboardFolderName)).toEqual(["ep03", "ep42", "ep100"]);
    const { dir } = await createScriptProject(diskFiles, root, "p", "g");
    await writeEpisode(diskFiles, dir, 10, "ten");
    await writeEpisode(diskFiles, dir, 2, "two");
    await writeFile(join(dir, "chapters", "notes.md"), "");
    expect(await listEpisodes(diskFiles, dir)).toEqual([2, 10]);
    expect(await readFile(join(dir, "chapters", "Episode-02.md"), "utf8")).toBe("two");
    expect((await stat(join(dir, "storyboard", "ep10"))).isDirectory()).toBe(true);
  });

  it("marks a stage and keeps the other members of the state file", async () => {
    const { dir } = await createScriptProject(diskFiles, root, "p", "g");
    const path = join(dir, ".project-state.json");
    await writeFile(path, JSON.stringify({ ...JSON.parse(await readFile(path, "utf8")), extra: 1 }));
    await setStage(diskFiles, dir, "outline", "done");
    const state = JSON.parse(await readFile(path, "utf8"));
    expect(state.extra).toBe(1);
    expect(state.stages).toMatchObject({ outline: "done", character: "pending" });
  });
});

describe("an episode's storyboard", () => {
  const reply = (root: string) => ({
    rootPath: root,
    assets: [{ fileType: "character", fileName: "character-prompts.md", relativePath: "assets/character-prompts.md" }, { bad: 1 }],
    episodes: [
      { name: "EP01", index: 1, shotFile: { fileName: "02-seedance-prompts.md", relativePath: "outputs/ep1/02-seedance-prompts.md" }, otherFiles: [] },
      { name: "EP02", index: 2, shotFile: null, otherFiles: [{ fileName: "notes.md", relativePath: "outputs/ep2/notes.md" }] },
    ],
  });

  it("lists the episode folder's Markdown and scans the folder that has the scan's layout", async () => {
    const project = await createScriptProject(diskFiles, root, "p", "xuanhuan");
    await writeEpisode(diskFiles, project.dir, 1, "第一集");
    const ep01 = join(project.dir, "storyboard", "ep01");
    await writeFile(join(ep01, "b-shots.md"), "# 镜头");
    await writeFile(join(ep01, "a.MD"), "x");
    await writeFile(join(ep01, "sheet.png"), "png");
    await mkdir(join(ep01, "drafts"));
    const scanned: string[] = [];
    const scan: Scanner = async (path) => (scanned.push(path), reply(path));

    const plain = await readEpisodeStoryboard(diskFiles, project.dir, 1, scan);
    expect(plain).toEqual({ dir: ep01, storyboard: null, markdown: ["a.MD", "b-shots.md"], others: ["drafts/", "sheet.png"], scan: null });
    expect(scanned).toEqual([]);

    // The project's storyboard folder in the scan's layout: this episode's outputs only.
    await mkdir(join(project.dir, "storyboard", "outputs"), { recursive: true });
    const fromRoot = await readEpisodeStoryboard(diskFiles, project.dir, 2, scan);
    expect(fromRoot.markdown).toEqual([]);
    expect(fromRoot.scan?.root).toBe(join(project.dir, "storyboard"));
    expect(fromRoot.scan?.assets).toEqual([{ fileType: "character", fileName: "character-prompts.md", relativePath: "assets/character-prompts.md" }]);
    expect(fromRoot.scan?.episodes.map((e) => e.name)).toEqual(["EP02"]);

    // The episode's own folder in the scan's layout comes first.
    await mkdir(join(ep01, "assets"));
    const own = await readEpisodeStoryboard(diskFiles, project.dir, 1, scan);
    expect(own.scan?.root).toBe(ep01);
    expect(own.scan?.episodes.map((e) => e.index)).toEqual([1, 2]);
    expect(scanned).toEqual([join(project.dir, "storyboard"), ep01]);
  });

  it("keeps a drafted storyboard as a Markdown table of shots that reads back as the same shots", async () => {
    const project = await createScriptProject(diskFiles, root, "p", "xuanhuan");
    const draft = '[{"description":"远景，雨夜 | 小巷","camera":"推"},{"description":"她回头\\n看门","camera":""}]';
    const markdown = storyboardFromDraft(3, draft);
    expect(markdown).toBe("# 第3集 分镜\n\n| 镜头 | 画面 | 机位/运镜 |\n| --- | --- | --- |\n| 1 | 远景，雨夜 \\| 小巷 | 推 |\n| 2 | 她回头 看门 |  |\n");
    await diskFiles.mkdirAll(join(project.dir, "storyboard", "ep03"));
    await writeFile(storyboardPath(project.dir, 3), markdown);

    const found = await readEpisodeStoryboard(diskFiles, project.dir, 3, async () => ({}));
    expect(found.storyboard).toBe(markdown);
    expect(readShotPlan(found.storyboard!)).toEqual([
      { description: "远景，雨夜 | 小巷", camera: "推" },
      { description: "她回头 看门", camera: "" },
    ]);
    expect(() => storyboardFromDraft(3, "# 只有标题\n\n")).toThrow("没有镜头");
  });
});

describe("comic studio", () => {
  it.each([
    ["  我的漫画  ", "我的漫画"],
    ['a<b>c:d"e/f\\g|h?i*j', "abcdefghij"],
    ["line\nbreak\ttab\u0001", "linebreaktab"],
    ["...hidden...", "hidden"],
    [" . dots and spaces . ", "dots and spaces"],
    ["Cafe\u0301", "Café"],
  ])("sanitises the title %j to %j", (title, folder) => {
    expect(sanitizeTitle(title)).toBe(folder);
  });

  it.each([[""], ["   "], ["..."], ['<>:"/\\|?*'], [" . / . "]])("refuses %j with the empty-title message", async (title) => {
    expect(() => sanitizeTitle(title)).toThrow(EMPTY_TITLE);
    await expect(createComic(diskFiles, root, title, { reading_direction: "rtl" })).rejects.toThrow(EMPTY_TITLE);
    expect(await diskFiles.exists(root)).toBe(false);
  });

  it("creates a work, lists works with a readable comic.json by folder name, and reads missing progress as nulls", async () => {
    expect(await listComics(diskFiles, root)).toEqual([]);
    const work = await createComic(diskFiles, root, "夜/航", { reading_direction: "rtl", style: "ink" }, "从前");
    expect(work.folder).toBe("夜航");
    expect(await tree(work.dir)).toEqual([
      ".state.json",
      "chapters/",
      "characters/",
      "comic.json",
      "props/",
      "scenes/",
      "story/",
      "story/origin.txt",
    ]);
    expect(JSON.parse(await readFile(join(work.dir, "comic.json"), "utf8"))).toEqual({
      version: 1,
      title: "夜/航",
      reading_direction: "rtl",
      style: "ink",
    });
    expect(await readFile(join(work.dir, "story", "origin.txt"), "utf8")).toBe("从前");
    await createComic(diskFiles, root, "Alpha", { reading_direction: "ltr" });
    await mkdir(join(root, "comics", "no-settings"));
    expect((await listComics(diskFiles, root)).map((w) => w.folder)).toEqual(["Alpha", "夜航"]);

    await rm(join(work.dir, ".state.json"));
    expect(await readComicState(diskFiles, work.dir)).toEqual({ version: 1, current_chapter: null, last_task_id: null });
  });

  it("creates chapters named with three digits holding their files", async () => {
    expect([1, 12, 123, 1000].map(chapterFolderName)).toEqual(["001", "012", "123", "1000"]);
    const work = await createComic(diskFiles, root, "w", { reading_direction: "ltr" });
    const chapter = await createChapter(diskFiles, work.dir, 7);
    expect(chapter.endsWith("chapters/007")).toBe(true);
    expect(await tree(chapter)).toEqual(["board.json", "chapter_end.json", "exports/", "panels/"]);
    await expect(createChapter(diskFiles, work.dir, 7)).rejects.toThrow();
    await createChapter(diskFiles, work.dir, 12);
    await mkdir(join(work.dir, "chapters", "notes"));
    expect(await listChapters(diskFiles, work.dir)).toEqual([7, 12]);
    expect(await readBoard(diskFiles, chapter)).toEqual({ version: 1, chapter: 7, panels: [] });
    await writeChapterEnd(diskFiles, chapter, { version: 1, chapter: 7, summary: "雨停了" });
    expect(await readChapterEnd(diskFiles, chapter)).toEqual({ version: 1, chapter: 7, summary: "雨停了" });
  });

  it("keeps the story text and the asset folders of each kind", async () => {
    const work = await createComic(diskFiles, root, "w", { reading_direction: "ltr" });
    await writeStory(diskFiles, work.dir, "第一行\n第二行");
    expect(await readStory(diskFiles, work.dir)).toBe("第一行\n第二行");
    await createAssetFolder(diskFiles, work.dir, "characters", " 林/月 ");
    await createAssetFolder(diskFiles, work.dir, "characters", "Alpha");
    await createAssetFolder(diskFiles, work.dir, "props", "伞");
    expect(await listAssetFolders(diskFiles, work.dir, "characters")).toEqual(["Alpha", "林月"]);
    expect(await listAssetFolders(diskFiles, work.dir, "scenes")).toEqual([]);
    await expect(deleteAssetFolder(diskFiles, work.dir, "characters", "../..")).rejects.toThrow();
    await deleteAssetFolder(diskFiles, work.dir, "characters", "林月");
    expect(await listAssetFolders(diskFiles, work.dir, "characters")).toEqual(["Alpha"]);
    expect(await diskFiles.exists(work.dir)).toBe(true);
  });

  it("adds panels with their versions, the newest current, and exports the current images as one page", async () => {
    const work = await createComic(diskFiles, root, "w", { reading_direction: "rtl" });
    const chapter = await createChapter(diskFiles, work.dir, 1);
    // Writes the source's text as the file, as the image command writes the image's bytes.
    const saved: string[] = [];
    const saveImage: SaveImage = async (source, targetDir, name) => {
      await mkdir(targetDir, { recursive: true });
      const path = join(targetDir, `${name}.png`);
      await writeFile(path, source);
      saved.push(path);
      return path;
    };
    expect(await addPanel(diskFiles, chapter, "开场")).toBe("01");
    expect(await addPanel(diskFiles, chapter, "")).toBe("02");
    expect((await readBoard(diskFiles, chapter)).panels).toEqual([
      { id: "01", description: "开场" },
      { id: "02", description: "" },
    ]);
    expect(await readVersions(diskFiles, panelDir(chapter, "01"))).toEqual({ version: 1, current: null, versions: [] });

    const first = await addPanelVersion(diskFiles, chapter, "01", "/img/a.png", saveImage, new Date("2024-01-01T00:00:00Z"));
    await addPanelVersion(diskFiles, chapter, "01", "/img/b.png", saveImage);
    expect(first).toEqual({ id: "v1", file: "v1.png", createdAt: "2024-01-01T00:00:00.000Z", source: "/img/a.png" });
    const versions = await readVersions(diskFiles, panelDir(chapter, "01"));
    expect(versions.current).toBe("v2");
    expect(versions.versions.map((v) => v.file)).toEqual(["v1.png", "v2.png"]);
    expect(await readFile(join(panelDir(chapter, "01"), "v2.png"), "utf8")).toBe("/img/b.png");
    await setCurrentVersion(diskFiles, chapter, "01", "v1");
    await expect(setCurrentVersion(diskFiles, chapter, "01", "v9")).rejects.toThrow();
    await addPanelVersion(diskFiles, chapter, "02", "/img/c.png", saveImage);
    expect(await currentPanelImages(diskFiles, chapter)).toEqual([
      join(panelDir(chapter, "01"), "v1.png"),
      join(panelDir(chapter, "02"), "v1.png"),
    ]);

    let laidOut: unknown;
    const page = await exportChapter(diskFiles, chapter, "rtl", async (layout) => ((laidOut = layout), "merged-page"), saveImage);
    expect(laidOut).toEqual({ frames: [join(panelDir(chapter, "02"), "v1.png"), join(panelDir(chapter, "01"), "v1.png")], rows: 1, cols: 2 });
    expect(page).toBe(join(chapter, "exports", "chapter-001.png"));
    expect(await listExports(diskFiles, chapter)).toEqual(["chapter-001.png"]);
    // A chapter without images exports nothing.
    const empty = await createChapter(diskFiles, work.dir, 2);
    await expect(exportChapter(diskFiles, empty, "ltr", async () => "x", saveImage)).rejects.toThrow();
  });

  it.each([
    ["ltr", ["a", "b", "c"], { frames: ["a", "b", "c"], rows: 2, cols: 2 }],
    ["rtl", ["a", "b", "c"], { frames: ["b", "a", "c"], rows: 2, cols: 2 }],
    ["ttb", ["a", "b", "c"], { frames: ["a", "b", "c"], rows: 3, cols: 1 }],
    ["ltr", ["a"], { frames: ["a"], rows: 1, cols: 1 }],
  ])("lays a %s page out", (direction, images, layout) => {
    expect(pageLayout(images, direction)).toEqual(layout);
  });

  it("deletes only a folder that holds comic.json", async () => {
    const work = await createComic(diskFiles, root, "w", { reading_direction: "ltr" });
    const other = join(root, "comics", "not-a-work");
    await mkdir(other);
    await writeFile(join(other, "keep.txt"), "x");
    await expect(deleteComic(diskFiles, other)).rejects.toThrow(/comic\.json/);
    expect(await readFile(join(other, "keep.txt"), "utf8")).toBe("x");
    await deleteComic(diskFiles, work.dir);
    expect(await diskFiles.exists(work.dir)).toBe(false);
  });
});

describe("the workspace's place", () => {
  const refused = "“/home/u/\uFFFD\uFFFD”里有不是 UTF-8 编码的名字";
  // Each folder the back end names, or its refusal.
  const folders = (named: { document?: string; home?: string; appData?: string }) => ({
    documentDir: async () => named.document ?? Promise.reject(refused),
    homeDir: async () => named.home ?? Promise.reject("home refused"),
    appDataDir: async () => named.appData ?? Promise.reject("app data refused"),
    join: async (...parts: string[]) => parts.join("/"),
  });
  const cases = [
    { named: { document: "/d", home: "/h", appData: "/a" }, place: { root: "/d/storyboard-workspace", unusable: null } },
    { named: { home: "/h", appData: "/a" }, place: { root: "/h/Documents/storyboard-workspace", unusable: refused } },
    { named: { appData: "/a" }, place: { root: "/a/storyboard-workspace", unusable: refused } },
  ];
  it.each(cases)("works from Documents, else HOME's Documents, else the data folder, saying why", async ({ named, place }) => {
    expect(await workspacePlace(folders(named))).toEqual(place);
  });
  it("fails with Documents' reason when no folder can hold it", async () => {
    await expect(workspacePlace(folders({}))).rejects.toThrow(refused);
  });
});
