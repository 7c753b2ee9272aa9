import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { Box3, Matrix4, Object3D, Quaternion, Vector3 } from "three";
import { phonePilot } from "../api/phone-pilot";
import { onSaveBeforeExit } from "../api/save-before-exit";
import { typingIn, useHeldKeys } from "../desks/held-keys";
import { KitCatalogue, entryKey, useKitEntries, useThumbnails, type CatalogueEntry } from "../desks/KitCatalogue";
import { CameraDrive, type Quat } from "../desks/previz/camera-drive";
import { cameraAt, clampFocal, keysDuration, MAX_FOCAL_MM, MIN_FOCAL_MM, setCameraKey, type CameraPose } from "../desks/previz/camera-keys";
import { checkSelfContained } from "../desks/previz/gltf-check";
import { KeyTimeline } from "../desks/previz/KeyTimeline";
import { awaitingMove } from "../desks/director/figures";
import { ModelStore, PREVIZ_MODELS, type StoredModel } from "../desks/model-store";
import { PhonePanel } from "../desks/previz/PhonePanel";
import { DeskTakes } from "../desks/previz/desk-takes";
import { PhonePilotLoop, type PilotView } from "../desks/previz/phone-loop";
import { previewJpeg } from "../desks/previz/preview";
import { loadSet, MAX_PATH_SPEED, MIN_PATH_SPEED, newItemId, saveSet, type ItemSource, type PlacedItem, type PrevizSet } from "../desks/previz/set-doc";
import { SetStage, standingPoint, transformOf } from "../desks/previz/set-stage";
import { saveScreenshotImage, saveTake } from "../desks/recorder";
import {
  SKIES,
  StageView,
  anchorAfter,
  bezierPath,
  focalLengthOf,
  handleOf,
  isSplatFile,
  loadModelBytes,
  modelKindOf,
  moveAnchorPart,
  splatKindOf,
  UnreadableModel,
  UnreadableSplat,
  useDocument,
  useHistory,
  type GizmoMode,
  type Sky,
  type Vec3,
  type Viewport,
} from "../desks/stage";
import { showToast } from "../desks/toast";
import { deskStore, keeper, NOT_KEPT } from "../desks/project-store";
import { DeskShell, brandParam, mount } from "./DeskShell";
import { plainError, plainErrorWithDetail } from "../shared/plain-errors";

const brand = brandParam();
const heading = brand ? `${brand} · 预演导演台` : "3D 预演导演台";
document.title = heading;

const SKY_NAMES: Record<Sky, string> = { day: "白天", sunset: "黄昏", night: "夜晚", studio: "棚内" };
const IMPORT_ACCEPT = ".glb,.gltf,.fbx,.ply,.spz,.splat,.ksplat";
/** The take lasts at least this long on the timeline, so there is room to put the first keys. */
const MIN_TIMELINE_S = 8;
const round = (n: number, step = 1000) => Math.round(n * step) / step;

function stamp(): string {
  const d = new Date();
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
}

/** Where a camera at `from` looking at `to` points, as an orientation. */
function lookRotation(from: Vector3, to: Vector3): Quat {
  const matrix = new Matrix4().lookAt(from, to, new Vector3(0, 1, 0));
  return new Quaternion().setFromRotationMatrix(matrix).toArray() as Quat;
}

/** A fresh import's size and lift: a longest side of sensible metres whatever units the file uses, on the floor. */
function fitOf(box: Box3): { scale: number; lift: number } {
  if (box.isEmpty()) return { scale: 1, lift: 0 };
  const size = box.getSize(new Vector3());
  const longest = Math.max(size.x, size.y, size.z, 1e-6);
  const scale = longest > 3 ? 3 / longest : longest < 0.1 ? 0.5 / longest : 1;
  return { scale: round(scale, 10000), lift: round(-box.min.y * scale) };
}

interface Playback {
  kind: "keys" | "path";
  t: number;
  end: number;
  done: () => void;
}

type Pick3 = { anchor: number; part: "point" | "in" | "out" } | "aim";

// The set of the project the desk was opened for.
const setStore = deskStore();
const keepSet = keeper((reason) => showToast(NOT_KEPT + reason, "failure"));

function Previz() {
  const initial = useMemo(() => loadSet(setStore), []);
  const [viewport, setViewport] = useState<Viewport | null>(null);
  const { doc: set, ref: setRef, edit } = useDocument<PrevizSet>(initial.set, viewport?.history ?? null);
  const stage = useRef<SetStage | null>(null);
  const history = useHistory(viewport?.history ?? null);
  const drive = useRef<CameraDrive>(null as unknown as CameraDrive);
  if (!drive.current) {
    drive.current = new CameraDrive(initial.set.camera.position);
    drive.current.setPose(initial.set.camera.position, initial.set.camera.orientation);
  }
  const [focal, setFocal] = useState(initial.set.camera.focalMm);
  const focalRef = useRef(focal);
  focalRef.current = focal;

  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [gizmoMode, setGizmoMode] = useState<GizmoMode>("translate");
  const [snap, setSnap] = useState(false);
  const [armed, setArmed] = useState<CatalogueEntry | null>(null);
  const armedRef = useRef(armed);
  armedRef.current = armed;
  const kit = useKitEntries(false);
  const [imports, setImports] = useState<StoredModel[]>([]);
  // Imported files the stage found it cannot read (kept before imports were checked): never placed again.
  const [unreadable, setUnreadable] = useState<ReadonlySet<string>>(new Set());
  // The file being read and checked before it is kept.
  const [importing, setImporting] = useState<string | null>(null);
  const [time, setTime] = useState(0);
  const timeRef = useRef(0);
  const [selectedKey, setSelectedKey] = useState<number | null>(null);
  const [playing, setPlaying] = useState<Playback["kind"] | null>(null);
  const playback = useRef<Playback | null>(null);
  const [recording, setRecording] = useState(false);
  const [recordedSeconds, setRecordedSeconds] = useState(0);
  const [throughCamera, setThroughCamera] = useState(false);
  const [editingPath, setEditingPath] = useState(true);
  const [pathPick, setPathPick] = useState<Pick3 | null>(null);
  const [pilot, setPilot] = useState<PilotView | null>(null);
  const store = useRef<Promise<ModelStore> | null>(null);
  const openStore = () => (store.current ??= ModelStore.open(PREVIZ_MODELS));
  const mover = useMemo(() => ({}), []);
  const lastFrame = useRef("");
  const shownTime = useRef(0);
  const dragHandle = useMemo(() => Object.assign(new Object3D(), { name: "path-drag" }), []);

  useEffect(() => {
    if (initial.error) showToast(`上次的布景读不出来，已另存一份并从空布景开始：${initial.error}`, "failure");
  }, [initial]);

  // ---- the set document: every change an undoable step, kept in the browser ----

  const currentPose = useCallback((): CameraPose => ({ position: [...drive.current.position], orientation: [...drive.current.orientation], focalMm: focalRef.current }), []);

  // What the set shows loads in the background (models, splat scenes); the list says when all is in.
  const [loading, setLoading] = useState(initial.set.items.length > 0);
  useEffect(() => {
    const desk = stage.current;
    if (!desk) return;
    desk.show(set, editingPath && !throughCamera);
    keepSet(() => saveSet({ ...set, camera: currentPose() }, setStore));
    let current = true;
    setLoading(desk.loading);
    if (desk.loading) void desk.ready().then(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [set, viewport, editingPath, throughCamera, currentPose]);

  useEffect(() => viewport?.setEnvironment(set.environment), [viewport, set.environment]);

  // The camera moves without an edit (keys, the phone): its pose is kept when the page goes, and before the
  // program or the window ends (which may come without the page hearing of it).
  useEffect(() => {
    const keep = () => keepSet(() => saveSet({ ...setRef.current, camera: currentPose() }, setStore));
    window.addEventListener("pagehide", keep);
    const stop = onSaveBeforeExit(async () => void keep());
    return () => {
      window.removeEventListener("pagehide", keep);
      stop();
    };
  }, [currentPose]);

  // ---- the desk camera ----

  const applyPose = useCallback((pose: CameraPose) => {
    drive.current.setPose(pose.position, pose.orientation);
    focalRef.current = pose.focalMm;
    setFocal(pose.focalMm);
    stage.current?.setShotPose(pose);
  }, []);

  const lookThrough = useCallback(
    (on: boolean) => {
      setThroughCamera(on);
      if (!viewport || !stage.current) return;
      viewport.lookFrom(on ? stage.current.shot : null);
      stage.current.setMarkerVisible(!on);
    },
    [viewport],
  );

  /** The camera where the playhead is, when the take has keys. */
  const seek = useCallback(
    (t: number) => {
      const clamped = Math.max(0, t);
      timeRef.current = clamped;
      setTime(clamped);
      if (setRef.current.keys.length > 0) applyPose(cameraAt(setRef.current.keys, clamped));
    },
    [applyPose],
  );

  const keys = useHeldKeys(() => void screenshotRef.current());

  // ---- the stage ----

  const onReady = (view: Viewport) => {
    const desk = new SetStage(
      view,
      async (key) => (await openStore()).get(key),
      (item, error) => {
        if (error instanceof UnreadableModel || error instanceof UnreadableSplat) {
          setUnreadable((refs) => new Set(refs).add(item.ref));
          setArmed((entry) => (entry?.ref === item.ref ? null : entry));
        }
        showToast(`${item.name} 读取失败：${plainErrorWithDetail(error)}`, "failure");
      },
    );
    stage.current = desk;
    view.setView({ position: [6, 3.5, 9], target: [0, 0.8, 0], fovDeg: 45 });
    view.useOrbit([0, 0.8, 0]);
    view.lighting.setShadowArea(new Vector3(0, 0, 0), 16);
    view.setEnvironment(setRef.current.environment);
    desk.setShotPose(currentPose());

    const stopFrame = view.onFrame((dt) => {
      const run = playback.current;
      if (run) {
        run.t = Math.min(run.end, run.t + dt);
        latest.current.stepPlayback(run);
        if (run.t >= run.end) run.done();
        return;
      }
      const held = keys.current;
      const phoneOn = loopRef.current?.state.phase === "on";
      if (held.size === 0 && !drive.current.moving && !phoneOn) {
        view.animate(mover, false);
        return;
      }
      steer(dt);
      drive.current.step(dt);
      desk.setShotPose(currentPose());
    });
    const stopClicks = view.onClick((event) => {
      if (event.button !== 0) return;
      latest.current.onStageClick(view, desk, event);
    });
    setViewport(view);
    return () => {
      stopFrame();
      stopClicks();
      desk.dispose();
      stage.current = null;
      setViewport(null);
    };
  };

  // Keys: WASD/QE move and the arrows turn the desk camera by hand; the phone takes over with its next pose.
  const steer = (dt: number) => {
    const k = keys.current;
    if (k.size === 0) return;
    const held = (plus: string, minus: string) => (k.has(plus) ? 1 : 0) - (k.has(minus) ? 1 : 0);
    const yaw = held("arrowleft", "arrowright");
    const pitch = held("arrowup", "arrowdown");
    if (yaw !== 0 || pitch !== 0) drive.current.turnBy(yaw * 90 * dt, pitch * 90 * dt);
    const metres = 3 * dt;
    drive.current.moveBy(held("w", "s") * metres, held("d", "a") * metres, held("e", "q") * metres);
  };

  useEffect(() => {
    const wake = () => viewport?.animate(mover, true);
    window.addEventListener("keydown", wake);
    return () => window.removeEventListener("keydown", wake);
  }, [viewport, mover]);

  const stepPlayback = (run: Playback) => {
    const s = setRef.current;
    if (run.kind === "keys") {
      applyPose(cameraAt(s.keys, run.t));
    } else {
      const path = bezierPath(s.path);
      const distance = run.t * s.pathSpeed;
      const position = path.pointAtDistance(distance);
      const ahead = s.pathLook === "aim" ? new Vector3(...s.aim) : position.clone().add(path.curve.getTangentAt(path.fractionAt(distance)));
      const orientation = lookRotation(position, ahead);
      drive.current.setPose(position.toArray() as Vec3, orientation);
      stage.current?.setShotPose(currentPose());
    }
    timeRef.current = run.t;
    // The panel follows at a tenth of a second; the view itself every frame.
    if (Math.abs(run.t - shownTime.current) > 0.1 || run.t >= run.end || run.t === 0) {
      shownTime.current = run.t;
      setTime(run.t);
    }
  };

  /** How long a run of the keys or along the path lasts. */
  const runLength = (kind: Playback["kind"]): number => {
    const s = setRef.current;
    return kind === "keys" ? keysDuration(s.keys) : s.path.length >= 2 ? bezierPath(s.path).duration(s.pathSpeed) : 0;
  };

  /** Plays the keys or the path from the start; resolves at its end. */
  const play = (kind: Playback["kind"]) =>
    new Promise<void>((resolve) => {
      const view = viewport;
      const end = runLength(kind);
      if (!view || end <= 0) return resolve();
      playback.current?.done();
      const run: Playback = {
        kind,
        t: 0,
        end,
        done: () => {
          if (playback.current !== run) return;
          playback.current = null;
          view.animate(run, false);
          setPlaying(null);
          resolve();
        },
      };
      playback.current = run;
      stepPlayback(run);
      view.animate(run, true);
      setPlaying(kind);
    });

  const stopPlaying = () => playback.current?.done();

  // ---- recording and stills, through the desk camera ----

  // The desk's takes, which the phone's record button starts and stops too. A live take goes through the
  // desk camera: the phone's or the keys' moves go in its fixed steps.
  const recorder = useMemo(
    () =>
      new DeskTakes({
        view: () => viewportRef.current,
        camera: (view) => stage.current?.shot ?? view.activeCamera,
        lookThrough: () => lookThroughRef.current(true),
        recording: setRecording,
        recorded: setRecordedSeconds,
        save: (take) => saveTake(take, `previz-${stamp()}.mp4`),
      }),
    [],
  );
  const viewportRef = useRef(viewport);
  viewportRef.current = viewport;
  const lookThroughRef = useRef(lookThrough);
  lookThroughRef.current = lookThrough;

  // The button counts the time a live take has recorded, however seldom a slow machine draws a frame.
  useEffect(() => {
    if (!recording) return;
    const timer = setInterval(() => {
      const live = recorder.liveSeconds();
      if (live !== null) setRecordedSeconds(live);
    }, 100);
    return () => clearInterval(timer);
  }, [recording, recorder]);

  const loop = useMemo(
    () =>
      new PhonePilotLoop(phonePilot, {
        recorder,
        capturePreview: () => {
          const view = viewportRef.current;
          const shot = stage.current?.shot;
          if (!view || !shot) return null;
          return previewJpeg(view.canvas.width, view.canvas.height, (size) => view.renderToCanvas({ ...size, camera: shot }));
        },
        onFrame: (frame) => {
          const seen = `${frame.receivedAt}|${frame.yaw}|${frame.pitch}|${frame.roll}|${frame.position?.join(",")}`;
          if (seen === lastFrame.current && !drive.current.moving) return;
          lastFrame.current = seen;
          if (drive.current.applyFrame(frame)) viewportRef.current?.animate(mover, true);
        },
        onChange: setPilot,
      }),
    [recorder, mover],
  );
  const loopRef = useRef(loop);
  loopRef.current = loop;

  // On opening, take over a bridge that already runs; leaving the page clears the loops only.
  useEffect(() => {
    void loop.adopt();
    return () => loop.dispose();
  }, [loop]);

  // A still is what the desk camera sees: the view turns to it first (splat scenes are sorted for the
  // camera the view looks through), and the still is taken once it has drawn.
  const screenshot = async () => {
    const view = viewportRef.current;
    if (!view || !stage.current) return;
    if (view.activeCamera !== stage.current.shot) {
      lookThroughRef.current(true);
      for (let i = 0; i < 4; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    await saveScreenshotImage(view.capture());
  };

  const screenshotRef = useRef(screenshot);
  screenshotRef.current = screenshot;

  // With the phone on, the desk shows what the phone's camera sees (and sends it the same picture).
  const phoneOn = pilot?.phase === "on";
  useEffect(() => {
    if (phoneOn) lookThroughRef.current(true);
  }, [phoneOn]);

  /** A run of known length, recorded frame by frame as fast as the machine draws; a stop ends it early. */
  const recordRun = async (kind: Playback["kind"]) => {
    if (playing) return;
    await recorder.recordRun(runLength(kind), { play: () => play(kind), stop: stopPlaying });
  };

  const toggleRecording = async () => {
    if (recorder.isRecording()) await recorder.stop();
    else await recorder.start();
  };

  // ---- the catalogue and imports ----

  useEffect(() => {
    if (typeof indexedDB === "undefined") return;
    openStore()
      .then((opened) => opened.list())
      // The 3D desk's figures still kept here until it next starts are not this desk's.
      .then((list) => setImports(list.filter((model) => !awaitingMove(model.key))))
      .catch((error) => showToast(`读取已导入模型失败：${plainError(error)}`, "failure"));
  }, []);

  const { thumbnails, want: drawThumbnails } = useThumbnails(viewport, async (entry) =>
    entry.source === "splat" || !stage.current ? null : stage.current.modelOf(entry.source as ItemSource, entry.ref, entry.name),
  );
  useEffect(() => {
    if (!viewport || kit.length === 0) return;
    // Only what shows is drawn: the first category and the imports; another category when it is opened.
    void drawThumbnails([...kit.filter((e) => e.group === "tables"), ...importEntries(imports)]);
  }, [viewport, kit, imports, drawThumbnails]);

  function importEntries(list: StoredModel[]): CatalogueEntry[] {
    return list.map((m) => ({ source: isSplatFile(m.name) ? "splat" : "model", ref: m.key, name: m.name, group: "imports", sizeKb: Math.round(m.size / 1024) }));
  }
  const placeItem = (source: ItemSource, ref: string, name: string, at: Vec3, fit = { scale: 1, lift: 0 }) => {
    const item: PlacedItem = {
      id: newItemId(),
      source,
      ref,
      name,
      position: [at[0], round(at[1] + fit.lift), at[2]],
      rotation: [0, 0, 0],
      scale: [fit.scale, fit.scale, fit.scale],
    };
    edit(`放置 ${name}`, (s) => ({ ...s, items: [...s.items, item] }));
    setSelectedId(item.id);
    return item;
  };

  const fits = useRef(new Map<string, { scale: number; lift: number }>());

  const importFiles = async (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = Array.from(event.target.files ?? []);
    event.target.value = "";
    const target = viewport?.orbit?.target.toArray() as Vec3 | undefined;
    for (const [n, file] of chosen.entries()) {
      setImporting(file.name);
      try {
        const splat = isSplatFile(file.name);
        if (splat) splatKindOf(file.name);
        else modelKindOf(file.name);
        const bytes = await file.arrayBuffer();
        if (!splat) checkSelfContained(bytes, file.name);
        // Splat scenes decode in the stage's renderer.
        const desk = stage.current;
        if (splat && !desk) throw new Error("舞台还没准备好，请稍后再导入");
        const stored = await (await openStore()).put(file, bytes);
        const at: Vec3 = [round((target?.[0] ?? 0) + n * 1.5), 0, round(target?.[2] ?? 0)];
        // A file that does not read is not kept: it never shows in the list nor on the set.
        let fit: { scale: number; lift: number } | undefined;
        try {
          if (splat) await desk!.decodeSplat(stored.key, bytes, stored.name);
          else fit = fitOf(new Box3().setFromObject((await loadModelBytes(stored.key, stored.name, async () => bytes)).root));
        } catch (error) {
          await (await openStore()).remove(stored.key);
          throw error;
        }
        if (fit) fits.current.set(stored.key, fit);
        setImports((list) => [...list, stored]);
        placeItem(splat ? "splat" : "model", stored.key, stored.name, at, fit);
      } catch (error) {
        showToast(`导入 ${file.name} 失败：${plainErrorWithDetail(error)}`, "failure");
      } finally {
        setImporting(null);
      }
    }
  };

  const removeImport = async (key: string) => {
    try {
      await (await openStore()).remove(key);
      setImports((list) => list.filter((m) => m.key !== key));
      // Its placements go with it; undo brings back the placements, not the file.
      edit("删除导入文件", (s) => ({ ...s, items: s.items.filter((i) => i.ref !== key) }));
    } catch (error) {
      showToast(`删除失败：${plainError(error)}`, "failure");
    }
  };

  // ---- clicks on the stage: place, pick a path handle, select ----

  const onStageClick = (view: Viewport, desk: SetStage, event: PointerEvent) => {
    const entry = armedRef.current;
    if (entry) {
      const hit = view.pick(event.clientX, event.clientY, [view.content, view.ground]);
      if (!hit) return;
      const fit = entry.source === "model" ? fits.current.get(entry.ref) : undefined;
      placeItem(entry.source as ItemSource, entry.ref, entry.name, standingPoint(hit.point), fit);
      if (!event.shiftKey) setArmed(null);
      return;
    }
    if (desk.pathGroup.visible) {
      const handle = view.pick(event.clientX, event.clientY, [desk.pathGroup]);
      if (handle) {
        const ref = handleOf(handle.object);
        setSelectedId(null);
        setPathPick(ref ? { anchor: ref.anchor, part: ref.part } : handle.object.userData.aimPoint ? "aim" : null);
        return;
      }
    }
    const hit = view.pick(event.clientX, event.clientY, [desk.itemsGroup]);
    setPathPick(null);
    setSelectedId(hit ? desk.itemIdOf(hit.object) : null);
  };

  // ---- the gizmo on the selection or a path handle ----

  useEffect(() => {
    const view = viewport;
    const desk = stage.current;
    if (!view || !desk) return;
    const gizmo = view.gizmo;
    const item = set.items.find((i) => i.id === selectedId);
    const holder = item ? desk.holderOf(item.id) : null;
    if (holder && !throughCamera) {
      gizmo.attach(
        holder,
        gizmoMode,
        {
          onChange: (object) => {
            const moved = transformOf(object);
            edit("移动物件", (s) => ({ ...s, items: s.items.map((i) => (i.id === item!.id ? { ...i, ...moved } : i)) }), `item-${item!.id}-${gizmoMode}`);
          },
        },
        snap ? { move: 0.25, turnDeg: 15, scale: 0.1 } : {},
      );
      gizmo.showAxes(true, true, true);
      return;
    }
    if (pathPick && !throughCamera) {
      const at = pathPick === "aim" ? set.aim : set.path[pathPick.anchor]?.[pathPick.part];
      if (!at) return gizmo.detach();
      // The gizmo holds a stand-in: the drawn handles are redrawn with every step of the drag.
      dragHandle.position.set(...at);
      if (!dragHandle.parent) view.helpers.add(dragHandle);
      gizmo.attach(
        dragHandle,
        "translate",
        {
          onChange: (object) => {
            const to = object.position.toArray().map((n) => round(n)) as Vec3;
            if (pathPick === "aim") edit("移动目标点", (s) => ({ ...s, aim: to }), "path-aim");
            else edit("调整路径", (s) => ({ ...s, path: moveAnchorPart(s.path, pathPick.anchor, pathPick.part, to) }), `path-${pathPick.anchor}-${pathPick.part}`);
          },
        },
        snap ? { move: 0.25 } : {},
      );
      gizmo.showAxes(true, true, true);
      return;
    }
    gizmo.detach();
    // Re-attached when the list of things changes (a holder is made anew), not on every move.
  }, [selectedId, pathPick, gizmoMode, snap, throughCamera, viewport, set.items.length, set.path.length, edit, dragHandle]);

  const selected = set.items.find((i) => i.id === selectedId) ?? null;

  const deleteSelected = () => {
    if (!selected) return;
    edit(`删除 ${selected.name}`, (s) => ({ ...s, items: s.items.filter((i) => i.id !== selected.id) }));
    setSelectedId(null);
  };

  const duplicateSelected = () => {
    if (!selected) return;
    const copy: PlacedItem = { ...selected, id: newItemId(), position: [round(selected.position[0] + 0.6), selected.position[1], round(selected.position[2] + 0.6)] };
    edit(`复制 ${selected.name}`, (s) => ({ ...s, items: [...s.items, copy] }));
    setSelectedId(copy.id);
  };

  // Delete removes, Ctrl+D duplicates, 1/2/3 pick the gizmo's mode, Escape drops the armed model.
  const shortcuts = useRef({ deleteSelected, duplicateSelected });
  shortcuts.current = { deleteSelected, duplicateSelected };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (typingIn(event.target)) return;
      if (event.key === "Delete" || event.key === "Backspace") shortcuts.current.deleteSelected();
      else if (event.key.toLowerCase() === "d" && (event.ctrlKey || event.metaKey)) shortcuts.current.duplicateSelected();
      else if (event.key === "1") setGizmoMode("translate");
      else if (event.key === "2") setGizmoMode("rotate");
      else if (event.key === "3") setGizmoMode("scale");
      else if (event.key === "Escape") {
        setArmed(null);
        setPathPick(null);
      } else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // ---- keys and path ----

  const duration = Math.max(MIN_TIMELINE_S, Math.ceil(keysDuration(set.keys) + 1));

  const addKey = () => {
    const t = round(timeRef.current, 100);
    edit("设机位关键帧", (s) => ({ ...s, keys: setCameraKey(s.keys, { t, ...currentPose() }) }));
    setSelectedKey(setRef.current.keys.findIndex((k) => Math.abs(k.t - t) < 0.01));
  };

  const deleteKey = () => {
    if (selectedKey === null) return;
    edit("删除关键帧", (s) => ({ ...s, keys: s.keys.filter((_, i) => i !== selectedKey) }));
    setSelectedKey(null);
  };

  const moveKey = (index: number, t: number, done: boolean) => {
    edit(
      "拖动关键帧",
      (s) => {
        const key = s.keys[index];
        if (!key) return s;
        const others = s.keys.filter((_, i) => i !== index);
        return { ...s, keys: [...others.filter((k) => Math.abs(k.t - t) >= 0.01), { ...key, t }].sort((a, b) => a.t - b.t) };
      },
      `drag-key-${index}`,
    );
    const moved = setRef.current.keys.findIndex((k) => Math.abs(k.t - t) < 1e-9);
    if (moved >= 0) setSelectedKey(moved);
    if (done) viewport?.history.seal();
  };

  const addPathPoint = () => {
    const point = drive.current.position.map((n) => round(n)) as Vec3;
    edit("添加路径点", (s) => ({ ...s, path: [...s.path, anchorAfter(s.path[s.path.length - 1], point)] }));
    setEditingPath(true);
  };

  const cameraFromEditingView = () => {
    if (!viewport) return;
    const camera = viewport.camera;
    applyPose({ position: camera.position.toArray().map((n) => round(n)) as Vec3, orientation: camera.quaternion.toArray() as Quat, focalMm: round(focalLengthOf(camera.fov), 10) });
  };

  const setFocalLength = (mm: number) => {
    const value = clampFocal(mm);
    focalRef.current = value;
    setFocal(value);
    stage.current?.setShotPose(currentPose());
  };

  // Long-lived callbacks of the stage (clicks, frames) reach this render's functions through here.
  const latest = useRef({ onStageClick, stepPlayback });
  latest.current = { onStageClick, stepPlayback };

  const pathLength = set.path.length >= 2 ? bezierPath(set.path).length : 0;
  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40 aria-pressed:bg-accent aria-pressed:text-white";
  const section = "flex flex-col gap-2 border-t border-stone-800 p-3 text-sm";

  return (
    <DeskShell heading={heading} summary="家具与道具、导入模型与高斯泼溅、机位关键帧与贝塞尔路径、手机机位。" full>
      <aside className="flex w-72 shrink-0 flex-col overflow-y-auto border-r border-stone-800 bg-stone-900 text-stone-200">
        <KitCatalogue
          entries={kit}
          thumbnails={thumbnails}
          armed={armed ? entryKey(armed) : null}
          onArm={setArmed}
          onGroupShown={(group) => void drawThumbnails(kit.filter((e) => e.group === group))}
        />
        <section className={section}>
          <h2 className="font-semibold">导入模型与高斯泼溅</h2>
          <label className={`${button} cursor-pointer self-start`}>
            选择文件导入…
            <input type="file" accept={IMPORT_ACCEPT} multiple hidden onChange={(event) => void importFiles(event)} data-testid="import-file" />
          </label>
          {importing && <p className="text-xs text-amber-300" data-testid="importing">正在读取 {importing}…</p>}
          <p className="text-xs text-stone-500">模型：GLB、FBX、资源内嵌的 GLTF；泼溅：PLY、SPZ、SPLAT、KSPLAT。文件只保存在本机浏览器里。</p>
          <ul className="flex flex-col gap-1 text-xs" data-testid="imported-models">
            {importEntries(imports).map((entry) => (
              <li key={entry.ref} className={`flex items-center gap-2 rounded p-0.5 ${armed && entryKey(armed) === entryKey(entry) ? "bg-accent/30" : ""}`}>
                {thumbnails[entryKey(entry)] ? <img src={thumbnails[entryKey(entry)]!} alt="" className="h-8 w-10 rounded object-cover" /> : <span className="h-8 w-10 rounded bg-stone-700 text-center leading-8 text-stone-400">{entry.source === "splat" ? "泼溅" : "模型"}</span>}
                <span className="flex-1 truncate" title={entry.ref}>
                  {entry.name} · {entry.sizeKb} KB
                </span>
                {unreadable.has(entry.ref) ? (
                  <span className="text-red-400" title="文件读不出来，只能删除">读不出来</span>
                ) : (
                  <button className="text-accent" onClick={() => setArmed(entry)}>
                    放置
                  </button>
                )}
                <button className="text-red-400" onClick={() => void removeImport(entry.ref)}>
                  删除
                </button>
              </li>
            ))}
          </ul>
        </section>
        <section className={section}>
          <h2 className="font-semibold">
            布景（{set.items.length}）{loading && <span className="ml-2 text-xs font-normal text-amber-300">载入中…</span>}
          </h2>
          <ul className="flex max-h-48 flex-col gap-0.5 overflow-y-auto text-xs" data-testid="set-items" data-loaded={!loading}>
            {set.items.map((item) => (
              <li key={item.id}>
                <button className={`w-full truncate rounded px-1 text-left ${item.id === selectedId ? "bg-accent text-white" : "hover:bg-stone-800"}`} onClick={() => setSelectedId(item.id)}>
                  {item.source === "splat" ? "◌ " : ""}
                  {item.name}
                </button>
              </li>
            ))}
          </ul>
        </section>
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex flex-wrap items-center gap-1 border-b border-stone-800 px-3 py-1 text-xs">
          <button className={button} aria-pressed={!throughCamera} onClick={() => lookThrough(false)}>
            编辑视角
          </button>
          <button className={button} aria-pressed={throughCamera} onClick={() => lookThrough(true)} data-testid="through-camera">
            机位视角
          </button>
          <span className="mx-1 text-stone-600">|</span>
          {(["translate", "rotate", "scale"] as const).map((mode, i) => (
            <button key={mode} className={button} aria-pressed={gizmoMode === mode} onClick={() => setGizmoMode(mode)} title={`快捷键 ${i + 1}`}>
              {{ translate: "移动", rotate: "旋转", scale: "缩放" }[mode]}
            </button>
          ))}
          <label className="flex items-center gap-1 text-stone-400">
            <input type="checkbox" checked={snap} onChange={(e) => setSnap(e.target.checked)} />
            吸附
          </label>
          <button className={button} disabled={!selected} onClick={duplicateSelected}>
            复制
          </button>
          <button className={button} disabled={!selected} onClick={deleteSelected}>
            删除
          </button>
          <button className={button} disabled={!history.canUndo} title={history.undoLabel} onClick={() => viewport?.history.undo()}>
            撤销
          </button>
          <button className={button} disabled={!history.canRedo} onClick={() => viewport?.history.redo()}>
            重做
          </button>
          {armed && <span className="text-amber-300">点击舞台放置「{armed.name}」（Shift 连放，Esc 取消）</span>}
          {selected && !armed && <span className="text-stone-400">选中：{selected.name}</span>}
        </div>
        <StageView testId="previz-canvas" onReady={onReady} className={armed ? "cursor-crosshair" : undefined} />
        <div className="flex flex-col gap-1 border-t border-stone-800 px-3 py-2 text-xs" data-testid="take-panel">
          <div className="flex flex-wrap items-center gap-2">
            <button className={button} onClick={addKey} data-testid="add-key">
              在此刻设关键帧
            </button>
            <button className={button} disabled={selectedKey === null} onClick={deleteKey}>
              删除关键帧
            </button>
            <button className={button} disabled={set.keys.length < 2 && playing !== "keys"} onClick={() => (playing ? stopPlaying() : void play("keys"))} data-testid="play-keys">
              {playing === "keys" ? "停止" : "播放关键帧"}
            </button>
            <button className={button} disabled={set.keys.length < 2 || recording || !!playing} onClick={() => void recordRun("keys")} data-testid="record-keys">
              录制关键帧运镜
            </button>
            <span className="ml-auto text-stone-400">
              {time.toFixed(2)} 秒 · {set.keys.length} 个关键帧
            </span>
          </div>
          <KeyTimeline times={set.keys.map((k) => k.t)} duration={duration} time={time} selected={selectedKey} onSeek={seek} onSelect={(i) => (setSelectedKey(i), seek(set.keys[i].t))} onMoveKey={moveKey} />
        </div>
      </div>
      <aside className="flex w-80 shrink-0 flex-col overflow-y-auto border-l border-stone-800 bg-stone-900 text-stone-200">
        <section className="flex flex-col gap-2 p-3 text-sm">
          <h2 className="font-semibold">机位</h2>
          <div className="flex flex-wrap gap-2">
            <button className="rounded bg-stone-700 px-3 py-1" onClick={() => void screenshot()}>
              截图 (F2)
            </button>
            <button className="rounded bg-stone-700 px-3 py-1" data-recording={recording} onClick={() => void toggleRecording()}>
              {recording ? `■ 停止录制（${recordedSeconds.toFixed(1)} 秒）` : "● 录制"}
            </button>
            <button className="rounded bg-stone-700 px-3 py-1" onClick={cameraFromEditingView} title="把机位放到编辑视角的位置与朝向">
              机位取编辑视角
            </button>
          </div>
          <label className="flex items-center gap-2 text-xs text-stone-400">
            焦距
            <input type="range" className="flex-1" min={MIN_FOCAL_MM} max={MAX_FOCAL_MM} step={1} value={focal} onChange={(e) => setFocalLength(Number(e.target.value))} />
            <span className="w-14 text-right text-stone-100">{Math.round(focal)} mm</span>
          </label>
          <p className="text-xs text-stone-500">WASD 移动机位，Q/E 升降，方向键转向；鼠标拖动转编辑视角。</p>
        </section>
        <section className={section} data-testid="path-panel">
          <h2 className="font-semibold">贝塞尔路径</h2>
          <div className="flex flex-wrap gap-1">
            <button className={button} onClick={addPathPoint} data-testid="add-path-point">
              在机位处加路径点
            </button>
            <button className={button} aria-pressed={editingPath} onClick={() => setEditingPath((on) => !on)}>
              显示手柄
            </button>
            <button className={button} disabled={set.path.length === 0} onClick={() => (edit("清除路径", (s) => ({ ...s, path: [] })), setPathPick(null))}>
              清除
            </button>
          </div>
          <label className="flex items-center gap-2 text-xs text-stone-400">
            速度
            <input
              type="range"
              className="flex-1"
              min={MIN_PATH_SPEED}
              max={MAX_PATH_SPEED}
              step={0.1}
              value={set.pathSpeed}
              onChange={(e) => edit("路径速度", (s) => ({ ...s, pathSpeed: Number(e.target.value) }), "path-speed")}
              onPointerUp={() => viewport?.history.seal()}
            />
            <span className="w-16 text-right text-stone-100">{set.pathSpeed.toFixed(1)} m/s</span>
          </label>
          <label className="flex items-center gap-2 text-xs text-stone-400">
            朝向
            <select className="rounded bg-stone-800 px-1 text-stone-100" value={set.pathLook} onChange={(e) => edit("路径朝向", (s) => ({ ...s, pathLook: e.target.value as PrevizSet["pathLook"] }))}>
              <option value="ahead">沿路径朝前</option>
              <option value="aim">看向目标点</option>
            </select>
          </label>
          <p className="text-xs text-stone-500">
            {set.path.length} 个点{pathLength > 0 ? ` · 长 ${pathLength.toFixed(1)} 米 · ${(pathLength / set.pathSpeed).toFixed(1)} 秒` : ""}。点选路径点或手柄后拖动坐标轴调整。
          </p>
          <div className="flex flex-wrap gap-1">
            <button className={button} disabled={set.path.length < 2 && playing !== "path"} onClick={() => (playing ? stopPlaying() : void play("path"))} data-testid="play-path">
              {playing === "path" ? "停止" : "沿路径播放"}
            </button>
            <button className={button} disabled={set.path.length < 2 || recording || !!playing} onClick={() => void recordRun("path")}>
              录制路径运镜
            </button>
          </div>
        </section>
        <section className={section}>
          <h2 className="font-semibold">光线</h2>
          <select
            className="rounded bg-stone-800 px-1 py-0.5 text-xs"
            value={set.environment.sky}
            onChange={(e) => {
              const environment = { ...set.environment, sky: e.target.value as Sky };
              edit("天色", (s) => ({ ...s, environment }));
              viewport?.setEnvironment(environment);
            }}
          >
            {SKIES.map((sky) => (
              <option key={sky} value={sky}>
                {SKY_NAMES[sky]}
              </option>
            ))}
          </select>
        </section>
        <PhonePanel loop={loop} view={pilot ?? loop.state} />
      </aside>
    </DeskShell>
  );
}

mount(<Previz />);
