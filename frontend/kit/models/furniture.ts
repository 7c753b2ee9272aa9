// Tables, chairs, sofas, beds and shelves.

import { ball, box, cylinder, mirrored, ring, rod, row, type Part } from "../parts";
import type { MaterialName } from "../materials";
import { entry } from "./entry";

/** Four square legs under a top of `width` × `depth`, inset by `inset`. */
function squareLegs(width: number, depth: number, height: number, thickness: number, inset: number, material: MaterialName): Part[] {
  const x = width / 2 - inset;
  const z = depth / 2 - inset;
  return [
    [-x, -z],
    [x, -z],
    [-x, z],
    [x, z],
  ].map(([lx, lz]) => box("leg", material, [thickness, height, thickness], [lx, height / 2, lz]));
}

function diningTable(): Part[] {
  return [
    box("top", "wood", [1.6, 0.04, 0.9], [0, 0.74, 0]),
    box("apron-front", "darkWood", [1.4, 0.08, 0.02], [0, 0.68, 0.38]),
    box("apron-back", "darkWood", [1.4, 0.08, 0.02], [0, 0.68, -0.38]),
    box("apron-side", "darkWood", [0.02, 0.08, 0.7], [-0.73, 0.68, 0]),
    box("apron-side", "darkWood", [0.02, 0.08, 0.7], [0.73, 0.68, 0]),
    ...squareLegs(1.6, 0.9, 0.72, 0.06, 0.08, "darkWood"),
  ];
}

function cafeTable(): Part[] {
  return [
    cylinder("top", "white", 0.4, 0.4, 0.03, [0, 0.735, 0], undefined, 36),
    cylinder("column", "darkMetal", 0.035, 0.035, 0.7, [0, 0.37, 0]),
    cylinder("collar", "darkMetal", 0.06, 0.06, 0.04, [0, 0.7, 0]),
    cylinder("base", "darkMetal", 0.26, 0.28, 0.03, [0, 0.015, 0], undefined, 32),
  ];
}

function coffeeTable(): Part[] {
  return [
    box("top", "lightWood", [1.1, 0.05, 0.6], [0, 0.415, 0]),
    box("shelf", "lightWood", [0.98, 0.025, 0.5], [0, 0.12, 0]),
    ...squareLegs(1.1, 0.6, 0.39, 0.05, 0.05, "wood"),
  ];
}

function officeDesk(): Part[] {
  return [
    box("top", "lightWood", [1.4, 0.035, 0.7], [0, 0.742, 0]),
    box("pedestal", "white", [0.42, 0.72, 0.66], [-0.47, 0.36, 0]),
    ...row(3, (i) => box("drawer", "paint", [0.38, 0.2, 0.02], [-0.47, 0.14 + i * 0.22, 0.335])),
    ...row(3, (i) => box("drawer-handle", "metal", [0.12, 0.015, 0.02], [-0.47, 0.2 + i * 0.22, 0.352])),
    box("side-panel", "white", [0.03, 0.72, 0.66], [0.67, 0.36, 0]),
    box("modesty-panel", "white", [0.9, 0.35, 0.02], [0.2, 0.5, -0.3]),
  ];
}

function diningChair(): Part[] {
  return [
    box("seat", "wood", [0.45, 0.05, 0.45], [0, 0.45, 0]),
    ...squareLegs(0.45, 0.45, 0.43, 0.04, 0.03, "darkWood"),
    box("back-post", "darkWood", [0.04, 0.5, 0.04], [-0.19, 0.72, -0.19]),
    box("back-post", "darkWood", [0.04, 0.5, 0.04], [0.19, 0.72, -0.19]),
    ...row(3, (i) => box("back-slat", "wood", [0.36, 0.05, 0.02], [0, 0.62 + i * 0.11, -0.19])),
  ];
}

function officeChair(): Part[] {
  const spokes = row(5, (i) => {
    const a = (i / 5) * Math.PI * 2;
    return rod("base-spoke", "darkMetal", [0, 0.08, 0], [Math.sin(a) * 0.3, 0.06, Math.cos(a) * 0.3], 0.022);
  });
  const casters = row(5, (i) => {
    const a = (i / 5) * Math.PI * 2;
    return ball("caster", "rubber", 0.03, [Math.sin(a) * 0.3, 0.03, Math.cos(a) * 0.3]);
  });
  return [
    ...spokes,
    ...casters,
    cylinder("gas-lift", "chrome", 0.025, 0.025, 0.3, [0, 0.24, 0]),
    box("seat", "fabricGrey", [0.5, 0.08, 0.48], [0, 0.46, 0.02]),
    box("back", "fabricGrey", [0.46, 0.55, 0.06], [0, 0.82, -0.24], [-8, 0, 0]),
    box("back-bar", "darkMetal", [0.06, 0.3, 0.03], [0, 0.52, -0.24]),
    ...mirrored((side, label) => [
      box(`${label}-armrest`, "black", [0.05, 0.03, 0.28], [side * 0.27, 0.66, 0]),
      box(`${label}-arm-post`, "darkMetal", [0.03, 0.2, 0.03], [side * 0.27, 0.56, -0.02]),
    ]),
  ];
}

function barStool(): Part[] {
  return [
    cylinder("seat", "leather", 0.19, 0.17, 0.06, [0, 0.75, 0], undefined, 28),
    ...row(4, (i) => {
      const a = (i / 4) * Math.PI * 2 + Math.PI / 4;
      return rod("leg", "metal", [Math.sin(a) * 0.1, 0.72, Math.cos(a) * 0.1], [Math.sin(a) * 0.22, 0, Math.cos(a) * 0.22], 0.016);
    }),
    ring("foot-ring", "metal", 0.17, 0.012, [0, 0.28, 0], [90, 0, 0]),
  ];
}

function foldingChair(): Part[] {
  return [
    box("seat", "black", [0.42, 0.03, 0.38], [0, 0.45, 0.02]),
    box("back", "black", [0.4, 0.18, 0.02], [0, 0.8, -0.2], [-10, 0, 0]),
    ...mirrored((side, label) => [
      rod(`${label}-front-leg`, "metal", [side * 0.2, 0, 0.22], [side * 0.2, 0.88, -0.22], 0.012),
      rod(`${label}-rear-leg`, "metal", [side * 0.2, 0, -0.2], [side * 0.2, 0.45, 0.14], 0.012),
    ]),
    rod("cross-bar", "metal", [-0.2, 0.1, 0.15], [0.2, 0.1, 0.15], 0.01),
  ];
}

/** A sofa of `seats` cushions, `width` wide. */
function sofa(seats: number, width: number, fabric: MaterialName): Part[] {
  const inner = width - 0.36;
  const cushion = inner / seats;
  return [
    box("base", fabric, [width, 0.22, 0.88], [0, 0.2, 0]),
    ...row(seats, (i) => box("seat-cushion", fabric, [cushion - 0.02, 0.14, 0.62], [-inner / 2 + cushion * (i + 0.5), 0.38, 0.08])),
    ...row(seats, (i) => box("back-cushion", fabric, [cushion - 0.02, 0.44, 0.2], [-inner / 2 + cushion * (i + 0.5), 0.62, -0.3], [-8, 0, 0])),
    box("back-frame", fabric, [width, 0.5, 0.16], [0, 0.55, -0.36]),
    ...mirrored((side, label) => [box(`${label}-arm`, fabric, [0.18, 0.32, 0.88], [side * (width / 2 - 0.09), 0.47, 0])]),
    ...squareLegs(width, 0.88, 0.09, 0.05, 0.06, "darkWood"),
  ];
}

const threeSeatSofa = () => sofa(3, 2.1, "fabricBlue");
const loveseat = () => sofa(2, 1.5, "fabricRed");
const armchair = () => sofa(1, 0.9, "fabricOlive");

function parkBench(): Part[] {
  return [
    ...row(4, (i) => box("seat-slat", "wood", [1.6, 0.03, 0.09], [0, 0.45, 0.16 - i * 0.1])),
    ...row(3, (i) => box("back-slat", "wood", [1.6, 0.08, 0.03], [0, 0.58 + i * 0.11, -0.25], [-12, 0, 0])),
    ...mirrored((side, label) => [
      box(`${label}-frame-leg-front`, "darkMetal", [0.05, 0.45, 0.05], [side * 0.7, 0.225, 0.17]),
      box(`${label}-frame-leg-back`, "darkMetal", [0.05, 0.85, 0.05], [side * 0.7, 0.425, -0.22], [-10, 0, 0]),
      box(`${label}-frame-rail`, "darkMetal", [0.05, 0.05, 0.46], [side * 0.7, 0.42, -0.02]),
      box(`${label}-armrest`, "darkMetal", [0.05, 0.04, 0.4], [side * 0.7, 0.65, 0.02]),
    ]),
  ];
}

function bed(width: number, withFootboard: boolean): Part[] {
  const length = 2.05;
  const pillows = width > 1.2 ? 2 : 1;
  return [
    box("frame", "wood", [width + 0.08, 0.22, length + 0.06], [0, 0.25, 0]),
    box("mattress", "white", [width, 0.22, length - 0.06], [0, 0.47, 0.02]),
    box("headboard", "darkWood", [width + 0.12, 0.7, 0.06], [0, 0.65, -length / 2 - 0.02]),
    ...(withFootboard ? [box("footboard", "darkWood", [width + 0.12, 0.32, 0.05], [0, 0.36, length / 2 + 0.02])] : []),
    box("blanket", "fabricBlue", [width + 0.04, 0.05, 1.2], [0, 0.6, 0.38]),
    ...row(pillows, (i) => box("pillow", "linen", [width / pillows - 0.14, 0.12, 0.38], [-width / 2 + (width / pillows) * (i + 0.5), 0.64, -length / 2 + 0.3])),
    ...squareLegs(width + 0.08, length + 0.06, 0.14, 0.07, 0.05, "darkWood"),
  ];
}

const doubleBed = () => bed(1.6, true);
const singleBed = () => bed(0.95, false);

function bunkBed(): Part[] {
  const width = 1;
  const length = 2.05;
  const posts = [
    [-1, -1],
    [1, -1],
    [-1, 1],
    [1, 1],
  ].map(([x, z]) => box("post", "lightWood", [0.07, 1.7, 0.07], [x * (width / 2 + 0.03), 0.85, z * (length / 2 + 0.03)]));
  const bunk = (y: number, label: string) => [
    box(`${label}-frame`, "lightWood", [width + 0.06, 0.14, length + 0.06], [0, y, 0]),
    box(`${label}-mattress`, "white", [width - 0.04, 0.16, length - 0.04], [0, y + 0.14, 0]),
    box(`${label}-pillow`, "linen", [0.6, 0.1, 0.35], [0, y + 0.27, -length / 2 + 0.25]),
  ];
  return [
    ...posts,
    ...bunk(0.25, "lower"),
    ...bunk(1.2, "upper"),
    box("guard-rail", "lightWood", [0.05, 0.14, length * 0.7], [width / 2 + 0.03, 1.52, -0.2]),
    ...row(4, (i) => box("ladder-rung", "lightWood", [0.05, 0.03, 0.4], [width / 2 + 0.06, 0.3 + i * 0.3, 0.7])),
    box("ladder-rail", "lightWood", [0.04, 1.5, 0.04], [width / 2 + 0.06, 0.75, 0.5]),
    box("ladder-rail", "lightWood", [0.04, 1.5, 0.04], [width / 2 + 0.06, 0.75, 0.9]),
  ];
}

function bookshelf(): Part[] {
  const books: MaterialName[] = ["bookRed", "bookBlue", "bookGreen", "bookOchre", "paper"];
  const shelves = [0.05, 0.45, 0.85, 1.25, 1.65];
  return [
    ...mirrored((side, label) => [box(`${label}-side`, "wood", [0.03, 1.9, 0.32], [side * 0.44, 0.95, 0])]),
    box("top", "wood", [0.91, 0.03, 0.32], [0, 1.885, 0]),
    box("back", "darkWood", [0.88, 1.9, 0.01], [0, 0.95, -0.155]),
    ...shelves.map((y) => box("shelf", "wood", [0.85, 0.025, 0.3], [0, y, 0])),
    ...shelves.slice(0, 4).flatMap((y, s) =>
      row(6 - s, (i) => {
        const height = 0.24 + ((i * 7 + s * 3) % 5) * 0.025;
        return box("book", books[(i + s) % books.length], [0.045, height, 0.22], [-0.36 + i * 0.06 + s * 0.04, y + 0.0125 + height / 2, 0.01]);
      }),
    ),
  ];
}

function wardrobe(): Part[] {
  return [
    box("body", "lightWood", [1.2, 1.9, 0.58], [0, 1.05, 0]),
    box("plinth", "darkWood", [1.16, 0.1, 0.54], [0, 0.05, 0]),
    box("crown", "darkWood", [1.26, 0.05, 0.62], [0, 2.025, 0]),
    ...mirrored((side, label) => [
      box(`${label}-door`, "wood", [0.58, 1.84, 0.02], [side * 0.295, 1.05, 0.3]),
      box(`${label}-handle`, "metal", [0.02, 0.22, 0.025], [side * 0.05, 1.1, 0.325]),
    ]),
  ];
}

function tvCabinet(): Part[] {
  return [
    box("cabinet", "darkWood", [1.6, 0.45, 0.42], [0, 0.3, 0]),
    ...row(4, (i) => box("leg", "metal", [0.03, 0.08, 0.03], [(i % 2 ? 1 : -1) * 0.74, 0.04, (i < 2 ? 1 : -1) * 0.17])),
    ...row(2, (i) => box("drawer", "wood", [0.76, 0.4, 0.02], [-0.39 + i * 0.78, 0.3, 0.215])),
    box("tv-stand", "black", [0.3, 0.02, 0.2], [0, 0.535, 0]),
    box("tv-neck", "black", [0.06, 0.12, 0.04], [0, 0.6, -0.02]),
    box("tv-panel", "black", [1.23, 0.72, 0.05], [0, 1.02, 0]),
    box("tv-screen", "screen", [1.18, 0.67, 0.005], [0, 1.02, 0.026]),
  ];
}

function nightstand(): Part[] {
  return [
    box("cabinet", "wood", [0.45, 0.46, 0.4], [0, 0.29, 0]),
    box("top", "darkWood", [0.48, 0.03, 0.42], [0, 0.535, 0]),
    box("drawer", "lightWood", [0.39, 0.16, 0.02], [0, 0.4, 0.205]),
    box("knob", "metal", [0.06, 0.02, 0.02], [0, 0.4, 0.22]),
    ...row(4, (i) => box("leg", "darkWood", [0.04, 0.06, 0.04], [(i % 2 ? 1 : -1) * 0.19, 0.03, (i < 2 ? 1 : -1) * 0.16])),
  ];
}

function wallShelf(): Part[] {
  return [
    box("upper-plank", "wood", [0.9, 0.025, 0.22], [0, 0.5, 0]),
    box("lower-plank", "wood", [0.9, 0.025, 0.22], [0, 0.15, 0]),
    ...mirrored((side, label) => [
      box(`${label}-bracket`, "darkMetal", [0.02, 0.5, 0.02], [side * 0.35, 0.3, -0.1]),
      box(`${label}-arm-upper`, "darkMetal", [0.02, 0.02, 0.2], [side * 0.35, 0.48, 0]),
      box(`${label}-arm-lower`, "darkMetal", [0.02, 0.02, 0.2], [side * 0.35, 0.13, 0]),
    ]),
    cylinder("vase", "ceramic", 0.04, 0.05, 0.18, [-0.25, 0.6, 0]),
    box("box", "bookOchre", [0.16, 0.1, 0.12], [0.2, 0.215, 0]),
  ];
}

export const FURNITURE = [
  entry("dining-table", "tables", "餐桌", diningTable),
  entry("cafe-table", "tables", "圆咖啡桌", cafeTable),
  entry("coffee-table", "tables", "茶几", coffeeTable),
  entry("office-desk", "tables", "办公桌", officeDesk),
  entry("dining-chair", "chairs", "餐椅", diningChair),
  entry("office-chair", "chairs", "办公椅", officeChair),
  entry("bar-stool", "chairs", "吧凳", barStool),
  entry("folding-chair", "chairs", "折叠椅", foldingChair),
  entry("sofa-three-seat", "sofas", "三人沙发", threeSeatSofa),
  entry("loveseat", "sofas", "双人沙发", loveseat),
  entry("armchair", "sofas", "单人沙发", armchair),
  entry("park-bench", "sofas", "公园长椅", parkBench),
  entry("double-bed", "beds", "双人床", doubleBed),
  entry("single-bed", "beds", "单人床", singleBed),
  entry("bunk-bed", "beds", "上下铺", bunkBed),
  entry("bookshelf", "shelves", "书架", bookshelf),
  entry("wardrobe", "shelves", "衣柜", wardrobe),
  entry("tv-cabinet", "shelves", "电视柜", tvCabinet),
  entry("nightstand", "shelves", "床头柜", nightstand),
  entry("wall-shelf", "shelves", "壁架", wallShelf),
];
