import { describe, expect, it } from "vitest";
import { besideDeskAnchor } from "./desk-anchor";

const previz = { id: "pv", type: "previzNode", position: { x: 100, y: 50 }, data: {} };
const capture = { id: "c", type: "uploadNode", data: { imageUrl: "/i.png" } };
const recording = { id: "r", type: "exportVideoNode", data: { videoUrl: "asset:p/v", desk6SceneId: "s1" } };
const open = async () => true;
const closed = async () => false;

describe("a desk's saved asset beside the node the desk was opened from", () => {
  it.each([
    ["the previz desk's capture, desk open", { nodeId: "pv", desk: "previz" as const }, capture, [previz], open, { x: 460, y: 50 }],
    ["the desk closed", { nodeId: "pv", desk: "previz" as const }, capture, [previz], closed, undefined],
    ["no anchor", null, capture, [previz], open, undefined],
    ["the anchor node deleted", { nodeId: "pv", desk: "previz" as const }, capture, [], open, undefined],
    ["the project not open", { nodeId: "pv", desk: "previz" as const }, capture, null, open, undefined],
    ["a master-desk recording", { nodeId: "pv", desk: "previz" as const }, recording, [previz], open, undefined],
  ])("%s", async (_name, anchor, node, nodes, deskOpen, expected) => {
    expect(await besideDeskAnchor(anchor, node, nodes, deskOpen)).toEqual(expected);
  });
});
