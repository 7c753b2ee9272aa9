// An episode's own canvas, kept inside its episode node (`subNodes`, `subEdges`). The project's image
// clean-up reads only the top-level nodes' `imageUrl`, `previewImageUrl` and `frames`, so the episode node
// also names every image its canvas keeps in its `frames`: nothing an episode shows is ever cleaned away.

import { createContext } from "react";
import { withoutViewState } from "../projects/records";

export const EPISODE_TYPE = "episodeSubCanvasNode";

interface CanvasItem {
  id: string;
  type?: string;
  data: Record<string, unknown>;
}

export interface FrameRef {
  imageUrl: string;
  previewImageUrl?: string;
}

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === "object" && !Array.isArray(value);
const text = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value : null);

/** Every image the nodes keep under the keys the clean-up reads, their own frames included, once each. */
export function imagesKept(nodes: readonly CanvasItem[]): FrameRef[] {
  const seen = new Set<string>();
  const out: FrameRef[] = [];
  const keep = (imageUrl: string | null, previewImageUrl: string | null) => {
    const main = imageUrl ?? previewImageUrl;
    if (!main) return;
    const key = `${main}\n${previewImageUrl ?? ""}`;
    if (seen.has(key)) return;
    seen.add(key);
    out.push(previewImageUrl && previewImageUrl !== main ? { imageUrl: main, previewImageUrl } : { imageUrl: main });
  };
  for (const node of nodes) {
    if (!isObject(node?.data)) continue;
    keep(text(node.data.imageUrl), text(node.data.previewImageUrl));
    if (Array.isArray(node.data.frames)) for (const frame of node.data.frames.filter(isObject)) keep(text(frame.imageUrl), text(frame.previewImageUrl));
  }
  return out;
}

/** The canvas an episode node holds; empty for a new one. */
export function subCanvasOf<N, E>(node: CanvasItem | undefined): { nodes: N[]; edges: E[] } {
  const data = node?.data ?? {};
  return {
    nodes: (Array.isArray(data.subNodes) ? data.subNodes : []) as N[],
    edges: (Array.isArray(data.subEdges) ? data.subEdges : []) as E[],
  };
}

/** The top-level nodes with the episode's canvas stored in its node, and the images it keeps named there. */
export function withSubCanvas<N extends CanvasItem>(topNodes: N[], episodeId: string, subNodes: object[], subEdges: object[]): N[] {
  const nodes = withoutViewState(subNodes) as CanvasItem[];
  return topNodes.map((node) =>
    node.id === episodeId
      ? { ...node, data: { ...node.data, subNodes: nodes, subEdges: withoutViewState(subEdges), frames: imagesKept(nodes) } }
      : node,
  );
}

// The episode each project showed last, so a canvas drawn again (after an undo) shows it again.
const shownEpisodes = new Map<string, string>();

export function rememberEpisode(projectId: string, episodeId: string | null): void {
  if (episodeId) shownEpisodes.set(projectId, episodeId);
  else shownEpisodes.delete(projectId);
}

export function rememberedEpisode(projectId: string): string | null {
  return shownEpisodes.get(projectId) ?? null;
}

/** How an episode node asks the canvas to show its episode's canvas. */
export const SubCanvasContext = createContext<{ enter: (episodeId: string) => void }>({ enter: () => undefined });
