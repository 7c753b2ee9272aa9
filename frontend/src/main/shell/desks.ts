// Opens the desk windows from the main application: an open desk is focused, otherwise the desks learn
// the current project and their window is created. The desk's window also finds that project noted
// under its label, and keeps its work for it.

import { openTarnisDirector, setDirectorProjectId } from "../../api/director";
import {
  createWebviewWindow,
  emitTo,
  errorText,
  inBrowserMode,
  windowTab,
  windowByLabel,
  type NewWindowOptions,
} from "../../api/page-api";
import { noteDeskProject } from "../../desks/project-store";

export type DeskId = "viewfinder" | "desk3d" | "sorn" | "previz" | "desk6";

export interface DeskWindow {
  label: string;
  options: (brandName: string, language: "zh" | "en") => NewWindowOptions;
  errorLog: string;
}

const standard = { width: 1400, height: 900, minWidth: 960, minHeight: 600, center: true };

function withBrand(path: string, brandName: string): string {
  const brand = brandName.trim();
  return brand === "" ? path : `${path}?brand=${encodeURIComponent(brand)}`;
}

export const DESK_WINDOWS: Record<DeskId, DeskWindow> = {
  viewfinder: {
    label: "director-viewfinder",
    options: (brand) => ({ ...standard, url: withBrand("/director.html", brand), title: "导演取景器" }),
    errorLog: "Failed to create viewfinder window:",
  },
  desk3d: {
    label: "director-desk-3d",
    options: () => ({ ...standard, url: "/director-desk/index.html", title: "3D 导演台" }),
    errorLog: "Failed to create 3D director desk window:",
  },
  sorn: {
    label: "sorn-director",
    options: () => ({ ...standard, url: "/sorn/index.html", title: "墨笺导演台" }),
    errorLog: "Failed to create sorn director window:",
  },
  previz: {
    label: "previz-studio",
    options: (brand) => ({
      url: withBrand("/previz/index.html", brand),
      title: "3D 预演导演台",
      width: 1600,
      height: 950,
      minWidth: 1024,
      minHeight: 640,
      center: true,
    }),
    errorLog: "Failed to create previz window:",
  },
  desk6: {
    label: "director-desk-6",
    options: (_brand, language) => ({
      ...standard,
      url: "/desk6/index.html",
      title: language === "en" ? "Master Director Desk" : "总导演台",
    }),
    errorLog: "Failed to create desk6 window:",
  },
};

export interface SceneToOpen {
  sceneId: string;
  sceneName?: string;
}

export function desk6Url(scene?: SceneToOpen): string {
  if (!scene) return "/desk6/index.html";
  const query = new URLSearchParams({ openSceneId: scene.sceneId });
  if (scene.sceneName && scene.sceneName.trim() !== "") query.set("openSceneName", scene.sceneName);
  return `/desk6/index.html?${query.toString()}`;
}

export async function openDesk(
  desk: DeskId,
  context: { projectId: string | null; brandName: string; language: "zh" | "en"; scene?: SceneToOpen },
): Promise<void> {
  const entry = DESK_WINDOWS[desk];
  const tellProject = async () => {
    noteDeskProject(entry.label, context.projectId);
    if (context.projectId) await setDirectorProjectId(context.projectId);
  };
  const options = entry.options(context.brandName, context.language);
  if (desk === "desk6") options.url = desk6Url(context.scene);
  // Browser mode: the program's windows are tabs of the browser, the desk's page opens (or shows) there.
  // When the browser refuses the tab, the window is still made, for the page the user opens by hand.
  const tab = inBrowserMode() ? windowTab(entry.label) : undefined;
  const showTab = (anew = false) => {
    if (tab === null) throw new Error(TAB_REFUSED + new URL(options.url, location.href).href);
    tab?.show(options.url, anew);
  };
  // The master desk always learns the project, even when it is only focused.
  if (desk === "desk6") await tellProject();
  let existing = await windowByLabel(entry.label);
  if (existing && tab?.fresh) {
    // The user closed the desk's tab, which the back end cannot see: its window is closed now, and the
    // desk opens afresh for the project open now, as a closed desk window does.
    await existing.close();
    existing = null;
  }
  if (existing) {
    await existing.setFocus();
    showTab();
    if (desk === "desk6" && context.scene) {
      await emitTo(entry.label, "desk6://open-scene", { sceneId: context.scene.sceneId, sceneName: context.scene.sceneName });
    }
    return;
  }
  if (desk !== "desk6") await tellProject();
  const made = createWebviewWindow(entry.label, options, (message) => console.error(entry.errorLog, message));
  // The bridge tells a page its window by the page's address: the tab loads it once the window is there.
  if (tab) await made;
  // A tab still open shows the page of the window closed before: it loads the new window's page.
  showTab(true);
}

/** Said when the browser keeps a desk's tab from opening, before the address to open by hand. */
export const TAB_REFUSED = "浏览器没有打开新标签页，请在新标签页里打开：";

/**
 * Whether the AI director desk and the voice studio can open here. They are outside programs whose pages
 * the desktop program shows in windows of their own, reaching the program through those windows (saving
 * captures, recordings and voices into the project). A browser's tab of their address has no such channel,
 * and the bridge serves only its own pages, so in browser mode they are not started at all.
 */
export const sidecarDesksOpenHere = () => !inBrowserMode();

export async function openAiDirector(projectId: string | null, sessionId: string, brandName: string): Promise<void> {
  if (projectId) await setDirectorProjectId(projectId);
  await openTarnisDirector(sessionId, brandName);
}

export { errorText };
