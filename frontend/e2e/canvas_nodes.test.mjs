// Every node type of the canvas as a working tool, in headless Chromium against tarnis-headless and the
// fake relay: each type added from the add menu and given its input (the generating ones run against the
// fakes, the crop tool sends the rectangle the user drew), a video uploaded, played and sent as a reference
// video, a panorama looked around in and its view captured, a previz capture beside its node, a master-desk
// recording opening its scene, a group moved with its children, the whole canvas closed and reopened intact, and an image kept inside an episode's canvas surviving the image
// clean-up of a project without a folder.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_MS,
  addNode as addNodeBy,
  browserFailure,
  clickOnCanvas,
  closeLeftOpen,
  connectNodes,
  fitView as fitViewOf,
  createProject as createProjectBy,
  endRun,
  eventually,
  freshFolders,
  keepFailures,
  openMainPage,
  playwrightSteps,
  recordCalls,
  recordedVideo as recordedVideoIn,
  recordedCalls,
  savedProject as savedProjectBy,
  signIn,
  startFakeProgram,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, comfy, headless, context, page, steps;
const consoleLines = [];
let ready = false;

// A 1 × 1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

before(async () => {
  folders = freshFolders();
  comfy = await startFakeProgram("fake-comfyui", folders.env);
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines, { prepare: recordCalls }));
  steps = playwrightSteps(page);
  if (relay && (await headless.has("login")) && (await headless.has("get_project_record"))) {
    await signIn(steps);
    ready = true;
  }
});

after(() => endRun({ shot: [page, "canvas-nodes.png"], browser: context, programs: [headless, relay, comfy], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

const skipped = (t) => (ready ? false : (t.skip("needs the fake relay's sign-in and the project store"), true));
const nodeOf = (type) => page.locator(`.react-flow__node-${type}`).last();
const addNode = async (type) => {
  await addNodeBy(steps, type);
  return nodeOf(type);
};
const savedProject = (projectId, accept, what) => savedProjectBy(steps, projectId, accept, what);
const pageErrors = () => consoleLines.filter((line) => line.startsWith("page error"));
const fitView = () => fitViewOf(page);
const recordedVideo = () => recordedVideoIn(page);

const connect = (from, to) => connectNodes(page, from, to);

/** The first object inside `value` that has `key`. */
function findWith(value, key) {
  if (!value || typeof value !== "object") return undefined;
  if (key in value) return value;
  for (const inner of Object.values(value)) {
    const found = findWith(inner, key);
    if (found) return found;
  }
  return undefined;
}

let allTypesProject = null;

test("every type of the add menu is added and given its input; the generating ones run against the fakes", async (t) => {
  if (skipped(t)) return;
  allTypesProject = await createProjectBy(steps, "全部节点");
  const types = await page.$$eval('select[aria-label="node type"] option', (options) => options.map((o) => o.value));
  assert.equal(types.length, 26);
  const image = `${relay.url}/media/image-1.png`;

  // Image upload from an address, then cropped with a rectangle drawn on the crop tool.
  const upload = await addNode("uploadNode");
  await upload.getByLabel("图片地址").fill(image);
  await upload.getByRole("button", { name: "OK" }).click();
  await upload.locator("img").waitFor();
  await upload.getByRole("button", { name: "裁剪…" }).click();
  const crop = upload.getByTestId("crop-tool");
  await crop.getByLabel("画幅").selectOption("16:9");
  await eventually(async () => (await crop.locator("[data-crop]").getAttribute("data-crop")).includes('"cropHeight":288'), STEP_MS, "the 16:9 crop");
  // Shrink the rectangle from its bottom-right corner (the picture is drawn at half size).
  const stage = await crop.locator("canvas").first().boundingBox();
  await page.mouse.move(stage.x + 255, stage.y + 199);
  await page.mouse.down();
  await page.mouse.move(stage.x + 196, stage.y + 170, { steps: 8 });
  await page.mouse.up();
  const drawn = JSON.parse(await crop.locator("[data-crop]").getAttribute("data-crop"));
  assert.ok(drawn.cropWidth < 512 && Math.abs(drawn.cropWidth / drawn.cropHeight - 16 / 9) < 0.02, JSON.stringify(drawn));
  const crops = async () => (await recordedCalls(page)).filter((call) => call.text.includes('"crop_image_source"'));
  const cropsBefore = (await crops()).length;
  await clickOnCanvas(page, crop.getByRole("button", { name: "裁剪", exact: true }));
  const cropped = await eventually(async () => (await crops())[cropsBefore], STEP_MS, "the crop's call", consoleLines);
  const sent = findWith(JSON.parse(cropped.text), "cropX");
  assert.deepEqual([sent.cropX, sent.cropY, sent.cropWidth, sent.cropHeight, sent.aspectRatio], [drawn.cropX, drawn.cropY, drawn.cropWidth, drawn.cropHeight, "16:9"]);
  await eventually(
    () => upload.locator("img").evaluate((img, [w, h]) => img.naturalWidth === w && img.naturalHeight === h, [sent.cropWidth, sent.cropHeight]),
    STEP_MS,
    "the cropped picture",
  );

  const audio = await addNode("audioUploadNode");
  const tone = Buffer.from(await (await fetch(`${relay.url}/media/bgm-1.wav`)).arrayBuffer());
  await audio.locator('input[type="file"]').setInputFiles({ name: "tone.wav", mimeType: "audio/wav", buffer: tone });
  await audio.locator("audio").waitFor();

  const video = await addNode("uploadVideoNode");
  await video.locator('input[type="file"]').setInputFiles({ name: "clip.webm", mimeType: "video/webm", buffer: Buffer.from(await recordedVideo(), "base64") });
  await video.locator("video").waitFor();

  // The agent's result lands as a node of the template's output type: an image prompt here.
  const agent = await addNode("agentGenNode");
  await agent.getByLabel("选择智能体模板").selectOption({ label: "画面提示词" });
  await agent.getByLabel("输入").fill("雨夜小巷");
  await agent.getByRole("button", { name: "生成" }).click();
  await agent.getByRole("status").getByText("图片提示词").waitFor();

  const imageNode = nodeOf("imageNode");
  assert.match(await imageNode.getByLabel("提示词").inputValue(), /雨夜小巷/);
  await imageNode.getByRole("button", { name: "生成" }).click();
  await imageNode.locator("img").waitFor();

  const text = await addNode("aiTextNode");
  await text.getByLabel("提示词").fill("写一句旁白");
  await text.getByRole("button", { name: "生成" }).click();
  await eventually(async () => (await text.getByLabel("结果").inputValue()).includes("写一句旁白"), STEP_MS, "the generated text");

  // Voice design on the ComfyUI server (the fake one), stored as the project's audio.
  const voice = await addNode("aiVoiceGenerationNode");
  await voice.getByLabel("音色名称").fill("旁白");
  await voice.getByLabel("音色描述").fill("低沉的男声");
  if (comfy) {
    await voice.getByLabel("ComfyUI 地址").fill(comfy.url);
    await voice.getByRole("button", { name: "生成" }).click();
    // A sanitized back end on two busy cores can take well over 20 s for the design's polls.
    await voice.locator("audio").waitFor({ timeout: 60_000 });
  }

  for (const type of ["extractVoiceNode", "extractCharacterNode", "extractSceneNode", "extractItemNode"]) {
    const extract = await addNode(type);
    await extract.getByLabel("剧本").fill("林在雨夜等船。");
    await extract.getByRole("button", { name: "提取" }).click();
    // The fake relay answers an extraction with what it was sent: nothing to list.
    await extract.getByRole("status").getByText("没有提取到内容").waitFor();
  }

  await addNode("exportImageNode");
  await addNode("exportVideoNode");
  const note = await addNode("textAnnotationNode");
  await note.locator("textarea").fill("第一场：雨夜");
  const group = await addNode("groupNode");
  await group.getByLabel("分组名称").fill("第一幕");

  const storyboard = await addNode("storyboardNode");
  await storyboard.getByLabel("图片地址").fill(image);
  await storyboard.getByRole("button", { name: "切分", exact: true }).click();
  await storyboard.getByRole("status").getByText("已切分为帧：4").waitFor();

  const sheet = await addNode("storyboardGenNode");
  await sheet.getByLabel("剧本或镜头（每行一个）").fill("远景\n近景\n特写\n空镜");
  await sheet.getByLabel("格数").selectOption("4");
  await sheet.getByRole("button", { name: "生成" }).click();
  await sheet.getByRole("button", { name: "交给分镜切分" }).click();
  const handed = page.locator(".react-flow__node-storyboardNode").last();
  await eventually(async () => (await handed.getByLabel("帧备注（每行一条）").inputValue()) === "远景\n近景\n特写\n空镜", STEP_MS, "the handed-on storyboard");

  const videoGen = await addNode("videoGeneratorNode");
  await videoGen.getByLabel("提示词").fill("雨夜");
  await videoGen.getByRole("button", { name: "生成" }).click();
  await videoGen.locator("video").waitFor({ state: "attached" });

  // A panorama from an address is kept whole in the project and looked at; the others wait for theirs.
  const vr360 = await addNode("vr360PanoramaNode");
  await vr360.getByLabel("图片地址").fill(image);
  await vr360.getByRole("button", { name: "OK" }).click();
  await vr360.locator('canvas[data-panorama-loaded="true"]').waitFor();
  for (const type of ["panoramaViewerBNode", "panoramaNode"]) await addNode(type);

  const episode = await addNode("episodeSubCanvasNode");
  await episode.getByLabel("分集标题").fill("第一集");

  const music = await addNode("backgroundMusicNode");
  await music.getByLabel("剧本").fill("雨夜，低沉的大提琴");
  await music.getByRole("button", { name: "生成配乐" }).click();
  await music.locator("audio").waitFor();

  const blueprint = await addNode("blueprintNode");
  await blueprint.getByLabel("本集剧情或要点").fill("远景，雨夜小巷（推）");
  await blueprint.getByRole("button", { name: "AI 草拟镜头" }).click();
  await blueprint.getByLabel("机位/运镜 1").waitFor();
  assert.equal(await blueprint.getByLabel("机位/运镜 1").inputValue(), "推");

  const previz = await addNode("previzNode");
  await previz.getByRole("button", { name: "打开预演台" }).click();

  await addNode("poseStudioNode");

  // Every type is on the canvas and in the saved project.
  const saved = await savedProject(allTypesProject, (record) => {
    const onCanvas = new Set(JSON.parse(record.nodesJson).map((node) => node.type));
    return types.every((type) => onCanvas.has(type)) && record.nodesJson.includes("audioUrl") && record.nodesJson.includes("openedAt");
  }, "all 26 types saved");
  const nodes = JSON.parse(saved.nodesJson);
  assert.ok(nodes.find((node) => node.type === "agentGenNode").data.outputType === "image_prompt");
  assert.match(nodes.find((node) => node.type === "audioUploadNode").data.audioUrl, /^asset:/);
  assert.match(nodes.find((node) => node.type === "vr360PanoramaNode").data.imageUrl, /\/images\/[0-9a-f]{32}\.png$/);
  const assets = (await headless.invoke("list_project_assets", { projectId: allTypesProject })).value;
  assert.deepEqual(assets.map((asset) => asset.type).sort(), ["video_segment", "voice_tone"]);
  assert.deepEqual(pageErrors(), []);
});

test("a project holding every node type is closed and reopened intact", async (t) => {
  if (skipped(t) || !allTypesProject) return t.skip("needs the project of the previous test");
  const before = JSON.parse((await headless.invoke("get_project_record", { projectId: allTypesProject })).value.nodesJson);
  await page.locator(`[data-project-id="${allTypesProject}"]`).getByRole("button", { name: "关闭项目" }).click();
  await page.getByTestId("canvas").waitFor({ state: "detached" });
  await page.locator(`[data-project-id="${allTypesProject}"] button`).first().click();
  await page.getByTestId("canvas").waitFor();
  const after = JSON.parse((await headless.invoke("get_project_record", { projectId: allTypesProject })).value.nodesJson);
  assert.deepEqual(after.map((node) => [node.id, node.type, node.data]), before.map((node) => [node.id, node.type, node.data]));
  await eventually(async () => (await page.locator(".react-flow__node").count()) === before.length, STEP_MS, "every node drawn again");
});

test("a video is uploaded and played, then sent as the reference video of a video node", async (t) => {
  if (skipped(t)) return;
  const projectId = await createProjectBy(steps, "参考视频");
  const upload = await addNode("uploadVideoNode");
  await upload.locator('input[type="file"]').setInputFiles({ name: "clip.webm", mimeType: "video/webm", buffer: Buffer.from(await recordedVideo(), "base64") });
  const player = upload.locator("video");
  await player.waitFor();
  await player.evaluate(async (element) => {
    element.muted = true;
    await element.play();
  });
  // Playing, its time moves on.
  let played;
  await eventually(async () => (played = await player.evaluate((element) => ({ time: element.currentTime, poster: element.poster }))).time > 0, STEP_MS, "the video playing").catch(() => undefined);
  assert.ok(played.time > 0, JSON.stringify(played));
  assert.match(played.poster, /__tarnis__\/asset\//);

  const generator = await addNode("videoGeneratorNode");
  await connect(upload, generator);
  await generator.getByLabel("提示词").fill("同样的运镜");
  await generator.getByRole("button", { name: "生成" }).click();
  await generator.locator("video").waitFor({ state: "attached" });
  const stored = JSON.parse((await savedProject(projectId, (record) => record.nodesJson.includes("videoUrl"))).nodesJson);
  const reference = stored.find((node) => node.type === "uploadVideoNode").data.videoUrl;
  const line = await eventually(() => relay.output.find((each) => each.includes("/api/relay/generate/video") && each.includes("同样的运镜")), STEP_MS, "the relay's video call");
  const payload = JSON.parse(line.slice(line.indexOf("{")));
  assert.deepEqual(payload.reference_videos, [reference]);
  assert.deepEqual(payload.reference_audios, []);
});

test("a panorama generated from a prompt is looked around in and its current view captured as an image node", async (t) => {
  if (skipped(t)) return;
  const projectId = await createProjectBy(steps, "全景");
  const panorama = await addNode("panoramaNode");
  await panorama.getByLabel("全景描述（生成一张 360° 全景图）").fill("雨夜古镇");
  await panorama.getByRole("button", { name: "生成" }).click();
  const view = panorama.locator('canvas[data-testid="panorama-view"][data-panorama-loaded="true"]');
  await view.waitFor();
  const generated = findWith(JSON.parse(relay.output.find((line) => line.includes("/api/relay/generate/image") && line.includes("雨夜古镇")).replace(/^[^{]*/, "")), "aspect_ratio");
  assert.deepEqual([generated.aspect_ratio, generated.size], ["2:1", "2048x1024"]);

  // Dragging turns the view: what it shows changes.
  const shot = () => view.evaluate((canvas) => canvas.toDataURL());
  const before = await shot();
  const box = await view.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 80, box.y + box.height / 2, { steps: 6 });
  await page.mouse.up();
  await eventually(async () => (await shot()) !== before, STEP_MS, "the view turned");
  await panorama.getByLabel("视野").fill("50");

  await panorama.getByRole("button", { name: "截取当前视角" }).click();
  const captured = page.locator(".react-flow__node-uploadNode").last();
  await captured.locator("img").waitFor();
  const saved = JSON.parse((await savedProject(projectId, (record) => record.nodesJson.includes('"fov":50') && record.nodeCount === 2)).nodesJson);
  const node = saved.find((each) => each.type === "uploadNode");
  assert.equal(node.data.sourceNodeId, saved.find((each) => each.type === "panoramaNode").id);
  const size = await page.evaluate(async (source) => {
    const image = new Image();
    image.src = source;
    await image.decode();
    return [image.naturalWidth, image.naturalHeight];
  }, await captured.locator("img").getAttribute("src"));
  assert.deepEqual(size, [1280, 720]);
  assert.deepEqual(pageErrors(), []);
});

test("a previz capture lands beside its previz node, and a master-desk recording opens the master desk at its scene", async (t) => {
  if (skipped(t)) return;
  const projectId = await createProjectBy(steps, "预演回填");
  const windowOpen = (label) =>
    eventually(async () => (await headless.invoke("plugin:window|get_all_windows")).value?.includes(label), STEP_MS, `the ${label} window`);
  const previz = await addNode("previzNode");
  await previz.getByRole("button", { name: "打开预演台" }).click();
  await windowOpen("previz-studio");

  // The desk files a capture into this project through the command its page uses (an earlier test's desk
  // window stays open, so it keeps the project it was opened for); it comes back beside the node.
  await steps.invoke("save_director_screenshot", { projectId, base64: PNG.toString("base64"), fileName: "shot.png", mimeType: "image/png" });
  await page.locator(".react-flow__node-uploadNode").waitFor();
  const placed = JSON.parse((await savedProject(projectId, (record) => record.nodeCount === 2)).nodesJson);
  const [anchor, capture] = ["previzNode", "uploadNode"].map((type) => placed.find((node) => node.type === type));
  assert.ok(capture.position.x > anchor.position.x && capture.position.x - anchor.position.x < 700, JSON.stringify(placed.map((n) => n.position)));
  assert.ok(Math.abs(capture.position.y - anchor.position.y) < 400, JSON.stringify(placed.map((n) => n.position)));

  // A master-desk recording of scene "s-7" opens the master desk; opened again, the desk is sent the scene.
  const clip = Buffer.from(await (await fetch(`${relay.url}/media/t1.mp4`)).arrayBuffer()).toString("base64");
  const scene = { sceneId: "s-7", sceneName: "雨夜追逐", cameraName: "A 机", stageName: "码头" };
  await steps.invoke("save_director_recording", { projectId, base64: clip, fileName: "clip.mp4", mimeType: "video/mp4", ...scene });
  const recording = page.locator(".react-flow__node-exportVideoNode");
  await recording.getByText("雨夜追逐 · A 机 · 码头").waitFor();
  await clickOnCanvas(page, recording.getByRole("button", { name: "在总导演台打开" }));
  await windowOpen("director-desk-6");
  const desk = await context.newPage();
  try {
    await desk.goto(headless.page("/desk6/index.html"));
    await desk.evaluate(() => {
      window.heardScenes = [];
      return window.__TARNIS__.event.listen("desk6://open-scene", (event) => window.heardScenes.push(event.payload));
    });
    await clickOnCanvas(page, recording.getByRole("button", { name: "在总导演台打开" }));
    const heard = await eventually(async () => (await desk.evaluate(() => window.heardScenes))[0], STEP_MS, "the scene sent to the desk");
    assert.deepEqual(heard, { sceneId: "s-7", sceneName: "雨夜追逐" });
  } finally {
    await desk.close();
  }
});

test("a group is moved with the node dropped into it", async (t) => {
  if (skipped(t)) return;
  const projectId = await createProjectBy(steps, "分组");
  const group = await addNode("groupNode");
  const note = await addNode("textAnnotationNode");
  await fitView();
  // The note dragged by its title bar to the group's upper left.
  const [title, area] = [await note.locator("div.rounded-t-lg").boundingBox(), await group.boundingBox()];
  await page.mouse.move(title.x + 20, title.y + 8);
  await page.mouse.down();
  await page.mouse.move(area.x + 40, area.y + 60, { steps: 10 });
  await page.mouse.up();
  const grouped = JSON.parse((await savedProject(projectId, (record) => record.nodesJson.includes("parentId"))).nodesJson);
  const child = grouped.find((node) => node.type === "textAnnotationNode");
  assert.equal(child.parentId, grouped.find((node) => node.type === "groupNode").id);

  // The group dragged by its empty corner: the note moves the same way on screen and keeps its place in it.
  const [groupBefore, noteBefore] = [await group.boundingBox(), await note.boundingBox()];
  await page.mouse.move(groupBefore.x + groupBefore.width - 20, groupBefore.y + groupBefore.height - 20);
  await page.mouse.down();
  await page.mouse.move(groupBefore.x + groupBefore.width + 100, groupBefore.y + groupBefore.height + 40, { steps: 10 });
  await page.mouse.up();
  const moved = JSON.parse((await savedProject(projectId, (record) => JSON.parse(record.nodesJson)[0].position.x !== grouped[0].position.x)).nodesJson);
  const [groupAfter, noteAfter] = [await group.boundingBox(), await note.boundingBox()];
  assert.ok(groupAfter.x - groupBefore.x > 50, JSON.stringify([groupBefore, groupAfter]));
  assert.ok(Math.abs(noteAfter.x - noteBefore.x - (groupAfter.x - groupBefore.x)) < 1 && Math.abs(noteAfter.y - noteBefore.y - (groupAfter.y - groupBefore.y)) < 1);
  assert.deepEqual(moved.find((node) => node.type === "textAnnotationNode").position, child.position);
});

test("an image kept only inside an episode's canvas survives the clean-up of a project without a folder", async (t) => {
  if (skipped(t)) return;
  const projectId = await createProjectBy(steps, "分集清理");
  assert.equal((await headless.invoke("get_project_record", { projectId })).value.rootPath, null);
  // Two pictures in the shared image folder: one the episode shows, one nobody names.
  const shared = join(folders.env.XDG_DATA_HOME, "com.tarnis.copilot", "images");
  mkdirSync(shared, { recursive: true });
  const kept = join(shared, "kept-in-episode.png");
  const orphan = join(shared, "named-by-nobody.png");
  writeFileSync(kept, PNG);
  writeFileSync(orphan, PNG);

  const episode = await addNode("episodeSubCanvasNode");
  await episode.getByLabel("分集标题").fill("第二集");
  await episode.getByRole("button", { name: "进入分集画布" }).click();
  await page.getByTestId("episode-bar").waitFor();
  const sheet = await addNode("storyboardNode");
  await sheet.getByLabel("图片地址").fill(kept);
  // The node takes the picture; a save made before it was named may already have cleaned the file away
  // (see below), and then the node says its file is gone in place of the picture: either is the node's.
  await sheet.locator(`img[data-image-source="${kept}"], [data-image-not-shown]`).first().waitFor({ state: "attached" });
  const first = await savedProject(projectId, (record) => record.nodesJson.includes("kept-in-episode.png"), "the episode's first save");
  assert.deepEqual(JSON.parse(first.nodesJson)[0].data.frames, [{ imageUrl: kept }]);
  // A save before the picture was named (how soon one follows an edit is the machine's business) cleaned
  // both away as nobody's; from this save on, every clean-up keeps the one and removes the other.
  writeFileSync(kept, PNG);
  writeFileSync(orphan, PNG);
  await page.getByRole("button", { name: "返回项目画布" }).click();
  await episode.getByLabel("分集标题").fill("第二集 雨夜");
  await savedProject(projectId, (record) => record.nodesJson.includes("第二集 雨夜"), "the second save");

  // The clean-up after each save removed what nobody names and kept what the episode shows.
  await eventually(() => !existsSync(orphan), STEP_MS, "the unnamed picture cleaned away");
  assert.ok(existsSync(kept));
  await episode.getByTestId("episode-summary").getByText("1 个节点 · 1 张图片").waitFor();
  assert.deepEqual(pageErrors(), []);
});
