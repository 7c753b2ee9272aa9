import { describe, expect, it } from "vitest";
import { roomForGrowth } from "./grow-room";

const node = (id: string, x: number, y: number, height: number, parentId?: string) => ({
  id,
  position: { x, y },
  measured: { width: 300, height },
  ...(parentId ? { parentId } : {}),
});
const ys = (nodes: Array<{ id: string; position: { y: number } }> | null) =>
  nodes && Object.fromEntries(nodes.map((each) => [each.id, each.position.y]));

describe("room for a node that grows", () => {
  it("moves the nodes below it down, keeping their gap, and those below them in turn", () => {
    // The pose node grew from 200 to 500: the export node 24 below it and the note under that move.
    const nodes = [node("pose", 0, 0, 500), node("export", 0, 224, 300), node("note", 100, 600, 100), node("beside", 400, 100, 300)];
    expect(ys(roomForGrowth(nodes, new Map([["pose", 200]])))).toEqual({ pose: 0, export: 524, note: 848, beside: 100 });
  });

  it("keeps a smaller gap the user left, and leaves alone what it still clears or what lay beside or above it", () => {
    const nodes = [
      node("a", 0, 0, 300),
      node("close", 0, 210, 100),
      node("far", 320, 120, 100),
      node("above", 0, -200, 150),
      node("clear", 600, 900, 50),
      node("on it", 0, 100, 50),
    ];
    // "on it" lay on the node before it grew (a note put on a picture): it stays there.
    expect(ys(roomForGrowth(nodes, new Map([["a", 200]])))).toEqual({ a: 0, close: 310, far: 120, above: -200, clear: 900, "on it": 100 });
    // One that just touched its bottom is moved clear of it.
    expect(ys(roomForGrowth([node("a", 0, 0, 300), node("touching", 0, 190, 100)], new Map([["a", 200]])))).toEqual({ a: 0, touching: 300 });
    // Growth that still clears everything below moves nothing; neither does shrinking.
    expect(roomForGrowth([node("a", 0, 0, 250), node("b", 0, 400, 100)], new Map([["a", 200]]))).toBeNull();
    expect(roomForGrowth([node("a", 0, 0, 100), node("b", 0, 224, 100)], new Map([["a", 200]]))).toBeNull();
  });

  it("pushes only nodes of its own level: a group's children move with the group", () => {
    const nodes = [node("grows", 0, 0, 400), node("group", 0, 224, 400), node("child", 0, 10, 100, "group"), node("inside", 0, 150, 100, "group")];
    expect(ys(roomForGrowth(nodes, new Map([["grows", 200]])))).toEqual({ grows: 0, group: 424, child: 10, inside: 150 });
    // A child that grows pushes its sibling inside the group, not the nodes outside.
    const grown = [node("group", 0, 0, 600), node("child", 0, 10, 300, "group"), node("inside", 0, 150, 100, "group"), node("below", 0, 100, 100)];
    expect(ys(roomForGrowth(grown, new Map([["child", 100]])))).toEqual({ group: 0, child: 10, inside: 334, below: 100 });
  });
});
