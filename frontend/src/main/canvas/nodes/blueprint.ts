// An episode's shot plan: shots with their description and camera, written out as the text the blueprint
// node hands on, and read back from a text model's draft (a JSON list, or one shot a line).

export interface Shot {
  description: string;
  camera: string;
}

export const CAMERA_MOVES = ["固定", "推", "拉", "摇", "移", "跟", "升", "降", "环绕", "俯拍", "仰拍", "特写", "全景"];

/** The plan as text: one numbered line per shot, its camera in brackets. */
export function planText(shots: Shot[]): string {
  return shots
    .filter((shot) => shot.description.trim() !== "" || shot.camera.trim() !== "")
    .map((shot, index) => `${index + 1}. ${shot.description.trim()}${shot.camera.trim() ? `（${shot.camera.trim()}）` : ""}`)
    .join("\n");
}

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === "object" && !Array.isArray(value);
const firstText = (o: Record<string, unknown>, ...keys: string[]) =>
  keys.map((key) => o[key]).find((value): value is string => typeof value === "string") ?? "";

function fromJson(text: string): Shot[] | null {
  const start = text.search(/[[{]/);
  if (start < 0) return null;
  try {
    const value: unknown = JSON.parse(text.slice(start, Math.max(text.lastIndexOf("]"), text.lastIndexOf("}")) + 1));
    const list = Array.isArray(value) ? value : isObject(value) ? [value.shots, value.plan, value.items].find(Array.isArray) : null;
    if (!Array.isArray(list)) return null;
    const shots = list.filter(isObject).map((entry) => ({
      description: firstText(entry, "description", "desc", "content", "shot").trim(),
      camera: firstText(entry, "camera", "camera_move", "cameraMove", "move").trim(),
    }));
    return shots.filter((shot) => shot.description !== "");
  } catch {
    return null;
  }
}

/** The shots of a text: its non-empty lines, numbering and bullets dropped. */
export function shotLines(text: string): string[] {
  return text
    .split("\n")
    .map((line) => line.trim().replace(/^(\d+\s*[.、)）:：]|[-*•])\s*/, ""))
    .filter((line) => line !== "");
}

/** "1. 远景，雨夜（推）" or "远景 | 推": one shot a line. */
function fromLines(text: string): Shot[] {
  return shotLines(text)
    .map((line) => {
      const bracketed = /^(.*?)[（(]([^（）()]*)[）)]\s*$/.exec(line);
      if (bracketed) return { description: bracketed[1].trim(), camera: bracketed[2].trim() };
      const [description, camera = ""] = line.split("|").map((part) => part.trim());
      return { description, camera };
    })
    .filter((shot) => shot.description !== "");
}

/** The shots of a drafted plan: its JSON list when it holds one, else its lines. */
export function readShotPlan(text: string): Shot[] {
  return fromJson(text) ?? fromLines(text);
}

/** What the text model is asked for when it drafts the plan. */
export const DRAFT_SYSTEM_PROMPT =
  '你是短剧分镜师。根据给出的剧情写出这一集的镜头计划，只回答一个 JSON 数组，每个镜头是 {"description": 画面与动作, "camera": 机位或运镜}。';
