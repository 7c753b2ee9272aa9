import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../api/page-api";
import { DEFAULT_ENVIRONMENT } from "../desks/block-world";
import { fileStem } from "../desks/file-names";
import { typingIn } from "../desks/held-keys";
import { hostBridgePresent, installHostBridge } from "../desks/host-bridge-page";
import { MP4_UNSUPPORTED_HINT, STORYBOARD_MP4_TYPES } from "../desks/media";
import { postToHost, targetOrigin, VIDEO_SENT } from "../desks/messages";
import { blobToDataUrl, browserDownload, startTake } from "../desks/recorder";
import { SceneCanvas } from "../desks/SceneCanvas";
import { frameImage, storyFramePicture } from "../desks/storyboard/draw";
import {
  clampDuration,
  COMPOSITION_NAMES,
  COMPOSITIONS,
  EFFECT_NAMES,
  EFFECTS,
  frameFromScene,
  frameImageName,
  MATERIAL_NAMES,
  MATERIALS,
  MOVE_NAMES,
  moveEnd,
  MOVES,
  mp4ForDelivery,
  newFrameId,
  sendFramesOneByOne,
  type CameraMove,
  type StoryFrame,
} from "../desks/storyboard/frames";
import { acceptMotionMessage, MOTION_ENDED, MOTION_PLAY, type MotionMessage } from "../desks/storyboard/motion";
import { DESK_PATH, loadDeskScene, loadStoryboard, NO_LIBRARY, saveDeskScene, saveStoryboard } from "../desks/storyboard/store";
import { showToast } from "../desks/toast";
import { DeskShell, mount } from "./DeskShell";

const PREVIEW_NAME = "故事板预览";
const EMPTY_ENVIRONMENT = { ...DEFAULT_ENVIRONMENT, sky: "studio" } as const;

const yieldToBrowser = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function Choice<T extends string>(props: { label: string; value: T; options: readonly T[]; names: Record<T, string>; onChange: (value: T) => void }) {
  return (
    <label className="flex items-center justify-between text-xs">
      {props.label}
      <select className="rounded bg-stone-800 px-1 py-0.5 text-xs" value={props.value} onChange={(e) => props.onChange(e.target.value as T)}>
        {props.options.map((option) => (
          <option key={option} value={option}>
            {props.names[option]}
          </option>
        ))}
      </select>
    </label>
  );
}

function StoryboardTool() {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const playerRef = useRef<HTMLIFrameElement | null>(null);
  const [frames, setFrames] = useState<StoryFrame[]>(() => loadStoryboard());
  const [selectedId, setSelectedId] = useState<string | null>(() => frames[0]?.id ?? null);
  const [scrub, setScrub] = useState(0);
  const [busy, setBusy] = useState<string | null>(null);
  const runs = useRef({ next: 1, waiting: new Map<number, () => void>() });

  const index = Math.max(0, frames.findIndex((f) => f.id === selectedId));
  const frame = frames[index] ?? null;
  const current = useRef({ frame, scrub });
  current.current = { frame, scrub };

  useEffect(() => saveStoryboard(frames), [frames]);

  // Editing one frame keeps the others as the same objects, so only new or changed frames are drawn and
  // PNG-encoded again.
  const [drawn] = useState(() => new WeakMap<StoryFrame, string>());
  const thumbnails = useMemo(
    () =>
      new Map(
        frames.map((f) => {
          let image = drawn.get(f);
          if (image === undefined) drawn.set(f, (image = frameImage(f, 192, 108)));
          return [f.id, image];
        }),
      ),
    [drawn, frames],
  );

  // An empty storyboard shows the desk's camera over a bare studio floor; the desk's scene cannot change
  // while this page is open, so it is read once rather than on every animation frame.
  const [emptyPicture] = useState(() => ({ boxes: [], view: loadDeskScene().camera, environment: EMPTY_ENVIRONMENT }));

  // The player says when a run has ended; nothing else may speak for it.
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const message = acceptMotionMessage(event, { origin: location.origin, peer: playerRef.current?.contentWindow });
      if (message?.type !== MOTION_ENDED) return;
      const runId = message.payload?.runId ?? 0;
      runs.current.waiting.get(runId)?.();
      runs.current.waiting.delete(runId);
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, []);

  const update = (change: Partial<StoryFrame>) => {
    if (!frame) return;
    setFrames((list) => list.map((f) => (f.id === frame.id ? { ...f, ...change } : f)));
  };

  const select = (i: number) => {
    const target = frames[Math.min(frames.length - 1, Math.max(0, i))];
    if (target) setSelectedId(target.id);
    setScrub(0);
  };

  const addFrame = () => {
    const added = frame ? { ...frame, id: newFrameId(), title: `${frame.title} 副本` } : frameFromScene(loadDeskScene(), "新分镜");
    setFrames((list) => [...list.slice(0, index + 1), added, ...list.slice(index + 1)]);
    setSelectedId(added.id);
  };

  const removeFrame = () => {
    if (!frame) return;
    const rest = frames.filter((f) => f.id !== frame.id);
    setFrames(rest);
    setSelectedId(rest[Math.min(index, rest.length - 1)]?.id ?? null);
  };

  const moveFrame = (delta: number) => {
    const to = index + delta;
    if (!frame || to < 0 || to >= frames.length) return;
    const list = [...frames];
    [list[index], list[to]] = [list[to], list[index]];
    setFrames(list);
  };

  /** Plays frames in the player; resolves when the player reports the run's end. */
  const play = (list: StoryFrame[]): Promise<void> => {
    const player = playerRef.current?.contentWindow;
    if (!player) return Promise.reject(new Error("动态预览还没准备好"));
    const runId = runs.current.next++;
    const total = list.reduce((sum, f) => sum + f.duration, 0);
    return new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => {
        runs.current.waiting.delete(runId);
        reject(new Error("动态预览没有按时结束"));
      }, (total + 10) * 1000);
      runs.current.waiting.set(runId, () => {
        clearTimeout(timer);
        resolve();
      });
      const message: MotionMessage = { type: MOTION_PLAY, payload: { frames: list, runId } };
      player.postMessage(message, targetOrigin(location.origin));
    });
  };

  const recordPreview = async () => {
    const canvas = playerRef.current?.contentDocument?.querySelector("canvas");
    if (!canvas || frames.length === 0 || busy) return;
    const take = startTake(canvas, STORYBOARD_MP4_TYPES);
    if (!take) {
      showToast(MP4_UNSUPPORTED_HINT, "failure");
      return;
    }
    setBusy("录制中…");
    try {
      await play(frames);
      const blob = await take.stop();
      const mimeType = mp4ForDelivery(blob.type, take.mimeType);
      const dataUrl = await blobToDataUrl(blob);
      const fileName = `${fileStem(frames[0].title ? `${frames[0].title}等${frames.length}格` : PREVIEW_NAME, PREVIEW_NAME)}.mp4`;
      if (hostBridgePresent()) postToHost({ type: VIDEO_SENT, payload: { dataUrl, fileName, mimeType } });
      else browserDownload(dataUrl, fileName);
    } catch (error) {
      await take.stop().catch(() => undefined);
      showToast(`[墨笺导演台] 录制失败：${errorText(error)}`, "failure");
    } finally {
      setBusy(null);
    }
  };

  const sendAll = async () => {
    if (!hostBridgePresent()) {
      showToast(NO_LIBRARY, "failure");
      return;
    }
    if (frames.length === 0 || busy) return;
    setBusy("发送中…");
    try {
      await sendFramesOneByOne(frames, { render: (f) => frameImage(f), post: (message) => postToHost(message), yieldToBrowser });
    } finally {
      setBusy(null);
    }
  };

  const backToDesk = () => {
    if (frame) saveDeskScene({ ...frame.scene, camera: frame.from });
    location.assign(DESK_PATH);
  };

  // Shortcuts: arrows walk the frames, Delete removes, Ctrl+D duplicates, Space previews.
  const keys = useRef({ select, removeFrame, addFrame, play });
  keys.current = { select, removeFrame, addFrame, play };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (typingIn(event.target)) return;
      const k = keys.current;
      const at = Math.max(0, frames.findIndex((f) => f.id === current.current.frame?.id));
      if (event.key === "ArrowDown" || event.key === "ArrowRight") k.select(at + 1);
      else if (event.key === "ArrowUp" || event.key === "ArrowLeft") k.select(at - 1);
      else if (event.key === "Delete") k.removeFrame();
      else if (event.key.toLowerCase() === "d" && (event.ctrlKey || event.metaKey)) k.addFrame();
      else if (event.key === " " && current.current.frame) void k.play([current.current.frame]).catch(() => undefined);
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [frames]);

  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40";

  return (
    <DeskShell heading="墨笺故事板 · 不会画，也能开拍" summary="分镜画格、构图与效果、运镜预览与录制。" full>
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
                <img src={thumbnails.get(f.id)} alt="" className="w-full rounded" />
                <span>
                  {i + 1}. {f.title || "分镜"}
                </span>
              </button>
            </li>
          ))}
        </ol>
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex items-center gap-2 border-b border-stone-800 px-3 py-1 text-xs">
          <span>{frame ? `第 ${index + 1} / ${frames.length} 格` : "没有分镜"}</span>
          {busy && <span className="text-amber-300">{busy}</span>}
          <span className="ml-auto text-stone-500">↑↓ 切换 · Delete 删除 · Ctrl+D 复制 · 空格 预览</span>
        </div>
        <SceneCanvas
          canvasRef={canvasRef}
          testId="storyboard-canvas"
          frame={() => {
            const { frame: shown, scrub: f } = current.current;
            return shown ? storyFramePicture(shown, f, true) : emptyPicture;
          }}
        />
        <label className="flex items-center gap-2 border-t border-stone-800 px-3 py-2 text-xs">
          运镜位置
          <input type="range" className="flex-1" min={0} max={1} step={0.01} value={scrub} onChange={(e) => setScrub(Number(e.target.value))} disabled={!frame} />
        </label>
      </div>
      <aside className="flex w-72 shrink-0 flex-col gap-2 overflow-y-auto border-l border-stone-800 p-3 text-sm">
        {frame && (
          <section className="flex flex-col gap-1" data-testid="frame-settings">
            <input className="rounded bg-stone-800 px-1 text-xs" value={frame.title} onChange={(e) => update({ title: e.target.value })} aria-label="标题" placeholder="分镜" />
            <textarea className="h-14 rounded bg-stone-800 p-1 text-xs" value={frame.note} onChange={(e) => update({ note: e.target.value })} aria-label="说明" placeholder="画面与表演说明" />
            <label className="flex items-center justify-between text-xs">
              时长（秒）
              <input
                type="number"
                className="w-16 rounded bg-stone-800 px-1"
                min={0.5}
                max={20}
                step={0.5}
                value={frame.duration}
                onChange={(e) => update({ duration: clampDuration(Number(e.target.value) || 3) })}
              />
            </label>
            <label className="flex items-center justify-between text-xs">
              运镜
              <select className="rounded bg-stone-800 px-1 py-0.5 text-xs" defaultValue="" onChange={(e) => e.target.value && update({ to: moveEnd(frame.from, e.target.value as CameraMove) })}>
                <option value="" disabled>
                  选择…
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
            <div className="flex gap-3 text-xs">
              图层
              <label>
                <input type="checkbox" checked={frame.layers.guides} onChange={(e) => update({ layers: { ...frame.layers, guides: e.target.checked } })} /> 参考线
              </label>
              <label>
                <input type="checkbox" checked={frame.layers.caption} onChange={(e) => update({ layers: { ...frame.layers, caption: e.target.checked } })} /> 字幕
              </label>
            </div>
          </section>
        )}
        <h2 className="mt-2 text-xs text-stone-400">动态预览</h2>
        <iframe ref={playerRef} title="故事板动态预览" src="/sorn/motion-player.html" className="aspect-video w-full rounded border border-stone-700" />
        <div className="flex flex-wrap gap-1">
          <button className={button} disabled={!frame} onClick={() => frame && void play([frame]).catch((error) => showToast(errorText(error), "failure"))}>
            预览本格
          </button>
          <button className={button} disabled={frames.length === 0} onClick={() => void play(frames).catch((error) => showToast(errorText(error), "failure"))}>
            预览全部
          </button>
          <button className={button} disabled={frames.length === 0 || !!busy} onClick={() => void recordPreview()}>
            录制预览 MP4
          </button>
        </div>
        <h2 className="mt-2 text-xs text-stone-400">交付</h2>
        <button className={button} disabled={frames.length === 0 || !!busy} onClick={() => void sendAll()} data-testid="send-frames">
          全部分镜发到素材库
        </button>
        <button className={button} disabled={!frame} onClick={() => frame && browserDownload(frameImage(frame), frameImageName(frame.title))}>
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
