// Doors, windows, walls and stairs: the set's architecture.

import { box, cylinder, mirrored, prism, ring, rod, row, type Part } from "../parts";
import { entry } from "./entry";

/** A door frame (two jambs and a head) around an opening of `width` × `height`. */
function doorFrame(width: number, height: number): Part[] {
  return [
    box("jamb", "white", [0.08, height + 0.08, 0.16], [-width / 2 - 0.04, (height + 0.08) / 2, 0]),
    box("jamb", "white", [0.08, height + 0.08, 0.16], [width / 2 + 0.04, (height + 0.08) / 2, 0]),
    box("head", "white", [width + 0.16, 0.08, 0.16], [0, height + 0.04, 0]),
  ];
}

function singleDoor(): Part[] {
  return [
    ...doorFrame(0.9, 2.05),
    box("leaf", "wood", [0.88, 2.03, 0.045], [0, 1.025, 0]),
    ...row(2, (i) => box("panel", "darkWood", [0.6, 0.7, 0.01], [0, 0.55 + i * 0.9, 0.026])),
    cylinder("handle-rose", "chrome", 0.03, 0.03, 0.02, [0.34, 1.0, 0.035], [90, 0, 0]),
    box("handle-lever", "chrome", [0.12, 0.018, 0.018], [0.3, 1.0, 0.055]),
  ];
}

function doubleDoor(): Part[] {
  return [
    ...doorFrame(1.6, 2.1),
    ...mirrored((side, label) => [
      box(`${label}-leaf`, "darkWood", [0.79, 2.08, 0.045], [side * 0.4, 1.04, 0]),
      box(`${label}-glass`, "glass", [0.5, 1.1, 0.05], [side * 0.4, 1.35, 0]),
      box(`${label}-handle`, "chrome", [0.02, 0.3, 0.03], [side * 0.06, 1.05, 0.045]),
    ]),
  ];
}

function slidingGlassDoor(): Part[] {
  return [
    box("sill", "darkMetal", [2.0, 0.04, 0.14], [0, 0.02, 0]),
    box("head", "darkMetal", [2.0, 0.06, 0.14], [0, 2.17, 0]),
    ...mirrored((side, label) => [
      box(`${label}-jamb`, "darkMetal", [0.05, 2.2, 0.14], [side * 0.975, 1.1, 0]),
      box(`${label}-glass`, "glass", [0.9, 2.06, 0.02], [side * 0.47, 1.09, side * 0.025]),
      box(`${label}-stile`, "darkMetal", [0.04, 2.1, 0.04], [side * 0.06, 1.09, side * 0.025]),
    ]),
  ];
}

/** A window frame of `width` × `height` around glass, with a sill. */
function casementWindow(): Part[] {
  const w = 1.2;
  const h = 1.3;
  return [
    box("frame-top", "white", [w, 0.07, 0.12], [0, h - 0.035, 0]),
    box("frame-bottom", "white", [w, 0.07, 0.12], [0, 0.035, 0]),
    box("frame-side", "white", [0.07, h, 0.12], [-w / 2 + 0.035, h / 2, 0]),
    box("frame-side", "white", [0.07, h, 0.12], [w / 2 - 0.035, h / 2, 0]),
    box("mullion", "white", [0.05, h - 0.1, 0.08], [0, h / 2, 0]),
    box("transom", "white", [w - 0.1, 0.05, 0.08], [0, h * 0.68, 0]),
    box("glass", "glass", [w - 0.1, h - 0.1, 0.01], [0, h / 2, 0]),
    box("sill", "stone", [w + 0.14, 0.05, 0.24], [0, -0.025, 0.06]),
  ];
}

function slidingWindow(): Part[] {
  return [
    box("frame-top", "darkMetal", [1.8, 0.06, 0.1], [0, 1.17, 0]),
    box("frame-bottom", "darkMetal", [1.8, 0.06, 0.1], [0, 0.03, 0]),
    ...mirrored((side, label) => [
      box(`${label}-frame-side`, "darkMetal", [0.06, 1.2, 0.1], [side * 0.87, 0.6, 0]),
      box(`${label}-sash`, "darkMetal", [0.05, 1.08, 0.04], [side * 0.02, 0.6, side * 0.025]),
      box(`${label}-glass`, "glass", [0.82, 1.06, 0.01], [side * 0.43, 0.6, side * 0.025]),
    ]),
  ];
}

function roundWindow(): Part[] {
  return [
    ring("frame", "white", 0.4, 0.05, [0, 0.45, 0]),
    cylinder("glass", "glass", 0.4, 0.4, 0.01, [0, 0.45, 0], [90, 0, 0], 32),
    box("bar", "white", [0.8, 0.04, 0.04], [0, 0.45, 0]),
    box("bar", "white", [0.04, 0.8, 0.04], [0, 0.45, 0]),
  ];
}

/** A plastered wall `width` wide with a skirting board and a top trim; `cut` leaves an opening. */
function wallWith(width: number, cut?: { width: number; bottom: number; top: number }): Part[] {
  const h = 2.8;
  const t = 0.15;
  if (!cut) {
    return [
      box("wall", "paint", [width, h, t], [0, h / 2, 0]),
      box("skirting", "white", [width, 0.1, t + 0.02], [0, 0.05, 0]),
      box("cornice", "white", [width, 0.06, t + 0.04], [0, h - 0.03, 0]),
    ];
  }
  const side = (width - cut.width) / 2;
  return [
    box("wall-left", "paint", [side, h, t], [-(cut.width + side) / 2, h / 2, 0]),
    box("wall-right", "paint", [side, h, t], [(cut.width + side) / 2, h / 2, 0]),
    box("wall-above", "paint", [cut.width, h - cut.top, t], [0, (h + cut.top) / 2, 0]),
    ...(cut.bottom > 0 ? [box("wall-below", "paint", [cut.width, cut.bottom, t], [0, cut.bottom / 2, 0])] : []),
    box("skirting", "white", [side, 0.1, t + 0.02], [-(cut.width + side) / 2, 0.05, 0]),
    box("skirting", "white", [side, 0.1, t + 0.02], [(cut.width + side) / 2, 0.05, 0]),
    box("lintel", "white", [cut.width + 0.1, 0.06, t + 0.02], [0, cut.top + 0.03, 0]),
  ];
}

const wallSegment = () => wallWith(3);
const wallWithDoorway = () => wallWith(3, { width: 0.95, bottom: 0, top: 2.1 });
const wallWithWindow = () => wallWith(3, { width: 1.2, bottom: 0.9, top: 2.2 });

function picketFence(): Part[] {
  return [
    ...row(3, (i) => box("post", "white", [0.09, 1.1, 0.09], [-1 + i, 0.55, 0])),
    box("rail", "white", [2.05, 0.07, 0.03], [0, 0.3, 0.05]),
    box("rail", "white", [2.05, 0.07, 0.03], [0, 0.8, 0.05]),
    ...row(15, (i) => prism("picket", "white", [[-0.04, 0], [0.04, 0], [0.04, 0.9], [0, 0.97], [-0.04, 0.9]], 0.02, [-0.93 + i * 0.133, 0.02, 0.075])),
  ];
}

function column(): Part[] {
  return [
    box("plinth", "stone", [0.6, 0.12, 0.6], [0, 0.06, 0]),
    cylinder("base", "stone", 0.25, 0.27, 0.1, [0, 0.17, 0], undefined, 28),
    cylinder("shaft", "stone", 0.2, 0.23, 2.4, [0, 1.42, 0], undefined, 28),
    cylinder("capital", "stone", 0.28, 0.21, 0.14, [0, 2.69, 0], undefined, 28),
    box("abacus", "stone", [0.62, 0.08, 0.62], [0, 2.8, 0]),
  ];
}

const STEP_RISE = 0.18;
const STEP_RUN = 0.27;

/** Treads with risers, the first at the front (+z), climbing away towards −z. */
function steps(count: number, width: number): Part[] {
  return [
    ...row(count, (i) => box("tread", "wood", [width, 0.04, STEP_RUN + 0.03], [0, STEP_RISE * (i + 1) - 0.02, -i * STEP_RUN])),
    ...row(count, (i) => box("riser", "white", [width - 0.02, STEP_RISE - 0.04, 0.02], [0, STEP_RISE * i + (STEP_RISE - 0.04) / 2, -i * STEP_RUN + STEP_RUN / 2 - 0.01])),
  ];
}

function straightStairs(): Part[] {
  const count = 14;
  const rise = STEP_RISE * count;
  const run = STEP_RUN * count;
  const slope = (Math.atan2(rise, run) * 180) / Math.PI;
  const stringer = Math.hypot(rise, run);
  return [
    ...steps(count, 1),
    ...mirrored((side, label) => [box(`${label}-stringer`, "darkWood", [0.05, 0.3, stringer], [side * 0.53, rise / 2, -run / 2 + STEP_RUN / 2], [slope, 0, 0])]),
  ];
}

function stairsWithRailing(): Part[] {
  const count = 10;
  const rise = STEP_RISE * count;
  const run = STEP_RUN * count;
  return [
    ...steps(count, 0.9),
    ...row(count / 2, (i) => rod("baluster", "metal", [0.42, STEP_RISE * (2 * i + 1), -2 * i * STEP_RUN], [0.42, STEP_RISE * (2 * i + 1) + 0.9, -2 * i * STEP_RUN], 0.015)),
    rod("handrail", "darkWood", [0.42, STEP_RISE + 0.9, 0.1], [0.42, rise + 0.9, -run + 0.1], 0.03),
    box("newel-post", "darkWood", [0.08, 1.1, 0.08], [0.42, 0.55, 0.2]),
  ];
}

function stepLadder(): Part[] {
  return [
    ...mirrored((side, label) => [
      rod(`${label}-front-rail`, "metal", [side * 0.22, 0, 0.3], [side * 0.19, 1.6, 0], 0.02),
      rod(`${label}-rear-leg`, "metal", [side * 0.2, 0, -0.4], [side * 0.19, 1.6, -0.04], 0.018),
    ]),
    ...row(5, (i) => box("tread", "darkMetal", [0.4 - i * 0.01, 0.025, 0.09], [0, 0.3 + i * 0.28, 0.26 - i * 0.052])),
    box("top-cap", "teal", [0.44, 0.06, 0.16], [0, 1.62, -0.02]),
    rod("spreader", "metal", [-0.2, 0.7, 0.15], [-0.2, 0.7, -0.25], 0.008),
    rod("spreader", "metal", [0.2, 0.7, 0.15], [0.2, 0.7, -0.25], 0.008),
  ];
}

function spiralStairs(): Part[] {
  const count = 14;
  return [
    cylinder("pole", "darkMetal", 0.06, 0.06, STEP_RISE * count + 0.9, [0, (STEP_RISE * count + 0.9) / 2, 0]),
    // Wedge treads climbing around the pole, a quarter turn every three or four steps.
    ...row(count, (i) => prism("tread", "wood", [[0, -0.1], [0.8, -0.22], [0.8, 0.22], [0, 0.1]], 0.04, [0, STEP_RISE * (i + 1), 0], [90, i * 26, 0])),
    ...row(count, (i) => {
      const a = (i * 26 * Math.PI) / 180;
      return rod("baluster", "darkMetal", [Math.cos(a) * 0.76, STEP_RISE * (i + 1), -Math.sin(a) * 0.76], [Math.cos(a) * 0.76, STEP_RISE * (i + 1) + 0.9, -Math.sin(a) * 0.76], 0.012);
    }),
  ];
}

export const BUILDING = [
  entry("single-door", "doors", "单开门", singleDoor),
  entry("double-door", "doors", "双开玻璃门", doubleDoor),
  entry("sliding-glass-door", "doors", "推拉玻璃门", slidingGlassDoor),
  entry("casement-window", "windows", "平开窗", casementWindow),
  entry("sliding-window", "windows", "推拉窗", slidingWindow),
  entry("round-window", "windows", "圆窗", roundWindow),
  entry("wall-segment", "walls", "墙段", wallSegment),
  entry("wall-doorway", "walls", "门洞墙", wallWithDoorway),
  entry("wall-window", "walls", "窗洞墙", wallWithWindow),
  entry("picket-fence", "walls", "木栅栏", picketFence),
  entry("column", "walls", "石柱", column),
  entry("straight-stairs", "stairs", "直楼梯", straightStairs),
  entry("stairs-railing", "stairs", "带扶手楼梯", stairsWithRailing),
  entry("step-ladder", "stairs", "人字梯", stepLadder),
  entry("spiral-stairs", "stairs", "旋转楼梯", spiralStairs),
];
