import { afterEach, describe, expect, it, vi } from "vitest";
import { plainError } from "./plain-errors";
import { uploadError } from "../main/canvas/nodes/upload-errors";

afterEach(() => vi.restoreAllMocks());

describe("failures in plain words", () => {
  it("says the reasons users meet in plain Chinese, never the raw text", () => {
    const cases: Array<[unknown, RegExp]> = [
      ["Failed to write project.json: Operation not permitted (os error 1)", /^没有权限/],
      ["Failed to create project directory: Not a directory (os error 20)", /该放文件夹的地方是一个文件/],
      ["Failed to write project.json: the project's folder stayed locked by another save", /^另一个程序正在保存这个项目/],
      [new Error("Image bytes are empty"), /图片是空的/],
      ["Failed to find default application for content type 'inode/directory'", /没有能打开文件夹的程序/],
      ["invalid username or password", /^用户名或密码不对$/],
      ["write failed: No space left on device (os error 28)", /磁盘空间不够/],
      ["Failed to read image file /x/a.png: No such file or directory (os error 2)", /找不到这个文件/],
      ["photo.heic: not a readable image", /不是能打开的图片/],
      ["Not a video file: its content is none of MP4, MOV, WebM, Matroska, AVI or OGG", /^这不是视频文件/],
      ["Not an audio file: its content is none of MP3, WAV, M4A, AAC, OGG, FLAC, WebM or MP4", /^这不是音频文件/],
      ["error sending request: connection refused", /连不上服务/],
      ["Queue failed with status 503: Service Unavailable", /服务暂时出了问题/],
      [{ code: 7 }, /^没能完成这一步/],
      ["Provider '{id}' does not support resumable task polling", /^没能完成这一步（详细原因已写入日志）$/],
    ];
    for (const [error, expected] of cases) {
      const shown = plainError(error);
      expect(shown, String(error)).toMatch(expected);
      expect(shown, String(error)).not.toMatch(/[a-z]{3,}/); // no words of the raw reason
    }
  });

  it("shows the system's Chinese texts as they are and logs only what it had to put in other words", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(plainError("配音台服务启动失败: 端口被占用")).toBe("配音台服务启动失败: 端口被占用");
    expect(warn).not.toHaveBeenCalled();
    // The raw reason goes to the log once, however often it is shown.
    const raw = "Failed to write project.json: Read-only file system (os error 30)";
    expect(plainError(raw)).toMatch(/只读/);
    expect(plainError(raw)).toMatch(/只读/);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]).toContain(raw);
  });

  it("speaks English to an English user, who reads an unknown reason as it came", () => {
    expect(plainError("invalid username or password", "en")).toBe("the user name or the password is wrong");
    expect(plainError("Provider not found", "en")).toBe("Provider not found");
    expect(plainError("", "en")).toMatch(/could not be done/);
  });

  it("keeps the name of the file an upload was refused for in front", () => {
    expect(uploadError("clip final.webm: the file is empty", "zh", "clip final.webm").message).toBe("clip final.webm: 文件是空的");
    expect(uploadError(new Error("文字.wav: Not an audio file: its content is none of MP3"), "zh", "文字.wav").message).toMatch(/^文字\.wav: 这不是音频文件/);
    // A reason that only looks named keeps nothing of its raw text.
    expect(uploadError("Failed to read image file a.png: Permission denied", "zh", "b.png").message).toMatch(/^没有权限|^找不到这个文件/);
  });
});
