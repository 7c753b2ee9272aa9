import { describe, expect, it } from "vitest";
import { comfyEnabledOf } from "./capabilities";

describe("the device's capabilities", () => {
  it.each([
    [{ comfyui_enabled: true }, true],
    [{ data: { comfyui_enabled: true } }, true],
    [{ comfyui_enabled: false }, false],
    [{ comfyui_enabled: "true" }, false],
    [{ session_id: "echo of the request" }, false],
    [null, false],
  ])("%j enables ComfyUI: %j", (reply, enabled) => {
    expect(comfyEnabledOf(reply)).toBe(enabled);
  });
});
