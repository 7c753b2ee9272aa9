import { describe, expect, it, vi } from "vitest";
import { plainError, plainErrorWithDetail } from "./plain-errors";
import { uploadError } from "../main/canvas/nodes/upload-errors";
import { UnreadableModel } from "../desks/stage/loaders";
import { UnreadableSplat } from "../desks/stage/splats";
import { UnreadableReply } from "../desks/text-model";

describe("failures in plain words", () => {
  it("names the file or folder the opener could not find", () => {
    expect(plainError("path does not exist: /home/u/clips")).toBe("找不到 /home/u/clips：它可能已被移走或删除");
  });

  it("says the reasons users meet in plain Chinese, never the raw text", () => {
    const cases: Array<[unknown, RegExp]> = [
      ["Failed to write project.json: Operation not permitted (os error 1)", /^没有权限/],
      ["Failed to create project directory: Not a directory (os error 20)", /该放文件夹的地方是一个文件/],
      ["Failed to write project.json: the project's folder stayed locked by another save", /^另一个程序正在保存这个项目/],
      [new Error("Image bytes are empty"), /图片是空的/],
      ["Failed to find default application for content type 'inode/directory'", /没有能打开文件夹的程序/],
      ["invalid username or password", /^用户名或密码不对$/],
      ["write failed: No space left on device (os error 28)", /磁盘空间不够/],
      ["Failed to read image file /x/a.png: No such file or directory (os error 2)", /^找不到文件$/],
      ["Failed to read image file /x/a.png: Permission denied (os error 13)", /^读不了这个文件$/],
      // A text file in another encoding keeps that reason.
      ["Failed to read file /p/outputs/ep01/02-seedance-prompts.md: stream did not contain valid UTF-8", /^这个文件不是 UTF-8 编码的文本，读不了/],
      ["Failed to read custom project file: stream did not contain valid UTF-8", /^这个文件不是 UTF-8 编码的文本，读不了/],
      // A library picture's address: its file gone, or its project's folder not to be looked up.
      ["Asset file not found: asset:p1/abc", /^素材的文件不在了/],
      ["Failed to open projects DB: unable to open database file (the folder cannot be written: Read-only file system (os error 30))", /^这个位置是只读的/],
      ["Failed to read image file: file is larger than the limit of 104857600 bytes (200000000 bytes)", /^文件太大了$/],
      ["rec.ts: Unplayable video format MPEG-TS", /^MPEG-TS 格式的视频在这里播放不了，没有存入素材库：请换成 MP4、MOV、WebM 或 MKV$/],
      ["take.aiff: Unplayable audio format AIFF", /^AIFF 格式的音频在这里播放不了，没有存入素材库：请换成 MP3、WAV、M4A、OGG 或 FLAC$/],
      ["photo.heic: not a readable image", /不是能打开的图片/],
      ["Not a video file: its content is none of MP4, MOV, WebM, Matroska, AVI or OGG", /^这不是视频文件/],
      ["Not an audio file: its content is none of MP3, WAV, M4A, AAC, OGG, FLAC, WebM or MP4", /^这不是音频文件/],
      ["Network error: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", /^连不上服务/],
      ["Provider error: Recv failure: Connection reset by peer", /^服务没有正常答复（连接中途断了）/],
      ["Queue failed with status 503: Service Unavailable", /服务暂时出了问题/],
      ["Failed to save project: database is locked", /项目数据库正被另一个程序占用/],
      ["the file is 225 MiB, more than the 200 MiB one upload can carry here", /^文件太大（225 MB）：这里一次最多只能上传 200 MB 的文件$/],
      // A page's own request whose connection failed, in each engine's words.
      [new TypeError("Failed to fetch"), /^和服务的连接断了/],
      [new TypeError("Load failed"), /^和服务的连接断了/],
      ["TypeError: NetworkError when attempting to fetch resource.", /^和服务的连接断了/],
      // Browser mode: the program ended, or its page lost it.
      ["browser mode: the program has ended", /^程序已经退出了/],
      ["the event loop is not running", /^程序已经退出了/],
      ["browser mode: the event stream ended before the reply came", /^和程序的连接断了/],
      ["browser mode: Failed to fetch", /^和程序的连接断了/],
    ];
    for (const [error, expected] of cases) {
      const shown = plainError(error);
      expect(shown, String(error)).toMatch(expected);
      expect(shown, String(error)).not.toMatch(/[a-z]{3,}/); // no words of the raw reason
    }
  });

  it("says a broken road to the relay in plain Chinese, never the HTTP client's English or a gateway's page", () => {
    const unreached = "连不上中转服务：请检查网络后再试";
    const tooSlow = "中转服务迟迟没有答复：请稍后再试";
    const brokeOff = "中转服务没有正常答复（连接中途断了）：请稍后再试";
    const unreadable = "中转服务的答复不完整或读不懂：请稍后再试";
    const gatewayPage = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n</body>\r\n</html>";
    const cases: Array<[string, string]> = [
      ["generate_image request: Empty reply from server", brokeOff],
      ["skill submit request: Recv failure: Connection reset by peer", brokeOff],
      ["/api/relay/session/stream-ticket request: Empty reply from server", brokeOff],
      ["get public prompt-templates request: HTTP/2 stream 1 was not closed cleanly: PROTOCOL_ERROR (err 1)", brokeOff],
      ["get_user_usage_stats request: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", unreached],
      ["login request: Could not resolve host: relay.invalid", unreached],
      ["device-challenge request: SSL certificate problem: self-signed certificate", unreached],
      ["comfy run request: Operation timed out after 30000 milliseconds with 0 bytes received", tooSlow],
      ["generate_video request: no reply within 60000 ms", tooSlow],
      ["parse generate_image response: transfer closed with 12 bytes remaining to read", unreadable],
      ["parse skill mytasks response: expected value at line 1 column 1", unreadable],
      ["parse device-challenge: expected value at line 1 column 1", unreadable],
      ['missing image url in response: {"status":"ok"}', "模型没有返回内容：请再试一次，或者换一个模型"],
      // A gateway's page, in any language, and a refusal without a body.
      [`[502] ${gatewayPage}`, "中转服务暂时没有正常答复（HTTP 502）：请稍后再试"],
      ["[503] <!DOCTYPE html><html><head><title>服务维护中</title>", "中转服务暂时没有正常答复（HTTP 503）：请稍后再试"],
      ["[504] (empty body)", "中转服务暂时没有正常答复（HTTP 504）：请稍后再试"],
      ["[502] Bad Gateway\n", "中转服务暂时没有正常答复（HTTP 502）：请稍后再试"],
      [`Provider error: HTTP 502: ${gatewayPage}`, "服务没有正常答复（返回的是一个网页）：请稍后再试"],
    ];
    for (const [reason, expected] of cases) expect(plainError(reason), reason).toBe(expected);
    expect(plainError("generate_image request: Empty reply from server", "en")).toBe(
      "the relay service did not answer properly (the connection broke off): try again later",
    );
  });

  it("leaves the relay's own words and the fixed texts as they are", () => {
    const kept = [
      "[402] 余额不足\n售后编号：T1",
      "[500] 服务繁忙",
      "请先登录账号。Login required.",
      "模型 deepseek-chat 没有返回内容",
    ];
    for (const reason of kept) expect(plainError(reason)).toBe(reason);
    // An English refusal of the relay keeps its words after the plain sentence; one that is not the relay's
    // road is not said to be.
    expect(plainError("[402] insufficient balance")).toBe("没能完成这一步：[402] insufficient balance");
    expect(plainError("Invalid request: the prompt is empty")).toBe("没能完成这一步：Invalid request: the prompt is empty");
    expect(plainError("[401] (empty body)")).toMatch(/^还没有登录/);
  });

  it("says the system's reasons in plain Chinese, in our own texts too", () => {
    const cases: Array<[string, string]> = [
      ["Failed to set journal_mode=WAL: disk I/O error", "读写磁盘时出错：磁盘可能满了或出了故障，请检查后再试"],
      ["Failed to save project: database or disk is full", "磁盘空间不够了：腾出一些空间后再试"],
      ["Failed to open database: attempt to write a readonly database", "这个位置是只读的，写不进去"],
      ["Failed to open database: unable to open database file", "打不开数据文件：请检查数据文件夹还在、能写入"],
      ["Failed to load project: database disk image is malformed", "数据文件已损坏，读不出来"],
      ["Failed to parse custom project JSON: expected value at line 1 column 1", "项目文件 project.json 已损坏，读不出来"],
      // The system's reason inside a text of our own words: those words stay, the reason is said plainly.
      ["创建目录失败 /data/My Folder: No space left on device (os error 28)", "创建目录失败 /data/My Folder: 磁盘空间不够了：腾出一些空间后再试"],
      ["写临时文件失败 /x/a.tmp: Not a directory (os error 20)", "写临时文件失败 /x/a.tmp: 该放文件夹的地方是一个文件（或者反过来）：请检查这个文件夹"],
      // One the table does not know: a plain sentence with its code, its words on the console.
      ["移除组件失败 /x: Directory not empty (os error 39)", "移除组件失败 /x: 系统没能完成这一步（错误代码 39）"],
      ["Failed to remove /x: Directory not empty (os error 39)", "系统没能完成这一步（错误代码 39）"],
    ];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      for (const [reason, expected] of cases) expect(plainError(reason), reason).toBe(expected);
      expect(warn.mock.calls.map(([said]) => said)).toEqual([
        "移除组件失败 /x: Directory not empty (os error 39)",
        "Failed to remove /x: Directory not empty (os error 39)",
      ]);
    } finally {
      warn.mockRestore();
    }
  });

  it("lets an English frame go whatever Chinese its text holds; words in Chinese stand", () => {
    const full = "磁盘空间不够了：腾出一些空间后再试";
    const cases: Array<[string, string]> = [
      // Chinese in a name only: said as any English text.
      ["failed to write file at path: /home/u/满盘/.project-state.json: No space left on device (os error 28)", full],
      ["Failed to read image file /x/图片/a.png: No such file or directory (os error 2)", "找不到文件"],
      ["Failed to save project '雨夜': database is locked", "项目数据库正被另一个程序占用：稍等一会儿再试"],
      ["Failed to remove /x/旧的: it is busy", "没能完成这一步：Failed to remove /x/旧的: it is busy"],
      // An English frame around Chinese words: the words stand without it.
      ["Failed to persist generated image: 写入分块 19 失败: No space left on device (os error 28)", `写入分块 19 失败: ${full}`],
      ["Provider error: 余额不足", "余额不足"],
      ["Failed to save image: “/home/u/下载/a.png”里有不是 UTF-8 编码的名字", "“/home/u/下载/a.png”里有不是 UTF-8 编码的名字"],
      ["Failed to persist generated image: 写入分块 3 失败: Directory not empty (os error 39)", "写入分块 3 失败: 系统没能完成这一步（错误代码 39）"],
      // The system's own words in Chinese, English terms and names in them.
      ["sync 失败: No space left on device (os error 28)", `sync 失败: ${full}`],
      ["创建目录失败 /data/满盘: No space left on device (os error 28)", `创建目录失败 /data/满盘: ${full}`],
      ["auth login 未返回授权页地址", "auth login 未返回授权页地址"],
      ["“/home/u/Downloads”里有不是 UTF-8 编码的名字", "“/home/u/Downloads”里有不是 UTF-8 编码的名字"],
    ];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      for (const [reason, expected] of cases) expect(plainError(reason), reason).toBe(expected);
    } finally {
      warn.mockRestore();
    }
    expect(plainError(cases[0][0], "en")).toBe("the disk is full: free some space and try again");
  });

  it("says why a picture cannot go to the clipboard", () => {
    const noDisplay = "程序所在的电脑上没有桌面显示，图片放不进剪贴板：请改用“保存到下载”，或者在图片上点右键复制";
    const cases: Array<[string, string]> = [
      ["Failed to write image into clipboard: no display to hold the clipboard (neither WAYLAND_DISPLAY nor DISPLAY is set)", noDisplay],
      ["Failed to write image into clipboard: xclip exited with status 1: Error: Can't open display: :97", noDisplay],
      ["Failed to write image into clipboard: wl-copy exited with status 1: Failed to connect to a Wayland server", noDisplay],
      [
        "Failed to write image into clipboard: cannot start xclip: No such file or directory (os error 2)",
        "这台电脑上没有把图片放进剪贴板的程序 xclip：请安装它，或者改用“保存到下载”",
      ],
    ];
    for (const [reason, expected] of cases) expect(plainError(reason), reason).toBe(expected);
  });

  it("shows a reason it does not know as it came, after a plain sentence, and claims no log", () => {
    const cases: Array<[unknown, "zh" | "en", string]> = [
      ["Provider '{id}' does not support resumable task polling", "zh", "没能完成这一步：Provider '{id}' does not support resumable task polling"],
      [{ code: 7 }, "zh", '没能完成这一步：{"code":7}'],
      ["", "zh", "没能完成这一步"],
      ["Provider not found", "en", "this could not be done: Provider not found"],
      ["", "en", "this could not be done"],
      // The system's own words for users stand as they are.
      ["配音台服务启动失败: 端口被占用", "zh", "配音台服务启动失败: 端口被占用"],
    ];
    for (const [error, language, expected] of cases) expect(plainError(error, language)).toBe(expected);
    expect(plainError("invalid username or password", "en")).toBe("the user name or the password is wrong");
  });

  it("says an unreadable AI reply or model file in plain words, never the parser's reason, which may quote the bytes", () => {
    const parserReason = 'Unexpected token \'g\', "glTF\u0002\u0000\u0000" is not valid JSON';
    const cases: Array<[Error, RegExp]> = [
      [new UnreadableReply(new Error("不是有效的 JSON", { cause: new SyntaxError(parserReason) })), /^AI 的回复不是要的格式/],
      [new UnreadableReply(new Error("scenes[0] 没有机位")), /^AI 的回复不是要的格式/],
      [new UnreadableModel(new SyntaxError(parserReason)), /^模型文件读不出来/],
    ];
    for (const [error, expected] of cases) {
      const shown = plainError(error);
      expect(shown).toMatch(expected);
      expect(shown).not.toMatch(/Unexpected|glTF|scenes|unreadable/);
    }
  });

  it("says a splat file that does not decode in plain words, the renderer's reason only on a line beneath them", () => {
    const damaged = new UnreadableSplat(new Error("Missing y property"));
    expect(plainError(damaged)).toBe("高斯泼溅文件读不出来：它可能已经损坏，或者不是 PLY、SPZ、SPLAT 或 KSPLAT 文件");
    expect(plainErrorWithDetail(damaged)).toBe(`${plainError(damaged)}\n详情：Missing y property`);
    expect(plainErrorWithDetail(damaged, "en")).toMatch(/^the splat file cannot be read: .*\nDetail: Missing y property$/);
    // A reason over many lines stays one short line.
    expect(new UnreadableSplat("bad\n  header " + "x".repeat(500)).detail).toMatch(/^bad header x{149}$/);
    // Failures without a detail read as plainError's words alone.
    expect(plainErrorWithDetail(new UnreadableModel(new Error("glTF")))).toBe(plainError(new UnreadableModel(new Error("glTF"))));
  });

  it("keeps the name of the file an upload was refused for in front", () => {
    expect(uploadError("clip final.webm: the file is empty", "zh", "clip final.webm").message).toBe("clip final.webm: 文件是空的");
    expect(uploadError(new Error("文字.wav: Not an audio file: its content is none of MP3"), "zh", "文字.wav").message).toMatch(/^文字\.wav: 这不是音频文件/);
    // A reason that only looks named keeps nothing of its raw text.
    expect(uploadError("Failed to read image file a.png: Permission denied", "zh", "b.png").message).toBe("读不了这个文件");
    // A chosen file gone or barred since it was chosen.
    expect(uploadError("gone.mp4: the file cannot be found", "zh", "gone.mp4").message).toBe("gone.mp4: 找不到文件");
    expect(uploadError("locked.wav: the file cannot be read", "zh", "locked.wav").message).toBe("locked.wav: 读不了这个文件");
    // One whose name is not UTF-8: there, but not to be named; the user renames it.
    expect(uploadError("\uFFFD\uFFFD.png: the file's name is not UTF-8", "zh", "\uFFFD\uFFFD.png").message).toBe(
      "\uFFFD\uFFFD.png: 文件名里有不是 UTF-8 编码的字（认不出的字显示为 �），程序没法使用它。请在文件管理器里把它改成别的名字后再试。",
    );
  });
});
