// The storyboard of one episode in the script workspace: its drafted shots, the files of its
// "storyboard/epNN" folder and, where a folder has the scan's layout, the prompt files and shot files the
// scan finds, there or in a folder of the user's choice; a Markdown file opens below, read by the back end.

import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { dialog, dialogTitle, errorText, hasNativeDialogs } from "../../api/page-api";
import { readTextFile, scanStoryboardDirectory } from "../../api/project-store";
import { useText } from "../i18n";
import { readShotPlan } from "../canvas/nodes/blueprint";
import {
  readEpisodeStoryboard,
  readScan,
  type EpisodeScan,
  type EpisodeStoryboard as Storyboard,
  type ScanFile,
} from "../workspace/episode-storyboard";
import { appFiles, joinPath } from "../workspace/folders";

interface Props {
  projectDir: string;
  episode: number;
  /** Changes when the episode's storyboard was written, so the folder is read again. */
  revision?: number;
  onError: (message: string) => void;
}

/** The drafted storyboard: its shots as a table, or its text when it holds none. */
function Shots({ storyboard }: { storyboard: string }) {
  const text = useText();
  const shots = readShotPlan(storyboard);
  if (shots.length === 0) return <pre className="whitespace-pre-wrap rounded bg-stone-900 p-2 font-mono" data-testid="storyboard-shots">{storyboard}</pre>;
  return (
    <table className="w-full table-fixed border-collapse" data-testid="storyboard-shots">
      <thead className="text-left text-stone-400">
        <tr>
          <th className="w-10 py-0.5">{text("shotNumber")}</th>
          <th className="py-0.5">{text("shotPicture")}</th>
          <th className="w-20 py-0.5">{text("shotCamera")}</th>
        </tr>
      </thead>
      <tbody>
        {shots.map((shot, index) => (
          <tr key={index} className="border-t border-stone-800 align-top" data-shot={index + 1}>
            <td className="py-0.5 text-stone-500">{index + 1}</td>
            <td className="py-0.5">{shot.description}</td>
            <td className="py-0.5 text-stone-300">{shot.camera}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

/** What a scan found: the prompt files, then each episode with its shot file and its other files. */
function ScanList({ scan, file, testId }: { scan: EpisodeScan; file: (file: ScanFile) => ReactElement; testId: string }) {
  return (
    <div className="flex flex-col gap-1" data-testid={testId} data-root={scan.root}>
      {scan.assets.map(file)}
      {scan.episodes.map((each) => (
        <div key={`${each.name}-${each.index}`} className="flex flex-col gap-1">
          <span className="text-stone-400">{each.name}</span>
          {each.shotFile && file(each.shotFile)}
          {each.otherFiles.map(file)}
        </div>
      ))}
    </div>
  );
}

/** The folder entry of browser mode, where no folder chooser can open: the user types the folder's path. */
function FolderEntry({ onScan, onCancel }: { onScan: (path: string) => void; onCancel: () => void }) {
  const text = useText();
  const [path, setPath] = useState("");
  return (
    <form
      className="flex gap-1"
      onSubmit={(event) => {
        event.preventDefault();
        if (path.trim()) onScan(path.trim());
      }}
    >
      <input
        name="storyboard-folder"
        autoFocus
        className="min-w-0 flex-1 rounded bg-stone-800 px-2 py-0.5"
        placeholder={text("storyboardFolderPath")}
        value={path}
        onChange={(e) => setPath(e.target.value)}
      />
      <button type="submit" className="rounded bg-stone-700 px-2 py-0.5">
        {text("scanFolder")}
      </button>
      <button type="button" className="rounded bg-stone-800 px-2 py-0.5" onClick={onCancel}>
        {text("cancel")}
      </button>
    </form>
  );
}

export function EpisodeStoryboard({ projectDir, episode, revision = 0, onError }: Props) {
  const text = useText();
  const [found, setFound] = useState<Storyboard | null>(null);
  const [open, setOpen] = useState<{ path: string; content: string } | null>(null);
  // A storyboard folder the user chose, scanned beside the script project's own.
  const [chosen, setChosen] = useState<EpisodeScan | null>(null);
  const [entering, setEntering] = useState(false);

  const chosenRoot = useRef<string | null>(null);
  const showChosen = (scan: EpisodeScan | null) => {
    chosenRoot.current = scan?.root ?? null;
    setChosen(scan);
  };

  const scanChosen = useCallback(
    async (path: string) => {
      try {
        showChosen(readScan(path, await scanStoryboardDirectory(path)));
        setEntering(false);
      } catch (error) {
        onError(errorText(error));
      }
    },
    [onError],
  );

  const reload = useCallback(async () => {
    try {
      setFound(await readEpisodeStoryboard(appFiles, projectDir, episode, scanStoryboardDirectory));
    } catch (error) {
      onError(errorText(error));
    }
    if (chosenRoot.current) await scanChosen(chosenRoot.current);
  }, [projectDir, episode, onError, scanChosen]);
  useEffect(() => {
    setOpen(null);
    void reload();
  }, [reload]);

  // The system's folder chooser; browser mode has none, so the page asks for the path itself.
  const chooseFolder = async () => {
    if (!hasNativeDialogs()) return setEntering(true);
    try {
      const folder = await dialog.open({ title: dialogTitle(text("chooseFolder")), directory: true, multiple: false });
      if (typeof folder === "string" && folder !== "") await scanChosen(folder);
    } catch (error) {
      onError(errorText(error));
    }
  };
  useEffect(() => {
    if (revision > 0) void reload();
  }, [revision, reload]);

  const read = async (path: string) => {
    try {
      const content = await readTextFile(path);
      setOpen({ path, content: typeof content === "string" ? content : "" });
    } catch (error) {
      onError(errorText(error));
    }
  };

  if (!found) return null;
  const scanned = found.scan;
  const fileButton = (label: string, path: string, key?: string) => (
    <button
      key={key ?? path}
      className={`truncate rounded px-2 py-0.5 text-left ${open?.path === path ? "bg-stone-700" : "bg-stone-800"}`}
      data-storyboard-file={path}
      onClick={() => void read(path)}
    >
      {label}
    </button>
  );
  const scanFile = (root: string) => (file: ScanFile) => fileButton(file.relativePath, joinPath(root, file.relativePath));

  return (
    <div className="flex flex-col gap-1 border-t border-stone-800 pt-2 text-xs" data-testid="episode-storyboard" data-dir={found.dir}>
      <div className="flex items-center justify-between">
        <span className="font-medium">{text("storyboardOf").replace("{n}", String(episode))}</span>
        <span className="flex gap-2">
          <button className="text-stone-400" onClick={() => void chooseFolder()}>
            {text("chooseFolder")}
          </button>
          <button className="text-stone-400" onClick={() => void reload()}>
            {text("refresh")}
          </button>
        </span>
      </div>
      {entering && <FolderEntry onScan={(path) => void scanChosen(path)} onCancel={() => setEntering(false)} />}
      {found.markdown.length === 0 && found.others.length === 0 && !scanned && <p className="text-stone-500">{text("nothingYet")}</p>}
      {found.storyboard !== null && <Shots storyboard={found.storyboard} />}
      <div className="flex flex-col gap-1">{found.markdown.map((name) => fileButton(name, joinPath(found.dir, name)))}</div>
      {found.others.length > 0 && <p className="truncate text-stone-500">{found.others.join("  ")}</p>}
      {scanned && <ScanList scan={scanned} file={scanFile(scanned.root)} testId="storyboard-scan" />}
      {chosen && (
        <div className="flex flex-col gap-1 border-t border-stone-800 pt-1">
          <div className="flex items-center justify-between gap-2">
            <span className="truncate text-stone-400" title={chosen.root}>
              {chosen.root}
            </span>
            <button className="text-stone-500" aria-label={text("hideChosenFolder")} onClick={() => showChosen(null)}>
              ✕
            </button>
          </div>
          {chosen.assets.length === 0 && chosen.episodes.length === 0 && <p className="text-stone-500">{text("nothingYet")}</p>}
          <ScanList scan={chosen} file={scanFile(chosen.root)} testId="chosen-folder-scan" />
        </div>
      )}
      {open && (
        <pre className="max-h-64 overflow-auto whitespace-pre-wrap rounded bg-stone-900 p-2 font-mono" data-testid="storyboard-markdown">
          {open.content}
        </pre>
      )}
    </div>
  );
}
