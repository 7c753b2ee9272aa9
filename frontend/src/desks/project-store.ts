// Desk work belongs to a project. When the chooser opens a desk for a project it notes that project under
// the desk's window label in the browser's storage, which every window of the program shares; the desk
// keeps its scenes under that project's name, so another project's desk shows that project's work. A desk
// opened with no project open finds no note and keeps work of its own, which no project takes in. What
// was kept before desks knew their project moves, once, into the first project that reads it.

import { currentWindow, hasGlobalApi } from "../api/page-api";

/** The part of the browser's storage the desks use; tests pass a map. */
export type KeyValueStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

const OPENED_FOR = "tarnis.desk.project.";

/** The storage key holding the project a desk window was last opened for. */
export const deskProjectKey = (label: string) => OPENED_FOR + label;

/**
 * Called by the chooser with the project it tells the desks, before the desk opens or is focused; with no
 * project open the note of an earlier one goes, so the desk does not show that project's work.
 */
export function noteDeskProject(label: string, projectId: string | null, storage: KeyValueStore = localStorage): void {
  if (projectId === null) storage.removeItem(deskProjectKey(label));
  else storage.setItem(deskProjectKey(label), projectId);
}

/** The project the desk window `label` was opened for; null when none was given. */
export function deskProjectOf(label: string | null, storage: KeyValueStore = localStorage): string | null {
  if (!label) return null;
  return storage.getItem(deskProjectKey(label)) || null;
}

/** This page's window label: none outside the desktop program (a plain browser), where work is not per project. */
export function ownWindowLabel(): string | null {
  return hasGlobalApi() ? currentWindow().label : null;
}

/**
 * The storage of one project's desk work: each key is kept as "key@project". A key the project has not
 * kept yet takes what was kept under the bare key before (then removed there), so nothing is lost and it
 * is read into one project only. Without a project the bare keys are used, as before.
 */
export function projectStore(projectId: string | null, storage: KeyValueStore = localStorage): KeyValueStore {
  if (projectId === null) return storage;
  const own = (key: string) => `${key}@${projectId}`;
  return {
    getItem(key) {
      const kept = storage.getItem(own(key));
      if (kept !== null) return kept;
      const earlier = storage.getItem(key);
      if (earlier === null) return null;
      try {
        storage.setItem(own(key), earlier);
        storage.removeItem(key);
      } catch {
        // No room for the copy: the earlier work stays where it is and still shows.
      }
      return earlier;
    },
    setItem: (key, value) => storage.setItem(own(key), value),
    removeItem: (key) => storage.removeItem(own(key)),
  };
}

// Where a desk window opened with no project keeps its work: apart from every project's, and apart from
// the work kept before projects, which would otherwise move into the next project that reads it.
const NO_PROJECT = "-";

/**
 * The work of desk window `label` opened for `projectId`: that project's, or with none the window's own
 * (see NO_PROJECT). Outside the desktop program (no label) the bare keys, as before.
 */
export function windowStore(label: string | null, projectId: string | null, storage: KeyValueStore = localStorage): KeyValueStore {
  if (label === null || projectId !== null) return projectStore(projectId, storage);
  const own = (key: string) => `${key}@${NO_PROJECT}`;
  return {
    getItem: (key) => storage.getItem(own(key)),
    setItem: (key, value) => storage.setItem(own(key), value),
    removeItem: (key) => storage.removeItem(own(key)),
  };
}

/** The work of the project this desk window was opened for. */
export function deskStore(storage: KeyValueStore = localStorage): KeyValueStore {
  const label = ownWindowLabel();
  return windowStore(label, deskProjectOf(label, storage), storage);
}

/** Said when a desk's work could not be kept, before the browser's reason. */
export const NOT_KEPT = "场景没能存进浏览器，关掉窗口前请先导出：";

/**
 * Runs the writes of a desk's work; a store that refuses one (full, or switched off) is reported through
 * `failed` with the browser's reason, once until a later write succeeds again.
 */
export function keeper(failed: (reason: string) => void): (write: () => void) => boolean {
  let failing = false;
  return (write) => {
    try {
      write();
      failing = false;
      return true;
    } catch (error) {
      if (!failing) failed(error instanceof Error ? error.message : String(error));
      failing = true;
      return false;
    }
  };
}
