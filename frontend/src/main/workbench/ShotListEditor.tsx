// An ordered shot list being edited: each shot's name and description, shots added, removed and moved
// up or down, and the mode's default list to start again from.

import type { ShotOutline } from "./modes";
import { smallButton } from "./fields";
import { useWorkbenchText } from "./texts";

const inputClass = "w-full rounded bg-stone-800 px-2 py-1 text-sm text-stone-100 outline-none focus:ring-1 focus:ring-accent";

/** The list with the shot at `index` moved by `step` (within the list). */
export function moved<T>(list: T[], index: number, step: -1 | 1): T[] {
  const to = index + step;
  if (to < 0 || to >= list.length) return list;
  const next = [...list];
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}

export function ShotListEditor<S extends ShotOutline>({
  shots,
  onChange,
  newShot,
  defaults,
}: {
  shots: S[];
  onChange: (shots: S[]) => void;
  newShot: () => S;
  /** The mode's default list, offered to start again from; none where it would drop made pictures. */
  defaults?: () => S[];
}) {
  const t = useWorkbenchText();
  const edit = (index: number, patch: Partial<ShotOutline>) => onChange(shots.map((shot, i) => (i === index ? { ...shot, ...patch } : shot)));
  return (
    <div data-testid="shot-list-editor">
      <ol className="space-y-2">
        {shots.map((shot, index) => (
          <li key={shot.id} className="rounded border border-stone-800 p-2" data-shot-row={index}>
            <div className="flex items-center gap-2">
              <span className="w-5 shrink-0 text-xs text-stone-500">{index + 1}</span>
              <input className={inputClass} aria-label={t("shotName")} placeholder={t("shotName")} value={shot.name} onChange={(e) => edit(index, { name: e.target.value })} />
              <button type="button" className={smallButton} disabled={index === 0} onClick={() => onChange(moved(shots, index, -1))} aria-label={t("moveUp")} title={t("moveUp")}>
                ↑
              </button>
              <button
                type="button"
                className={smallButton}
                disabled={index === shots.length - 1}
                onClick={() => onChange(moved(shots, index, 1))}
                aria-label={t("moveDown")}
                title={t("moveDown")}
              >
                ↓
              </button>
              <button type="button" className={smallButton} onClick={() => onChange(shots.filter((_, i) => i !== index))} aria-label={t("removeShot")} title={t("removeShot")}>
                ×
              </button>
            </div>
            <textarea
              className={`${inputClass} mt-1 resize-y`}
              rows={2}
              aria-label={t("shotDescription")}
              placeholder={t("shotDescription")}
              value={shot.description}
              onChange={(e) => edit(index, { description: e.target.value })}
            />
          </li>
        ))}
      </ol>
      <div className="mt-2 flex gap-2">
        <button type="button" className={smallButton} onClick={() => onChange([...shots, newShot()])}>
          {t("addShot")}
        </button>
        {defaults && (
          <button type="button" className={smallButton} onClick={() => onChange(defaults())}>
            {t("resetShots")}
          </button>
        )}
      </div>
    </div>
  );
}
