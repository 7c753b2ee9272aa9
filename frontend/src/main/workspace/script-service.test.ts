import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { writeWithService } from "./script-service";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// A relay answering by method and path, recording every request.
function relay(statuses: string[], result: unknown = { content: "# 大纲" }) {
  const requests: Array<{ method: string; url: string; auth: string | null; body?: string }> = [];
  const fetcher = vi.fn(async (url: string | URL | Request, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    requests.push({ method: init.method ?? "GET", url: String(url), auth: headers.get("Authorization"), body: init.body as string | undefined });
    const path = new URL(String(url)).pathname;
    if (init.method === "POST") return new Response(JSON.stringify({ data: { id: "a/b" } }));
    if (path.endsWith("/result")) return new Response(JSON.stringify(result));
    const status = statuses.length > 1 ? statuses.shift()! : statuses[0];
    return status === "500" ? new Response("down", { status: 500 }) : new Response(JSON.stringify({ status }));
  });
  return { requests, fetcher: fetcher as unknown as typeof fetch };
}

describe("the script-writing service", () => {
  it("creates a task, follows it with the session as bearer, and reads its text", async () => {
    const { requests, fetcher } = relay(["queued", "running", "DONE"]);
    const seen: string[] = [];
    const text = writeWithService({ base: "http://127.0.0.1:8787/", sessionId: "sess", fetcher }, { stage: "outline" }, (s) => seen.push(s));
    await vi.runAllTimersAsync();
    expect(await text).toBe("# 大纲");
    expect(seen).toEqual(["queued", "running", "done"]);
    expect(requests.map((r) => `${r.method} ${r.url}`)).toEqual([
      "POST http://127.0.0.1:8787/api/relay/script/api/tasks",
      "GET http://127.0.0.1:8787/api/relay/script/api/tasks/a%2Fb",
      "GET http://127.0.0.1:8787/api/relay/script/api/tasks/a%2Fb",
      "GET http://127.0.0.1:8787/api/relay/script/api/tasks/a%2Fb",
      "GET http://127.0.0.1:8787/api/relay/script/api/tasks/a%2Fb/result",
    ]);
    expect(new Set(requests.map((r) => r.auth))).toEqual(new Set(["Bearer sess"]));
    expect(JSON.parse(requests[0].body!)).toEqual({ stage: "outline" });
  });

  it.each([
    [["failed"], "写作任务失败"],
    [["500"], "写作服务 HTTP 500：down"],
    [["running"], "超时"],
  ])("ends with an error for %j", async (statuses, message) => {
    const { fetcher } = relay(statuses);
    const outcome = writeWithService({ base: "http://h", sessionId: "s", fetcher }, {}).catch((e: Error) => e.message);
    await vi.runAllTimersAsync();
    expect(await outcome).toContain(message);
  });

  it("refuses without a session, sending nothing", async () => {
    const { fetcher, requests } = relay(["done"]);
    await expect(writeWithService({ base: "http://h", sessionId: "", fetcher }, {})).rejects.toThrow("请先登录");
    expect(requests).toEqual([]);
  });
});
