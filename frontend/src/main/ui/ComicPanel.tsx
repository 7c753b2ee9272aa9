import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../api/page-api";
import { useText } from "../i18n";
import {
  createChapter,
  createComic,
  deleteComic,
  listComics,
  readComicState,
  writeComicState,
  type ComicWork,
} from "../workspace/comic-studio";
import { appFiles, joinPath, workspaceRoot } from "../workspace/folders";
import type { Binding } from "./ScriptPanel";
import { Button, Modal } from "./Modal";

interface Props {
  binding: Binding | null;
  onBind: (name: string | null, dir: string | null) => Promise<void>;
  onError: (message: string) => void;
}

export function ComicPanel({ binding, onBind, onError }: Props) {
  const text = useText();
  const [works, setWorks] = useState<ComicWork[]>([]);
  const [title, setTitle] = useState("");
  const [direction, setDirection] = useState("ltr");
  const [selected, setSelected] = useState<ComicWork | null>(null);
  const [chapters, setChapters] = useState<string[]>([]);
  const [deleting, setDeleting] = useState<ComicWork | null>(null);

  const reload = useCallback(async () => {
    try {
      setWorks(await listComics(appFiles, await workspaceRoot()));
    } catch (error) {
      onError(errorText(error));
    }
  }, [onError]);
  useEffect(() => void reload(), [reload]);

  const select = async (work: ComicWork) => {
    setSelected(work);
    try {
      const dir = joinPath(work.dir, "chapters");
      const entries = (await appFiles.exists(dir)) ? await appFiles.readDir(dir) : [];
      setChapters(entries.filter((e) => e.isDirectory && /^\d{3,}$/.test(e.name)).map((e) => e.name).sort());
    } catch (error) {
      onError(errorText(error));
    }
  };

  const create = async () => {
    try {
      const work = await createComic(appFiles, await workspaceRoot(), title, { reading_direction: direction });
      setTitle("");
      await reload();
      await select(work);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const addChapter = async () => {
    if (!selected) return;
    const next = chapters.reduce((top, name) => Math.max(top, Number(name)), 0) + 1;
    try {
      await createChapter(appFiles, selected.dir, next);
      const state = await readComicState(appFiles, selected.dir);
      await writeComicState(appFiles, selected.dir, { ...state, current_chapter: next });
      await select(selected);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const remove = async (work: ComicWork) => {
    setDeleting(null);
    try {
      await deleteComic(appFiles, work.dir);
      if (binding?.dir === work.dir) await onBind(null, null);
      if (selected?.dir === work.dir) setSelected(null);
      await reload();
    } catch (error) {
      onError(errorText(error));
    }
  };

  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="comic-panel">
      <div className="flex items-center justify-between">
        <h3 className="font-semibold">{text("comicWorks")}</h3>
        <button className="text-xs text-stone-400" onClick={() => void reload()}>
          {text("refresh")}
        </button>
      </div>
      <div className="flex gap-1">
        <input
          className="min-w-0 flex-1 rounded bg-stone-800 px-2 py-1"
          placeholder={text("comicTitle")}
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          data-testid="comic-title"
        />
        <select
          className="rounded bg-stone-800 px-1"
          title={text("readingDirection")}
          value={direction}
          onChange={(e) => setDirection(e.target.value)}
        >
          <option value="ltr">→</option>
          <option value="rtl">←</option>
          <option value="ttb">↓</option>
        </select>
        <button className="rounded bg-stone-700 px-2" onClick={() => void create()} data-testid="comic-create">
          {text("create")}
        </button>
      </div>
      {works.length === 0 && <p className="text-stone-500">{text("nothingYet")}</p>}
      <ul className="flex flex-col gap-1">
        {works.map((work) => {
          const isBound = binding?.dir === work.dir;
          return (
            <li key={work.dir} data-comic={work.folder} className="flex items-center gap-1">
              <button
                className={`min-w-0 flex-1 truncate rounded px-2 py-0.5 text-left ${selected?.dir === work.dir ? "bg-stone-800" : ""}`}
                onClick={() => void select(work)}
              >
                {work.comic.title}
              </button>
              {binding && (
                <button
                  className="text-xs text-stone-400"
                  onClick={() =>
                    void (isBound ? onBind(null, null) : onBind(work.comic.title, work.dir)).catch((e) => onError(errorText(e)))
                  }
                >
                  {isBound ? `${text("bound")} · ${text("unbind")}` : text("bind")}
                </button>
              )}
              <button className="text-xs text-red-400" onClick={() => setDeleting(work)}>
                {text("delete")}
              </button>
            </li>
          );
        })}
      </ul>
      {selected && (
        <div className="flex flex-col gap-1 border-t border-stone-800 pt-2">
          <div className="text-xs text-stone-400">{text("chapters")}</div>
          <div className="flex flex-wrap gap-1">
            {chapters.map((name) => (
              <span key={name} className="rounded bg-stone-800 px-2 py-0.5 text-xs">
                {name}
              </span>
            ))}
            <button className="rounded px-2 py-0.5 text-xs text-stone-400" onClick={() => void addChapter()}>
              + {text("addChapter")}
            </button>
          </div>
        </div>
      )}
      {deleting && (
        <Modal
          title={text("delete")}
          onConfirm={() => void remove(deleting)}
          onCancel={() => setDeleting(null)}
          actions={
            <>
              <Button onClick={() => setDeleting(null)}>{text("cancel")}</Button>
              <Button primary onClick={() => void remove(deleting)}>
                {text("delete")}
              </Button>
            </>
          }
        >
          {text("confirmDeleteWork")} “{deleting.comic.title}”?
        </Modal>
      )}
    </div>
  );
}
