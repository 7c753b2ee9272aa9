import { afterEach, describe, expect, it } from "vitest";
import { installFakeFramework, removeFakeFramework } from "../../api/fake-framework";
import { fileMediaAsset } from "./media-asset";
import { Uploads, percentOf } from "./uploads";

const MP4_HEAD = new Uint8Array([0, 0, 0, 0x18, ...new TextEncoder().encode("ftypisom"), 0, 0, 2, 0, ...new TextEncoder().encode("isomiso2")]);

describe("the uploads on their way", () => {
  it("starts a file once per project and kind until it has ended, and shows each one's progress", () => {
    const store = new Uploads();
    const clip = new File(["frames"], "clip.mp4", { lastModified: 1 });
    const first = store.begin("p1", "video_segment", clip, "library")!;
    expect(first).not.toBeNull();
    // The same file again, chosen in the library or in a node: nothing starts.
    expect(store.begin("p1", "video_segment", new File(["frames"], "clip.mp4", { lastModified: 1 }), "node-1")).toBeNull();
    // Another file of the same name, the same file into another kind or project: each starts.
    const other = store.begin("p1", "video_segment", new File(["other frames"], "clip.mp4", { lastModified: 1 }), "node-1")!;
    const elsewhere = store.begin("p2", "video_segment", clip, "library")!;
    const motion = store.begin("p1", "motion_shot", clip, "library")!;
    expect(store.snapshot().map((upload) => upload.id)).toEqual([first.id, other.id, elsewhere.id, motion.id]);

    first.progress(40, 160);
    expect(store.snapshot()[0]).toMatchObject({ fileName: "clip.mp4", owner: "library", sent: 40, total: 160 });
    expect(percentOf(store.snapshot()[0])).toBe(25);

    // Ended (filed or failed), it is gone, and the file can be chosen again; a late report changes nothing.
    first.end();
    first.progress(160, 160);
    first.end();
    expect(store.snapshot().map((upload) => upload.id)).toEqual([other.id, elsewhere.id, motion.id]);
    expect(store.begin("p1", "video_segment", clip, "library")).not.toBeNull();
  });

  it("says whole percents, never more than all of it, and none before the size is known", () => {
    const cases: Array<[number, number, number]> = [
      [0, 0, 0],
      [0, 1000, 0],
      [999, 1000, 99],
      [1000, 1000, 100],
      [1200, 1000, 100],
    ];
    for (const [sent, total, percent] of cases) expect(percentOf({ sent, total }), `${sent} of ${total}`).toBe(percent);
  });
});

describe("a video filed into the library", () => {
  afterEach(removeFakeFramework);

  it("reports its progress piece by piece as it is sent, and stores it whole", async () => {
    const stored: Record<string, unknown> = {};
    installFakeFramework((cmd, args) => {
      if (cmd === "save_asset_video") return (stored.base64 = args.base64), "asset:p1/f1";
      return null;
    });
    // More than two of the pieces a file is read and sent in (3 MiB each), the last one short.
    const bytes = new Uint8Array(7 * 1024 * 1024).map((_, i) => i % 251);
    bytes.set(MP4_HEAD);
    const seen: Array<[number, number]> = [];
    const filed = await fileMediaAsset("p1", "video_segment", new File([bytes], "雨夜.mp4", { type: "video/mp4" }), (sent, total) =>
      seen.push([sent, total]),
    );

    expect(filed.ref).toBe("asset:p1/f1");
    expect(stored.base64).toBe(Buffer.from(bytes).toString("base64"));
    const total = Math.ceil(bytes.length / 3) * 4;
    expect(seen.map(([sent]) => sent)).toEqual([0, 4 * 1024 * 1024, 8 * 1024 * 1024, total]);
    expect(seen.every(([, of]) => of === total)).toBe(true);
  });
});
