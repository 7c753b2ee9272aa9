// The master desk's stages and their scenes: chosen, renamed, added and deleted by hand, and a stage
// generated from a description.

import type { DeskScene, Stage } from "./desk6-stage";
import { NameField } from "./name-field";

interface Props {
  stages: Stage[];
  openStageId: string;
  openSceneId: string;
  onChoose: (stage: Stage, scene: DeskScene) => void;
  onRenameStage: (id: string, name: string) => void;
  onDeleteStage: (id: string) => void;
  onDeleteScene: (stage: Stage, id: string) => void;
  onAddScene: () => void;
  onAddStage: () => void;
  prompt: string;
  onPrompt: (text: string) => void;
  canGenerate: boolean;
  onGenerate: () => void;
}

export const BUTTON = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40 aria-pressed:bg-accent";
const small = "rounded px-1 text-xs text-stone-400 hover:bg-stone-800 hover:text-white";

export function Desk6StagesPanel({
  stages,
  openStageId,
  openSceneId,
  onChoose,
  onRenameStage,
  onDeleteStage,
  onDeleteScene,
  onAddScene,
  onAddStage,
  prompt,
  onPrompt,
  canGenerate,
  onGenerate,
}: Props) {
  const button = BUTTON;
  return (
  <aside className="flex w-60 shrink-0 flex-col gap-2 overflow-y-auto border-r border-stone-800 p-3 text-sm" data-testid="stages">
    {stages.map((s) => (
      <section key={s.id} className="flex flex-col gap-0.5">
        <div className="flex items-center gap-1">
          <NameField value={s.name} label="stage name" onCommit={(name) => onRenameStage(s.id, name)} />
          <button className={small} title="删除舞台" onClick={() => onDeleteStage(s.id)}>
            ✕
          </button>
        </div>
        {s.scenes.map((sc) => (
          <div key={sc.id} className="flex items-center gap-1 pl-2">
            <button
              className={`min-w-0 flex-1 truncate rounded px-2 py-0.5 text-left text-xs ${sc.id === openSceneId ? "bg-accent text-white" : "hover:bg-stone-800"}`}
              onClick={() => onChoose(s, sc)}
            >
              {sc.name}
            </button>
            <button className={small} title="删除场景" onClick={() => onDeleteScene(s, sc.id)}>
              ✕
            </button>
          </div>
        ))}
        {s.id === openStageId && (
          <button className={`${small} self-start pl-2`} onClick={onAddScene}>
            ＋ 场景
          </button>
        )}
      </section>
    ))}
    <button className={button} onClick={onAddStage}>
      ＋ 新舞台
    </button>
    <div className="mt-auto flex flex-col gap-1">
      <textarea className="h-16 rounded bg-stone-800 p-1 text-xs" value={prompt} placeholder="描述要生成的舞台" onChange={(e) => onPrompt(e.target.value)} />
      <button className={button} disabled={!canGenerate} onClick={onGenerate}>
        AI 生成舞台
      </button>
    </div>
  </aside>
  );
}
