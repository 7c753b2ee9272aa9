import { useEffect, useMemo, useRef, useState } from "react";
import { Vector3 } from "three";
import { addressInThisWindow, errorText, hasGlobalApi } from "../api/page-api";
import { deskCommands } from "../desks/commands";
import { hostBridgePresent, installHostBridge } from "../desks/host-bridge-page";
import { KitCatalogue, entryKey, useKitEntries, useThumbnails, type CatalogueEntry } from "../desks/KitCatalogue";
import { CAPTURES_SENT, postToHost } from "../desks/messages";
import { downloadText } from "../desks/recorder";
import {
  SKIES,
  StageView,
  loadKitModel,
  loadMannequin,
  pathLine,
  useDocument,
  useHistory,
  viewOfCamera,
  type GizmoMode,
  type Sky,
  type Viewport,
  type View,
} from "../desks/stage";
import { parseRuleFile, parseShotList, RULE_FILES, RULE_TYPES, rulePrompt, RULES_FOLDER, type AiRule } from "../desks/storyboard/ai-rules";
import { frameFromScene, frameImageName, framesFromShots } from "../desks/storyboard/frames";
import { orbitOfView, viewOfOrbit, type Orbit } from "../desks/storyboard/orbit";
import { environmentOf } from "../desks/storyboard/pictures";
import { POSE_LABELS, POSE_NAMES, onItsFeet } from "../desks/storyboard/poses";
import {
  ACTION_NAMES,
  ACTIONS,
  CRATE,
  isPerson,
  newProp,
  parseSceneText,
  PERSON_COLOURS,
  SCENE_TEMPLATES,
  type SceneProp,
  type SornScene,
} from "../desks/storyboard/scene";
import { SceneStage } from "../desks/storyboard/scene-stage";
import { appendToStoryboard, loadDeskScene, NO_LIBRARY, saveDeskScene, TOOL_PATH } from "../desks/storyboard/store";
import { jsonGenerator, readReply } from "../desks/text-model";
import { fileStem } from "../desks/file-names";
import { typingIn } from "../desks/held-keys";
import { showToast } from "../desks/toast";
import { sendVideo } from "../desks/video-delivery";
import { recordScene } from "../desks/video/take";
import { deskStore, keeper, NOT_KEPT } from "../desks/project-store";
import { DeskShell, mount } from "./DeskShell";
import { plainError } from "../shared/plain-errors";

const SKY_NAMES: Record<Sky, string> = { day: "白天", sunset: "黄昏", night: "夜晚", studio: "棚内" };
/** The desk's preview of a shot plays this long, as a new storyboard frame does. */
const PREVIEW_SECONDS = 3;
/** A recorded preview's file name when the scene has none. */
const PREVIEW_NAME = "预演走位";
const STILL = { width: 1920, height: 1080 };
const DEG = Math.PI / 180;
const round = (n: number, step = 100) => Math.round(n * step) / step;

interface LoadedRule {
  fileName: string;
  text: string;
  rule: AiRule | null;
  error?: string;
}

async function loadRules(): Promise<LoadedRule[]> {
  return Promise.all(
    RULE_TYPES.map(async (type): Promise<LoadedRule> => {
      const fileName = RULE_FILES[type];
      try {
        const response = await fetch(RULES_FOLDER + fileName);
        if (!response.ok) throw new Error(`规则文件 ${fileName} 读取失败：HTTP ${response.status}`);
        const text = await response.text();
        return { fileName, text, rule: parseRuleFile(text, fileName) };
      } catch (error) {
        return { fileName, text: "", rule: null, error: errorText(error) };
      }
    }),
  );
}

const sameView = (a: View, b: View) =>
  [...a.position, ...a.target].every((n, i) => Math.abs(n - [...b.position, ...b.target][i]) < 1e-3) && Math.abs((a.fovDeg ?? 50) - (b.fovDeg ?? 50)) < 1e-3;

// The scene and storyboard of the project the desk was opened for.
const store = deskStore();
const keep = keeper((reason) => showToast(NOT_KEPT + reason, "failure"));

function StoryboardDesk() {
  const [viewport, setViewport] = useState<Viewport | null>(null);
  const { doc: scene, ref: sceneRef, edit } = useDocument<SornScene>(() => loadDeskScene(store), viewport?.history ?? null);
  const stage = useRef<SceneStage | null>(null);
  const history = useHistory(viewport?.history ?? null);
  const [selected, setSelected] = useState<string | null>(null);
  const [gizmoMode, setGizmoMode] = useState<GizmoMode>("translate");
  const [armed, setArmed] = useState<CatalogueEntry | null>(null);
  const [placingWalk, setPlacingWalk] = useState(false);
  const [previewing, setPreviewing] = useState(false);
  const endPreview = useRef<(() => void) | null>(null);
  const [recordingRun, setRecordingRun] = useState(false);
  const [rules, setRules] = useState<LoadedRule[]>([]);
  const [ruleType, setRuleType] = useState<AiRule["type"]>("scene");
  const [request, setRequest] = useState("");
  const [busy, setBusy] = useState(false);
  const generate = useMemo(() => jsonGenerator(deskCommands, ""), []);
  const kit = useKitEntries(true);
  const { thumbnails, want } = useThumbnails(viewport, async (entry) =>
    isPerson({ model: entry.ref }) ? (await loadMannequin(entry.ref)).root : (await loadKitModel(entry.ref)).root,
  );

  const orbit = orbitOfView(scene.camera);
  const prop = scene.props.find((p) => p.id === selected) ?? null;

  useEffect(() => void keep(() => saveDeskScene(scene, store)), [scene]);
  useEffect(() => {
    void loadRules().then(setRules);
  }, []);

  const updateProp = (id: string, change: Partial<SceneProp>, key?: string) =>
    edit("修改道具", (s) => ({ ...s, props: s.props.map((p) => (p.id === id ? { ...p, ...change } : p)) }), key);

  /** A person's pose or action; one who gets to its feet where it sat or lay steps onto bare floor. */
  const changePerson = (id: string, change: Pick<SceneProp, "pose" | "action">) => {
    const before = sceneRef.current.props.find((p) => p.id === id);
    const spot = before && !onItsFeet(before) && onItsFeet({ ...before, ...change }) ? stage.current?.standingSpot(before.x, before.z, id) : undefined;
    updateProp(id, spot ? { ...change, x: round(spot.x), z: round(spot.z) } : change);
  };

  // ---- the stage follows the scene; the view is the scene's camera ----

  useEffect(() => {
    if (!viewport) return;
    stage.current?.show(scene);
    viewport.setEnvironment(environmentOf(scene));
  }, [viewport, scene]);

  useEffect(() => {
    if (!viewport) return;
    const now = viewOfCamera(viewport.camera, viewport.orbit?.target.distanceTo(viewport.camera.position) ?? 5);
    if (!sameView({ ...now, target: viewport.orbit?.target.toArray() as View["target"] }, scene.camera)) viewport.setView(scene.camera);
  }, [viewport, scene.camera]);

  const onReady = (view: Viewport) => {
    const desk = new SceneStage(view);
    stage.current = desk;
    view.setView(sceneRef.current.camera);
    const controls = view.useOrbit(sceneRef.current.camera.target);
    view.lighting.setShadowArea(new Vector3(0, 0, 0), 14);
    // Turning the view is moving the shot's camera.
    const onOrbit = () => {
      const target = controls.target.toArray() as View["target"];
      const position = view.camera.position.toArray() as View["position"];
      const camera: View = { position: position.map((n) => round(n, 1000)) as View["position"], target: target.map((n) => round(n, 1000)) as View["target"], fovDeg: view.camera.fov };
      if (sameView(camera, sceneRef.current.camera)) return;
      latest.current.edit("转动机位", (s) => ({ ...s, camera }), "camera");
    };
    controls.addEventListener("end", () => view.history.seal());
    controls.addEventListener("change", onOrbit);
    const stopClicks = view.onClick((event) => {
      if (event.button !== 0) return;
      latest.current.onStageClick(view, desk, event);
    });
    desk.show(sceneRef.current);
    setViewport(view);
    return () => {
      controls.removeEventListener("change", onOrbit);
      stopClicks();
      desk.dispose();
      stage.current = null;
      setViewport(null);
    };
  };

  const setOrbit = (change: Partial<Orbit>) => edit("机位", (s) => ({ ...s, camera: viewOfOrbit({ ...orbitOfView(s.camera), ...change }) }), "camera-sliders");

  // ---- catalogue, placement and selection ----

  useEffect(() => {
    // Only what shows is drawn: the people first; another category when it is opened.
    if (viewport && kit.length > 0) void want(kit.filter((e) => e.group === "mannequins"));
  }, [viewport, kit, want]);

  const placeAt = (entry: CatalogueEntry, x: number, z: number) => {
    const people = sceneRef.current.props.filter(isPerson).length;
    const person = isPerson({ model: entry.ref });
    // A person put down over a seat or a table stands on the bare floor beside it.
    const at = person && stage.current ? stage.current.standingSpot(x, z) : { x, z };
    const added = newProp(entry.ref, person ? `人物${people + 1}` : entry.name, round(at.x), round(at.z), person ? { color: PERSON_COLOURS[people % PERSON_COLOURS.length] } : {});
    edit(`放置 ${added.label}`, (s) => ({ ...s, props: [...s.props, added] }));
    setSelected(added.id);
  };

  const onStageClick = (view: Viewport, desk: SceneStage, event: PointerEvent) => {
    const floor = view.pick(event.clientX, event.clientY, [view.ground]);
    const current = sceneRef.current.props.find((p) => p.id === selected);
    if (placingWalk && current && floor) {
      updateProp(current.id, { walkTo: [round(floor.point.x), round(floor.point.z)], action: current.action === "run" ? "run" : "walk" });
      setPlacingWalk(false);
      return;
    }
    if (armed && floor) {
      placeAt(armed, floor.point.x, floor.point.z);
      if (!event.shiftKey) setArmed(null);
      return;
    }
    const hit = view.pick(event.clientX, event.clientY, [desk.group]);
    setSelected(hit ? desk.propIdOf(hit.object) : null);
  };

  // The gizmo moves a prop over the floor or turns it about the vertical.
  useEffect(() => {
    const view = viewport;
    const desk = stage.current;
    if (!view || !desk) return;
    const holder = selected ? desk.holderOf(selected) : null;
    if (!holder || previewing) return view.gizmo.detach();
    const id = selected!;
    view.gizmo.attach(
      holder,
      gizmoMode,
      {
        onChange: (object) =>
          gizmoMode === "rotate"
            ? updateProp(id, { rotation: round((((object.rotation.y / DEG) % 360) + 360) % 360, 10) }, `turn-${id}`)
            : updateProp(id, { x: round(object.position.x), z: round(object.position.z) }, `move-${id}`),
        // A person on its feet let go over a seat or a table steps onto the bare floor beside it, in the same step.
        onCommit: () => {
          const moved = sceneRef.current.props.find((p) => p.id === id);
          if (gizmoMode !== "translate" || !moved || !isPerson(moved) || !onItsFeet(moved)) return;
          const spot = desk.standingSpot(moved.x, moved.z, id);
          if (spot.x !== moved.x || spot.z !== moved.z) updateProp(id, { x: round(spot.x), z: round(spot.z) }, `move-${id}`);
        },
      },
      { move: 0.05, turnDeg: 5 },
    );
    if (gizmoMode === "translate") view.gizmo.showAxes(true, false, true);
    else view.gizmo.showAxes(false, true, false);
  }, [viewport, selected, gizmoMode, previewing, scene.props.length]);

  // A chosen walker's route, drawn on the floor.
  useEffect(() => {
    if (!viewport || !prop?.walkTo) return;
    const line = pathLine([
      [prop.x, 0.05, prop.z],
      [prop.walkTo[0], 0.05, prop.walkTo[1]],
    ]);
    viewport.helpers.add(line);
    viewport.invalidate();
    return () => viewport.discard(line);
  }, [viewport, prop?.x, prop?.z, prop?.walkTo]);

  const removeSelected = () => {
    if (!selected) return;
    edit("删除道具", (s) => ({ ...s, props: s.props.filter((p) => p.id !== selected) }));
    setSelected(null);
  };

  const duplicateSelected = () => {
    if (!prop) return;
    const copy = { ...newProp(prop.model, prop.label), ...prop, id: newProp(prop.model, prop.label).id, x: round(prop.x + 0.8), z: round(prop.z + 0.8) };
    edit("复制道具", (s) => ({ ...s, props: [...s.props, copy] }));
    setSelected(copy.id);
  };

  // Delete removes, Ctrl+D duplicates, G moves and R turns, Escape lets go of what is armed.
  const latest = useRef({ edit, onStageClick, removeSelected, duplicateSelected });
  latest.current = { edit, onStageClick, removeSelected, duplicateSelected };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (typingIn(event.target)) return;
      const key = event.key.toLowerCase();
      if (event.key === "Delete" || event.key === "Backspace") latest.current.removeSelected();
      else if (key === "d" && (event.ctrlKey || event.metaKey)) latest.current.duplicateSelected();
      else if (key === "g" && !event.ctrlKey) setGizmoMode("translate");
      else if (key === "r" && !event.ctrlKey) setGizmoMode("rotate");
      else if (event.key === "Escape") {
        setArmed(null);
        setPlacingWalk(false);
      } else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  /** Plays the shot once on the desk (walkers walk, clips play); settles at its end or when ended early. */
  const preview = () =>
    new Promise<void>((resolve) => {
      const view = viewport;
      const desk = stage.current;
      if (!view || !desk || endPreview.current) return resolve();
      let t = 0;
      const owner = {};
      setPreviewing(true);
      const end = () => {
        stopFrame();
        view.animate(owner, false);
        desk.setMoment(0, 0);
        endPreview.current = null;
        setPreviewing(false);
        resolve();
      };
      const stopFrame = view.onFrame((dt) => {
        t = Math.min(PREVIEW_SECONDS, t + dt);
        desk.setMoment(t / PREVIEW_SECONDS, t);
        if (t >= PREVIEW_SECONDS) end();
      });
      endPreview.current = end;
      view.animate(owner, true);
    });

  // The run as the view shows it while it plays, recorded frame by frame as long as the run, whatever the
  // machine's drawing speed, and handed to the library as the master desk hands over its shots.
  const recordPreview = async () => {
    const view = viewport;
    if (!view || previewing || recordingRun) return;
    setRecordingRun(true);
    try {
      await stage.current?.ready();
      const played = preview();
      const video = await recordScene(view, PREVIEW_SECONDS).finally(() => endPreview.current?.());
      await played;
      await sendVideo(video, `${fileStem(scene.name, PREVIEW_NAME)}.mp4`);
    } catch (error) {
      showToast(`[墨笺导演台] 录制失败：${plainError(error)}`, "failure");
    } finally {
      setRecordingRun(false);
    }
  };

  // ---- AI, frames, the library and the tool ----

  const runRule = async () => {
    const loaded = rules.find((r) => r.rule?.type === ruleType)?.rule;
    if (!loaded || !request.trim() || busy) return;
    setBusy(true);
    try {
      const reply = await generate(rulePrompt(loaded, request, scene), loaded.prompt);
      if (loaded.type === "shots") {
        const frames = framesFromShots(scene, readReply(reply, parseShotList));
        const total = appendToStoryboard(frames, store);
        showToast(`已加入 ${frames.length} 个分镜（故事板共 ${total} 格）`, "success");
      } else {
        const next = readReply(reply, parseSceneText);
        edit("AI 生成场景", () => next);
        setSelected(null);
        showToast(`[墨笺导演台] 已生成场景「${next.name}」`, "success");
      }
      setRequest("");
    } catch (error) {
      showToast(`[墨笺导演台] 生成失败：${plainError(error)}`, "failure");
    } finally {
      setBusy(false);
    }
  };

  const exportRules = () => {
    const ready = rules.filter((r) => r.text !== "");
    if (ready.length === 0) {
      showToast("[墨笺导演台] 规则文件还没读到", "failure");
      return;
    }
    for (const r of ready) downloadText(r.text, r.fileName);
  };

  const toStoryboard = () => {
    const total = appendToStoryboard([frameFromScene(scene, scene.name)], store);
    showToast(`已拍成分镜（故事板共 ${total} 格）`, "success");
  };

  const sendStill = async () => {
    if (!hostBridgePresent()) {
      showToast(NO_LIBRARY, "failure");
      return;
    }
    if (!viewport) return;
    await stage.current?.ready();
    const dataUrl = viewport.renderImage({ ...STILL, camera: viewport.camera });
    postToHost({ type: CAPTURES_SENT, payload: { captures: [{ dataUrl, fileName: frameImageName(scene.name) }] } });
  };

  // The effect above has already saved the scene that is on screen; the tool opens in this window.
  const openTool = () => location.assign(addressInThisWindow(TOOL_PATH));

  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40 aria-pressed:bg-accent aria-pressed:text-white";
  const chosenRule = rules.find((r) => r.fileName === RULE_FILES[ruleType]);
  const person = prop && isPerson(prop);
  return (
    <DeskShell heading="墨笺导演台" summary="划拉几笔，镜头有了。" full>
      <aside className="flex w-64 shrink-0 flex-col gap-1 overflow-y-auto border-r border-stone-800 text-sm">
        <section className="flex flex-col gap-1 p-3">
          <h2 className="text-xs text-stone-400">场景模板</h2>
          <div className="grid grid-cols-2 gap-1" data-testid="templates">
            {SCENE_TEMPLATES.map((template) => (
              <button
                key={template.name}
                className={button}
                onClick={() => {
                  edit(`模板 ${template.name}`, () => template.build());
                  setSelected(null);
                }}
              >
                {template.name}
              </button>
            ))}
          </div>
        </section>
        <KitCatalogue
          entries={kit}
          thumbnails={thumbnails}
          armed={armed ? entryKey(armed) : null}
          onArm={setArmed}
          onGroupShown={(group) => void want(kit.filter((e) => e.group === group))}
          initialGroup="mannequins"
        />
        <section className="flex flex-col gap-1 p-3">
          <h2 className="text-xs text-stone-400">天色</h2>
          <select className="rounded bg-stone-800 px-1 py-0.5 text-xs" value={scene.sky} onChange={(e) => edit("天色", (s) => ({ ...s, sky: e.target.value as Sky }))} aria-label="天色">
            {SKIES.map((sky) => (
              <option key={sky} value={sky}>
                {SKY_NAMES[sky]}
              </option>
            ))}
          </select>
        </section>
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex flex-wrap items-center gap-1 border-b border-stone-800 px-3 py-1 text-xs">
          <input className="w-40 rounded bg-stone-800 px-1" value={scene.name} onChange={(e) => edit("场景名", (s) => ({ ...s, name: e.target.value }), "scene-name")} onBlur={() => viewport?.history.seal()} aria-label="场景名" data-testid="scene-name" />
          <span className="text-stone-500">{scene.props.length} 个道具与人物</span>
          <button className={button} aria-pressed={gizmoMode === "translate"} onClick={() => setGizmoMode("translate")} title="G">
            移动
          </button>
          <button className={button} aria-pressed={gizmoMode === "rotate"} onClick={() => setGizmoMode("rotate")} title="R">
            转向
          </button>
          <button className={button} disabled={!history.canUndo} title={history.undoLabel} onClick={() => viewport?.history.undo()}>
            撤销
          </button>
          <button className={button} disabled={!history.canRedo} onClick={() => viewport?.history.redo()}>
            重做
          </button>
          <button className={button} disabled={previewing || recordingRun} onClick={() => void preview()} data-testid="preview-shot">
            {previewing && !recordingRun ? "预演中…" : "预演走位"}
          </button>
          <button className={button} disabled={previewing || recordingRun} onClick={() => void recordPreview()} data-testid="record-preview">
            {recordingRun ? "录制中…" : "录制预演 MP4"}
          </button>
          {armed && <span className="text-amber-300">点击地面放置「{armed.name}」（Shift 连放，Esc 取消）</span>}
          {placingWalk && <span className="text-amber-300">点击地面设走位终点</span>}
          {busy && <span className="text-amber-300">生成中…</span>}
        </div>
        <StageView testId="sorn-canvas" onReady={onReady} className={armed || placingWalk ? "cursor-crosshair" : undefined} />
        <div className="grid grid-cols-4 gap-3 border-t border-stone-800 px-3 py-2 text-xs">
          {(
            [
              ["方位", "azimuth", -180, 180, 1],
              ["俯仰", "elevation", -10, 85, 1],
              ["距离", "distance", 1, 40, 0.1],
              ["视角", "fovDeg", 15, 100, 1],
            ] as const
          ).map(([label, key, min, max, step]) => (
            <label key={key} className="flex items-center gap-1">
              {label}
              <input type="range" className="flex-1" min={min} max={max} step={step} value={orbit[key]} onChange={(e) => setOrbit({ [key]: Number(e.target.value) })} onPointerUp={() => viewport?.history.seal()} />
            </label>
          ))}
        </div>
      </div>
      <aside className="flex w-64 shrink-0 flex-col gap-2 overflow-y-auto border-l border-stone-800 p-3 text-sm">
        {prop && (
          <section className="flex flex-col gap-1 rounded border border-stone-700 p-2" data-testid="selected-prop">
            <h2 className="text-xs text-stone-400">选中：拖动坐标轴移动或转向</h2>
            <input className="rounded bg-stone-800 px-1 text-xs" value={prop.label} onChange={(e) => updateProp(prop.id, { label: e.target.value }, `label-${prop.id}`)} onBlur={() => viewport?.history.seal()} aria-label="名字" />
            {(person || prop.model === CRATE) && <input type="color" value={prop.color ?? "#3b82f6"} onChange={(e) => updateProp(prop.id, { color: e.target.value }, `colour-${prop.id}`)} onBlur={() => viewport?.history.seal()} aria-label="颜色" />}
            <label className="flex items-center gap-1 text-xs">
              朝向
              <input type="range" className="flex-1" min={0} max={359} value={Math.round(prop.rotation)} onChange={(e) => updateProp(prop.id, { rotation: Number(e.target.value) }, `turn-${prop.id}`)} onPointerUp={() => viewport?.history.seal()} />
              <span className="w-8 text-right">{Math.round(prop.rotation)}°</span>
            </label>
            {person && (
              <>
                <div className="flex flex-wrap gap-1" data-testid="poses">
                  {POSE_NAMES.map((pose) => (
                    <button key={pose} className={button} aria-pressed={prop.pose === pose && prop.action === "none"} onClick={() => changePerson(prop.id, { pose, action: "none" })}>
                      {POSE_LABELS[pose]}
                    </button>
                  ))}
                </div>
                <label className="flex items-center justify-between text-xs">
                  动作
                  <select className="rounded bg-stone-800 px-1 py-0.5 text-xs" value={prop.action ?? "none"} onChange={(e) => changePerson(prop.id, { action: e.target.value as SceneProp["action"] })} aria-label="动作">
                    {ACTIONS.map((action) => (
                      <option key={action} value={action}>
                        {ACTION_NAMES[action]}
                      </option>
                    ))}
                  </select>
                </label>
                <button className={button} aria-pressed={placingWalk} onClick={() => setPlacingWalk((on) => !on)}>
                  {placingWalk ? "点地面设走位终点…" : "设走位终点"}
                </button>
                {prop.walkTo && (
                  <button className={button} onClick={() => updateProp(prop.id, { walkTo: undefined, action: "none" })}>
                    清除走位
                  </button>
                )}
              </>
            )}
            <div className="flex gap-1">
              <button className={button} onClick={duplicateSelected}>
                复制
              </button>
              <button className={button} onClick={removeSelected}>
                删除
              </button>
              <button className={button} onClick={() => setSelected(null)}>
                取消选择
              </button>
            </div>
          </section>
        )}
        <h2 className="text-xs text-stone-400">AI 生成</h2>
        <select className="rounded bg-stone-800 px-1 py-0.5 text-xs" value={ruleType} onChange={(e) => setRuleType(e.target.value as AiRule["type"])} aria-label="规则">
          {RULE_TYPES.map((type) => {
            const loaded = rules.find((r) => r.fileName === RULE_FILES[type]);
            return (
              <option key={type} value={type} disabled={!loaded?.rule}>
                {loaded?.rule?.name ?? RULE_FILES[type]}
              </option>
            );
          })}
        </select>
        {chosenRule?.error && <p className="text-xs text-red-400">{plainError(chosenRule.error)}</p>}
        <textarea
          className="h-24 rounded bg-stone-800 p-1 text-xs"
          value={request}
          placeholder={ruleType === "shots" ? "这场戏发生了什么？会拆成分镜加入故事板" : "描述你要的场景"}
          onChange={(e) => setRequest(e.target.value)}
        />
        <button className={button} disabled={busy || !hasGlobalApi() || !chosenRule?.rule || !request.trim()} onClick={() => void runRule()}>
          生成
        </button>
        <button className={button} onClick={exportRules} title="三份规则文件，可以拿去配合任何模型手动使用">
          导出 AI 规则文件
        </button>
        <h2 className="mt-3 text-xs text-stone-400">出镜</h2>
        <button className={button} onClick={toStoryboard}>
          拍成分镜
        </button>
        <button className={button} onClick={() => void sendStill()}>
          画面发到素材库
        </button>
        <button className="rounded bg-accent px-2 py-1 text-xs text-white" onClick={openTool} data-testid="open-storyboard">
          去故事板 →
        </button>
      </aside>
    </DeskShell>
  );
}

mount(<StoryboardDesk />);
installHostBridge("sorn");

