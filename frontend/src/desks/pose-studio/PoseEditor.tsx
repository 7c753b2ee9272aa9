// The pose studio's editor, in 3D: people as mannequins on a stage, each moved, turned and posed joint by
// joint (wrists and ankles dragged with the limb following), seen from the front (the picture's camera),
// the side or above; a reference picture over the picture's frame to pose against; OpenPose files fitted
// onto the figures; saved poses; an extra prompt. The pose reference is the figures' projected joints in
// OpenPose's colours. Inside the main application it loads the node's pose and hands back the applied
// one; on its own it hides apply and cancel.

import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { Object3D, Vector3 } from "three";
import { attachFigureGizmo, jointAt, useJointHandles, type PoseMode } from "../figure-posing";
import { JointSliders } from "../JointSliders";
import { postToHost } from "../messages";
import { browserDownload } from "../recorder";
import {
  JOINT_LABELS,
  POSE_PRESETS,
  StageView,
  posePreset,
  presetPose,
  useDocument,
  useHistory,
  viewOfCamera,
  type HumanoidBone,
  type Vec3,
  type View,
  type Viewport,
} from "../stage";
import { FIGURES, newStudioState, readEditorState, spotForPerson, type StudioPerson, type StudioState } from "./editor-state";
import { studioFileChooser } from "./file-chooser";
import { drawPeople, renderPoseReference } from "./render";
import { clampSide, openPoseJson, peopleFromOpenPose, type Person } from "./skeleton";
import { createStudioLink } from "./studio-link";
import { figuresFromPoints, projectPeople, StudioStage } from "./studio-stage";

const SIZES: Array<[number, number]> = [
  [512, 768],
  [768, 512],
  [768, 768],
  [576, 1024],
  [1024, 576],
  [1024, 1024],
];

export const SAVED_POSES_KEY = "tarnis.pose-studio.poses.v1";
export const REFERENCE_MEASURE = "pose-reference";
const FIGURE_NAMES: Record<(typeof FIGURES)[number], string> = { "mannequin-tall": "高个", "mannequin-slim": "纤细" };
const DEG = 180 / Math.PI;

type ViewName = "front" | "side" | "top";

interface SavedPose {
  name: string;
  /** A state as saved: the studio's own, or one the flat editor saved. */
  editor: unknown;
}

function readSavedPoses(): SavedPose[] {
  try {
    const list = JSON.parse(localStorage.getItem(SAVED_POSES_KEY) ?? "[]");
    if (!Array.isArray(list)) return [];
    return list.filter((entry): entry is SavedPose => typeof entry?.name === "string" && readEditorState(entry.editor) !== null);
  } catch {
    return [];
  }
}

interface Reference {
  name: string;
  url: string;
}

const button = "rounded bg-stone-700 px-2 py-1 text-xs text-stone-100 hover:bg-stone-600 disabled:opacity-50";
const chosen = (on: boolean) => (on ? " ring-1 ring-accent bg-stone-600" : "");
const primary = "rounded bg-accent px-3 py-1 text-sm text-white hover:brightness-110 disabled:opacity-50";
const field = "w-full rounded bg-stone-800 px-2 py-1 text-sm outline-none focus:ring-1 focus:ring-accent";
const round3 = (v: readonly number[]) => v.map((n) => Math.round(n * 1000) / 1000) as Vec3;

/**
 * The vertical field of view that shows all of a picture of aspect `picture` (its own field `fov`) in a
 * view of aspect `view`, and where the picture lies in the view (fractions of its width and height).
 */
function framing(fov: number, picture: number, view: number): { fov: number; frame: { left: number; top: number; width: number; height: number } } {
  if (picture <= view) return { fov, frame: { left: (1 - picture / view) / 2, top: 0, width: picture / view, height: 1 } };
  const tan = (Math.tan((fov * Math.PI) / 360) * picture) / view;
  return { fov: (2 * Math.atan(tan) * 180) / Math.PI, frame: { left: 0, top: (1 - view / picture) / 2, width: 1, height: view / picture } };
}

export function PoseEditor({ embedded }: { embedded: boolean }) {
  const [selected, setSelected] = useState<number | null>(null);
  const [mode, setMode] = useState<PoseMode>("move");
  const [joint, setJoint] = useState<HumanoidBone | null>(null);
  const [ik, setIk] = useState(true);
  const [view, setView] = useState<ViewName>("front");
  const [extraPrompt, setExtraPrompt] = useState("");
  const [imageCount, setImageCount] = useState<number | null>(null);
  const [loaded, setLoaded] = useState(!embedded);
  const [references, setReferences] = useState<Reference[]>([]);
  const [backdrop, setBackdrop] = useState<string | null>(null);
  const [saved, setSaved] = useState<SavedPose[]>(readSavedPoses);
  const [saveName, setSaveName] = useState("");
  const [importText, setImportText] = useState<string | null>(null);
  // Imported figures waiting for the user to say whether they replace the people on the stage or join them.
  const [imported, setImported] = useState<{ people: StudioPerson[]; skipped: number } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [viewport, setViewport] = useState<Viewport | null>(null);
  const [stage, setStage] = useState<StudioStage | null>(null);
  const [figuresLoaded, setFiguresLoaded] = useState(0);
  const [frame, setFrame] = useState({ left: 0, top: 0, width: 1, height: 1 });
  const preview = useRef<HTMLCanvasElement>(null);
  const ikTarget = useMemo(() => new Object3D(), []);
  const history = useHistory(viewport?.history ?? null);
  const { doc: state, ref: stateRef, show, edit } = useDocument<StudioState>(newStudioState, viewport?.history ?? null);

  const editPerson = (index: number, label: string, change: (p: StudioPerson) => StudioPerson, key?: string) =>
    edit(label, (s) => ({ ...s, people: s.people.map((p, i) => (i === index ? change(p) : p)) }), key);

  /** Starts from a saved state: figures as they are, the flat editor's points fitted onto figures. */
  const startFrom = useCallback(
    async (value: unknown, label: string): Promise<boolean> => {
      const read = readEditorState(value);
      if (!read) return false;
      if (read.kind === "figures") {
        edit(label, () => read.state);
      } else {
        const camera = newStudioState().camera;
        const { people, skipped } = await figuresFromPoints(read.people, camera, read.width, read.height);
        edit(label, () => ({ ...newStudioState(), width: read.width, height: read.height, camera, people }));
        if (skipped > 0) setProblem(`有 ${skipped} 个人的关键点太少，没能摆出来`);
      }
      setSelected(null);
      setJoint(null);
      return true;
    },
    [edit],
  );

  const link = useMemo(
    () =>
      createStudioLink(
        { origin: location.origin, parent: window.parent },
        {
          post: (message) => postToHost(message),
          onLoad: (load) => {
            setExtraPrompt(load.extraPrompt);
            setImageCount(load.imageCount);
            void startFrom(load.pose, "载入节点的姿势")
              .then((started) => {
                // A node without a pose starts with one person standing.
                if (!started) show({ ...newStudioState(), people: [{ figure: FIGURES[0], position: spotForPerson(0), yaw: 0, pose: presetPose(posePreset("stand")!) }] });
              })
              .catch((error) => setProblem(`载入姿势失败：${error instanceof Error ? error.message : String(error)}`))
              .finally(() => setLoaded(true));
          },
        },
      ),
    [startFrom, show],
  );

  useEffect(() => {
    const listen = (event: MessageEvent) => link.onMessage({ origin: event.origin, source: event.source, data: event.data });
    window.addEventListener("message", listen);
    if (embedded) link.ready();
    return () => window.removeEventListener("message", listen);
  }, [link, embedded]);

  // On its own, the studio opens with one person standing.
  useEffect(() => {
    if (!embedded) show({ ...newStudioState(), people: [{ figure: FIGURES[0], position: spotForPerson(0), yaw: 0, pose: presetPose(posePreset("stand")!) }] });
  }, [embedded, show]);

  // The references' object addresses live as long as the list that holds them.
  useEffect(() => () => references.forEach((reference) => URL.revokeObjectURL(reference.url)), [references]);

  // ---- the stage ----

  const onReady = (next: Viewport) => {
    const people = new StudioStage(next, () => setFiguresLoaded((n) => n + 1));
    next.useOrbit(stateRef.current.camera.target);
    next.helpers.add(ikTarget);
    next.ground.visible = true;
    people.show(stateRef.current);
    setStage(people);
    setViewport(next);
    return () => {
      people.dispose();
      setStage(null);
      setViewport(null);
    };
  };

  useEffect(() => stage?.show(state), [stage, state]);

  // The views: the front is the picture's camera (moving it moves the picture); the side and the top
  // look at the people from there and leave the picture as it is.
  const viewRef = useRef(view);
  viewRef.current = view;
  useEffect(() => {
    if (!viewport || !stage) return;
    const current = stateRef.current;
    if (view === "front") viewport.setView(current.camera);
    else {
      const centre = stage.centre();
      const from = view === "side" ? new Vector3(6.5, 0.2, 0) : new Vector3(0, 7.5, 0.01);
      viewport.setView({ position: centre.clone().add(from).toArray() as Vec3, target: centre.toArray() as Vec3, fovDeg: 30 });
    }
    // Only the view's switch moves the camera; edits of the people do not.
  }, [view, viewport, stage]);

  useEffect(() => {
    if (!viewport) return;
    const orbit = viewport.orbit;
    const onChange = () => {
      if (viewRef.current !== "front" || !orbit) return;
      const camera = viewOfCamera(viewport.camera, orbit.target.distanceTo(viewport.camera.position));
      const next: View = { position: round3(camera.position), target: round3(camera.target), fovDeg: stateRef.current.camera.fovDeg };
      show({ ...stateRef.current, camera: next });
    };
    orbit?.addEventListener("end", onChange);
    // The front view shows the whole picture: its field widened to hold the picture's proportions.
    const stop = viewport.onFrame(() => {
      if (viewRef.current !== "front") return;
      const s = stateRef.current;
      const { fov, frame: f } = framing(s.camera.fovDeg ?? 30, s.width / s.height, viewport.camera.aspect);
      if (Math.abs(viewport.camera.fov - fov) > 1e-6) {
        viewport.camera.fov = fov;
        viewport.camera.updateProjectionMatrix();
      }
      setFrame((was) => (Math.abs(was.left - f.left) + Math.abs(was.top - f.top) + Math.abs(was.width - f.width) > 1e-4 ? f : was));
    });
    return () => {
      stop();
      orbit?.removeEventListener("end", onChange);
    };
  }, [viewport, show]);

  useEffect(() => viewport?.invalidate(), [viewport, view, state.width, state.height]);

  // ---- selection and posing ----

  const figure = selected !== null ? (stage?.characterOf(selected) ?? null) : null;
  const handles = useJointHandles(viewport, figure?.rig ?? null, mode === "pose", joint);

  const clickState = useRef({ mode, selected });
  clickState.current = { mode, selected };
  useEffect(() => {
    if (!viewport || !stage) return;
    return viewport.onClick((event) => {
      if (event.button !== 0) return;
      const { mode: m, selected: s } = clickState.current;
      const picked = m === "pose" ? jointAt(viewport, handles.current, event) : null;
      if (picked) return setJoint(picked);
      const hit = viewport.pick(event.clientX, event.clientY, [stage.group]);
      const person = hit ? stage.personOf(hit.object) : null;
      if (person !== s) {
        setSelected(person);
        setJoint(null);
      }
    });
  }, [viewport, stage, handles]);

  useEffect(() => {
    if (!viewport || !stage) return;
    const gizmo = viewport.gizmo;
    const holder = selected !== null ? stage.holderOf(selected) : null;
    if (selected === null || !holder) return gizmo.detach();
    const index = selected;
    attachFigureGizmo(viewport, {
      rig: stage.characterOf(index)?.rig ?? null,
      holder,
      mode,
      joint,
      ik,
      ikTarget,
      onPlace: (object) =>
        editPerson(index, mode === "move" ? "移动人物" : "转动人物", (p) => ({ ...p, position: round3([object.position.x, 0, object.position.z]), yaw: Math.round(object.rotation.y * DEG) }), `person-${index}`),
      onTurns: (turns, label) => editPerson(index, label, (p) => ({ ...p, pose: { ...p.pose, joints: { ...p.pose.joints, ...turns } } }), `pose-${index}-${joint}`),
    });
    // The figures are made again only when the people's list changes, so the holder stays valid.
  }, [viewport, stage, selected, mode, joint, ik, figuresLoaded, state.people.length]);

  // ---- the pose reference ----

  const reference = useCallback((): { people: Person[]; dataUrl: string } => {
    const s = stateRef.current;
    const started = performance.now();
    const people = stage ? projectPeople(stage, s) : [];
    const dataUrl = renderPoseReference(people, s.width, s.height);
    // For the benchmarks: how long the pose reference takes to make.
    performance.measure(REFERENCE_MEASURE, { start: started });
    return { people, dataUrl };
  }, [stage]);

  // A small live preview of the pose reference, drawn shortly after the stage draws.
  useEffect(() => {
    if (!viewport || !stage) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const draw = () => {
      timer = null;
      const canvas = preview.current;
      const context = canvas?.getContext("2d");
      if (!canvas || !context) return;
      const s = stateRef.current;
      canvas.width = 160;
      canvas.height = Math.round((160 * s.height) / s.width);
      context.fillStyle = "#000";
      context.fillRect(0, 0, canvas.width, canvas.height);
      drawPeople(context, projectPeople(stage, s), canvas.width, canvas.height, { scale: canvas.width / 768 });
    };
    const stop = viewport.onFrame(() => (timer ??= setTimeout(draw, 150)));
    return () => {
      stop();
      if (timer) clearTimeout(timer);
    };
  }, [viewport, stage]);

  // ---- people ----

  const addPerson = (figureId: (typeof FIGURES)[number]) => {
    const index = stateRef.current.people.length;
    edit("添加人物", (s) => ({ ...s, people: [...s.people, { figure: figureId, position: spotForPerson(index), yaw: 0, pose: presetPose(posePreset("stand")!) }] }));
    setSelected(index);
    setJoint(null);
  };

  const removePerson = () => {
    if (selected === null) return;
    const index = selected;
    edit("删除人物", (s) => ({ ...s, people: s.people.filter((_, i) => i !== index) }));
    setSelected(null);
    setJoint(null);
  };

  // ---- references, OpenPose, saved poses ----

  const chooseReferences = (directory: boolean) =>
    studioFileChooser()((files) => {
      if (files.length === 0) return;
      const chosenFiles = files.map((file) => ({ name: file.name, url: URL.createObjectURL(file) }));
      setReferences(chosenFiles);
      setBackdrop(chosenFiles[0].url);
      setView("front");
    }, { directory });

  const importOpenPose = async (text: string) => {
    try {
      const s = stateRef.current;
      const points = peopleFromOpenPose(text, s);
      const figures = await figuresFromPoints(points, s.camera, s.width, s.height);
      if (figures.people.length === 0) throw new Error("没有能摆出来的人物");
      setImportText(null);
      // People on the stage are not replaced without asking.
      if (stateRef.current.people.length > 0) setImported(figures);
      else placeImported(figures, "replace");
    } catch (error) {
      setProblem(`导入失败：${error instanceof Error ? error.message : String(error)}`);
    }
  };

  const placeImported = ({ people, skipped }: { people: StudioPerson[]; skipped: number }, how: "replace" | "add") => {
    edit("导入 OpenPose", (x) => ({ ...x, people: how === "replace" ? people : [...x.people, ...people] }));
    setImported(null);
    setSelected(null);
    setJoint(null);
    setProblem(skipped > 0 ? `有 ${skipped} 个人的关键点太少，没能摆出来` : null);
  };

  const importOpenPoseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (file) await importOpenPose(await file.text());
  };

  const exportOpenPose = () => {
    const s = stateRef.current;
    const url = URL.createObjectURL(new Blob([openPoseJson(reference().people, s.width, s.height)], { type: "application/json" }));
    browserDownload(url, "pose_keypoints.json");
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  };

  const savePose = () => {
    const name = saveName.trim() || `姿势 ${saved.length + 1}`;
    const next = [...saved.filter((pose) => pose.name !== name), { name, editor: stateRef.current }];
    try {
      localStorage.setItem(SAVED_POSES_KEY, JSON.stringify(next));
      setSaved(next);
      setSaveName("");
      setProblem(null);
    } catch (error) {
      setProblem(`保存失败：${error instanceof Error ? error.message : String(error)}`);
    }
  };

  const deletePose = (name: string) => {
    const next = saved.filter((pose) => pose.name !== name);
    localStorage.setItem(SAVED_POSES_KEY, JSON.stringify(next));
    setSaved(next);
  };

  const download = () => browserDownload(reference().dataUrl, "pose.png");

  const apply = async () => {
    await stage?.ready();
    const s = stateRef.current;
    const { dataUrl } = reference();
    link.apply({ editor: s, poseReference: dataUrl, personCount: s.people.length, poseImageWidth: s.width, poseImageHeight: s.height, extraPrompt });
  };

  const sizeKey = `${state.width}x${state.height}`;
  const sizes = SIZES.some(([w, h]) => `${w}x${h}` === sizeKey) ? SIZES : [[state.width, state.height] as [number, number], ...SIZES];
  const person = selected !== null ? state.people[selected] : undefined;

  return (
    <div className="flex min-h-0 flex-1" data-testid="pose-editor" data-loaded={loaded ? "true" : "false"} data-people={state.people.length}>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex flex-wrap items-center gap-1 border-b border-stone-800 px-2 py-1">
          {(
            [
              ["front", "正面（画面）"],
              ["side", "侧面"],
              ["top", "顶视"],
            ] as const
          ).map(([name, label]) => (
            <button key={name} type="button" className={button + chosen(view === name)} onClick={() => setView(name)}>
              {label}
            </button>
          ))}
          <span className="mx-1 text-stone-600">|</span>
          {(
            [
              ["move", "移动"],
              ["turn", "转身"],
              ["pose", "摆关节"],
            ] as const
          ).map(([name, label]) => (
            <button key={name} type="button" className={button + chosen(mode === name)} onClick={() => setMode(name)}>
              {label}
            </button>
          ))}
          <button type="button" className={button} disabled={!history.canUndo} onClick={() => viewport?.history.undo()}>
            撤销
          </button>
          <button type="button" className={button} disabled={!history.canRedo} onClick={() => viewport?.history.redo()}>
            重做
          </button>
        </div>
        <StageView onReady={onReady} testId="pose-stage" options={{ environment: { sky: "studio", fog: 0, ambient: 0.7, sun: 0.7 }, view: state.camera }}>
          {view === "front" && (
            <div
              className="pointer-events-none absolute z-10 border border-amber-300/70"
              style={{ left: `${frame.left * 100}%`, top: `${frame.top * 100}%`, width: `${frame.width * 100}%`, height: `${frame.height * 100}%` }}
              data-testid="picture-frame"
            >
              {backdrop && <img src={backdrop} alt="参考图" className="h-full w-full object-cover opacity-40" />}
            </div>
          )}
        </StageView>
      </div>
      <aside className="flex w-72 flex-col gap-3 overflow-y-auto border-l border-stone-800 bg-stone-900 p-3 text-sm">
        <section className="flex flex-col gap-2">
          <h2 className="text-xs font-semibold text-stone-400">人物（{state.people.length}）</h2>
          <div className="flex flex-wrap gap-1">
            {state.people.map((_, index) => (
              <button
                key={index}
                type="button"
                className={button + chosen(index === selected)}
                onClick={() => {
                  setSelected(index);
                  setJoint(null);
                }}
              >
                人物 {index + 1}
              </button>
            ))}
          </div>
          <div className="flex flex-wrap gap-1">
            {FIGURES.map((id) => (
              <button key={id} type="button" className={button} onClick={() => addPerson(id)}>
                添加{FIGURE_NAMES[id]}人物
              </button>
            ))}
            <button type="button" className={button} disabled={selected === null} onClick={removePerson}>
              删除人物
            </button>
          </div>
        </section>

        {person && selected !== null && (
          <section className="flex flex-col gap-2" data-testid="person-inspector">
            <h2 className="text-xs font-semibold text-stone-400">人物 {selected + 1} 的姿势</h2>
            <div className="flex flex-wrap gap-1">
              {POSE_PRESETS.map((preset) => (
                <button key={preset.id} type="button" className={button} onClick={() => editPerson(selected, `姿势：${preset.name}`, (p) => ({ ...p, pose: presetPose(preset) }))}>
                  {preset.name}
                </button>
              ))}
            </div>
            {mode === "pose" && (
              <div className="flex flex-col gap-1 text-xs">
                <label className="flex items-center gap-2">
                  <input type="checkbox" checked={ik} onChange={(e) => setIk(e.target.checked)} />
                  手腕、脚踝拖动时整条手臂或腿跟着动
                </label>
                <select className={field} value={joint ?? ""} aria-label="关节" onChange={(e) => setJoint((e.target.value || null) as HumanoidBone | null)}>
                  <option value="">在视图里点关节，或在这里选…</option>
                  {(figure?.rig.jointNames ?? []).map((j) => (
                    <option key={j} value={j}>
                      {JOINT_LABELS[j]}
                    </option>
                  ))}
                </select>
                {joint && (
                  <JointSliders
                    joint={joint}
                    turn={person.pose.joints[joint]}
                    onTurn={(turn, done) => {
                      editPerson(selected, `转动${JOINT_LABELS[joint]}`, (p) => ({ ...p, pose: { ...p.pose, joints: { ...p.pose.joints, [joint]: turn } } }), `slider-${selected}-${joint}`);
                      if (done) viewport?.history.seal();
                    }}
                  />
                )}
              </div>
            )}
          </section>
        )}

        <section className="flex flex-col gap-2">
          <h2 className="text-xs font-semibold text-stone-400">画面尺寸</h2>
          <select
            className={field}
            aria-label="画面尺寸"
            value={sizeKey}
            onChange={(event) => {
              const [w, h] = event.target.value.split("x").map(Number);
              edit("画面尺寸", (s) => ({ ...s, width: clampSide(w), height: clampSide(h) }));
            }}
          >
            {sizes.map(([w, h]) => (
              <option key={`${w}x${h}`} value={`${w}x${h}`}>
                {w} × {h}
              </option>
            ))}
          </select>
          <canvas ref={preview} className="self-center rounded ring-1 ring-stone-700" data-testid="pose-preview" />
        </section>

        <section className="flex flex-col gap-2">
          <h2 className="text-xs font-semibold text-stone-400">参考图</h2>
          <div className="flex flex-wrap gap-1">
            <button type="button" className={button} onClick={() => chooseReferences(false)}>
              选择图片
            </button>
            <button type="button" className={button} onClick={() => chooseReferences(true)}>
              选择文件夹
            </button>
            {backdrop && (
              <button type="button" className={button} onClick={() => setBackdrop(null)}>
                隐藏参考图
              </button>
            )}
          </div>
          {references.length > 0 && (
            <ul className="flex max-h-32 flex-col gap-1 overflow-y-auto text-xs" data-testid="pose-references">
              {references.map((item) => (
                <li key={item.url}>
                  <button type="button" className="truncate text-left text-stone-300 hover:text-white" onClick={() => setBackdrop(item.url)}>
                    {item.name}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>

        <section className="flex flex-col gap-2">
          <h2 className="text-xs font-semibold text-stone-400">姿势库</h2>
          <div className="flex gap-1">
            <input className={field} aria-label="姿势名称" placeholder="姿势名称" value={saveName} onChange={(e) => setSaveName(e.target.value)} />
            <button type="button" className={`${button} shrink-0`} onClick={savePose}>
              保存
            </button>
          </div>
          {saved.map((pose) => (
            <div key={pose.name} className="flex items-center gap-1 text-xs">
              <button
                type="button"
                className="flex-1 truncate text-left text-stone-300 hover:text-white"
                onClick={() => void startFrom(pose.editor, `姿势：${pose.name}`).catch((error) => setProblem(String(error)))}
              >
                {pose.name}
              </button>
              <button type="button" className="text-stone-500 hover:text-red-400" aria-label={`删除 ${pose.name}`} onClick={() => deletePose(pose.name)}>
                ×
              </button>
            </div>
          ))}
          {imported && (
            <div className="flex flex-col gap-1 rounded border border-amber-700 p-2 text-xs" data-testid="openpose-choice">
              <p>
                导入了 {imported.people.length} 个人物，台上已有 {state.people.length} 个：
              </p>
              <div className="flex gap-1">
                <button type="button" className={button} onClick={() => placeImported(imported, "replace")}>
                  替换现有人物
                </button>
                <button type="button" className={button} onClick={() => placeImported(imported, "add")}>
                  添加到台上
                </button>
                <button type="button" className={button} onClick={() => setImported(null)}>
                  取消
                </button>
              </div>
            </div>
          )}
          {importText === null ? (
            <div className="flex flex-wrap gap-1">
              <button type="button" className={button} onClick={() => setImportText("")}>
                导入 OpenPose
              </button>
              <label className={`${button} cursor-pointer`}>
                从文件导入
                <input type="file" accept=".json,application/json" hidden onChange={(e) => void importOpenPoseFile(e)} data-testid="openpose-file" />
              </label>
              <button type="button" className={button} onClick={exportOpenPose}>
                导出 OpenPose
              </button>
            </div>
          ) : (
            <div className="flex flex-col gap-1">
              <textarea
                className={`${field} h-24 resize-none font-mono text-xs`}
                aria-label="OpenPose JSON"
                placeholder='{"people":[{"pose_keypoints_2d":[…]}]}'
                value={importText}
                onChange={(e) => setImportText(e.target.value)}
              />
              <div className="flex gap-1">
                <button type="button" className={button} onClick={() => void importOpenPose(importText)}>
                  导入
                </button>
                <button type="button" className={button} onClick={() => setImportText(null)}>
                  收起
                </button>
              </div>
            </div>
          )}
        </section>

        <section className="flex flex-col gap-2">
          <h2 className="text-xs font-semibold text-stone-400">附加提示词</h2>
          <textarea className={`${field} h-20 resize-none`} aria-label="附加提示词" value={extraPrompt} onChange={(e) => setExtraPrompt(e.target.value)} />
          {imageCount !== null && <p className="text-xs text-stone-500">节点出图 {imageCount} 张</p>}
        </section>

        {problem && (
          <p className="text-xs text-red-400" role="alert">
            {problem}
          </p>
        )}

        <div className="mt-auto flex flex-wrap gap-2 pt-2">
          <button type="button" className={button} onClick={download}>
            下载姿势图
          </button>
          {embedded && (
            <>
              <button type="button" className={button} onClick={link.cancel}>
                取消
              </button>
              <button type="button" className={primary} disabled={!loaded} onClick={() => void apply()}>
                应用
              </button>
            </>
          )}
        </div>
      </aside>
    </div>
  );
}
