import { describe, expect, it, vi } from "vitest";
import { checkSession, loadProjectList } from "./session";

describe("start-up state", () => {
  it.each([
    ["a session", { user_id: "u1", session_id: "s1", expires_at: "x" }, { user_id: "u1", session_id: "s1" }],
    ["no session", null, null],
    ["a failed check (no relay yet)", new Error("Command get_session_info not found"), null],
  ])("%s", async (_name, reply, expected) => {
    const invoke = vi.fn(async () => {
      if (reply instanceof Error) throw reply.message;
      return reply;
    }) as never;
    expect(await checkSession(invoke)).toEqual(expected);
  });

  it("lists projects newest first; a failure gives an empty list", async () => {
    const list = [
      { id: "a", updatedAt: 1 },
      { id: "b", updatedAt: 3 },
      { id: "c", updatedAt: 2 },
    ];
    const ok = vi.fn(async () => list) as never;
    expect((await loadProjectList(ok, () => undefined)).map((p) => p.id)).toEqual(["b", "c", "a"]);
    const warn = vi.fn();
    const failing = vi.fn(async () => Promise.reject("db locked")) as never;
    expect(await loadProjectList(failing, warn)).toEqual([]);
    expect(warn).toHaveBeenCalled();
  });
});
