import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { errorText, hasGlobalApi } from "../api/page-api";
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
  type Vec3,
} from "../desks/block-world";
import { deskCommands } from "../desks/commands";
import { MP4_UNSUPPORTED_HINT, VIEWFINDER_MP4_TYPES } from "../desks/media";
import { downloadText, saveCanvasScreenshot, saveTake, startTake, type Take } from "../desks/recorder";
import { pickCell, pointerRay, vec, type Box } from "../desks/render3d";
import { SceneCanvas } from "../desks/SceneCanvas";
import { planRequest, rememberedTextModel } from "../desks/text-model";
import { showToast } from "../desks/toast";
import { useHeldKeys } from "../desks/held-keys";
import { DeskShell, brandParam, mount } from "./DeskShell";

const DESCRIPTIVE_TITLE = "导演取景器";
const brand = brandParam();
const heading = brand ? `${brand} ${DESCRIPTIVE_TITLE}` : DESCRIPTIVE_TITLE;
const logo = brand ? Array.from(brand)[0] : "AI";

const MODEL_KEY = "tarnis.viewfinder.textModel";
const MAX_TOKENS_KEY = "tarnis.viewfinder.maxTokens";
const PALETTE = ["#9ca3af", "#ef4444", "#f59e0b", "#22c55e", "#3b82f6", "#a855f7", "#f5f5f4", "#57534e"];

interface FreeCamera {
  position: Vec3;
  yaw: number;
  pitch: number;
}

const forwardOf = (cam: FreeCamera): Vec3 => [Math.cos(cam.pitch) * Math.sin(cam.yaw), Math.sin(cam.pitch), -Math.cos(cam.pitch) * Math.cos(cam.yaw)];

function poseOf(cam: FreeCamera, name: string): CameraPose {
  return { name, position: [...cam.position], target: vec.add(cam.position, forwardOf(cam)) };
}

function cameraOf(pose: CameraPose): FreeCamera {
  const d = vec.normalize(vec.sub(pose.target, pose.position));
  return { position: [...pose.position], yaw: Math.atan2(d[0], -d[2]), pitch: Math.asin(Math.max(-1, Math.min(1, d[1]))) };
}

// Hidden faces between neighbouring blocks are never drawn.
function blockBoxes(scene: BlockScene): Box[] {
  const taken = new Set(scene.blocks.map((b) => `${b.x},${b.y},${b.z}`));
  const has = (x: number, y: number, z: number) => taken.has(`${x},${y},${z}`);
  return scene.blocks.map((b) => ({
    min: [b.x, b.y, b.z],
    size: [1, 1, 1],
    color: b.color,
    hidden: [has(b.x - 1, b.y, b.z), has(b.x + 1, b.y, b.z), has(b.x, b.y - 1, b.z), has(b.x, b.y + 1, b.z), has(b.x, b.y, b.z - 1), has(b.x, b.y, b.z + 1)],
  }));
}

interface ChatLine {
  who: "user" | "director" | "error";
  text: string;
}

function Viewfinder() {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [scene, setScene] = useState<BlockScene>(() => {
    let start = emptyScene();
    for (let x = -2; x <= 2; x++) start = placeBlock(start, { x, y: 0, z: -4, color: "#9ca3af" });
    return start;
  });
  const sceneRef = useRef(scene);
  sceneRef.current = scene;
  const camera = useRef<FreeCamera>({ position: [0, 3, 6], yaw: 0, pitch: -0.3 });
  const [mode, setMode] = useState<"build" | "remove">("build");
  const [color, setColor] = useState(PALETTE[1]);
  const [take, setTake] = useState<Take | null>(null);
  const [models, setModels] = useState<string[]>([]);
  const [model, setModel] = useState("");
  const [maxTokens, setMaxTokens] = useState(() => Number(localStorage.getItem(MAX_TOKENS_KEY)) || 8192);
  const [chat, setChat] = useState<ChatLine[]>([]);
  const [prompt, setPrompt] = useState("");
  const [thinking, setThinking] = useState(false);
  const [debugText, setDebugText] = useState<string | null>(null);
  const path = useRef<{ poses: CameraPose[]; start: number } | null>(null);

  // The model list, with the last choice kept while it is still offered.
  useEffect(() => {
    if (!hasGlobalApi()) return;
    deskCommands
      .listTextModels()
      .then((list) => {
        setModels(list);
        setModel(rememberedTextModel(list, localStorage.getItem(MODEL_KEY)));
      })
      .catch((error) => setChat((lines) => [...lines, { who: "error", text: `模型列表获取失败：${errorText(error)}` }]));
  }, []);

  const chooseModel = (name: string) => {
    setModel(name);
    localStorage.setItem(MODEL_KEY, name);
  };

  const screenshot = useCallback(() => saveCanvasScreenshot(canvasRef.current), []);

  const toggleRecording = async () => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    if (!take) {
      const started = startTake(canvas, VIEWFINDER_MP4_TYPES);
      if (!started) {
        showToast(MP4_UNSUPPORTED_HINT, "failure");
        return;
      }
      setTake(started);
      return;
    }
    setTake(null);
    await saveTake(take, "recording.mp4");
  };

  // Keyboard: F2 takes a screenshot; WASD/QE fly the free camera, arrows turn it.
  const keys = useHeldKeys(() => void screenshot());
  useEffect(() => {
    const look = (event: MouseEvent) => {
      if (document.pointerLockElement !== canvasRef.current) return;
      camera.current.yaw += event.movementX * 0.003;
      camera.current.pitch = Math.max(-1.5, Math.min(1.5, camera.current.pitch - event.movementY * 0.003));
    };
    window.addEventListener("mousemove", look);
    let last = performance.now();
    let running = true;
    const step = (now: number) => {
      if (!running) return;
      const dt = Math.min(0.1, (now - last) / 1000);
      last = now;
      const cam = camera.current;
      const k = keys.current;
      const flat: Vec3 = [Math.sin(cam.yaw), 0, -Math.cos(cam.yaw)];
      const side: Vec3 = [Math.cos(cam.yaw), 0, Math.sin(cam.yaw)];
      let move: Vec3 = [0, 0, 0];
      if (k.has("w")) move = vec.add(move, flat);
      if (k.has("s")) move = vec.sub(move, flat);
      if (k.has("d")) move = vec.add(move, side);
      if (k.has("a")) move = vec.sub(move, side);
      if (k.has("e")) move = vec.add(move, [0, 1, 0]);
      if (k.has("q")) move = vec.sub(move, [0, 1, 0]);
      cam.position = vec.add(cam.position, vec.scale(move, 6 * dt));
      if (k.has("arrowleft")) cam.yaw -= 1.5 * dt;
      if (k.has("arrowright")) cam.yaw += 1.5 * dt;
      if (k.has("arrowup")) cam.pitch = Math.min(1.5, cam.pitch + 1.5 * dt);
      if (k.has("arrowdown")) cam.pitch = Math.max(-1.5, cam.pitch - 1.5 * dt);
      // A camera path plays its poses one second each, blending between neighbours.
      const playing = path.current;
      if (playing) {
        const t = (now - playing.start) / 1000;
        const i = Math.floor(t);
        if (i >= playing.poses.length - 1) {
          camera.current = cameraOf(playing.poses[playing.poses.length - 1]);
          path.current = null;
        } else {
          const a = playing.poses[i];
          const b = playing.poses[i + 1];
          const f = t - i;
          const mix = (p: Vec3, q: Vec3): Vec3 => vec.add(p, vec.scale(vec.sub(q, p), f));
          camera.current = cameraOf({ name: "", position: mix(a.position, b.position), target: mix(a.target, b.target) });
        }
      }
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    return () => {
      running = false;
      window.removeEventListener("mousemove", look);
    };
  }, [keys]);

  const frame = () => ({
    boxes: blockBoxes(sceneRef.current),
    view: poseOf(camera.current, ""),
    environment: sceneRef.current.environment,
  });

  const onPointer = (event: ReactMouseEvent<HTMLCanvasElement>, x: number, y: number) => {
    const canvas = event.currentTarget;
    if (event.button === 1) {
      void canvas.requestPointerLock?.();
      return;
    }
    const hit = pickCell(sceneRef.current.blocks, pointerRay(poseOf(camera.current, ""), canvas.width, canvas.height, x, y));
    if (!hit) return;
    const removing = mode === "remove" || event.button === 2;
    if (removing) {
      if (!hit.ground) setScene((s) => removeBlock(s, hit.cell[0], hit.cell[1], hit.cell[2]));
      return;
    }
    const [cx, cy, cz] = vec.add(hit.cell, hit.normal);
    setScene((s) => placeBlock(s, { x: cx, y: cy, z: cz, color }));
  };

  const saveCamera = () =>
    setScene((s) => ({ ...s, cameras: [...s.cameras, poseOf(camera.current, `机位 ${s.cameras.length + 1}`)] }));
  const addPathPoint = () => setScene((s) => ({ ...s, cameraPath: [...s.cameraPath, poseOf(camera.current, `路径点 ${s.cameraPath.length + 1}`)] }));
  const playPath = () => {
    if (scene.cameraPath.length >= 2) path.current = { poses: scene.cameraPath, start: performance.now() };
  };

  const exportJson = () => {
    downloadText(exportScene(scene), "viewfinder-scene.json");
  };

  const importJson = async (file: File | undefined) => {
    if (!file) return;
    try {
      setScene(importScene(await file.text()));
      showToast("场景已导入", "success");
    } catch (error) {
      showToast(`导入失败：${errorText(error)}`, "failure");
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
      const reply = await deskCommands.generateText(planRequest(model, PLAN_SYSTEM_PROMPT, text, maxTokens));
      const plan = parsePlan(reply);
      setScene((s) => applyPlan(s, plan));
      if (plan.cameras.length > 0) camera.current = cameraOf(plan.cameras[0]);
      setChat((lines) => [...lines, { who: "director", text: [plan.intent, plan.notes].filter(Boolean).join("\n") || "已按计划搭好场景" }]);
    } catch (error) {
      setChat((lines) => [...lines, { who: "error", text: errorText(error) }]);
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

  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40";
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
          </div>
          <div className="flex flex-wrap gap-1">
            {PALETTE.map((c) => (
              <button key={c} aria-label={c} className={`h-5 w-5 rounded ${c === color ? "ring-2 ring-white" : ""}`} style={{ background: c }} onClick={() => setColor(c)} />
            ))}
          </div>
          <p className="text-xs text-stone-500">左键放置，右键移除，中键自由视角；WASD/QE 移动，方向键转向，F2 截图。</p>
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
            <button className={button} disabled={scene.cameraPath.length < 2} onClick={playPath}>
              播放路径
            </button>
          </div>
          {scene.cameras.map((pose) => (
            <button key={pose.name} className="text-left text-xs text-stone-300 hover:text-white" onClick={() => (camera.current = cameraOf(pose))}>
              {pose.name}
            </button>
          ))}
        </section>
        <section className="flex flex-col gap-1">
          <h2 className="text-xs text-stone-400">输出</h2>
          <div className="flex flex-wrap gap-1">
            <button className={button} onClick={() => void screenshot()} data-testid="viewfinder-screenshot">
              截图 (F2)
            </button>
            <button className={button} onClick={() => void toggleRecording()} data-testid="viewfinder-record">
              {take ? "停止录制" : "录制 MP4"}
            </button>
            <button className={button} onClick={exportJson}>
              导出场景
            </button>
            <label className={`${button} cursor-pointer`}>
              导入场景
              <input type="file" accept=".json,application/json" className="hidden" onChange={(e) => void importJson(e.target.files?.[0])} />
            </label>
            <button className={button} onClick={() => void listAssets()}>
              资产诊断
            </button>
          </div>
          {debugText !== null && <pre className="max-h-40 overflow-auto whitespace-pre-wrap text-xs text-stone-400" data-testid="debug-assets">{debugText}</pre>}
        </section>
      </aside>
      <SceneCanvas frame={frame} canvasRef={canvasRef} onPointer={onPointer} testId="viewfinder-canvas" />
      <aside className="flex w-72 shrink-0 flex-col gap-2 border-l border-stone-800 p-3 text-sm">
        <h2 className="text-xs text-stone-400">AI 导演</h2>
        <select className="rounded bg-stone-800 px-2 py-1 text-xs" value={model} onChange={(e) => chooseModel(e.target.value)} aria-label="text model">
          {models.map((name) => (
            <option key={name}>{name}</option>
          ))}
        </select>
        <label className="flex items-center gap-2 text-xs text-stone-400">
          最大 tokens
          <input
            type="number"
            min={256}
            max={65536}
            className="w-24 rounded bg-stone-800 px-1"
            value={maxTokens}
            onChange={(e) => {
              const value = Math.max(256, Math.min(65536, Number(e.target.value) || 8192));
              setMaxTokens(value);
              localStorage.setItem(MAX_TOKENS_KEY, String(value));
            }}
          />
        </label>
        <div className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto">
          {chat.map((line, i) => (
            <p key={i} className={line.who === "error" ? "text-red-400" : line.who === "user" ? "text-stone-300" : "text-emerald-300"}>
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
