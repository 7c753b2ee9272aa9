import { useEffect, useMemo, useRef, useState } from "react";
import { errorText, hasGlobalApi, listen, opener } from "../api/page-api";
import { DEFAULT_ENVIRONMENT } from "../desks/block-world";
import { deskCommands } from "../desks/commands";
import { deliverExportedVideo, type KnownScene } from "../desks/desk6-export";
import { actorAt, cameraAt, parseStage, STAGE_RULES, stageJson, starterStage, type DeskScene, type Stage } from "../desks/desk6-stage";
import { newId } from "../desks/doc-checks";
import { hostBridgePresent, installHostBridge } from "../desks/host-bridge-page";
import { MP4_UNSUPPORTED_HINT, VIEWFINDER_MP4_TYPES } from "../desks/media";
import { CAPTURES_SENT, postToHost } from "../desks/messages";
import { fileStem } from "../desks/file-names";
import { blobToDataUrl, browserDownload, downloadText, startTake } from "../desks/recorder";
import { renderScene, type Box, type View } from "../desks/render3d";
import { SceneCanvas } from "../desks/SceneCanvas";
import { jsonGenerator } from "../desks/text-model";
import { showToast } from "../desks/toast";
import { DeskShell, mount } from "./DeskShell";

const STAGES_KEY = "tarnis.desk6.stages";
const PROJECT_STAGE = "项目场景";

interface SceneToOpen {
  sceneId: string;
  sceneName?: string;
}

function sceneFromUrl(): SceneToOpen | null {
  const query = new URLSearchParams(location.search);
  const sceneId = query.get("openSceneId");
  return sceneId ? { sceneId, sceneName: query.get("openSceneName") ?? undefined } : null;
}

function loadStages(): Stage[] {
  try {
    const stored = JSON.parse(localStorage.getItem(STAGES_KEY) ?? "null") as Stage[] | null;
    if (Array.isArray(stored) && stored.length > 0) return stored;
  } catch {
    // A damaged store starts over.
  }
  return [starterStage()];
}

/** Puts the scene the main application asked for in front, adding it to the project stage when new. */
function withOpenedScene(stages: Stage[], wanted: SceneToOpen): { stages: Stage[]; stageId: string; sceneId: string } {
  for (const stage of stages) {
    const scene = stage.scenes.find((s) => s.id === wanted.sceneId);
    if (scene) return { stages, stageId: stage.id, sceneId: scene.id };
  }
  const template = starterStage().scenes[0];
  const scene: DeskScene = { ...template, id: wanted.sceneId, name: wanted.sceneName?.trim() || wanted.sceneId, linked: true };
  const project = stages.find((s) => s.name === PROJECT_STAGE);
  if (project) {
    return { stages: stages.map((s) => (s === project ? { ...s, scenes: [...s.scenes, scene] } : s)), stageId: project.id, sceneId: scene.id };
  }
  const stage: Stage = { id: newId("stage"), name: PROJECT_STAGE, scenes: [scene] };
  return { stages: [...stages, stage], stageId: stage.id, sceneId: scene.id };
}

function sceneBoxes(scene: DeskScene, t: number): Box[] {
  const floor: Box = { min: [-10, -0.05, -10], size: [20, 0.05, 20], color: "#44403c" };
  return [
    floor,
    ...scene.actors.flatMap((actor): Box[] => {
      const [x, , z] = actorAt(actor, scene, t);
      return [
        { min: [x - 0.3, 0, z - 0.2], size: [0.6, 1.5, 0.4], color: actor.color },
        { min: [x - 0.17, 1.5, z - 0.17], size: [0.34, 0.34, 0.34], color: "#f5d0b0" },
      ];
    }),
  ];
}

function still(view: View, boxes: Box[]): string {
  const canvas = document.createElement("canvas");
  canvas.width = 1280;
  canvas.height = 720;
  renderScene(canvas.getContext("2d")!, boxes, view, DEFAULT_ENVIRONMENT);
  return canvas.toDataURL("image/png");
}

const safeName = (text: string) => fileStem(text, "shot");

function MasterDesk() {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const initial = useMemo(() => {
    const stages = loadStages();
    const wanted = sceneFromUrl();
    if (wanted) return withOpenedScene(stages, wanted);
    return { stages, stageId: stages[0].id, sceneId: stages[0].scenes[0].id };
  }, []);
  const [stages, setStages] = useState(initial.stages);
  const [stageId, setStageId] = useState(initial.stageId);
  const [sceneId, setSceneId] = useState(initial.sceneId);
  const [cameraIndex, setCameraIndex] = useState(0);
  const [time, setTime] = useState(0);
  const [busy, setBusy] = useState<string | null>(null);
  const [prompt, setPrompt] = useState("");
  const play = useRef<{ start: number; onEnd?: () => void } | null>(null);
  const clock = useRef(0);
  const generate = useMemo(() => jsonGenerator(deskCommands, STAGE_RULES), []);

  const stage = stages.find((s) => s.id === stageId) ?? stages[0];
  const scene = stage.scenes.find((s) => s.id === sceneId) ?? stage.scenes[0];
  const camera = scene.cameras[Math.min(cameraIndex, scene.cameras.length - 1)];
  const current = useRef({ scene, camera });
  current.current = { scene, camera };

  useEffect(() => localStorage.setItem(STAGES_KEY, JSON.stringify(stages)), [stages]);

  const seek = (t: number) => {
    clock.current = t;
    setTime(t);
  };

  const stagesRef = useRef(stages);
  stagesRef.current = stages;
  const open = (wanted: SceneToOpen) => {
    const opened = withOpenedScene(stagesRef.current, wanted);
    setStages(opened.stages);
    setStageId(opened.stageId);
    setSceneId(opened.sceneId);
    setCameraIndex(0);
    seek(0);
  };

  useEffect(() => {
    if (!hasGlobalApi()) return;
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<SceneToOpen>("desk6://open-scene", (payload) => payload?.sceneId && open(payload))
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch((error) => console.warn("failed to listen for scenes to open:", errorText(error)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const frame = () => {
    const playing = play.current;
    let t = clock.current;
    if (playing) {
      t = (performance.now() - playing.start) / 1000;
      if (t >= current.current.scene.duration) {
        t = current.current.scene.duration;
        play.current = null;
        playing.onEnd?.();
      }
      clock.current = t;
    }
    return { boxes: sceneBoxes(current.current.scene, t), view: cameraAt(current.current.camera, current.current.scene, t), environment: DEFAULT_ENVIRONMENT };
  };

  const playOnce = () =>
    new Promise<void>((resolve) => {
      clock.current = 0;
      play.current = { start: performance.now(), onEnd: resolve };
    });

  const knownScene = (cameraName: string): KnownScene | null =>
    scene.linked ? { sceneId: scene.id, sceneName: scene.name, cameraName, stageName: stage.name } : null;

  // Every camera of the scene, one take each over the scene's time.
  const exportShots = async () => {
    const canvas = canvasRef.current;
    if (!canvas || busy) return;
    setBusy("导出中…");
    try {
      for (let i = 0; i < scene.cameras.length; i++) {
        setCameraIndex(i);
        current.current = { scene, camera: scene.cameras[i] };
        const take = startTake(canvas, VIEWFINDER_MP4_TYPES);
        if (!take) {
          showToast(MP4_UNSUPPORTED_HINT, "failure");
          return;
        }
        await playOnce();
        const dataUrl = await blobToDataUrl(await take.stop());
        const cameraName = scene.cameras[i].name;
        deliverExportedVideo(
          {
            hasBridge: hostBridgePresent,
            post: (message) => postToHost(message),
            download: browserDownload,
            now: Date.now,
          },
          { dataUrl, fileName: `${safeName(`${scene.name}-${cameraName}`)}.mp4`, mimeType: take.mimeType },
          knownScene(cameraName),
        );
      }
    } catch (error) {
      showToast(`导出失败：${errorText(error)}`, "failure");
    } finally {
      setBusy(null);
    }
  };

  const sendStills = () => {
    if (!hostBridgePresent()) {
      showToast("当前环境没有素材库——在桌面端里打开才有。", "failure");
      return;
    }
    for (const cam of scene.cameras) {
      const capture = { dataUrl: still(cameraAt(cam, scene, time), sceneBoxes(scene, time)), fileName: `${safeName(`${scene.name}-${cam.name}`)}.png` };
      postToHost({ type: CAPTURES_SENT, payload: { captures: [capture] } });
    }
  };

  const saveStillToDownloads = async () => {
    try {
      const path = await deskCommands.saveToDownloads(still(cameraAt(camera, scene, time), sceneBoxes(scene, time)), `${safeName(scene.name)}.png`);
      showToast(`[总导演台] 已保存到 ${path}`, "success");
      await opener.revealItemInDir([path]);
    } catch (error) {
      showToast(`[总导演台] 没保存成功：${errorText(error)}`, "failure");
    }
  };

  const exportStage = () => {
    downloadText(stageJson(stage), `${safeName(stage.name)}.json`);
  };

  const importStage = async (file: File | undefined) => {
    if (!file) return;
    try {
      const added = parseStage(await file.text());
      setStages((list) => [...list, added]);
      setStageId(added.id);
      setSceneId(added.scenes[0].id);
    } catch (error) {
      showToast(`[总导演台] 导入失败：${errorText(error)}`, "failure");
    }
  };

  const generateStage = async () => {
    const text = prompt.trim();
    if (!text || busy) return;
    setBusy("生成中…");
    try {
      const added = parseStage(await generate(text));
      setStages((list) => [...list, added]);
      setStageId(added.id);
      setSceneId(added.scenes[0].id);
      setPrompt("");
      showToast(`[总导演台] 已生成舞台「${added.name}」`, "success");
    } catch (error) {
      showToast(`[总导演台] 生成失败：${errorText(error)}`, "failure");
    } finally {
      setBusy(null);
    }
  };

  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40";
  return (
    <DeskShell heading="总导演台" summary="舞台与场景、演员走位、时间线上的运镜与批量导出。" full>
      <aside className="flex w-56 shrink-0 flex-col gap-2 overflow-y-auto border-r border-stone-800 p-3 text-sm">
        {stages.map((s) => (
          <section key={s.id} className="flex flex-col gap-0.5">
            <h2 className="text-xs text-stone-400">{s.name}</h2>
            {s.scenes.map((sc) => (
              <button
                key={sc.id}
                className={`rounded px-2 py-0.5 text-left text-xs ${sc.id === scene.id ? "bg-accent text-white" : "hover:bg-stone-800"}`}
                onClick={() => {
                  setStageId(s.id);
                  setSceneId(sc.id);
                  setCameraIndex(0);
                  seek(0);
                }}
              >
                {sc.name}
              </button>
            ))}
          </section>
        ))}
        <div className="mt-auto flex flex-col gap-1">
          <textarea className="h-16 rounded bg-stone-800 p-1 text-xs" value={prompt} placeholder="描述要生成的舞台" onChange={(e) => setPrompt(e.target.value)} />
          <button className={button} disabled={!!busy || !hasGlobalApi()} onClick={() => void generateStage()}>
            AI 生成舞台
          </button>
        </div>
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex items-center gap-2 border-b border-stone-800 px-3 py-1 text-xs">
          <span data-testid="open-scene">{scene.name}</span>
          <select className="rounded bg-stone-800 px-1" value={cameraIndex} onChange={(e) => setCameraIndex(Number(e.target.value))} aria-label="camera">
            {scene.cameras.map((cam, i) => (
              <option key={cam.name} value={i}>
                {cam.name}
              </option>
            ))}
          </select>
          {busy && <span className="text-amber-300">{busy}</span>}
        </div>
        <SceneCanvas canvasRef={canvasRef} frame={frame} />
        <div className="flex items-center gap-2 border-t border-stone-800 px-3 py-2 text-xs">
          <button className={button} onClick={() => void playOnce()}>
            播放
          </button>
          <input type="range" className="flex-1" min={0} max={scene.duration} step={0.05} value={time} onChange={(e) => seek(Number(e.target.value))} aria-label="timeline" />
          <span>
            {time.toFixed(1)} / {scene.duration}s
          </span>
        </div>
      </div>
      <aside className="flex w-48 shrink-0 flex-col gap-1 border-l border-stone-800 p-3 text-sm">
        <h2 className="text-xs text-stone-400">导出</h2>
        <button className={button} disabled={!!busy} onClick={() => void exportShots()}>
          批量导出镜头 MP4
        </button>
        <button className={button} onClick={sendStills}>
          镜头截图发到素材库
        </button>
        <button className={button} disabled={!hasGlobalApi()} onClick={() => void saveStillToDownloads()}>
          画面存到下载
        </button>
        <button className={button} onClick={exportStage}>
          导出舞台 JSON
        </button>
        <label className={`${button} cursor-pointer`}>
          导入舞台 JSON
          <input type="file" accept=".json,application/json" className="hidden" onChange={(e) => void importStage(e.target.files?.[0])} />
        </label>
      </aside>
    </DeskShell>
  );
}

mount(<MasterDesk />);
installHostBridge("desk6");
