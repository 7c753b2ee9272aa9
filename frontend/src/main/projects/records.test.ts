import { describe, expect, it, vi } from "vitest";
import { fromRecord, historyJson, newProjectSummary, toRecord, type History, type ProjectRecord } from "./records";

function record(overrides: Partial<ProjectRecord>): ProjectRecord {
  return {
    ...newProjectSummary("p1", "项目", null, 5),
    nodesJson: "[]",
    edgesJson: "[]",
    viewportJson: '{"x":1,"y":2,"zoom":0.5}',
    historyJson: '{"past":[{"nodes":[],"edges":[]}],"future":[],"imagePool":["a.png"]}',
    ...overrides,
  };
}

describe("project records", () => {
  it("round-trips the canvas and leaves out what only the screen shows", () => {
    const opened = fromRecord(record({}), () => undefined);
    opened.nodes = [
      { id: "n", type: "aiTextNode", position: { x: 1, y: 2 }, data: { text: "t", extra: 1 }, selected: true, measured: { width: 3, height: 4 } },
    ];
    const written = toRecord(opened);
    expect(JSON.parse(written.nodesJson)).toEqual([{ id: "n", type: "aiTextNode", position: { x: 1, y: 2 }, data: { text: "t", extra: 1 } }]);
    expect(written.nodeCount).toBe(1);
    expect(JSON.parse(written.viewportJson)).toEqual({ x: 1, y: 2, zoom: 0.5 });
    expect(JSON.parse(written.historyJson).imagePool).toEqual(["a.png"]);
  });

  it.each([
    ["a small project restores its history", 3, 100, 1],
    ["more than 400 nodes does not", 401, 100, 0],
    ["a history over 1,500,000 characters does not", 1, 1_500_001, 0],
  ])("%s", (_name, nodeCount, historyChars, pastLength) => {
    const nodes = Array.from({ length: nodeCount }, (_, i) => ({ id: `n${i}`, position: { x: 0, y: 0 }, data: {} }));
    const base = '{"past":[{"nodes":[],"edges":[]}],"future":[],"imagePool":["a.png"],"pad":""}';
    const historyJson = base.replace('"pad":""', `"pad":"${"x".repeat(Math.max(0, historyChars - base.length))}"`);
    const warn = vi.fn();
    const opened = fromRecord(record({ nodesJson: JSON.stringify(nodes), historyJson }), warn);
    expect(opened.history.past).toHaveLength(pastLength);
    expect(opened.history.imagePool).toEqual(["a.png"]);
    expect(warn).toHaveBeenCalledTimes(pastLength === 0 ? 1 : 0);
  });

  it("writes the history as JSON.stringify would, each step's text kept from the save before", () => {
    const step = { nodes: [{ id: "n", position: { x: 0, y: 0 }, data: { prompt: '雨夜 "街道"\n' } }], edges: [] };
    const histories: History[] = [
      { past: [], future: [], imagePool: [] },
      { past: [step, { nodes: [], edges: [] }], future: [step], imagePool: ["a.png", 'b "c".png'] },
      // A stored history may hold anything in its lists.
      { past: [null, 3, "x"] as never, future: [], imagePool: [] },
    ];
    for (const history of histories) expect(historyJson(history)).toBe(JSON.stringify(history));
    const stringify = vi.spyOn(JSON, "stringify");
    historyJson({ past: [step], future: [], imagePool: [] });
    expect(stringify.mock.calls.some(([value]) => value === step)).toBe(false);
    stringify.mockRestore();
  });

  it("unreadable canvas texts open as an empty canvas", () => {
    const opened = fromRecord(record({ nodesJson: "{", edgesJson: "null", viewportJson: '{"x":"a"}', historyJson: "" }), () => undefined);
    expect(opened.nodes).toEqual([]);
    expect(opened.edges).toEqual([]);
    expect(opened.viewport).toEqual({ x: 0, y: 0, zoom: 1 });
    expect(opened.history).toEqual({ past: [], future: [], imagePool: [] });
  });
});
