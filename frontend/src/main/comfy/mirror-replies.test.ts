import { describe, expect, it } from "vitest";
import { mirrorReplyView } from "./mirror-replies";

// What the fake relay answers a signed call it has no reply of its own for: the request's decrypted payload.
const SIGNED_ECHO = {
  challenge: "c-9f2",
  device_id: "dev-1",
  device_signature: "ZGV2aWNlLXNpZw==",
  nonce: "0123456789abcdef0123456789abcdef",
  request_id: "5d0c7a3e-0f1b-4c2d-9e8f-a1b2c3d4e5f6",
  session_id: "s-1",
  timestamp: 1767000000,
};

describe("the mirror's channel configuration", () => {
  it("shows the settings under Chinese labels, and nothing of the signed envelope, keys or identifiers", () => {
    const reply = {
      success: true,
      data: {
        ...SIGNED_ECHO,
        session_signature: "c2Vzc2lvbi1zaWc=",
        enabled: true,
        base_url: "https://comfy.example/c1",
        max_concurrency: 2,
        timeout_seconds: 600,
        workflows: ["txt2img", "upscale"],
        gpu: "RTX 4090",
        api_key: "sk-secret",
        channel_id: "c1",
        warmup_policy: "eager",
      },
    };
    const view = mirrorReplyView(reply, "zh");
    expect(view.rows).toEqual([
      ["启用", "是"],
      ["地址", "https://comfy.example/c1"],
      ["最大并发数", "2"],
      ["超时秒数", "600"],
      ["工作流", "txt2img、upscale"],
      ["GPU", "RTX 4090"],
    ]);
    // A setting the page cannot name is counted, never printed.
    expect(view.unread).toBe(1);
    const shown = JSON.stringify(view);
    for (const secret of ["c-9f2", "ZGV2aWNlLXNpZw==", "c2Vzc2lvbi1zaWc=", "0123456789abcdef", "sk-secret", "dev-1", "s-1", "eager"]) {
      expect(shown).not.toContain(secret);
    }
  });

  it("reads the relay's echo of the signed request as no settings at all", () => {
    expect(mirrorReplyView(SIGNED_ECHO, "zh")).toEqual({ rows: [], unread: 0 });
    // A reply that is no object (the relay may answer null, a number or a text) carries no settings either.
    for (const reply of [null, 3, "ok", ["a"]]) expect(mirrorReplyView(reply, "zh")).toEqual({ rows: [], unread: 0 });
  });

  it("labels in English for English", () => {
    expect(mirrorReplyView({ comfyui_enabled: false, queue_limit: 8 }, "en").rows).toEqual([
      ["enabled ComfyUI", "no"],
      ["queue limit", "8"],
    ]);
  });
});
