import { describe, expect, it } from "vitest";
import { NODE_GAP, contains, nodeRect, nodeSize, occupiedRects, overlaps, placeNode, visibleArea, type Point, type Rect, type Size } from "./placement";

const screen = { width: 1280, height: 720 };
const node: Size = { width: 320, height: 300 };
const rect = (x: number, y: number, width = 320, height = 300): Rect => ({ x, y, width, height });

describe("the visible part of the canvas", () => {
  it("follows pan and zoom", () => {
    expect(visibleArea({ x: 0, y: 0, zoom: 1 }, screen)).toEqual({ x: 0, y: 0, width: 1280, height: 720 });
    expect(visibleArea({ x: -1000, y: 400, zoom: 2 }, screen)).toEqual({ x: 500, y: -200, width: 640, height: 360 });
    expect(visibleArea({ x: 100, y: 0, zoom: 0 }, screen).x).toBe(-100);
  });

  it("takes a node's drawn size first, then its set size, then the default", () => {
    expect(nodeRect({ position: { x: 5, y: 6 }, measured: { width: 200, height: 100 }, width: 50 })).toEqual(rect(5, 6, 200, 100));
    expect(nodeRect({ position: { x: 0, y: 0 }, width: 280, height: 280 })).toEqual(rect(0, 0, 280, 280));
    expect(nodeRect({ position: { x: 0, y: 0 } })).toEqual(rect(0, 0, 320, 320));
    expect(nodeSize({ type: "groupNode", width: 640, height: 420 })).toEqual({ width: 640, height: 420 });
    // A node that grows once it shows its picture keeps that room from the start.
    expect(nodeRect({ type: "imageNode", position: { x: 0, y: 0 }, measured: { width: 320, height: 190 } })).toEqual(rect(0, 0, 320, 500));
    expect(nodeRect({ type: "imageNode", position: { x: 0, y: 0 }, measured: { width: 320, height: 640 } }).height).toBe(640);
  });

  it("counts a child's position from its parent's", () => {
    const nodes = [
      { id: "g", position: { x: 100, y: 100 }, width: 800, height: 600 },
      { id: "c", parentId: "g", position: { x: 20, y: 30 }, width: 100, height: 100 },
      { id: "orphan", parentId: "gone", position: { x: 5, y: 5 }, width: 10, height: 10 },
    ];
    expect(occupiedRects(nodes)).toEqual([rect(100, 100, 800, 600), rect(120, 130, 100, 100), rect(5, 5, 10, 10)]);
  });
});

describe("placing a new node", () => {
  const cases: Array<{ name: string; view: Rect; occupied: Rect[]; at?: Point; expected?: Point }> = [
    { name: "empty canvas: the middle of the screen", view: rect(0, 0, 1280, 720), occupied: [], expected: { x: 480, y: 210 } },
    { name: "at the pointer", view: rect(0, 0, 1280, 720), occupied: [], at: { x: 100, y: 120 }, expected: { x: 100, y: 120 } },
    { name: "pointer at the screen's corner: pulled in", view: rect(0, 0, 1280, 720), occupied: [], at: { x: 1270, y: 710 }, expected: { x: 936, y: 396 } },
    { name: "the middle is taken", view: rect(0, 0, 1280, 720), occupied: [rect(480, 210)] },
    { name: "panned far away", view: rect(-5000, 3000, 1280, 720), occupied: [rect(480, 210)], expected: { x: -4520, y: 3210 } },
    { name: "zoomed out, crowded middle", view: rect(0, 0, 5120, 2880), occupied: [rect(2300, 1250, 600, 500), rect(1900, 1300), rect(2900, 1200)] },
    { name: "zoomed in on a node's edge", view: rect(250, 100, 640, 360), occupied: [rect(0, 0, 400, 600)] },
    { name: "pointer on a node", view: rect(0, 0, 1280, 720), occupied: [rect(50, 50, 400, 400)], at: { x: 100, y: 100 } },
    { name: "a row across the middle", view: rect(0, 0, 1280, 1000), occupied: [0, 350, 700, 1050].map((x) => rect(x, 210)) },
  ];

  for (const c of cases) {
    it(c.name, () => {
      const placed = placeNode({ view: c.view, occupied: c.occupied, size: node, at: c.at });
      const mine = { ...placed, ...node };
      if (c.expected) expect(placed).toEqual(c.expected);
      expect(c.occupied.filter((other) => overlaps(mine, other, NODE_GAP))).toEqual([]);
      expect(contains(c.view, mine)).toBe(true);
    });
  }

  it("goes near where the user looks, not to the far side of the screen", () => {
    const placed = placeNode({ view: rect(0, 0, 1280, 720), occupied: [rect(480, 210)], size: node });
    expect(Math.hypot(placed.x - 480, placed.y - 210)).toBeLessThan(node.width + 2 * NODE_GAP);
  });

  it("keeps twelve nodes added one after another apart and on screen", () => {
    const view = rect(-2000, 1000, 1920, 1080);
    const occupied: Rect[] = [];
    for (let i = 0; i < 12; i++) {
      const placed = { ...placeNode({ view, occupied, size: node }), ...node };
      expect(occupied.filter((other) => overlaps(placed, other, NODE_GAP))).toEqual([]);
      expect(contains(view, placed)).toBe(true);
      occupied.push(placed);
    }
  });

  it("takes only the width and height of what it is given as a size", () => {
    // A node's rectangle handed in as its size must not test every spot at that rectangle's corner.
    const view = rect(0, 0, 1280, 720);
    const occupied = [rect(480, 210)];
    const placed = placeNode({ view, occupied, size: rect(0, 0, 320, 300) });
    expect(placed).toEqual(placeNode({ view, occupied, size: node }));
    expect(overlaps({ ...placed, ...node }, occupied[0], NODE_GAP)).toBe(false);
  });

  it("with no room on screen, takes the nearest free spot beyond it", () => {
    const view = rect(0, 0, 1280, 720);
    const wall = rect(-100, -100, 1500, 900);
    const placed = placeNode({ view, occupied: [wall], size: node });
    expect(overlaps({ ...placed, ...node }, wall, NODE_GAP)).toBe(false);
    expect(Math.abs(placed.y - 210) + Math.abs(placed.x - 480)).toBeLessThan(900);
  });

  it("keeps the top-left of a node larger than the screen in view", () => {
    expect(placeNode({ view: rect(10, 20, 200, 100), occupied: [], size: node })).toEqual({ x: 10, y: 20 });
  });
});
