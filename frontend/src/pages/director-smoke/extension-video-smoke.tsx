// Check page: a reference video of the desk, end to end. A mannequin walks on the stage while two
// seconds of it are rendered frame by frame and encoded as MP4, as the desk makes its reference videos;
// the file must be MP4 of the take's size and length, must play, and is ready to deliver as the desk
// delivers its reference videos (to the asset library inside the desktop app, else as a download), which
// happens only when the user asks for it.

import { errorText, hasGlobalApi } from "../../api/page-api";
import { base64OfBlob } from "../../desks/base64";
import { deskCommands } from "../../desks/commands";
import { isMp4Type } from "../../desks/media";
import { browserDownload } from "../../desks/recorder";
import { videoCodecFor } from "../../desks/video/encoder";
import { recordScene, TAKE_FPS, TAKE_SIZE } from "../../desks/video/take";
import { loadMannequin } from "../../desks/stage";
import { mount } from "../DeskShell";
import { Delivery, offerDelivery } from "./Delivery";
import { SmokePage, type SmokeRun } from "./SmokePage";

const TAKE_SECONDS = 2;
const FILE_NAME = "extension-video-smoke.mp4";
const TAKE_HANG_MS = 600_000;

const CHECKS = ["舞台与走路的人偶就绪", "网页视图能编码视频", `录制 ${TAKE_SECONDS} 秒参考视频`, "文件是 MP4（ftyp）", "视频能播放", "准备交付参考视频"];

async function saveToLibrary(base64: string, type: string): Promise<string> {
  try {
    const saved = await deskCommands.saveRecording(base64, FILE_NAME, type || "video/mp4");
    return `已保存到素材库：${typeof saved === "string" ? saved : FILE_NAME}`;
  } catch (error) {
    throw new Error(`save_director_recording 失败：${errorText(error)}`);
  }
}

async function download(file: Blob): Promise<string> {
  const url = URL.createObjectURL(file);
  browserDownload(url, FILE_NAME);
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  return "已作为下载交付";
}

async function run({ viewport, check }: SmokeRun): Promise<void> {
  viewport.setView({ position: [2.5, 1.6, 3.5], target: [0, 0.9, 0], fovDeg: 45 });
  const owner = {};
  let stopWalking = () => {};
  try {
    if (
      !(await check(CHECKS[0], async () => {
        viewport.clearContent();
        const figure = await loadMannequin("mannequin-tall", "#3b82f6");
        viewport.setContent(figure.root);
        figure.play("walk");
        const off = viewport.onFrame((dt) => figure.update(dt));
        viewport.animate(owner, true);
        stopWalking = () => {
          off();
          viewport.animate(owner, false);
        };
        return `动作：${figure.clipNames.join("、")}`;
      }))
    )
      return;
    const encodable = await check(CHECKS[1], async () => {
      const codec = await videoCodecFor(TAKE_SIZE, TAKE_FPS);
      if (!codec) throw new Error("没有能编码视频的编码器");
      return `${codec}，${TAKE_SIZE.width}×${TAKE_SIZE.height}`;
    });
    if (!encodable) return;
    let file = new Blob();
    if (
      !(await check(CHECKS[2], async () => {
        const video = await recordScene(viewport, TAKE_SECONDS);
        if (video.frames === 0 || video.blob.size === 0) throw new Error("录到的文件是空的");
        file = video.blob;
        return `${video.frames} 帧，${(file.size / 1024).toFixed(1)} KB，${file.type}`;
        // Every frame is drawn, in software too: the bound is for a take that hangs, not a slow one.
      }, TAKE_HANG_MS))
    )
      return;
    if (
      !(await check(CHECKS[3], async () => {
        const head = new Uint8Array(await file.slice(0, 12).arrayBuffer());
        const box = new TextDecoder().decode(head.subarray(4, 8));
        if (box !== "ftyp" || !isMp4Type(file.type)) throw new Error(`文件头是 “${box}”，类型 ${file.type}`);
        return `ftyp ${new TextDecoder().decode(head.subarray(8, 12))}`;
      }))
    )
      return;
    if (
      !(await check(CHECKS[4], async () => {
        const element = document.createElement("video");
        element.muted = true;
        const url = URL.createObjectURL(file);
        try {
          await new Promise<void>((resolve, reject) => {
            element.onloadeddata = () => resolve();
            element.onerror = () => reject(new Error(`无法解码：${element.error?.message ?? "未知原因"}`));
            element.src = url;
          });
          if (element.videoWidth !== TAKE_SIZE.width || element.videoHeight !== TAKE_SIZE.height) {
            throw new Error(`画面 ${element.videoWidth}×${element.videoHeight}，应为 ${TAKE_SIZE.width}×${TAKE_SIZE.height}`);
          }
          if (Math.abs(element.duration - TAKE_SECONDS) > 1 / TAKE_FPS + 1e-3) throw new Error(`时长 ${element.duration} 秒，应为 ${TAKE_SECONDS} 秒`);
          return `${element.videoWidth}×${element.videoHeight}，${element.duration.toFixed(2)} 秒`;
        } finally {
          URL.revokeObjectURL(url);
        }
      }))
    )
      return;
    await check(CHECKS[5], async () => {
      const base64 = await base64OfBlob(file);
      if (base64.length !== 4 * Math.ceil(file.size / 3)) throw new Error(`编码后的长度 ${base64.length} 不对`);
      offerDelivery(hasGlobalApi() ? { label: "把这段视频存进素材库", deliver: () => saveToLibrary(base64, file.type) } : { label: "下载这段视频", deliver: () => download(file) });
      return hasGlobalApi() ? "可以存进素材库（自检不会自己存，要存请点下面的按钮）" : "不在桌面端：可以下载";
    });
  } finally {
    stopWalking();
  }
}

mount(
  <SmokePage heading="参考视频导出自检" summary="录一段人偶走路的参考视频，检查它是 MP4、能播放，并按导演台的方式交付。" checks={CHECKS} run={run}>
    <Delivery />
  </SmokePage>,
);
