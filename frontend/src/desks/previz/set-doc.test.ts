import { describe, expect, it } from "vitest";
import { DAMAGED_SET_KEY, emptySet, loadSet, parseSet, saveSet, SET_KEY, type PrevizSet } from "./set-doc";

function memoryStorage(): Storage {
  const data = new Map<string, string>();
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k) => data.get(k) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => void data.delete(k),
    setItem: (k, v) => void data.set(k, String(v)),
  };
}

describe("the previsualisation set", () => {
  const set: PrevizSet = {
    ...emptySet(),
    items: [
      { id: "a", source: "kit", ref: "dining-table", name: "餐桌", position: [1, 0, 2], rotation: [0, 90, 0], scale: [1, 1, 1] },
      { id: "b", source: "splat", ref: "director-asset://local/x/room.ply", name: "room.ply", position: [0, 0, 0], rotation: [180, 0, 0], scale: [2, 2, 2] },
    ],
    keys: [{ t: 0, position: [0, 1.6, 6], orientation: [0, 0, 0, 1], focalMm: 35 }],
    path: [{ point: [0, 1, 0], in: [-1, 1, 0], out: [1, 1, 0] }],
  };

  it("is kept across reloads, unchanged", () => {
    const storage = memoryStorage();
    saveSet(set, storage);
    expect(loadSet(storage)).toEqual({ set, error: null });
    expect(loadSet(memoryStorage())).toEqual({ set: emptySet(), error: null });
  });

  it.each([
    ["another version", { ...set, version: 9 }, "布景版本 9 不受支持"],
    ["a thing of unknown source", { ...set, items: [{ ...set.items[0], source: "web" }] }, "items[0].source 不受支持"],
    ["a zero size", { ...set, items: [{ ...set.items[0], scale: [1, 0, 1] }] }, "items[0].scale 应为正数"],
    ["a key without its time", { ...set, keys: [{ ...set.keys[0], t: -1 }] }, "keys[0] 需要不小于 0 的时间 t"],
    ["an orientation of zeros", { ...set, camera: { position: [0, 0, 0], orientation: [0, 0, 0, 0] } }, "camera.orientation 不是有效的朝向"],
  ])("refuses %s", (_, doc, message) => {
    expect(() => parseSet(doc)).toThrow(message);
  });

  it.each([
    ['{"version": 1, "items": 3}', "布景缺少 items"],
    ['{"version": 1, "items": [', "不是有效的 JSON"],
  ])("a damaged store (%s) starts afresh but keeps the damaged text aside, saying why without quoting it", (text, why) => {
    const storage = memoryStorage();
    storage.setItem(SET_KEY, text);
    const loaded = loadSet(storage);
    expect(loaded.set).toEqual(emptySet());
    expect(loaded.error).toBe(why);
    expect(storage.getItem(DAMAGED_SET_KEY)).toBe(text);
  });
});
