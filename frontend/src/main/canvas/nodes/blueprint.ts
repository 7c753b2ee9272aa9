// An episode's shot plan: shots with their description and camera, written out as the text the blueprint
// node hands on, and read back from a draft (a JSON list, a Markdown table, or one shot a line).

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

/** The cells of a Markdown table row ("| 1 | 远景 | 推 |"), an escaped bar kept in its cell; null for another line. */
function tableCells(line: string): string[] | null {
  const row = line.trim();
  if (!row.startsWith("|")) return null;
  return row
    .slice(1)
    .replace(/(?<!\\)\|$/, "")
    .split(/(?<!\\)\|/)
    .map((cell) => cell.trim().replace(/\\\|/g, "|"));
}

const isDivider = (cells: string[]) => cells.every((cell) => /^:?-{3,}:?$/.test(cell));

/** A Markdown table's rows below its header: [number,] description, camera. Null when the text has no table. */
function fromTable(text: string): Shot[] | null {
  const rows = text.split("\n").map(tableCells);
  const dividers = rows.map((cells) => cells !== null && isDivider(cells));
  if (!dividers.includes(true)) return null;
  return rows
    .filter((cells, at): cells is string[] => cells !== null && !dividers[at] && !dividers[at + 1])
    .map((cells) => (/^\d+$/.test(cells[0] ?? "") ? cells.slice(1) : cells))
    .map(([description = "", camera = ""]) => ({ description, camera }))
    .filter((shot) => shot.description !== "");
}

/** "1. 远景，雨夜（推）" or "远景 | 推": one shot a line; Markdown headings are not shots. */
function fromLines(text: string): Shot[] {
  return shotLines(text)
    .filter((line) => !line.startsWith("#"))
    .map((line) => {
      const bracketed = /^(.*?)[（(]([^（）()]*)[）)]\s*$/.exec(line);
      if (bracketed) return { description: bracketed[1].trim(), camera: bracketed[2].trim() };
      const [description, camera = ""] = line.split("|").map((part) => part.trim());
      return { description, camera };
    })
    .filter((shot) => shot.description !== "");
}

/** The shots of a drafted plan: its JSON list when it holds one, else its Markdown table, else its lines. */
export function readShotPlan(text: string): Shot[] {
  return fromJson(text) ?? fromTable(text) ?? fromLines(text);
}

/** What the text model is asked for when it drafts the plan. */
export const DRAFT_SYSTEM_PROMPT =
  '你是短剧分镜师。根据给出的剧情写出这一集的镜头计划，只回答一个 JSON 数组，每个镜头是 {"description": 画面与动作, "camera": 机位或运镜}。';
