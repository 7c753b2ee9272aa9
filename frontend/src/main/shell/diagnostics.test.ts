import { describe, expect, it } from "vitest";
import { diagnosticReport, scrubSecrets } from "./diagnostics";

const SIGNATURE = "dGhpcyBpcyBhIHNpZ25hdHVyZSBvZiBzaXh0eS1mb3VyIGJ5dGVzIGxvbmcgMTIzNDU2Nzg5MA";

describe("the diagnostic report", () => {
  it.each([
    ["a bearer token", "Authorization: Bearer abc.def-123", "Authorization: Bearer ***"],
    ["a bare bearer token", "sent with Bearer abc.def-123 ok", "sent with Bearer *** ok"],
    ["key=value fields", "login ok session_id=5f2b user=demo", "login ok session_id=*** user=demo"],
    ["JSON members", '{"api_key":"sk-live-9","model":"m","password":"hunter2"}', '{"api_key":"***","model":"m","password":"***"}'],
    ["a signed address", "video_url = https://cdn.example.com/v.mp4?X-Tos-Signature=a1b2&expires=9", "video_url = https://cdn.example.com/v.mp4?X-Tos-Signature=***&expires=9"],
    ["the bridge's key", "bridge http://tarnis-a.localhost:4100/?tarnis-key=k9k9", "bridge http://tarnis-a.localhost:4100/?tarnis-key=***"],
    ["an address with a password", "proxy http://user:pa55@proxy.example.com:8080", "proxy http://***@proxy.example.com:8080"],
    ["an address with a token for its user", "relay https://ghp_Ab12cd@relay.example.com/api", "relay https://***@relay.example.com/api"],
    ["an unnamed signature", `envelope ${SIGNATURE} sent`, "envelope *** sent"],
    ["colour sequences", "\x1b[32m INFO\x1b[0m done", " INFO done"],
  ])("scrubs %s", (_what, line, scrubbed) => {
    expect(scrubSecrets(line)).toBe(scrubbed);
  });

  it.each([
    "2025-01-02T03:04:05.123456Z  INFO app_lib::relay::session: login succeeded",
    "OS keyring: no existing keypair found",
    "Setting API key for provider: volc",
    "/home/user/.local/share/com.tarnis.copilot/images/0f343b0931126a20f133d67c2b018a3b.png",
    "/home/User/Projects2024/EpisodeStoryboards/ShotNumberTwelveFinalCut/frame.png",
    "node uploadNode-123e4567-e89b-12d3-a456-426614174000 placed",
  ])("leaves an ordinary line alone: %s", (line) => {
    expect(scrubSecrets(line)).toBe(line);
  });

  it("holds every fact, and no secret from the log", () => {
    const report = diagnosticReport({
      appName: "塔思",
      version: "1.0.19",
      system: { osName: "Windows 11 Pro", osVersion: "10.0.22631.4169", osBuild: "22631" },
      browserMode: false,
      relayUrl: "https://relay.example.com",
      signedIn: true,
      log: '2025-01-02T03:04:05.000000Z  INFO app_lib::relay: reply {"session_key":"c2VjcmV0"}\n',
      at: new Date("2025-01-02T03:04:06Z"),
    });
    expect(report).toContain("塔思 诊断信息");
    expect(report).toContain("程序版本: 1.0.19");
    expect(report).toContain("系统: Windows 11 Pro 10.0.22631.4169 (build 22631)");
    expect(report).toContain("运行方式: 桌面程序");
    expect(report).toContain("中转地址: https://relay.example.com");
    expect(report).toContain("登录状态: 已登录");
    expect(report).toContain('reply {"session_key":"***"}');
    expect(report).not.toContain("c2VjcmV0");
  });
});
