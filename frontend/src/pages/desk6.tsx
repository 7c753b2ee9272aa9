import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Vector3 } from "three";
import { errorText, hasGlobalApi, listen } from "../api/page-api";
import { deskCommands } from "../desks/commands";
import { sendVideo, type KnownScene } from "../desks/video-delivery";
import { Desk6Scene } from "../desks/desk6-scene";
import {
  MAX_DURATION,
  MIN_DURATION,
  STAGE_RULES,
  actorStateAt,
  newActor,
  newCamera,
  newScene,
  parseStage,
  stageFrom,
  stageJson,
  starterStage,
  type Actor,
  type CameraShot,
  type DeskScene,
  type Stage,
} from "../desks/desk6-stage";
import { Desk6Inspector } from "../desks/desk6-inspector";
import { BUTTON, Desk6StagesPanel } from "../desks/desk6-stages-panel";
import {
  actorKeyedAt,
  actorPlacedAt,
  cameraKeyedAt,
  cameraMovedTo,
  keysOf,
  placeAfterMove,
  round,
  withActor,
  withCamera,
  withKeyDeleted,
  withKeyMoved,
  type KeyRef,
  type Track,
} from "../desks/desk6-edits";
import { Desk6Timeline } from "../desks/desk6-timeline";
import { NameField } from "../desks/name-field";
import { deskProjectKey, deskProjectOf, keeper, NOT_KEPT, ownWindowLabel, windowStore, type KeyValueStore } from "../desks/project-store";
import { newId } from "../desks/doc-checks";
import { fileStem } from "../desks/file-names";
import { hostBridgePresent, installHostBridge } from "../desks/host-bridge-page";
import { CAPTURES_SENT, postToHost } from "../desks/messages";
import { downloadText, saveToDownloads } from "../desks/recorder";
import { StageView, placeInView, useDocument, useHistory, viewOfCamera, type Footprint, type Viewport } from "../desks/stage";
import { jsonGenerator, readReply } from "../desks/text-model";
import { showToast } from "../desks/toast";
import { recordScene } from "../desks/video/take";
import { DeskShell, mount } from "./DeskShell";
import { NumberField } from "../shared/number-field";
import { plainError } from "../shared/plain-errors";

const STAGES_KEY = "tarnis.desk6.stages";
const PROJECT_STAGE = "项目场景";
const STILL = { width: 1280, height: 720 };
/** Half the floor an actor covers, along x and z, walking or standing. */
const ACTOR_HALF = { x: 0.3, z: 0.3 };

interface SceneToOpen {
  sceneId: string;
  sceneName?: string;
}

function sceneFromUrl(): SceneToOpen | null {
  const query = new URLSearchParams(location.search);
  const sceneId = query.get("openSceneId");
  return sceneId ? { sceneId, sceneName: query.get("openSceneName") ?? undefined } : null;
}

/** The stages kept for the project (an earlier form reads too); a damaged store starts over. */
function loadStages(store: KeyValueStore): Stage[] {
  try {
    const stored = JSON.parse(store.getItem(STAGES_KEY) ?? "null") as unknown;
    if (Array.isArray(stored) && stored.length > 0) return stored.map(stageFrom);
  } catch {
    // Starts over below.
  }
  return [starterStage()];
}

/** Puts the scene the main application asked for in front, adding it to the project stage when new. */
function withOpenedScene(stages: Stage[], wanted: SceneToOpen): { stages: Stage[]; stageId: string; sceneId: string } {
  for (const stage of stages) {
    const scene = stage.scenes.find((s) => s.id === wanted.sceneId);
    if (scene) return { stages, stageId: stage.id, sceneId: scene.id };
  }
  const scene: DeskScene = { ...newScene(0), id: wanted.sceneId, name: wanted.sceneName?.trim() || wanted.sceneId, linked: true };
  const project = stages.find((s) => s.name === PROJECT_STAGE);
  if (project) {
    return { stages: stages.map((s) => (s === project ? { ...s, scenes: [...s.scenes, scene] } : s)), stageId: project.id, sceneId: scene.id };
  }
  const stage: Stage = { id: newId("stage"), name: PROJECT_STAGE, scenes: [scene] };
  return { stages: [...stages, stage], stageId: stage.id, sceneId: scene.id };
}

const safeName = (text: string) => fileStem(text, "shot");

const keepStages = keeper((reason) => showToast(NOT_KEPT + reason, "failure"));

/** A scene the main application asked for, in the project it was asked for; `n` tells asks apart. */
interface OpenRequest {
  scene: SceneToOpen;
  project: string | null;
  n: number;
}

function MasterDesk({ store, request }: { store: KeyValueStore; request: OpenRequest | null }) {
  const initial = useMemo(() => {
    const stages = loadStages(store);
    return { stages, stageId: stages[0].id, sceneId: stages[0].scenes[0].id };
  }, [store]);
  const [viewport, setViewport] = useState<Viewport | null>(null);
  const { doc: stages, ref: stagesRef, show, edit } = useDocument<Stage[]>(initial.stages, viewport?.history ?? null);
  const [stageId, setStageId] = useState(initial.stageId);
  const [sceneId, setSceneId] = useState(initial.sceneId);
  const [time, setTime] = useState(0);
  const timeRef = useRef(0);
  const [playing, setPlaying] = useState(false);
  const stopPlay = useRef<(() => void) | null>(null);
  const [previewId, setPreviewId] = useState<string | null>(null);
  const [selected, setSelected] = useState<Track | null>(null);
  const [selectedKey, setSelectedKey] = useState<KeyRef | null>(null);
  const [gizmoMode, setGizmoMode] = useState<"translate" | "rotate">("translate");
  const [busy, setBusy] = useState<string | null>(null);
  const [prompt, setPrompt] = useState("");
  const deskScene = useRef<Desk6Scene | null>(null);
  const history = useHistory(viewport?.history ?? null);
  const generate = useMemo(() => jsonGenerator(deskCommands, STAGE_RULES), []);

  const stage = stages.find((s) => s.id === stageId) ?? stages[0];
  const scene = stage.scenes.find((s) => s.id === sceneId) ?? stage.scenes[0];
  const current = useRef({ stage, scene });
  current.current = { stage, scene };

  useEffect(() => void keepStages(() => store.setItem(STAGES_KEY, JSON.stringify(stages))), [store, stages]);

  /** A change to the open scene, or to the scene `at` that a field was showing when its change was made. */
  const editScene = (label: string, change: (s: DeskScene) => DeskScene, key?: string, at = current.current) => {
    const { stage: st, scene: sc } = at;
    edit(label, (list) => list.map((s) => (s.id !== st.id ? s : { ...s, scenes: s.scenes.map((x) => (x.id === sc.id ? change(x) : x)) })), key);
  };

  const shownAt = useRef(0);
  /** Moves the playhead; while playing the panels follow ten times a second, the stage every frame. */
  const seek = useCallback((t: number, playing = false) => {
    const clamped = Math.min(current.current.scene.duration, Math.max(0, t));
    timeRef.current = clamped;
    deskScene.current?.setTime(clamped);
    const now = performance.now();
    if (!playing || now - shownAt.current > 100) {
      shownAt.current = now;
      setTime(clamped);
    }
  }, []);

  // The stage follows the open scene.
  useEffect(() => {
    deskScene.current?.show(scene, timeRef.current);
  }, [scene, viewport]);

  useEffect(() => deskScene.current?.preview(previewId), [previewId, viewport]);

  const open = useCallback(
    (wanted: SceneToOpen) => {
      const opened = withOpenedScene(stagesRef.current, wanted);
      show(opened.stages);
      setStageId(opened.stageId);
      setSceneId(opened.sceneId);
      setPreviewId(null);
      setSelected(null);
      seek(0);
    },
    [show, seek],
  );

  useEffect(() => {
    if (request) open(request.scene);
  }, [request, open]);

  // ---- selection and the gizmo ----

  const selectTrack = (track: Track | null, key: KeyRef | null = null) => {
    setSelected(track);
    setSelectedKey(key);
  };

  // A new figure or colour makes the actor's figure again: the gizmo takes the new one.
  const selectedActor = selected?.kind === "actor" ? scene.actors.find((a) => a.id === selected.id) : undefined;
  const selectedLook = selectedActor ? `${selectedActor.figure}|${selectedActor.color}` : "";
  useEffect(() => {
    const view = viewport;
    const desk = deskScene.current;
    if (!view || !desk) return;
    const gizmo = view.gizmo;
    if (!selected || previewId) return gizmo.detach();
    if (selected.kind === "actor") {
      const holder = desk.holderOf(selected.id);
      if (!holder) return gizmo.detach();
      gizmo.attach(
        holder,
        gizmoMode,
        {
          // A move or turn sets the actor's key at the playhead.
          onChange: (object) => {
            const yaw = (object.rotation.y * 180) / Math.PI;
            const placed = (a: Actor) => actorPlacedAt(a, timeRef.current, object.position.toArray(), yaw);
            editScene("移动演员", (s) => withActor(s, selected.id, placed), `actor-key-${selected.id}`);
          },
        },
        { move: 0.25, turnDeg: 15 },
      );
      if (gizmoMode === "translate") gizmo.showAxes(true, false, true);
      else gizmo.showAxes(false, true, false);
      return;
    }
    const camera = desk.cameraOf(selected.id);
    if (!camera) return gizmo.detach();
    gizmo.attach(
      camera,
      "translate",
      {
        // Moving a camera keeps its aim: the target moves with it.
        onChange: (object) => {
          const moved = (c: CameraShot) => cameraMovedTo(c, timeRef.current, object.position.toArray());
          editScene("移动机位", (s) => withCamera(s, selected.id, moved), `camera-key-${selected.id}`);
        },
      },
      { move: 0.25 },
    );
    gizmo.showAxes(true, true, true);
    // The scene's actors and cameras are re-made only when their list changes, so the holder stays valid.
  }, [selected, gizmoMode, previewId, viewport, scene.actors.length, scene.cameras.length, selectedLook]);

  // ---- the stage ----

  const onReady = (view: Viewport) => {
    const desk = new Desk6Scene(view);
    deskScene.current = desk;
    view.setView({ position: [6, 5, 12], target: [0, 1, 0], fovDeg: 45 });
    view.useOrbit([0, 1, 0]);
    view.lighting.setShadowArea(new Vector3(0, 0, 0), 14);
    const stopClicks = view.onClick((event) => {
      if (event.button !== 0) return;
      const hit = view.pick(event.clientX, event.clientY, [desk.actorsGroup]);
      const actorId = hit ? desk.actorIdOf(hit.object) : null;
      selectTrack(actorId ? { kind: "actor", id: actorId } : null);
    });
    desk.show(current.current.scene, timeRef.current);
    setViewport(view);
    return () => {
      stopClicks();
      stopPlay.current?.();
      desk.dispose();
      deskScene.current = null;
      setViewport(null);
    };
  };

  /** Plays from the playhead (from the start when at the end) to the end of the scene. */
  const play = (from = timeRef.current >= current.current.scene.duration - 1e-3 ? 0 : timeRef.current) =>
    new Promise<void>((resolve) => {
      const view = viewport;
      if (!view) return resolve();
      stopPlay.current?.();
      seek(from);
      const owner = {};
      const stop = () => {
        stopFrame();
        view.animate(owner, false);
        stopPlay.current = null;
        setPlaying(false);
        setTime(timeRef.current);
        resolve();
      };
      const stopFrame = view.onFrame((dt) => {
        const next = timeRef.current + dt;
        seek(next, true);
        if (next >= current.current.scene.duration) stop();
      });
      stopPlay.current = stop;
      view.animate(owner, true);
      setPlaying(true);
    });

  // ---- keyframes ----

  const keyHere = () => {
    if (!selected) return;
    const t = timeRef.current;
    if (selected.kind === "actor") {
      editScene("设关键帧", (s) => withActor(s, selected.id, (a) => actorKeyedAt(a, t)));
      return;
    }
    // A camera takes the desk's current view (when looking through it, its own view at the playhead).
    const view = viewport && !previewId ? viewOfCamera(viewport.camera, viewport.orbit?.target.distanceTo(viewport.camera.position) ?? 6) : undefined;
    editScene("设机位关键帧", (s) => withCamera(s, selected.id, (c) => cameraKeyedAt(c, t, view)));
  };

  /** The open scene as the last edit left it (the page's state catches up at the next render). */
  const sceneNow = (): DeskScene => {
    const { stage: st, scene: sc } = current.current;
    return stagesRef.current.find((s) => s.id === st.id)?.scenes.find((s) => s.id === sc.id) ?? sc;
  };

  const moveSelectedKey = (key: KeyRef, t: number, done: boolean): KeyRef => {
    const before = keysOf(sceneNow(), key);
    editScene("拖动关键帧", (s) => withKeyMoved(s, key, t), `drag-key-${key.kind}-${key.id}`);
    if (done) viewport?.history.seal();
    // The dragged key may have passed another: the drag follows it to its new place.
    const now = placeAfterMove(before, keysOf(sceneNow(), key), key);
    setSelectedKey(now);
    return now;
  };

  const deleteSelectedKey = (key: KeyRef) => {
    editScene("删除关键帧", (s) => withKeyDeleted(s, key));
    setSelectedKey(null);
  };

  // ---- stages, scenes, actors and cameras by hand ----

  const addStage = () => {
    const added: Stage = { id: newId("stage"), name: `舞台 ${stagesRef.current.length + 1}`, scenes: [newScene(0)] };
    edit("新建舞台", (list) => [...list, added]);
    setStageId(added.id);
    setSceneId(added.scenes[0].id);
  };
  const addScene = () => {
    const added = newScene(stage.scenes.length);
    edit("新建场景", (list) => list.map((s) => (s.id === stage.id ? { ...s, scenes: [...s.scenes, added] } : s)));
    setSceneId(added.id);
    seek(0);
  };
  const renameStage = (id: string, name: string) => edit("重命名舞台", (list) => list.map((s) => (s.id === id ? { ...s, name } : s)));
  const renameScene = (id: string, name: string) =>
    edit("重命名场景", (list) => list.map((s) => ({ ...s, scenes: s.scenes.map((x) => (x.id === id ? { ...x, name } : x)) })));
  const deleteStage = (id: string) => {
    if (stagesRef.current.length <= 1) return showToast("[总导演台] 至少要留一个舞台", "failure");
    const rest = stagesRef.current.filter((s) => s.id !== id);
    edit("删除舞台", () => rest);
    if (id === stage.id) {
      setStageId(rest[0].id);
      setSceneId(rest[0].scenes[0].id);
    }
  };
  const deleteScene = (stageOf: Stage, id: string) => {
    if (stageOf.scenes.length <= 1) return showToast("[总导演台] 舞台至少要留一个场景", "failure");
    const rest = stageOf.scenes.filter((s) => s.id !== id);
    edit("删除场景", (list) => list.map((s) => (s.id === stageOf.id ? { ...s, scenes: rest } : s)));
    if (id === scene.id) setSceneId(rest[0].id);
  };

  // A new actor stands nearest the middle of the view, clear of where the others stand at the playhead.
  const addActor = () => {
    const others = scene.actors.map((a): Footprint => {
      const [x, , z] = actorStateAt(a, timeRef.current).position;
      return { x, z, halfX: ACTOR_HALF.x, halfZ: ACTOR_HALF.z };
    });
    const target = viewport?.orbit?.target;
    const at = placeInView(viewport?.activeCamera ?? null, others, ACTOR_HALF, target && { x: target.x, z: target.z });
    const added = newActor(scene.actors.length, round([at.x, 0, at.z]));
    editScene("添加演员", (s) => ({ ...s, actors: [...s.actors, added] }));
    selectTrack({ kind: "actor", id: added.id });
  };
  const addCamera = () => {
    const view = viewport ? viewOfCamera(viewport.camera, viewport.orbit?.target.distanceTo(viewport.camera.position) ?? 6) : null;
    const added = newCamera(scene.cameras.length, { t: 0, position: round(view?.position ?? [0, 2.5, 8]), target: round(view?.target ?? [0, 1, 0]), fovDeg: 45 });
    editScene("添加机位", (s) => ({ ...s, cameras: [...s.cameras, added] }));
    selectTrack({ kind: "camera", id: added.id });
  };
  const deleteSelected = () => {
    if (!selected) return;
    if (selected.kind === "camera" && scene.cameras.length <= 1) return showToast("[总导演台] 场景至少要留一个机位", "failure");
    if (selected.kind === "camera" && previewId === selected.id) setPreviewId(null);
    editScene(selected.kind === "actor" ? "删除演员" : "删除机位", (s) =>
      selected.kind === "actor" ? { ...s, actors: s.actors.filter((a) => a.id !== selected.id) } : { ...s, cameras: s.cameras.filter((c) => c.id !== selected.id) },
    );
    selectTrack(null);
  };

  const chooseScene = (st: Stage, sc: DeskScene) => {
    stopPlay.current?.();
    setStageId(st.id);
    setSceneId(sc.id);
    setPreviewId(null);
    selectTrack(null);
    seek(0);
  };

  // ---- pictures and exports ----

  const knownScene = (cameraName: string): KnownScene | null =>
    scene.linked ? { sceneId: scene.id, sceneName: scene.name, cameraName, stageName: stage.name } : null;

  /** A still through a scene camera at the playhead. */
  const still = async (cameraId: string): Promise<string> => {
    const desk = deskScene.current;
    const camera = desk?.cameraOf(cameraId);
    if (!viewport || !desk || !camera) throw new Error("舞台还没准备好");
    await desk.ready();
    desk.setTime(timeRef.current);
    return viewport.renderImage({ ...STILL, camera });
  };

  // Every camera of the scene, one take each over the scene's time, looking through it: frame by frame at
  // the stills' size, as long as the scene whatever the machine's drawing speed.
  const exportShots = async () => {
    if (!viewport || busy) return;
    const shots = scene.cameras;
    const seconds = scene.duration;
    const was = previewId;
    try {
      await deskScene.current?.ready();
      viewport.setHelpersVisible(false);
      for (const [i, shot] of shots.entries()) {
        setBusy(`导出中… ${i + 1}/${shots.length}`);
        setPreviewId(shot.id);
        deskScene.current?.preview(shot.id);
        const played = play(0);
        const video = await recordScene(viewport, seconds, { size: STILL, camera: () => deskScene.current?.cameraOf(shot.id) ?? viewport.activeCamera }).finally(
          () => stopPlay.current?.(),
        );
        await played;
        await sendVideo(video, `${safeName(`${scene.name}-${shot.name}`)}.mp4`, knownScene(shot.name));
      }
    } catch (error) {
      showToast(`导出失败：${plainError(error)}`, "failure");
    } finally {
      viewport.setHelpersVisible(true);
      setPreviewId(was);
      setBusy(null);
    }
  };

  const sendStills = async () => {
    if (!hostBridgePresent()) {
      showToast("当前环境没有素材库——在桌面端里打开才有。", "failure");
      return;
    }
    try {
      for (const shot of scene.cameras) {
        const capture = { dataUrl: await still(shot.id), fileName: `${safeName(`${scene.name}-${shot.name}`)}.png` };
        postToHost({ type: CAPTURES_SENT, payload: { captures: [capture] } });
      }
    } catch (error) {
      showToast(`[总导演台] 发送失败：${errorText(error)}`, "failure");
    }
  };

  const saveStillToDownloads = () => {
    const shot = scene.cameras.find((c) => c.id === previewId) ?? scene.cameras[0];
    return saveToDownloads(() => still(shot.id), `${safeName(scene.name)}.png`, "[总导演台] ");
  };

  const exportStage = () => downloadText(stageJson(stage), `${safeName(stage.name)}.json`);

  const openNewStage = (added: Stage) => {
    edit("导入舞台", (list) => [...list, added]);
    setStageId(added.id);
    setSceneId(added.scenes[0].id);
    seek(0);
    return added;
  };

  const importStage = async (file: File | undefined) => {
    if (!file) return;
    try {
      openNewStage(parseStage(await file.text()));
    } catch (error) {
      showToast(`[总导演台] 导入失败：${plainError(error)}`, "failure");
    }
  };

  const generateStage = async () => {
    const text = prompt.trim();
    if (!text || busy) return;
    setBusy("生成中…");
    try {
      const added = openNewStage(readReply(await generate(text), parseStage));
      setPrompt("");
      showToast(`[总导演台] 已生成舞台「${added.name}」`, "success");
    } catch (error) {
      showToast(`[总导演台] 生成失败：${plainError(error)}`, "failure");
    } finally {
      setBusy(null);
    }
  };

  const actor = selected?.kind === "actor" ? scene.actors.find((a) => a.id === selected.id) : undefined;
  const shot = selected?.kind === "camera" ? scene.cameras.find((c) => c.id === selected.id) : undefined;
  const updateActor = (label: string, change: Partial<Pick<Actor, "name" | "color" | "figure">>) =>
    actor && editScene(label, (s) => withActor(s, actor.id, (a) => ({ ...a, ...change })));
  const updateShot = (label: string, change: (c: CameraShot) => CameraShot, key?: string) => shot && editScene(label, (s) => withCamera(s, shot.id, change), key);

  const button = BUTTON;
  return (
    <DeskShell heading="总导演台" summary="舞台与场景、演员走位、时间线上的运镜与批量导出。" full>
      <Desk6StagesPanel
        stages={stages}
        openStageId={stage.id}
        openSceneId={scene.id}
        onChoose={chooseScene}
        onRenameStage={renameStage}
        onDeleteStage={deleteStage}
        onDeleteScene={deleteScene}
        onAddScene={addScene}
        onAddStage={addStage}
        prompt={prompt}
        onPrompt={setPrompt}
        canGenerate={!busy && hasGlobalApi()}
        onGenerate={() => void generateStage()}
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex flex-wrap items-center gap-2 border-b border-stone-800 px-3 py-1 text-xs">
          <span className="text-stone-400">场景</span>
          <NameField value={scene.name} label="scene name" onCommit={(name) => renameScene(scene.id, name)} />
          <label className="flex items-center gap-1 text-stone-400">
            时长
            <NumberField
              key={scene.id}
              label="时长"
              unit="秒"
              min={MIN_DURATION}
              max={MAX_DURATION}
              step={0.5}
              className="w-14 rounded bg-stone-800 px-1"
              value={scene.duration}
              onChange={(duration) => editScene("时长", (s) => ({ ...s, duration }), `duration-${scene.id}`, { stage, scene })}
              onDone={() => viewport?.history.seal()}
            />
            秒
          </label>
          <select className="rounded bg-stone-800 px-1" value={previewId ?? ""} onChange={(e) => setPreviewId(e.target.value || null)} aria-label="camera">
            <option value="">编辑视角</option>
            {scene.cameras.map((cam) => (
              <option key={cam.id} value={cam.id}>
                预览 {cam.name}
              </option>
            ))}
          </select>
          <button className={button} aria-pressed={gizmoMode === "translate"} onClick={() => setGizmoMode("translate")}>
            移动
          </button>
          <button className={button} aria-pressed={gizmoMode === "rotate"} onClick={() => setGizmoMode("rotate")}>
            转向
          </button>
          <button className={button} disabled={!history.canUndo} title={history.undoLabel} onClick={() => viewport?.history.undo()}>
            撤销
          </button>
          <button className={button} disabled={!history.canRedo} onClick={() => viewport?.history.redo()}>
            重做
          </button>
          {busy && <span className="text-amber-300">{busy}</span>}
        </div>
        <StageView testId="desk6-canvas" onReady={onReady} />
        <div className="flex flex-col gap-1 border-t border-stone-800 px-3 py-2 text-xs">
          <div className="flex items-center gap-2">
            <button className={button} onClick={() => (playing ? stopPlay.current?.() : void play())} data-testid="desk6-play">
              {playing ? "暂停" : "播放"}
            </button>
            <input
              type="range"
              className="flex-1"
              min={0}
              max={scene.duration}
              step={0.02}
              value={time}
              onChange={(e) => seek(Number(e.target.value))}
              aria-label="timeline"
            />
            <span className="w-20 text-right">
              {time.toFixed(2)} / {scene.duration}s
            </span>
            <button className={button} disabled={!selected} onClick={keyHere} data-testid="set-key">
              在此刻设关键帧
            </button>
          </div>
          <Desk6Timeline
            scene={scene}
            time={time}
            selected={selected}
            selectedKey={selectedKey}
            onSeek={seek}
            onSelect={selectTrack}
            onMoveKey={moveSelectedKey}
            onDeleteKey={deleteSelectedKey}
          />
        </div>
      </div>
      <Desk6Inspector
        time={time}
        actor={actor}
        shot={shot}
        busy={!!busy}
        onAddActor={addActor}
        onAddCamera={addCamera}
        onUpdateActor={updateActor}
        onUpdateShot={updateShot}
        onSeal={() => viewport?.history.seal()}
        onPreview={setPreviewId}
        onDelete={deleteSelected}
        onExportShots={() => void exportShots()}
        onSendStills={() => void sendStills()}
        onSaveStill={() => void saveStillToDownloads()}
        onExportStage={exportStage}
        onImportStage={(file) => void importStage(file)}
      />
    </DeskShell>
  );
}

/**
 * The desk of the project the chooser last opened it for: the chooser tells the master desk its project
 * even when the desk is open already, and the desk then shows that project's stages.
 */
function MasterDeskWindow() {
  const label = useMemo(ownWindowLabel, []);
  const [project, setProject] = useState(() => deskProjectOf(label));
  const [request, setRequest] = useState<OpenRequest | null>(() => {
    const wanted = sceneFromUrl();
    return wanted ? { scene: wanted, project, n: 0 } : null;
  });
  const store = useMemo(() => windowStore(label, project), [label, project]);

  useEffect(() => {
    if (!label) return;
    const onStorage = (event: StorageEvent) => event.key === deskProjectKey(label) && setProject(deskProjectOf(label));
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [label]);

  useEffect(() => {
    if (!hasGlobalApi()) return;
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<SceneToOpen>("desk6://open-scene", (payload) => {
      if (!payload?.sceneId) return;
      // The project was noted before the scene was asked for: read it now, whether or not its change was heard.
      const now = deskProjectOf(label);
      setProject(now);
      setRequest((last) => ({ scene: payload, project: now, n: (last?.n ?? 0) + 1 }));
    })
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch((error) => console.warn("failed to listen for scenes to open:", errorText(error)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [label]);

  // A switch of project alone opens no scene there.
  return <MasterDesk key={project ?? ""} store={store} request={request?.project === project ? request : null} />;
}

mount(<MasterDeskWindow />);
installHostBridge("desk6");
