import { describe, expect, it } from "vitest";
import { frameNodes, upstreamImages, upstreamText, type GraphEdge, type GraphNode } from "./graph";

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

describe("placing split frames", () => {
  it("lays the frames out in reading order to the right of the storyboard and wires each one", () => {
    let n = 0;
    const { nodes, edges } = frameNodes(node("s", {}, 100, 50), ["/f1.png", "/f2.png", "/f3.png"], 2, () => `f${++n}`);
    expect(nodes.map((f) => [f.id, f.position.x, f.position.y, f.data.imageUrl, f.data.frameIndex])).toEqual([
      ["f1", 460, 50, "/f1.png", 1],
      ["f2", 724, 50, "/f2.png", 2],
      ["f3", 460, 314, "/f3.png", 3],
    ]);
    expect(edges.map((e) => `${e.source}->${e.target}`)).toEqual(["s->f1", "s->f2", "s->f3"]);
    expect(frameNodes(node("s", {}), ["/f.png"], 0, () => "x").nodes[0].position).toEqual({ x: 360, y: 0 });
  });
});
