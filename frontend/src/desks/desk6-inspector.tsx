// The master desk's right-hand panel: actors and cameras added, the selected one's name, look, field of
// view and removal, and the exports of the open scene and stage.

import { hasGlobalApi } from "../api/page-api";
import { BUTTON } from "./desk6-stages-panel";
import { cameraWithFov } from "./desk6-edits";
import { FIGURES, cameraViewAt, type Actor, type CameraShot } from "./desk6-stage";
import { NameField } from "./name-field";

const FIGURE_NAMES: Record<string, string> = { "mannequin-tall": "高个人偶", "mannequin-slim": "纤细人偶" };

interface Props {
  /** The playhead, for the field of view shown and keyed. */
  time: number;
  actor?: Actor;
  shot?: CameraShot;
  busy: boolean;
  onAddActor: () => void;
  onAddCamera: () => void;
  onUpdateActor: (label: string, change: Partial<Pick<Actor, "name" | "color" | "figure">>) => void;
  /** `key` makes the steps of one slider drag one undoable step, sealed by `onSeal`. */
  onUpdateShot: (label: string, change: (shot: CameraShot) => CameraShot, key?: string) => void;
  onSeal: () => void;
  onPreview: (cameraId: string) => void;
  onDelete: () => void;
  onExportShots: () => void;
  onSendStills: () => void;
  onSaveStill: () => void;
  onExportStage: () => void;
  onImportStage: (file: File | undefined) => void;
}

export function Desk6Inspector({
  time,
  actor,
  shot,
  busy,
  onAddActor,
  onAddCamera,
  onUpdateActor,
  onUpdateShot,
  onSeal,
  onPreview,
  onDelete,
  onExportShots,
  onSendStills,
  onSaveStill,
  onExportStage,
  onImportStage,
}: Props) {
  const button = BUTTON;
  return (
  <aside className="flex w-56 shrink-0 flex-col gap-2 overflow-y-auto border-l border-stone-800 p-3 text-sm">
    <h2 className="text-xs text-stone-400">演员与机位</h2>
    <div className="flex gap-1">
      <button className={button} onClick={onAddActor}>
        ＋ 演员
      </button>
      <button className={button} onClick={onAddCamera} title="从当前视角新建机位">
        ＋ 机位
      </button>
    </div>
    {actor && (
      <section className="flex flex-col gap-1 rounded border border-stone-800 p-2" data-testid="actor-panel">
        <NameField value={actor.name} label="actor name" onCommit={(name) => onUpdateActor("重命名演员", { name })} />
        <label className="flex items-center gap-2 text-xs text-stone-400">
          颜色
          <input type="color" value={actor.color} onChange={(e) => onUpdateActor("演员颜色", { color: e.target.value })} />
        </label>
        <select className="rounded bg-stone-800 px-1 text-xs" value={actor.figure} onChange={(e) => onUpdateActor("换人偶", { figure: e.target.value })} aria-label="figure">
          {FIGURES.map((f) => (
            <option key={f} value={f}>
              {FIGURE_NAMES[f] ?? f}
            </option>
          ))}
        </select>
        <p className="text-xs text-stone-500">拖动小人移动或转向，会在播放头处记下关键帧；{actor.keys.length} 个关键帧。</p>
        <button className={button} onClick={onDelete}>
          删除演员
        </button>
      </section>
    )}
    {shot && (
      <section className="flex flex-col gap-1 rounded border border-stone-800 p-2" data-testid="camera-panel">
        <NameField value={shot.name} label="camera name" onCommit={(name) => onUpdateShot("重命名机位", (c) => ({ ...c, name }))} />
        <label className="flex items-center gap-2 text-xs text-stone-400">
          视野
          <input
            type="range"
            min={15}
            max={90}
            value={Math.round(cameraViewAt(shot, time).fovDeg)}
            onChange={(e) =>
              onUpdateShot("视野", (c) => cameraWithFov(c, time, Number(e.target.value)), `fov-${shot.id}`)
            }
            onPointerUp={onSeal}
          />
        </label>
        <p className="text-xs text-stone-500">“在此刻设关键帧”取当前编辑视角；拖动机位移动它；{shot.keys.length} 个关键帧。</p>
        <button className={button} onClick={() => onPreview(shot.id)}>
          预览此机位
        </button>
        <button className={button} onClick={onDelete}>
          删除机位
        </button>
      </section>
    )}
    <h2 className="mt-2 text-xs text-stone-400">导出</h2>
    <button className={button} disabled={busy} onClick={onExportShots}>
      批量导出镜头 MP4
    </button>
    <button className={button} onClick={onSendStills}>
      镜头截图发到素材库
    </button>
    <button className={button} disabled={!hasGlobalApi()} onClick={onSaveStill}>
      画面存到下载
    </button>
    <button className={button} onClick={onExportStage}>
      导出舞台 JSON
    </button>
    <label className={`${button} cursor-pointer`}>
      导入舞台 JSON
      <input type="file" accept=".json,application/json" className="hidden" onChange={(e) => onImportStage(e.target.files?.[0])} />
    </label>
  </aside>
  );
}
