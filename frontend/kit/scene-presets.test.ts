import { describe, expect, it } from "vitest";
import { POSE_PRESETS, presetPose } from "../src/desks/stage/rig/pose-presets";
import { Rig } from "../src/desks/stage/rig/rig";
import { skeletonFixture } from "../src/desks/stage/rig/skeleton-fixture";
import { unpackPreset } from "../src/desks/director/preset-pack";
import { KIT_ENTRIES } from "./build";
import { MANNEQUINS } from "./mannequin";
import { presetFiles } from "./scene-presets-plugin";
import { scenePresets } from "./scene-presets";

const rounded = (value: unknown) => JSON.parse(JSON.stringify(value, (_, x) => (typeof x === "number" ? Math.round(x * 1e6) / 1e6 : x)));

describe("our scene presets", () => {
  const presets = scenePresets();
  const kitIds = new Set([...KIT_ENTRIES.map((entry) => entry.id), ...MANNEQUINS.map((m) => m.id)]);

  it("are at least twenty, each packed into a file the desk reads back whole", () => {
    expect(presets.length).toBeGreaterThanOrEqual(20);
    const files = presetFiles();
    const index = JSON.parse(new TextDecoder().decode(files.get("index.json")!)) as Array<{ id: string; file: string }>;
    expect(index.map((entry) => entry.id)).toEqual(presets.map((p) => p.id));
    for (const entry of index) {
      const preset = presets.find((p) => p.id === entry.id)!;
      // The reader makes each joint turn of unit length again: equal to a millionth.
      expect(rounded(unpackPreset(files.get(entry.file)!))).toEqual(rounded(preset));
    }
  });

  it("use only the kit's models, and mount props on characters of their own scene", () => {
    for (const { id, doc } of presets) {
      const figures = doc.characters.map((c) => (c.figure.kind === "kit" ? c.figure.id : ""));
      for (const used of [...figures, ...doc.props.map((p) => p.kitId)]) expect(kitIds.has(used), `${id}: ${used}`).toBe(true);
      const cast = new Set(doc.characters.map((c) => c.id));
      for (const prop of doc.props) if (prop.mount) expect(cast.has(prop.mount.characterId), `${id}: ${prop.id}`).toBe(true);
      expect(doc.cameras.length, id).toBeGreaterThan(0);
    }
  });

  it("put a phone in the hand its holder's pose raises, the hand the desk gives props to", () => {
    const { root } = skeletonFixture({});
    const rig = new Rig(root);
    const raisedHand = (pose: string) => {
      rig.setPose(presetPose(POSE_PRESETS.find((p) => p.id === pose)!));
      root.updateMatrixWorld(true);
      return rig.jointPosition("leftHand").y > rig.jointPosition("rightHand").y ? "leftHand" : "rightHand";
    };
    expect(raisedHand("phone-call")).toBe("rightHand");
    let phones = 0;
    for (const { id, doc } of presets) {
      for (const prop of doc.props.filter((p) => p.kitId === "smartphone" && p.mount)) {
        const holder = doc.characters.find((c) => c.id === prop.mount!.characterId)!;
        const pose = POSE_PRESETS.find((p) => JSON.stringify(presetPose(p)) === JSON.stringify(holder.pose));
        if (pose?.id !== "phone-call") continue;
        expect(prop.mount!.point, id).toBe(raisedHand("phone-call"));
        phones++;
      }
    }
    expect(phones).toBeGreaterThan(0);
  });
});
