// The one road from drawn frames to an MP4 file for every desk: the web view's own video encoder
// (WebCodecs) fed frame by frame, with a timestamp each, and an MP4 muxer made for it. Nothing here
// depends on the wall clock: frame i lasts from i / fps to (i + 1) / fps.

import { BufferTarget, Mp4OutputFormat, Output, QUALITY_HIGH, VideoSample, VideoSampleSource, canEncodeVideo, type VideoCodec } from "mediabunny";
import { VIDEO_TYPE } from "./video-type";

export { VIDEO_TYPE };

/**
 * The codecs an MP4 of ours may carry, the most widely played first. Not AV1: WebKitGTK says it encodes
 * it, and its web process dies on the first frame.
 */
const CODECS: readonly VideoCodec[] = ["avc", "vp9"];

/** Shown when the web view has no video encoder the MP4 can carry. */
export const NO_ENCODER_TEXT =
  "当前网页视图无法编码视频（没有 H.264 或 VP9 编码器）。" +
  "在 Linux 上请安装 GStreamer 的 H.264 编码器（Debian/Ubuntu：gstreamer1.0-plugins-ugly），然后重新打开本窗口。";

export interface FrameSize {
  width: number;
  height: number;
}

/** Takes a take's frames in order and gives the MP4 once they are all in. */
export interface FrameEncoder {
  /** Encodes frame `index` as it is drawn on `picture` now; resolves when the encoder can take the next. */
  add(picture: HTMLCanvasElement, index: number): Promise<void>;
  finish(): Promise<Blob>;
  cancel(): Promise<void>;
}

export type OpenEncoder = (size: FrameSize, fps: number) => Promise<FrameEncoder>;

/**
 * WebKitGTK's web process dies when WebCodecs is the first media interface a page touches (its encoder
 * elements are registered before GStreamer has started); asking the media recorder anything starts
 * GStreamer first. Elsewhere a question without effect.
 */
function startMediaEngine(): void {
  if (typeof MediaRecorder !== "undefined") MediaRecorder.isTypeSupported(VIDEO_TYPE);
}

/** The first codec of ours that this web view encodes at `size`, or null. */
export async function videoCodecFor(size: FrameSize, fps: number): Promise<VideoCodec | null> {
  if (typeof VideoEncoder === "undefined") return null;
  startMediaEngine();
  for (const codec of CODECS) if (await canEncodeVideo(codec, { ...size, frameRate: fps, quality: QUALITY_HIGH })) return codec;
  return null;
}

export const openMp4Encoder: OpenEncoder = async (size, fps) => {
  const codec = await videoCodecFor(size, fps);
  if (!codec) throw new Error(NO_ENCODER_TEXT);
  const output = new Output({ format: new Mp4OutputFormat({ fastStart: "in-memory" }), target: new BufferTarget() });
  // A key frame every second: a shot cut out of a take later starts close to where it is cut.
  const source = new VideoSampleSource({ codec, quality: QUALITY_HIGH, keyFrameInterval: 1, sizeChangeBehavior: "deny" });
  output.addVideoTrack(source, { frameRate: fps });
  await output.start();
  return {
    async add(picture, index) {
      const sample = new VideoSample(picture, { timestamp: index / fps, duration: 1 / fps });
      try {
        await source.add(sample);
      } finally {
        sample.close();
      }
    },
    async finish() {
      source.close();
      await output.finalize();
      const bytes = output.target.buffer;
      if (!bytes) throw new Error("视频封装没有产出文件");
      return new Blob([bytes], { type: VIDEO_TYPE });
    },
    cancel: () => output.cancel(),
  };
};
