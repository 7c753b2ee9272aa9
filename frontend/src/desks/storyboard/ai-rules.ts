// The storyboard desk's AI rules: three rule files shipped with the desk, each the system prompt of one
// kind of request. The files are plain JSON so that the user can export them and use them with any model
// by hand.

import { parseJsonReply } from "../text-model";
import { sceneJson, SCENE_FORMAT_VERSION, type SornScene } from "./scene";

/** What a rule asks for: a new scene, a revision of the current one, or shots of the current one. */
export const RULE_TYPES = ["scene", "revise", "shots"] as const;
export type RuleType = (typeof RULE_TYPES)[number];

export const RULES_FOLDER = "/sorn/ai-rules/";
export const RULE_FILES: Record<RuleType, string> = {
  scene: "scene-layout.json",
  revise: "scene-revise.json",
  shots: "shot-list.json",
};

export interface AiRule {
  type: RuleType;
  name: string;
  sceneFormatVersion: number;
  prompt: string;
}

const nonBlank = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

/**
 * Reads a rule file. A rule written for another scene format would ask the model for documents the desk
 * cannot read, so it is refused.
 */
export function parseRuleFile(text: string, fileName: string): AiRule {
  let doc: unknown;
  try {
    doc = parseJsonReply(text);
  } catch (error) {
    throw new Error(`规则文件 ${fileName} ${(error as Error).message}`);
  }
  if (typeof doc !== "object" || doc === null || Array.isArray(doc)) throw new Error(`规则文件 ${fileName} 应为 JSON 对象`);
  const { type, name, sceneFormatVersion, prompt } = doc as Record<string, unknown>;
  if (!(RULE_TYPES as readonly unknown[]).includes(type)) throw new Error(`规则文件 ${fileName} 的 type 应为 ${RULE_TYPES.join("、")} 之一`);
  if (!nonBlank(name)) throw new Error(`规则文件 ${fileName} 缺少 name`);
  if (!nonBlank(prompt)) throw new Error(`规则文件 ${fileName} 缺少 prompt`);
  if (sceneFormatVersion !== SCENE_FORMAT_VERSION) {
    throw new Error(`规则文件 ${fileName} 写给场景格式版本 ${String(sceneFormatVersion)}，导演台使用版本 ${SCENE_FORMAT_VERSION}`);
  }
  return { type: type as RuleType, name: name.trim(), sceneFormatVersion, prompt };
}

/** The user's request as sent: revisions and shot lists also carry the scene they are about. */
export function rulePrompt(rule: AiRule, request: string, scene: SornScene): string {
  if (rule.type === "scene") return request.trim();
  return `${request.trim()}\n\n当前场景（JSON）：\n${sceneJson(scene)}`;
}

// ---- shot lists ----

export interface Shot {
  title: string;
  note: string;
  duration: number;
  camera: unknown;
  cameraEnd?: unknown;
}

/** The shots of a shot-list reply; their cameras are checked when they become frames. */
export function parseShotList(text: string): Shot[] {
  const doc = parseJsonReply(text) as { shots?: unknown } | null;
  if (typeof doc !== "object" || doc === null || !Array.isArray(doc.shots) || doc.shots.length === 0) {
    throw new Error("回复里没有镜头列表（shots）");
  }
  return doc.shots.slice(0, 100).map((s: unknown, i: number) => {
    if (typeof s !== "object" || s === null) throw new Error(`shots[${i}] 应为对象`);
    const shot = s as Record<string, unknown>;
    const duration = typeof shot.duration === "number" && Number.isFinite(shot.duration) ? shot.duration : 3;
    return {
      title: nonBlank(shot.title) ? shot.title.trim() : `镜头 ${i + 1}`,
      note: typeof shot.note === "string" ? shot.note : "",
      duration,
      camera: shot.camera,
      ...(shot.cameraEnd !== undefined ? { cameraEnd: shot.cameraEnd } : {}),
    };
  });
}
