import { useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { Object3D, Vector3 } from "three";
import { errorText, hasGlobalApi } from "../api/page-api";
import { deskCommands } from "../desks/commands";
import { newId } from "../desks/doc-checks";
import { attachFigureGizmo, jointAt, useJointHandles } from "../desks/figure-posing";
import { JointSliders } from "../desks/JointSliders";
import { CameraPanels } from "../desks/director/CameraPanels";
import {
  CHARACTER_COLOURS,
  DEFAULT_FOCAL,
  MANNEQUIN_FIGURES,
  emptyDoc,
  nextName,
  parseDirectorDoc,
  withFreshIds,
  withoutCharacter,
  type DeskCamera,
  type DeskCharacter,
  type DeskProp,
  type DirectorDoc,
  type Figure,
} from "../desks/director/doc";
import { FIGURE_ACCEPT, forgetFigure, importFigure, loadFigure, prepareFigures, readFigures, writeFigures, type ImportedFigure } from "../desks/director/figures";
import { PRESET_EXTENSION, packPreset, unpackPreset, type PresetIndexEntry, type ScenePreset } from "../desks/director/preset-pack";
import { loadPreset, loadPresetIndex, readUserPresets, writeUserPresets } from "../desks/director/presets";
import { DirectorStage } from "../desks/director/stage-scene";
import { BRIDGE_PROFILES } from "../desks/host-bridge";
import { installHostBridge } from "../desks/host-bridge-page";
import { assetNamesOfListing, captureNamer } from "../desks/media";
import { base64OfDataUrl, CAPTURES_SENT, postToHost } from "../desks/messages";
import { browserDownload, saveTake } from "../desks/recorder";
import { recordScene } from "../desks/video/take";
import {
  JOINT_LABELS,
  MOUNT_POINTS,
  MANNEQUIN_CLIPS,
  POSE_PRESETS,
  isStandingPose,
  posePreset,
  presetPose,
  SKIES,
  StageView,
  loadKitManifest,
  placeInView,
  placeViewpoint,
  useDocument,
  useHistory,
  viewOfCamera,
  type HumanoidBone,
  type KitModel,
  type MountPoint,
  type Sky,
  type Vec3,
  type Viewport,
} from "../desks/stage";
import { showToast } from "../desks/toast";
import { deskStore, keeper, NOT_KEPT } from "../desks/project-store";
import { DeskShell, mount } from "./DeskShell";
import { plainError } from "../shared/plain-errors";

const SCENE_KEY = "tarnis.director-desk.scene.v1";
const FIRST_SCENE = "cafe-talk";
const CAPTURE_SIZE = { width: 1280, height: 720 };
const REFERENCE_SECONDS = 4;
const PROP_CATEGORIES = new Set(["props", "chairs", "tables", "sofas", "lamps", "trees", "vehicles", "shelves", "beds", "walls", "doors", "windows", "stairs"]);
const MOUNT_NAMES: Record<MountPoint, string> = { rightHand: "右手", leftHand: "左手", head: "头顶", back: "背后" };
const SKY_NAMES: Record<Sky, string> = { day: "白天", sunset: "黄昏", night: "夜晚", studio: "影棚" };
const CLIP_NAMES: Record<string, string> = { idle: "待机", walk: "走路", run: "奔跑", sit: "坐" };
const DEG = 180 / Math.PI;

type Selection = { kind: "character" | "prop" | "camera"; id: string };
type Mode = "move" | "turn" | "pose";

const round3 = (v: readonly number[]) => v.map((n) => Math.round(n * 1000) / 1000) as Vec3;
/** Half a kit model's size on the floor. */
const halfOfModel = ({ bounds: { min, max } }: KitModel) => ({ x: (max[0] - min[0]) / 2, z: (max[2] - min[2]) / 2 });
// Captures are numbered on from those of the project they are filed in.
const nextCaptureName = captureNamer(async () => assetNamesOfListing(await deskCommands.debugListAssets()));
// Framed, the desk's captures go to the page that frames it, its host.
const framed = window.parent !== window;

// The work of the project the desk was opened for.
const store = deskStore();
const keepScene = keeper((reason) => showToast(`[3D导演台] ${NOT_KEPT}${reason}`, "failure"));

function loadScene(): DirectorDoc | null {
  try {
    const text = store.getItem(SCENE_KEY);
    return text ? parseDirectorDoc(JSON.parse(text)) : null;
  } catch {
    return null;
  }
}

function Desk3D() {
  const [viewport, setViewport] = useState<Viewport | null>(null);
  // The scene kept from the last visit, read once.
  const [keptScene] = useState(loadScene);
  const { doc, ref: docRef, show, edit } = useDocument<DirectorDoc>(() => keptScene ?? emptyDoc(), viewport?.history ?? null);
  const [stage, setStage] = useState<DirectorStage | null>(null);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [mode, setMode] = useState<Mode>("move");
  const [joint, setJoint] = useState<HumanoidBone | null>(null);
  const [ik, setIk] = useState(true);
  const [lookingThrough, setLookingThrough] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [presetIndex, setPresetIndex] = useState<PresetIndexEntry[]>([]);
  const [userPresets, setUserPresets] = useState<ScenePreset[]>(readUserPresets);
  const [presetName, setPresetName] = useState("");
  const [figures, setFigures] = useState<ImportedFigure[]>(readFigures);
  const [catalogue, setCatalogue] = useState<KitModel[]>([]);
  const [loadedFigures, setLoadedFigures] = useState(0);
  const [referenceCamera, setReferenceCamera] = useState<string>("orbit");
  // The scene it opens on is in place (and its figures loaded): said on the page for its host and tests.
  const [opened, setOpened] = useState(false);
  const [settled, setSettled] = useState(false);
  const history = useHistory(viewport?.history ?? null);
  const ikTarget = useMemo(() => new Object3D(), []);

  // Figures kept where the desk kept them before move into its own store at its start.
  useEffect(() => {
    if (typeof indexedDB === "undefined") return;
    prepareFigures().catch((error) => showToast(`[3D导演台] ${plainError(error)}（下次打开本台时再试）`, "failure"));
  }, []);

  const started = useRef(keptScene !== null);
  useEffect(() => {
    // The empty scene shown until the first preset arrives is not kept.
    if (started.current) keepScene(() => store.setItem(SCENE_KEY, JSON.stringify(doc)));
    started.current = true;
  }, [doc]);
  useEffect(() => {
    loadPresetIndex()
      .then(async (index) => {
        setPresetIndex(index);
        // A first visit opens on one of our scenes rather than an empty floor.
        const first = index.find((entry) => entry.id === FIRST_SCENE);
        if (first && store.getItem(SCENE_KEY) === null) show(withFreshIds((await loadPreset(first)).doc));
      })
      .catch((error) => showToast(`[3D导演台] ${plainError(error)}`, "failure"))
      .finally(() => setOpened(true));
    loadKitManifest().then(
      (manifest) => setCatalogue(manifest.models.filter((model) => PROP_CATEGORIES.has(model.category))),
      (error) => showToast(`[3D导演台] ${plainError(error)}`, "failure"),
    );
  }, []);

  // The stage follows the document.
  useEffect(() => stage?.show(doc), [stage, doc]);

  const editCharacter = (id: string, label: string, change: (c: DeskCharacter) => DeskCharacter, key?: string) =>
    edit(label, (d) => ({ ...d, characters: d.characters.map((c) => (c.id === id ? change(c) : c)) }), key);

  /** Where a character on its feet stands: on bare floor, clear of the furniture and the others. */
  const standingPosition = (c: DeskCharacter): Vec3 => {
    const at = stage?.standingSpot(c.id, { x: c.position[0], z: c.position[2] });
    return at ? round3([at.x, 0, at.z]) : c.position;
  };
  /** A character's pose or clip; one who gets to its feet where it sat steps onto bare floor. */
  const changeStance = (id: string, label: string, change: (c: DeskCharacter) => DeskCharacter) =>
    editCharacter(id, label, (c) => {
      const next = change(c);
      return onItsFeet(c) === false && onItsFeet(next) === true ? { ...next, position: standingPosition(c) } : next;
    });
  const editProp = (id: string, label: string, change: (p: DeskProp) => DeskProp, key?: string) =>
    edit(label, (d) => ({ ...d, props: d.props.map((p) => (p.id === id ? change(p) : p)) }), key);
  const editCamera = (id: string, label: string, change: (c: DeskCamera) => DeskCamera, key?: string) =>
    edit(label, (d) => ({ ...d, cameras: d.cameras.map((c) => (c.id === id ? change(c) : c)) }), key);

  const selectedCharacter = selection?.kind === "character" ? doc.characters.find((c) => c.id === selection.id) : undefined;
  const selectedProp = selection?.kind === "prop" ? doc.props.find((p) => p.id === selection.id) : undefined;
  const selectedCamera = selection?.kind === "camera" ? doc.cameras.find((c) => c.id === selection.id) : undefined;
  const figureOf = selectedCharacter ? stage?.characterOf(selectedCharacter.id) : null;

  const select = (next: Selection | null) => {
    setSelection(next);
    setJoint(null);
  };

  // ---- the stage ----

  const onReady = (view: Viewport) => {
    const desk = new DirectorStage(view, {
      loadImport: (figure) => loadFigure(figure),
      problem: (message) => showToast(`[3D导演台] ${message}`, "failure"),
      loaded: () => setLoadedFigures((n) => n + 1),
    });
    view.setView({ position: [3.5, 2.6, 6.5], target: [0, 1, 0], fovDeg: 45 });
    view.useOrbit([0, 1, 0]);
    view.lighting.setShadowArea(new Vector3(0, 0, 0), 12);
    view.helpers.add(ikTarget);
    desk.show(docRef.current);
    setStage(desk);
    setViewport(view);
    return () => {
      desk.dispose();
      setStage(null);
      setViewport(null);
    };
  };

  // Joint handles on the character being posed, following it.
  const handles = useJointHandles(viewport, figureOf?.rig ?? null, mode === "pose", joint);

  // Clicks choose a joint (posing), a character, a prop or a camera.
  const modeRef = useRef({ mode, selection });
  modeRef.current = { mode, selection };
  useEffect(() => {
    if (!viewport || !stage) return;
    return viewport.onClick((event) => {
      if (event.button !== 0) return;
      const { mode: m, selection: s } = modeRef.current;
      const picked = m === "pose" ? jointAt(viewport, handles.current, event) : null;
      if (picked) return setJoint(picked);
      const hit = viewport.pick(event.clientX, event.clientY, [stage.charactersGroup, stage.propsGroup, ...stage.cameraMarkers]);
      const owner = hit ? stage.ownerOf(hit.object) : null;
      if (owner && !(m === "pose" && s?.kind === "character" && owner.id === s.id)) select(owner);
      else if (!owner) select(null);
    });
  }, [viewport, stage]);

  // The gizmo holds what is selected, as the mode says.
  useEffect(() => {
    const view = viewport;
    if (!view || !stage) return;
    const gizmo = view.gizmo;
    gizmo.controls.setSize(1);
    if (!selection || lookingThrough || busy) return gizmo.detach();
    if (selection.kind === "character") {
      const character = docRef.current.characters.find((c) => c.id === selection.id);
      const holder = stage.holderOf("character", selection.id);
      if (!character || !holder || (mode === "pose" && character.clip)) return gizmo.detach();
      attachFigureGizmo(view, {
        rig: stage.characterOf(selection.id)?.rig ?? null,
        holder,
        mode,
        joint,
        ik,
        ikTarget,
        onPlace: (object) =>
          editCharacter(
            selection.id,
            mode === "move" ? "移动角色" : "转动角色",
            (c) => ({ ...c, position: round3([object.position.x, 0, object.position.z]), yaw: Math.round(object.rotation.y * DEG) }),
            `character-${selection.id}`,
          ),
        // A figure on its feet let go over a seat or a table steps onto the bare floor beside it, in the same step.
        onPlaced: () => {
          if (mode !== "move") return;
          editCharacter(selection.id, "移动角色", (c) => (onItsFeet(c) ? { ...c, position: standingPosition(c) } : c), `character-${selection.id}`);
        },
        onTurns: (turns, label) =>
          editCharacter(selection.id, label, (c) => ({ ...c, pose: { ...c.pose, joints: { ...c.pose.joints, ...turns } } }), `pose-${selection.id}-${joint}`),
      });
      return;
    }
    if (selection.kind === "prop") {
      const prop = docRef.current.props.find((p) => p.id === selection.id);
      const holder = stage.holderOf("prop", selection.id);
      if (!prop || !holder) return gizmo.detach();
      const mounted = prop.mount !== null;
      gizmo.attach(
        holder,
        mode === "turn" ? "rotate" : "translate",
        {
          onChange: (object) =>
            editProp(
              selection.id,
              mode === "turn" ? "转动道具" : "移动道具",
              (p) =>
                mounted
                  ? { ...p, position: round3(object.position.toArray()), turn: round3([object.rotation.x * DEG, object.rotation.y * DEG, object.rotation.z * DEG]) }
                  : { ...p, position: round3(object.position.toArray()), yaw: Math.round(object.rotation.y * DEG) },
              `prop-${selection.id}`,
            ),
        },
        mounted ? { move: 0.01, turnDeg: 5 } : { move: 0.05, turnDeg: 5 },
      );
      if (mode === "turn" && !mounted) gizmo.showAxes(false, true, false);
      else gizmo.showAxes(true, true, true);
      return;
    }
    const camera = stage.holderOf("camera", selection.id);
    if (!camera) return gizmo.detach();
    gizmo.attach(
      camera,
      mode === "turn" ? "rotate" : "translate",
      {
        // A moved camera keeps its aim (the target moves with it); a turned one looks the new way.
        onChange: (object) =>
          editCamera(
            selection.id,
            mode === "turn" ? "转动摄影机" : "移动摄影机",
            (c) => {
              const position = round3(object.position.toArray());
              const reach = Math.max(0.5, new Vector3(...c.target).distanceTo(new Vector3(...c.position)));
              const ahead = new Vector3(0, 0, -1).applyQuaternion(object.quaternion).multiplyScalar(reach).add(object.position);
              const target = mode === "turn" ? round3(ahead.toArray()) : (c.target.map((v, i) => v + position[i] - c.position[i]) as Vec3);
              return { ...c, position, target: round3(target) };
            },
            `camera-${selection.id}`,
          ),
      },
      { move: 0.05, turnDeg: 5 },
    );
    gizmo.showAxes(true, true, true);
    // The stage's objects are re-made only when their lists change, so the holder stays valid.
  }, [viewport, stage, selection, mode, joint, ik, lookingThrough, busy, loadedFigures, doc.characters.length, doc.props.length, doc.cameras.length, selectedCharacter?.clip, selectedProp?.mount?.characterId, selectedProp?.mount?.point]);

  useEffect(() => stage?.preview(lookingThrough), [stage, lookingThrough]);

  useEffect(() => {
    if (!opened || !stage || !viewport) return;
    let current = true;
    void Promise.all([stage.ready(), viewport.lighting.ready()]).then(() => current && setSettled(true));
    return () => void (current = false);
  }, [opened, stage, viewport]);

  // ---- adding and removing ----

  /**
   * Where a new thing of `half` its size along x and z goes: on free floor nearest the middle of the view,
   * clear of every character, prop and camera, and where the view shows it.
   */
  const spot = (half = { x: 0.35, z: 0.35 }): Vec3 => {
    const target = viewport?.orbit?.target;
    const at = placeInView(viewport?.activeCamera ?? null, stage?.footprints() ?? [], half, target && { x: target.x, z: target.z });
    return round3([at.x, 0, at.z]);
  };

  const addCharacter = (figure: Figure, name: string) => {
    const taken = docRef.current.characters;
    const added: DeskCharacter = {
      id: newId("character"),
      name: nextName(name, taken.map((c) => c.name)),
      figure,
      position: spot(),
      yaw: 0,
      pose: poseOf("stand"),
      clip: null,
    };
    edit("添加角色", (d) => ({ ...d, characters: [...d.characters, added] }));
    select({ kind: "character", id: added.id });
  };

  const addMannequin = (id: (typeof MANNEQUIN_FIGURES)[number]) =>
    addCharacter({ kind: "kit", id, color: CHARACTER_COLOURS[docRef.current.characters.length % CHARACTER_COLOURS.length] }, id === "mannequin-tall" ? "人偶" : "纤细人偶");

  const importCharacters = async (event: ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(event.target.files ?? []);
    event.target.value = "";
    for (const file of files) {
      try {
        setBusy(`正在导入 ${file.name}…`);
        const figure = await importFigure(file);
        const next = [...readFigures(), figure];
        writeFigures(next);
        setFigures(next);
        addCharacter({ kind: "import", key: figure.key, name: figure.name }, file.name.replace(/\.[^.]+$/, ""));
        showToast(`[3D导演台] 已导入角色 ${file.name}`, "success");
      } catch (error) {
        showToast(`[3D导演台] ${file.name} 无法作为角色：${plainError(error)}`, "failure");
      } finally {
        setBusy(null);
      }
    }
  };

  const removeFigure = async (figure: ImportedFigure) => {
    const next = figures.filter((f) => f.key !== figure.key);
    writeFigures(next);
    setFigures(next);
    await forgetFigure(figure.key).catch((error) => showToast(`[3D导演台] ${plainError(error)}`, "failure"));
  };

  const addProp = async (model: KitModel) => {
    const holdBy = selection?.kind === "character" && model.category === "props" ? selection.id : null;
    const added: DeskProp = {
      id: newId("prop"),
      kitId: model.id,
      name: model.name,
      position: holdBy ? [0, 0, 0] : spot(halfOfModel(model)),
      yaw: 0,
      scale: 1,
      mount: holdBy ? { characterId: holdBy, point: "rightHand" } : null,
    };
    edit(holdBy ? "递给角色" : "放置道具", (d) => ({ ...d, props: [...d.props, added] }));
    select({ kind: "prop", id: added.id });
  };

  /**
   * A new camera looks at what the view looks at, from beside the set where the view shows it, clear of
   * what stands there: never at the view itself, where its outline would cover the whole view.
   */
  const addCamera = () => {
    const target =
      viewport?.orbit?.target.clone() ?? (viewport ? new Vector3(...viewOfCamera(viewport.camera, 5).target) : new Vector3(0, 1.1, 0));
    const at = viewport ? placeViewpoint(viewport.camera, target, stage?.footprints() ?? [], { x: 0.2, z: 0.2 }) : new Vector3(0, 1.6, 5);
    const added: DeskCamera = {
      id: newId("camera"),
      name: nextName("机位", docRef.current.cameras.map((c) => c.name)),
      position: round3(at.toArray()),
      target: round3(target.toArray()),
      focalLength: DEFAULT_FOCAL,
    };
    edit("添加摄影机", (d) => ({ ...d, cameras: [...d.cameras, added] }));
    select({ kind: "camera", id: added.id });
  };

  const deleteSelected = () => {
    if (!selection) return;
    if (selection.kind === "camera" && lookingThrough === selection.id) setLookingThrough(null);
    edit("删除", (d) =>
      selection.kind === "character"
        ? withoutCharacter(d, selection.id)
        : selection.kind === "prop"
          ? { ...d, props: d.props.filter((p) => p.id !== selection.id) }
          : { ...d, cameras: d.cameras.filter((c) => c.id !== selection.id) },
    );
    select(null);
  };

  // W, E and R choose the gizmo; Delete removes what is selected.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (event.ctrlKey || event.metaKey || event.altKey || target?.closest("input, textarea, select")) return;
      const key = event.key.toLowerCase();
      if (key === "w") setMode("move");
      else if (key === "e") setMode("turn");
      else if (key === "r") setMode("pose");
      else if (key === "delete" || key === "backspace") deleteSelected();
      else if (key === "escape") select(null);
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  // ---- presets ----

  const applyScene = (preset: ScenePreset) => {
    setLookingThrough(null);
    select(null);
    edit(`场景预设：${preset.name}`, () => withFreshIds(preset.doc));
  };

  const applyOurPreset = async (entry: PresetIndexEntry) => {
    try {
      applyScene(await loadPreset(entry));
    } catch (error) {
      showToast(`[3D导演台] ${plainError(error)}`, "failure");
    }
  };

  const saveUserPreset = () => {
    const name = presetName.trim() || `我的场景 ${userPresets.length + 1}`;
    const next = [...userPresets.filter((p) => p.name !== name), { id: newId("preset"), name, doc: docRef.current }];
    try {
      writeUserPresets(next);
      setUserPresets(next);
      setPresetName("");
      showToast(`[3D导演台] 已保存场景预设「${name}」`, "success");
    } catch (error) {
      showToast(`[3D导演台] 预设保存失败：${plainError(error)}`, "failure");
    }
  };

  const deleteUserPreset = (id: string) => {
    const next = userPresets.filter((p) => p.id !== id);
    writeUserPresets(next);
    setUserPresets(next);
  };

  const exportUserPreset = (preset: ScenePreset) => {
    const url = URL.createObjectURL(new Blob([packPreset(preset).slice().buffer as ArrayBuffer], { type: "application/octet-stream" }));
    browserDownload(url, `${preset.name}${PRESET_EXTENSION}`);
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  };

  const importUserPresets = async (event: ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(event.target.files ?? []);
    event.target.value = "";
    let next = userPresets;
    for (const file of files) {
      try {
        const preset = unpackPreset(new Uint8Array(await file.arrayBuffer()));
        next = [...next.filter((p) => p.name !== preset.name), { ...preset, id: newId("preset") }];
      } catch (error) {
        showToast(`[3D导演台] ${file.name}：${plainError(error)}`, "failure");
      }
    }
    writeUserPresets(next);
    setUserPresets(next);
  };

  // ---- pictures ----

  /** A frame through a scene camera, as the camera panels show it. */
  const captureThrough = async (cameraId: string): Promise<string> => {
    const camera = stage?.cameraOf(cameraId);
    if (!viewport || !stage || !camera) throw new Error("舞台还没准备好");
    await Promise.all([stage.ready(), viewport.lighting.ready()]);
    return viewport.renderImage({ ...CAPTURE_SIZE, camera });
  };

  const capture = async (cameraId: string) => {
    const name = docRef.current.cameras.find((c) => c.id === cameraId)?.name ?? "机位";
    const fileName = await nextCaptureName();
    try {
      await deskCommands.saveScreenshot(base64OfDataUrl(await captureThrough(cameraId)), fileName);
      showToast(`${name}：${fileName} 已保存到资产库`, "success");
    } catch (error) {
      showToast(BRIDGE_PROFILES.desk3d.captureFailed + errorText(error), "failure");
    }
  };

  // Every camera panel at once, handed to the host bridge as one message.
  const sendAll = async () => {
    const captures = [];
    for (const camera of docRef.current.cameras) captures.push({ dataUrl: await captureThrough(camera.id), fileName: await nextCaptureName() });
    postToHost({ type: CAPTURES_SENT, payload: { captures } });
  };

  /**
   * A reference video: clips playing, through a scene camera or one slow orbit of the stage, rendered
   * frame by frame at the captures' size.
   */
  const exportReference = async () => {
    if (!viewport || !stage || busy) return;
    setBusy("录制参考视频…");
    const through = referenceCamera === "orbit" ? null : referenceCamera;
    const start = viewport.camera.position.clone();
    const centre = viewport.orbit?.target.clone() ?? new Vector3(0, 1, 0);
    viewport.gizmo.detach();
    viewport.setHelpersVisible(false);
    stage.preview(through);
    // The orbit follows the take's own time, one turn over the video.
    let elapsed = 0;
    const stopOrbit = viewport.onFrame((dt) => {
      elapsed += dt;
      if (through) return;
      const offset = start.clone().sub(centre).applyAxisAngle(new Vector3(0, 1, 0), Math.min(1, elapsed / REFERENCE_SECONDS) * Math.PI * 2);
      viewport.camera.position.copy(centre).add(offset);
      viewport.camera.lookAt(centre);
    });
    try {
      await Promise.all([stage.ready(), viewport.lighting.ready()]);
      const camera = () => (through ? stage.cameraOf(through) : null) ?? viewport.camera;
      await saveTake(recordScene(viewport, REFERENCE_SECONDS, { size: CAPTURE_SIZE, camera }), `reference-${Date.now()}.mp4`, {
        saved: "参考视频已保存到资产库",
        failed: "参考视频保存失败",
      });
    } finally {
      stopOrbit();
      if (!through) viewport.setView({ position: start.toArray() as Vec3, target: centre.toArray() as Vec3, fovDeg: viewport.camera.fov });
      stage.preview(lookingThrough);
      viewport.setHelpersVisible(true);
      setBusy(null);
    }
  };

  // ---- panels ----

  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40";
  const chosen = (on: boolean) => (on ? " ring-1 ring-sky-400 bg-stone-700" : "");
  const heading = "text-xs font-semibold text-stone-400";
  const props = catalogue.filter((model) => model.category === "props");
  const furniture = catalogue.filter((model) => model.category !== "props");

  const inspector = () => {
    if (selectedCharacter) {
      const c = selectedCharacter;
      const clips = figureOf?.clipNames ?? ["idle", "walk", "run", "sit"];
      return (
        <section className="flex flex-col gap-2" data-testid="character-inspector">
          <h2 className={heading}>角色：{c.name}</h2>
          <label className="flex items-center gap-2 text-xs">
            朝向
            <input
              type="range"
              min={-180}
              max={180}
              value={c.yaw}
              onChange={(e) => editCharacter(c.id, "转动角色", (x) => ({ ...x, yaw: Number(e.target.value) }), `yaw-${c.id}`)}
              onPointerUp={() => viewport?.history.seal()}
              className="min-w-0 flex-1"
              aria-label="朝向"
            />
            <span className="w-10 text-right tabular-nums">{c.yaw}°</span>
          </label>
          <div className="flex flex-wrap gap-1">
            <span className="w-full text-xs text-stone-500">动作</span>
            <button className={button + chosen(c.clip === null)} onClick={() => changeStance(c.id, "停止动作", (x) => ({ ...x, clip: null }))}>
              静止姿势
            </button>
            {clips.map((clip) => (
              <button key={clip} className={button + chosen(c.clip === clip)} onClick={() => changeStance(c.id, `动作：${clip}`, (x) => ({ ...x, clip }))}>
                {CLIP_NAMES[clip] ?? clip}
              </button>
            ))}
          </div>
          <div className="flex flex-wrap gap-1" data-testid="pose-presets">
            <span className="w-full text-xs text-stone-500">姿势预设</span>
            {POSE_PRESETS.map((preset) => (
              <button key={preset.id} className={button} onClick={() => changeStance(c.id, `姿势：${preset.name}`, (x) => ({ ...x, clip: null, pose: poseOf(preset.id) }))}>
                {preset.name}
              </button>
            ))}
          </div>
          {mode === "pose" && (
            <div className="flex flex-col gap-1 text-xs">
              <span className="text-stone-500">在视图里点关节，用转盘转动{ik ? "；手脚拖动用反向动力学" : ""}</span>
              <label className="flex items-center gap-2">
                <input type="checkbox" checked={ik} onChange={(e) => setIk(e.target.checked)} />
                手脚用 IK 拖动
              </label>
              <select className="rounded bg-stone-800 px-1 py-0.5" value={joint ?? ""} onChange={(e) => setJoint((e.target.value || null) as HumanoidBone | null)} aria-label="关节">
                <option value="">选择关节…</option>
                {(figureOf?.rig.jointNames ?? []).map((j) => (
                  <option key={j} value={j}>
                    {JOINT_LABELS[j]}
                  </option>
                ))}
              </select>
              {joint && (
                <JointSliders
                  joint={joint}
                  turn={c.pose.joints[joint]}
                  onTurn={(turn, done) => {
                    editCharacter(c.id, `转动${JOINT_LABELS[joint]}`, (x) => ({ ...x, clip: null, pose: { ...x.pose, joints: { ...x.pose.joints, [joint]: turn } } }), `slider-${c.id}-${joint}`);
                    if (done) viewport?.history.seal();
                  }}
                />
              )}
              {joint && c.pose.joints[joint] && (
                <button className={button} onClick={() => editCharacter(c.id, "关节复位", (x) => ({ ...x, pose: { ...x.pose, joints: Object.fromEntries(Object.entries(x.pose.joints).filter(([j]) => j !== joint)) } }))}>
                  复位 {JOINT_LABELS[joint]}
                </button>
              )}
            </div>
          )}
        </section>
      );
    }
    if (selectedProp) {
      const p = selectedProp;
      return (
        <section className="flex flex-col gap-2" data-testid="prop-inspector">
          <h2 className={heading}>道具：{p.name}</h2>
          <label className="flex items-center gap-2 text-xs">
            大小
            <input
              type="range"
              min={0.2}
              max={3}
              step={0.05}
              value={p.scale}
              onChange={(e) => editProp(p.id, "缩放道具", (x) => ({ ...x, scale: Number(e.target.value) }), `scale-${p.id}`)}
              onPointerUp={() => viewport?.history.seal()}
              className="min-w-0 flex-1"
              aria-label="大小"
            />
          </label>
          <div className="flex flex-wrap items-center gap-1 text-xs">
            <span className="w-full text-stone-500">挂在角色身上</span>
            <select
              className="rounded bg-stone-800 px-1 py-0.5"
              value={p.mount?.characterId ?? ""}
              aria-label="挂到角色"
              onChange={(e) =>
                editProp(p.id, e.target.value ? "挂到角色" : "放到地上", (x) =>
                  e.target.value
                    ? { ...x, mount: { characterId: e.target.value, point: x.mount?.point ?? "rightHand" }, position: [0, 0, 0], turn: undefined }
                    : { ...x, mount: null, position: spot(), yaw: 0, turn: undefined },
                )
              }
            >
              <option value="">（放在地上）</option>
              {doc.characters.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </select>
            {p.mount && (
              <select
                className="rounded bg-stone-800 px-1 py-0.5"
                value={p.mount.point}
                aria-label="挂点"
                onChange={(e) => editProp(p.id, "换挂点", (x) => ({ ...x, mount: { ...x.mount!, point: e.target.value as MountPoint }, position: [0, 0, 0], turn: undefined }))}
              >
                {(Object.keys(MOUNT_POINTS) as MountPoint[]).map((point) => (
                  <option key={point} value={point}>
                    {MOUNT_NAMES[point]}
                  </option>
                ))}
              </select>
            )}
          </div>
        </section>
      );
    }
    if (selectedCamera) {
      const c = selectedCamera;
      return (
        <section className="flex flex-col gap-2" data-testid="camera-inspector">
          <h2 className={heading}>摄影机：{c.name}</h2>
          <div className="flex flex-wrap gap-1">
            <button
              className={button}
              onClick={() => {
                if (!viewport) return;
                const view = viewOfCamera(viewport.camera, viewport.orbit?.target.distanceTo(viewport.camera.position) ?? 5);
                editCamera(c.id, "摄影机对齐视图", (x) => ({ ...x, position: round3(view.position), target: round3(view.target) }));
              }}
            >
              设为当前视角
            </button>
            {doc.characters.map((character) => (
              <button
                key={character.id}
                className={button}
                onClick={() => {
                  const head = stage?.characterOf(character.id)?.rig.jointPosition("chest") ?? new Vector3(character.position[0], 1.3, character.position[2]);
                  editCamera(c.id, `对准 ${character.name}`, (x) => ({ ...x, target: round3(head.toArray()) }));
                }}
              >
                对准{character.name}
              </button>
            ))}
          </div>
        </section>
      );
    }
    return <p className="text-xs text-stone-500">在视图里点选角色、道具或摄影机。W 移动，E 转动，R 摆姿势，Delete 删除。</p>;
  };

  return (
    <DeskShell heading="3D导演台 Demo" summary="可摆姿势的角色、挂在身上的道具与场景预设、摄影机、可截图的机位面板与参考视频导出。" full>
      <aside className="flex w-60 shrink-0 flex-col gap-4 overflow-y-auto border-r border-stone-800 p-3 text-sm">
        <section className="flex flex-col gap-1">
          <h2 className={heading}>场景预设</h2>
          <div className="flex max-h-48 flex-wrap gap-1 overflow-y-auto" data-testid="scene-presets">
            {presetIndex.map((entry) => (
              <button key={entry.id} className={button} disabled={!!busy} onClick={() => void applyOurPreset(entry)}>
                {entry.name}
              </button>
            ))}
          </div>
          <span className="mt-1 text-xs text-stone-500">我的预设</span>
          {userPresets.map((preset) => (
            <div key={preset.id} className="flex items-center gap-1 text-xs">
              <button className="min-w-0 flex-1 truncate text-left text-stone-300 hover:text-white" onClick={() => applyScene(preset)}>
                {preset.name}
              </button>
              <button className="text-stone-500 hover:text-white" title="导出 .pma" onClick={() => exportUserPreset(preset)}>
                ⇩
              </button>
              <button className="text-stone-500 hover:text-red-400" aria-label={`删除 ${preset.name}`} onClick={() => deleteUserPreset(preset.id)}>
                ×
              </button>
            </div>
          ))}
          <div className="flex gap-1">
            <input className="min-w-0 flex-1 rounded bg-stone-800 px-1 py-0.5 text-xs" placeholder="预设名称" aria-label="预设名称" value={presetName} onChange={(e) => setPresetName(e.target.value)} />
            <button className={button} onClick={saveUserPreset}>
              保存
            </button>
          </div>
          <label className={`${button} cursor-pointer text-center`}>
            导入 .pma
            <input type="file" accept={PRESET_EXTENSION} multiple hidden onChange={(e) => void importUserPresets(e)} />
          </label>
        </section>

        <section className="flex flex-col gap-1">
          <h2 className={heading}>角色</h2>
          <div className="flex flex-wrap gap-1">
            <button className={button} onClick={() => addMannequin("mannequin-tall")}>
              + 人偶
            </button>
            <button className={button} onClick={() => addMannequin("mannequin-slim")}>
              + 纤细人偶
            </button>
            <label className={`${button} cursor-pointer`}>
              导入 FBX / GLB
              <input type="file" accept={FIGURE_ACCEPT} multiple hidden onChange={(e) => void importCharacters(e)} data-testid="import-character" />
            </label>
          </div>
          {figures.map((figure) => (
            <div key={figure.key} className="flex items-center gap-1 text-xs">
              <button className="min-w-0 flex-1 truncate text-left text-stone-300 hover:text-white" onClick={() => addCharacter({ kind: "import", key: figure.key, name: figure.name }, figure.name.replace(/\.[^.]+$/, ""))}>
                + {figure.name}
              </button>
              <button className="text-stone-500 hover:text-red-400" aria-label={`删除 ${figure.name}`} onClick={() => void removeFigure(figure)}>
                ×
              </button>
            </div>
          ))}
          <ul className="flex flex-col gap-0.5 text-xs" data-testid="character-list">
            {doc.characters.map((c) => (
              <li key={c.id}>
                <button className={`w-full truncate rounded px-1 text-left hover:bg-stone-800${chosen(selection?.id === c.id)}`} onClick={() => select({ kind: "character", id: c.id })}>
                  {c.name}
                  {c.clip ? ` · ${CLIP_NAMES[c.clip] ?? c.clip}` : ""}
                </button>
              </li>
            ))}
          </ul>
        </section>

        <section className="flex flex-col gap-1">
          <h2 className={heading}>道具</h2>
          <span className="text-xs text-stone-500">选中角色时，手持道具放进他的右手</span>
          <div className="flex flex-wrap gap-1" data-testid="prop-catalogue">
            {props.map((model) => (
              <button key={model.id} className={button} onClick={() => void addProp(model)}>
                {model.name}
              </button>
            ))}
          </div>
          <ul className="flex flex-col gap-0.5 text-xs" data-testid="prop-list">
            {doc.props.map((p) => (
              <li key={p.id}>
                <button className={`w-full truncate rounded px-1 text-left hover:bg-stone-800${chosen(selection?.id === p.id)}`} onClick={() => select({ kind: "prop", id: p.id })}>
                  {p.name}
                  {p.mount ? ` · ${doc.characters.find((c) => c.id === p.mount!.characterId)?.name ?? ""}${MOUNT_NAMES[p.mount.point]}` : ""}
                </button>
              </li>
            ))}
          </ul>
          <select
            className="rounded bg-stone-800 px-1 py-1 text-xs"
            value=""
            aria-label="摆放家具与布景"
            onChange={(e) => {
              const model = furniture.find((m) => m.id === e.target.value);
              if (model) void addProp(model);
            }}
          >
            <option value="">+ 家具与布景…</option>
            {furniture.map((model) => (
              <option key={model.id} value={model.id}>
                {model.name}
              </option>
            ))}
          </select>
        </section>

        <section className="flex flex-col gap-1">
          <h2 className={heading}>环境</h2>
          <select
            className="rounded bg-stone-800 px-1 py-1 text-xs"
            value={doc.environment.sky}
            aria-label="天空"
            onChange={(e) => edit("天空", (d) => ({ ...d, environment: { ...d.environment, sky: e.target.value as Sky } }))}
          >
            {SKIES.map((sky) => (
              <option key={sky} value={sky}>
                {SKY_NAMES[sky]}
              </option>
            ))}
          </select>
          {(["sun", "ambient", "fog"] as const).map((key) => (
            <label key={key} className="flex items-center gap-2 text-xs">
              {{ sun: "阳光", ambient: "环境光", fog: "雾" }[key]}
              <input
                type="range"
                min={0}
                max={1}
                step={0.05}
                value={doc.environment[key]}
                onChange={(e) => edit("环境", (d) => ({ ...d, environment: { ...d.environment, [key]: Number(e.target.value) } }), `environment-${key}`)}
                onPointerUp={() => viewport?.history.seal()}
                className="min-w-0 flex-1"
              />
            </label>
          ))}
        </section>
      </aside>

      <div className="flex min-w-0 flex-1 flex-col" data-testid="desk3d" data-ready={settled ? "true" : "false"}>
        <div className="flex flex-wrap items-center gap-1 border-b border-stone-800 px-2 py-1 text-xs">
          {(
            [
              ["move", "移动 W"],
              ["turn", "转动 E"],
              ["pose", "摆姿势 R"],
            ] as const
          ).map(([m, label]) => (
            <button key={m} className={button + chosen(mode === m)} onClick={() => setMode(m)}>
              {label}
            </button>
          ))}
          <button className={button} disabled={!history.canUndo} onClick={() => viewport?.history.undo()} title={history.undoLabel}>
            撤销
          </button>
          <button className={button} disabled={!history.canRedo} onClick={() => viewport?.history.redo()}>
            重做
          </button>
          <button className={button} disabled={!selection} onClick={deleteSelected}>
            删除
          </button>
          {lookingThrough && (
            <button className={button} onClick={() => setLookingThrough(null)}>
              退出取景
            </button>
          )}
          {busy && <span className="ml-auto text-amber-300">{busy}</span>}
        </div>
        <StageView onReady={onReady} testId="desk3d-canvas" options={{ environment: doc.environment }} />
      </div>

      {/* The cameras above, the inspector of what is selected below: a selection never moves ＋ 摄影机. */}
      <aside className="flex w-64 shrink-0 flex-col border-l border-stone-800 text-sm">
        <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-3 pb-3">
          <section className="flex flex-col gap-2">
            <div className="sticky top-0 z-10 flex items-center justify-between bg-stone-950 pt-3 pb-1">
              <h2 className={heading}>机位面板</h2>
              <button className={button} onClick={addCamera} data-testid="add-camera">
                + 摄影机
              </button>
            </div>
            <CameraPanels
              viewport={viewport}
              stage={stage}
              cameras={doc.cameras}
              selectedId={selection?.kind === "camera" ? selection.id : null}
              lookingThrough={lookingThrough}
              busy={!!busy}
              onSelect={(id) => select({ kind: "camera", id })}
              onLookThrough={setLookingThrough}
              onFocalLength={(id, mm, done) => {
                editCamera(id, "焦距", (c) => ({ ...c, focalLength: mm }), `focal-${id}`);
                if (done) viewport?.history.seal();
              }}
              onCapture={(id) => void capture(id)}
            />
            <button className={button} disabled={!(hasGlobalApi() || framed) || doc.cameras.length === 0} onClick={() => void sendAll()}>
              全部机位发到资产库
            </button>
          </section>
          <section className="flex flex-col gap-1">
            <h2 className={heading}>参考视频</h2>
            <select className="rounded bg-stone-800 px-1 py-1 text-xs" value={referenceCamera} onChange={(e) => setReferenceCamera(e.target.value)} aria-label="参考视频机位">
              <option value="orbit">环绕舞台一周</option>
              {doc.cameras.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </select>
            <button className={button} disabled={!!busy} onClick={() => void exportReference()}>
              {busy?.startsWith("录制") ? "录制中…" : "导出参考视频"}
            </button>
          </section>
        </div>
        <div className="flex max-h-[60%] shrink-0 flex-col overflow-y-auto border-t border-stone-800 p-3">{inspector()}</div>
      </aside>
    </DeskShell>
  );
}

/** Whether a character stands on its feet: by its clip, or without one by its pose; null when its own clip tells nothing of it. */
function onItsFeet(c: DeskCharacter): boolean | null {
  if (c.clip === null) return isStandingPose(c.pose);
  return (MANNEQUIN_CLIPS as readonly string[]).includes(c.clip) ? c.clip !== "sit" : null;
}

/** A pose preset as the document keeps it. */
function poseOf(id: string): DeskCharacter["pose"] {
  const preset = posePreset(id);
  return preset ? presetPose(preset) : { joints: {} };
}

mount(<Desk3D />);
installHostBridge("desk3d");
