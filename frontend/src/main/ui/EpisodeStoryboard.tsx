// The storyboard of one episode in the script workspace: the files of its "storyboard/epNN" folder and,
// where a folder has the scan's layout, the prompt files and shot files the scan finds; a Markdown file
// opens below, read by the back end.

import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../api/page-api";
import { readTextFile, scanStoryboardDirectory } from "../../api/project-store";
import { useText } from "../i18n";
import { readEpisodeStoryboard, type EpisodeStoryboard as Storyboard, type ScanFile } from "../workspace/episode-storyboard";
import { appFiles, joinPath } from "../workspace/folders";

interface Props {
  projectDir: string;
  episode: number;
  onError: (message: string) => void;
}

export function EpisodeStoryboard({ projectDir, episode, onError }: Props) {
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
