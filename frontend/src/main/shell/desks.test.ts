import { beforeEach, describe, expect, it, vi } from "vitest";

// The page API as the desks see it: which windows exist, and every call made.
const calls: string[] = [];
let openWindows = new Set<string>();
// Browser mode: the tabs the chooser shows, and whether the browser lets it open one.
let browserMode = false;
let tabsAllowed = true;
const tabs: string[] = [];
// The windows whose tab is open in the browser.
let liveTabs = new Set<string>();
const created: Array<{ label: string; options: Record<string, unknown> }> = [];

vi.mock("../../api/page-api", () => ({
  hasGlobalApi: () => true,
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => void calls.push(`${cmd} ${JSON.stringify(args)}`)),
  windowByLabel: vi.fn(async (label: string) =>
    openWindows.has(label)
      ? {
          setFocus: async () => void calls.push(`focus ${label}`),
          close: async () => void (calls.push(`close ${label}`), openWindows.delete(label)),
        }
      : null,
  ),
  emitTo: vi.fn(async (label: string, event: string, payload: unknown) =>
    void calls.push(`emit ${label} ${event} ${JSON.stringify(payload)}`),
  ),
  createWebviewWindow: vi.fn((label: string, options: Record<string, unknown>) => void created.push({ label, options })),
  errorText: (e: unknown) => String(e),
  inBrowserMode: () => browserMode,
  windowTab: (label: string) =>
    tabsAllowed
      ? ((fresh: boolean) => ({
          fresh,
          show: (url: string, anew?: boolean) =>
            void (liveTabs.add(label), tabs.push(`${label} ${url}${anew && !fresh ? " (loaded again)" : ""}`)),
        }))(!liveTabs.has(label))
      : null,
}));

// The browser's storage the windows share: where the chooser notes each desk's project.
const shared = new Map<string, string>();
vi.stubGlobal("localStorage", {
  getItem: (key: string) => shared.get(key) ?? null,
  setItem: (key: string, value: string) => void shared.set(key, value),
  removeItem: (key: string) => void shared.delete(key),
});

// The main page's address, which a desk's address is told against.
vi.stubGlobal("location", { href: "http://tarnis.localhost:4000/index.html" });

const { openDesk } = await import("./desks");
const { deskProjectOf } = await import("../../desks/project-store");

describe("opening desk windows", () => {
  beforeEach(() => {
    calls.length = 0;
    created.length = 0;
    openWindows = new Set();
    shared.clear();
    browserMode = false;
    tabsAllowed = true;
    tabs.length = 0;
    liveTabs = new Set();
  });

  it("creates the viewfinder with the brand in its address after telling the desks the project", async () => {
    await openDesk("viewfinder", { projectId: "p1", brandName: " 星河 ", language: "zh" });
    expect(calls).toEqual(['set_director_project_id {"projectId":"p1"}']);
    expect(created).toEqual([
      {
        label: "director-viewfinder",
        options: {
          url: "/director.html?brand=%E6%98%9F%E6%B2%B3",
          title: "导演取景器",
          width: 1400,
          height: 900,
          minWidth: 960,
          minHeight: 600,
          center: true,
        },
      },
    ]);
  });

  it("an empty brand and no project open the plain address without telling a project", async () => {
    await openDesk("previz", { projectId: null, brandName: "  ", language: "zh" });
    expect(calls).toEqual([]);
    expect(created[0].options).toMatchObject({ url: "/previz/index.html", title: "3D 预演导演台", width: 1600, height: 950, minWidth: 1024, minHeight: 640 });
  });

  it("an open viewfinder is focused without telling the project again", async () => {
    openWindows.add("director-viewfinder");
    await openDesk("viewfinder", { projectId: "p1", brandName: "", language: "zh" });
    expect(calls).toEqual(["focus director-viewfinder"]);
    expect(created).toEqual([]);
    expect(deskProjectOf("director-viewfinder")).toBeNull();
  });

  it("notes for each desk window the project it was opened for, where its page keeps its work", async () => {
    await openDesk("viewfinder", { projectId: "p1", brandName: "", language: "zh" });
    await openDesk("previz", { projectId: "p2", brandName: "", language: "zh" });
    await openDesk("sorn", { projectId: null, brandName: "", language: "zh" });
    expect(deskProjectOf("director-viewfinder")).toBe("p1");
    expect(deskProjectOf("previz-studio")).toBe("p2");
    expect(deskProjectOf("sorn-director")).toBeNull();
    // The master desk is told again when it is only focused, and follows.
    openWindows.add("director-desk-6");
    await openDesk("desk6", { projectId: "p1", brandName: "", language: "zh" });
    await openDesk("desk6", { projectId: "p3", brandName: "", language: "zh" });
    expect(deskProjectOf("director-desk-6")).toBe("p3");
  });

  it("a desk opened with no project open forgets the project it was opened for before", async () => {
    await openDesk("previz", { projectId: "p1", brandName: "", language: "zh" });
    openWindows.add("director-desk-6");
    await openDesk("desk6", { projectId: "p1", brandName: "", language: "zh" });
    calls.length = 0;
    await openDesk("previz", { projectId: null, brandName: "", language: "zh" });
    await openDesk("desk6", { projectId: null, brandName: "", language: "zh" });
    expect(deskProjectOf("previz-studio")).toBeNull();
    expect(deskProjectOf("director-desk-6")).toBeNull();
    expect(calls).toEqual(["focus director-desk-6"]);
  });

  it("an open master desk learns the project, is focused and is asked to open the scene", async () => {
    openWindows.add("director-desk-6");
    await openDesk("desk6", { projectId: "p1", brandName: "", language: "en", scene: { sceneId: "s1", sceneName: "夜" } });
    expect(calls).toEqual([
      'set_director_project_id {"projectId":"p1"}',
      "focus director-desk-6",
      'emit director-desk-6 desk6://open-scene {"sceneId":"s1","sceneName":"夜"}',
    ]);
  });

  it("a new master desk gets the scene in its address, without a blank name, and its title in the language", async () => {
    await openDesk("desk6", { projectId: null, brandName: "", language: "en", scene: { sceneId: "s 1", sceneName: "  " } });
    expect(created[0].options).toMatchObject({ url: "/desk6/index.html?openSceneId=s+1", title: "Master Director Desk" });
  });

  it("in browser mode shows the desk's page in its own tab, or says where it is when the browser refuses", async () => {
    browserMode = true;
    await openDesk("viewfinder", { projectId: "p1", brandName: "", language: "zh" });
    expect(created.map((window) => window.label)).toEqual(["director-viewfinder"]);
    openWindows.add("director-viewfinder");
    await openDesk("viewfinder", { projectId: "p1", brandName: "", language: "zh" });
    expect(tabs).toEqual(["director-viewfinder /director.html", "director-viewfinder /director.html"]);

    tabsAllowed = false;
    await expect(openDesk("desk6", { projectId: null, brandName: "", language: "zh", scene: { sceneId: "s1" } })).rejects.toThrow(
      "浏览器没有打开新标签页，请在新标签页里打开：http://tarnis.localhost:4000/desk6/index.html?openSceneId=s1",
    );
    // The window is made all the same: the page opened by hand at that address runs as it.
    expect(created.map((window) => window.label)).toEqual(["director-viewfinder", "director-desk-6"]);
  });

  it("in browser mode a desk whose tab the user closed opens afresh for the project open now", async () => {
    browserMode = true;
    await openDesk("desk3d", { projectId: "p1", brandName: "", language: "zh" });
    openWindows.add("director-desk-3d");
    liveTabs.clear();
    calls.length = 0;
    await openDesk("desk3d", { projectId: "p2", brandName: "", language: "zh" });
    expect(calls).toEqual(["close director-desk-3d", 'set_director_project_id {"projectId":"p2"}']);
    expect(created.map((window) => window.label)).toEqual(["director-desk-3d", "director-desk-3d"]);
    expect(deskProjectOf("director-desk-3d")).toBe("p2");
    expect(tabs).toEqual(["director-desk-3d /director-desk/index.html", "director-desk-3d /director-desk/index.html"]);

    // The window closed while its tab stayed: the tab, which says its window was closed, loads the new window's page.
    openWindows.delete("director-desk-3d");
    await openDesk("desk3d", { projectId: "p2", brandName: "", language: "zh" });
    expect(created.map((window) => window.label)).toEqual(["director-desk-3d", "director-desk-3d", "director-desk-3d"]);
    expect(tabs.at(-1)).toBe("director-desk-3d /director-desk/index.html (loaded again)");
  });
});
