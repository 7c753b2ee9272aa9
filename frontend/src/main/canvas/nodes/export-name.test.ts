import { describe, expect, it } from "vitest";
import { exportStem, fileStem, sourceExtension } from "./export-name";

describe("what an export is named", () => {
  const hash = "/data/images/9f86d081884c7d659a2feaa0c55ad015.png";
  it.each([
    ["the node's own title", { title: "第一集 成片" }, { fileName: "x.png" }, hash, "第一集 成片"],
    ["a desk recording's scene and camera", { desk6SceneName: "雨夜追逐", desk6CameraName: "A 机" }, null, "asset:p/1b4e28ba-2fa1-11d2-883f-0016d3cca427", "雨夜追逐 A 机"],
    ["the wired node's file name", {}, { fileName: "雨夜.heic" }, hash, "雨夜"],
    ["the wired node's prompt, its first line, made safe", {}, { prompt: "\n远景: 雨夜/小巷 *推*\n第二行" }, hash, "远景 雨夜 小巷 推"],
    ["the source's own name", {}, { prompt: " " }, "https://relay/media/clip%201.mp4?token=x", "clip 1"],
    ["not a content hash", {}, {}, hash, "image"],
    ["not a stored file's id", {}, null, "asset:p/1b4e28ba-2fa1-11d2-883f-0016d3cca427", "image"],
    ["not a data URL", {}, null, "data:image/png;base64,AAAA", "image"],
  ])("%s", (_name, own, from, source, expected) => {
    expect(exportStem(own, from, source, "image")).toBe(expected);
  });

  it("keeps a name short and never only dots", () => {
    expect([...fileStem("长".repeat(100))].length).toBe(60);
    expect(fileStem(" ..a.. ")).toBe("a");
    expect(fileStem("<>|")).toBe("");
  });

  it("keeps the source's extension when it has one", () => {
    expect(sourceExtension("/x/clip.WEBM", ".mp4")).toBe(".webm");
    expect(sourceExtension("asset:p/1b4e28ba-2fa1-11d2-883f-0016d3cca427", ".mp4")).toBe(".mp4");
  });
});
