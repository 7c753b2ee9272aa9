import { describe, expect, it } from "vitest";
import { imagesKept, subCanvasOf, withSubCanvas } from "./sub-canvas";

const node = (id: string, data: Record<string, unknown>, type = "uploadNode") => ({ id, type, position: { x: 0, y: 0 }, data });

describe("an episode's canvas", () => {
  it("names every image its nodes keep, their frames included, once each", () => {
    expect(
      imagesKept([
        node("a", { imageUrl: "/img/a.png", previewImageUrl: "/img/a-small.png" }),
        node("b", { previewImageUrl: "/img/b-small.png" }),
        node("c", { imageUrl: "/img/a.png", previewImageUrl: "/img/a-small.png" }),
        node("d", { frames: [{ imageUrl: "/img/f1.png" }, "not a frame", { previewImageUrl: "/img/f2.png" }] }),
        node("e", { imageUrl: "  ", text: "no image" }),
        node("f", { imageUrl: "/img/same.png", previewImageUrl: "/img/same.png" }),
      ]),
    ).toEqual([
      { imageUrl: "/img/a.png", previewImageUrl: "/img/a-small.png" },
      { imageUrl: "/img/b-small.png" },
      { imageUrl: "/img/f1.png" },
      { imageUrl: "/img/f2.png" },
      { imageUrl: "/img/same.png" },
    ]);
  });

  it("is stored in its episode node without what the screen adds, with its images named in frames", () => {
    const top = [node("ep", { title: "第1集" }, "episodeSubCanvasNode"), node("other", { imageUrl: "/img/top.png" })];
    const sub = [{ ...node("s1", { imageUrl: "/img/in.png" }), selected: true, measured: { width: 1, height: 2 } }];
    const edges = [{ id: "e1", source: "s1", target: "s2", selected: true }];
    const next = withSubCanvas(top, "ep", sub, edges);
    expect(next[1]).toBe(top[1]);
    expect(next[0].data).toEqual({
      title: "第1集",
      subNodes: [node("s1", { imageUrl: "/img/in.png" })],
      subEdges: [{ id: "e1", source: "s1", target: "s2" }],
      frames: [{ imageUrl: "/img/in.png" }],
    });
    expect(subCanvasOf(next[0])).toEqual({ nodes: [node("s1", { imageUrl: "/img/in.png" })], edges: [{ id: "e1", source: "s1", target: "s2" }] });
    expect(subCanvasOf(node("new", {}, "episodeSubCanvasNode"))).toEqual({ nodes: [], edges: [] });
  });
});
