import { useEffect, useMemo, useRef, useState } from "react";
import { addressInThisWindow, errorText } from "../api/page-api";
import { fileStem } from "../desks/file-names";
import { typingIn } from "../desks/held-keys";
import { hostBridgePresent, installHostBridge } from "../desks/host-bridge-page";
import { postToHost, targetOrigin } from "../desks/messages";
import { browserDownload } from "../desks/recorder";
import { History, StageView, useDocument, useHistory, type Viewport } from "../desks/stage";
import { sendVideo } from "../desks/video-delivery";
import { VIDEO_TYPE } from "../desks/video/video-type";
import { FrameEditor, LAYER_NAMES, TOOL_NAMES, type Tool } from "../desks/storyboard/FrameEditor";
import {
  COMPOSITION_NAMES,
  COMPOSITIONS,
  EFFECT_NAMES,
  EFFECTS,
  FRAME_DURATION,
  FRAME_HEIGHT,
  FRAME_WIDTH,
  frameFromScene,
  frameImageName,
  ITEM_LAYERS,
  MATERIAL_NAMES,
  MATERIALS,
  MOVE_NAMES,
  moveEnd,
  moveOf,
  MOVES,
  newFrameId,
  sendFramesOneByOne,
  type CameraMove,
  type FrameItem,
  type ItemLayer,
  type Layers,
  type StoryFrame,
} from "../desks/storyboard/frames";
import { acceptMotionMessage, MOTION_ENDED, MOTION_PLAY, type MotionMessage } from "../desks/storyboard/motion";
import { FramePictures } from "../desks/storyboard/pictures";
import { DESK_PATH, loadDeskScene, loadStoryboard, NO_LIBRARY, saveDeskScene, saveStoryboard } from "../desks/storyboard/store";
import { pngBytes, storyboardZip, zipDataUrl, ZIP_NAME } from "../desks/storyboard/zip";
import { showToast } from "../desks/toast";
import { deskStore, keeper, NOT_KEPT } from "../desks/project-store";
import { DeskShell, mount } from "./DeskShell";
import { NumberField } from "../shared/number-field";
import { plainError } from "../shared/plain-errors";

const PREVIEW_NAME = "故事板预览";
const THUMB = { width: 192, height: 108 };
const TOOL_KEYS: Record<string, Tool> = { v: "select", p: "stroke", a: "arrow", r: "rect", o: "ellipse", t: "text" };
const LAYER_TOGGLES: Array<[keyof Layers, string]> = [
  ["render", "3D 画面"],
  ["drawings", "绘图与批注"],
  ["captions", "字幕"],
  ["guides", "参考线"],
];

const yieldToBrowser = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function Choice<T extends string>(props: { label: string; value: T; options: readonly T[]; names: Record<T, string>; onChange: (value: T) => void }) {
  return (
    <label className="flex items-center justify-between text-xs">
      {props.label}
      <select className="rounded bg-stone-800 px-1 py-0.5 text-xs" value={props.value} onChange={(e) => props.onChange(e.target.value as T)} aria-label={props.label}>
        {props.options.map((option) => (
          <option key={option} value={option}>
            {props.names[option]}
          </option>
        ))}
      </select>
    </label>
  );
}

/** The width of an element as it changes. */
function useWidth(): [(element: HTMLDivElement | null) => void, number] {
  const [width, setWidth] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = (element: HTMLDivElement | null) => {
    observer.current?.disconnect();
    if (!element) return;
    observer.current = new ResizeObserver(() => setWidth(Math.floor(element.clientWidth)));
    observer.current.observe(element);
    setWidth(Math.floor(element.clientWidth));
  };
  return [ref, width];
}

// The storyboard and scene of the project the window was opened for.
const store = deskStore();
const keep = keeper((reason) => showToast(NOT_KEPT + reason, "failure"));

function StoryboardTool() {
  const playerRef = useRef<HTMLIFrameElement | null>(null);
  const history = useMemo(() => new History(), []);
  const undo = useHistory(history);
  const { doc: frames, ref: framesRef, edit } = useDocument<StoryFrame[]>(() => loadStoryboard(store), history);
  const [selectedId, setSelectedId] = useState<string | null>(() => frames[0]?.id ?? null);
  const [itemId, setItemId] = useState<string | null>(null);
  const [tool, setTool] = useState<Tool>("select");
  const [layer, setLayer] = useState<ItemLayer>("drawings");
  const [color, setColor] = useState("#f43f5e");
  const [strokeWidth, setStrokeWidth] = useState(8);
  const [scrub, setScrub] = useState(0);
  const [busy, setBusy] = useState<string | null>(null);
  const [pictures, setPictures] = useState<FramePictures | null>(null);
  const [render, setRender] = useState<HTMLCanvasElement | null>(null);
  const [thumbnails, setThumbnails] = useState<Record<string, string>>({});
  const [editorBox, editorWidth] = useWidth();
  const runs = useRef({ next: 1, waiting: new Map<number, (ended: NonNullable<MotionMessage["payload"]>) => void>() });

  const index = Math.max(0, frames.findIndex((f) => f.id === selectedId));
  const frame = frames[index] ?? null;
  const item = frame?.items.find((i) => i.id === itemId) ?? null;
  const current = useRef({ frame });
  current.current = { frame };

  useEffect(() => void keep(() => saveStoryboard(frames, store)), [frames]);

  const update = (change: Partial<StoryFrame>, key?: string) => {
    const id = frame?.id;
    if (id) edit("修改分镜", (list) => list.map((f) => (f.id === id ? { ...f, ...change } : f)), key);
  };
  const updateItem = (id: string, change: Partial<FrameItem>, done: boolean) => {
    const frameId = frame?.id;
    if (!frameId) return;
    edit("调整图层内容", (list) => list.map((f) => (f.id === frameId ? { ...f, items: f.items.map((i) => (i.id === id ? { ...i, ...change } : i)) } : f)), `item-${id}`);
    if (done) history.seal();
  };

  // ---- pictures: the editor's render, and thumbnails a moment after the storyboard settles ----

  const onReady = (view: Viewport) => {
    const made = new FramePictures(view);
    setPictures(made);
    return () => {
      made.dispose();
      setPictures(null);
    };
  };

  const renderWidth = Math.max(320, Math.min(1280, editorWidth));
  useEffect(() => {
    if (!pictures || !frame || editorWidth === 0) return setRender(null);
    let current = true;
    pictures
      .render(frame, scrub, renderWidth, Math.round((renderWidth * FRAME_HEIGHT) / FRAME_WIDTH))
      .then((canvas) => current && setRender(canvas))
      .catch((error) => current && showToast(`画面渲染失败：${plainError(error)}`, "failure"));
    return () => {
      current = false;
    };
    // Only what the render shows: the scene, camera move and look, not the drawn items.
  }, [pictures, frame?.scene, frame?.from, frame?.to, frame?.material, frame?.effect, frame?.duration, scrub, renderWidth, editorWidth === 0]);

  // Editing one frame keeps the others as the same objects, so only new or changed frames are drawn again.
  const [drawn] = useState(() => new WeakMap<StoryFrame, string>());
  useEffect(() => {
    if (!pictures) return;
    let current = true;
    const timer = setTimeout(async () => {
      for (const f of frames) {
        if (!current) return;
        let image = drawn.get(f);
        if (image === undefined) {
          try {
            image = (await pictures.picture(f, THUMB.width, THUMB.height)).toDataURL("image/png");
          } catch {
            continue;
          }
          drawn.set(f, image);
        }
        if (current) setThumbnails((all) => (all[f.id] === image ? all : { ...all, [f.id]: image! }));
      }
    }, 250);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [pictures, frames, drawn]);

  // ---- the motion player ----

  // The player says when a run has ended; nothing else may speak for it.
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const message = acceptMotionMessage(event, { origin: location.origin, peer: playerRef.current?.contentWindow });
      if (message?.type !== MOTION_ENDED) return;
      const runId = message.payload?.runId ?? 0;
      runs.current.waiting.get(runId)?.(message.payload ?? {});
      runs.current.waiting.delete(runId);
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, []);

  /**
   * Plays frames in the player; resolves when the player reports the run's end, with the MP4 when the run
   * is recorded. A played run keeps real time; a recorded one takes as long as its frames take to draw.
   */
  const play = (list: StoryFrame[], record = false): Promise<Blob | null> => {
    const player = playerRef.current?.contentWindow;
    if (!player) return Promise.reject(new Error("动态预览还没准备好"));
    const runId = runs.current.next++;
    const total = list.reduce((sum, f) => sum + f.duration, 0);
    return new Promise<Blob | null>((resolve, reject) => {
      // Models load before the run starts: allow for it on top of the run's own length.
      const timer = record
        ? undefined
        : setTimeout(() => {
            runs.current.waiting.delete(runId);
            reject(new Error("动态预览没有按时结束"));
          }, (total + 30) * 1000);
      runs.current.waiting.set(runId, (ended) => {
        clearTimeout(timer);
        if (ended.error) reject(new Error(ended.error));
        else if (record && !(ended.video instanceof Blob)) reject(new Error("动态预览没有交回视频"));
        else resolve(ended.video ?? null);
      });
      const message: MotionMessage = { type: MOTION_PLAY, payload: { frames: list, runId, record } };
      player.postMessage(message, targetOrigin(location.origin));
    });
  };

  const recordPreview = async () => {
    if (frames.length === 0 || busy) return;
    setBusy("录制中…");
    try {
      const blob = await play(frames, true);
      if (!blob || blob.size === 0) throw new Error("录像里没有画面");
      const fileName = `${fileStem(frames[0].title ? `${frames[0].title}等${frames.length}格` : PREVIEW_NAME, PREVIEW_NAME)}.mp4`;
      await sendVideo({ blob, type: VIDEO_TYPE }, fileName);
    } catch (error) {
      showToast(`[墨笺导演台] 录制失败：${plainError(error)}`, "failure");
    } finally {
      setBusy(null);
    }
  };

  // ---- frames ----

  const select = (i: number) => {
    const target = framesRef.current[Math.min(framesRef.current.length - 1, Math.max(0, i))];
    if (target) setSelectedId(target.id);
    setItemId(null);
    setScrub(0);
  };

  const addFrame = () => {
    const added = frame ? { ...frame, id: newFrameId(), title: `${frame.title} 副本`, items: frame.items.map((i) => ({ ...i })) } : frameFromScene(loadDeskScene(store), "新分镜");
    edit("新建分镜", (list) => [...list.slice(0, index + 1), added, ...list.slice(index + 1)]);
    setSelectedId(added.id);
  };

  const removeFrame = () => {
    if (!frame) return;
    const rest = frames.filter((f) => f.id !== frame.id);
    edit("删除分镜", () => rest);
    setSelectedId(rest[Math.min(index, rest.length - 1)]?.id ?? null);
  };

  const moveFrame = (delta: number) => {
    const to = index + delta;
    if (!frame || to < 0 || to >= frames.length) return;
    edit("调整顺序", (list) => {
      const next = [...list];
      [next[index], next[to]] = [next[to], next[index]];
      return next;
    });
  };

  const addItem = (added: FrameItem) => {
    const frameId = frame?.id;
    if (!frameId) return;
    edit("添加图层内容", (list) => list.map((f) => (f.id === frameId ? { ...f, items: [...f.items, added] } : f)));
    setItemId(added.id);
    setTool("select");
  };

  const removeItem = () => {
    const frameId = frame?.id;
    if (!frameId || !itemId) return;
    edit("删除图层内容", (list) => list.map((f) => (f.id === frameId ? { ...f, items: f.items.filter((i) => i.id !== itemId) } : f)));
    setItemId(null);
  };

  const chooseItem = (id: string | null) => {
    setItemId(id);
    const chosen = frame?.items.find((i) => i.id === id);
    if (chosen) setLayer(chosen.layer);
  };

  // ---- delivery ----

  const png = (f: StoryFrame) => {
    if (!pictures) throw new Error("画面还没准备好");
    return pictures.png(f);
  };

  const sendAll = async () => {
    if (!hostBridgePresent()) {
      showToast(NO_LIBRARY, "failure");
      return;
    }
    if (frames.length === 0 || busy) return;
    setBusy("发送中…");
    try {
      await sendFramesOneByOne(frames, { render: png, post: (message) => postToHost(message), yieldToBrowser });
    } catch (error) {
      showToast(`[墨笺导演台] 发送失败：${errorText(error)}`, "failure");
    } finally {
      setBusy(null);
    }
  };

  const downloadZip = async () => {
    if (frames.length === 0 || busy) return;
    setBusy("打包中…");
    try {
      const zip = await storyboardZip(frames, async (f) => {
        const bytes = pngBytes(await png(f));
        await yieldToBrowser();
        return bytes;
      });
      // Inside the desktop the bridge takes the download over; the address's type names the file's.
      browserDownload(zipDataUrl(zip), ZIP_NAME);
    } catch (error) {
      showToast(`[墨笺导演台] 打包失败：${plainError(error)}`, "failure");
    } finally {
      setBusy(null);
    }
  };

  const downloadFrame = async () => {
    if (!frame) return;
    try {
      browserDownload(await png(frame), frameImageName(frame.title));
    } catch (error) {
      showToast(`[墨笺导演台] 导出失败：${plainError(error)}`, "failure");
    }
  };

  const backToDesk = () => {
    if (frame) saveDeskScene({ ...frame.scene, camera: frame.from }, store);
    location.assign(addressInThisWindow(DESK_PATH));
  };

  // Shortcuts: arrows walk the frames, Delete removes the chosen item (else the frame), Ctrl+D duplicates,
  // Space previews; V, P, A, R, O and T pick the tools.
  const keys = useRef({ select, removeFrame, removeItem, addFrame, play });
  keys.current = { select, removeFrame, removeItem, addFrame, play };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (typingIn(event.target)) return;
      const k = keys.current;
      const at = Math.max(0, framesRef.current.findIndex((f) => f.id === current.current.frame?.id));
      const key = event.key.toLowerCase();
      if (event.key === "ArrowDown" || event.key === "ArrowRight") k.select(at + 1);
      else if (event.key === "ArrowUp" || event.key === "ArrowLeft") k.select(at - 1);
      else if (event.key === "Delete" || event.key === "Backspace") (itemRef.current ? k.removeItem : k.removeFrame)();
      else if (key === "d" && (event.ctrlKey || event.metaKey)) k.addFrame();
      else if (event.key === " " && current.current.frame) void k.play([current.current.frame]).catch(() => undefined);
      else if (!event.ctrlKey && !event.metaKey && !event.altKey && TOOL_KEYS[key]) setTool(TOOL_KEYS[key]);
      else if (event.key === "Escape") setItemId(null);
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const itemRef = useRef(itemId);
  itemRef.current = itemId;

  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40 aria-pressed:bg-accent aria-pressed:text-white";

  return (
    <DeskShell heading="墨笺故事板 · 不会画，也能开拍" summary="分镜画格、构图与效果、图层、运镜预览与录制。" full>
      <aside className="flex w-56 shrink-0 flex-col gap-2 overflow-y-auto border-r border-stone-800 p-2 text-sm">
        <div className="flex flex-wrap gap-1">
          <button className={button} onClick={addFrame}>
            新建
          </button>
          <button className={button} disabled={!frame} onClick={removeFrame}>
            删除
          </button>
          <button className={button} disabled={index === 0} onClick={() => moveFrame(-1)}>
            上移
          </button>
          <button className={button} disabled={index >= frames.length - 1} onClick={() => moveFrame(1)}>
            下移
          </button>
        </div>
        {frames.length === 0 && <p className="text-xs text-stone-500">故事板是空的：在导演台里“拍成分镜”，或者新建一格。</p>}
        <ol className="flex flex-col gap-2" data-testid="frames">
          {frames.map((f, i) => (
            <li key={f.id}>
              <button
                className={`flex w-full flex-col gap-1 rounded p-1 text-left text-xs ${f.id === frame?.id ? "bg-accent/30 ring-1 ring-accent" : "hover:bg-stone-800"}`}
                onClick={() => select(i)}
              >
                {thumbnails[f.id] ? <img src={thumbnails[f.id]} alt="" className="aspect-video w-full rounded" /> : <span className="aspect-video w-full rounded bg-stone-800" />}
                <span>
                  {i + 1}. {f.title || "分镜"}
                </span>
              </button>
            </li>
          ))}
        </ol>
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex flex-wrap items-center gap-1 border-b border-stone-800 px-3 py-1 text-xs">
          {(Object.keys(TOOL_NAMES) as Tool[]).map((t) => (
            <button key={t} className={button} aria-pressed={tool === t} onClick={() => setTool(t)} data-tool={t}>
              {TOOL_NAMES[t]}
            </button>
          ))}
          <select className="rounded bg-stone-800 px-1 py-0.5" value={layer} onChange={(e) => setLayer(e.target.value as ItemLayer)} aria-label="画到图层">
            {ITEM_LAYERS.map((l) => (
              <option key={l} value={l}>
                画到：{LAYER_NAMES[l]}
              </option>
            ))}
          </select>
          <input type="color" value={color} onChange={(e) => setColor(e.target.value)} aria-label="颜色" />
          <input type="range" min={2} max={30} value={strokeWidth} onChange={(e) => setStrokeWidth(Number(e.target.value))} aria-label="线宽" className="w-20" />
          <button className={button} disabled={!undo.canUndo} title={undo.undoLabel} onClick={() => history.undo()}>
            撤销
          </button>
          <button className={button} disabled={!undo.canRedo} onClick={() => history.redo()}>
            重做
          </button>
          {busy && <span className="text-amber-300">{busy}</span>}
          <span className="ml-auto text-stone-500">{frame ? `第 ${index + 1} / ${frames.length} 格` : "没有分镜"}</span>
        </div>
        <div ref={editorBox} className="flex min-h-0 flex-1 items-start justify-center overflow-auto bg-stone-950 p-2">
          {frame && editorWidth > 0 && (
            <FrameEditor
              frame={frame}
              render={render}
              width={Math.max(320, editorWidth - 16)}
              tool={tool}
              layer={layer}
              color={color}
              strokeWidth={strokeWidth}
              selectedId={itemId}
              onSelect={chooseItem}
              onAdd={addItem}
              onChange={updateItem}
            />
          )}
        </div>
        <label className="flex items-center gap-2 border-t border-stone-800 px-3 py-2 text-xs">
          运镜位置
          <input type="range" className="flex-1" min={0} max={1} step={0.01} value={scrub} onChange={(e) => setScrub(Number(e.target.value))} disabled={!frame} />
          <span className="text-stone-500">↑↓ 切换 · Delete 删除 · Ctrl+D 复制 · 空格 预览 · V/P/A/R/O/T 工具 · Ctrl+Z 撤销</span>
        </label>
        {/* The renderer the pictures are drawn with; it is not itself looked at. */}
        <div className="pointer-events-none fixed -left-[10px] top-0 flex h-[2px] w-[2px] opacity-0" aria-hidden>
          <StageView onReady={onReady} options={{ shadows: true }} testId="storyboard-renderer" />
        </div>
      </div>
      <aside className="flex w-72 shrink-0 flex-col gap-2 overflow-y-auto border-l border-stone-800 p-3 text-sm">
        {frame && (
          <section className="flex flex-col gap-1" data-testid="frame-settings">
            <input className="rounded bg-stone-800 px-1 text-xs" value={frame.title} onChange={(e) => update({ title: e.target.value }, `title-${frame.id}`)} onBlur={() => history.seal()} aria-label="标题" placeholder="分镜" />
            <textarea className="h-14 rounded bg-stone-800 p-1 text-xs" value={frame.note} onChange={(e) => update({ note: e.target.value }, `note-${frame.id}`)} onBlur={() => history.seal()} aria-label="说明" placeholder="画面与表演说明" />
            <label className="flex items-center justify-between text-xs">
              时长（秒）
              <NumberField
                key={frame.id}
                label="时长"
                unit="秒"
                className="w-16 rounded bg-stone-800 px-1"
                {...FRAME_DURATION}
                value={frame.duration}
                onChange={(duration) => update({ duration }, `duration-${frame.id}`)}
                onDone={() => history.seal()}
              />
            </label>
            <label className="flex items-center justify-between text-xs">
              运镜
              <select
                className="rounded bg-stone-800 px-1 py-0.5 text-xs"
                value={moveOf(frame.from, frame.to) ?? ""}
                onChange={(e) => e.target.value && update({ to: moveEnd(frame.from, e.target.value as CameraMove) })}
                aria-label="运镜"
              >
                <option value="" disabled>
                  自定义
                </option>
                {MOVES.map((move) => (
                  <option key={move} value={move}>
                    {MOVE_NAMES[move]}
                  </option>
                ))}
              </select>
            </label>
            <Choice label="构图" value={frame.composition} options={COMPOSITIONS} names={COMPOSITION_NAMES} onChange={(composition) => update({ composition })} />
            <Choice label="效果" value={frame.effect} options={EFFECTS} names={EFFECT_NAMES} onChange={(effect) => update({ effect })} />
            <Choice label="材质" value={frame.material} options={MATERIALS} names={MATERIAL_NAMES} onChange={(material) => update({ material })} />
            <div className="flex flex-wrap gap-x-3 text-xs" data-testid="layers">
              图层
              {LAYER_TOGGLES.map(([key, name]) => (
                <label key={key}>
                  <input type="checkbox" checked={frame.layers[key]} onChange={(e) => update({ layers: { ...frame.layers, [key]: e.target.checked } })} /> {name}
                </label>
              ))}
            </div>
          </section>
        )}
        {item && (
          <section className="flex flex-col gap-1 rounded border border-stone-700 p-2 text-xs" data-testid="item-settings">
            <span className="text-stone-400">
              {LAYER_NAMES[item.layer]} · {TOOL_NAMES[item.kind]}
            </span>
            {item.kind === "text" && (
              <textarea className="h-14 rounded bg-stone-800 p-1" value={item.text} onChange={(e) => updateItem(item.id, { text: e.target.value }, false)} onBlur={() => history.seal()} aria-label="文字" />
            )}
            <label className="flex items-center gap-2">
              颜色
              <input type="color" value={item.color} onChange={(e) => updateItem(item.id, { color: e.target.value }, false)} onBlur={() => history.seal()} />
            </label>
            <button className={button} onClick={removeItem}>
              删除这一项
            </button>
          </section>
        )}
        <h2 className="mt-2 text-xs text-stone-400">动态预览</h2>
        <iframe ref={playerRef} title="故事板动态预览" src="/sorn/motion-player.html" className="aspect-video w-full rounded border border-stone-700" />
        <div className="flex flex-wrap gap-1">
          <button className={button} disabled={!frame} onClick={() => frame && void play([frame]).catch((error) => showToast(plainError(error), "failure"))}>
            预览本格
          </button>
          <button className={button} disabled={frames.length === 0} onClick={() => void play(frames).catch((error) => showToast(plainError(error), "failure"))}>
            预览全部
          </button>
          <button className={button} disabled={frames.length === 0 || !!busy} onClick={() => void recordPreview()}>
            录制预览 MP4
          </button>
        </div>
        <h2 className="mt-2 text-xs text-stone-400">交付</h2>
        <button className={button} disabled={frames.length === 0 || !!busy || !pictures} onClick={() => void sendAll()} data-testid="send-frames">
          全部分镜发到素材库
        </button>
        <button className={button} disabled={frames.length === 0 || !!busy || !pictures} onClick={() => void downloadZip()} data-testid="download-zip">
          全部分镜打包 ZIP
        </button>
        <button className={button} disabled={!frame || !pictures} onClick={() => void downloadFrame()}>
          下载本格 PNG
        </button>
        <button className={`${button} mt-auto`} onClick={backToDesk} data-testid="back-to-desk">
          ← 回到导演台
        </button>
      </aside>
    </DeskShell>
  );
}

mount(<StoryboardTool />);
installHostBridge("sorn");
