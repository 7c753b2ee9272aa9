import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ReactFlowProvider, type Edge, type Node } from "@xyflow/react";
import { call } from "../api/calls";
import { errorText, hasGlobalApi, inBrowserMode, onProgramEnded } from "../api/page-api";
import { onSaveBeforeExit } from "../api/save-before-exit";
import { EndedNotice, useWindowClosed } from "../shared/ended-notice";
import { AssetLibraryPanel } from "./assets/AssetLibraryPanel";
import { useAssetEvents, type CanvasInserter } from "./assets/use-asset-events";
import { useAssets } from "./assets/use-assets";
import { canvasEdits, type ShownCanvas } from "./canvas/canvas-edits";
import { CanvasView } from "./canvas/CanvasView";
import { DEFAULT_SCREEN } from "./canvas/placement";
import { LanguageContext, texts } from "./i18n";
import { plainError } from "../shared/plain-errors";
import { undoShortcut } from "./projects/undo-history";
import { useProjects } from "./projects/use-projects";
import { cachedBrand, effectiveAccent, refreshBrand, type BrandProfile } from "./shell/brand";
import { clearCapabilities, refreshCapabilities } from "./shell/capabilities";
import { heartbeatNotice, startHeartbeat } from "./shell/heartbeat";
import { startReadinessSignal } from "./shell/readiness";
import {
  checkSession,
  loadProjectList,
  loadPromptTemplates,
  signIn,
  signOut,
  type AppState,
  type Session,
} from "./shell/session";
import { loadSettings, saveSettings, type Settings } from "./shell/settings";
import { checkForUpdate, type UpdateInfo } from "./shell/update-check";
import { getUserInfo } from "../api/relay-ai";
import { setProviderBaseUrl } from "../api/generation";
import { loadLoginCards, type LoginCard } from "./account/login-cards";
import { balanceOf, type PromptTemplateView } from "./account/relay-replies";
import { UpdateFlow, type UpdatePhase } from "./shell/update-flow";
import { LoginView } from "./ui/LoginView";
import { UpdateDialog } from "./ui/UpdateDialog";
import { WorkbenchView } from "./workbench/WorkbenchView";
import { SettingsDialog } from "./ui/settings/SettingsDialog";
import { Button, Modal } from "./ui/Modal";
import { ProjectPanel } from "./ui/ProjectPanel";
import { SaveFailureBar } from "./ui/SaveFailureBar";
import { SidePanels } from "./ui/SidePanels";
import { TitleBar } from "./ui/TitleBar";
import { UnsavedScriptDialog } from "./ui/UnsavedScriptDialog";
import { scriptEdits } from "./workspace/script-edits";
import { closeMainWindow } from "./shell/close-window";

const warn = (message: string, error?: unknown) =>
  error === undefined ? console.warn(message) : console.warn(message, errorText(error));

interface Notice {
  title: string;
  text: string;
}

export function App() {
  const [state, setState] = useState<AppState>("loading");
  const [session, setSession] = useState<Session | null>(null);
  const [settings, setSettings] = useState<Settings>(() => loadSettings(localStorage));
  const [brand, setBrand] = useState<BrandProfile>(() => cachedBrand(localStorage));
  const [notice, setNotice] = useState<Notice | null>(null);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [updateOpen, setUpdateOpen] = useState(false);
  const [updatePhase, setUpdatePhase] = useState<UpdatePhase>({ kind: "available" });
  // One flow per offered version: it outlives the dialog, so a download goes on while the dialog is closed.
  const updateFlow = useMemo(() => (update ? new UpdateFlow(update, setUpdatePhase) : null), [update]);
  // Kept for the settings and the generation features that use them.
  const [promptTemplates, setPromptTemplates] = useState<PromptTemplateView[]>([]);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [balance, setBalance] = useState<string | null>(null);
  const [view, setView] = useState<"canvas" | "workbench">("canvas");
  const [loginCards, setLoginCards] = useState<LoginCard[]>([]);
  const updateChecked = useRef(false);
  // Browser mode: the program ended (its main window closed) while this page stays in the browser.
  const [programEnded, setProgramEnded] = useState(false);
  useEffect(() => onProgramEnded(() => setProgramEnded(true)), []);
  // Browser mode: the main window closed while other windows (the desks' tabs) keep the program running.
  const windowClosed = useWindowClosed();
  const t = texts[settings.language];

  // Failures reach the user in plain words; what they said goes to the log.
  const showError = useCallback(
    (message: string) => setNotice({ title: t.failed, text: plainError(message, settings.language) }),
    [t, settings.language],
  );
  const projects = useProjects(showError);
  const { setList, writePending } = projects;
  // A change waits a moment before it is written: every way of ending writes it first.
  useEffect(() => onSaveBeforeExit(writePending), [writePending]);

  // Readiness: the back end shows the window once the page says it can be seen.
  useEffect(() => {
    if (!hasGlobalApi()) return;
    return startReadinessSignal({
      invoke: (cmd) => call(cmd),
      nextFrame: (callback) => requestAnimationFrame(() => callback()),
      warn,
    });
  }, []);

  // Start: the project list first, then the session decides between sign-in and work.
  useEffect(() => {
    let cancelled = false;
    void (async () => {
      const { list, failure } = await loadProjectList(warn);
      const found = await checkSession();
      if (cancelled) return;
      setList(list, failure);
      setSession(found);
      setState(found ? "ready" : "login");
    })();
    return () => {
      cancelled = true;
    };
  }, [setList]);

  useEffect(() => {
    if (!hasGlobalApi()) return;
    void refreshBrand({ invoke: call, fetch: (url) => fetch(url), storage: localStorage, warn }, cachedBrand(localStorage)).then(
      setBrand,
    );
  }, []);

  // The sign-in page shows the brand's cards; they are read when it is about to be shown.
  useEffect(() => {
    if (state !== "login" || !hasGlobalApi()) return;
    void loadLoginCards({ invoke: call, fetch: (url) => fetch(url), warn }).then(setLoginCards);
  }, [state]);

  useEffect(() => {
    document.documentElement.style.setProperty("--tarnis-accent", effectiveAccent(settings.accentColor, brand));
    document.documentElement.lang = settings.language === "zh" ? "zh-CN" : "en";
  }, [settings, brand]);

  // The update check runs once, after start-up has decided, when the user has it on.
  useEffect(() => {
    if (state === "loading" || updateChecked.current || !settings.checkUpdateOnLaunch || !hasGlobalApi()) return;
    updateChecked.current = true;
    void checkForUpdate(settings.updateChannel).then((info) => {
      if (!info) return;
      setUpdate(info);
      if (settings.updateDialogEnabled) setUpdateOpen(true);
    });
  }, [state, settings]);

  const { close: closeProject } = projects;
  const endSession = useCallback(async () => {
    await closeProject();
    setSession(null);
    setState("login");
  }, [closeProject]);
  // The heartbeat lives exactly as long as the state "ready"; it reaches the newest sign-out through this.
  const endSessionRef = useRef(endSession);
  endSessionRef.current = endSession;

  // Signing in (or a session found at start) loads the user's prompt templates.
  const reloadPromptTemplates = useCallback(async () => setPromptTemplates(await loadPromptTemplates(warn)), []);
  useEffect(() => {
    if (session) void reloadPromptTemplates();
  }, [session, reloadPromptTemplates]);

  const refreshBalance = useCallback(() => {
    getUserInfo().then(
      (info) => setBalance(balanceOf(info)),
      (error) => warn("failed to read the account balance", error),
    );
  }, []);
  useEffect(() => {
    if (state === "ready") refreshBalance();
    else setBalance(null);
  }, [state, refreshBalance]);

  // What the device may use is asked once signed in, and forgotten when signed out.
  useEffect(() => {
    if (state === "ready" && hasGlobalApi()) void refreshCapabilities();
    else clearCapabilities();
  }, [state]);

  // The back end starts every run without a ComfyUI address: hand it the one the user set.
  useEffect(() => {
    if (!hasGlobalApi() || settings.comfyUrl === "") return;
    setProviderBaseUrl("comfyui", settings.comfyUrl).catch((error) => warn("failed to set the ComfyUI address", error));
  }, [settings.comfyUrl]);

  const checkUpdateNow = async () => {
    const info = await checkForUpdate(settings.updateChannel);
    if (!info) {
      setNotice({ title: t.checkUpdate, text: t.upToDate });
      return;
    }
    if (info.latestVersion !== update?.latestVersion) setUpdate(info);
    setUpdateOpen(true);
  };

  const changeSettings = (next: Settings) => {
    saveSettings(localStorage, next);
    setSettings(next);
  };

  useEffect(() => {
    if (state !== "ready") return;
    return startHeartbeat({
      invoke: (cmd) => call(cmd),
      notify: (outcome) => setNotice(heartbeatNotice[outcome]),
      signOut: () => void signOut().then(() => endSessionRef.current()),
    });
  }, [state]);

  const onSignIn = async (username: string, password: string) => {
    const signedIn = await signIn(username, password);
    setSession(signedIn);
    setState("ready");
  };

  const toggleLanguage = () => changeSettings({ ...settings, language: settings.language === "zh" ? "en" : "zh" });

  const openProject = projects.openMeta;
  const library = useAssets(openProject?.id ?? null);
  const [libraryOpen, setLibraryOpen] = useState(false);
  // Nodes from the library and the desks go on the canvas when it is shown, else straight into the project.
  const shownCanvas = useRef<ShownCanvas | null>(null);
  // The canvas's last size on screen: where a canvas not shown takes new nodes.
  const lastScreen = useRef(DEFAULT_SCREEN);
  const registerCanvas = useCallback((canvas: ShownCanvas | null) => {
    if (shownCanvas.current) lastScreen.current = shownCanvas.current.screen();
    shownCanvas.current = canvas;
  }, []);
  const projectsNow = useRef(projects);
  projectsNow.current = projects;
  const canvas = useMemo(
    () =>
      canvasEdits(
        // Panels see the canvas as it is shown: pool references as their pictures.
        () => projectsNow.current.canvasState(),
        () => shownCanvas.current,
        (nodes, edges) => projectsNow.current.changeContent(nodes as Node[], edges as Edge[]),
        () => shownCanvas.current?.screen() ?? lastScreen.current,
      ),
    [],
  );
  const placeNode = useRef<CanvasInserter | null>(null);
  placeNode.current = async (projectId, node, at) => {
    if (canvas.place(projectId, node, at)) return;
    const screen = shownCanvas.current?.screen() ?? lastScreen.current;
    await projectsNow.current.addToSavedCanvas(projectId, node, screen);
    // Opened while its record was written: the canvas may have been read before the write.
    if (!canvas.nodes(projectId)?.some((each) => each.id === node.id)) canvas.place(projectId, node);
  };
  useAssetEvents(openProject?.id ?? null, library.reload, placeNode, canvas.nodes);
  const { undo, redo } = projects;

  // Undo and redo from the keyboard, outside text fields (which keep their own).
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      const action = undoShortcut({
        key: event.key,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        shiftKey: event.shiftKey,
        targetTag: target?.tagName ?? "",
        editable: !!target?.isContentEditable,
      });
      if (!action) return;
      event.preventDefault();
      if (action === "undo") undo();
      else redo();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [undo, redo]);

  // Unsaved script text is asked about before it would go: 保存 / 不保存 / 取消 (false: stay).
  const settleScript = useCallback(
    async (projectDir: string | null) => {
      try {
        return await scriptEdits.settle(projectDir);
      } catch (error) {
        showError(errorText(error));
        return false;
      }
    },
    [showError],
  );
  // Before any ending: where the user can be asked, the window stays while they answer, and unless they
  // cancel the program then ends by the ✕'s road; where not (a signal, exit_app), unsaved script text is
  // left beside its documents, to be offered back at the next start.
  useEffect(
    () =>
      onSaveBeforeExit(({ canAsk }) =>
        scriptEdits.beforeExit(
          canAsk,
          () => settleScript(null),
          () => void closeMainWindow().catch((error) => warn("failed to close the window", error)),
        ),
      ),
    [settleScript],
  );
  // Browser mode: closing the tab or the browser cannot wait for the page's own question, so unsaved script
  // text has the browser ask its leave-page question; leaving anyway leaves the text beside its documents
  // (the round above, run unasked as the page goes).
  useEffect(() => {
    if (!inBrowserMode()) return;
    const ask = (event: BeforeUnloadEvent) => {
      if (scriptEdits.unsaved().length === 0) return;
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, []);
  // Closing a project asks about the unsaved text of the script project bound to it; signing out, about all.
  const closeProjectAsked = async () => {
    const bound = openProject?.scriptProjectDir ?? null;
    if (bound === null || (await settleScript(bound))) await projects.close();
  };
  const signOutAsked = async () => {
    if (await settleScript(null)) await signOut().then(endSession);
  };

  return (
    <LanguageContext.Provider value={settings.language}>
      <div className="flex h-full flex-col" data-app-state={state}>
        <TitleBar
          brand={brand}
          language={settings.language}
          settings={settings}
          onToggleLanguage={toggleLanguage}
          balance={balance}
          undoSteps={openProject ? projects.undoSteps : null}
          onUndo={undo}
          onRedo={redo}
          onOpenSettings={() => setSettingsOpen(true)}
          onCheckUpdate={() => void checkUpdateNow()}
          onOpenUpdate={() => setUpdateOpen(true)}
          signedIn={state === "ready"}
          sessionId={session?.session_id ?? ""}
          projectId={openProject?.id ?? null}
          update={update}
          onSignOut={() => void signOutAsked()}
          // The desk windows' and the sidecar desks' failures show the command's own message.
          onError={(title, text) => setNotice({ title, text })}
        />
        {state === "loading" && <div className="flex flex-1 items-center justify-center text-stone-400">{t.loading}</div>}
        {state === "login" && <LoginView brand={brand} cards={loginCards} onSignIn={onSignIn} />}
        {state === "ready" && (
          <main className="flex min-h-0 flex-1">
            <ProjectPanel projects={{ ...projects, close: closeProjectAsked }} notify={(title, text) => setNotice({ title, text })} />
            <section className="relative flex min-w-0 flex-1 flex-col">
              {openProject ? (
                <>
                  <nav className="flex gap-1 border-b border-stone-800 px-3 py-1 text-sm" data-no-drag="true">
                    {(["canvas", "workbench"] as const).map((id) => (
                      <button
                        key={id}
                        data-view={id}
                        className={`rounded px-2 py-0.5 ${view === id ? "bg-stone-800" : "text-stone-400 hover:bg-stone-800/60"}`}
                        onClick={() => setView(id)}
                      >
                        {t[id]}
                      </button>
                    ))}
                    <button
                      className={`ml-auto rounded px-2 py-0.5 ${libraryOpen ? "bg-stone-800" : "text-stone-400 hover:bg-stone-800/60"}`}
                      data-testid="open-asset-library"
                      aria-pressed={libraryOpen}
                      onClick={() => setLibraryOpen((open) => !open)}
                    >
                      {settings.language === "zh" ? "素材库" : "Assets"}
                    </button>
                  </nav>
                  <div className="min-h-0 flex-1">
                    {view === "canvas" && (
                      <ReactFlowProvider key={`${openProject.id}:${projects.canvasRevision}`}>
                        <CanvasView
                          project={projects.canvasState()!}
                          onContentChange={projects.changeContent}
                          onViewportMove={projects.moveViewport}
                          registerCanvas={registerCanvas}
                          onAssetsChanged={() => library.reload(openProject.id).catch((error) => warn("failed to reload the asset library", error))}
                        />
                      </ReactFlowProvider>
                    )}
                    {view === "workbench" && (
                      <WorkbenchView
                        projectId={openProject.id}
                        projectRoot={openProject.rootPath ?? null}
                        assets={library.assets}
                        onPlace={(node) => canvas.place(openProject.id, node)}
                        onAssetsChanged={() => library.reload(openProject.id).catch((error) => warn("failed to reload the asset library", error))}
                        onError={showError}
                      />
                    )}
                  </div>
                </>
              ) : (
                <div className="flex h-full items-center justify-center text-stone-500">
                  {projects.opening ? t.openingProject : t.noProjectOpen}
                </div>
              )}
              <SaveFailureBar failures={projects.saveFailures} projects={projects.list} />
            </section>
            {openProject && libraryOpen && (
              <AssetLibraryPanel
                projectId={openProject.id}
                library={library}
                onInsert={(node) => canvas.place(openProject.id, node)}
                onClose={() => setLibraryOpen(false)}
              />
            )}
            <SidePanels
              projects={projects}
              canvas={canvas}
              settings={settings}
              sessionId={session?.session_id ?? ""}
              onError={showError}
              notify={(title, text) => setNotice({ title, text })}
            />
          </main>
        )}
        {updateOpen && updateFlow && (
          <UpdateDialog flow={updateFlow} phase={updatePhase} onClose={() => setUpdateOpen(false)} />
        )}
        {settingsOpen && (
          <SettingsDialog
            settings={settings}
            onChange={changeSettings}
            templates={promptTemplates}
            onTemplatesSynced={reloadPromptTemplates}
            signedIn={state === "ready"}
            onBalanceChanged={refreshBalance}
            onClose={() => setSettingsOpen(false)}
          />
        )}
        {programEnded ? (
          <EndedNotice testId="program-ended" heading={t.programEnded} hint={t.programEndedHint} />
        ) : (
          windowClosed && (
            <EndedNotice
              testId="window-closed"
              heading={t.mainWindowClosed}
              hint={
                windowClosed.open.length > 0
                  ? t.mainWindowClosedOthersOpen.replace("{windows}", windowClosed.open.join("、"))
                  : t.mainWindowClosedHint
              }
            />
          )
        )}
        <UnsavedScriptDialog />
        {notice && (
          <Modal title={notice.title} onConfirm={() => setNotice(null)} onCancel={() => setNotice(null)} actions={<Button primary onClick={() => setNotice(null)}>{t.ok}</Button>}>
            {/* A notice may carry an address to open by hand: wrapped anywhere within the box, and selectable. */}
            <p className="select-text whitespace-pre-wrap [overflow-wrap:anywhere]" data-testid="notice-text">
              {notice.text}
            </p>
          </Modal>
        )}
      </div>
    </LanguageContext.Provider>
  );
}
