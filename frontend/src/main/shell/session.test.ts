import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeFramework, removeFakeFramework } from "../../api/fake-framework";
import { checkSession, loadProjectList } from "./session";

afterEach(removeFakeFramework);

describe("start-up state", () => {
  it.each([
    ["a session", { user_id: "u1", session_id: "s1", expires_at: "x" }, { user_id: "u1", session_id: "s1" }],
    ["no session", null, null],
    ["a failed check (no relay yet)", new Error("Command get_session_info not found"), null],
  ])("%s", async (_name, reply, expected) => {
    installFakeFramework(() => {
      if (reply instanceof Error) throw reply.message;
      return reply;
    });
    expect(await checkSession()).toEqual(expected);
  });

  it("lists projects newest first; a failure gives an empty list that keeps its reason", async () => {
    const list = [
      { id: "a", updatedAt: 1 },
      { id: "b", updatedAt: 3 },
      { id: "c", updatedAt: 2 },
    ];
    installFakeFramework(() => list);
    const read = await loadProjectList(() => undefined);
    expect(read.list.map((p) => p.id)).toEqual(["b", "c", "a"]);
    expect(read.failure).toBeNull();
    const warn = vi.fn();
    installFakeFramework(() => Promise.reject("db locked"));
    expect(await loadProjectList(warn)).toEqual({ list: [], failure: "db locked" });
    expect(warn).toHaveBeenCalled();
  });
});
