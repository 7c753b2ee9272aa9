import { useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { currentWindow, errorText, hasGlobalApi } from "../../api/page-api";
import { useText } from "../i18n";
import type { BrandProfile } from "../shell/brand";
import { closeMainWindow } from "../shell/close-window";
import { openVoiceStudio } from "../../api/director";
import { AI_DIRECTOR_LABEL, useOpenMarks, VOICE_STUDIO_LABEL } from "../shell/desk-marks";
import { openAiDirector, openDesk, sidecarDesksOpenHere, type DeskId } from "../shell/desks";
import type { Language, Settings } from "../shell/settings";
import type { UpdateInfo } from "../shell/update-check";
import { useDismiss } from "./use-dismiss";

interface Props {
  brand: BrandProfile;
  language: Language;
  settings: Settings;
  onToggleLanguage: () => void;
  balance: string | null;
  /** Null without an open project. */
  undoSteps: { undo: number; redo: number } | null;
  onUndo: () => void;
  onRedo: () => void;
  onOpenSettings: () => void;
  onCheckUpdate: () => void;
  onOpenUpdate: () => void;
  signedIn: boolean;
  sessionId: string;
  projectId: string | null;
  update: UpdateInfo | null;
  onSignOut: () => void;
  onError: (title: string, message: string) => void;
}

const DESKS: Array<{ id: DeskId; zh: string; en: string; label: string }> = [
  { id: "viewfinder", zh: "导演取景器", en: "Director viewfinder", label: "director-viewfinder" },
  { id: "desk3d", zh: "3D 导演台", en: "3D director desk", label: "director-desk-3d" },
  { id: "sorn", zh: "墨笺导演台", en: "Storyboard director desk", label: "sorn-director" },
  { id: "previz", zh: "3D 预演导演台", en: "Previz desk", label: "previz-studio" },
  { id: "desk6", zh: "总导演台", en: "Master Director Desk", label: "director-desk-6" },
];

// Dragging starts on a primary-button press anywhere on the bar except its buttons and controls.
function startDrag(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || !hasGlobalApi()) return;
  const target = event.target as HTMLElement;
  if (target.closest("button, select, input, [data-no-drag='true']")) return;
  void currentWindow()
    .startDragging()
    .catch((error) => console.warn("failed to start dragging:", errorText(error)));
}

export function TitleBar(props: Props) {
  const text = useText();
  const [maximized, setMaximized] = useState(false);
  const [chooserOpen, setChooserOpen] = useState(false);
  const [voiceBusy, setVoiceBusy] = useState(false);
  const openMarks = useOpenMarks(chooserOpen);
  const chooser = useRef<HTMLDivElement>(null);
  useDismiss(chooserOpen, chooser, useCallback(() => setChooserOpen(false), []));
  const mark = (label: string) =>
    openMarks.has(label) ? (
      <span className="ml-2 text-xs text-emerald-400" data-open-mark={label}>
        ●
      </span>
    ) : null;

  useEffect(() => {
    if (!hasGlobalApi()) return;
    void currentWindow()
      .isMaximized()
      .then(setMaximized, () => undefined);
  }, []);

  const windowAction = (action: () => Promise<void>) => () => {
    if (!hasGlobalApi()) return;
    void action().catch((error) => console.warn("window operation failed:", errorText(error)));
  };

  const closeWindow = windowAction(closeMainWindow);

  const toggleMaximize = windowAction(async () => {
    const win = currentWindow();
    if (await win.isMaximized()) await win.unmaximize();
    else await win.maximize();
    setMaximized(await win.isMaximized());
  });

  const open = (desk: DeskId) => {
    setChooserOpen(false);
    void openDesk(desk, { projectId: props.projectId, brandName: props.brand.name, language: props.language }).catch((error) => {
      console.error("failed to open desk:", errorText(error));
      props.onError("导演台", errorText(error));
    });
  };

  // Browser mode: the sidecar desks say where they open, and nothing starts.
  const sidecarsHere = sidecarDesksOpenHere();
  const sidecarMark = (label: string) =>
    sidecarsHere ? (
      mark(label)
    ) : (
      <span className="ml-2 text-xs text-stone-500" data-desktop-only={label}>
        {text("desktopOnly")}
      </span>
    );

  const openVoice = () => {
    setChooserOpen(false);
    if (!sidecarsHere) return props.onError(text("voiceStudio"), text("voiceStudioDesktopOnly"));
    if (voiceBusy) return;
    setVoiceBusy(true);
    const { comfyUrl, indexttsUrl, indexttsEnabled } = props.settings;
    openVoiceStudio({ sessionId: props.sessionId, brand: props.brand.name, comfyUrl, indexttsUrl, indexttsEnabled })
      .catch((error) => props.onError("配音台", errorText(error)))
      .finally(() => setVoiceBusy(false));
  };

  const openDirector = () => {
    setChooserOpen(false);
    if (!sidecarsHere) return props.onError(text("aiDirector"), text("aiDirectorDesktopOnly"));
    openAiDirector(props.projectId, props.sessionId, props.brand.name).catch((error) =>
      props.onError(text("aiDirector"), errorText(error)),
    );
  };

  return (
    <header
      className="flex h-10 shrink-0 select-none items-center gap-3 border-b border-stone-800 bg-stone-900 pl-3"
      onMouseDown={startDrag}
      data-testid="title-bar"
    >
      <span className="flex h-6 w-6 items-center justify-center rounded bg-accent text-sm font-bold text-white">
        {props.brand.sealGlyph}
      </span>
      <span className="text-sm font-semibold">{props.brand.wordmark}</span>
      <span className="text-xs text-stone-400">{props.brand.productName}</span>
      {props.undoSteps && (
        <div className="flex gap-1" data-no-drag="true">
          {(
            [
              ["undo", "↶", props.undoSteps.undo, props.onUndo, "Ctrl+Z"],
              ["redo", "↷", props.undoSteps.redo, props.onRedo, "Ctrl+Shift+Z"],
            ] as const
          ).map(([action, glyph, steps, run, shortcut]) => (
            <button
              key={action}
              className="rounded px-2 py-1 text-sm hover:bg-stone-800 disabled:opacity-40"
              disabled={steps === 0}
              onClick={run}
              data-testid={action}
              title={shortcut}
            >
              {glyph} {text(action)}
            </button>
          ))}
        </div>
      )}
      <div className="flex-1" />
      {props.update ? (
        <button
          className="rounded bg-emerald-800 px-2 py-0.5 text-xs hover:bg-emerald-700"
          data-testid="update-available"
          onClick={props.onOpenUpdate}
        >
          {text("updateAvailable")} {props.update.latestVersion}
        </button>
      ) : (
        <button className="rounded px-2 py-1 text-xs text-stone-400 hover:bg-stone-800" data-testid="check-update" onClick={props.onCheckUpdate}>
          {text("checkUpdate")}
        </button>
      )}
      {props.signedIn && (
        <div className="relative" data-no-drag="true" ref={chooser}>
          <button className="rounded px-2 py-1 text-sm hover:bg-stone-800" aria-expanded={chooserOpen} onClick={() => setChooserOpen(!chooserOpen)}>
            {text("directors")}
          </button>
          {chooserOpen && (
            <ul className="absolute right-0 top-8 z-40 w-48 rounded-md bg-stone-800 py-1 shadow-xl" data-testid="desk-chooser">
              {DESKS.map((desk) => (
                <li key={desk.id}>
                  <button className="w-full px-3 py-1.5 text-left text-sm hover:bg-stone-700" onClick={() => open(desk.id)}>
                    {desk[props.language]}
                    {mark(desk.label)}
                  </button>
                </li>
              ))}
              <li>
                <button className="w-full px-3 py-1.5 text-left text-sm hover:bg-stone-700" onClick={openDirector}>
                  {text("aiDirector")}
                  {sidecarMark(AI_DIRECTOR_LABEL)}
                </button>
              </li>
              <li>
                <button
                  className="w-full px-3 py-1.5 text-left text-sm hover:bg-stone-700"
                  disabled={voiceBusy}
                  onClick={openVoice}
                >
                  {text("voiceStudio")}
                  {sidecarMark(VOICE_STUDIO_LABEL)}
                </button>
              </li>
            </ul>
          )}
        </div>
      )}
      {props.signedIn && (
        <span className="text-xs text-stone-400" data-testid="balance" title={text("balance")}>
          {text("balance")} {props.balance ?? "—"}
        </span>
      )}
      <button className="rounded px-2 py-1 text-sm hover:bg-stone-800" onClick={props.onOpenSettings} data-testid="open-settings">
        {text("settings")}
      </button>
      {props.signedIn && (
        <button className="rounded px-2 py-1 text-sm hover:bg-stone-800" onClick={props.onSignOut}>
          {text("signOut")}
        </button>
      )}
      <button
        className="rounded px-2 py-1 text-sm hover:bg-stone-800"
        onClick={props.onToggleLanguage}
        data-testid="language-switch"
      >
        {text("language")}
      </button>
      <div className="flex h-full">
        <button aria-label={text("minimize")} className="h-full w-11 hover:bg-stone-800" onClick={windowAction(() => currentWindow().minimize())}>
          &#x2013;
        </button>
        <button aria-label={maximized ? text("restore") : text("maximize")} className="h-full w-11 hover:bg-stone-800" onClick={toggleMaximize}>
          {maximized ? "❐" : "☐"}
        </button>
        <button aria-label={text("closeWindow")} className="h-full w-11 hover:bg-red-600" onClick={closeWindow}>
          ✕
        </button>
      </div>
    </header>
  );
}
