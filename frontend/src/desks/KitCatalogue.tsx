// A desk's catalogue of the model kit: the models by category, each with its thumbnail (drawn one at a
// time on the desk's own renderer, the category on show first); choosing one arms placement, and the
// next click on the stage puts it there.

import { useCallback, useEffect, useRef, useState } from "react";
import type { Object3D } from "three";
import { KIT_CATEGORIES, KIT_CATEGORY_NAMES, loadKitManifest, thumbnailOf, type KitCategory, type Viewport } from "./stage";
import { showToast } from "./toast";
import { plainError } from "../shared/plain-errors";

export interface CatalogueEntry {
  /** "kit" for the kit's models; the desk's own sources otherwise (imported models, splat scenes). */
  source: string;
  ref: string;
  name: string;
  /** A kit category, or "imports" for the user's own files. */
  group: KitCategory | "imports";
  /** Kilobytes, for imported files. */
  sizeKb?: number;
}

export const entryKey = (entry: Pick<CatalogueEntry, "source" | "ref">) => `${entry.source}:${entry.ref}`;

/** The kit's models as catalogue entries (mannequins too when `people`). */
export function useKitEntries(people: boolean): CatalogueEntry[] {
  const [entries, setEntries] = useState<CatalogueEntry[]>([]);
  useEffect(() => {
    loadKitManifest()
      .then((manifest) =>
        setEntries(manifest.models.filter((m) => people || m.category !== "mannequins").map((m) => ({ source: "kit", ref: m.id, name: m.name, group: m.category }))),
      )
      .catch((error) => showToast(`模型库读取失败：${plainError(error)}`, "failure"));
  }, [people]);
  return entries;
}

/**
 * Thumbnails of catalogue entries, by `entryKey`: `want` queues entries (in front of those waiting), and
 * they are drawn one at a time with `modelOf`; an entry that cannot be drawn gets null.
 */
export function useThumbnails(viewport: Viewport | null, modelOf: (entry: CatalogueEntry) => Promise<Object3D | null>) {
  const [thumbnails, setThumbnails] = useState<Record<string, string | null>>({});
  const done = useRef<Record<string, string | null>>({});
  const waiting = useRef<CatalogueEntry[]>([]);
  const drawing = useRef(false);
  const source = useRef({ viewport, modelOf });
  source.current = { viewport, modelOf };

  const want = useCallback(async (entries: readonly CatalogueEntry[]) => {
    waiting.current = [...entries, ...waiting.current.filter((e) => !entries.includes(e))];
    if (drawing.current) return;
    drawing.current = true;
    try {
      for (;;) {
        const view = source.current.viewport;
        const next = waiting.current.shift();
        if (!view || !next) break;
        const key = entryKey(next);
        if (key in done.current) continue;
        let image: string | null = null;
        try {
          const root = await source.current.modelOf(next);
          image = root ? thumbnailOf(view, root) : null;
        } catch {
          image = null;
        }
        done.current = { ...done.current, [key]: image };
        setThumbnails(done.current);
        // One at a time, letting the page breathe between them.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    } finally {
      drawing.current = false;
    }
  }, []);

  return { thumbnails, want };
}

interface Props {
  entries: readonly CatalogueEntry[];
  thumbnails: Readonly<Record<string, string | null>>;
  armed: string | null;
  onArm: (entry: CatalogueEntry | null) => void;
  onGroupShown: (group: KitCategory) => void;
  initialGroup?: KitCategory;
}

export function KitCatalogue({ entries, thumbnails, armed, onArm, onGroupShown, initialGroup = "tables" }: Props) {
  const groups = KIT_CATEGORIES.filter((c) => entries.some((e) => e.group === c));
  const [group, setGroup] = useState<KitCategory>(initialGroup);
  const shown = entries.filter((e) => e.group === group);
  const choose = (next: KitCategory) => {
    setGroup(next);
    onGroupShown(next);
  };
  return (
    <section className="flex flex-col gap-2 p-3 text-sm" data-testid="catalogue">
      <h2 className="font-semibold">模型库</h2>
      <div className="flex flex-wrap gap-1">
        {groups.map((g) => (
          <button
            key={g}
            className={`rounded px-1.5 py-0.5 text-xs ${g === group ? "bg-accent text-white" : "bg-stone-800 hover:bg-stone-700"}`}
            onClick={() => choose(g)}
            data-group={g}
          >
            {KIT_CATEGORY_NAMES[g]}
          </button>
        ))}
      </div>
      <ul className="grid grid-cols-3 gap-1" data-testid="catalogue-items">
        {shown.map((entry) => {
          const key = entryKey(entry);
          const thumbnail = thumbnails[key];
          return (
            <li key={key}>
              <button
                className={`flex w-full flex-col items-center gap-0.5 rounded p-1 text-[11px] ${armed === key ? "bg-accent/40 ring-1 ring-accent" : "bg-stone-800 hover:bg-stone-700"}`}
                title={`${entry.name}：点一下，再点舞台放置`}
                onClick={() => onArm(armed === key ? null : entry)}
                data-entry={key}
              >
                {thumbnail ? (
                  <img src={thumbnail} alt="" className="aspect-[4/3] w-full rounded bg-stone-700 object-cover" />
                ) : (
                  <span className="flex aspect-[4/3] w-full items-center justify-center rounded bg-stone-700 text-stone-400">…</span>
                )}
                <span className="w-full truncate text-center">{entry.name}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
