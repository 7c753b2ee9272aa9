import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, hasGlobalApi } from "../api/page-api";
import { BlockMeshes } from "../desks/block-meshes";
import {
  applyPlan,
  emptyScene,
  exportScene,
  importScene,
  parsePlan,
  placeBlock,
  PLAN_SYSTEM_PROMPT,
  removeBlock,
  type BlockScene,
  type CameraPose,
} from "../desks/block-world";
import { deskCommands } from "../desks/commands";
import { useHeldKeys } from "../desks/held-keys";
import { downloadText, saveScreenshotImage, saveTake } from "../desks/recorder";
import {
  CameraPathPlayer,
  SKIES,
  StageView,
  applyView,
  pathLine,
  useDocument,
  useHistory,
  viewOfCamera,
  type Environment,
  type Sky,
  type Viewport,
} from "../desks/stage";
import { planRequest, readReply, rememberedTextModel, textReply } from "../desks/text-model";
import { deskStore, keeper, NOT_KEPT } from "../desks/project-store";
import { showToast } from "../desks/toast";
import { startLiveTake, type LiveTake } from "../desks/video/take";
import { DeskShell, brandParam, mount } from "./DeskShell";
import { NumberField } from "../shared/number-field";
import { clampTo, readNumber } from "../shared/number-text";
import { plainError } from "../shared/plain-errors";

const DESCRIPTIVE_TITLE = "导演取景器";
const brand = brandParam();
const heading = brand ? `${brand} ${DESCRIPTIVE_TITLE}` : DESCRIPTIVE_TITLE;
const logo = brand ? Array.from(brand)[0] : "AI";

const MODEL_KEY = "tarnis.viewfinder.textModel";
const MAX_TOKENS_KEY = "tarnis.viewfinder.maxTokens";
const MAX_TOKENS = { min: 256, max: 65536, integer: true, step: 256 } as const;
const PATH_SPEED = { min: 0.5, max: 40, step: 0.5 } as const;
const PALETTE = ["#9ca3af", "#ef4444", "#f59e0b", "#22c55e", "#3b82f6", "#a855f7", "#f5f5f4", "#57534e"];
const SKY_NAMES: Record<Sky, string> = { day: "白天", sunset: "黄昏", night: "夜晚", studio: "影棚" };
/** How far ahead of a saved camera its target lies. */
const LOOK_AHEAD = 4;

function starterScene(): BlockScene {
  let start = emptyScene();
  for (let x = -2; x <= 2; x++) start = placeBlock(start, { x, y: 0, z: -4, color: "#9ca3af" });
  return start;
}

// The scene of the project the viewfinder was opened for, kept as it changes.
const SCENE_KEY = "tarnis.viewfinder.scene";
const DAMAGED_SCENE_KEY = "tarnis.viewfinder.scene.damaged";
const store = deskStore();
const keep = keeper((reason) => showToast(NOT_KEPT + reason, "failure"));

/** The scene kept from the last visit; a damaged one is put aside and the start scene shown. */
function keptScene(): BlockScene {
  const text = store.getItem(SCENE_KEY);
  if (text === null) return starterScene();
  try {
    return importScene(text);
  } catch (error) {
    keep(() => store.setItem(DAMAGED_SCENE_KEY, text));
    showToast(`上次的场景读不出来，已另存一份并从头开始：${plainError(error)}`, "failure");
    return starterScene();
  }
}
const startScene = keptScene();

interface ChatLine {
  who: "user" | "director" | "error";
  text: string;
}

interface Stage {
  viewport: Viewport;
  blocks: BlockMeshes;
}

function Viewfinder() {
  const stage = useRef<Stage | null>(null);
  const [viewport, setViewport] = useState<Viewport | null>(null);
  const { doc: scene, ref: sceneRef, edit } = useDocument<BlockScene>(startScene, viewport?.history ?? null);
  const history = useHistory(viewport?.history ?? null);
  const [mode, setMode] = useState<"build" | "remove">("build");
  const [color, setColor] = useState(PALETTE[1]);
  const tool = useRef({ mode, color });
  tool.current = { mode, color };
  const [take, setTake] = useState<LiveTake | null>(null);
  const takeRef = useRef<LiveTake | null>(null);
  const [recorded, setRecorded] = useState({ frames: 0, seconds: 0 });
  const [pathSpeed, setPathSpeed] = useState(4);
  const [playing, setPlaying] = useState(false);
  const playingRef = useRef(playing);
  playingRef.current = playing;
  const stopPath = useRef<(() => void) | null>(null);
  const [models, setModels] = useState<string[]>([]);
  const [model, setModel] = useState("");
  const [maxTokens, setMaxTokens] = useState(() => clampTo(readNumber(localStorage.getItem(MAX_TOKENS_KEY) ?? "") ?? 8192, MAX_TOKENS));
  const [chat, setChat] = useState<ChatLine[]>([]);
  const [prompt, setPrompt] = useState("");
  const [thinking, setThinking] = useState(false);
  const [debugText, setDebugText] = useState<string | null>(null);

  useEffect(() => void keep(() => store.setItem(SCENE_KEY, exportScene(scene, 0))), [scene]);

  // The button counts the time recorded, however seldom a slow machine draws a frame.
  useEffect(() => {
    if (!take) return;
    const timer = setInterval(() => setRecorded((shown) => ({ ...shown, seconds: take.seconds() })), 100);
    return () => clearInterval(timer);
  }, [take]);

  // The stage follows the scene: blocks, light, shadows and the drawn camera path.
  useEffect(() => {
    const current = stage.current;
    if (!current) return;
    const { viewport: view, blocks } = current;
    blocks.update(scene.blocks);
    view.setEnvironment(scene.environment);
    const { centre, radius } = blocks.extent(scene.blocks);
    view.lighting.setShadowArea(centre, radius);
    for (const old of view.helpers.children.filter((c) => c.name === "path")) view.discard(old);
    const path = pathLine(scene.cameraPath.map((pose) => pose.position));
    path.visible = !playingRef.current;
    view.helpers.add(path);
    view.invalidate();
  }, [scene, viewport]);

  // The path's markers stand where the camera flies: while it plays they are hidden, as a take hides them.
  useEffect(() => {
    const view = stage.current?.viewport;
    if (!view) return;
    for (const path of view.helpers.children.filter((c) => c.name === "path")) path.visible = !playing;
    view.invalidate();
  }, [playing, viewport]);

  // The model list, with the last choice kept while it is still offered.
  useEffect(() => {
    if (!hasGlobalApi()) return;
    deskCommands
      .listTextModels()
      .then((list) => {
        setModels(list);
        setModel(rememberedTextModel(list, localStorage.getItem(MODEL_KEY)));
      })
      .catch((error) => setChat((lines) => [...lines, { who: "error", text: `模型列表获取失败：${plainError(error)}` }]));
  }, []);

  const chooseModel = (name: string) => {
    setModel(name);
    localStorage.setItem(MODEL_KEY, name);
  };

  const screenshot = useCallback(() => {
    const view = stage.current?.viewport;
    if (view) void saveScreenshotImage(view.capture());
  }, []);
  useHeldKeys(screenshot);

  const stopRecording = async () => {
    const current = takeRef.current;
    if (!current) return;
    takeRef.current = null;
    setTake(null);
    await saveTake(current.stop(), "recording.mp4");
  };

  // The recording is a live take: the scene (a path playing, the free camera) moves in its fixed steps.
  const toggleRecording = async () => {
    const view = stage.current?.viewport;
    if (!view) return;
    if (takeRef.current) return stopRecording();
    setRecorded({ frames: 0, seconds: 0 });
    const started = startLiveTake(view, { onFrame: (frames) => setRecorded({ frames, seconds: started.seconds() }) });
    takeRef.current = started;
    setTake(started);
    // A take that fails on its own ends the recording and says why.
    started.finished.catch(() => takeRef.current === started && void stopRecording());
  };

  const onReady = (view: Viewport) => {
    const blocks = new BlockMeshes();
    view.content.add(blocks.group);
    stage.current = { viewport: view, blocks };
    const fly = view.useFly();
    view.setView({ position: [0, 3, 6], target: [0, 1.6, 2], fovDeg: 60 });
    const stopClicks = view.onClick((event) => {
      // The middle button locks the pointer to the view: the mouse then looks around until Escape.
      if (event.button === 1) {
        fly.lock();
        return;
      }
      const hit = view.pick(event.clientX, event.clientY, [blocks.group, view.ground]);
      if (!hit) return;
      const { block, place } = blocks.cellOf(hit);
      if (tool.current.mode === "remove" || event.button === 2) {
        if (block) edit("移除方块", (s) => removeBlock(s, block.x, block.y, block.z));
        return;
      }
      const [x, y, z] = place;
      const color = tool.current.color;
      edit("放置方块", (s) => placeBlock(s, { x, y, z, color }));
    });
    setViewport(view);
    return () => {
      stopClicks();
      stopPath.current?.();
      blocks.dispose();
      stage.current = null;
      setViewport(null);
    };
  };

  const currentPose = (name: string): CameraPose => {
    const view = viewOfCamera(stage.current!.viewport.camera, LOOK_AHEAD);
    return { name, position: view.position, target: view.target };
  };

  const goTo = (pose: CameraPose) => stage.current?.viewport.setView({ position: pose.position, target: pose.target });

  const saveCamera = () => edit("记住机位", (s) => ({ ...s, cameras: [...s.cameras, currentPose(`机位 ${s.cameras.length + 1}`)] }));
  const addPathPoint = () => edit("加路径点", (s) => ({ ...s, cameraPath: [...s.cameraPath, currentPose(`路径点 ${s.cameraPath.length + 1}`)] }));
  const clearPath = () => edit("清空路径", (s) => ({ ...s, cameraPath: [] }));

  /** Flies the camera along the path's smooth curve at constant speed. */
  const playPath = () => {
    const view = stage.current?.viewport;
    const poses = sceneRef.current.cameraPath;
    if (!view || poses.length < 2) return;
    stopPath.current?.();
    const player = new CameraPathPlayer(poses, pathSpeed);
    let elapsed = 0;
    const stop = () => {
      stopFrame();
      view.animate(player, false);
      stopPath.current = null;
      setPlaying(false);
    };
    const stopFrame = view.onFrame((dt) => {
      elapsed += dt;
      const at = player.at(elapsed);
      applyView(view.camera, { position: at.position.toArray(), target: at.target.toArray(), fovDeg: view.camera.fov });
      if (at.done) stop();
    });
    stopPath.current = stop;
    view.animate(player, true);
    setPlaying(true);
  };

  /** A slider's changes in a row merge into one step. */
  const setEnvironment = (change: Partial<Environment>, merging = false) =>
    edit("环境", (s) => ({ ...s, environment: { ...s.environment, ...change } }), merging ? "viewfinder-environment" : undefined);

  const exportJson = () => downloadText(exportScene(sceneRef.current), "viewfinder-scene.json");

  const importJson = async (file: File | undefined) => {
    if (!file) return;
    try {
      const imported = importScene(await file.text());
      edit("导入场景", () => imported);
      showToast("场景已导入", "success");
    } catch (error) {
      showToast(`导入失败：${plainError(error)}`, "failure");
    }
  };

  const askDirector = async () => {
    const text = prompt.trim();
    if (!text || thinking) return;
    if (!model) {
      setChat((lines) => [...lines, { who: "error", text: "没有可用的文本模型" }]);
      return;
    }
    setPrompt("");
    setThinking(true);
    setChat((lines) => [...lines, { who: "user", text }]);
    try {
      const reply = await textReply(deskCommands, planRequest(model, PLAN_SYSTEM_PROMPT, text, maxTokens));
      const plan = readReply(reply, parsePlan);
      edit("AI 导演计划", (s) => applyPlan(s, plan));
      if (plan.cameras.length > 0) goTo(plan.cameras[0]);
      setChat((lines) => [...lines, { who: "director", text: [plan.intent, plan.notes].filter(Boolean).join("\n") || "已按计划搭好场景" }]);
    } catch (error) {
      setChat((lines) => [...lines, { who: "error", text: `生成失败：${plainError(error)}` }]);
    } finally {
      setThinking(false);
    }
  };

  const listAssets = async () => {
    try {
      setDebugText(await deskCommands.debugListAssets());
    } catch (error) {
      setDebugText(`Error: ${errorText(error)}`);
    }
  };

  const env = scene.environment;
  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40 aria-pressed:bg-accent";
  const slider = (key: "fog" | "ambient" | "sun", label: string) => (
    <label className="flex items-center gap-2 text-xs text-stone-400">
      <span className="w-8">{label}</span>
      <input
        type="range"
        min={0}
        max={1}
        step={0.05}
        value={env[key]}
        aria-label={key}
        className="flex-1"
        onChange={(e) => setEnvironment({ [key]: Number(e.target.value) }, true)}
        onPointerUp={() => viewport?.history.seal()}
      />
    </label>
  );
  return (
    <DeskShell heading={heading} logo={logo} summary="方块世界取景：搭建场景、自由机位、截图与录制。" full>
      <aside className="flex w-56 shrink-0 flex-col gap-3 overflow-y-auto border-r border-stone-800 p-3 text-sm">
        <section className="flex flex-col gap-1">
          <h2 className="text-xs text-stone-400">搭建</h2>
          <div className="flex gap-1">
            <button className={button} aria-pressed={mode === "build"} onClick={() => setMode("build")}>
              放置
            </button>
            <button className={button} aria-pressed={mode === "remove"} onClick={() => setMode("remove")}>
              移除
            </button>
            <button className={button} disabled={!history.canUndo} title={history.undoLabel} onClick={() => viewport?.history.undo()}>
              撤销
            </button>
            <button className={button} disabled={!history.canRedo} onClick={() => viewport?.history.redo()}>
              重做
            </button>
          </div>
          <div className="flex flex-wrap gap-1">
            {PALETTE.map((c) => (
              <button key={c} aria-label={c} className={`h-5 w-5 rounded ${c === color ? "ring-2 ring-white" : ""}`} style={{ background: c }} onClick={() => setColor(c)} />
            ))}
          </div>
          <p className="text-xs text-stone-500">左键放置，右键移除，中键锁定鼠标自由看（Esc 退出）；WASD/QE 移动，方向键转向，F2 截图，Ctrl+Z 撤销。</p>
          <p className="text-xs text-stone-500" data-testid="block-count">
            {scene.blocks.length} 个方块
          </p>
        </section>
        <section className="flex flex-col gap-1">
          <h2 className="text-xs text-stone-400">环境</h2>
          <div className="flex flex-wrap gap-1">
            {SKIES.map((sky) => (
              <button key={sky} className={button} aria-pressed={env.sky === sky} onClick={() => setEnvironment({ sky })}>
                {SKY_NAMES[sky]}
              </button>
            ))}
          </div>
          {slider("fog", "雾")}
          {slider("ambient", "环境")}
          {slider("sun", "阳光")}
        </section>
        <section className="flex flex-col gap-1">
          <h2 className="text-xs text-stone-400">机位</h2>
          <div className="flex flex-wrap gap-1">
            <button className={button} onClick={saveCamera}>
              记住机位
            </button>
            <button className={button} onClick={addPathPoint}>
              加路径点
            </button>
            <button className={button} disabled={scene.cameraPath.length < 2} onClick={playing ? () => stopPath.current?.() : playPath}>
              {playing ? "停止" : "播放路径"}
            </button>
            <button className={button} disabled={scene.cameraPath.length === 0} onClick={clearPath}>
              清空路径
            </button>
          </div>
          <label className="flex items-center gap-2 text-xs text-stone-400">
            速度
            <NumberField label="速度" unit="格/秒" {...PATH_SPEED} value={pathSpeed} className="w-16 rounded bg-stone-800 px-1" onChange={setPathSpeed} />
            格/秒 · {scene.cameraPath.length} 个路径点
          </label>
          {scene.cameras.map((pose, i) => (
            <button key={`${pose.name}-${i}`} className="text-left text-xs text-stone-300 hover:text-white" onClick={() => goTo(pose)}>
              {pose.name}
            </button>
          ))}
        </section>
        <section className="flex flex-col gap-1">
          <h2 className="text-xs text-stone-400">输出</h2>
          <div className="flex flex-wrap gap-1">
            <button className={button} onClick={screenshot} data-testid="viewfinder-screenshot">
              截图 (F2)
            </button>
            <button className={button} onClick={() => void toggleRecording()} data-testid="viewfinder-record" data-recorded-frames={take ? recorded.frames : undefined}>
              {take ? `停止录制（${recorded.seconds.toFixed(1)} 秒）` : "录制 MP4"}
            </button>
            <button className={button} onClick={exportJson}>
              导出场景
            </button>
            <label className={`${button} cursor-pointer`}>
              导入场景
              <input type="file" accept=".json,application/json" className="hidden" data-testid="viewfinder-import" onChange={(e) => void importJson(e.target.files?.[0])} />
            </label>
            <button className={button} onClick={() => void listAssets()}>
              资产诊断
            </button>
          </div>
          {debugText !== null && <pre className="max-h-40 overflow-auto whitespace-pre-wrap text-xs text-stone-400" data-testid="debug-assets">{debugText}</pre>}
        </section>
      </aside>
      <StageView testId="viewfinder-canvas" onReady={onReady} />
      <aside className="flex w-72 shrink-0 flex-col gap-2 border-l border-stone-800 p-3 text-sm">
        <h2 className="text-xs text-stone-400">AI 导演</h2>
        <select className="rounded bg-stone-800 px-2 py-1 text-xs" value={model} onChange={(e) => chooseModel(e.target.value)} aria-label="text model">
          {models.map((name) => (
            <option key={name}>{name}</option>
          ))}
        </select>
        <label className="flex items-center gap-2 text-xs text-stone-400">
          最大 tokens
          <NumberField
            label="最大 tokens"
            {...MAX_TOKENS}
            className="w-24 rounded bg-stone-800 px-1"
            value={maxTokens}
            onChange={(value) => {
              setMaxTokens(value);
              localStorage.setItem(MAX_TOKENS_KEY, String(value));
            }}
          />
        </label>
        <div className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto">
          {chat.map((line, i) => (
            <p key={i} className={line.who === "error" ? "text-red-400" : line.who === "user" ? "text-stone-300" : "text-emerald-300"} data-chat={line.who}>
              {line.text}
            </p>
          ))}
        </div>
        <textarea className="h-20 rounded bg-stone-800 p-1 text-xs" value={prompt} placeholder="描述你想要的场景与镜头" onChange={(e) => setPrompt(e.target.value)} />
        <button className={button} disabled={thinking} onClick={() => void askDirector()}>
          {thinking ? "思考中…" : "生成"}
        </button>
      </aside>
    </DeskShell>
  );
}

mount(<Viewfinder />);
