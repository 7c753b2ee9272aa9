import { useCallback, useContext, useEffect, useState, useSyncExternalStore } from "react";
import { errorText } from "../../api/page-api";
import { LanguageContext, useText } from "../i18n";
import { WorkspacePlaceNotice } from "./WorkspacePlaceNotice";
import { appFiles, workspacePlace, workspaceRoot, type WorkspacePlace } from "../workspace/folders";
import {
  CHAPTER_INDEX_FILE,
  CHARACTER_FILE,
  createScriptProject,
  episodeFileName,
  episodePath,
  listScriptProjects,
  OUTLINE_FILE,
  readDocument,
  storyboardFolderName,
  writeEpisode,
  type ScriptProject,
} from "../workspace/script-workspace";
import { DEFAULT_GENRE, GENRES, genreName } from "../workspace/genres";
import { writeWithService } from "../workspace/script-service";
import { docPath, sameDoc, scriptEdits, stageOf, type Doc } from "../workspace/script-edits";
import { STORYBOARD_FILE, storyboardFromDraft } from "../workspace/storyboard-stage";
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

const readSaved = async (path: string) => ((await appFiles.exists(path)) ? appFiles.readTextFile(path) : "");

/** "雪夜 · outline.md": a document as the panel names it outside its editor. */
export const docName = (project: ScriptProject, d: Doc) =>
  `${project.name} · ${
    d.episode === undefined ? d.file : d.storyboard ? `${storyboardFolderName(d.episode)}/${STORYBOARD_FILE}` : episodeFileName(d.episode)
  }`;

export function ScriptPanel({ binding, onBind, sessionId, onError }: Props) {
  const text = useText();
  const stateText = useTaskStateText();
  const [list, setList] = useState<ScriptProject[]>([]);
  const [name, setName] = useState("");
  const language = useContext(LanguageContext);
  const [genre, setGenre] = useState(DEFAULT_GENRE);
  // What is shown and typed outlives the panel: switching panels or projects loses no unsaved text.
  const { shown, edits, offer, storyboards, recovered } = useSyncExternalStore(scriptEdits.subscribe, scriptEdits.snapshot);
  const selected = shown?.project ?? null;
  const doc = shown?.doc ?? { file: OUTLINE_FILE };
  const episodes = shown?.episodes ?? [];
  const content = scriptEdits.editorText();
  const [writing, setWriting] = useState("");
  const [sampling, setSampling] = useState<Sampling>(() => loadSampling(localStorage, WRITING_SAMPLING_KEY));
  const changeSampling = (next: Sampling) => {
    setSampling(next);
    saveSampling(localStorage, WRITING_SAMPLING_KEY, next);
  };

  // Where the workspace is, when Documents cannot hold it.
  const [place, setPlace] = useState<WorkspacePlace | null>(null);
  const reload = useCallback(async () => {
    try {
      const where = await workspacePlace();
      setPlace(where);
      const found = await listScriptProjects(appFiles, where.root);
      setList(found);
      // Text a run that could not ask left beside its documents comes back as their unsaved text.
      await scriptEdits.recover(found);
    } catch (error) {
      onError(errorText(error));
    }
  }, [onError]);
  useEffect(() => void reload(), [reload]);

  const attempt = (action: () => Promise<void>) => () => void action().catch((error) => onError(errorText(error)));

  const select = (project: ScriptProject, d: Doc = { file: OUTLINE_FILE }) => attempt(() => scriptEdits.open(project, d))();

  const create = attempt(async () => {
    const project = await createScriptProject(appFiles, await workspaceRoot(), name, genre);
    setName("");
    await reload();
    await scriptEdits.open(project, { file: OUTLINE_FILE });
  });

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
      await scriptEdits.takeDraft(project, target, stage, textOut);
    } catch (error) {
      onError(errorText(error));
    } finally {
      setWriting("");
    }
  };

  const addEpisode = attempt(async () => {
    if (!selected) return;
    const next = (episodes.at(-1) ?? 0) + 1;
    await writeEpisode(appFiles, selected.dir, next, "");
    await scriptEdits.open(selected, { file: "", episode: next });
  });

  const unsavedIn = (project: ScriptProject) => [...edits.values()].some((edit) => edit.project.dir === project.dir);
  const isUnsaved = (project: ScriptProject, d: Doc) => edits.has(docPath(project.dir, d));
  const unsavedMark = (
    <span className="text-amber-400" title={text("unsaved")} aria-hidden="true">
      {" "}
      ●
    </span>
  );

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
        <button className="rounded bg-stone-700 px-2" onClick={create} data-testid="script-create">
          {text("create")}
        </button>
      </div>
      {list.length === 0 && <p className="text-stone-500">{text("nothingYet")}</p>}
      {recovered.length > 0 && (
        <div
          className="flex flex-col gap-1 rounded border border-amber-700 bg-amber-950/60 p-2 text-xs text-amber-100"
          role="status"
          data-testid="unsaved-recovered"
        >
          <span>{text("unsavedRecovered")}</span>
          {recovered.map((path) => {
            const edit = edits.get(path);
            if (!edit) return null;
            return (
              <div key={path} className="flex items-center gap-2" data-recovered={path.slice(edit.project.dir.length + 1)}>
                <span className="min-w-0 flex-1 truncate">{docName(edit.project, edit.doc)}</span>
                <button className="rounded bg-stone-700 px-2 py-0.5" onClick={() => select(edit.project, edit.doc)}>
                  {text("draftShow")}
                </button>
                <button className="rounded bg-stone-800 px-2 py-0.5" onClick={() => scriptEdits.discard(null, path)}>
                  {text("unsavedDrop")}
                </button>
              </div>
            );
          })}
        </div>
      )}
      <ul className="flex flex-col gap-1" data-testid="script-list">
        {list.map((project) => {
          const isBound = binding?.dir === project.dir;
          return (
            <li key={project.dir} data-script={project.name} className="flex items-center gap-1">
              <button
                className={`min-w-0 flex-1 truncate rounded px-2 py-0.5 text-left ${selected?.dir === project.dir ? "bg-stone-800" : ""}`}
                onClick={() => select(project)}
                data-unsaved={unsavedIn(project)}
              >
                {project.name}
                {unsavedIn(project) && unsavedMark}{" "}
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
                onClick={() => select(selected, d)}
                data-unsaved={isUnsaved(selected, d)}
              >
                {label}
                {isUnsaved(selected, d) && unsavedMark}
              </button>
            ))}
            <button className="rounded px-2 py-0.5 text-xs text-stone-400" onClick={addEpisode}>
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
                  <button className="rounded bg-stone-700 px-2 py-0.5" onClick={attempt(() => scriptEdits.keepDraft(content))}>
                    {text("draftSave")}
                  </button>
                  <button className="rounded bg-stone-800 px-2 py-0.5" onClick={() => scriptEdits.discardDraft()}>
                    {text("draftDiscard")}
                  </button>
                </>
              ) : (
                <>
                  <span className="flex-1">
                    {text("draftReadyFor")}
                    {docName(offer.project, offer.doc)}
                  </span>
                  <button className="rounded bg-stone-700 px-2 py-0.5" onClick={() => select(offer.project, offer.doc)}>
                    {text("draftShow")}
                  </button>
                </>
              )}
            </div>
          )}
          <textarea
            className="h-64 rounded bg-stone-800 p-2 font-mono text-xs"
            data-doc={docPath(selected.dir, doc).slice(selected.dir.length + 1)}
            data-unsaved={isUnsaved(selected, doc)}
            value={content}
            onChange={(e) => scriptEdits.type(e.target.value)}
          />
          <SamplingFields value={sampling} onChange={changeSampling} />
          <div className="flex justify-end gap-2">
            {isUnsaved(selected, doc) && (
              <span className="mr-auto self-center text-xs text-amber-400" data-testid="unsaved-mark">
                {text("unsaved")}
              </span>
            )}
            {shown?.canRestore && (
              <button className="rounded bg-stone-800 px-3 py-0.5 text-xs" onClick={attempt(() => scriptEdits.restore())}>
                {text("restorePrevious")}
              </button>
            )}

            <button className="rounded bg-stone-800 px-3 py-0.5 text-xs" disabled={!!writing || !!offer} onClick={() => void draft()}>
              {writing ? `${text("aiWrite")} · ${stateText(writing)}` : text("aiWrite")}
            </button>
            <button className="rounded bg-stone-700 px-3 py-0.5" onClick={attempt(() => scriptEdits.saveShown())}>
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
