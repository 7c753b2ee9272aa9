// Check page: the stage exported as an equirectangular panorama, end to end. Four coloured pillars stand
// around the camera's place, one in each direction; in the picture each must show where its direction
// falls (longitude across, latitude up), the sky above and the floor below; the PNG is ready to deliver as
// the desk delivers its pictures (to the asset library inside the desktop app, else as a download), which
// happens only when the user asks for it.

import { useState } from "react";
import { BoxGeometry, Mesh, MeshBasicMaterial, Vector3 } from "three";
import { errorText, hasGlobalApi } from "../../api/page-api";
import { deskCommands } from "../../desks/commands";
import { base64OfDataUrl } from "../../desks/messages";
import { browserDownload } from "../../desks/recorder";
import { panoramaSpot } from "../../desks/stage";
import { mount } from "../DeskShell";
import { Delivery, offerDelivery } from "./Delivery";
import { SmokePage, type SmokeRun } from "./SmokePage";

const WIDTH = 2048;
const EYE = new Vector3(0, 1.5, 0);
const FILE_NAME = "panorama-export-smoke.png";
const PILLARS: Array<{ name: string; at: [number, number, number]; colour: string; dominant: Array<0 | 1 | 2> }> = [
  { name: "红（+x）", at: [4, 1.25, 0], colour: "#ff0000", dominant: [0] },
  { name: "绿（+z）", at: [0, 1.25, 4], colour: "#00ff00", dominant: [1] },
  { name: "蓝（−x）", at: [-4, 1.25, 0], colour: "#0000ff", dominant: [2] },
  { name: "黄（−z）", at: [0, 1.25, -4], colour: "#ffff00", dominant: [0, 1] },
];

const CHECKS = ["摆好四个方向的彩色柱子", `渲染 ${WIDTH}×${WIDTH / 2} 等距柱状全景`, "每根柱子出现在它的方向上", "上方是天空，下方是地面", "存成 PNG", "准备交付全景图"];

let shownPicture: (url: string) => void = () => {};

function pixelAt(image: ImageData, u: number, v: number): number[] {
  const x = Math.min(image.width - 1, Math.max(0, Math.floor(u * image.width)));
  const y = Math.min(image.height - 1, Math.max(0, Math.floor(v * image.height)));
  const i = (y * image.width + x) * 4;
  return [image.data[i], image.data[i + 1], image.data[i + 2]];
}

/** The mean brightness of the rows between fractions `from` and `to` of the height. */
function rowsBrightness(image: ImageData, from: number, to: number): number {
  let sum = 0;
  let count = 0;
  for (let y = Math.floor(from * image.height); y < Math.ceil(to * image.height); y++) {
    for (let x = 0; x < image.width; x += 8) {
      const i = (y * image.width + x) * 4;
      sum += (image.data[i] + image.data[i + 1] + image.data[i + 2]) / 3;
      count++;
    }
  }
  return sum / count;
}

async function run({ viewport, check }: SmokeRun): Promise<void> {
  viewport.setView({ position: [5, 4, 7], target: [0, 1, 0], fovDeg: 50 });
  await check(CHECKS[0], () => {
    viewport.setContent(
      ...PILLARS.map(({ at, colour }) => {
        const pillar = new Mesh(new BoxGeometry(1, 2.5, 1), new MeshBasicMaterial({ color: colour }));
        pillar.position.set(...at);
        return pillar;
      }),
    );
    return PILLARS.map((p) => p.name).join("、");
  });
  let canvas: HTMLCanvasElement | null = null;
  if (
    !(await check(CHECKS[1], async () => {
      await viewport.lighting.ready();
      canvas = viewport.renderPanorama(WIDTH, EYE);
      if (canvas.width !== WIDTH || canvas.height !== WIDTH / 2) throw new Error(`得到 ${canvas.width}×${canvas.height}`);
      return `${canvas.width}×${canvas.height}，从 (${EYE.toArray().join(", ")}) 看`;
    }))
  )
    return;
  const picture = canvas as unknown as HTMLCanvasElement;
  const image = picture.getContext("2d")!.getImageData(0, 0, picture.width, picture.height);
  if (
    !(await check(CHECKS[2], () => {
      const found = PILLARS.map(({ name, at, dominant }) => {
        const { u, v } = panoramaSpot([at[0] - EYE.x, at[1] - EYE.y, at[2] - EYE.z]);
        const rgb = pixelAt(image, u, v);
        const others = [0, 1, 2].filter((c) => !dominant.includes(c as 0 | 1 | 2));
        const strong = dominant.every((c) => others.every((o) => rgb[c] > rgb[o] + 60));
        if (!strong) throw new Error(`${name} 在 (${u.toFixed(2)}, ${v.toFixed(2)}) 处是 rgb(${rgb.join(", ")})`);
        return `${name}@${u.toFixed(2)}`;
      });
      return found.join("，");
    }))
  )
    return;
  if (
    !(await check(CHECKS[3], () => {
      const sky = rowsBrightness(image, 0, 0.08);
      const floor = rowsBrightness(image, 0.92, 1);
      if (sky < floor + 20) throw new Error(`上方亮度 ${sky.toFixed(0)}，下方 ${floor.toFixed(0)}`);
      return `上方亮度 ${sky.toFixed(0)}，下方 ${floor.toFixed(0)}`;
    }))
  )
    return;
  let png = "";
  if (
    !(await check(CHECKS[4], async () => {
      png = picture.toDataURL("image/png");
      const decoded = new Image();
      await new Promise<void>((resolve, reject) => {
        decoded.onload = () => resolve();
        decoded.onerror = () => reject(new Error("PNG 无法读回"));
        decoded.src = png;
      });
      if (decoded.naturalWidth !== WIDTH) throw new Error(`读回的宽度是 ${decoded.naturalWidth}`);
      shownPicture(png);
      return `${Math.round((png.length * 3) / 4 / 1024)} KB`;
    }))
  )
    return;
  await check(CHECKS[5], async () => {
    const base64 = base64OfDataUrl(png);
    if (base64.length === 0) throw new Error("PNG 没有内容");
    offerDelivery(
      hasGlobalApi()
        ? { label: "把全景图存进素材库", deliver: () => saveToLibrary(base64) }
        : { label: "下载全景图", deliver: async () => (browserDownload(png, FILE_NAME), "已作为下载交付") },
    );
    return hasGlobalApi() ? "可以存进素材库（自检不会自己存，要存请点下面的按钮）" : "不在桌面端：可以下载";
  });
}

async function saveToLibrary(base64: string): Promise<string> {
  try {
    return `已保存到素材库：${await deskCommands.saveScreenshot(base64, FILE_NAME)}`;
  } catch (error) {
    throw new Error(`save_director_screenshot 失败：${errorText(error)}`);
  }
}

function Picture() {
  const [url, setUrl] = useState<string | null>(null);
  shownPicture = setUrl;
  return url ? <img src={url} alt="全景图" className="w-full rounded border border-stone-700" data-testid="panorama" /> : null;
}

mount(
  <SmokePage heading="全景导出自检" summary="把舞台导出成等距柱状全景图，检查方向、天地与 PNG，并按导演台的方式交付。" checks={CHECKS} run={run} options={{ environment: { sky: "day", fog: 0, ambient: 0.6, sun: 0.8 } }}>
    <Picture />
    <Delivery />
  </SmokePage>,
);
