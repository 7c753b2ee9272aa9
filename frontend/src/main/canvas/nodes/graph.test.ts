import { describe, expect, it } from "vitest";
import { frameNodes, type GraphNode } from "./graph";

const node = (id: string, data: Record<string, unknown>, x = 0, y = 0): GraphNode => ({ id, position: { x, y }, data });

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
