// Drawing the studio's people: the pose reference (limbs and points on black, the picture a pose-control
// model reads) and the same drawing over the editing view.

import { COLOURS, LIMBS, type Person } from "./skeleton";

const rgb = ([r, g, b]: readonly [number, number, number], alpha = 1) => `rgba(${r},${g},${b},${alpha})`;

export interface DrawOptions {
  /** Limb and point sizes scale with the picture, as pose-control models were trained on. */
  scale: number;
  /** Dims every person but this one (the editing view's selection). */
  selected?: number;
}

export function drawPeople(context: CanvasRenderingContext2D, people: Person[], width: number, height: number, options: DrawOptions): void {
  const limbWidth = Math.max(2, 4 * options.scale);
  const pointRadius = Math.max(2, 4 * options.scale);
  people.forEach((person, index) => {
    const alpha = options.selected === undefined || options.selected === index ? 1 : 0.45;
    context.lineCap = "round";
    context.lineWidth = limbWidth;
    LIMBS.forEach(([from, to], limb) => {
      const a = person.keypoints[from];
      const b = person.keypoints[to];
      if (!a || !b) return;
      context.strokeStyle = rgb(COLOURS[limb], alpha * 0.8);
      context.beginPath();
      context.moveTo(a[0] * width, a[1] * height);
      context.lineTo(b[0] * width, b[1] * height);
      context.stroke();
    });
    person.keypoints.forEach((point, k) => {
      if (!point) return;
      context.fillStyle = rgb(COLOURS[k], alpha);
      context.beginPath();
      context.arc(point[0] * width, point[1] * height, pointRadius, 0, Math.PI * 2);
      context.fill();
    });
  });
}

/** The pose reference as a PNG data URL of the chosen size. */
export function renderPoseReference(people: Person[], width: number, height: number): string {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("无法绘制姿势图");
  context.fillStyle = "#000";
  context.fillRect(0, 0, width, height);
  drawPeople(context, people, width, height, { scale: Math.max(width, height) / 768 });
  return canvas.toDataURL("image/png");
}
