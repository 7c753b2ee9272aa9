// The storyboard of one episode in the script workspace: its drafted shots, the files of its
// "storyboard/epNN" folder and, where a folder has the scan's layout, the prompt files and shot files the
// scan finds; a Markdown file opens below, read by the back end.

import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../api/page-api";
import { readTextFile, scanStoryboardDirectory } from "../../api/project-store";
import { useText } from "../i18n";
import { readShotPlan } from "../canvas/nodes/blueprint";
import { readEpisodeStoryboard, type EpisodeStoryboard as Storyboard, type ScanFile } from "../workspace/episode-storyboard";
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

export function EpisodeStoryboard({ projectDir, episode, revision = 0, onError }: Props) {
  const text = useText();
  const [found, setFound] = useState<Storyboard | null>(null);
  const [open, setOpen] = useState<{ path: string; content: string } | null>(null);

  const reload = useCallback(async () => {
    try {
      setFound(await readEpisodeStoryboard(appFiles, projectDir, episode, scanStoryboardDirectory));
    } catch (error) {
      onError(errorText(error));
    }
  }, [projectDir, episode, onError]);
  useEffect(() => {
    setOpen(null);
    void reload();
  }, [reload]);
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
  const scanFile = (file: ScanFile) => fileButton(file.relativePath, joinPath(scanned!.root, file.relativePath));

  return (
    <div className="flex flex-col gap-1 border-t border-stone-800 pt-2 text-xs" data-testid="episode-storyboard" data-dir={found.dir}>
      <div className="flex items-center justify-between">
        <span className="font-medium">{text("storyboardOf").replace("{n}", String(episode))}</span>
        <button className="text-stone-400" onClick={() => void reload()}>
          {text("refresh")}
        </button>
      </div>
      {found.markdown.length === 0 && found.others.length === 0 && !scanned && <p className="text-stone-500">{text("nothingYet")}</p>}
      {found.storyboard !== null && <Shots storyboard={found.storyboard} />}
      <div className="flex flex-col gap-1">{found.markdown.map((name) => fileButton(name, joinPath(found.dir, name)))}</div>
      {found.others.length > 0 && <p className="truncate text-stone-500">{found.others.join("  ")}</p>}
      {scanned && (
        <div className="flex flex-col gap-1" data-testid="storyboard-scan">
          {scanned.assets.map(scanFile)}
          {scanned.episodes.map((each) => (
            <div key={`${each.name}-${each.index}`} className="flex flex-col gap-1">
              <span className="text-stone-400">{each.name}</span>
              {each.shotFile && scanFile(each.shotFile)}
              {each.otherFiles.map(scanFile)}
            </div>
          ))}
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
