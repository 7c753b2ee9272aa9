import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeFramework, removeFakeFramework } from "../../api/fake-framework";
import { ProjectPersistence } from "./persistence";
import { newProjectSummary, toRecord, type OpenProject } from "./records";

function project(id: string, label: string): OpenProject {
  return {
    meta: newProjectSummary(id, label, null, 1),
    nodes: [{ id: "n1", type: "textAnnotationNode", position: { x: 0, y: 0 }, data: { text: label } }],
    edges: [],
    viewport: { x: 0, y: 0, zoom: 1 },
    history: { past: [], future: [], imagePool: [] },
  };
}

// A back end whose upserts and viewport writes stay in flight until the test lets them end.
function slowBackEnd() {
  const calls: string[] = [];
  const held: Array<() => void> = [];
  const invoke = vi.fn(async <T,>(cmd: string, args: Record<string, unknown>): Promise<T> => {
    calls.push(cmd);
    if (cmd === "upsert_project_record" || cmd === "update_project_viewport_record") {
      await new Promise<void>((resolve) => held.push(resolve));
    }
    void args;
    return undefined as T;
  });
  return { calls, held, invoke };
}

function persistenceOver(invoke: (cmd: string, args: Record<string, unknown>) => unknown): ProjectPersistence {
  installFakeFramework(invoke);
  return new ProjectPersistence({ onError: () => undefined });
}

describe("project deletion", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    removeFakeFramework();
  });

  it("waits for a save in flight, however long it takes, then deletes", async () => {
    const backEnd = slowBackEnd();
    const persistence = persistenceOver(backEnd.invoke);
    persistence.saves.change("p1", () => toRecord(project("p1", "v1")));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(backEnd.calls).toEqual(["upsert_project_record"]);

    const deleted = persistence.deleteProject("p1");
    // Far longer than ten retries of 80 ms: the delete must still happen.
    await vi.advanceTimersByTimeAsync(5_000);
    expect(backEnd.calls).toEqual(["upsert_project_record"]);
    backEnd.held[0]();
    await deleted;
    expect(backEnd.calls).toEqual(["upsert_project_record", "delete_project_record"]);
  });

  it("drops pending writes so nothing is written after the delete", async () => {
    const backEnd = slowBackEnd();
    const persistence = persistenceOver(backEnd.invoke);
    persistence.saves.change("p1", () => toRecord(project("p1", "v1")));
    persistence.viewports.move("p1", { x: 50, y: 50, zoom: 2 });
    await persistence.deleteProject("p1");
    // A late change from the closing canvas must not bring the project back.
    persistence.saves.change("p1", () => toRecord(project("p1", "late")));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(backEnd.calls).toEqual(["delete_project_record"]);
  });

  it("a failed delete leaves the project editable", async () => {
    const invoke = vi.fn(async <T,>(cmd: string): Promise<T> => {
      if (cmd === "delete_project_record") throw "Failed to begin delete transaction: busy";
      return undefined as T;
    });
    const persistence = persistenceOver(invoke);
    await expect(persistence.deleteProject("p1")).rejects.toBe("Failed to begin delete transaction: busy");
    persistence.saves.change("p1", () => toRecord(project("p1", "kept")));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(invoke).toHaveBeenLastCalledWith("upsert_project_record", expect.anything());
  });

  it("waits for a viewport write in flight", async () => {
    const backEnd = slowBackEnd();
    const persistence = persistenceOver(backEnd.invoke);
    persistence.viewports.move("p1", { x: 5, y: 5, zoom: 1 });
    await vi.advanceTimersByTimeAsync(300);
    const deleted = persistence.deleteProject("p1");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(backEnd.calls).toEqual(["update_project_viewport_record"]);
    backEnd.held[0]();
    await deleted;
    expect(backEnd.calls).toEqual(["update_project_viewport_record", "delete_project_record"]);
  });
});
