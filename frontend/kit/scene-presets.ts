// Our scene presets for the 3D director desk: one function per scene, each a few kit mannequins in
// poses or clips, kit furniture and props (some held in a hand), cameras and light. The build packs
// each into the desk's own ".pma" packing; nothing here is read by the pages as plain text.

import type { DeskCamera, DeskCharacter, DeskProp, DirectorDoc } from "../src/desks/director/doc";
import type { ScenePreset } from "../src/desks/director/preset-pack";
import type { Environment, Sky } from "../src/desks/stage/sky";
import type { MountPoint } from "../src/desks/stage/rig/rig";
import { posePreset, presetPose } from "../src/desks/stage/rig/pose-presets";

type XZ = [number, number];

interface Cast {
  name: string;
  at: XZ;
  yaw: number;
  pose?: string;
  clip?: string;
  slim?: boolean;
  color: string;
}

interface Thing {
  kit: string;
  name: string;
  at: [number, number, number];
  yaw?: number;
  scale?: number;
  held?: { by: number; point: MountPoint; at?: [number, number, number]; turn?: [number, number, number] };
}

function poseOf(id: string | undefined): DeskCharacter["pose"] {
  if (!id) return { joints: {} };
  const preset = posePreset(id);
  if (!preset) throw new Error(`no pose preset ${id}`);
  return presetPose(preset);
}

function scene(cast: Cast[], things: Thing[], cameras: Array<[string, [number, number, number], [number, number, number], number]>, sky: Sky, light: Partial<Environment> = {}): DirectorDoc {
  const characters: DeskCharacter[] = cast.map((c, i) => ({
    id: `c${i + 1}`,
    name: c.name,
    figure: { kind: "kit", id: c.slim ? "mannequin-slim" : "mannequin-tall", color: c.color },
    position: [c.at[0], 0, c.at[1]],
    yaw: c.yaw,
    pose: poseOf(c.pose ?? (c.clip ? undefined : "stand")),
    clip: c.clip ?? null,
  }));
  const props: DeskProp[] = things.map((t, i) => ({
    id: `p${i + 1}`,
    kitId: t.kit,
    name: t.name,
    position: t.held ? (t.held.at ?? [0, 0, 0]) : t.at,
    yaw: t.yaw ?? 0,
    ...(t.held?.turn ? { turn: t.held.turn } : {}),
    scale: t.scale ?? 1,
    mount: t.held ? { characterId: `c${t.held.by + 1}`, point: t.held.point } : null,
  }));
  const shots: DeskCamera[] = cameras.map(([name, position, target, focalLength], i) => ({ id: `k${i + 1}`, name, position, target, focalLength }));
  return { version: 1, characters, props, cameras: shots, environment: { sky, fog: 0, ambient: 0.55, sun: 0.8, ...light } };
}

const BLUE = "#3b82f6";
const RED = "#ef4444";
const GREEN = "#22c55e";
const AMBER = "#f59e0b";
const PURPLE = "#a855f7";

function cafeTalk(): DirectorDoc {
  return scene(
    [
      { name: "甲", at: [-0.62, 0], yaw: 90, pose: "sit", color: BLUE },
      { name: "乙", at: [0.62, 0], yaw: -90, pose: "sit", color: RED, slim: true },
    ],
    [
      { kit: "cafe-table", name: "咖啡桌", at: [0, 0, 0] },
      { kit: "dining-chair", name: "椅子", at: [-0.72, 0, 0], yaw: 90 },
      { kit: "dining-chair", name: "椅子", at: [0.72, 0, 0], yaw: -90 },
      { kit: "coffee-mug", name: "马克杯", at: [0.12, 0.75, 0.1] },
      { kit: "coffee-mug", name: "马克杯", at: [0, 0, 0], held: { by: 0, point: "rightHand" } },
      { kit: "potted-plant", name: "盆栽", at: [1.6, 0, -1.4] },
    ],
    [
      ["双人中景", [0, 1.5, 3.2], [0, 0.95, 0], 35],
      ["甲过肩", [1.6, 1.35, 0.9], [-0.6, 1.0, 0], 50],
      ["乙过肩", [-1.6, 1.35, -0.9], [0.6, 1.0, 0], 50],
    ],
    "studio",
  );
}

function officeReport(): DirectorDoc {
  return scene(
    [
      { name: "经理", at: [0, -0.75], yaw: 0, pose: "sit", color: AMBER },
      { name: "职员", at: [0.9, 0.9], yaw: -150, pose: "point", color: BLUE, slim: true },
    ],
    [
      { kit: "office-desk", name: "办公桌", at: [0, 0, 0], yaw: 180 },
      { kit: "office-chair", name: "办公椅", at: [0, 0, -0.85] },
      { kit: "laptop", name: "笔记本电脑", at: [0, 0.76, -0.1], yaw: 180 },
      { kit: "desk-lamp", name: "台灯", at: [-0.5, 0.76, 0.05] },
      { kit: "bookshelf", name: "书架", at: [-1.2, 0, -1.8] },
    ],
    [
      ["汇报全景", [2.6, 1.7, 2.8], [0.2, 1.0, 0], 30],
      ["经理近景", [0.4, 1.3, 1.2], [0, 1.05, -0.7], 70],
    ],
    "day",
  );
}

function streetStandoff(): DirectorDoc {
  return scene(
    [
      { name: "甲", at: [-1.3, 0], yaw: 90, pose: "fight", color: BLUE },
      { name: "乙", at: [1.3, 0], yaw: -90, pose: "fight", color: RED },
    ],
    [
      { kit: "street-lamp", name: "路灯", at: [0, 0, -2.2] },
      { kit: "street-lamp", name: "路灯", at: [-5, 0, -2.2] },
      { kit: "sedan-car", name: "轿车", at: [4, 0, -3], yaw: 90 },
    ],
    [
      ["对峙全景", [0, 1.4, 5], [0, 1.1, 0], 28],
      ["低角度", [-0.3, 0.4, 2.2], [0, 1.4, 0], 20],
      ["甲近景", [2.2, 1.6, 0.8], [-1.2, 1.45, 0], 85],
    ],
    "night",
    { fog: 0.25, ambient: 0.35, sun: 0.4 },
  );
}

function rainyBusStop(): DirectorDoc {
  return scene(
    [
      { name: "等车人", at: [0, 0.4], yaw: 0, pose: "stand", color: GREEN, slim: true },
      { name: "路人", at: [-2.2, 1.2], yaw: 90, clip: "walk", color: BLUE },
    ],
    [
      { kit: "umbrella", name: "雨伞", at: [0, 0, 0], held: { by: 0, point: "rightHand", at: [0, -0.05, 0], turn: [0, 0, 0] } },
      { kit: "park-bench", name: "长椅", at: [0.9, 0, -0.4] },
      { kit: "street-lamp", name: "路灯", at: [-1.4, 0, -0.8] },
      { kit: "city-bus", name: "公交车", at: [1.5, 0, 4.5], yaw: 90 },
    ],
    [
      ["站台全景", [0, 1.7, 6.5], [0, 1.1, 0.6], 28],
      ["雨伞下", [0.8, 1.5, 1.7], [0, 1.5, 0.4], 60],
    ],
    "sunset",
    { fog: 0.35, ambient: 0.5, sun: 0.5 },
  );
}

function parkBench(): DirectorDoc {
  return scene(
    [
      { name: "老人", at: [-0.35, 0.05], yaw: 0, pose: "sit", color: AMBER },
      { name: "孩子", at: [0.4, 0.05], yaw: 0, pose: "sit", color: GREEN, slim: true },
    ],
    [
      { kit: "park-bench", name: "公园长椅", at: [0, 0, -0.15] },
      { kit: "round-tree", name: "阔叶树", at: [-2.5, 0, -2.5] },
      { kit: "round-tree", name: "阔叶树", at: [2.8, 0, -3.2] },
      { kit: "bush", name: "灌木", at: [1.8, 0, -1.2] },
      { kit: "hardcover-book", name: "书", at: [0, 0, 0], held: { by: 1, point: "rightHand" } },
    ],
    [
      ["公园全景", [0, 1.6, 5.5], [0, 0.9, 0], 32],
      ["两人中景", [0.6, 1.2, 2.4], [0, 0.95, 0], 50],
    ],
    "day",
  );
}

function livingRoomTv(): DirectorDoc {
  return scene(
    [
      { name: "父亲", at: [-0.45, 0.05], yaw: 180, pose: "sit", color: BLUE },
      { name: "母亲", at: [0.45, 0.05], yaw: 180, pose: "sit", color: RED, slim: true },
    ],
    [
      { kit: "sofa-three-seat", name: "三人沙发", at: [0, 0, 0.25], yaw: 180 },
      { kit: "coffee-table", name: "茶几", at: [0, 0, -0.9] },
      { kit: "tv-cabinet", name: "电视柜", at: [0, 0, -2.6] },
      { kit: "floor-lamp", name: "落地灯", at: [1.5, 0, 0.4] },
      { kit: "bottle", name: "瓶子", at: [0.2, 0.44, -0.85] },
    ],
    [
      ["电视视角", [0, 1.2, -2.3], [0, 0.9, 0], 28],
      ["侧面", [3, 1.5, -0.6], [0, 0.8, 0], 35],
    ],
    "studio",
  );
}

function morningBedroom(): DirectorDoc {
  return scene(
    [
      { name: "睡者", at: [-0.5, 0.3], yaw: 180, pose: "lie", color: BLUE },
      { name: "起床者", at: [1.1, 0.8], yaw: -30, pose: "cheer", color: AMBER, slim: true },
    ],
    [
      { kit: "double-bed", name: "双人床", at: [-0.5, 0, 0] },
      { kit: "wardrobe", name: "衣柜", at: [2.4, 0, -1.2], yaw: -90 },
      { kit: "casement-window", name: "窗", at: [0, 1, -1.9] },
    ],
    [
      ["卧室全景", [1.6, 2.2, 3.8], [0, 0.6, 0], 24],
      ["床边", [-2.2, 1.0, 1.2], [-0.3, 0.7, 0.2], 40],
    ],
    "day",
    { sun: 0.9 },
  );
}

function library(): DirectorDoc {
  return scene(
    [
      { name: "读者", at: [-0.5, 0.6], yaw: 20, pose: "stand", color: PURPLE, slim: true },
      { name: "管理员", at: [0.9, 0.9], yaw: -45, pose: "think", color: AMBER },
    ],
    [
      { kit: "bookshelf", name: "书架", at: [-1, 0, -0.6] },
      { kit: "bookshelf", name: "书架", at: [0, 0, -0.6] },
      { kit: "bookshelf", name: "书架", at: [1, 0, -0.6] },
      { kit: "hardcover-book", name: "书", at: [0, 0, 0], held: { by: 0, point: "leftHand" } },
      { kit: "step-ladder", name: "人字梯", at: [1.9, 0, -0.2] },
    ],
    [
      ["书架前", [0, 1.5, 4], [0, 1.2, 0], 30],
      ["管理员近景", [-0.4, 1.6, 2.2], [0.9, 1.5, 0.9], 75],
    ],
    "studio",
  );
}

function phoneCall(): DirectorDoc {
  return scene(
    [{ name: "来电者", at: [0, 0.5], yaw: 15, pose: "phone-call", color: GREEN }],
    [
      { kit: "smartphone", name: "手机", at: [0, 0, 0], held: { by: 0, point: "rightHand", at: [0, 0, 0.02], turn: [0, 0, -90] } },
      { kit: "wall-window", name: "窗洞墙", at: [0, 0, -1] },
      { kit: "wall-segment", name: "墙段", at: [-1.5, 0, -1] },
      { kit: "wall-segment", name: "墙段", at: [1.5, 0, -1] },
    ],
    [
      ["中景", [0.4, 1.55, 3.2], [0, 1.4, 0.4], 40],
      ["特写", [0.3, 1.65, 1.4], [0.05, 1.6, 0.5], 85],
    ],
    "sunset",
  );
}

function carFarewell(): DirectorDoc {
  return scene(
    [
      { name: "留下的人", at: [-0.25, 1.6], yaw: 90, pose: "hug", color: RED, slim: true },
      { name: "远行的人", at: [0.25, 1.6], yaw: -90, pose: "hug", color: BLUE },
    ],
    [
      { kit: "sedan-car", name: "轿车", at: [0, 0, -0.6], yaw: 90 },
      { kit: "suitcase", name: "行李箱", at: [0.9, 0, 1.8] },
      { kit: "street-lamp", name: "路灯", at: [-2.6, 0, 1.2] },
    ],
    [
      ["告别中景", [0, 1.5, 5], [0, 1.2, 1.6], 45],
      ["侧面", [3.4, 1.4, 2.4], [0, 1.3, 1.6], 55],
    ],
    "sunset",
  );
}

function proposal(): DirectorDoc {
  return scene(
    [
      { name: "求婚者", at: [-0.5, 0], yaw: 90, pose: "kneel", color: BLUE },
      { name: "被求婚者", at: [0.55, 0], yaw: -90, pose: "cheer", color: RED, slim: true },
    ],
    [
      { kit: "round-tree", name: "阔叶树", at: [0, 0, -3] },
      { kit: "park-bench", name: "长椅", at: [2.3, 0, -1.2], yaw: -30 },
      { kit: "bush", name: "灌木", at: [-2, 0, -1.8] },
    ],
    [
      ["侧面全景", [0, 1.3, 4.2], [0, 0.9, 0], 35],
      ["仰拍", [-1.4, 0.5, 0.5], [0.5, 1.5, 0], 24],
    ],
    "sunset",
  );
}

function jobInterview(): DirectorDoc {
  return scene(
    [
      { name: "面试官", at: [0, -0.85], yaw: 0, pose: "sit", color: AMBER },
      { name: "应聘者", at: [0, 0.85], yaw: 180, pose: "sit", color: BLUE, slim: true },
    ],
    [
      { kit: "office-desk", name: "办公桌", at: [0, 0, 0] },
      { kit: "office-chair", name: "办公椅", at: [0, 0, -0.95] },
      { kit: "dining-chair", name: "椅子", at: [0, 0, 0.95], yaw: 180 },
      { kit: "laptop", name: "笔记本电脑", at: [0, 0.76, -0.15] },
    ],
    [
      ["正反打 A", [0.5, 1.25, 2.6], [0, 1.05, -0.85], 50],
      ["正反打 B", [-0.5, 1.25, -2.6], [0, 1.05, 0.85], 50],
      ["侧面全景", [3, 1.5, 0], [0, 0.9, 0], 30],
    ],
    "day",
  );
}

function chase(): DirectorDoc {
  return scene(
    [
      { name: "逃跑者", at: [1.5, 0], yaw: 90, clip: "run", color: BLUE },
      { name: "追赶者", at: [-1.5, 0.3], yaw: 90, clip: "run", color: RED },
    ],
    [
      { kit: "street-lamp", name: "路灯", at: [0, 0, -2] },
      { kit: "street-lamp", name: "路灯", at: [6, 0, -2] },
      { kit: "street-lamp", name: "路灯", at: [-6, 0, -2] },
      { kit: "picket-fence", name: "栅栏", at: [3, 0, -3] },
    ],
    [
      ["跟拍", [0, 1.3, 5], [0, 1.0, 0], 30],
      ["正面迎拍", [6, 1.2, 0.6], [0, 1.0, 0], 60],
    ],
    "night",
    { fog: 0.2, ambient: 0.4, sun: 0.5 },
  );
}

function eveningWalk(): DirectorDoc {
  return scene(
    [
      { name: "甲", at: [-0.4, 0], yaw: 0, clip: "walk", color: BLUE },
      { name: "乙", at: [0.4, 0], yaw: 0, clip: "walk", color: RED, slim: true },
    ],
    [
      { kit: "pine-tree", name: "松树", at: [-2.4, 0, -1] },
      { kit: "pine-tree", name: "松树", at: [2.6, 0, 1.5] },
      { kit: "street-lamp", name: "路灯", at: [1.8, 0, -2] },
    ],
    [
      ["正面跟拍", [0, 1.5, 4.5], [0, 1.2, 0], 45],
      ["背影", [0, 1.7, -4], [0, 1.2, 0], 35],
    ],
    "sunset",
  );
}

function speech(): DirectorDoc {
  return scene(
    [
      { name: "演讲者", at: [0, -1.6], yaw: 0, pose: "raise-hand", color: AMBER },
      { name: "听众 1", at: [-1.2, 1.2], yaw: 180, pose: "sit", color: BLUE },
      { name: "听众 2", at: [0, 1.2], yaw: 180, pose: "sit", color: GREEN, slim: true },
      { name: "听众 3", at: [1.2, 1.2], yaw: 180, pose: "sit", color: PURPLE },
    ],
    [
      { kit: "folding-chair", name: "折叠椅", at: [-1.2, 0, 1.3], yaw: 180 },
      { kit: "folding-chair", name: "折叠椅", at: [0, 0, 1.3], yaw: 180 },
      { kit: "folding-chair", name: "折叠椅", at: [1.2, 0, 1.3], yaw: 180 },
      { kit: "column", name: "石柱", at: [-2.2, 0, -2.4] },
      { kit: "column", name: "石柱", at: [2.2, 0, -2.4] },
    ],
    [
      ["观众视角", [0, 1.5, 4.2], [0, 1.3, -1.6], 40],
      ["演讲者特写", [0.3, 1.6, 0.2], [0, 1.55, -1.6], 85],
      ["反打观众", [0, 1.9, -2.4], [0, 0.9, 1.2], 30],
    ],
    "studio",
  );
}

function doorwayMeeting(): DirectorDoc {
  return scene(
    [
      { name: "主人", at: [0, -0.6], yaw: 0, pose: "wave", color: BLUE },
      { name: "客人", at: [0.2, 1.3], yaw: 180, pose: "stand", color: RED, slim: true },
    ],
    [
      { kit: "wall-doorway", name: "门洞墙", at: [0, 0, 0] },
      { kit: "wall-segment", name: "墙段", at: [-1.5, 0, 0] },
      { kit: "wall-segment", name: "墙段", at: [1.5, 0, 0] },
      { kit: "suitcase", name: "行李箱", at: [0.6, 0, 1.3] },
    ],
    [
      ["门外", [0.8, 1.6, 4], [0, 1.3, 0], 35],
      ["门内", [-0.6, 1.6, -3], [0.1, 1.4, 0.6], 40],
    ],
    "day",
  );
}

function stairsBow(): DirectorDoc {
  return scene(
    [
      { name: "晚辈", at: [-0.6, 1.8], yaw: 160, pose: "bow", color: GREEN, slim: true },
      { name: "长辈", at: [0.6, 1.7], yaw: -160, pose: "attention", color: AMBER },
    ],
    [
      { kit: "straight-stairs", name: "直楼梯", at: [0, 0, -1] },
      { kit: "potted-plant", name: "盆栽", at: [-1.6, 0, 1.5] },
    ],
    [
      ["楼梯下", [2.6, 1.5, 4.4], [0, 1.3, 1.2], 30],
      ["鞠躬近景", [-2, 1.2, 2.4], [-0.5, 1.1, 1.8], 60],
    ],
    "studio",
  );
}

function photoShoot(): DirectorDoc {
  return scene(
    [
      { name: "摄影师", at: [0, 2.2], yaw: 180, pose: "point", color: BLUE },
      { name: "模特", at: [0, -0.2], yaw: 0, pose: "hands-on-hips", color: RED, slim: true },
    ],
    [
      { kit: "photo-camera", name: "相机", at: [0, 0, 0], held: { by: 0, point: "rightHand" } },
      { kit: "floor-lamp", name: "落地灯", at: [-1.3, 0, 0.6] },
      { kit: "floor-lamp", name: "落地灯", at: [1.3, 0, 0.6] },
      { kit: "bar-stool", name: "吧凳", at: [0.8, 0, -0.6] },
    ],
    [
      ["摄影棚全景", [3.2, 1.8, 2.6], [0, 1.1, 1], 28],
      ["模特正面", [0, 1.4, 2], [0, 1.2, -0.2], 85],
    ],
    "studio",
  );
}

function travelDeparture(): DirectorDoc {
  return scene(
    [{ name: "旅人", at: [-1, 0.8], yaw: 90, clip: "walk", color: PURPLE }],
    [
      { kit: "suitcase", name: "行李箱", at: [0, 0, 0], held: { by: 0, point: "rightHand", at: [0, -0.6, 0] } },
      { kit: "city-bus", name: "公交车", at: [1.5, 0, -2], yaw: 90 },
      { kit: "street-lamp", name: "路灯", at: [-2.5, 0, -0.5] },
    ],
    [
      ["跟随", [-1, 1.5, 5], [-0.5, 1.1, 0.6], 35],
      ["车旁", [4.5, 1.3, 1.5], [-0.5, 1.1, 0.6], 45],
    ],
    "day",
  );
}

function streetLampNight(): DirectorDoc {
  return scene(
    [
      { name: "甲", at: [-0.5, 0.3], yaw: 60, pose: "arms-crossed", color: BLUE },
      { name: "乙", at: [0.5, 0.5], yaw: -120, pose: "shrug", color: RED, slim: true },
    ],
    [
      { kit: "street-lamp", name: "路灯", at: [0, 0, -0.6] },
      { kit: "bicycle", name: "自行车", at: [1.6, 0, -0.4], yaw: 60 },
    ],
    [
      ["夜景中景", [0, 1.6, 4.2], [0, 1.2, 0.3], 40],
      ["俯拍", [0.5, 4.2, 2.5], [0, 0.6, 0.3], 28],
    ],
    "night",
    { fog: 0.4, ambient: 0.3, sun: 0.3 },
  );
}

function familyDinner(): DirectorDoc {
  return scene(
    [
      { name: "父亲", at: [-0.55, -0.62], yaw: 0, pose: "sit", color: BLUE },
      { name: "母亲", at: [0.55, -0.62], yaw: 0, pose: "sit", color: RED, slim: true },
      { name: "孩子", at: [0, 0.62], yaw: 180, pose: "sit", color: GREEN, slim: true },
    ],
    [
      { kit: "dining-table", name: "餐桌", at: [0, 0, 0] },
      { kit: "dining-chair", name: "餐椅", at: [-0.55, 0, -0.72] },
      { kit: "dining-chair", name: "餐椅", at: [0.55, 0, -0.72] },
      { kit: "dining-chair", name: "餐椅", at: [0, 0, 0.72], yaw: 180 },
      { kit: "bottle", name: "瓶子", at: [0, 0.76, 0] },
      { kit: "pendant-lamp", name: "吊灯", at: [0, 1.6, 0] },
    ],
    [
      ["餐桌全景", [2.4, 2.0, 2.4], [0, 0.8, 0], 28],
      ["孩子视角", [0, 1.1, 1.1], [0, 1.0, -0.6], 35],
    ],
    "studio",
  );
}

function training(): DirectorDoc {
  return scene(
    [
      { name: "教练", at: [-0.8, 0], yaw: 90, pose: "push", color: AMBER },
      { name: "学员", at: [0.8, 0], yaw: -90, pose: "fight", color: BLUE, slim: true },
    ],
    [{ kit: "column", name: "石柱", at: [0, 0, -2.5] }],
    [
      ["训练全景", [0, 1.5, 4.6], [0, 1.1, 0], 30],
      ["教练视角", [-1.6, 1.6, 0.4], [0.8, 1.3, 0], 55],
    ],
    "studio",
  );
}

function barWaiting(): DirectorDoc {
  return scene(
    [{ name: "等待者", at: [0, 0.15], yaw: 20, pose: "sit", color: PURPLE, slim: true }],
    [
      { kit: "bar-stool", name: "吧凳", at: [0, 0, 0] },
      { kit: "cafe-table", name: "高桌", at: [0.2, 0, 0.7] },
      { kit: "bottle", name: "瓶子", at: [0, 0, 0], held: { by: 0, point: "rightHand" } },
      { kit: "pendant-lamp", name: "吊灯", at: [0.2, 1.7, 0.7] },
    ],
    [
      ["独坐", [1.8, 1.4, 2.6], [0, 0.9, 0.2], 45],
      ["手部特写", [0.6, 1.0, 1.1], [-0.1, 0.75, 0.3], 90],
    ],
    "night",
    { ambient: 0.35 },
  );
}

function emptyStage(): DirectorDoc {
  return scene([{ name: "人偶", at: [0, 0], yaw: 0, pose: "stand", color: BLUE }], [], [["正面", [0, 1.5, 4], [0, 1.1, 0], 35]], "day");
}

const PRESETS: Array<[string, string, () => DirectorDoc]> = [
  ["empty", "单人空场", emptyStage],
  ["cafe-talk", "咖啡馆对话", cafeTalk],
  ["office-report", "办公室汇报", officeReport],
  ["street-standoff", "街头对峙", streetStandoff],
  ["rainy-bus-stop", "雨中等车", rainyBusStop],
  ["park-bench", "公园长椅", parkBench],
  ["living-room-tv", "客厅看电视", livingRoomTv],
  ["morning-bedroom", "卧室清晨", morningBedroom],
  ["library", "图书馆", library],
  ["phone-call", "窗前来电", phoneCall],
  ["car-farewell", "车边告别", carFarewell],
  ["proposal", "求婚", proposal],
  ["job-interview", "面试", jobInterview],
  ["chase", "夜街追逐", chase],
  ["evening-walk", "黄昏散步", eveningWalk],
  ["speech", "演讲", speech],
  ["doorway-meeting", "门口相迎", doorwayMeeting],
  ["stairs-bow", "楼梯鞠躬", stairsBow],
  ["photo-shoot", "摄影棚", photoShoot],
  ["travel-departure", "出发旅行", travelDeparture],
  ["street-lamp-night", "路灯下争执", streetLampNight],
  ["family-dinner", "家庭晚餐", familyDinner],
  ["training", "格斗训练", training],
  ["bar-waiting", "吧台独坐", barWaiting],
];

export function scenePresets(): ScenePreset[] {
  return PRESETS.map(([id, name, build]) => ({ id, name, doc: build() }));
}
