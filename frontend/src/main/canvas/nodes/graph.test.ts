import { describe, expect, it } from "vitest";
import {
  FRAME_GAP,
  FRAME_NODE_SIZE,
  frameBlockSize,
  frameNodes,
  mergeFrameSources,
  upstreamImages,
  upstreamText,
  type GraphEdge,
  type GraphNode,
} from "./graph";

const node = (id: string, data: Record<string, unknown>, x = 0, y = 0): GraphNode => ({ id, position: { x, y }, data });
const edge = (source: string, target: string): GraphEdge => ({ id: `${source}-${target}`, source, target });

describe("reading wired-in nodes", () => {
  const nodes = [
    node("a", { imageUrl: "/img/a.png", prompt: "ignored for images" }),
    node("b", { previewImageUrl: "/img/b-preview.png" }),
    node("c", { text: "第一场", prompt: "p" }),
    node("d", { prompt: "  " }),
    node("e", { imageUrl: "/img/e.png" }),
    // Pose-studio nodes: the applied pose's reference, and the file it was stored as once there is one.
    node("p", { pose: { version: 3, kind: "tarnis-pose-studio", editor: null, poseReference: "data:image/png;base64,AAAA" } }),
    node("q", { pose: { version: 3, kind: "tarnis-pose-studio", editor: null, poseReference: "data:image/png;base64,BBBB" }, imageUrl: "/img/q.png" }),
  ];
  const edges = [edge("b", "t"), edge("a", "t"), edge("c", "t"), edge("d", "t"), edge("e", "other"), edge("gone", "t"), edge("p", "t"), edge("q", "t")];

  it("takes images and texts in edge order, skipping nodes without any", () => {
    expect(upstreamImages("t", nodes, edges)).toEqual(["/img/b-preview.png", "/img/a.png", "data:image/png;base64,AAAA", "/img/q.png"]);
    expect(upstreamText("t", nodes, edges)).toBe("ignored for images\n\n第一场");
    expect(upstreamImages("nobody", nodes, edges)).toEqual([]);
  });
});

describe("split frames", () => {
  it("lie on a grid from the given corner without touching, in reading order, each wired from the storyboard", () => {
    let n = 0;
    const { nodes, edges } = frameNodes(node("s", {}, 100, 50), ["/f1.png", "/f2.png", "/f3.png"], 2, { x: 460, y: 50 }, () => `f${++n}`);
    const { width, height } = FRAME_NODE_SIZE;
    expect(nodes.map((f) => [f.id, f.position.x, f.position.y, f.data.imageUrl, f.data.frameIndex])).toEqual([
      ["f1", 460, 50, "/f1.png", 1],
      ["f2", 460 + width + FRAME_GAP, 50, "/f2.png", 2],
      ["f3", 460, 50 + height + FRAME_GAP, "/f3.png", 3],
    ]);
    expect(edges.map((e) => `${e.source}->${e.target}`)).toEqual(["s->f1", "s->f2", "s->f3"]);
    expect(frameBlockSize(3, 2)).toEqual({ width: 2 * width + FRAME_GAP, height: 2 * height + FRAME_GAP });
    expect(frameBlockSize(9, 3)).toEqual({ width: 3 * width + 2 * FRAME_GAP, height: 3 * height + 2 * FRAME_GAP });
    expect(frameBlockSize(1, 0)).toEqual(FRAME_NODE_SIZE);
  });
});

describe("the frames a storyboard merges", () => {
  const sheet = node("sheet", { imageUrl: "/sheet.png" });
  const frame = (i: number, source = "s") => node(`f${i}`, { imageUrl: `/f${i}.png`, frameIndex: i, sourceNodeId: source });
  const cases: Array<{ name: string; storyboard: GraphNode; nodes: GraphNode[]; edges: GraphEdge[]; expected: string[] }> = [
    {
      name: "its split frames in frame order, never the sheet wired in",
      storyboard: node("s", {}),
      nodes: [sheet, frame(2), frame(1), frame(3)],
      edges: [edge("sheet", "s"), edge("s", "f2"), edge("s", "f1"), edge("s", "f3")],
      expected: ["/f1.png", "/f2.png", "/f3.png"],
    },
    {
      name: "a frame unwired or split by another storyboard is left out",
      storyboard: node("s", {}),
      nodes: [sheet, frame(1), frame(2), frame(3, "other")],
      edges: [edge("sheet", "s"), edge("s", "f1"), edge("s", "f3")],
      expected: ["/f1.png"],
    },
    {
      name: "without split frames, the images wired in",
      storyboard: node("s", {}),
      nodes: [node("a", { imageUrl: "/a.png" }), node("b", { imageUrl: "/b.png" })],
      edges: [edge("a", "s"), edge("b", "s")],
      expected: ["/a.png", "/b.png"],
    },
    {
      name: "its own sheet wired back in is not a frame",
      storyboard: node("s", { imageUrl: "/merged.png" }),
      nodes: [node("a", { imageUrl: "/a.png" }), node("m", { imageUrl: "/merged.png" })],
      edges: [edge("a", "s"), edge("m", "s")],
      expected: ["/a.png"],
    },
  ];
  for (const c of cases) it(c.name, () => expect(mergeFrameSources(c.storyboard, c.nodes, c.edges)).toEqual(c.expected));
});
