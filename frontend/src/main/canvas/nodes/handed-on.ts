// What each node type hands on to the nodes wired after it: the images, videos, audio and text that a
// downstream image, video or text node receives, and the prompt that goes with an image (a pose's extra
// prompt). A node whose type is unknown hands on what its data holds under the usual keys.

import type { NodeTypeName } from "../node-types";
import { audioOf, imageOf, textOf, upstreamNodes, videoOf, type GraphEdge, type GraphNode } from "./graph";

export interface HandedOn {
  images: string[];
  videos: string[];
  audios: string[];
  text: string | null;
  /** Words that go with the images handed on; a receiving node puts them after the texts wired in. */
  prompt: string | null;
}

type Data = Record<string, unknown>;

const nonEmpty = (value: unknown): string | null => (typeof value === "string" && value.trim() !== "" ? value : null);
const list = (...values: Array<string | null>) => values.filter((value): value is string => value !== null);
const withData = (data: Data): GraphNode => ({ id: "", position: { x: 0, y: 0 }, data });

const image = (data: Data): Partial<HandedOn> => ({ images: list(imageOf(withData(data))) });
const video = (data: Data): Partial<HandedOn> => ({ videos: list(videoOf(withData(data))) });
const audio = (data: Data): Partial<HandedOn> => ({ audios: list(audioOf(withData(data))) });
const ownText = (data: Data): Partial<HandedOn> => ({ text: nonEmpty(data.text) });
const nothing = (): Partial<HandedOn> => ({});

/** The extracted entries as lines of "name：description". */
function entriesText(data: Data): Partial<HandedOn> {
  const entries = Array.isArray(data.entries) ? (data.entries as Array<{ name?: unknown; description?: unknown }>) : [];
  const lines = entries
    .map((entry) => [nonEmpty(entry?.name), nonEmpty(entry?.description)].filter((part) => part !== null).join("："))
    .filter((line) => line !== "");
  return { text: lines.length > 0 ? lines.join("\n") : null };
}

/** What a node of unknown type hands on: the usual keys of its data. */
function generic(data: Data): Partial<HandedOn> {
  const node = withData(data);
  return { images: list(imageOf(node)), videos: list(videoOf(node)), audios: list(audioOf(node)), text: textOf(node) };
}

const OUTPUTS: Record<NodeTypeName, (data: Data) => Partial<HandedOn>> = {
  uploadNode: image,
  audioUploadNode: audio,
  uploadVideoNode: video,
  agentGenNode: ownText,
  imageNode: image,
  aiTextNode: ownText,
  aiVoiceGenerationNode: audio,
  extractVoiceNode: entriesText,
  extractCharacterNode: entriesText,
  extractSceneNode: entriesText,
  extractItemNode: entriesText,
  exportImageNode: image,
  exportVideoNode: video,
  textAnnotationNode: ownText,
  groupNode: nothing,
  storyboardNode: image,
  storyboardGenNode: image,
  // The video, and its last frame as an image to continue from.
  videoGeneratorNode: (data) => ({ ...video(data), images: list(nonEmpty(data.lastFrameUrl)) }),
  vr360PanoramaNode: image,
  panoramaViewerBNode: image,
  panoramaNode: image,
  episodeSubCanvasNode: nothing,
  backgroundMusicNode: audio,
  blueprintNode: ownText,
  previzNode: nothing,
  // The applied pose (its stored file once there is one) and the extra prompt that goes with it.
  poseStudioNode: (data) => ({ ...image(data), prompt: nonEmpty(data.extraPrompt) }),
};

export function handedOn(node: GraphNode): HandedOn {
  const read = (node.type && OUTPUTS[node.type as NodeTypeName]) || generic;
  const found = read(node.data ?? {});
  return {
    images: found.images ?? [],
    videos: found.videos ?? [],
    audios: found.audios ?? [],
    text: found.text ?? null,
    prompt: found.prompt ?? null,
  };
}

const upstream = (nodeId: string, nodes: GraphNode[], edges: GraphEdge[]) => upstreamNodes(nodeId, nodes, edges).map(handedOn);

/** The images wired into `nodeId`, in the order of the edges. */
export const upstreamImages = (nodeId: string, nodes: GraphNode[], edges: GraphEdge[]) =>
  upstream(nodeId, nodes, edges).flatMap((out) => out.images);
export const upstreamVideos = (nodeId: string, nodes: GraphNode[], edges: GraphEdge[]) =>
  upstream(nodeId, nodes, edges).flatMap((out) => out.videos);
export const upstreamAudios = (nodeId: string, nodes: GraphNode[], edges: GraphEdge[]) =>
  upstream(nodeId, nodes, edges).flatMap((out) => out.audios);

const present = (values: Array<string | null>) => values.filter((value): value is string => value !== null);

/** The upstream texts joined by blank lines; empty when none is wired in. */
export function upstreamText(nodeId: string, nodes: GraphNode[], edges: GraphEdge[]): string {
  return present(upstream(nodeId, nodes, edges).map((out) => out.text)).join("\n\n");
}

/**
 * A node's own prompt after what is wired in: the texts first, then the prompts that came with wired
 * images (as a node's own prompt follows the texts); empty when there is nothing.
 */
export function withUpstreamText(nodeId: string, nodes: GraphNode[], edges: GraphEdge[], own: string): string {
  const handed = upstream(nodeId, nodes, edges);
  return [...present(handed.map((out) => out.text)), ...present(handed.map((out) => out.prompt)), own]
    .filter((part) => part.trim())
    .join("\n\n");
}

/** The first image or video wired into `nodeId`, with the node it comes from; null when none is. */
export function firstUpstream(
  nodeId: string,
  nodes: GraphNode[],
  edges: GraphEdge[],
  kind: "images" | "videos",
): { node: GraphNode; source: string } | null {
  for (const node of upstreamNodes(nodeId, nodes, edges)) {
    const source = handedOn(node)[kind][0];
    if (source) return { node, source };
  }
  return null;
}
