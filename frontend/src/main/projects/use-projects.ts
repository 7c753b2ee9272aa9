// The projects of the main application: the list, the open project and every command that changes them.

import { useCallback, useMemo, useRef, useState } from "react";
import type { Edge, Node } from "@xyflow/react";
import { dialog, errorText } from "../../api/page-api";
import {
  deleteCustomProjectDirectory,
  getProjectRecord,
  importProjectFromDirectory,
  initCustomProjectDirectory,
  listProjectSummaries,
  updateProjectComicBinding,
  updateProjectMetaRecord,
  updateProjectScriptBinding,
  type FileNotUpdated,
  type ImportReport,
} from "../../api/project-store";
import { clearCurrentProjectLogDir, setCurrentProjectLogDir } from "../../api/shell";
import { ProjectPersistence } from "./persistence";
import {
  DEFAULT_VIEWPORT,
  emptyHistory,
  fromRecord,
  newProjectSummary,
  sortNewestFirst,
  toRecord,
  type OpenProject,
  type ProjectSummary,
} from "./records";
import { recordChange, redo, undo } from "./undo-history";
import { keepPoolRefs, poolPictures, showPoolImages } from "./image-pool";
import { recordWithNode } from "../canvas/canvas-edits";
import type { InsertedNode } from "../canvas/nodes/asset-saved";
import type { Size } from "../canvas/placement";
import type { Viewport } from "./viewport-writer";

async function setLogFolder(rootPath: string | null): Promise<void> {
  if (rootPath === null) return;
  try {
    await setCurrentProjectLogDir(rootPath);
  } catch (error) {
    console.warn("failed to set the project log folder:", errorText(error));
  }
}

async function clearLogFolder(): Promise<void> {
  try {
    await clearCurrentProjectLogDir();
  } catch (error) {
    console.warn("failed to clear the project log folder:", errorText(error));
  }
}

export interface ProjectsApi {
  list: ProjectSummary[];
  /** Why the list could not be read, when it could not: the empty list then means nothing. */
  listFailure: string | null;
  /** A list read whole, or (with its failure) the empty one of a read that failed. */
  setList: (list: ProjectSummary[], failure?: string | null) => void;
  openMeta: ProjectSummary | null;
  /** The project a click asked to open while its record is still on its way: shown as taken at once. */
  opening: string | null;
  /** The open project as its canvas shows it: its nodes with the image pool's pictures in place of references. */
  canvasState: () => OpenProject | null;
  deleting: ReadonlySet<string>;
  /** The projects whose last save failed, with the reason; each stays until a save of it succeeds. */
  saveFailures: ReadonlyMap<string, string>;
  create: (name: string, rootPath: string | null) => Promise<void>;
  open: (projectId: string) => Promise<void>;
  close: () => Promise<void>;
  /** Writes the open project's change still waiting for its save, and waits for its writes in flight. */
  writePending: () => Promise<void>;
  /** Renames; the project's file that kept the old name, when one did (the store holds the new one). */
  updateMeta: (projectId: string, name: string, category: string | null) => Promise<FileNotUpdated | null>;
  /**
   * Binds a script project or comic work (null: none) to a project, in the store and in its later saves;
   * the project's file that kept the old binding, when one did.
   */
  bind: (projectId: string, kind: "script" | "comic", name: string | null, dir: string | null) => Promise<FileNotUpdated | null>;
  /** Deletes the project; `withFolder` also removes its own folder under its root path. */
  remove: (projectId: string, withFolder?: boolean) => Promise<void>;
  /** `title`: the folder chooser's title. What was imported and passed over; null when nothing was asked or it failed. */
  importFromFolder: (title: string) => Promise<ImportReport | null>;
  chooseRootFolder: (title: string) => Promise<string | null>;
  changeContent: (nodes: Node[], edges: Edge[]) => void;
  /**
   * Adds a node to the saved canvas of a project that is not open, so it is there at its next opening;
   * false when that project is open (its canvas takes the node instead).
   */
  addToSavedCanvas: (projectId: string, node: InsertedNode, screen: Size) => Promise<boolean>;
  moveViewport: (viewport: Viewport) => void;
  undo: () => void;
  redo: () => void;
  /** Steps available in each direction, for the title bar's buttons. */
  undoSteps: { undo: number; redo: number };
  /** Grows each time undo or redo replaces the canvas, so the canvas shows the restored content. */
  canvasRevision: number;
}

export function useProjects(onError: (message: string) => void): ProjectsApi {
  const [list, setListState] = useState<ProjectSummary[]>([]);
  const [listFailure, setListFailure] = useState<string | null>(null);
  const listRef = useRef(list);
  listRef.current = list;
  const [openMeta, setOpenMeta] = useState<ProjectSummary | null>(null);
  const [opening, setOpening] = useState<string | null>(null);
  // The newest open asked for: an earlier one still on its way gives way to it.
  const openAsked = useRef<{ projectId: string } | null>(null);
  const forgetOpening = useCallback(() => {
    openAsked.current = null;
    setOpening(null);
  }, []);

  const [undoSteps, setUndoSteps] = useState({ undo: 0, redo: 0 });
  const [canvasRevision, setCanvasRevision] = useState(0);
  const lastChangeAt = useRef(0);
  const [deleting, setDeleting] = useState<ReadonlySet<string>>(new Set());
  // The open project's whole state; the canvas owns what it draws, this holds what gets saved.
  const openRef = useRef<OpenProject | null>(null);

  const [saveFailures, setSaveFailures] = useState<ReadonlyMap<string, string>>(new Map());
  const clearSaveFailure = useCallback(
    (projectId: string) =>
      setSaveFailures((all) => {
        if (!all.has(projectId)) return all;
        const next = new Map(all);
        next.delete(projectId);
        return next;
      }),
    [],
  );

  const persistence = useMemo(
    () =>
      new ProjectPersistence({
        onError: (what, projectId, error) => {
          console.error(`project ${what} failed for ${projectId}:`, errorText(error));
          // A failed save is shown until a save of the project succeeds: the user must not go on editing
          // unaware that the edits may not be kept.
          if (what === "save") setSaveFailures((all) => new Map(all).set(projectId, errorText(error)));
        },
        onSaved: clearSaveFailure,
      }),
    [clearSaveFailure],
  );

  const setList = useCallback((next: ProjectSummary[], failure: string | null = null) => {
    setListState(sortNewestFirst(next));
    setListFailure(failure);
  }, []);

  const touchSummary = useCallback((summary: ProjectSummary) => {
    setListState((current) => sortNewestFirst([summary, ...current.filter((p) => p.id !== summary.id)]));
  }, []);

  const close = useCallback(async () => {
    const current = openRef.current;
    if (!current) return;
    openRef.current = null;
    setOpenMeta(null);
    showSteps(null);
    // A failed save is on the save-failure bar already, with the project's name and the reason: a dialog
    // over it would tell the same failure again, in vaguer words.
    await persistence.saves.saveNow(current.meta.id, toRecord(current)).catch(() => undefined);
    await clearLogFolder();
  }, [persistence]);

  // Before the window or the program ends: a change (and a move of the view) waits a moment before it is
  // written, and would go with the page. Both writes start at once: a page being unloaded hears no reply
  // that a second write could wait for.
  const writePending = useCallback(async () => {
    const current = openRef.current;
    if (!current) return;
    const id = current.meta.id;
    // A failed save is on the save-failure bar already.
    const saved = persistence.saves.hasPending(id) ? persistence.saves.saveNow(id, toRecord(current)).catch(() => undefined) : undefined;
    await Promise.all([saved, persistence.saves.settled(id), persistence.viewports.writeNow(id)]);
  }, [persistence]);

  const showSteps = useCallback((history: OpenProject["history"] | null) => {
    const next = { undo: history?.past.length ?? 0, redo: history?.future.length ?? 0 };
    setUndoSteps((current) => (current.undo === next.undo && current.redo === next.redo ? current : next));
  }, []);

  const show = useCallback(
    async (project: OpenProject) => {
      openRef.current = project;
      lastChangeAt.current = 0;
      showSteps(project.history);
      persistence.viewports.setBaseline(project.meta.id, project.viewport);
      setOpenMeta(project.meta);
      await setLogFolder(project.meta.rootPath);
    },
    [persistence, showSteps],
  );

  const create = useCallback(
    async (name: string, rootPath: string | null) => {
      const id = crypto.randomUUID();
      const project: OpenProject = {
        meta: newProjectSummary(id, name, rootPath, Date.now()),
        nodes: [],
        edges: [],
        viewport: { ...DEFAULT_VIEWPORT },
        history: emptyHistory(),
      };
      forgetOpening();
      try {
        if (rootPath !== null) await initCustomProjectDirectory(rootPath, id);
        await close();
        await persistence.saves.saveNow(id, toRecord(project));
      } catch (error) {
        // The project was never made: the dialog answers the click that asked for it, and no save-failure
        // bar may stay behind naming a project that is in no list and will never be saved again.
        persistence.saves.forget(id);
        clearSaveFailure(id);
        onError(errorText(error));
        return;
      }
      touchSummary(project.meta);
      await show(project);
    },
    [close, persistence, show, touchSummary, onError, forgetOpening, clearSaveFailure],
  );

  const open = useCallback(
    async (projectId: string) => {
      if (openRef.current?.meta.id === projectId || openAsked.current?.projectId === projectId) return;
      const asked = { projectId };
      openAsked.current = asked;
      setOpening(projectId);
      const stillAsked = () => openAsked.current === asked;
      try {
        const record = await getProjectRecord(projectId);
        if (!stillAsked()) return;
        if (!record) throw new Error(`project ${projectId} not found`);
        await close();
        if (!stillAsked()) return;
        await show(fromRecord(record, (message) => console.warn(message)));
      } catch (error) {
        if (stillAsked()) onError(errorText(error));
      } finally {
        if (stillAsked()) forgetOpening();
      }
    },
    [close, show, onError, forgetOpening],
  );

  const updateMeta = useCallback(
    async (projectId: string, name: string, category: string | null) => {
      const updatedAt = Date.now();
      let left: FileNotUpdated | null = null;
      try {
        const reply = await updateProjectMetaRecord(projectId, name, category, updatedAt);
        if (reply && typeof reply.fileNotUpdated === "string") {
          left = reply;
          console.warn(`project ${projectId} renamed, ${reply.fileNotUpdated} not updated:`, reply.detail);
        }
      } catch (error) {
        onError(errorText(error));
        return null;
      }
      // The open project's later saves must carry the new name, or they would write the old one back.
      const current = openRef.current;
      if (current?.meta.id === projectId) {
        current.meta = { ...current.meta, name, category, updatedAt };
        setOpenMeta(current.meta);
      }
      setListState((all) =>
        sortNewestFirst(all.map((p) => (p.id === projectId ? { ...p, name, category, updatedAt } : p))),
      );
      return left;
    },
    [onError],
  );

  const bind = useCallback(
    async (projectId: string, kind: "script" | "comic", name: string | null, dir: string | null) => {
      const reply =
        kind === "script"
          ? await updateProjectScriptBinding(projectId, name, dir)
          : await updateProjectComicBinding(projectId, name, dir);
      const left = reply && typeof reply.fileNotUpdated === "string" ? reply : null;
      if (left) console.warn(`project ${projectId} bound, ${left.fileNotUpdated} not updated:`, left.detail);
      const fields =
        kind === "script"
          ? { scriptProjectName: name, scriptProjectDir: dir }
          : { comicProjectName: name, comicProjectDir: dir };
      // Later saves write the whole record: they must carry the binding, or they would undo it.
      const current = openRef.current;
      if (current?.meta.id === projectId) {
        current.meta = { ...current.meta, ...fields };
        setOpenMeta(current.meta);
      }
      setListState((all) => all.map((p) => (p.id === projectId ? { ...p, ...fields } : p)));
      return left;
    },
    [],
  );

  const remove = useCallback(
    async (projectId: string, withFolder = false) => {
      const rootPath = listRef.current.find((p) => p.id === projectId)?.rootPath ?? null;
      setDeleting((all) => new Set(all).add(projectId));
      if (openAsked.current?.projectId === projectId) forgetOpening();
      const wasOpen = openRef.current?.meta.id === projectId;
      if (wasOpen) {
        openRef.current = null;
        setOpenMeta(null);
        showSteps(null);
      }
      try {
        await persistence.deleteProject(projectId);
        setListState((all) => all.filter((p) => p.id !== projectId));
        clearSaveFailure(projectId);
        // The record goes first: a folder that cannot be removed must not leave a project without its files.
        if (withFolder && rootPath) await deleteCustomProjectDirectory(rootPath, projectId);
        if (wasOpen) await clearLogFolder();
      } catch (error) {
        onError(errorText(error));
      } finally {
        setDeleting((all) => {
          const next = new Set(all);
          next.delete(projectId);
          return next;
        });
      }
    },
    [persistence, onError, clearSaveFailure, forgetOpening],
  );

  const chooseRootFolder = useCallback(async (title: string) => {
    const chosen = await dialog.open({ title, directory: true, multiple: false });
    return typeof chosen === "string" ? chosen : null;
  }, []);

  const importFromFolder = useCallback(async (title: string) => {
    try {
      const rootPath = await chooseRootFolder(title);
      if (!rootPath) return null;
      const report = await importProjectFromDirectory(rootPath);
      for (const skipped of report.skipped) console.warn(`import skipped ${skipped.folder}:`, skipped.detail);
      setList(await listProjectSummaries());
      return report;
    } catch (error) {
      onError(errorText(error));
      return null;
    }
  }, [chooseRootFolder, setList, onError]);

  const changeContent = useCallback(
    (nodes: Node[], edges: Edge[]) => {
      const current = openRef.current;
      if (!current) return;
      const now = Date.now();
      current.history = recordChange(current.history, current, now - lastChangeAt.current);
      lastChangeAt.current = now;
      showSteps(current.history);
      current.nodes = keepPoolRefs(nodes, current.nodes, poolPictures(current.history.imagePool));
      current.edges = edges;
      current.meta = { ...current.meta, updatedAt: Date.now(), nodeCount: nodes.length };
      persistence.saves.change(current.meta.id, () => toRecord(current));
      touchSummary(current.meta);
    },
    [persistence, touchSummary, showSteps],
  );

  const step = useCallback(
    (direction: typeof undo) => {
      const current = openRef.current;
      if (!current) return;
      const done = direction(current.history, current);
      if (!done) return;
      current.history = done.history;
      current.nodes = done.canvas.nodes;
      current.edges = done.canvas.edges;
      current.meta = { ...current.meta, updatedAt: Date.now(), nodeCount: current.nodes.length };
      lastChangeAt.current = 0; // the next edit is a step of its own
      persistence.saves.change(current.meta.id, () => toRecord(current));
      touchSummary(current.meta);
      showSteps(current.history);
      setCanvasRevision((revision) => revision + 1);
    },
    [persistence, touchSummary, showSteps],
  );

  // One write at a time per saved project, so that two nodes arriving together both stay.
  const savedCanvasWrites = useRef(new Map<string, Promise<unknown>>());
  const addToSavedCanvas = useCallback(
    (projectId: string, node: InsertedNode, screen: Size): Promise<boolean> => {
      const write = async () => {
        // A write of the project still in flight (its closing save) lands first.
        await persistence.saves.settled(projectId);
        if (openRef.current?.meta.id === projectId) return false;
        const record = await getProjectRecord(projectId);
        if (!record) throw new Error(`project ${projectId} not found`);
        const next = recordWithNode(record, node, screen, Date.now());
        await persistence.saves.saveNow(projectId, next);
        setListState((all) =>
          sortNewestFirst(all.map((p) => (p.id === projectId ? { ...p, nodeCount: next.nodeCount, updatedAt: next.updatedAt } : p))),
        );
        return true;
      };
      const queue = savedCanvasWrites.current;
      const done = (queue.get(projectId) ?? Promise.resolve()).catch(() => undefined).then(write);
      queue.set(projectId, done);
      void done.finally(() => queue.get(projectId) === done && queue.delete(projectId)).catch(() => undefined);
      return done;
    },
    [persistence],
  );

  const moveViewport = useCallback(
    (viewport: Viewport) => {
      const current = openRef.current;
      if (!current) return;
      current.viewport = { x: viewport.x, y: viewport.y, zoom: viewport.zoom };
      persistence.viewports.move(current.meta.id, current.viewport);
    },
    [persistence],
  );

  return {
    list,
    listFailure,
    setList,
    openMeta,
    canvasState: () => {
      const current = openRef.current;
      if (!current) return null;
      const nodes = showPoolImages(current.nodes, poolPictures(current.history.imagePool));
      return nodes === current.nodes ? current : { ...current, nodes };
    },
    deleting,
    saveFailures,
    create,
    opening,
    open,
    close: () => {
      forgetOpening();
      return close();
    },
    writePending,
    updateMeta,
    bind,
    remove,
    importFromFolder,
    chooseRootFolder,
    changeContent,
    addToSavedCanvas,
    moveViewport,
    undo: () => step(undo),
    redo: () => step(redo),
    undoSteps,
    canvasRevision,
  };
}
