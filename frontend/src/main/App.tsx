import { useCallback, useEffect, useRef, useState } from "react";
import { ReactFlowProvider } from "@xyflow/react";
import { call } from "../api/calls";
import { errorText, hasGlobalApi } from "../api/page-api";
import { CanvasView } from "./canvas/CanvasView";
import { LanguageContext, texts } from "./i18n";
import { useProjects } from "./projects/use-projects";
import { cachedBrand, effectiveAccent, refreshBrand, type BrandProfile } from "./shell/brand";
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
import { LoginView } from "./ui/LoginView";
import { Button, Modal } from "./ui/Modal";
import { ProjectPanel } from "./ui/ProjectPanel";
import { TitleBar } from "./ui/TitleBar";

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
  // Kept for the settings and the generation features that use them.
  const [, setPromptTemplates] = useState<unknown[]>([]);
  const updateChecked = useRef(false);
  const t = texts[settings.language];

  const showError = useCallback((message: string) => setNotice({ title: t.failed, text: message }), [t]);
  const projects = useProjects(showError);
  const { setList } = projects;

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
      const list = await loadProjectList(warn);
      const found = await checkSession();
      if (cancelled) return;
      setList(list);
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

  useEffect(() => {
    document.documentElement.style.setProperty("--tarnis-accent", effectiveAccent(settings.accentColor, brand));
    document.documentElement.lang = settings.language === "zh" ? "zh-CN" : "en";
  }, [settings, brand]);

  // The update check runs once, after start-up has decided, when the user has it on.
  useEffect(() => {
    if (state === "loading" || updateChecked.current || !settings.checkUpdateOnLaunch || !hasGlobalApi()) return;
    updateChecked.current = true;
    void checkForUpdate(settings.updateChannel).then((info) => {
      if (info && settings.updateDialogEnabled) setUpdate(info);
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
  useEffect(() => {
    if (session) void loadPromptTemplates(warn).then(setPromptTemplates);
  }, [session]);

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

  const toggleLanguage = () => {
    const next: Settings = { ...settings, language: settings.language === "zh" ? "en" : "zh" };
    saveSettings(localStorage, next);
    setSettings(next);
  };

  const openProject = projects.openMeta;

  return (
    <LanguageContext.Provider value={settings.language}>
      <div className="flex h-full flex-col" data-app-state={state}>
        <TitleBar
          brand={brand}
          language={settings.language}
          settings={settings}
          onToggleLanguage={toggleLanguage}
          signedIn={state === "ready"}
          sessionId={session?.session_id ?? ""}
          projectId={openProject?.id ?? null}
          update={update}
          onSignOut={() => void signOut().then(endSession)}
          onError={(title, text) => setNotice({ title, text })}
        />
        {state === "loading" && <div className="flex flex-1 items-center justify-center text-stone-400">{t.loading}</div>}
        {state === "login" && <LoginView brand={brand} onSignIn={onSignIn} />}
        {state === "ready" && (
          <main className="flex min-h-0 flex-1">
            <ProjectPanel projects={projects} notify={(title, text) => setNotice({ title, text })} />
            <section className="min-w-0 flex-1">
              {openProject ? (
                <ReactFlowProvider key={openProject.id}>
                  <CanvasView
                    project={projects.openProjectState()!}
                    onContentChange={projects.changeContent}
                    onViewportMove={projects.moveViewport}
                  />
                </ReactFlowProvider>
              ) : (
                <div className="flex h-full items-center justify-center text-stone-500">{t.noProjectOpen}</div>
              )}
            </section>
          </main>
        )}
        {notice && (
          <Modal title={notice.title} actions={<Button primary onClick={() => setNotice(null)}>{t.ok}</Button>}>
            {notice.text}
          </Modal>
        )}
      </div>
    </LanguageContext.Provider>
  );
}
