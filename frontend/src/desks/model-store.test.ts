import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { DESK3D_FIGURES, ModelStore, PREVIZ_MODELS, type StoredModel } from "./model-store";

const file = (name: string, ...bytes: number[]) => ({ file: new File([new Uint8Array(bytes)], name), bytes: new Uint8Array(bytes).buffer });
const keys = async (store: ModelStore) => (await store.list()).map((m) => m.key);
const bytesOf = (model: StoredModel | null) => (model ? [...new Uint8Array(model.bytes)] : null);

describe("each desk's store", () => {
  it("lists and deletes only what was imported into it", async () => {
    const factory = new IDBFactory();
    const previz = await ModelStore.open(PREVIZ_MODELS, factory);
    const desk3d = await ModelStore.open(DESK3D_FIGURES, factory);
    const room = file("room.glb", 1, 2, 3);
    const hero = file("hero.fbx", 4, 5);
    const model = await previz.put(room.file, room.bytes);
    const figure = await desk3d.put(hero.file, hero.bytes);
    expect(await keys(previz)).toEqual([model.key]);
    expect(await keys(desk3d)).toEqual([figure.key]);

    // A key is no way into the other desk's store.
    expect(await previz.find(figure.key)).toBeNull();
    await previz.remove(figure.key);
    await desk3d.remove(model.key);
    expect(bytesOf(await desk3d.find(figure.key))).toEqual([4, 5]);
    expect(bytesOf(await previz.find(model.key))).toEqual([1, 2, 3]);

    await previz.remove(model.key);
    expect(await keys(previz)).toEqual([]);
    expect(await keys(desk3d)).toEqual([figure.key]);
  });
});
