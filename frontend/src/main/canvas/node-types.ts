// Every node type the canvas stores, with the text a node of that type edits and its display names.

export const NODE_TYPE_NAMES = [
  "uploadNode",
  "audioUploadNode",
  "uploadVideoNode",
  "agentGenNode",
  "imageNode",
  "aiTextNode",
  "aiVoiceGenerationNode",
  "extractVoiceNode",
  "extractCharacterNode",
  "extractSceneNode",
  "extractItemNode",
  "exportImageNode",
  "exportVideoNode",
  "textAnnotationNode",
  "groupNode",
  "storyboardNode",
  "storyboardGenNode",
  "videoGeneratorNode",
  "vr360PanoramaNode",
  "panoramaViewerBNode",
  "panoramaNode",
  "episodeSubCanvasNode",
  "backgroundMusicNode",
  "blueprintNode",
  "previzNode",
  "poseStudioNode",
] as const;

export type NodeTypeName = (typeof NODE_TYPE_NAMES)[number];

export const NODE_LABELS: Record<NodeTypeName, { zh: string; en: string }> = {
  uploadNode: { zh: "上传图片", en: "Image upload" },
  audioUploadNode: { zh: "上传音频", en: "Audio upload" },
  uploadVideoNode: { zh: "上传视频", en: "Video upload" },
  agentGenNode: { zh: "智能体生成", en: "Agent generation" },
  imageNode: { zh: "图片生成", en: "Image" },
  aiTextNode: { zh: "AI 文本", en: "AI text" },
  aiVoiceGenerationNode: { zh: "AI 配音", en: "AI voice" },
  extractVoiceNode: { zh: "提取声音", en: "Extract voices" },
  extractCharacterNode: { zh: "提取角色", en: "Extract characters" },
  extractSceneNode: { zh: "提取场景", en: "Extract scenes" },
  extractItemNode: { zh: "提取道具", en: "Extract items" },
  exportImageNode: { zh: "导出图片", en: "Export image" },
  exportVideoNode: { zh: "导出视频", en: "Export video" },
  textAnnotationNode: { zh: "文本注释", en: "Text note" },
  groupNode: { zh: "分组", en: "Group" },
  storyboardNode: { zh: "分镜", en: "Storyboard" },
  storyboardGenNode: { zh: "分镜生成", en: "Storyboard generation" },
  videoGeneratorNode: { zh: "视频生成", en: "Video generation" },
  vr360PanoramaNode: { zh: "VR360 全景", en: "VR360 panorama" },
  panoramaViewerBNode: { zh: "全景查看", en: "Panorama viewer" },
  panoramaNode: { zh: "全景图", en: "Panorama" },
  episodeSubCanvasNode: { zh: "分集子画布", en: "Episode sub-canvas" },
  backgroundMusicNode: { zh: "背景音乐", en: "Background music" },
  blueprintNode: { zh: "蓝图", en: "Blueprint" },
  previzNode: { zh: "预演", en: "Previz" },
  poseStudioNode: { zh: "姿势台", en: "Pose studio" },
};

/** The data field a node's text box edits: notes and texts keep `text`, the rest a `prompt`. */
export function textFieldOf(type: string): "text" | "prompt" {
  return type === "textAnnotationNode" || type === "aiTextNode" ? "text" : "prompt";
}
