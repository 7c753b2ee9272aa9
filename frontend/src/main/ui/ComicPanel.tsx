import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../api/page-api";
import { useText } from "../i18n";
import { chapterDir, createChapter, listChapters } from "../workspace/comic-chapters";
import {
  ASSET_KINDS,
  createAssetFolder,
  createComic,
  deleteAssetFolder,
  deleteComic,
  listAssetFolders,
  listComics,
  readComicState,
  readStory,
  writeComicState,
  writeStory,
  type AssetKind,
  type ComicWork,
} from "../workspace/comic-studio";
import { WorkspacePlaceNotice } from "./WorkspacePlaceNotice";
import { appFiles, workspacePlace, workspaceRoot, type WorkspacePlace } from "../workspace/folders";
import { ComicChapter, type CanvasImage } from "./ComicChapter";
import { useComicText } from "./comic-texts";
import type { Binding } from "./ScriptPanel";
import { Button, Modal } from "./Modal";

interface Props {
  binding: Binding | null;
  onBind: (name: string | null, dir: string | null) => Promise<void>;
  /** The images on the open project's canvas, for a panel's new version. */
  canvasImages: () => CanvasImage[];
  onError: (message: string) => void;
}

const READING_DIRECTIONS = ["ltr", "rtl", "ttb"] as const;

export function ComicPanel({ binding, onBind, canvasImages, onError }: Props) {
  const text = useText();
  const c = useComicText();
  const [works, setWorks] = useState<ComicWork[]>([]);
  const [title, setTitle] = useState("");
  const [direction, setDirection] = useState("ltr");
  const [selected, setSelected] = useState<ComicWork | null>(null);
  const [chapters, setChapters] = useState<number[]>([]);
  const [chapter, setChapter] = useState<number | null>(null);
  const [story, setStory] = useState("");
  const [assetKind, setAssetKind] = useState<AssetKind>("characters");
  const [assets, setAssets] = useState<string[]>([]);
  const [assetName, setAssetName] = useState("");
  const [deleting, setDeleting] = useState<ComicWork | null>(null);
  const [notice, setNotice] = useState("");

  // Where the workspace is, when Documents cannot hold it.
  const [place, setPlace] = useState<WorkspacePlace | null>(null);
  const reload = useCallback(async () => {
    try {
      const found = await workspacePlace();
      setPlace(found);
      setWorks(await listComics(appFiles, found.root));
    } catch (error) {
      onError(errorText(error));
    }
  }, [onError]);
  useEffect(() => void reload(), [reload]);

  const select = async (work: ComicWork) => {
    setNotice("");
    try {
      const state = await readComicState(appFiles, work.dir);
      const found = await listChapters(appFiles, work.dir);
      setStory(await readStory(appFiles, work.dir));
      setAssets(await listAssetFolders(appFiles, work.dir, assetKind));
      setChapters(found);
      setChapter(state.current_chapter !== null && found.includes(state.current_chapter) ? state.current_chapter : null);
      setSelected(work);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const attempt = async (action: () => Promise<void>) => {
    setNotice("");
    try {
      await action();
    } catch (error) {
      onError(errorText(error));
    }
  };

  // Another kind of asset folders; the story as typed so far stays.
  const showKind = (work: ComicWork, kind: AssetKind) =>
    attempt(async () => {
      setAssets(await listAssetFolders(appFiles, work.dir, kind));
      setAssetKind(kind);
    });

  // The chapter opened last is the work's current chapter, so reopening the work comes back to it.
  const openChapter = (work: ComicWork, number: number) =>
    attempt(async () => {
      const state = await readComicState(appFiles, work.dir);
      await writeComicState(appFiles, work.dir, { ...state, current_chapter: number });
      setChapter(number);
    });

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
    const next = (chapters.at(-1) ?? 0) + 1;
    await attempt(async () => {
      await createChapter(appFiles, selected.dir, next);
      setChapters(await listChapters(appFiles, selected.dir));
    });
    await openChapter(selected, next);
  };

  const remove = async (work: ComicWork) => {
    setDeleting(null);
    try {
      await deleteComic(appFiles, work.dir);
      if (binding?.dir === work.dir) await onBind(null, null);
      if (selected?.dir === work.dir) {
        setSelected(null);
        setChapter(null);
      }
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
      <WorkspacePlaceNotice place={place} />
      <div className="flex gap-1">
        <input
          className="min-w-0 flex-1 rounded bg-stone-800 px-2 py-1"
          placeholder={text("comicTitle")}
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          data-testid="comic-title"
        />
        <button className="rounded bg-stone-700 px-2" onClick={() => void create()} data-testid="comic-create">
          {text("create")}
        </button>
      </div>
      <label className="flex items-center gap-2 text-xs text-stone-400">
        {text("readingDirection")}
        <select
          className="rounded bg-stone-800 px-1 py-0.5 text-sm text-stone-100"
          name="reading-direction"
          value={direction}
          onChange={(e) => setDirection(e.target.value)}
        >
          {READING_DIRECTIONS.map((each) => (
            <option key={each} value={each}>
              {c(each)}
            </option>
          ))}
        </select>
      </label>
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
        <div className="flex flex-col gap-2 border-t border-stone-800 pt-2" data-testid="comic-work" data-work-dir={selected.dir}>
          <label className="flex flex-col gap-1 text-xs text-stone-400">
            {c("story")}
            <textarea
              className="h-24 rounded bg-stone-800 p-2 text-stone-100"
              aria-label={c("story")}
              value={story}
              onChange={(e) => setStory(e.target.value)}
            />
          </label>
          <button
            className="self-end rounded bg-stone-800 px-2 py-0.5 text-xs"
            onClick={() =>
              void attempt(async () => {
                await writeStory(appFiles, selected.dir, story);
                setNotice(c("saved"));
              })
            }
          >
            {c("saveStory")}
          </button>
          <div className="flex gap-1 text-xs" role="tablist">
            {ASSET_KINDS.map((kind) => (
              <button
                key={kind}
                role="tab"
                aria-selected={kind === assetKind}
                className={`rounded px-2 py-0.5 ${kind === assetKind ? "bg-stone-700" : "bg-stone-800 text-stone-400"}`}
                onClick={() => void showKind(selected, kind)}
              >
                {c(kind)}
              </button>
            ))}
          </div>
          <ul className="flex flex-wrap gap-1 text-xs" data-testid="comic-assets">
            {assets.map((name) => (
              <li key={name} className="flex items-center gap-1 rounded bg-stone-800 px-2 py-0.5">
                {name}
                <button
                  className="text-red-400"
                  aria-label={`${c("remove")} ${name}`}
                  onClick={() =>
                    void attempt(async () => {
                      await deleteAssetFolder(appFiles, selected.dir, assetKind, name);
                      setAssets(await listAssetFolders(appFiles, selected.dir, assetKind));
                    })
                  }
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
          <div className="flex gap-1 text-xs">
            <input
              className="min-w-0 flex-1 rounded bg-stone-800 px-2 py-0.5"
              placeholder={c("assetName")}
              aria-label={`${c(assetKind)} ${c("assetName")}`}
              value={assetName}
              onChange={(e) => setAssetName(e.target.value)}
            />
            <button
              className="rounded bg-stone-800 px-2"
              onClick={() =>
                void attempt(async () => {
                  await createAssetFolder(appFiles, selected.dir, assetKind, assetName);
                  setAssetName("");
                  setAssets(await listAssetFolders(appFiles, selected.dir, assetKind));
                })
              }
            >
              {c("add")}
            </button>
          </div>
          <div className="text-xs text-stone-400">{text("chapters")}</div>
          <div className="flex flex-wrap gap-1">
            {chapters.map((number) => (
              <button
                key={number}
                data-chapter={number}
                className={`rounded px-2 py-0.5 text-xs ${number === chapter ? "bg-stone-700" : "bg-stone-800"}`}
                onClick={() => void openChapter(selected, number)}
              >
                {c("chapter").replace("{n}", String(number))}
              </button>
            ))}
            <button className="rounded px-2 py-0.5 text-xs text-stone-400" onClick={() => void addChapter()}>
              + {text("addChapter")}
            </button>
          </div>
          {chapter !== null && (
            <ComicChapter
              key={chapter}
              dir={chapterDir(selected.dir, chapter)}
              readingDirection={String(selected.comic.reading_direction ?? "ltr")}
              canvasImages={canvasImages}
              onError={onError}
            />
          )}
          {notice && <p className="text-xs text-emerald-400" role="status">{notice}</p>}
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
