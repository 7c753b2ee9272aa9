import { describe, expect, it } from "vitest";
import { taskStateText } from "./task-states";

describe("a task's state as a user reads it", () => {
  it("says every service's words in Chinese, whatever their case or spelling", () => {
    const cases: Array<[string, string]> = [
      ["queued", "排队中"],
      ["RUNNING", "进行中"],
      ["in-progress", "进行中"],
      ["waiting", "等待确认"],
      ["downloading", "下载中"],
      ["Succeeded", "已完成"],
      ["completed", "已完成"],
      ["error", "失败"],
      ["canceled", "已取消"],
      // Words no table knows are read as the polling reads them.
      ["warming_up", "进行中"],
    ];
    for (const [status, shown] of cases) expect(taskStateText(status, "zh"), status).toBe(shown);
  });

  it("keeps English words for English", () => {
    expect(taskStateText("succeeded", "en")).toBe("done");
  });
});
