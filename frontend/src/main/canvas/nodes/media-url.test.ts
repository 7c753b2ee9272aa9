import { describe, expect, it } from "vitest";
import { displayUrl, immediateDisplayUrl, localPathOf, whyNotShown, type MediaDeps } from "./media-url";

const deps: MediaDeps = {
  // Players get their files from another place than pictures (the real window's media server).
  convertFileSrc: (path, kind) => `${kind === "image" ? "asset" : `media-${kind}`}://localhost/${encodeURIComponent(path)}`,
  assetFileUrl: async (kind, ref) => `file:///data/${kind}/${ref.slice("asset:".length)}.bin`,
};

describe("what a node draws its media from", () => {
  it("turns every kind of source into an address the page can load", async () => {
    const cases: Array<[string, string | null]> = [
      ["https://cdn.test/a.png", "https://cdn.test/a.png"],
      ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
      ["/home/ann/images/a b.png", "asset://localhost/%2Fhome%2Fann%2Fimages%2Fa%20b.png"],
      ["file:///home/ann/a%20b.png", "asset://localhost/%2Fhome%2Fann%2Fa%20b.png"],
      ["file:///C:/work/a.png", "asset://localhost/C%3A%2Fwork%2Fa.png"],
      ["C:\\work\\a.png", "asset://localhost/C%3A%2Fwork%2Fa.png"],
      // A backslash in a name of this platform stays part of the name.
      ["/home/ann/my\\projects/a.png", "asset://localhost/%2Fhome%2Fann%2Fmy%5Cprojects%2Fa.png"],
      ["file:///home/ann/my%5Cprojects/a.png", "asset://localhost/%2Fhome%2Fann%2Fmy%5Cprojects%2Fa.png"],
      ["asset:p1/f1", "asset://localhost/%2Fdata%2Fimage%2Fp1%2Ff1.bin"],
      ["relative/a.png", null],
      ["  ", null],
    ];
    for (const [source, expected] of cases) {
      expect(await displayUrl(source, "image", deps), source).toBe(expected);
      // Found at once, without a call, for all but a stored asset file.
      expect(immediateDisplayUrl(source, "image", deps), source).toBe(source.startsWith("asset:") ? undefined : expected);
    }
    expect(await displayUrl("asset:p1/v1", "video", deps)).toBe("media-video://localhost/%2Fdata%2Fvideo%2Fp1%2Fv1.bin");
    expect(await displayUrl("file:///home/ann/take.mp3", "audio", deps)).toBe("media-audio://localhost/%2Fhome%2Fann%2Ftake.mp3");
    expect(immediateDisplayUrl("/home/ann/take.webm", "video", deps)).toBe("media-video://localhost/%2Fhome%2Fann%2Ftake.webm");
  });

  it("keeps a local path's own text apart from its URL form", () => {
    expect(localPathOf("file:///tmp/x.png")).toBe("/tmp/x.png");
    expect(localPathOf("https://x/y.png")).toBeNull();
  });
});

describe("why a picture did not show", () => {
  it.each([
    ["a file deleted since (the address answers 404)", async () => new Response(null, { status: 404 }), "gone"],
    ["a file that is there but no picture", async () => new Response("x", { status: 206 }), "unreadable"],
    ["an address not reached", async () => Promise.reject(new TypeError("Failed to fetch")), "unreadable"],
  ])("%s", async (_name, fetchOne, why) => {
    const asked: RequestInit[] = [];
    const found = await whyNotShown("asset://localhost/a.png", (_url, init) => {
      asked.push(init);
      return fetchOne();
    });
    expect(found).toBe(why);
    expect(asked).toEqual([{ headers: { Range: "bytes=0-0" } }]);
  });
});
