// Trees and plants, and the props a figure holds or sets down.

import { ball, box, cone, cylinder, lathe, prism, ring, rod, row, type Part } from "../parts";
import { entry } from "./entry";

function roundTree(): Part[] {
  return [
    cylinder("trunk", "bark", 0.12, 0.18, 2.2, [0, 1.1, 0], undefined, 12),
    rod("branch", "bark", [0, 1.6, 0], [0.6, 2.3, 0.2], 0.06),
    rod("branch", "bark", [0, 1.8, 0], [-0.5, 2.5, -0.3], 0.06),
    ball("crown", "leaf", 1.1, [0, 3.0, 0], [1, 0.85, 1]),
    ball("crown", "leaf", 0.75, [0.7, 2.6, 0.3]),
    ball("crown", "darkLeaf", 0.7, [-0.6, 2.75, -0.35]),
  ];
}

function pineTree(): Part[] {
  return [
    cylinder("trunk", "bark", 0.1, 0.16, 1.2, [0, 0.6, 0], undefined, 10),
    cone("lower-tier", "darkLeaf", 1.2, 1.8, [0, 1.8, 0], undefined, 14),
    cone("middle-tier", "darkLeaf", 0.9, 1.5, [0, 2.7, 0], undefined, 14),
    cone("upper-tier", "darkLeaf", 0.6, 1.3, [0, 3.55, 0], undefined, 14),
  ];
}

function palmTree(): Part[] {
  const segments = row(6, (i) => {
    const y = i * 0.6;
    const lean = (y * y) / 20;
    return cylinder("trunk-ring", "bark", 0.13 - i * 0.008, 0.16 - i * 0.008, 0.62, [lean, y + 0.31, 0], [0, 0, -i * 3], 10);
  });
  const top: [number, number, number] = [0.65, 3.65, 0];
  const fronds = row(7, (i) => {
    const turn = (i / 7) * 360;
    return prism("frond", "leaf", [[0, -0.02], [0.5, -0.16], [1.6, -0.05], [1.8, 0], [1.6, 0.05], [0.5, 0.16], [0, 0.02]], 0.02, top, [90, turn, -25]);
  });
  return [...segments, ball("crown", "leaf", 0.22, top), ...fronds];
}

function pottedPlant(): Part[] {
  return [
    lathe("pot", "terracotta", [[0.12, 0], [0.17, 0.32], [0.19, 0.34], [0.19, 0.37]], [0, 0, 0]),
    cylinder("soil", "soil", 0.165, 0.165, 0.02, [0, 0.33, 0]),
    rod("stem", "leaf", [0, 0.33, 0], [0, 0.7, 0], 0.012),
    ball("leaves", "leaf", 0.2, [0, 0.72, 0], [1, 0.8, 1]),
    ball("leaves", "darkLeaf", 0.14, [0.12, 0.6, 0.05]),
    ball("leaves", "leaf", 0.13, [-0.11, 0.62, -0.06]),
  ];
}

function bush(): Part[] {
  return [
    ball("clump", "leaf", 0.5, [0, 0.45, 0], [1, 0.85, 1]),
    ball("clump", "darkLeaf", 0.38, [0.45, 0.34, 0.1]),
    ball("clump", "leaf", 0.36, [-0.42, 0.32, -0.08]),
    ball("clump", "darkLeaf", 0.3, [0.05, 0.28, 0.42]),
  ];
}

function coffeeMug(): Part[] {
  return [
    lathe("cup", "ceramic", [[0, 0], [0.04, 0], [0.042, 0.095], [0.038, 0.095], [0.036, 0.008], [0, 0.008]], [0, 0, 0]),
    ring("handle", "ceramic", 0.028, 0.007, [0.045, 0.05, 0], [0, 0, -100], 200),
    cylinder("coffee", "coffee", 0.037, 0.037, 0.004, [0, 0.08, 0]),
  ];
}

function bottle(): Part[] {
  return [
    lathe("glass", "glass", [[0, 0], [0.035, 0], [0.036, 0.16], [0.014, 0.22], [0.013, 0.26], [0, 0.26]], [0, 0, 0]),
    cylinder("label", "paper", 0.0365, 0.0365, 0.07, [0, 0.09, 0], undefined, 24),
    cylinder("cap", "bookRed", 0.015, 0.015, 0.022, [0, 0.268, 0], undefined, 16),
  ];
}

function hardcoverBook(): Part[] {
  return [
    box("front-cover", "bookBlue", [0.16, 0.004, 0.235], [0, 0.03, 0]),
    box("back-cover", "bookBlue", [0.16, 0.004, 0.235], [0, 0.002, 0]),
    box("spine", "bookBlue", [0.008, 0.032, 0.235], [-0.084, 0.016, 0]),
    box("pages", "paper", [0.152, 0.024, 0.225], [0.002, 0.016, 0]),
  ];
}

function smartphone(): Part[] {
  return [
    box("body", "black", [0.072, 0.15, 0.008], [0, 0.075, 0]),
    box("screen", "screen", [0.066, 0.14, 0.001], [0, 0.075, 0.0045]),
    box("camera-bump", "darkMetal", [0.025, 0.035, 0.003], [-0.018, 0.12, -0.0055]),
    cylinder("lens", "black", 0.006, 0.006, 0.002, [-0.018, 0.128, -0.0075], [90, 0, 0]),
  ];
}

function openUmbrella(): Part[] {
  return [
    lathe("canopy", "fabricRed", [[0.5, 0], [0.36, 0.12], [0.18, 0.2], [0.0, 0.23]], [0, 0.78, 0], 8),
    rod("shaft", "darkMetal", [0, 0.12, 0], [0, 1.05, 0], 0.008),
    ring("handle", "black", 0.04, 0.012, [0.04, 0.12, 0], [0, 0, 180], 180),
    cone("tip", "darkMetal", 0.008, 0.05, [0, 1.03, 0]),
  ];
}

function suitcase(): Part[] {
  return [
    box("shell", "teal", [0.42, 0.62, 0.25], [0, 0.36, 0]),
    box("rim", "darkMetal", [0.43, 0.02, 0.26], [0, 0.36, 0]),
    rod("handle-post", "metal", [-0.12, 0.67, -0.1], [-0.12, 0.85, -0.1], 0.008),
    rod("handle-post", "metal", [0.12, 0.67, -0.1], [0.12, 0.85, -0.1], 0.008),
    box("handle-grip", "black", [0.28, 0.03, 0.03], [0, 0.86, -0.1]),
    ...row(4, (i) => ball("wheel", "rubber", 0.025, [(i % 2 ? 1 : -1) * 0.17, 0.025, (i < 2 ? 1 : -1) * 0.09])),
  ];
}

function photoCamera(): Part[] {
  return [
    box("body", "black", [0.13, 0.08, 0.05], [0, 0.05, 0]),
    cylinder("lens", "darkMetal", 0.03, 0.032, 0.06, [0.01, 0.05, 0.055], [90, 0, 0], 24),
    cylinder("glass", "glass", 0.024, 0.024, 0.005, [0.01, 0.05, 0.086], [90, 0, 0], 24),
    box("viewfinder", "black", [0.04, 0.02, 0.04], [0, 0.1, -0.005]),
    cylinder("shutter", "chrome", 0.008, 0.008, 0.01, [0.045, 0.095, 0]),
  ];
}

function laptop(): Part[] {
  return [
    box("base", "metal", [0.32, 0.015, 0.22], [0, 0.0075, 0]),
    box("keyboard", "black", [0.28, 0.002, 0.1], [0, 0.016, -0.02]),
    box("lid", "metal", [0.32, 0.21, 0.008], [0, 0.115, -0.12], [-15, 0, 0]),
    box("screen", "screen", [0.29, 0.18, 0.001], [0, 0.116, -0.115], [-15, 0, 0]),
  ];
}

export const NATURE_AND_PROPS = [
  entry("round-tree", "trees", "阔叶树", roundTree),
  entry("pine-tree", "trees", "松树", pineTree),
  entry("palm-tree", "trees", "棕榈树", palmTree),
  entry("potted-plant", "trees", "盆栽", pottedPlant),
  entry("bush", "trees", "灌木", bush),
  entry("coffee-mug", "props", "马克杯", coffeeMug),
  entry("bottle", "props", "瓶子", bottle),
  entry("hardcover-book", "props", "精装书", hardcoverBook),
  entry("smartphone", "props", "手机", smartphone),
  entry("umbrella", "props", "雨伞", openUmbrella),
  entry("suitcase", "props", "行李箱", suitcase),
  entry("photo-camera", "props", "相机", photoCamera),
  entry("laptop", "props", "笔记本电脑", laptop),
];
