// The one road from drawn frames to an MP4 file for every desk: the web view's own video encoder
// (WebCodecs) fed frame by frame, with a timestamp each, and an MP4 muxer made for it. Nothing here
// depends on the wall clock: a picture placed at frame i for n frames fills frames i to i + n - 1.

import { BufferTarget, Mp4OutputFormat, Output, Quality, VideoSample, VideoSampleSource, canEncodeVideo, type VideoCodec } from "mediabunny";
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
  /**
   * Encodes the picture drawn on `picture` now, shown from frame `index` for `frames` frames (one by
   * default); resolves when the encoder can take the next.
   */
  add(picture: HTMLCanvasElement, index: number, frames?: number): Promise<void>;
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

const BITS_PER_PIXEL = 0.1;

/**
 * Bits a second for a video of `size` at `fps`: a tenth of a bit a pixel a frame, 2.8 Mbit/s for
 * 1280 × 720 at 30, well inside the H.264 level the muxer declares for it (3.1 allows 14).
 */
export function videoBitrate(size: FrameSize, fps: number): number {
  return Math.round(size.width * size.height * fps * BITS_PER_PIXEL);
}

/** The first codec of ours that this web view encodes at `size`, or null. */
export async function videoCodecFor(size: FrameSize, fps: number): Promise<VideoCodec | null> {
  if (typeof VideoEncoder === "undefined") return null;
  startMediaEngine();
  const quality = new Quality({ bitrate: videoBitrate(size, fps) });
  for (const codec of CODECS) if (await canEncodeVideo(codec, { ...size, frameRate: fps, quality })) return codec;
  return null;
}

export const openMp4Encoder: OpenEncoder = async (size, fps) => {
  const codec = await videoCodecFor(size, fps);
  if (!codec) throw new Error(NO_ENCODER_TEXT);
  const output = new Output({ format: new Mp4OutputFormat({ fastStart: "in-memory" }), target: new BufferTarget() });
  // A bitrate of our own, not a quality: an encoder left to a quality picks its own rate, and WebKit's
  // wrote 8-37 Mbit/s for scenes Chromium keeps under 3. (The desktop program has WebKitGTK encode
  // H.264 with openh264, whose rate control keeps to the bitrate; its x264 road does not.)
  const quality = new Quality({ bitrate: videoBitrate(size, fps) });
  // A key frame every second: a shot cut out of a take later starts close to where it is cut. The
  // video keeps a constant frame rate: a frame shown for several is repeated (the muxer's own sample
  // durations go wrong for frames of differing lengths).
  const source = new VideoSampleSource({ codec, quality, keyFrameInterval: 1, sizeChangeBehavior: "deny", transform: { frameRate: fps } });
  output.addVideoTrack(source, { frameRate: fps });
  await output.start();
  return {
    async add(picture, index, frames = 1) {
      const sample = new VideoSample(picture, { timestamp: index / fps, duration: frames / fps });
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
