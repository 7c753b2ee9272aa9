import type { Node } from "@xyflow/react";
import { describe, expect, it } from "vitest";
import { emptyHistory, fromRecord, newProjectSummary, toRecord, type CanvasSnapshot, type OpenProject } from "./records";
import { COALESCE_MS, MAX_UNDO_STEPS, recordChange, redo, undo, undoShortcut } from "./undo-history";

const note = (id: string, text: string, selected = false): Node => ({
  id,
  type: "textAnnotationNode",
  position: { x: 0, y: 0 },
  data: { text },
  selected,
});
const canvas = (...nodes: Node[]): CanvasSnapshot => ({ nodes, edges: [] });
const texts = (snapshot: CanvasSnapshot) => snapshot.nodes.map((n) => (n.data as { text: string }).text);

describe("undo history", () => {
  it("undoes and redoes across a save and a reopen", () => {
    // Two separate edits: "a" → "ab" → "abc".
    let history = recordChange(emptyHistory(), canvas(note("n", "a", true)), Infinity);
    history = recordChange(history, canvas(note("n", "ab")), COALESCE_MS);
    const project: OpenProject = {
      meta: newProjectSummary("p1", "雨夜", null, 1),
      ...canvas(note("n", "abc")),
      viewport: { x: 0, y: 0, zoom: 1 },
      history,
    };

    const reopened = fromRecord(JSON.parse(JSON.stringify(toRecord(project))), () => undefined);
    const first = undo(reopened.history, reopened)!;
    expect(texts(first.canvas)).toEqual(["ab"]);
    const second = undo(first.history, first.canvas)!;
    expect(texts(second.canvas)).toEqual(["a"]);
    expect(second.canvas.nodes[0].selected).toBeUndefined(); // what the screen showed is not history
    expect(undo(second.history, second.canvas)).toBeNull();

    // The undone steps survive another save and reopen, and redo brings them back.
    const saved = { ...reopened, ...second.canvas, history: second.history };
    const again = fromRecord(toRecord(saved), () => undefined);
    const redone = redo(again.history, again)!;
    expect(texts(redone.canvas)).toEqual(["ab"]);
    expect(texts(redo(redone.history, redone.canvas)!.canvas)).toEqual(["abc"]);
  });

  it("makes quick changes one step and a new change forgets what was undone", () => {
    let history = recordChange(emptyHistory(), canvas(note("n", "")), Infinity);
    history = recordChange(history, canvas(note("n", "x")), 50);
    history = recordChange(history, canvas(note("n", "xy")), 50);
    expect(history.past).toHaveLength(1);
    const step = undo(history, canvas(note("n", "xyz")))!;
    expect(step.history.future).toHaveLength(1);
    expect(recordChange(step.history, step.canvas, 50).future).toEqual([]);
  });

  it("keeps at most the newest steps", () => {
    let history = emptyHistory();
    for (let i = 0; i < MAX_UNDO_STEPS + 5; i += 1) history = recordChange(history, canvas(note("n", String(i))), Infinity);
    expect(history.past).toHaveLength(MAX_UNDO_STEPS);
    expect(texts(history.past[0])).toEqual(["5"]);
  });

  it.each([
    [{ key: "z", ctrlKey: true, shiftKey: false }, "undo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, "redo"],
    [{ key: "y", ctrlKey: true, shiftKey: false }, "redo"],
    [{ key: "z", ctrlKey: false, shiftKey: false }, null],
    [{ key: "z", ctrlKey: true, shiftKey: false, targetTag: "TEXTAREA" }, null],
  ])("shortcut %j", (facts, action) => {
    expect(undoShortcut({ metaKey: false, targetTag: "DIV", editable: false, ...facts })).toBe(action);
  });
});
