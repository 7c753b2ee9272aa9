// The pose studio's editor: people as eighteen draggable points on the picture, a reference picture to
// trace over, saved poses, OpenPose import and an extra prompt. Inside the main application it loads the
// node's pose and hands back the applied one; on its own it hides apply and cancel.

import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { postToHost } from "../messages";
import { browserDownload } from "../recorder";
import { studioFileChooser } from "./file-chooser";
import { drawPeople, renderPoseReference } from "./render";
import {
  centreForPerson,
  clampSide,
  mirrored,
  newEditorState,
  parseEditorState,
  peopleFromOpenPose,
  pointNear,
  standingPerson,
  type EditorState,
  type Person,
} from "./skeleton";
import { createStudioLink } from "./studio-link";

const SIZES: Array<[number, number]> = [
  [512, 768],
  [768, 512],
  [768, 768],
  [576, 1024],
  [1024, 576],
  [1024, 1024],
];

const SAVED_POSES_KEY = "tarnis.pose-studio.poses.v1";

interface SavedPose {
  name: string;
  editor: EditorState;
}

function readSavedPoses(): SavedPose[] {
  try {
    const list = JSON.parse(localStorage.getItem(SAVED_POSES_KEY) ?? "[]");
    if (!Array.isArray(list)) return [];
    return list.flatMap((entry): SavedPose[] => {
      const editor = parseEditorState(entry?.editor);
      return typeof entry?.name === "string" && editor ? [{ name: entry.name, editor }] : [];
    });
  } catch {
    return [];
  }
}

interface Reference {
  name: string;
  url: string;
}

type Drag = { person: number; point: number } | { person: number; point: null; last: [number, number] };

const button = "rounded bg-stone-700 px-2 py-1 text-xs text-stone-100 hover:bg-stone-600 disabled:opacity-50";
const primary = "rounded bg-accent px-3 py-1 text-sm text-white hover:brightness-110";
const field = "w-full rounded bg-stone-800 px-2 py-1 text-sm outline-none focus:ring-1 focus:ring-accent";

export function PoseEditor({ embedded }: { embedded: boolean }) {
  const [state, setState] = useState<EditorState>(newEditorState);
  const [selected, setSelected] = useState(0);
  const [extraPrompt, setExtraPrompt] = useState("");
  const [imageCount, setImageCount] = useState<number | null>(null);
  const [loaded, setLoaded] = useState(!embedded);
  const [references, setReferences] = useState<Reference[]>([]);
  const [backdrop, setBackdrop] = useState<HTMLImageElement | null>(null);
  const [saved, setSaved] = useState<SavedPose[]>(readSavedPoses);
  const [saveName, setSaveName] = useState("");
  const [importText, setImportText] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const drag = useRef<Drag | null>(null);

  const link = useMemo(
    () =>
      createStudioLink(
        { origin: location.origin, parent: window.parent },
        {
          post: (message) => postToHost(message),
          onLoad: (load) => {
            const editor = parseEditorState(load.pose);
            if (editor) setState(editor);
            setSelected(0);
            setExtraPrompt(load.extraPrompt);
            setImageCount(load.imageCount);
            setLoaded(true);
          },
        },
      ),
    [],
  );

  useEffect(() => {
    const listen = (event: MessageEvent) => link.onMessage({ origin: event.origin, source: event.source, data: event.data });
    window.addEventListener("message", listen);
    if (embedded) link.ready();
    return () => window.removeEventListener("message", listen);
  }, [link, embedded]);

  // The references' object addresses live as long as the list that holds them.
  useEffect(() => () => references.forEach((reference) => URL.revokeObjectURL(reference.url)), [references]);

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext("2d");
    if (!canvas || !context) return;
    context.fillStyle = "#000";
    context.fillRect(0, 0, state.width, state.height);
    if (backdrop) {
      // The reference fills the picture as a cover, dimmed under the limbs.
      const cover = Math.max(state.width / backdrop.naturalWidth, state.height / backdrop.naturalHeight);
      const w = backdrop.naturalWidth * cover;
      const h = backdrop.naturalHeight * cover;
      context.globalAlpha = 0.45;
      context.drawImage(backdrop, (state.width - w) / 2, (state.height - h) / 2, w, h);
      context.globalAlpha = 1;
    }
    drawPeople(context, state.people, state.width, state.height, { scale: Math.max(state.width, state.height) / 768, selected });
  }, [state, selected, backdrop]);

  const setPeople = useCallback((change: (people: Person[]) => Person[]) => setState((s) => ({ ...s, people: change(s.people) })), []);

  const pictureAt = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return {
      x: ((event.clientX - rect.left) / rect.width) * state.width,
      y: ((event.clientY - rect.top) / rect.height) * state.height,
      perPixel: state.width / rect.width,
    };
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const { x, y, perPixel } = pictureAt(event);
    const hit = pointNear(state.people, x, y, state, 14 * perPixel);
    if (hit) {
      drag.current = hit;
      setSelected(hit.person);
    } else if (state.people[selected]) {
      // Off every point: the selected person moves as a whole.
      drag.current = { person: selected, point: null, last: [x / state.width, y / state.height] };
    } else return;
    event.currentTarget.setPointerCapture(event.pointerId);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const current = drag.current;
    if (!current) return;
    const { x, y } = pictureAt(event);
    const fx = Math.min(1, Math.max(0, x / state.width));
    const fy = Math.min(1, Math.max(0, y / state.height));
    if (current.point !== null) {
      setPeople((people) =>
        people.map((person, p) =>
          p !== current.person ? person : { keypoints: person.keypoints.map((point, k) => (k === current.point ? ([fx, fy] as const) : point)) },
        ),
      );
      return;
    }
    const [dx, dy] = [fx - current.last[0], fy - current.last[1]];
    current.last = [fx, fy];
    setPeople((people) =>
      people.map((person, p) =>
        p !== current.person ? person : { keypoints: person.keypoints.map((point) => (point ? ([point[0] + dx, point[1] + dy] as const) : null)) },
      ),
    );
  };

  const endDrag = () => {
    drag.current = null;
  };

  const addPerson = () => {
    setPeople((people) => [...people, standingPerson(centreForPerson(people.length))]);
    setSelected(state.people.length);
  };

  const removePerson = () => {
    setPeople((people) => people.filter((_, p) => p !== selected));
    setSelected(0);
  };

  const chooseReferences = (directory: boolean) =>
    studioFileChooser()((files) => {
      if (files.length === 0) return;
      const chosen = files.map((file) => ({ name: file.name, url: URL.createObjectURL(file) }));
      setReferences(chosen);
      showBackdrop(chosen[0].url);
    }, { directory });

  const showBackdrop = (url: string | null) => {
    if (!url) {
      setBackdrop(null);
      return;
    }
    const image = new Image();
    image.onload = () => setBackdrop(image);
    image.onerror = () => setProblem("参考图无法打开");
    image.src = url;
  };

  const importOpenPose = () => {
    try {
      const people = peopleFromOpenPose(importText ?? "", state);
      setState((s) => ({ ...s, people }));
      setSelected(0);
      setImportText(null);
      setProblem(null);
    } catch (error) {
      setProblem(`导入失败：${error instanceof Error ? error.message : String(error)}`);
    }
  };

  const savePose = () => {
    const name = saveName.trim() || `姿势 ${saved.length + 1}`;
    const next = [...saved.filter((pose) => pose.name !== name), { name, editor: state }];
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

  const download = () => browserDownload(renderPoseReference(state.people, state.width, state.height), "pose.png");

  const apply = () =>
    link.apply({
      editor: state,
      poseReference: renderPoseReference(state.people, state.width, state.height),
      personCount: state.people.length,
      poseImageWidth: state.width,
      poseImageHeight: state.height,
      extraPrompt,
    });

  const sizeKey = `${state.width}x${state.height}`;
  const sizes = SIZES.some(([w, h]) => `${w}x${h}` === sizeKey) ? SIZES : [[state.width, state.height] as [number, number], ...SIZES];

  return (
    <div className="flex min-h-0 flex-1" data-testid="pose-editor" data-loaded={loaded ? "true" : "false"}>
      <div className="flex min-w-0 flex-1 items-center justify-center bg-stone-950 p-4">
        <canvas
          ref={canvasRef}
          width={state.width}
          height={state.height}
          className="max-h-full max-w-full touch-none rounded shadow-lg ring-1 ring-stone-700"
          style={{ aspectRatio: `${state.width} / ${state.height}` }}
          data-testid="pose-canvas"
          data-people={state.people.length}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
        />
      </div>
      <aside className="flex w-72 flex-col gap-3 overflow-y-auto border-l border-stone-800 bg-stone-900 p-3 text-sm">
        <section className="flex flex-col gap-2">
          <h2 className="text-xs font-semibold text-stone-400">人物（{state.people.length}）</h2>
          <div className="flex flex-wrap gap-1">
            {state.people.map((_, p) => (
              <button
                key={p}
                type="button"
                className={`${button} ${p === selected ? "ring-1 ring-accent" : ""}`}
                onClick={() => setSelected(p)}
              >
                人物 {p + 1}
              </button>
            ))}
          </div>
          <div className="flex flex-wrap gap-1">
            <button type="button" className={button} onClick={addPerson}>
              添加人物
            </button>
            <button type="button" className={button} disabled={!state.people[selected]} onClick={removePerson}>
              删除人物
            </button>
            <button
              type="button"
              className={button}
              disabled={!state.people[selected]}
              onClick={() => setPeople((people) => people.map((person, p) => (p === selected ? mirrored(person) : person)))}
            >
              镜像
            </button>
            <button
              type="button"
              className={button}
              disabled={!state.people[selected]}
              onClick={() => setPeople((people) => people.map((person, p) => (p === selected ? standingPerson(person.keypoints[1]?.[0] ?? 0.5) : person)))}
            >
              站姿复位
            </button>
          </div>
        </section>

        <section className="flex flex-col gap-2">
          <h2 className="text-xs font-semibold text-stone-400">画面尺寸</h2>
          <select
            className={field}
            aria-label="画面尺寸"
            value={sizeKey}
            onChange={(event) => {
              const [w, h] = event.target.value.split("x").map(Number);
              setState((s) => ({ ...s, width: clampSide(w), height: clampSide(h) }));
            }}
          >
            {sizes.map(([w, h]) => (
              <option key={`${w}x${h}`} value={`${w}x${h}`}>
                {w} × {h}
              </option>
            ))}
          </select>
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
              <button type="button" className={button} onClick={() => showBackdrop(null)}>
                隐藏参考图
              </button>
            )}
          </div>
          {references.length > 0 && (
            <ul className="flex max-h-32 flex-col gap-1 overflow-y-auto text-xs" data-testid="pose-references">
              {references.map((reference) => (
                <li key={reference.url}>
                  <button type="button" className="truncate text-left text-stone-300 hover:text-white" onClick={() => showBackdrop(reference.url)}>
                    {reference.name}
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
                onClick={() => {
                  setState(pose.editor);
                  setSelected(0);
                }}
              >
                {pose.name}
              </button>
              <button type="button" className="text-stone-500 hover:text-red-400" aria-label={`删除 ${pose.name}`} onClick={() => deletePose(pose.name)}>
                ×
              </button>
            </div>
          ))}
          {importText === null ? (
            <button type="button" className={button} onClick={() => setImportText("")}>
              导入 OpenPose
            </button>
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
                <button type="button" className={button} onClick={importOpenPose}>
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
          <textarea
            className={`${field} h-20 resize-none`}
            aria-label="附加提示词"
            value={extraPrompt}
            onChange={(e) => setExtraPrompt(e.target.value)}
          />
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
              <button type="button" className={primary} disabled={!loaded} onClick={apply}>
                应用
              </button>
            </>
          )}
        </div>
      </aside>
    </div>
  );
}
