import { describe, expect, it } from "vitest";
import { absolutePosition, afterDrop, dissolveGroup, parentsFirst, type GroupedNode } from "./grouping";

const group = (id: string, x: number, y: number, width = 400, height = 300, parentId?: string): GroupedNode => ({
  id,
  type: "groupNode",
  position: { x, y },
  width,
  height,
  ...(parentId ? { parentId } : {}),
  data: {},
});
const node = (id: string, x: number, y: number, parentId?: string): GroupedNode => ({
  id,
  type: "textAnnotationNode",
  position: { x, y },
  measured: { width: 100, height: 50 },
  ...(parentId ? { parentId } : {}),
  data: {},
});
const summary = (nodes: GroupedNode[] | null) => nodes?.map((n) => [n.id, n.parentId ?? null, n.position.x, n.position.y]);

describe("groups on the canvas", () => {
  it("adds the group's corner to a child's position, through nested groups", () => {
    const nodes = [group("g", 100, 100), group("h", 20, 30, 200, 100, "g"), node("a", 5, 6, "h")];
    const byId = new Map(nodes.map((n) => [n.id, n]));
    expect(absolutePosition(nodes[2], byId)).toEqual({ x: 125, y: 136 });
  });

  it("makes a node dropped inside a group its child, with its place kept on the canvas", () => {
    const nodes = [node("a", 150, 150), group("g", 100, 100)];
    expect(summary(afterDrop(nodes, "a"))).toEqual([
      ["g", null, 100, 100],
      ["a", "g", 50, 50],
    ]);
  });

  it("lets a child dragged out of its group go, and leaves a node that stays where it was alone", () => {
    const nodes = [group("g", 100, 100), node("a", 500, 20, "g")];
    expect(summary(afterDrop(nodes, "a"))).toEqual([
      ["g", null, 100, 100],
      ["a", null, 600, 120],
    ]);
    expect(afterDrop([group("g", 100, 100), node("a", 10, 10, "g")], "a")).toBeNull();
    expect(afterDrop([node("a", 900, 900), group("g", 100, 100)], "a")).toBeNull();
    expect(afterDrop([node("a", 0, 0)], "missing")).toBeNull();
  });

  it("takes the innermost group under the node's centre, and never puts a group into itself", () => {
    const nodes = [group("outer", 0, 0, 1000, 1000), group("inner", 100, 100, 300, 300), node("a", 150, 150)];
    expect(summary(afterDrop(nodes, "a"))?.at(-1)).toEqual(["a", "inner", 50, 50]);
    // The group's own child lies under its centre.
    const nested = [group("g", 0, 0, 100, 100), group("h", 0, 0, 200, 200, "g")];
    expect(afterDrop(nested, "g")).toBeNull();
  });

  it("dissolves a group, its children left where they are (in the enclosing group when there is one)", () => {
    expect(summary(dissolveGroup([group("g", 100, 100), node("a", 10, 20, "g"), node("b", 0, 0)], "g"))).toEqual([
      ["a", null, 110, 120],
      ["b", null, 0, 0],
    ]);
    expect(summary(dissolveGroup([group("g", 100, 100, 800, 800), group("h", 50, 50, 300, 300, "g"), node("a", 10, 20, "h")], "h"))).toEqual([
      ["g", null, 100, 100],
      ["a", "g", 60, 70],
    ]);
  });

  it("orders parents before their children and keeps the rest in order", () => {
    const nodes = [node("a", 0, 0, "h"), node("b", 0, 0), group("h", 0, 0, 10, 10, "g"), group("g", 0, 0)];
    expect(parentsFirst(nodes).map((n) => n.id)).toEqual(["g", "h", "a", "b"]);
  });
});
