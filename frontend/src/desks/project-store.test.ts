import { describe, expect, it } from "vitest";
import { deskProjectOf, keeper, noteDeskProject, projectStore, windowStore, type KeyValueStore } from "./project-store";

function memoryStorage(limit = Infinity): KeyValueStore & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => {
      const used = [...data].reduce((sum, [k, v]) => (k === key ? sum : sum + v.length), 0);
      if (used + value.length > limit) throw new Error("QuotaExceededError");
      data.set(key, value);
    },
    removeItem: (key) => void data.delete(key),
  };
}

describe("desk work per project", () => {
  it("keeps each project's work apart, and each desk window's project apart", () => {
    const storage = memoryStorage();
    noteDeskProject("director-desk-6", "p1", storage);
    noteDeskProject("previz-studio", "p2", storage);
    expect(deskProjectOf("director-desk-6", storage)).toBe("p1");
    expect(deskProjectOf("previz-studio", storage)).toBe("p2");
    expect(deskProjectOf("director-viewfinder", storage)).toBeNull();
    expect(deskProjectOf(null, storage)).toBeNull();

    const one = projectStore("p1", storage);
    const two = projectStore("p2", storage);
    one.setItem("tarnis.desk6.stages", "[1]");
    expect(one.getItem("tarnis.desk6.stages")).toBe("[1]");
    expect(two.getItem("tarnis.desk6.stages")).toBeNull();
    two.setItem("tarnis.desk6.stages", "[2]");
    expect(one.getItem("tarnis.desk6.stages")).toBe("[1]");
    two.removeItem("tarnis.desk6.stages");
    expect(two.getItem("tarnis.desk6.stages")).toBeNull();
    expect(one.getItem("tarnis.desk6.stages")).toBe("[1]");
  });

  it("moves what was kept before projects into the first project that reads it, once", () => {
    const storage = memoryStorage();
    storage.setItem("tarnis.previz.set", "old set");
    storage.setItem("tarnis.desk6.stages", "old stages");
    const first = projectStore("p1", storage);
    expect(first.getItem("tarnis.previz.set")).toBe("old set");
    expect(storage.getItem("tarnis.previz.set")).toBeNull();
    expect(projectStore("p2", storage).getItem("tarnis.previz.set")).toBeNull();
    expect(first.getItem("tarnis.previz.set")).toBe("old set");
    // Each key moves when it is first read, into whichever project reads it.
    expect(projectStore("p2", storage).getItem("tarnis.desk6.stages")).toBe("old stages");
    expect(first.getItem("tarnis.desk6.stages")).toBeNull();
    // Without a project (a plain browser) the bare keys are the store, as before.
    projectStore(null, storage).setItem("tarnis.sorn.scene", "plain");
    expect(storage.getItem("tarnis.sorn.scene")).toBe("plain");
  });

  it("gives a desk window opened with no project work of its own, which no project shows or takes in", () => {
    const storage = memoryStorage();
    storage.setItem("tarnis.previz.set", "kept before projects");
    noteDeskProject("previz-studio", "p1", storage);
    windowStore("previz-studio", "p1", storage).setItem("tarnis.desk6.stages", "p1's stages");
    noteDeskProject("previz-studio", null, storage);
    expect(deskProjectOf("previz-studio", storage)).toBeNull();

    const none = windowStore("previz-studio", null, storage);
    expect(none.getItem("tarnis.desk6.stages")).toBeNull();
    expect(none.getItem("tarnis.previz.set")).toBeNull();
    none.setItem("tarnis.sorn.scene", "made with no project");
    expect(none.getItem("tarnis.sorn.scene")).toBe("made with no project");
    // A project opened later shows its own work and the earlier work, never the projectless window's.
    const later = windowStore("previz-studio", "p2", storage);
    expect(later.getItem("tarnis.sorn.scene")).toBeNull();
    expect(later.getItem("tarnis.previz.set")).toBe("kept before projects");
  });

  it("leaves earlier work in place, still shown, when there is no room to move it", () => {
    const storage = memoryStorage(12);
    storage.setItem("tarnis.viewfinder.scene", "0123456789");
    const store = projectStore("p1", storage);
    expect(store.getItem("tarnis.viewfinder.scene")).toBe("0123456789");
    expect(storage.getItem("tarnis.viewfinder.scene")).toBe("0123456789");
  });

  it("reports a refused write once, and again only after a write has succeeded", () => {
    const reasons: string[] = [];
    const keep = keeper((reason) => reasons.push(reason));
    const storage = memoryStorage(8);
    expect(keep(() => storage.setItem("k", "too long for the store"))).toBe(false);
    expect(keep(() => storage.setItem("k", "still too long"))).toBe(false);
    expect(reasons).toEqual(["QuotaExceededError"]);
    expect(keep(() => storage.setItem("k", "fits"))).toBe(true);
    expect(keep(() => storage.setItem("k", "too long again"))).toBe(false);
    expect(reasons).toHaveLength(2);
  });
});
