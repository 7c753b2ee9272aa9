// The diagnostic report of 设置 → 关于: what a user copies or saves for whoever helps them: the program's
// version, the system, how the page runs, the relay address, whether someone is signed in, and the recent
// log. Nothing in it may let its reader act as the user: tokens, keys, passwords and signatures are
// scrubbed wherever they stand, the log included.

import type { RuntimeSystemInfo } from "../../api/shell";

export interface DiagnosticFacts {
  appName: string;
  version: string;
  /** The system as the back end describes it, or why it could not be read. */
  system: RuntimeSystemInfo | string;
  browserMode: boolean;
  relayUrl: string;
  signedIn: boolean;
  log: string;
  at: Date;
}

export const REDACTED = "***";

// Words that name a secret when they are a whole part of a name ("api_key", "sessionId", "X-Tos-Signature",
// but not "keyring"), and names written as one word.
const SECRET_PARTS = new Set(["token", "key", "password", "passwd", "pwd", "secret", "signature", "sign", "sig", "session", "ticket", "auth", "authorization", "cookie", "credential", "credentials"]);
const SECRET_NAMES = new Set(["apikey", "accesskey", "secretkey", "privatekey", "accesstoken", "sessionid", "sessionkey"]);

function namesSecret(name: string): boolean {
  if (SECRET_NAMES.has(name.toLowerCase())) return true;
  const parts = name.replace(/([a-z0-9])([A-Z])/g, "$1 $2").split(/[\s_.-]+/);
  return parts.some((part) => SECRET_PARTS.has(part.toLowerCase()));
}

// `name=value`, `name: value`, `"name": "value"` (the name may be quoted, the value quoted or bare). The name
// starts where a word starts, not inside a module path ("relay::session: …" names no secret).
const NAMED_VALUE = /(?<![A-Za-z0-9_.:-])(["']?)([A-Za-z][A-Za-z0-9_.-]*)\1(\s*[:=]\s*)("(?:[^"\\]|\\.)*"|'[^']*'|[^\s,;&"'}\]]+)/g;

function scrubNamed(text: string): string {
  return text.replace(NAMED_VALUE, (all, quote: string, name: string, between: string, value: string) => {
    // Not a secret's name: its value may still hold one ("url=https://…?token=…").
    if (!namesSecret(name)) return `${quote}${name}${quote}${between}${scrubNamed(value)}`;
    // "Authorization: Bearer …": the scheme stays, its token is scrubbed on its own.
    if (/^(Bearer|Basic)$/i.test(value)) return all;
    const quoted = value.startsWith('"') || value.startsWith("'");
    return `${quote}${name}${quote}${between}${quoted ? `${value[0]}${REDACTED}${value[0]}` : REDACTED}`;
  });
}

const BEARER = /\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+/gi;
// An address's user part, with or without a password: a token may stand there alone.
const URL_USER = /\b([a-z][a-z0-9+.-]*:\/\/)[^\s/?#@]+@/gi;
// A long run of base64 with capitals, small letters and digits mixed: a key or a signature, named or not. A
// path ("/home/…", its parts) is none.
const LONG_SECRET = /(?<![A-Za-z0-9+/])[A-Za-z0-9+/]{40,}={0,2}/g;
const looksLikeKey = (run: string) => !run.startsWith("/") && /[A-Z]/.test(run) && /[a-z]/.test(run) && /[0-9]/.test(run);
const COLOUR = /\x1b\[[0-9;]*m/g; // eslint-disable-line no-control-regex

/** The text with every token, key, password and signature it holds replaced by "***". */
export function scrubSecrets(text: string): string {
  return text
    .replace(COLOUR, "")
    .replace(URL_USER, `$1${REDACTED}@`)
    .replace(BEARER, `$1 ${REDACTED}`)
    .replace(/[^\n]+/g, scrubNamed)
    .replace(LONG_SECRET, (run) => (looksLikeKey(run) ? REDACTED : run));
}

const systemLine = (system: DiagnosticFacts["system"]) =>
  typeof system === "string" ? system : `${system.osName} ${system.osVersion} (build ${system.osBuild})`;

/** The report as plain text, scrubbed as a whole. */
export function diagnosticReport(facts: DiagnosticFacts): string {
  const lines = [
    `${facts.appName} 诊断信息`,
    `生成时间: ${facts.at.toISOString()}`,
    `程序版本: ${facts.version}`,
    `系统: ${systemLine(facts.system)}`,
    `运行方式: ${facts.browserMode ? "浏览器模式" : "桌面程序"}`,
    `中转地址: ${facts.relayUrl}`,
    `登录状态: ${facts.signedIn ? "已登录" : "未登录"}`,
    "",
    "----- 最近日志 -----",
    facts.log.trimEnd(),
    "",
  ];
  return scrubSecrets(lines.join("\n"));
}

/** The report's file name: the time it was made, in a form every file system takes. */
export const diagnosticFileName = (at: Date) => `诊断信息-${at.toISOString().replace(/[:.]/g, "-")}.txt`;
