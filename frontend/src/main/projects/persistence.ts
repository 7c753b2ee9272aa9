// The project writes of the main application and the deletion that must not race them.

import { deleteProjectRecord, updateProjectViewportRecord, upsertProjectRecord } from "../../api/project-store";
import { SaveScheduler } from "./save-scheduler";
import { ViewportWriter } from "./viewport-writer";
import type { ProjectRecord } from "./records";

export interface PersistenceDeps {
  onError: (what: string, projectId: string, error: unknown) => void;
  /** A save of the project's record succeeded. */
  onSaved?: (projectId: string) => void;
}

export class ProjectPersistence {
  readonly saves: SaveScheduler<ProjectRecord>;
  readonly viewports: ViewportWriter;

  constructor(deps: PersistenceDeps) {
    this.saves = new SaveScheduler<ProjectRecord>({
      save: (_projectId, record) => upsertProjectRecord(record),
      onError: (projectId, error) => deps.onError("save", projectId, error),
      onSaved: deps.onSaved,
    });
    this.viewports = new ViewportWriter({
      write: async (projectId, viewportJson) => {
        // The view moves without the user asking for a save: a project file that kept the old view is
        // only worth a warning (the store holds the new one, and the project reads back from it).
        const left = await updateProjectViewportRecord(projectId, viewportJson);
        if (left && typeof left.fileNotUpdated === "string")
          console.warn(`project ${projectId}: view stored, ${left.fileNotUpdated} not updated:`, left.detail);
      },
      onError: (projectId, error) => deps.onError("viewport", projectId, error),
    });
  }

  /**
   * Deletes a project: its pending writes are dropped, and a write already in flight is waited for
   * before the row is deleted, so that the write can never bring the project back and the user's delete
   * is never lost, however long the write takes.
   */
  async deleteProject(projectId: string): Promise<void> {
    this.saves.block(projectId);
    this.viewports.block(projectId);
    try {
      await Promise.all([this.saves.settled(projectId), this.viewports.settled(projectId)]);
      await deleteProjectRecord(projectId);
    } catch (error) {
      // The project still exists: let it be edited and saved again.
      this.saves.forget(projectId);
      this.viewports.forget(projectId);
      throw error;
    }
    // A deleted project stays blocked, so a late change of a closing canvas cannot bring it back.
  }
}
