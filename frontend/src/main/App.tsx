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
import { getUserInfo } from "../api/relay-ai";
import { setProviderBaseUrl } from "../api/generation";
import { balanceOf, type PromptTemplateView } from "./account/relay-replies";
import { LoginView } from "./ui/LoginView";
import { SettingsDialog } from "./ui/settings/SettingsDialog";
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
  const [promptTemplates, setPromptTemplates] = useState<PromptTemplateView[]>([]);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [balance, setBalance] = useState<string | null>(null);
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

  // The back end starts every run without a ComfyUI address: hand it the one the user set.
  useEffect(() => {
    if (!hasGlobalApi() || settings.comfyUrl === "") return;
    setProviderBaseUrl("comfyui", settings.comfyUrl).catch((error) => warn("failed to set the ComfyUI address", error));
  }, [settings.comfyUrl]);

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

  return (
    <LanguageContext.Provider value={settings.language}>
      <div className="flex h-full flex-col" data-app-state={state}>
        <TitleBar
          brand={brand}
          language={settings.language}
          settings={settings}
          onToggleLanguage={toggleLanguage}
          balance={balance}
          onOpenSettings={() => setSettingsOpen(true)}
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
        {notice && (
          <Modal title={notice.title} onConfirm={() => setNotice(null)} onCancel={() => setNotice(null)} actions={<Button primary onClick={() => setNotice(null)}>{t.ok}</Button>}>
            {notice.text}
          </Modal>
        )}
      </div>
    </LanguageContext.Provider>
  );
}
