import { describe, expect, it, vi } from "vitest";
import { canvasFor, readCanvases, resourceRef } from "./canvas-map";

function memory() {
  const data = new Map<string, string>();
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

describe("Jimeng bookkeeping", () => {
  it("creates a project's canvas once, with a new identifier, and reuses the mapping", async () => {
    const storage = memory();
    const create = vi.fn(async () => ({}));
    expect(await canvasFor(storage, "p1", "项目一", create, () => "c-1")).toBe("c-1");
    expect(await canvasFor(storage, "p1", "项目一", create, () => "c-2")).toBe("c-1");
    expect(await canvasFor(storage, "p2", "项目二", create, () => "c-3")).toBe("c-3");
    expect(create.mock.calls).toEqual([[{ name: "项目一", projectId: "c-1" }], [{ name: "项目二", projectId: "c-3" }]]);
  });

  it("lists the tool's canvases with the project mapped to each", async () => {
    const storage = memory();
    await canvasFor(storage, "p1", "项目一", async () => ({}), () => "c-1");
    const expected = [
      { id: "c-1", name: "项目一", projectId: "p1" },
      { id: "c-9", name: "c-9", projectId: null },
    ];
    expect(readCanvases({ ok: true, data: { canvases: [{ projectId: "c-1", name: "项目一" }, { id: "c-9" }, { name: "无编号" }] } }, storage)).toEqual(expected);
    expect(readCanvases({ data: [{ project_id: "c-1", title: "项目一" }, "c-9"] }, storage)).toEqual(expected);
    expect(readCanvases({ ok: true, data: { args: ["canvas", "ls"] } }, storage)).toEqual([]);
  });

  it("does not remember a canvas whose creation failed", async () => {
    const storage = memory();
    await expect(canvasFor(storage, "p", "n", async () => Promise.reject("needsLogin"), () => "c-1")).rejects.toBe("needsLogin");
    const create = vi.fn(async () => ({}));
    expect(await canvasFor(storage, "p", "n", create, () => "c-2")).toBe("c-2");
  });

  it("uploads a file once per project, type and file", async () => {
    const storage = memory();
    let n = 0;
    const send = vi.fn(async () => ({ data: { resourceId: `r${++n}` } }));
    const ref = (projectId: string, type: string, file: string) => resourceRef(storage, { projectId, type, file }, send);
    expect(await ref("c1", "image", "/a.png")).toBe("res:r1");
    expect(await ref("c1", "image", "/a.png")).toBe("res:r1");
    expect(await ref("c1", "video", "/a.png")).toBe("res:r2");
    expect(await ref("c2", "image", "/a.png")).toBe("res:r3");
    expect(send).toHaveBeenCalledTimes(3);
  });

  it("names the resource an upload makes, and keeps that name when the tool answers none", async () => {
    const storage = memory();
    const send = vi.fn(async (_params: { resourceId: string }) => ({ data: {} }));
    expect(await resourceRef(storage, { projectId: "c1", type: "image", file: "/b.png" }, send)).toMatch(/^res:[0-9a-f]{8}-[0-9a-f]{4}-4/);
    const [{ resourceId }] = send.mock.calls[0];
    expect(await resourceRef(storage, { projectId: "c1", type: "image", file: "/b.png" }, send)).toBe(`res:${resourceId}`);
    expect(send).toHaveBeenCalledTimes(1);
  });
});
