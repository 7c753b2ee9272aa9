// What a user reads when something fails: the back end's and the page's technical reasons ("Failed to write
// project.json: Operation not permitted (os error 1)") said in plain words. Every place that shows a failure
// in plain words asks this one table. A reason the table does not know is shown as it came, after a plain
// sentence: the page's console reaches no log the user or support could read. An operating-system reason
// ("… (os error N)") is never shown raw: one the table does not know is said as a plain sentence with its
// code, its own words going to the console. A reason worded in Chinese is the system's own wording for
// users and is shown as it is, an operating-system reason in it said in plain words; a Chinese name in an
// English text does not make it so, and an English frame around Chinese words goes. A web page (a
// gateway's error page) is never shown: its raw text is in the program's log. Where a failure's words are
// fixed (a prefix and the command's own text), the place shows the command's text itself and does not ask
// this table.

import { errorText } from "../api/page-api";

type Language = "zh" | "en";
type Words = Record<Language, string>;

// The relay client's texts of a broken road (its own forms stay fixed; users get plain words): "{operation}
// request: {reason}" when no reply came, "parse {operation} response: {reason}" (and the few older "parse
// …: " forms) when the reply broke off or could not be read, "[{status}] {body}" when the relay, or a
// gateway in front of it, refused. Operations are lower-case names or relay paths.
const RELAY_OPERATION = String.raw`[a-z/][\w./?=&-]*(?: [\w./?=&-]+)*`;
const RELAY_NO_REPLY = new RegExp(String.raw`^${RELAY_OPERATION} request: `);
const RELAY_UNREADABLE = new RegExp(String.raw`^(parse ${RELAY_OPERATION} response|parse (challenge|device-challenge|stream ticket)|read stream): `);
// The HTTP client's words for a peer it never reached, and for one that took too long.
const UNREACHED =
  /Failed to connect|Couldn't connect|Could not connect|Could not resolve|Connection refused|Network is unreachable|No route to host|Connection timed out|Resolving timed out|SSL certificate|SSL_connect|certificate|handshake/;
const TOO_SLOW = /timed out|no reply within|no data received for|not received within/;
// A web page in place of an answer: a gateway's or proxy's error page.
const WEB_PAGE = /<(!doctype html|html|head|body|title)\b/i;
const WEB_PAGE_WORDS: Words = {
  zh: "服务没有正常答复（返回的是一个网页）：请稍后再试",
  en: "the service did not answer properly (it sent a web page): try again later",
};

const RELAY_UNREACHED: Words = {
  zh: "连不上中转服务：请检查网络后再试",
  en: "the relay service cannot be reached: check the network and try again",
};
const RELAY_TOO_SLOW: Words = { zh: "中转服务迟迟没有答复：请稍后再试", en: "the relay service did not answer in time: try again later" };
const RELAY_BROKE_OFF: Words = {
  zh: "中转服务没有正常答复（连接中途断了）：请稍后再试",
  en: "the relay service did not answer properly (the connection broke off): try again later",
};
const relayStatus = (status: string): Words => ({
  zh: `中转服务暂时没有正常答复（HTTP ${status}）：请稍后再试`,
  en: `the relay service did not answer properly (HTTP ${status}): try again later`,
});

// The system's reasons, matched in a text of our own words too, where the system's English stands in for them.
const DISK_FULL = /No space left on device|os error (28|122)\b|Disk quota exceeded|database or disk is full/i;
const DISK_FULL_WORDS: Words = { zh: "磁盘空间不够了：腾出一些空间后再试", en: "the disk is full: free some space and try again" };
const READ_ONLY = /Read-only file system|os error 30\b|attempt to write a readonly database|the folder cannot be written/i;
const READ_ONLY_WORDS: Words = { zh: "这个位置是只读的，写不进去", en: "this place is read-only and cannot be written" };
const NO_PERMISSION = /Operation not permitted|Permission denied|os error (1|13)\b|\bEACCES\b|\bEPERM\b/i;
const NO_PERMISSION_WORDS: Words = {
  zh: "没有权限读写这个位置：请检查文件夹的权限",
  en: "there is no permission to read or write this place: check the folder's permissions",
};
const TYPE_CLASH = /Not a directory|Is a directory|os error (20|21)\b/i;
const TYPE_CLASH_WORDS: Words = {
  zh: "该放文件夹的地方是一个文件（或者反过来）：请检查这个文件夹",
  en: "a file stands where a folder must go (or the other way round): check the folder",
};
const DISK_TROUBLE = /disk I\/O error|Input\/output error|os error 5\b/i;
const DISK_TROUBLE_WORDS: Words = {
  zh: "读写磁盘时出错：磁盘可能满了或出了故障，请检查后再试",
  en: "reading or writing the disk failed: it may be full or faulty; check it and try again",
};
/** The system's reasons a user can act on, as systemReason names them. */
export type SystemReason = "diskFull" | "readOnly" | "noPermission" | "typeClash" | "diskTrouble";
// First match wins: a full disk is often reported as an I/O error that names it.
const SYSTEM_REASONS: Array<[SystemReason, RegExp, Words]> = [
  ["diskFull", DISK_FULL, DISK_FULL_WORDS],
  ["readOnly", READ_ONLY, READ_ONLY_WORDS],
  ["noPermission", NO_PERMISSION, NO_PERMISSION_WORDS],
  ["typeClash", TYPE_CLASH, TYPE_CLASH_WORDS],
  ["diskTrouble", DISK_TROUBLE, DISK_TROUBLE_WORDS],
];
// An operating-system reason as the back end writes it into a text: the system's message and its code.
const OS_REASON = /[A-Z][\w ,'-]* \(os error \d+\)/g;
const OS_CODE = /\(os error (\d+)\)/;
// An operating-system reason the table does not know: its code is kept for support.
const otherSystemWords = (code: string): Words => ({
  zh: `系统没能完成这一步（错误代码 ${code}）`,
  en: `the system could not do this (error code ${code})`,
});

// First match wins: the particular causes before the general ones.
// Words that take what the pattern found (a size, a limit) are made from it.
const PLAIN_WORDS: Array<[RegExp, Words | ((...found: string[]) => Words)]> = [
  // The road to the relay: never reached, too slow, or broken off on the way.
  [new RegExp(`${RELAY_NO_REPLY.source}.*(${UNREACHED.source})`), RELAY_UNREACHED],
  [new RegExp(`${RELAY_NO_REPLY.source}.*(${TOO_SLOW.source})`), RELAY_TOO_SLOW],
  [RELAY_NO_REPLY, RELAY_BROKE_OFF],
  [
    RELAY_UNREADABLE,
    { zh: "中转服务的答复不完整或读不懂：请稍后再试", en: "the relay service's answer was incomplete or unreadable: try again later" },
  ],
  // A generation answered without the text or picture asked for: the command's words quote the reply for
  // the log; the page's wrappers name an empty or wrong reply.
  [
    /^missing (text|image url) in response: |^Generation returned (non-string payload|empty image source)$/,
    { zh: "模型没有返回内容：请再试一次，或者换一个模型", en: "the model returned nothing: try again, or choose another model" },
  ],
  [
    /^AI reply unreadable/,
    { zh: "AI 的回复不是要的格式，用不了：请再试一次，或者换一个模型", en: "the AI's reply is not in the form asked for: try again, or choose another model" },
  ],
  [
    /^model file unreadable/,
    { zh: "模型文件读不出来：它可能已经损坏，或者不是 GLB、GLTF 或 FBX 模型", en: "the model file cannot be read: it may be damaged, or not a GLB, GLTF or FBX model" },
  ],
  [
    /^splat file unreadable/,
    {
      zh: "高斯泼溅文件读不出来：它可能已经损坏，或者不是 PLY、SPZ、SPLAT 或 KSPLAT 文件",
      en: "the splat file cannot be read: it may be damaged, or not a PLY, SPZ, SPLAT or KSPLAT file",
    },
  ],
  [/invalid username or password|incorrect (username|password)|wrong password/i, { zh: "用户名或密码不对", en: "the user name or the password is wrong" }],
  [
    /not logged in|login required|please log ?in|unauthori[sz]ed|\b401\b/i,
    { zh: "还没有登录，或者登录已经过期：请重新登录", en: "you are not signed in, or the sign-in has expired: please sign in again" },
  ],
  [
    /native dialogs .* not available in browser mode/i,
    {
      zh: "浏览器模式下没有系统对话框（另存为…、选择文件夹…、打开本地文件…），这一步请在桌面程序里做",
      en: "browser mode has no system dialogs (Save as…, Choose folder…, Open from disk…): do this in the desktop program",
    },
  ],
  // Browser mode's page after the program ended (the bridge said so, or the loop had stopped), or lost it.
  [
    /^browser mode: the program has ended|the event loop is not running/,
    { zh: "程序已经退出了：请重新启动程序后再继续", en: "the program has ended: start it again to go on" },
  ],
  [
    /^browser mode: (the event stream ended before the reply came|no event stream to carry the call|the shared channel failed|Failed to fetch|Load failed|NetworkError)/,
    {
      zh: "和程序的连接断了：程序可能已经退出，请检查后再试",
      en: "the connection to the program was lost: it may have ended; check and try again",
    },
  ],
  [/no project is open/i, { zh: "请先打开一个项目", en: "open a project first" }],
  [/the file is empty/i, { zh: "文件是空的", en: "the file is empty" }],
  // A chosen file whose name is not UTF-8 (named under another code page): it is there, but cannot be named.
  [
    /the file's name is not UTF-8/i,
    {
      zh: "文件名里有不是 UTF-8 编码的字（认不出的字显示为 �），程序没法使用它。请在文件管理器里把它改成别的名字后再试。",
      en: "the file's name holds characters that are not UTF-8 (shown as �), so the program cannot use it. Rename it in the file manager and try again.",
    },
  ],
  // A text file in another encoding (a shot file saved as GBK): said before the general read failure below.
  [
    /stream did not contain valid UTF-8/,
    {
      zh: "这个文件不是 UTF-8 编码的文本，读不了：请用文本编辑器把它另存为 UTF-8 编码后再试",
      en: "the file is not UTF-8 text and cannot be read: save it as UTF-8 in a text editor and try again",
    },
  ],
  [/the file cannot be found/i, { zh: "找不到文件", en: "the file cannot be found" }],
  [/the file cannot be read/i, { zh: "读不了这个文件", en: "the file cannot be read" }],
  [
    /the file is (\d+) MiB, more than the (\d+) MiB one upload can carry/,
    (size, most) => ({
      zh: `文件太大（${size} MB）：这里一次最多只能上传 ${most} MB 的文件`,
      en: `the file is too large (${size} MB): at most ${most} MB can be uploaded here at once`,
    }),
  ],
  [/Image (bytes|source) (are|is) empty/i, { zh: "没有图片内容（图片是空的）", en: "there is no picture in it (the picture is empty)" }],
  [
    /Failed to parse image dimensions|Failed to decode image|image format .*(could not be determined|is not supported)|not a readable image|HEIF file holds no image|cannot be decoded|image cannot be loaded/i,
    {
      zh: "这不是能打开的图片（可以用 PNG、JPEG、WebP、GIF、BMP 或 HEIC）",
      en: "this is not a picture the program can open (use PNG, JPEG, WebP, GIF, BMP or HEIC)",
    },
  ],
  // A real sound or video of a container the players cannot play: it is not filed.
  [
    /Unplayable video format (.+)$/,
    (format) => ({
      zh: `${format} 格式的视频在这里播放不了，没有存入素材库：请换成 MP4、MOV、WebM 或 MKV`,
      en: `${format} video cannot be played here and was not added to the asset library: use MP4, MOV, WebM or MKV`,
    }),
  ],
  [
    /Unplayable audio format (.+)$/,
    (format) => ({
      zh: `${format} 格式的音频在这里播放不了，没有存入素材库：请换成 MP3、WAV、M4A、OGG 或 FLAC`,
      en: `${format} audio cannot be played here and was not added to the asset library: use MP3, WAV, M4A, OGG or FLAC`,
    }),
  ],
  [
    /Not a video file/i,
    { zh: "这不是视频文件（可以用 MP4、MOV、WebM 或 MKV）", en: "this is not a video file (use MP4, MOV, WebM or MKV)" },
  ],
  [
    /Not an audio file/i,
    { zh: "这不是音频文件（可以用 MP3、WAV、M4A、OGG 或 FLAC）", en: "this is not a sound file (use MP3, WAV, M4A, OGG or FLAC)" },
  ],
  [
    /Failed to download remote image|Remote image request failed|Failed to read remote image body/i,
    {
      zh: "从这个地址下载不到图片：请检查地址，或先在浏览器里打开看看",
      en: "no picture could be downloaded from this address: check it, or open it in a browser first",
    },
  ],
  // A file the back end was asked to read: gone, past the size it reads, or there but not to be read.
  [
    /Failed to read (local image source|file:\/\/ image source|image file|file|asset file)\b.*(No such file or directory|os error 2\b)/i,
    { zh: "找不到文件", en: "the file cannot be found" },
  ],
  [/^Asset file not found: /, { zh: "素材的文件不在了：它可能已被移走或删除", en: "the asset's file is gone: it may have been moved or deleted" }],
  [/Failed to read .*file is larger than the limit/i, { zh: "文件太大了", en: "the file is too large" }],
  [
    /Failed to read (local image source|file:\/\/ image source|image file|file|asset file)/i,
    { zh: "读不了这个文件", en: "the file cannot be read" },
  ],
  // The clipboard is the display's: without one (or its helper program) a picture cannot be put there.
  [
    /^Failed to write image into clipboard: (no display to hold the clipboard|.*(Can't open display|Failed to connect to a Wayland server))/,
    {
      zh: "程序所在的电脑上没有桌面显示，图片放不进剪贴板：请改用“保存到下载”，或者在图片上点右键复制",
      en: "the computer the program runs on has no desktop display to hold the clipboard: use Save to Downloads, or right-click the picture and copy it",
    },
  ],
  [
    /^Failed to write image into clipboard: cannot start (\S+):/,
    (helper) => ({
      zh: `这台电脑上没有把图片放进剪贴板的程序 ${helper}：请安装它，或者改用“保存到下载”`,
      en: `this computer has no ${helper} to put the picture on the clipboard: install it, or use Save to Downloads`,
    }),
  ],
  [
    /default application|inode\/directory|no (file manager|application) (is )?(available|found)/i,
    {
      zh: "这台电脑上没有能打开文件夹的程序（文件管理器），请自己到这个文件夹里查看",
      en: "this computer has no program to open folders with (a file manager): look in the folder yourself",
    },
  ],
  [
    /folder stayed locked by another save/i,
    { zh: "另一个程序正在保存这个项目：稍等一会儿再保存", en: "another program is saving this project: wait a moment and save again" },
  ],
  [/Failed to parse custom project JSON/, { zh: "项目文件 project.json 已损坏，读不出来", en: "the project file project.json is damaged and cannot be read" }],
  [/database disk image is malformed|file is not a database/i, { zh: "数据文件已损坏，读不出来", en: "the data file is damaged and cannot be read" }],
  ...SYSTEM_REASONS.map(([, pattern, words]): [RegExp, Words] => [pattern, words]),
  [
    /unable to open database file/i,
    { zh: "打不开数据文件：请检查数据文件夹还在、能写入", en: "the data file cannot be opened: check that the data folder exists and can be written" },
  ],
  [/File too large|os error 27\b|Payload Too Large|\b413\b/i, { zh: "文件太大了", en: "the file is too large" }],
  // The opener's word for a file or folder to show or open that is not there (any more).
  [
    /^path does not exist: (.+)$/,
    (path) => ({ zh: `找不到 ${path}：它可能已被移走或删除`, en: `${path} cannot be found: it may have been moved or deleted` }),
  ],
  [
    /No such file or directory|os error 2\b/i,
    { zh: "找不到这个文件或文件夹：它可能已被移走或删除", en: "the file or folder cannot be found: it may have been moved or deleted" },
  ],
  [/database is locked|SQLITE_BUSY/i, { zh: "项目数据库正被另一个程序占用：稍等一会儿再试", en: "another program is using the project database: wait a moment and try again" }],
  [/Too Many Requests|rate limit|\b429\b/i, { zh: "请求太频繁了：请稍等一会儿再试", en: "too many requests: wait a moment and try again" }],
  // What a page's own request to a service says when the connection failed: Chromium's, WebKit's and
  // Firefox's words for it.
  [
    /^(TypeError: )?(Failed to fetch|Load failed|NetworkError when attempting to fetch resource)/i,
    { zh: "和服务的连接断了：请检查网络后再试", en: "the connection to the service was lost: check the network and try again" },
  ],
  // The relay's (or its gateway's) refusal without a body, or with a gateway's bare reason phrase.
  [/^\[(\d{3})\] \(empty body\)$/, (status) => relayStatus(status)],
  [/^\[(50[234])\] (Bad Gateway|Service (Temporarily )?Unavailable|Gateway Time-?out)\s*$/i, (status) => relayStatus(status)],
  // The HTTP client's words for a connection that broke off, from any service.
  [
    /Empty reply from server|Connection reset|Recv failure|Send failure|transfer closed|Server returned nothing/i,
    { zh: "服务没有正常答复（连接中途断了）：请稍后再试", en: "the service did not answer properly (the connection broke off): try again later" },
  ],
  [
    /connection (refused|reset|closed)|could not connect|couldn't connect|failed to connect|timed out|timeout|network|unreachable|resolve host|dns/i,
    { zh: "连不上服务：请检查网络后再试", en: "the service cannot be reached: check the network and try again" },
  ],
  [/\b5\d\d\b.*(HTTP|status)|(HTTP|status)\D{0,3}5\d\d\b/i, { zh: "服务暂时出了问题：请稍后再试", en: "the service has a problem: try again later" }],
];

// Said before a reason no pattern knows, which follows as it came.
const FALLBACK: Words = { zh: "没能完成这一步", en: "this could not be done" };
const FALLBACK_JOIN: Words = { zh: "：", en: ": " };

const CHINESE = /[\u3400-\u9fff]/;
// The names a text carries, whose Chinese is not its wording: a path (up to a space or Chinese punctuation),
// a quoted name, and a file name in front of a colon.
const NAMES = /[^\s“”‘’「」：，。（）]*[/\\][^\s“”‘’「」：，。（）]*|“[^”]*”|‘[^’]*’|「[^」]*」|'[^'\s][^']*'|(?:^|\s)[^\s：，。]+\.[A-Za-z0-9]{1,5}(?=:)/g;
// English words and a colon at the start of a text: our own frame (one or more) around what follows it.
const ENGLISH_FRAME = /^(?:[A-Za-z][\w '(),-]*: )+/;

/**
 * A failure (a rejection, an error or its text) in words a user understands, in `language`. A reason no
 * pattern knows follows a plain sentence as it came.
 */
export function plainError(error: unknown, language: Language = "zh"): string {
  const reason = errorText(error).trim();
  // A web page is never shown, whatever language it is in.
  if (WEB_PAGE.test(reason)) {
    const relay = /^\[(\d{3})\] /.exec(reason);
    return (relay ? relayStatus(relay[1]) : WEB_PAGE_WORDS)[language];
  }
  // Words in Chinese (not only a Chinese name) are the system's own wording for users: they stand, with a
  // system reason in them said in plain words, and an English frame of ours around them goes.
  if (CHINESE.test(reason.replace(NAMES, ""))) {
    const frame = ENGLISH_FRAME.exec(reason);
    if (frame) return plainError(reason.slice(frame[0].length), language);
    let unknown = false;
    const said = reason.replace(OS_REASON, (found) => {
      const known = SYSTEM_REASONS.find(([, pattern]) => pattern.test(found));
      if (known) return known[2][language];
      unknown = true;
      return otherSystemWords(OS_CODE.exec(found)?.[1] ?? "")[language];
    });
    if (unknown) console.warn(reason);
    return said;
  }
  for (const [pattern, words] of PLAIN_WORDS) {
    const found = pattern.exec(reason);
    if (found) return (typeof words === "function" ? words(...found.slice(1)) : words)[language];
  }
  const system = OS_CODE.exec(reason);
  if (system) {
    console.warn(reason);
    return otherSystemWords(system[1])[language];
  }
  return reason ? `${FALLBACK[language]}${FALLBACK_JOIN[language]}${reason}` : FALLBACK[language];
}

/** Which of the system's reasons a user can act on a failure names, if any (a full disk before an I/O error). */
export function systemReason(error: unknown): SystemReason | null {
  const reason = errorText(error);
  return SYSTEM_REASONS.find(([, pattern]) => pattern.test(reason))?.[0] ?? null;
}

const DETAIL: Words = { zh: "详情", en: "Detail" };

/**
 * As plainError, with a library's own reason on a line of its own beneath the plain words when the failure
 * carries one as `detail` (for support to read; it is never the only thing said).
 */
export function plainErrorWithDetail(error: unknown, language: Language = "zh"): string {
  const words = plainError(error, language);
  const detail = error instanceof Error && "detail" in error && typeof error.detail === "string" ? error.detail.trim() : "";
  return detail ? `${words}\n${DETAIL[language]}${FALLBACK_JOIN[language]}${detail}` : words;
}
