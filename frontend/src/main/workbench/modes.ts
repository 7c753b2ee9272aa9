// The workbench's two kinds of batch: 电商 ("ecom", photographs of a garment worn by a model, for online
// shops) and 影视 ("film", the image set of a film or television character). Each has its settings, the
// shot list a new batch starts from, the prompt of one shot made from the settings and the shot, and
// the pictures sent with every shot as references.

export type WorkbenchMode = "ecom" | "film";
export const WORKBENCH_MODES: readonly WorkbenchMode[] = ["ecom", "film"];
export const isWorkbenchMode = (value: unknown): value is WorkbenchMode => value === "ecom" || value === "film";

/** A picture kept in the project: its stored image, its preview, and where it came from. */
export interface PictureRef {
  imageUrl: string;
  previewImageUrl?: string;
  name?: string;
  /** The library asset it was picked from, when it was. */
  assetId?: string;
}

export type Gender = "female" | "male";

export interface EcomSettings {
  /** The garment's pictures (one or more, required). */
  garments: PictureRef[];
  gender: Gender;
  age: string;
  build: string;
  appearance: string;
  scene: string;
  lighting: string;
  aspectRatio: string;
  imageModel: string;
  picturesPerShot: number;
}

export type FilmReferenceKind = "face" | "costume";
export interface FilmReference extends PictureRef {
  kind: FilmReferenceKind;
}

export interface FilmCharacter {
  /** The character asset it was picked from; null for one named and described here. */
  assetId: string | null;
  name: string;
  description: string;
  /** The character asset's picture, sent first among the references. */
  picture: PictureRef | null;
}

export interface FilmSettings {
  character: FilmCharacter;
  references: FilmReference[];
  costume: string;
  era: string;
  style: string;
  aspectRatio: string;
  imageModel: string;
  picturesPerShot: number;
}

export type ModeSettings = EcomSettings | FilmSettings;

/** One shot of a list: a short name and what it shows. */
export interface ShotOutline {
  id: string;
  name: string;
  description: string;
}

export const MAX_PICTURES_PER_SHOT = 4;
export const ECOM_BUILDS = ["匀称", "纤瘦", "高挑", "健美", "微胖", "丰满"];

export function defaultSettings(mode: "ecom"): EcomSettings;
export function defaultSettings(mode: "film"): FilmSettings;
export function defaultSettings(mode: WorkbenchMode): ModeSettings;
export function defaultSettings(mode: WorkbenchMode): ModeSettings {
  const common = { imageModel: "", picturesPerShot: 1, aspectRatio: "3:4" };
  if (mode === "ecom") {
    return {
      ...common,
      garments: [],
      gender: "female",
      age: "25岁左右",
      build: "匀称",
      appearance: "",
      scene: "纯白影棚背景",
      lighting: "柔和均匀的影棚光，高清商业摄影",
    };
  }
  return {
    ...common,
    character: { assetId: null, name: "", description: "", picture: null },
    references: [],
    costume: "",
    era: "",
    style: "电影感写实，细节清晰",
  };
}

const DEFAULT_SHOTS: Record<WorkbenchMode, Array<[string, string]>> = {
  ecom: [
    ["正面全身", "模特正面站立，从头到脚完整入镜，完整展示整套服装"],
    ["侧面", "模特侧身站立，展示服装的侧面轮廓与版型"],
    ["背面", "模特背对镜头站立，展示服装背面的设计"],
    ["半身", "腰部以上的半身构图，展示上身的版型与领口"],
    ["细节特写", "近距离特写服装的面料质感、做工与细节"],
    ["走动", "模特自然迈步行走，衣摆随动作自然摆动"],
  ],
  film: [
    ["定妆正面", "角色正面站立的全身定妆照，神态自然"],
    ["侧面", "角色侧面全身，展示侧面轮廓与服装"],
    ["背面", "角色背面全身，展示发型与服装背面"],
    ["半身", "腰部以上的半身像，看清面部与服装细节"],
    ["表情", "面部特写，表现角色典型的情绪与神态"],
    ["三视图", "同一画面中并排的正面、侧面、背面三视图，纯色背景"],
  ],
};

/** The shot list a new batch of the mode starts from, each shot with an id of its own. */
export function defaultShots(mode: WorkbenchMode, newId: () => string = () => crypto.randomUUID()): ShotOutline[] {
  return DEFAULT_SHOTS[mode].map(([name, description]) => ({ id: newId(), name, description }));
}

// A user's words as one clause: trimmed, without the stop that the sentence around it adds.
function clause(text: string): string {
  return text.trim().replace(/[。．.，,；;！!\s]+$/u, "");
}

function sentence(label: string, ...parts: string[]): string | null {
  const words = parts.map(clause).filter((part) => part !== "");
  return words.length > 0 ? `${label}${words.join("，")}。` : null;
}

function shotSentence(shot: Pick<ShotOutline, "name" | "description">): string {
  const name = clause(shot.name);
  const description = clause(shot.description);
  return `镜头：${[name, description].filter((part) => part !== "").join("——")}。`;
}

// The references of a film batch in the order they are sent, each with the words that name it.
function filmReferences(settings: FilmSettings): Array<[string, string]> {
  const picture = settings.character.picture?.imageUrl;
  return [
    ...(picture ? [[picture, "角色形象"] as [string, string]] : []),
    ...settings.references.filter((ref) => ref.kind === "face").map((ref): [string, string] => [ref.imageUrl, "面部参考"]),
    ...settings.references.filter((ref) => ref.kind === "costume").map((ref): [string, string] => [ref.imageUrl, "服装参考"]),
  ].filter(([source]) => source !== "");
}

/** The pictures sent with every shot of the batch, in order: the garments, or the character's. */
export function referencePictures(mode: WorkbenchMode, settings: ModeSettings): string[] {
  if (mode === "ecom") return (settings as EcomSettings).garments.map((garment) => garment.imageUrl).filter((source) => source !== "");
  return filmReferences(settings as FilmSettings).map(([source]) => source);
}

function ecomPrompt(settings: EcomSettings, shot: ShotOutline): string {
  const garments = settings.garments.filter((garment) => garment.imageUrl !== "").length;
  const build = clause(settings.build);
  return [
    "电商服装模特实拍图。",
    garments > 0 ? `模特身穿参考图中的服装（共${garments}张参考图），服装的款式、版型、颜色、面料与细节和参考图一致。` : null,
    sentence("模特：", settings.gender === "male" ? "男性" : "女性", settings.age, build ? `${build}身材` : "", settings.appearance),
    sentence("场景与背景：", settings.scene),
    sentence("光线与风格：", settings.lighting),
    shotSentence(shot),
  ]
    .filter((line): line is string => line !== null)
    .join("\n");
}

function filmPrompt(settings: FilmSettings, shot: ShotOutline): string {
  const references = filmReferences(settings);
  const kinds = new Set(references.map(([, words]) => words));
  const likeness = [
    kinds.has("角色形象") || kinds.has("面部参考") ? "人物的面容、发型与参考图一致" : null,
    kinds.has("服装参考") ? "服装与服装参考一致" : null,
  ].filter((part): part is string => part !== null);
  return [
    "影视角色定妆照。",
    sentence("角色：", settings.character.name, settings.character.description),
    references.length > 0 ? `参考图依次为：${references.map(([, words]) => words).join("、")}；${likeness.join("，")}。` : null,
    sentence("服装：", settings.costume),
    sentence("年代：", settings.era),
    sentence("风格：", settings.style),
    shotSentence(shot),
  ]
    .filter((line): line is string => line !== null)
    .join("\n");
}

/** The prompt of one shot: the batch's settings, then what the shot shows. */
export function shotPrompt(mode: WorkbenchMode, settings: ModeSettings, shot: ShotOutline): string {
  return mode === "ecom" ? ecomPrompt(settings as EcomSettings, shot) : filmPrompt(settings as FilmSettings, shot);
}

/** Why a batch of these settings and shots cannot start yet, as a key of the workbench's texts; null when it can. */
export function missingForStart(mode: WorkbenchMode, settings: ModeSettings, shots: ShotOutline[]): "needGarment" | "needCharacter" | "needShots" | null {
  if (mode === "ecom" && (settings as EcomSettings).garments.length === 0) return "needGarment";
  if (mode === "film" && clause((settings as FilmSettings).character.name) === "") return "needCharacter";
  if (shots.length === 0 || shots.some((shot) => clause(shot.name) === "" && clause(shot.description) === "")) return "needShots";
  return null;
}
