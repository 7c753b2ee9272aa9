// Where a new node goes: where the user is looking (the pointer, else the middle of what the canvas
// shows), never on top of a node already there, and inside the part of the canvas on screen. Every road
// that adds nodes (the add menu, assets, desk captures, generations, split frames) asks this one rule.

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Rect extends Point, Size {}

/** The canvas's pan and zoom as React Flow keeps it: screen = canvas * zoom + (x, y). */
export interface ViewTransform {
  x: number;
  y: number;
  zoom: number;
}

/** Room kept between a new node and its neighbours, and between it and the edge of the screen. */
export const NODE_GAP = 24;

/** The size a node is taken to have before the canvas has drawn it. */
export const DEFAULT_NODE_SIZE: Size = { width: 320, height: 320 };

/** The canvas's size on screen taken before any canvas has been shown. */
export const DEFAULT_SCREEN: Size = { width: 1280, height: 720 };

/** The part of the canvas a screen of `screen` pixels shows, in canvas coordinates. */
export function visibleArea(transform: ViewTransform, screen: Size): Rect {
  const zoom = transform.zoom > 0 ? transform.zoom : 1;
  return { x: (0 - transform.x) / zoom, y: (0 - transform.y) / zoom, width: screen.width / zoom, height: screen.height / zoom };
}

interface SizedNode {
  type?: string;
  position: Point;
  width?: number | null;
  height?: number | null;
  measured?: { width?: number; height?: number };
  style?: { width?: unknown; height?: unknown };
}

const positive = (...values: unknown[]) => values.find((value): value is number => typeof value === "number" && value > 0);

// How tall a node of these kinds grows once it shows what it holds or made (a picture, a video): its
// room is kept from the start, so that it does not grow onto the node placed below it.
const GROWN_HEIGHT: Record<string, number> = {
  imageNode: 500,
  videoGeneratorNode: 480,
  uploadNode: 440,
  exportImageNode: 440,
  exportVideoNode: 440,
  storyboardNode: 620,
  storyboardGenNode: 600,
  uploadVideoNode: 420,
  vr360PanoramaNode: 480,
  panoramaViewerBNode: 480,
  panoramaNode: 480,
  episodeSubCanvasNode: 400,
  extractCharacterNode: 440,
  extractSceneNode: 440,
  extractItemNode: 440,
  extractVoiceNode: 440,
  agentGenNode: 460,
  blueprintNode: 460,
  backgroundMusicNode: 280,
  aiVoiceGenerationNode: 320,
  audioUploadNode: 280,
  poseStudioNode: 500,
};

/** The room a node takes: its drawn size, else its set size, else the default; at least the room it grows to. */
export function nodeSize(node: Omit<SizedNode, "position">): Size {
  const height = positive(node.measured?.height, node.height, node.style?.height) ?? DEFAULT_NODE_SIZE.height;
  return {
    width: positive(node.measured?.width, node.width, node.style?.width) ?? DEFAULT_NODE_SIZE.width,
    height: Math.max(height, (node.type && GROWN_HEIGHT[node.type]) || 0),
  };
}

/** The rectangle a node covers: where it is, with the room it takes (see `nodeSize`). */
export function nodeRect(node: SizedNode): Rect {
  return { x: node.position.x, y: node.position.y, ...nodeSize(node) };
}

export interface PlacedNode extends SizedNode {
  id: string;
  parentId?: string;
}

/** The rectangles the nodes cover on the canvas; a child's position counts from its parent's. */
export function occupiedRects(nodes: readonly PlacedNode[]): Rect[] {
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const absolute = (node: PlacedNode, depth = 0): Point => {
    const parent = node.parentId ? byId.get(node.parentId) : undefined;
    if (!parent || depth > 64) return node.position;
    const base = absolute(parent, depth + 1);
    return { x: base.x + node.position.x, y: base.y + node.position.y };
  };
  return nodes.map((node) => ({ ...nodeRect(node), ...absolute(node) }));
}

export const overlaps = (a: Rect, b: Rect, gap = 0) =>
  a.x < b.x + b.width + gap && b.x < a.x + a.width + gap && a.y < b.y + b.height + gap && b.y < a.y + a.height + gap;

/** Whether `inner` lies wholly inside `outer`. */
export const contains = (outer: Rect, inner: Rect) =>
  inner.x >= outer.x &&
  inner.y >= outer.y &&
  inner.x + inner.width <= outer.x + outer.width &&
  inner.y + inner.height <= outer.y + outer.height;

export interface Placement {
  /** What the screen shows, in canvas coordinates (see `visibleArea`). */
  view: Rect;
  /** The rectangles of the nodes already on the canvas. */
  occupied: readonly Rect[];
  /** The new node's size (or that of a block of nodes placed together); only its width and height count. */
  size: Size;
  /** Where the user pointed, in canvas coordinates: the node's top-left corner goes there if it can. */
  at?: Point;
}

// The candidates of one search, at most this many steps from the preferred spot in each direction.
const STEPS = 48;

/**
 * The top-left corner for a new node: the free spot nearest the pointer (else the view's middle) that
 * keeps the node on screen. When the screen has no free room, the nearest free spot beyond it; the
 * caller then brings that spot into view.
 */
export function placeNode({ view, occupied, size: given, at }: Placement): Point {
  // Only the size: a rectangle handed in as a size must not carry its corner into every candidate.
  const size: Size = { width: given.width, height: given.height };
  // The corners that keep the node on screen; a node larger than the screen keeps its top-left in view.
  const minX = view.x + Math.min(NODE_GAP, Math.max(0, (view.width - size.width) / 2));
  const minY = view.y + Math.min(NODE_GAP, Math.max(0, (view.height - size.height) / 2));
  const maxX = Math.max(minX, view.x + view.width - size.width - NODE_GAP);
  const maxY = Math.max(minY, view.y + view.height - size.height - NODE_GAP);
  const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
  const wanted = at ?? { x: view.x + (view.width - size.width) / 2, y: view.y + (view.height - size.height) / 2 };
  const anchor = { x: clamp(wanted.x, minX, maxX), y: clamp(wanted.y, minY, maxY) };

  const free = (x: number, y: number) => !occupied.some((rect) => overlaps({ ...size, x, y }, rect, NODE_GAP));
  const nearest = (low: Point, high: Point): Point | null => {
    const step = Math.max(NODE_GAP / 2, (high.x - low.x) / STEPS, (high.y - low.y) / STEPS);
    const candidates: Point[] = [];
    for (let i = -STEPS; i <= STEPS; i++) {
      const x = anchor.x + i * step;
      if (x < low.x || x > high.x) continue;
      for (let j = -STEPS; j <= STEPS; j++) {
        const y = anchor.y + j * step;
        if (y >= low.y && y <= high.y) candidates.push({ x, y });
      }
    }
    // The screen's own edges, which the steps may not land on.
    for (const x of [low.x, high.x]) for (const y of [low.y, high.y, anchor.y]) candidates.push({ x, y });
    for (const y of [low.y, high.y]) candidates.push({ x: anchor.x, y });
    const distance = (p: Point) => (p.x - anchor.x) ** 2 + (p.y - anchor.y) ** 2;
    candidates.sort((a, b) => distance(a) - distance(b));
    return candidates.find((p) => free(p.x, p.y)) ?? null;
  };

  const onScreen = nearest({ x: minX, y: minY }, { x: maxX, y: maxY });
  if (onScreen) return onScreen;

  // No room on screen: search out to the edge of everything on the canvas, beyond which all is free.
  const right = Math.max(...occupied.map((rect) => rect.x + rect.width)) + NODE_GAP;
  const bottom = Math.max(...occupied.map((rect) => rect.y + rect.height)) + NODE_GAP;
  const left = Math.min(...occupied.map((rect) => rect.x)) - NODE_GAP - size.width;
  const top = Math.min(...occupied.map((rect) => rect.y)) - NODE_GAP - size.height;
  const beyond = nearest({ x: Math.min(left, anchor.x), y: Math.min(top, anchor.y) }, { x: Math.max(right, anchor.x), y: Math.max(bottom, anchor.y) });
  return beyond ?? { x: right, y: anchor.y };
}
