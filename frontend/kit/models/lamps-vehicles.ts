// Lamps and vehicles.

import { ball, box, cylinder, lathe, mirrored, prism, ring, rod, type Part } from "../parts";
import { entry } from "./entry";

function floorLamp(): Part[] {
  return [
    cylinder("base", "darkMetal", 0.16, 0.18, 0.03, [0, 0.015, 0], undefined, 28),
    rod("pole", "chrome", [0, 0.03, 0], [0, 1.45, 0], 0.012),
    lathe("shade", "linen", [[0.22, 0], [0.13, 0.3], [0.125, 0.3]], [0, 1.35, 0]),
    ball("bulb", "light", 0.045, [0, 1.45, 0]),
  ];
}

function deskLamp(): Part[] {
  return [
    cylinder("base", "black", 0.08, 0.09, 0.025, [0, 0.0125, 0], undefined, 24),
    rod("lower-arm", "metal", [0, 0.02, 0], [0.05, 0.3, -0.03], 0.01),
    ball("elbow", "darkMetal", 0.018, [0.05, 0.3, -0.03]),
    rod("upper-arm", "metal", [0.05, 0.3, -0.03], [0.05, 0.42, 0.2], 0.01),
    lathe("head", "teal", [[0.01, 0.1], [0.04, 0.09], [0.075, 0]], [0.05, 0.36, 0.22]),
    ball("bulb", "light", 0.025, [0.05, 0.38, 0.22]),
  ];
}

function pendantLamp(): Part[] {
  return [
    cylinder("canopy", "white", 0.06, 0.06, 0.03, [0, 1.185, 0], undefined, 20),
    rod("cord", "black", [0, 1.17, 0], [0, 0.3, 0], 0.004),
    lathe("shade", "darkMetal", [[0.2, 0], [0.12, 0.12], [0.06, 0.26], [0.01, 0.28]], [0, 0.02, 0], 32),
    ball("bulb", "light", 0.05, [0, 0.08, 0]),
  ];
}

function streetLamp(): Part[] {
  return [
    cylinder("foot", "darkMetal", 0.16, 0.2, 0.5, [0, 0.25, 0], undefined, 16),
    cylinder("pole", "darkMetal", 0.06, 0.09, 4.2, [0, 2.6, 0], undefined, 16),
    rod("arm", "darkMetal", [0, 4.55, 0], [0, 4.7, 0.9], 0.04),
    box("lamp-head", "darkMetal", [0.3, 0.1, 0.55], [0, 4.68, 1.05]),
    box("lens", "light", [0.24, 0.02, 0.45], [0, 4.62, 1.05]),
    ball("finial", "darkMetal", 0.06, [0, 4.72, 0]),
  ];
}

/** A wheel standing upright (axle along x) with its tyre and hub. */
function wheel(label: string, at: [number, number, number], radius: number, width: number): Part[] {
  return [
    cylinder(`${label}-tyre`, "rubber", radius, radius, width, at, [0, 0, 90], 24),
    cylinder(`${label}-hub`, "chrome", radius * 0.55, radius * 0.55, width + 0.01, at, [0, 0, 90], 16),
  ];
}

function sedanCar(): Part[] {
  const wheels: Array<[string, number, number]> = [
    ["front-left", 0.78, 1.35],
    ["front-right", -0.78, 1.35],
    ["rear-left", 0.78, -1.35],
    ["rear-right", -0.78, -1.35],
  ];
  return [
    box("body", "carPaint", [1.74, 0.55, 4.4], [0, 0.6, 0]),
    prism("cabin", "carPaint", [[-2.2, 0], [-1.4, 0], [-0.9, 0.5], [0.75, 0.5], [1.35, 0]], 1.6, [0, 0.87, 0], [0, -90, 0]),
    prism("windows", "glass", [[-2.0, 0.02], [-1.35, 0.02], [-0.92, 0.45], [0.72, 0.45], [1.25, 0.02]], 1.62, [0, 0.87, 0], [0, -90, 0]),
    ...wheels.flatMap(([label, x, z]) => wheel(label, [x, 0.33, z], 0.33, 0.22)),
    box("front-bumper", "darkMetal", [1.76, 0.16, 0.12], [0, 0.42, 2.22]),
    box("rear-bumper", "darkMetal", [1.76, 0.16, 0.12], [0, 0.42, -2.22]),
    ...mirrored((side, label) => [
      box(`${label}-headlight`, "light", [0.34, 0.1, 0.03], [side * 0.6, 0.72, 2.2]),
      box(`${label}-taillight`, "redLight", [0.3, 0.1, 0.03], [side * 0.62, 0.74, -2.2]),
      box(`${label}-mirror`, "carPaint", [0.16, 0.08, 0.1], [side * 0.92, 1.0, 0.75]),
    ]),
  ];
}

function bicycle(): Part[] {
  const r = 0.34;
  return [
    ring("front-tyre", "rubber", r, 0.02, [0, r + 0.02, 0.52], [0, 90, 0]),
    ring("rear-tyre", "rubber", r, 0.02, [0, r + 0.02, -0.52], [0, 90, 0]),
    cylinder("front-hub", "chrome", 0.03, 0.03, 0.1, [0, r + 0.02, 0.52], [0, 0, 90]),
    cylinder("rear-hub", "chrome", 0.04, 0.04, 0.1, [0, r + 0.02, -0.52], [0, 0, 90]),
    rod("down-tube", "teal", [0, 0.36, -0.05], [0, 0.82, 0.38], 0.02),
    rod("top-tube", "teal", [0, 0.85, -0.12], [0, 0.86, 0.38], 0.018),
    rod("seat-tube", "teal", [0, 0.36, -0.05], [0, 0.9, -0.14], 0.02),
    rod("chain-stay", "teal", [0, 0.36, -0.05], [0, 0.36, -0.52], 0.014),
    rod("seat-stay", "teal", [0, 0.86, -0.13], [0, 0.36, -0.52], 0.013),
    rod("fork", "chrome", [0, 0.88, 0.4], [0, 0.36, 0.52], 0.016),
    box("saddle", "black", [0.12, 0.05, 0.26], [0, 0.95, -0.16]),
    rod("handlebar", "chrome", [-0.28, 1.0, 0.36], [0.28, 1.0, 0.36], 0.013),
    cylinder("crank", "darkMetal", 0.08, 0.08, 0.03, [0, 0.36, -0.05], [0, 0, 90]),
  ];
}

function cityBus(): Part[] {
  return [
    box("body", "busPaint", [2.5, 2.4, 10.5], [0, 1.6, 0]),
    box("roof", "white", [2.4, 0.12, 10.2], [0, 2.86, 0]),
    ...mirrored((side, label) => [box(`${label}-window-band`, "glass", [0.02, 0.85, 9.2], [side * 1.255, 2.05, -0.3])]),
    box("windscreen", "glass", [2.3, 1.3, 0.02], [0, 1.95, 5.26]),
    box("rear-window", "glass", [2.0, 0.8, 0.02], [0, 2.15, -5.26]),
    box("door", "glass", [0.02, 2.0, 1.1], [1.26, 1.4, 3.8]),
    ...[
      ["front-left", 1.1, 3.5],
      ["front-right", -1.1, 3.5],
      ["rear-left", 1.1, -3.2],
      ["rear-right", -1.1, -3.2],
    ].flatMap(([label, x, z]) => wheel(label as string, [x as number, 0.5, z as number], 0.5, 0.3)),
    box("front-bumper", "darkMetal", [2.5, 0.3, 0.15], [0, 0.45, 5.3]),
    ...mirrored((side, label) => [box(`${label}-headlight`, "light", [0.35, 0.15, 0.03], [side * 0.9, 0.8, 5.27])]),
  ];
}

function motorScooter(): Part[] {
  return [
    ...wheel("front", [0, 0.22, 0.62], 0.22, 0.1),
    ...wheel("rear", [0, 0.22, -0.55], 0.22, 0.12),
    box("floorboard", "teal", [0.34, 0.1, 0.7], [0, 0.3, 0.05]),
    prism("rear-body", "teal", [[-0.7, 0], [-0.05, 0], [0.05, 0.35], [-0.6, 0.45], [-0.8, 0.25]], 0.36, [0, 0.3, 0], [0, -90, 0]),
    box("seat", "black", [0.3, 0.08, 0.55], [0, 0.8, -0.35]),
    prism("leg-shield", "teal", [[0, 0], [0.12, 0], [0.2, 0.75], [0.08, 0.75]], 0.42, [0, 0.3, 0.4], [0, -90, 0]),
    rod("steering", "chrome", [0, 0.3, 0.62], [0, 1.08, 0.52], 0.025),
    rod("handlebar", "chrome", [-0.32, 1.08, 0.52], [0.32, 1.08, 0.52], 0.015),
    box("headlight", "light", [0.12, 0.1, 0.04], [0, 1.0, 0.6]),
  ];
}

export const LAMPS_AND_VEHICLES = [
  entry("floor-lamp", "lamps", "落地灯", floorLamp),
  entry("desk-lamp", "lamps", "台灯", deskLamp),
  entry("pendant-lamp", "lamps", "吊灯", pendantLamp),
  entry("street-lamp", "lamps", "路灯", streetLamp),
  entry("sedan-car", "vehicles", "轿车", sedanCar),
  entry("bicycle", "vehicles", "自行车", bicycle),
  entry("city-bus", "vehicles", "公交车", cityBus),
  entry("motor-scooter", "vehicles", "踏板摩托", motorScooter),
];

