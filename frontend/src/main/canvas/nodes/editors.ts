// The node types that have an editor of their own; the others keep the canvas's plain node.

import type { ComponentType } from "react";
import type { NodeProps } from "@xyflow/react";
import { AgentGenNode } from "./AgentGenNode";
import { BgmNode } from "./BgmNode";
import { BlueprintNode } from "./BlueprintNode";
import { ExportImageNode, ExportVideoNode } from "./ExportNodes";
import { EpisodeNode } from "./EpisodeNode";
import { ExtractNode } from "./ExtractNode";
import { GroupNode } from "./GroupNode";
import { ImageGenNode } from "./ImageGenNode";
import { MediaUploadNode } from "./MediaUploadNode";
import { PanoramaNode } from "./PanoramaNode";
import { PoseStudioNode } from "./PoseStudioNode";
import { PrevizNode } from "./PrevizNode";
import { StoryboardGenNode } from "./StoryboardGenNode";
import { StoryboardNode } from "./StoryboardNode";
import { TextGenNode } from "./TextGenNode";
import { UploadNode } from "./UploadNode";
import { VideoGenNode } from "./VideoGenNode";
import { VoiceGenNode } from "./VoiceGenNode";

export const NODE_EDITORS: Record<string, ComponentType<NodeProps>> = {
  aiTextNode: TextGenNode,
  imageNode: ImageGenNode,
  videoGeneratorNode: VideoGenNode,
  aiVoiceGenerationNode: VoiceGenNode,
  extractCharacterNode: ExtractNode,
  extractSceneNode: ExtractNode,
  extractItemNode: ExtractNode,
  extractVoiceNode: ExtractNode,
  backgroundMusicNode: BgmNode,
  uploadNode: UploadNode,
  exportImageNode: ExportImageNode,
  exportVideoNode: ExportVideoNode,
  storyboardNode: StoryboardNode,
  poseStudioNode: PoseStudioNode,
  agentGenNode: AgentGenNode,
  blueprintNode: BlueprintNode,
  storyboardGenNode: StoryboardGenNode,
  previzNode: PrevizNode,
  groupNode: GroupNode,
  episodeSubCanvasNode: EpisodeNode,
  audioUploadNode: MediaUploadNode,
  uploadVideoNode: MediaUploadNode,
  vr360PanoramaNode: PanoramaNode,
  panoramaViewerBNode: PanoramaNode,
  panoramaNode: PanoramaNode,
};
