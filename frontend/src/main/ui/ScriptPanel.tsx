import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../api/page-api";
import { useText } from "../i18n";
import { appFiles, joinPath, workspaceRoot } from "../workspace/folders";
import {
  CHAPTER_INDEX_FILE,
  CHARACTER_FILE,
  createScriptProject,
  ensureDocuments,
  episodePath,
  listEpisodes,
  listScriptProjects,
  OUTLINE_FILE,
  readDocument,
  setStage,
  writeEpisode,
  type ScriptProject,
  type Stage,
} from "../workspace/script-workspace";
import { writeWithService } from "../workspace/script-service";
import { EpisodeStoryboard } from "./EpisodeStoryboard";
import { getRelayServerUrl } from "../../api/relay";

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

type Doc = { file: string; episode?: number };

export function ScriptPanel({ binding, onBind, sessionId, onError }: Props) {
  const text = useText();
  const [list, setList] = useState<ScriptProject[]>([]);
  const [name, setName] = useState("");
  const [genre, setGenre] = useState("xuanhuan");
  const [selected, setSelected] = useState<ScriptProject | null>(null);
  const [episodes, setEpisodes] = useState<number[]>([]);
  const [doc, setDoc] = useState<Doc>({ file: OUTLINE_FILE });
  const [content, setContent] = useState("");
  const [writing, setWriting] = useState("");

  const reload = useCallback(async () => {
    try {
      setList(await listScriptProjects(appFiles, await workspaceRoot()));
    } catch (error) {
      onError(errorText(error));
    }
  }, [onError]);
  useEffect(() => void reload(), [reload]);

  const pathOf = (project: ScriptProject, d: Doc) =>
    d.episode === undefined ? joinPath(project.dir, d.file) : episodePath(project.dir, d.episode);

  const select = async (project: ScriptProject, d: Doc = { file: OUTLINE_FILE }) => {
    try {
      await ensureDocuments(appFiles, project.dir);
      setSelected(project);
      setEpisodes(await listEpisodes(appFiles, project.dir));
      setDoc(d);
      setContent(
        d.episode === undefined
          ? await readDocument(appFiles, project.dir, d.file)
          : await appFiles.readTextFile(pathOf(project, d)),
      );
    } catch (error) {
      onError(errorText(error));
    }
  };

  const create = async () => {
    try {
      const project = await createScriptProject(appFiles, await workspaceRoot(), name, genre.trim());
      setName("");
      await reload();
      await select(project);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const save = async () => {
    if (!selected) return;
    try {
      if (doc.episode === undefined) await appFiles.writeTextFile(pathOf(selected, doc), content);
      else await writeEpisode(appFiles, selected.dir, doc.episode, content);
    } catch (error) {
      onError(errorText(error));
    }
  };

  // The writing service drafts the open document from the project's other documents; the draft is saved.
  const draft = async () => {
    if (!selected || writing) return;
    const stage: Stage = doc.episode === undefined ? STAGE_OF[doc.file] : "chapters";
    setWriting("queued");
    try {
      const [outline, characters, catalog] = await Promise.all(
        [OUTLINE_FILE, CHARACTER_FILE, CHAPTER_INDEX_FILE].map((file) => readDocument(appFiles, selected.dir, file)),
      );
      const textOut = await writeWithService(
        { base: await getRelayServerUrl(), sessionId },
        {
          stage,
          name: selected.state.name,
          genre: selected.state.genre,
          ...(doc.episode === undefined ? {} : { episode: doc.episode }),
          context: { outline, character: characters, chapter_index: catalog },
        },
        setWriting,
      );
      setContent(textOut);
      if (doc.episode === undefined) await appFiles.writeTextFile(pathOf(selected, doc), textOut);
      else await writeEpisode(appFiles, selected.dir, doc.episode, textOut);
      await setStage(appFiles, selected.dir, stage, "done");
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
  ];

  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="script-panel">
      <div className="flex items-center justify-between">
        <h3 className="font-semibold">{text("scriptProjects")}</h3>
        <button className="text-xs text-stone-400" onClick={() => void reload()}>
          {text("refresh")}
        </button>
      </div>
      <div className="flex gap-1">
        <input
          className="min-w-0 flex-1 rounded bg-stone-800 px-2 py-1"
          placeholder={text("projectName")}
          value={name}
          onChange={(e) => setName(e.target.value)}
          data-testid="script-name"
        />
        <input
          className="w-20 rounded bg-stone-800 px-2 py-1"
          placeholder={text("genre")}
          value={genre}
          onChange={(e) => setGenre(e.target.value)}
        />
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
                {project.name} <span className="text-xs text-stone-500">{project.state.genre}</span>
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
                className={`rounded px-2 py-0.5 text-xs ${d.file === doc.file && d.episode === doc.episode ? "bg-stone-700" : "bg-stone-800"}`}
                onClick={() => void select(selected, d)}
              >
                {label}
              </button>
            ))}
            <button className="rounded px-2 py-0.5 text-xs text-stone-400" onClick={() => void addEpisode()}>
              + {text("addEpisode")}
            </button>
          </div>
          <textarea
            className="h-64 rounded bg-stone-800 p-2 font-mono text-xs"
            value={content}
            onChange={(e) => setContent(e.target.value)}
          />
          <div className="flex justify-end gap-2">
            <button className="rounded bg-stone-800 px-3 py-0.5 text-xs" disabled={!!writing} onClick={() => void draft()}>
              {writing ? `${text("aiWrite")} · ${writing}` : text("aiWrite")}
            </button>
            <button className="rounded bg-stone-700 px-3 py-0.5" onClick={() => void save()}>
              {text("save")}
            </button>
          </div>
          {doc.episode !== undefined && <EpisodeStoryboard projectDir={selected.dir} episode={doc.episode} onError={onError} />}
        </div>
      )}
    </div>
  );
}
