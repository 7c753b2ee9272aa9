import type { Node } from "@xyflow/react";
import { describe, expect, it } from "vitest";
import { keepPoolRefs, poolIndex, poolPictures, showPoolImages } from "./image-pool";
import { fromRecord, newProjectSummary, toRecord, type ProjectRecord } from "./records";
import { recordChange, undo } from "./undo-history";

const POOL = ["data:image/png;base64,AAA", "/pics/b.png"];
const image = (id: string, data: Record<string, unknown>): Node => ({ id, type: "uploadNode", position: { x: 0, y: 0 }, data });
const dataOf = (nodes: Node[], id: string) => nodes.find((n) => n.id === id)!.data;

describe("image pool references", () => {
  it.each([
    ["__img_ref__:0", 0],
    ["__img_ref__:+1", 1],
    ["__img_ref__:12", 12],
    ["__img_ref__:", null],
    ["__img_ref__:-1", null],
    ["__img_ref__: 1", null],
    ["__img_ref__:1a", null],
    ["img_ref:1", null],
  ])("%j names pool index %j", (value, index) => {
    expect(poolIndex(value)).toBe(index);
  });

  it("shows the pool's picture for every reference it holds, in the node and its frames; others stay", () => {
    const nodes = [
      image("a", { imageUrl: "__img_ref__:0", previewImageUrl: "__img_ref__:1", fileName: "雨夜.png" }),
      image("b", { imageUrl: "__img_ref__:2" }),
      image("c", { frames: [{ imageUrl: "__img_ref__:1", previewImageUrl: "x.png" }, "__img_ref__:0", 7] }),
      image("d", { imageUrl: "/plain.png" }),
    ];
    const shown = showPoolImages(nodes, POOL);
    expect(dataOf(shown, "a")).toEqual({ imageUrl: POOL[0], previewImageUrl: POOL[1], fileName: "雨夜.png" });
    // Out of range: the reference stays, and the canvas shows it as a missing picture.
    expect(dataOf(shown, "b")).toEqual({ imageUrl: "__img_ref__:2" });
    expect(dataOf(shown, "c").frames).toEqual([{ imageUrl: POOL[1], previewImageUrl: "x.png" }, POOL[0], 7]);
    expect(shown[3]).toBe(nodes[3]);
    expect(nodes[0].data.imageUrl).toBe("__img_ref__:0");
    expect(showPoolImages(nodes, [])).toBe(nodes);
  });

  it("keeps a reference while its picture is unchanged, and what the user changed as changed", () => {
    const kept = [image("a", { imageUrl: "__img_ref__:0", previewImageUrl: "__img_ref__:1" }), image("b", { imageUrl: "__img_ref__:9" })];
    const shown = showPoolImages(kept, POOL);
    const edited = [
      { ...shown[0], position: { x: 40, y: 0 }, data: { ...shown[0].data, previewImageUrl: "/cropped.png" } },
      shown[1],
      image("new", { imageUrl: POOL[0] }),
    ];
    const back = keepPoolRefs(edited, kept, POOL);
    expect(dataOf(back, "a")).toEqual({ imageUrl: "__img_ref__:0", previewImageUrl: "/cropped.png" });
    expect(back[0].position).toEqual({ x: 40, y: 0 });
    expect(dataOf(back, "b")).toEqual({ imageUrl: "__img_ref__:9" });
    // A node that never held a reference keeps its own value, even one equal to a pool picture.
    expect(dataOf(back, "new")).toEqual({ imageUrl: POOL[0] });
  });

  it("undo steps bring references back shown as pictures, and a save writes references and pool as they were", () => {
    // An entry that is no text is no picture: an index counts the text entries alone, and the pool keeps it.
    const stored = [POOL[0], 5, POOL[1]];
    const history = JSON.stringify({
      past: [{ nodes: [image("a", { imageUrl: "__img_ref__:1" })], edges: [] }],
      future: [],
      imagePool: stored,
    });
    const record: ProjectRecord = {
      ...newProjectSummary("p", "图片池", null, 1),
      nodesJson: JSON.stringify([image("a", { imageUrl: "__img_ref__:0" })]),
      edgesJson: "[]",
      viewportJson: '{"x":0,"y":0,"zoom":1}',
      historyJson: history,
    };
    const project = fromRecord(record, () => undefined);
    expect(poolPictures(project.history.imagePool)).toEqual(POOL);
    expect(dataOf(showPoolImages(project.nodes, POOL), "a").imageUrl).toBe(POOL[0]);

    const step = undo(project.history, project)!;
    expect(dataOf(step.canvas.nodes, "a").imageUrl).toBe("__img_ref__:1");
    expect(dataOf(showPoolImages(step.canvas.nodes, POOL), "a").imageUrl).toBe(POOL[1]);
    // The step undone went into the redo list as the project keeps it: as its reference.
    expect(dataOf(step.history.future[0].nodes, "a").imageUrl).toBe("__img_ref__:0");

    // The canvas moves the node; the project keeps the reference, and its next undo step holds it too.
    const moved = showPoolImages(step.canvas.nodes, POOL).map((n) => ({ ...n, position: { x: 9, y: 9 } }));
    const nodes = keepPoolRefs(moved, step.canvas.nodes, POOL);
    const after = { ...project, nodes, history: recordChange(step.history, step.canvas, Infinity) };
    const saved = toRecord(after);
    expect(JSON.parse(saved.nodesJson)[0].data.imageUrl).toBe("__img_ref__:1");
    const savedHistory = JSON.parse(saved.historyJson);
    expect(savedHistory.imagePool).toEqual(stored);
    expect(savedHistory.past[0].nodes[0].data.imageUrl).toBe("__img_ref__:1");
    expect(savedHistory.future).toEqual([]);
  });
});
