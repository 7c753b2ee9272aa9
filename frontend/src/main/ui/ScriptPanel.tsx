import { useCallback, useContext, useEffect, useRef, useState } from "react";
import { errorText } from "../../api/page-api";
import { LanguageContext, useText } from "../i18n";
import { WorkspacePlaceNotice } from "./WorkspacePlaceNotice";
import { appFiles, joinPath, workspacePlace, workspaceRoot, type WorkspacePlace } from "../workspace/folders";
import {
  CHAPTER_INDEX_FILE,
  CHARACTER_FILE,
  createScriptProject,
  ensureDocuments,
  episodeFileName,
  episodePath,
  listEpisodes,
  listScriptProjects,
  OUTLINE_FILE,
  readDocument,
  setStage,
  STORYBOARD_FOLDER,
  storyboardFolderName,
  writeEpisode,
  type ScriptProject,
  type Stage,
} from "../workspace/script-workspace";
import { DEFAULT_GENRE, GENRES, genreName } from "../workspace/genres";
import { writeWithService } from "../workspace/script-service";
import { draftNeedsAsking, hasPrevious, replaceKeepingPrevious, restorePrevious } from "../workspace/draft-guard";
import { STORYBOARD_FILE, storyboardFromDraft, storyboardPath } from "../workspace/storyboard-stage";
import { EpisodeStoryboard } from "./EpisodeStoryboard";
import { SamplingFields } from "./SamplingFields";
import { WRITING_SAMPLING_KEY, loadSampling, samplingRequestKeys, saveSampling, type Sampling } from "../sampling";
import { getRelayServerUrl } from "../../api/relay";
import { useTaskStateText } from "../task-states";

export interface Binding {
  name: string | null;
  dir: string | null;
}

interface Props {
  /** The open project's binding; null without an open project. */
  binding: Binding | null;
  onBind: (name: string | null, dir: string | null) => Promise<void>;
  /** The relay session, for the writing service. */
  sessionId: string;
  onError: (message: string) => void;
}

const STAGE_OF: Record<string, Stage> = {
  [OUTLINE_FILE]: "outline",
  [CHARACTER_FILE]: "character",
  [CHAPTER_INDEX_FILE]: "catalog",
};

/** A document of the project: one of its Markdown files, an episode's script, or an episode's storyboard. */
type Doc = { file: string; episode?: number; storyboard?: boolean };

const sameDoc = (a: Doc, b: Doc) => a.file === b.file && a.episode === b.episode && !!a.storyboard === !!b.storyboard;

const stageOf = (d: Doc): Stage => (d.episode === undefined ? STAGE_OF[d.file] : d.storyboard ? "storyboard" : "chapters");

const readSaved = async (path: string) => ((await appFiles.exists(path)) ? appFiles.readTextFile(path) : "");

/** A draft waiting for the user: it replaces its document's text only when they save it. */
interface DraftOffer {
  project: ScriptProject;
  doc: Doc;
  stage: Stage;
  text: string;
  /** What the editor showed when the draft came (saved or not): brought back when the draft is discarded, kept for 恢复 when it is saved. */
  before: string;
}

export function ScriptPanel({ binding, onBind, sessionId, onError }: Props) {
  const text = useText();
  const stateText = useTaskStateText();
  const [list, setList] = useState<ScriptProject[]>([]);
  const [name, setName] = useState("");
  const language = useContext(LanguageContext);
  const [genre, setGenre] = useState(DEFAULT_GENRE);
  const [selected, setSelected] = useState<ScriptProject | null>(null);
  const [episodes, setEpisodes] = useState<number[]>([]);
  const [doc, setDoc] = useState<Doc>({ file: OUTLINE_FILE });
  const [content, setContent] = useState("");
  const [writing, setWriting] = useState("");
  const [offer, setOffer] = useState<DraftOffer | null>(null);
  const [sampling, setSampling] = useState<Sampling>(() => loadSampling(localStorage, WRITING_SAMPLING_KEY));
  const changeSampling = (next: Sampling) => {
    setSampling(next);
    saveSampling(localStorage, WRITING_SAMPLING_KEY, next);
  };
  const [canRestore, setCanRestore] = useState(false);
  // Counts the storyboards stored, so the episode's view reads its folder again.
  const [storyboards, setStoryboards] = useState(0);
  // What is shown now, for a draft that comes back minutes after it was asked for.
  const shown = useRef<{ project: ScriptProject | null; doc: Doc; content: string }>({ project: null, doc, content });
  shown.current = { project: selected, doc, content };

  // Where the workspace is, when Documents cannot hold it.
  const [place, setPlace] = useState<WorkspacePlace | null>(null);
  const reload = useCallback(async () => {
    try {
      const found = await workspacePlace();
      setPlace(found);
      setList(await listScriptProjects(appFiles, found.root));
    } catch (error) {
      onError(errorText(error));
    }
  }, [onError]);
  useEffect(() => void reload(), [reload]);

  const pathOf = (project: ScriptProject, d: Doc) =>
    d.episode === undefined
      ? joinPath(project.dir, d.file)
      : d.storyboard
        ? storyboardPath(project.dir, d.episode)
        : episodePath(project.dir, d.episode);

  const select = async (project: ScriptProject, d: Doc = { file: OUTLINE_FILE }) => {
    try {
      await ensureDocuments(appFiles, project.dir);
      setSelected(project);
      setEpisodes(await listEpisodes(appFiles, project.dir));
      const saved = await readSaved(pathOf(project, d));
      // The document and its text change together: the editor never shows one under the other's name.
      setDoc(d);
      // A draft waiting for this document is what the editor shows until it is saved or discarded.
      setContent(offer && offer.project.dir === project.dir && sameDoc(offer.doc, d) ? offer.text : saved);
      setCanRestore(await hasPrevious(appFiles, pathOf(project, d)));
    } catch (error) {
      onError(errorText(error));
    }
  };

  const create = async () => {
    try {
      const project = await createScriptProject(appFiles, await workspaceRoot(), name, genre);
      setName("");
      await reload();
      await select(project);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const save = async () => {
    if (!selected) return;
    if (offer && offer.project.dir === selected.dir && sameDoc(offer.doc, doc)) return keepDraft({ ...offer, text: content });
    try {
      if (doc.episode === undefined) await appFiles.writeTextFile(pathOf(selected, doc), content);
      else if (doc.storyboard) await writeStoryboard(selected, doc.episode, content);
      else await writeEpisode(appFiles, selected.dir, doc.episode, content);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const storyboardFolder = (project: ScriptProject, episode: number) =>
    joinPath(project.dir, STORYBOARD_FOLDER, storyboardFolderName(episode));

  const writeStoryboard = async (project: ScriptProject, episode: number, textIn: string) => {
    await appFiles.mkdirAll(storyboardFolder(project, episode));
    await appFiles.writeTextFile(storyboardPath(project.dir, episode), textIn);
    setStoryboards((n) => n + 1);
  };

  // Writes a draft into its document, keeping the text it replaces beside it (`shown`: what the editor
  // showed of the document before the draft, saved or not), and marks its stage done.
  const storeDraft = async (project: ScriptProject, d: Doc, stage: Stage, textIn: string, shown: string | null = null) => {
    if (d.episode !== undefined) await appFiles.mkdirAll(storyboardFolder(project, d.episode));
    await replaceKeepingPrevious(appFiles, pathOf(project, d), textIn, shown);
    await setStage(appFiles, project.dir, stage, "done");
    if (d.storyboard) setStoryboards((n) => n + 1);
  };

  const keepDraft = async (kept: DraftOffer) => {
    try {
      await storeDraft(kept.project, kept.doc, kept.stage, kept.text, kept.before);
      setOffer(null);
      const now = shown.current;
      if (now.project?.dir === kept.project.dir && sameDoc(now.doc, kept.doc)) {
        setContent(kept.text);
        setCanRestore(await hasPrevious(appFiles, pathOf(kept.project, kept.doc)));
      }
    } catch (error) {
      onError(errorText(error));
    }
  };

  const discardDraft = () => {
    if (!offer) return;
    const now = shown.current;
    if (now.project?.dir === offer.project.dir && sameDoc(now.doc, offer.doc)) setContent(offer.before);
    setOffer(null);
  };

  const restore = async () => {
    if (!selected) return;
    try {
      // The editor's text, saved or not, is what a second 恢复 brings back.
      const restored = await restorePrevious(appFiles, pathOf(selected, doc), content);
      if (restored === null) return;
      setContent(restored);
      if (doc.storyboard) setStoryboards((n) => n + 1);
    } catch (error) {
      onError(errorText(error));
    }
  };

  // The writing service drafts a document from the project's other documents (an episode's storyboard
  // from that episode's script too). The draft goes straight in only where it replaces nothing; otherwise
  // it waits in the editor for the user to save or discard it.
  const draft = async () => {
    if (!selected || writing) return;
    const project = selected;
    const target = doc;
    const stage = stageOf(target);
    setWriting("queued");
    try {
      const [outline, characters, catalog] = await Promise.all(
        [OUTLINE_FILE, CHARACTER_FILE, CHAPTER_INDEX_FILE].map((file) => readDocument(appFiles, project.dir, file)),
      );
      const chapter = target.storyboard && target.episode !== undefined ? await readSaved(episodePath(project.dir, target.episode)) : null;
      if (chapter !== null && chapter.trim() === "") throw new Error(text("storyboardNeedsScript").replace("{n}", String(target.episode)));
      const written = await writeWithService(
        { base: await getRelayServerUrl(), sessionId },
        {
          stage,
          name: project.state.name,
          genre: project.state.genre,
          ...(target.episode === undefined ? {} : { episode: target.episode }),
          context: { outline, character: characters, chapter_index: catalog, ...(chapter === null ? {} : { chapter }) },
          ...samplingRequestKeys(sampling),
        },
        setWriting,
      );
      // A storyboard is kept as its shots, whatever form the service wrote them in.
      const textOut = target.storyboard && target.episode !== undefined ? storyboardFromDraft(target.episode, written) : written;
      const saved = await readSaved(pathOf(project, target));
      const now = shown.current;
      const isShown = now.project?.dir === project.dir && sameDoc(now.doc, target);
      if (!draftNeedsAsking(saved, isShown ? now.content : null)) {
        await storeDraft(project, target, stage, textOut);
        if (isShown) setContent(textOut);
        return;
      }
      setOffer({ project, doc: target, stage, text: textOut, before: isShown ? now.content : saved });
      if (isShown) setContent(textOut);
    } catch (error) {
      onError(errorText(error));
    } finally {
      setWriting("");
    }
  };

  const addEpisode = async () => {
    if (!selected) return;
    const next = (episodes.at(-1) ?? 0) + 1;
    try {
      await writeEpisode(appFiles, selected.dir, next, "");
      await select(selected, { file: "", episode: next });
    } catch (error) {
      onError(errorText(error));
    }
  };

  const documents: Array<[string, Doc]> = [
    [text("outline"), { file: OUTLINE_FILE }],
    [text("characters"), { file: CHARACTER_FILE }],
    [text("chapterIndex"), { file: CHAPTER_INDEX_FILE }],
    ...episodes.map((n): [string, Doc] => [text("episode").replace("{n}", String(n)), { file: "", episode: n }]),
    // The shown episode's storyboard.
    ...(doc.episode === undefined ? [] : [[text("episodeStoryboard"), { file: "", episode: doc.episode, storyboard: true }] as [string, Doc]]),
  ];

  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="script-panel">
      <div className="flex items-center justify-between">
        <h3 className="font-semibold">{text("scriptProjects")}</h3>
        <button className="text-xs text-stone-400" onClick={() => void reload()}>
          {text("refresh")}
        </button>
      </div>
      <WorkspacePlaceNotice place={place} />
      <div className="flex gap-1">
        <input
          className="min-w-0 flex-1 rounded bg-stone-800 px-2 py-1"
          placeholder={text("projectName")}
          value={name}
          onChange={(e) => setName(e.target.value)}
          data-testid="script-name"
        />
        <label className="flex items-center gap-1 text-xs text-stone-400">
          {text("genre")}
          <select
            className="rounded bg-stone-800 px-1 py-1 text-sm text-stone-100"
            name="script-genre"
            value={genre}
            onChange={(e) => setGenre(e.target.value)}
          >
            {GENRES.map((each) => (
              <option key={each.slug} value={each.slug}>
                {each[language]}
              </option>
            ))}
          </select>
        </label>
        <button className="rounded bg-stone-700 px-2" onClick={() => void create()} data-testid="script-create">
          {text("create")}
        </button>
      </div>
      {list.length === 0 && <p className="text-stone-500">{text("nothingYet")}</p>}
      <ul className="flex flex-col gap-1" data-testid="script-list">
        {list.map((project) => {
          const isBound = binding?.dir === project.dir;
          return (
            <li key={project.dir} data-script={project.name} className="flex items-center gap-1">
              <button
                className={`min-w-0 flex-1 truncate rounded px-2 py-0.5 text-left ${selected?.dir === project.dir ? "bg-stone-800" : ""}`}
                onClick={() => void select(project)}
              >
                {project.name}{" "}
                <span className="text-xs text-stone-500" data-genre={project.state.genre}>
                  {genreName(project.state.genre, language)}
                </span>
              </button>
              {binding && (
                <button
                  className="text-xs text-stone-400"
                  onClick={() =>
                    void (isBound ? onBind(null, null) : onBind(project.name, project.dir)).catch((e) => onError(errorText(e)))
                  }
                >
                  {isBound ? `${text("bound")} · ${text("unbind")}` : text("bind")}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {selected && (
        <div className="flex flex-col gap-1 border-t border-stone-800 pt-2">
          <div className="flex flex-wrap gap-1">
            {documents.map(([label, d]) => (
              <button
                key={label}
                className={`rounded px-2 py-0.5 text-xs ${sameDoc(d, doc) ? "bg-stone-700" : "bg-stone-800"}`}
                onClick={() => void select(selected, d)}
              >
                {label}
              </button>
            ))}
            <button className="rounded px-2 py-0.5 text-xs text-stone-400" onClick={() => void addEpisode()}>
              + {text("addEpisode")}
            </button>
          </div>
          {offer && (
            <div
              className="flex flex-wrap items-center gap-2 rounded border border-amber-700 bg-amber-950/60 p-2 text-xs text-amber-100"
              role="status"
              data-testid="draft-offer"
            >
              {offer.project.dir === selected.dir && sameDoc(offer.doc, doc) ? (
                <>
                  <span className="flex-1">{text("draftWaiting")}</span>
                  <button className="rounded bg-stone-700 px-2 py-0.5" onClick={() => void keepDraft({ ...offer, text: content })}>
                    {text("draftSave")}
                  </button>
                  <button className="rounded bg-stone-800 px-2 py-0.5" onClick={discardDraft}>
                    {text("draftDiscard")}
                  </button>
                </>
              ) : (
                <>
                  <span className="flex-1">
                    {text("draftReadyFor")}
                    {offer.project.name} ·{" "}
                    {offer.doc.episode === undefined
                      ? offer.doc.file
                      : offer.doc.storyboard
                        ? `${storyboardFolderName(offer.doc.episode)}/${STORYBOARD_FILE}`
                        : episodeFileName(offer.doc.episode)}
                  </span>
                  <button className="rounded bg-stone-700 px-2 py-0.5" onClick={() => void select(offer.project, offer.doc)}>
                    {text("draftShow")}
                  </button>
                </>
              )}
            </div>
          )}
          <textarea
            className="h-64 rounded bg-stone-800 p-2 font-mono text-xs"
            data-doc={pathOf(selected, doc).slice(selected.dir.length + 1)}
            value={content}
            onChange={(e) => setContent(e.target.value)}
          />
          <SamplingFields value={sampling} onChange={changeSampling} />
          <div className="flex justify-end gap-2">
            {canRestore && (
              <button className="rounded bg-stone-800 px-3 py-0.5 text-xs" onClick={() => void restore()}>
                {text("restorePrevious")}
              </button>
            )}

            <button className="rounded bg-stone-800 px-3 py-0.5 text-xs" disabled={!!writing || !!offer} onClick={() => void draft()}>
              {writing ? `${text("aiWrite")} · ${stateText(writing)}` : text("aiWrite")}
            </button>
            <button className="rounded bg-stone-700 px-3 py-0.5" onClick={() => void save()}>
              {text("save")}
            </button>
          </div>
          {doc.episode !== undefined && (
            <EpisodeStoryboard projectDir={selected.dir} episode={doc.episode} revision={storyboards} onError={onError} />
          )}
        </div>
      )}
    </div>
  );
}
