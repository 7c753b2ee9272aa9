import { useContext, useEffect, useState, useSyncExternalStore } from "react";
import { LanguageContext, useText, type TextKey } from "../i18n";
import { NODE_LABELS, type NodeTypeName } from "../canvas/node-types";
import { handedOn } from "../canvas/nodes/handed-on";
import type { CanvasEdits } from "../canvas/canvas-edits";
import { useJimengCanvas } from "../jimeng/use-jimeng-canvas";
import { fileNotUpdatedText } from "../projects/store-words";
import type { ProjectsApi } from "../projects/use-projects";
import { useComfyEnabled } from "../shell/capabilities";
import type { Settings } from "../shell/settings";
import { ComicPanel } from "./ComicPanel";
import { ComfyMirrorPanel } from "./ComfyMirrorPanel";
import { JimengPanel } from "./JimengPanel";
import { ScriptPanel } from "./ScriptPanel";
import { SkillsPanel } from "./SkillsPanel";
import { scriptEdits } from "../workspace/script-edits";
import { appFiles, workspacePlace } from "../workspace/folders";
import { listScriptProjects } from "../workspace/script-workspace";

const PANELS = ["scriptWorkspace", "comicStudio", "skills", "jimeng", "comfyMirror"] as const satisfies readonly TextKey[];
type PanelId = (typeof PANELS)[number];

interface Props {
  projects: ProjectsApi;
  canvas: CanvasEdits;
  settings: Settings;
  sessionId: string;
  onError: (message: string) => void;
  notify: (title: string, text: string) => void;
}

/** The side panels beside the project's views: one open at a time, or none. */
export function SidePanels({ projects, canvas, settings, sessionId, onError, notify }: Props) {
  const text = useText();
  const language = useContext(LanguageContext);
  const [open, setOpen] = useState<PanelId | null>(null);
  const comfyEnabled = useComfyEnabled();
  const panels = PANELS.filter((id) => comfyEnabled || id !== "comfyMirror");
  const meta = projects.openMeta;
  // The script workspace's unsaved text shows on its rail button too, as it stays with the panel closed.
  const scriptUnsaved = useSyncExternalStore(scriptEdits.subscribe, scriptEdits.snapshot).edits.size > 0;
  // Text a run that could not ask left beside its documents comes back at start, not when the panel is first
  // opened, so the rail button marks it unsaved and closing asks about it even if the panel is never opened.
  useEffect(() => {
    workspacePlace()
      .then((where) => listScriptProjects(appFiles, where.root))
      .then((found) => scriptEdits.recover(found))
      .catch((error) => console.warn("failed to look for unsaved script text:", String(error)));
  }, []);
  // Every image the open canvas's nodes hand on, named by the node's type and its own name or prompt.
  const canvasImages = () =>
    (meta ? (canvas.nodes(meta.id) ?? []) : []).flatMap((node) => {
      const name = [node.data.fileName, node.data.title, node.data.prompt].find((v) => typeof v === "string" && v.trim() !== "");
      const kind = NODE_LABELS[node.type as NodeTypeName]?.[language] ?? node.type ?? "";
      return handedOn(node).images.map((source) => ({ label: name ? `${kind} · ${String(name).slice(0, 24)}` : kind, source }));
    });
  // Jimeng generations on the canvas resume whether or not their panel is open.
  const jimeng = useJimengCanvas(meta ? { id: meta.id, name: meta.name, rootPath: meta.rootPath } : null, canvas);
  const bindTo = (kind: "script" | "comic") => async (name: string | null, dir: string | null) => {
    if (!meta) return;
    const left = await projects.bind(meta.id, kind, name, dir);
    if (left) notify(text(name === null ? "unbind" : "bind"), fileNotUpdatedText(left, language, "binding"));
  };
  return (
    <aside className="flex border-l border-stone-800" data-no-drag="true">
      {open && (
        <div className="w-80 overflow-y-auto p-3">
          {open === "scriptWorkspace" && (
            <ScriptPanel
              binding={meta ? { name: meta.scriptProjectName, dir: meta.scriptProjectDir } : null}
              onBind={bindTo("script")}
              sessionId={sessionId}
              onError={onError}
            />
          )}
          {open === "skills" && (
            <SkillsPanel projectId={meta?.id ?? null} imageHostUrl={settings.imageHostUrl} onError={onError} />
          )}
          {open === "jimeng" && (
            <JimengPanel
              project={meta ? { id: meta.id, name: meta.name } : null}
              jimeng={jimeng}
              onError={onError}
            />
          )}
          {open === "comfyMirror" && comfyEnabled && (
            <ComfyMirrorPanel comfyUrl={settings.comfyUrl} imageHostUrl={settings.imageHostUrl} onError={onError} />
          )}
          {open === "comicStudio" && (
            <ComicPanel
              binding={meta ? { name: meta.comicProjectName, dir: meta.comicProjectDir } : null}
              onBind={bindTo("comic")}
              canvasImages={canvasImages}
              onError={onError}
            />
          )}
        </div>
      )}
      {/* Labels run across, wrapping within the rail: the same in every web view, and long names
          ("ComfyUI 镜像") stay whole and apart. */}
      <nav className="flex w-[4.5rem] shrink-0 flex-col gap-1 border-l border-stone-800 p-1 text-xs" data-testid="panel-rail">
        {panels.map((id) => (
          <button
            key={id}
            data-panel={id}
            className={`w-full break-words rounded px-1 py-2 text-center leading-tight ${open === id ? "bg-stone-800" : "text-stone-400 hover:bg-stone-800/60"}`}
            onClick={() => setOpen(open === id ? null : id)}
            data-unsaved={id === "scriptWorkspace" ? scriptUnsaved : undefined}
          >
            {text(id)}
            {id === "scriptWorkspace" && scriptUnsaved && (
              <span className="text-amber-400" title={text("unsaved")} aria-hidden="true">
                {" "}
                ●
              </span>
            )}
          </button>
        ))}
      </nav>
    </aside>
  );
}
