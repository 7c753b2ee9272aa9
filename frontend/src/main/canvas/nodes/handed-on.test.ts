import { describe, expect, it } from "vitest";
import { NODE_TYPE_NAMES, type NodeTypeName } from "../node-types";
import type { GraphEdge, GraphNode } from "./graph";
import { handedOn, upstreamAudios, upstreamImages, upstreamText, upstreamVideos, withUpstreamText, type HandedOn } from "./handed-on";

const node = (id: string, data: Record<string, unknown>, type?: string): GraphNode => ({ id, type, position: { x: 0, y: 0 }, data });
const edge = (source: string, target: string): GraphEdge => ({ id: `${source}-${target}`, source, target });

// Every node type with the data it typically holds after use: a prompt or title that is not handed on
// beside what is.
const held = {
  prompt: "配方，不是内容",
  imageUrl: "/img/full.png",
  previewImageUrl: "/img/preview.png",
};
const none: HandedOn = { images: [], videos: [], audios: [], text: null, prompt: null };

const table: Record<NodeTypeName, [Record<string, unknown>, Partial<HandedOn>]> = {
  uploadNode: [{ ...held, fileName: "a.png" }, { images: ["/img/full.png"] }],
  audioUploadNode: [{ audioUrl: "asset:p/a1", fileName: "a.mp3" }, { audios: ["asset:p/a1"] }],
  uploadVideoNode: [{ videoUrl: "asset:p/v1", posterUrl: "/img/poster.png" }, { videos: ["asset:p/v1"] }],
  agentGenNode: [{ prompt: "我的输入", text: "智能体的结果", templateId: "t1" }, { text: "智能体的结果" }],
  imageNode: [held, { images: ["/img/full.png"] }],
  aiTextNode: [{ prompt: "写一段", text: "写好的一段" }, { text: "写好的一段" }],
  aiVoiceGenerationNode: [{ voiceName: "旁白", audioUrl: "asset:p/voice" }, { audios: ["asset:p/voice"] }],
  extractVoiceNode: [{ script: "剧本", entries: [{ name: "旁白", description: "低沉" }] }, { text: "旁白：低沉" }],
  extractCharacterNode: [
    { entries: [{ name: "林", description: "少年" }, { name: "月", description: "" }] },
    { text: "林：少年\n月" },
  ],
  extractSceneNode: [{ entries: [{ name: "雨巷", description: "夜" }] }, { text: "雨巷：夜" }],
  extractItemNode: [{ entries: [] }, {}],
  exportImageNode: [{ imageUrl: "/img/out.png", savedPath: "/home/u/out.png" }, { images: ["/img/out.png"] }],
  exportVideoNode: [{ videoUrl: "asset:p/rec", desk6SceneId: "s1" }, { videos: ["asset:p/rec"] }],
  textAnnotationNode: [{ text: "一条注释" }, { text: "一条注释" }],
  groupNode: [{ label: "第一幕", prompt: "x" }, {}],
  storyboardNode: [{ imageUrl: "/img/sheet.png", rows: 3, cols: 3, frameNotes: "a" }, { images: ["/img/sheet.png"] }],
  storyboardGenNode: [{ ...held, frameCount: 9, shots: "镜头" }, { images: ["/img/full.png"] }],
  videoGeneratorNode: [
    { prompt: "p", videoUrl: "https://relay/v.mp4", lastFrameUrl: "https://relay/last.png" },
    { videos: ["https://relay/v.mp4"], images: ["https://relay/last.png"] },
  ],
  vr360PanoramaNode: [{ imageUrl: "/img/pano.png" }, { images: ["/img/pano.png"] }],
  panoramaViewerBNode: [{ previewImageUrl: "/img/pano-preview.png" }, { images: ["/img/pano-preview.png"] }],
  panoramaNode: [{ ...held, fov: 75 }, { images: ["/img/full.png"] }],
  episodeSubCanvasNode: [{ title: "第1集", frames: [{ imageUrl: "/img/in-episode.png" }], subNodes: [] }, {}],
  backgroundMusicNode: [{ script: "s", audioUrl: "asset:p/bgm" }, { audios: ["asset:p/bgm"] }],
  blueprintNode: [{ shots: [{ description: "远景", camera: "推" }], text: "1. 远景（推）" }, { text: "1. 远景（推）" }],
  previzNode: [{ opened: true }, {}],
  // The applied pose's reference until the file it is stored as is there, with its extra prompt; the
  // image count stays the studio's.
  poseStudioNode: [
    {
      extraPrompt: "站立",
      imageCount: 4,
      pose: { version: 3, kind: "tarnis-pose-studio", editor: null, poseReference: "data:image/png;base64,AAAA" },
    },
    { images: ["data:image/png;base64,AAAA"], prompt: "站立" },
  ],
};

describe("what each node type hands on", () => {
  it("covers every type of the add menu", () => {
    expect(Object.keys(table).sort()).toEqual([...NODE_TYPE_NAMES].sort());
  });

  for (const type of NODE_TYPE_NAMES) {
    it(type, () => {
      const [data, expected] = table[type];
      expect(handedOn(node("n", data, type))).toEqual({ ...none, ...expected });
    });
  }

  it("hands on a pose reference's stored file once there is one, not the inline picture", () => {
    const pose = { version: 3, kind: "tarnis-pose-studio", editor: null, poseReference: "data:image/png;base64,BBBB" };
    expect(handedOn(node("n", { pose, imageUrl: "/img/pose.png" }, "poseStudioNode")).images).toEqual(["/img/pose.png"]);
  });

  it("reads an empty or blank value as nothing", () => {
    expect(handedOn(node("n", { imageUrl: " ", previewImageUrl: "" }, "uploadNode"))).toEqual(none);
    expect(handedOn(node("n", { text: "  " }, "textAnnotationNode"))).toEqual(none);
  });
});

describe("what a downstream node receives", () => {
  const nodes = [
    node("a", { imageUrl: "/img/a.png", prompt: "ignored for images" }, "imageNode"),
    node("b", { previewImageUrl: "/img/b-preview.png" }),
    node("c", { text: "第一场", prompt: "p" }),
    node("d", { prompt: "  " }),
    node("e", { imageUrl: "/img/e.png" }),
    node("v", { videoUrl: "asset:p/v1" }, "uploadVideoNode"),
    node("m", { audioUrl: "asset:p/m1" }, "audioUploadNode"),
    node("bp", { text: "1. 近景" }, "blueprintNode"),
    node("pose", { extraPrompt: "双手叉腰", imageUrl: "/img/pose.png" }, "poseStudioNode"),
  ];
  const edges = [
    edge("pose", "t"),
    edge("b", "t"),
    edge("a", "t"),
    edge("c", "t"),
    edge("d", "t"),
    edge("e", "other"),
    edge("gone", "t"),
    edge("v", "t"),
    edge("m", "t"),
    edge("bp", "t"),
  ];

  it("takes each kind in edge order, skipping nodes without any", () => {
    expect(upstreamImages("t", nodes, edges)).toEqual(["/img/pose.png", "/img/b-preview.png", "/img/a.png"]);
    expect(upstreamText("t", nodes, edges)).toBe("第一场\n\n1. 近景");
    expect(upstreamVideos("t", nodes, edges)).toEqual(["asset:p/v1"]);
    expect(upstreamAudios("t", nodes, edges)).toEqual(["asset:p/m1"]);
    expect(upstreamImages("nobody", nodes, edges)).toEqual([]);
  });

  it("puts the prompts that came with images after the texts wired in, and a node's own prompt last", () => {
    expect(withUpstreamText("t", nodes, edges, "自己的")).toBe("第一场\n\n1. 近景\n\n双手叉腰\n\n自己的");
    expect(withUpstreamText("nobody", nodes, edges, " ")).toBe("");
  });
});
