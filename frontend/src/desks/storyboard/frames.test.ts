import { describe, expect, it, vi } from "vitest";
import { CAPTURES_SENT, type DeskMessage } from "../messages";
import { frameFromScene, frameImageName, moveEnd, moveOf, parseStoryboard, sendFramesOneByOne } from "./frames";
import { emptySornScene } from "./scene";

describe("the file name of a frame's image", () => {
  it.each([
    ["雨夜 / 对峙", "雨夜 _ 对峙.png"],
    ['a\\b/c:d*e?f"g<h>i|j', "a_b_c_d_e_f_g_h_i_j.png"],
    ["第一\t镜\n头\u0000\u001f\u007f", "第一_镜_头___.png"],
    ["", "分镜.png"],
    ["   ", "分镜.png"],
    ["  远景  ", "远景.png"],
  ])("%j → %s", (title, expected) => {
    expect(frameImageName(title)).toBe(expected);
  });

  it("keeps at most 60 characters, never half of one", () => {
    expect(frameImageName("镜".repeat(80))).toBe(`${"镜".repeat(60)}.png`);
    // 59 plain characters and then one outside the basic plane (two code units): all 60 stay whole.
    expect(frameImageName(`${"a".repeat(59)}🎬🎬`)).toBe(`${"a".repeat(59)}🎬.png`);
  });
});

describe("sending a storyboard to the asset library", () => {
  it("posts one capture message per frame, named by its title, and yields between frames", async () => {
    const events: string[] = [];
    const posted: DeskMessage[] = [];
    const frames = ["开场", "", "他/她"].map((title) => frameFromScene(emptySornScene(), title));
    const sent = await sendFramesOneByOne(frames, {
      render: async (frame) => `data:image/png;base64,${frame.id}`,
      post: (message) => {
        events.push("post");
        posted.push(message);
      },
      yieldToBrowser: vi.fn(async () => void events.push("yield")),
    });
    expect(sent).toBe(3);
    expect(events).toEqual(["post", "yield", "post", "yield", "post"]);
    expect(posted.map((m) => m.type)).toEqual([CAPTURES_SENT, CAPTURES_SENT, CAPTURES_SENT]);
    expect(posted.map((m) => (m.payload as { captures: unknown[] }).captures)).toEqual(
      frames.map((frame, i) => [{ dataUrl: `data:image/png;base64,${frame.id}`, fileName: ["开场.png", "分镜.png", "他_她.png"][i] }]),
    );
  });
});

describe("the stored storyboard", () => {
  it("round-trips, drops frames that do not read, and survives a damaged store", () => {
    const good = frameFromScene(emptySornScene("书房"), "近景");
    const stored = JSON.stringify([good, { ...good, id: "bad", from: { position: [0, 0, 0], target: [0, 0, 0] } }, 7]);
    expect(parseStoryboard(stored)).toEqual([good]);
    expect(parseStoryboard("{not json")).toEqual([]);
    expect(parseStoryboard(null)).toEqual([]);
  });

  it("reads the first storyboards' frames (two layers, no items), and drops only the drawn items that do not read", () => {
    const { items: _, layers: __, ...older } = frameFromScene(emptySornScene("书房"), "旧格");
    const [first] = parseStoryboard(JSON.stringify([{ ...older, layers: { guides: false, caption: false } }]));
    expect(first.layers).toEqual({ render: true, drawings: true, captions: false, guides: false });
    expect(first.items).toEqual([]);
    const stroke = { id: "s", layer: "drawings", kind: "stroke", x: 10, y: 20, rotation: 15, scaleX: 2, scaleY: 1, color: "#00ff00", points: [0, 0, 5, 5, 9, 2], strokeWidth: 4 };
    const drawn = { ...older, items: [stroke, { ...stroke, id: "t", points: [1, 2] }, { ...stroke, id: "u", layer: "sky" }, { id: "v", layer: "captions", kind: "text", x: 0, y: 0, text: 7 }] };
    expect(parseStoryboard(JSON.stringify([drawn]))[0].items).toEqual([stroke]);
  });
});

describe("camera moves", () => {
  const from = { position: [0, 2, 10] as [number, number, number], target: [0, 2, 0] as [number, number, number] };
  it.each([
    ["push", [0, 2, 6], [0, 2, 0]],
    ["left", [-2, 2, 10], [-2, 2, 0]],
    ["right", [2, 2, 10], [2, 2, 0]],
    ["rise", [0, 4, 10], [0, 2, 0]],
  ] as const)("%s from a camera looking along −z", (move, position, target) => {
    const end = moveEnd(from, move);
    end.position.forEach((v, i) => expect(v).toBeCloseTo(position[i]));
    end.target.forEach((v, i) => expect(v).toBeCloseTo(target[i]));
    // The picker reads the move back from the frame's two ends.
    expect(moveOf(from, end)).toBe(move);
  });

  it("reads no move from an end set another way", () => {
    expect(moveOf(from, { ...from, position: [1, 2, 3] })).toBeNull();
    expect(moveOf(from, { ...from, fovDeg: 30 })).toBeNull();
  });
});
