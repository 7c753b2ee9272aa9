import { describe, expect, it } from "vitest";
import { deliverExportedVideo, type ExportEffects } from "./video-delivery";
import type { DeskMessage } from "./messages";

const video = { dataUrl: "data:video/mp4;base64,AAAA", fileName: "镜头A.mp4", mimeType: "video/mp4" };

function effects(hasBridge: boolean) {
  const posted: DeskMessage[] = [];
  const downloads: string[] = [];
  const fx: ExportEffects = {
    hasBridge: () => hasBridge,
    post: (message) => void posted.push(message),
    download: (dataUrl, fileName) => void downloads.push(`${fileName} ${dataUrl}`),
    now: () => 1700000000000,
  };
  return { fx, posted, downloads };
}

describe("delivering an exported shot", () => {
  it("with the bridge, sends it with the known scene as its source, blank names left out", () => {
    const { fx, posted, downloads } = effects(true);
    const scene = { sceneId: "s1", sceneName: "雨夜", cameraName: "机位 1", stageName: "  " };
    expect(deliverExportedVideo(fx, video, scene)).toBe("sent");
    expect(posted).toEqual([
      {
        type: "plotvue:director-desk-video-sent",
        payload: { ...video, source: { studio: "desk6", sceneId: "s1", exportedAt: 1700000000000, sceneName: "雨夜", cameraName: "机位 1" } },
      },
    ]);
    expect(downloads).toEqual([]);
  });

  it("with the bridge and no scene, sends it without a source", () => {
    const { fx, posted } = effects(true);
    deliverExportedVideo(fx, video, null);
    expect(posted[0].payload).toEqual(video);
  });

  it("without the bridge marker, downloads it in the browser", () => {
    const { fx, posted, downloads } = effects(false);
    expect(deliverExportedVideo(fx, video, { sceneId: "s1" })).toBe("downloaded");
    expect(posted).toEqual([]);
    expect(downloads).toEqual(["镜头A.mp4 data:video/mp4;base64,AAAA"]);
  });
});
