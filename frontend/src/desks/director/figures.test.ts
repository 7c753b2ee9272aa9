import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it } from "vitest";
import { DESK3D_FIGURES, ModelStore, PREVIZ_MODELS, type StoredModel } from "../model-store";
import { awaitingMove, FIGURES_MOVED_KEY, moveOldFigures, writeFigures } from "./figures";

/** The browser's storage as the desks use it, keys listed in the order they were first set. */
class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  key = (index: number) => [...this.items.keys()][index] ?? null;
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, String(value));
  removeItem = (key: string) => void this.items.delete(key);
  clear = () => this.items.clear();
}

let factory: IDBFactory;
beforeEach(() => {
  factory = new IDBFactory();
});

const open = (which = PREVIZ_MODELS) => ModelStore.open(which, factory);
const file = (name: string, ...bytes: number[]) => ({ file: new File([new Uint8Array(bytes)], name), bytes: new Uint8Array(bytes).buffer });
/** The keys kept, in no particular order (imports within one millisecond list in any). */
const keys = async (store: ModelStore) => (await store.list()).map((m) => m.key).sort();
const sorted = (...list: string[]) => list.sort();
const bytesOf = (model: StoredModel | null) => (model ? [...new Uint8Array(model.bytes)] : null);
/** The record with its bytes as numbers: equality of two ArrayBuffers does not look at their bytes. */
const whole = (model: StoredModel | null) => model && { ...model, bytes: bytesOf(model) };

describe("moving the 3D desk's figures out of the previsualisation desk's store", () => {
  /** The previz store as an earlier 3D desk left it: two of its figures beside one import of the previz desk's own. */
  async function earlier(storage: Storage) {
    const previz = await open(PREVIZ_MODELS);
    const big = new Uint8Array(300_000).map((_, i) => (i * 31) % 256);
    const hero = await previz.put(new File([big], "hero.fbx"), big.buffer);
    const extra = file("extra.glb", 9, 8, 7);
    const sidekick = await previz.put(extra.file, extra.bytes);
    const room = file("room.glb", 1);
    const own = await previz.put(room.file, room.bytes);
    writeFigures(
      [
        { key: hero.key, name: "hero.fbx" },
        { key: sidekick.key, name: "extra.glb" },
      ],
      storage,
    );
    return { previz, hero, sidekick, own };
  }

  it("keeps every byte, leaves the previz list, and keeps a figure a previz set places in both", async () => {
    const storage = new MemoryStorage();
    const { previz, hero, sidekick, own } = await earlier(storage);
    // The previz desk placed the sidekick in a project's set.
    storage.setItem("tarnis.previz.set@p1", JSON.stringify({ items: [{ id: "i1", source: "model", ref: sidekick.key, name: "extra.glb" }] }));
    const desk3d = await open(DESK3D_FIGURES);

    await moveOldFigures(desk3d, () => open(PREVIZ_MODELS), storage);
    expect(whole(await desk3d.find(hero.key))).toEqual(whole(hero));
    expect(whole(await desk3d.find(sidekick.key))).toEqual(whole(sidekick));
    expect(await keys(previz)).toEqual(sorted(sidekick.key, own.key));
    expect(storage.getItem(FIGURES_MOVED_KEY)).not.toBeNull();

    // From then on the copies are apart: the sidekick is the previz desk's own, deleted there alone, and the
    // move is not made again.
    await previz.remove(sidekick.key);
    expect(bytesOf(await desk3d.find(sidekick.key))).toEqual([9, 8, 7]);
    storage.removeItem("tarnis.previz.set@p1");
    const again = file("again.glb", 6);
    const later = await previz.put(again.file, again.bytes);
    writeFigures([{ key: later.key, name: "again.glb" }], storage);
    await moveOldFigures(desk3d, () => open(PREVIZ_MODELS), storage);
    expect(await keys(previz)).toEqual(sorted(own.key, later.key));
  });

  it("a copy that does not read back the same leaves nothing behind, and the next start finishes the move", async () => {
    const storage = new MemoryStorage();
    const { previz, hero, sidekick, own } = await earlier(storage);
    const desk3d = await open(DESK3D_FIGURES);
    // A store that keeps a figure short by its last byte.
    const short = Object.create(desk3d) as ModelStore;
    short.keep = (model) => desk3d.keep({ ...model, bytes: model.bytes.slice(0, -1) });

    await expect(moveOldFigures(short, () => open(PREVIZ_MODELS), storage)).rejects.toThrow("导入的角色没能完整搬进 3D 导演台自己的存储：hero.fbx");
    expect(await keys(previz)).toEqual(sorted(hero.key, sidekick.key, own.key));
    expect(storage.getItem(FIGURES_MOVED_KEY)).toBeNull();

    // The short copy is replaced, not trusted.
    await moveOldFigures(desk3d, () => open(PREVIZ_MODELS), storage);
    expect(whole(await desk3d.find(hero.key))).toEqual(whole(hero));
    expect(await keys(previz)).toEqual(sorted(own.key));
  });

  it("until the 3D desk has started, the previz desk takes its figures there for none of its own", async () => {
    const storage = new MemoryStorage();
    const { previz, hero, sidekick, own } = await earlier(storage);
    storage.setItem("tarnis.previz.set@p1", JSON.stringify({ items: [{ id: "i1", source: "model", ref: sidekick.key, name: "extra.glb" }] }));
    const previzOwn = async () => (await previz.list()).filter((m) => !awaitingMove(m.key, storage)).map((m) => m.key).sort();
    // Placed in a set, the sidekick is the previz desk's as the move will leave it; the hero is not.
    expect(await previzOwn()).toEqual(sorted(sidekick.key, own.key));

    await moveOldFigures(await open(DESK3D_FIGURES), () => open(PREVIZ_MODELS), storage);
    expect(await previzOwn()).toEqual(sorted(sidekick.key, own.key));
    // Once moved, what stays in the previz store is that desk's own, placed or not.
    storage.removeItem("tarnis.previz.set@p1");
    expect(await previzOwn()).toEqual(sorted(sidekick.key, own.key));
    expect(awaitingMove(hero.key, storage)).toBe(false);
  });

  it("with no figures listed opens nothing of the previsualisation desk's", async () => {
    const storage = new MemoryStorage();
    let opened = 0;
    await moveOldFigures(await open(DESK3D_FIGURES), async () => (opened++, open(PREVIZ_MODELS)), storage);
    expect(opened).toBe(0);
    expect(storage.getItem(FIGURES_MOVED_KEY)).not.toBeNull();
  });
});
