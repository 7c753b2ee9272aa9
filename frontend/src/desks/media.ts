// What the desks record with: the first MP4 type the web view's media recorder supports.

export const VIEWFINDER_MP4_TYPES = [
  "video/mp4;codecs=avc1.42E01E,mp4a.40.2",
  "video/mp4;codecs=avc1.4D401E,mp4a.40.2",
  "video/mp4;codecs=avc1.64001E,mp4a.40.2",
  "video/mp4",
];

export const STORYBOARD_MP4_TYPES = ["video/mp4;codecs=avc1.42E01E", "video/mp4;codecs=avc1", "video/mp4"];

/** Recorder data is taken this often, so a long take never sits in one buffer. */
export const RECORDER_TIMESLICE_MS = 250;

/** Shown when the web view can record no MP4: on Linux its recorder needs GStreamer's H.264 and MP4 pieces. */
export const MP4_UNSUPPORTED_HINT =
  "当前系统的网页视图无法录制 MP4。请安装 Linux 的媒体支持：GStreamer 的 H.264 编码器（x264）与 MP4 封装插件" +
  "（Debian/Ubuntu：gstreamer1.0-plugins-ugly、gstreamer1.0-plugins-good），然后重新打开本窗口。";

/** Whether a recorder or blob type is MP4, whatever codecs it names. */
export function isMp4Type(type: string): boolean {
  return type.split(";")[0].trim().toLowerCase() === "video/mp4";
}

export function pickRecorderType(types: readonly string[], isSupported: (type: string) => boolean): string | null {
  return types.find((type) => isSupported(type)) ?? null;
}

/** The 3D desk numbers its camera captures from 1 for the page's life. */
export function captureNamer(prefix = "director-capture-") {
  let next = 1;
  return () => `${prefix}${next++}.png`;
}
