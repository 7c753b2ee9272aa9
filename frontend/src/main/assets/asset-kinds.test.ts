import { describe, expect, it } from "vitest";
import type { AssetRecord } from "../../api/asset-library";
import { assetFromRecord, assetMedia, assetToRecord, kindOf } from "./asset-kinds";

const record = (dataJson: string, type = "reference"): AssetRecord => ({
  id: "a1",
  projectId: "p1",
  type,
  name: "截图",
  dataJson,
  createdAt: 1,
  updatedAt: 2,
});

describe("asset records", () => {
  it("spread their data over the columns and go back without losing a field", () => {
    const asset = assetFromRecord(record(JSON.stringify({ fileRef: "asset:p1/f1", tags: ["雨"], name: "数据里的名字" })));
    expect(asset).toMatchObject({ id: "a1", projectId: "p1", type: "reference", name: "数据里的名字", fileRef: "asset:p1/f1" });
    const back = assetToRecord(asset, 99);
    expect(back).toEqual({
      id: "a1",
      projectId: "p1",
      type: "reference",
      name: "数据里的名字",
      dataJson: JSON.stringify({ fileRef: "asset:p1/f1", tags: ["雨"] }),
      createdAt: 1,
      updatedAt: 99,
    });
    expect(assetFromRecord(record("not json")).name).toBe("截图");
  });

  it("show the media of the shapes the desks, the voice studio and the page write", () => {
    const cases: Array<[string, string, string | null]> = [
      ["reference", JSON.stringify({ fileRef: "asset:p1/s1", imageUrl: "asset:p1/s1" }), "asset:p1/s1"],
      ["character", JSON.stringify({ generatedImages: [{ id: "x", imageRef: "/a.png" }, { id: "y", imageRef: "/b.png" }], currentImageId: "y" }), "/b.png"],
      ["video_segment", JSON.stringify({ videos: [{ id: "v", videoRef: "asset:p1/v1" }], currentVideoId: "gone" }), "asset:p1/v1"],
      ["voice_tone", JSON.stringify({ audioFileRef: "asset:p1/t1" }), "asset:p1/t1"],
      ["scene", JSON.stringify({ description: "只有文字" }), null],
    ];
    for (const [type, data, expected] of cases) {
      expect(assetMedia(assetFromRecord(record(data, type)), kindOf(type)!.media), type).toBe(expected);
    }
  });
});
