// A plain client of browser mode's bridge for the benchmarks that load it without a browser: requests to
// 127.0.0.1 with the bridge's host name, the key swapped for its cookie, event streams of their own that
// carry the replies, and calls posted on them.

import { Agent, request as httpRequest } from "node:http";

const HEAD = Buffer.from('data: {"call":"');
const HEAD_END = Buffer.from('}\ndata: ');

export class BridgeClient {
  /** `url`: the bridge's origin; `cookie`: the key's cookie when another client already swapped it. */
  constructor(url, cookie = "") {
    this.target = new URL(url);
    this.cookie = cookie;
    this.agent = new Agent({ keepAlive: true, maxSockets: 64 });
  }

  /** Loads the start page with `key`, keeping the cookie its answer sets. */
  async swapKey(key) {
    const swapped = await this.send(`/?tarnis-key=${key}`);
    this.cookie = String(swapped.headers["set-cookie"]).split(";")[0];
  }

  send(path, { method = "GET", headers = {}, body } = {}) {
    return new Promise((resolve, reject) => {
      const { port, host } = this.target;
      const sent = httpRequest(
        { host: "127.0.0.1", port, path, method, agent: this.agent, headers: { Host: host, Cookie: this.cookie, ...headers } },
        (response) => {
          const chunks = [];
          response.on("data", (chunk) => chunks.push(chunk));
          response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString() }));
        },
      );
      // A request the bridge leaves unanswered fails the run, naming it, rather than holding it for good.
      sent.setTimeout(60_000, () => sent.destroy(new Error(`${method} ${path}: nothing for 60 s`)));
      sent.on("error", reject);
      sent.end(body);
    });
  }

  /**
   * An event stream of its own: resolves once it has named itself; then the head line of each reply message
   * goes to `onReply` with the start of the reply's text, and the bytes read to `onBytes`. Reply texts are
   * searched as bytes, never kept.
   */
  openStream(onReply, onBytes) {
    return new Promise((resolve, reject) => {
      const unnamed = setTimeout(() => reject(new Error("an event stream not named within 60 s")), 60_000);
      const { port, host } = this.target;
      const sent = httpRequest(
        { host: "127.0.0.1", port, path: "/__tarnis__/events?scope=browser", agent: false, headers: { Host: host, Cookie: this.cookie } },
        (response) => {
          const stream = { response, id: "" };
          let carry = null;
          response.on("data", (chunk) => {
            onBytes?.(chunk.length);
            const bytes = carry ? Buffer.concat([carry, chunk]) : chunk;
            carry = null;
            if (!stream.id) {
              const named = /"id":"([0-9a-f]+)"/.exec(bytes.toString("latin1", 0, Math.min(bytes.length, 4096)));
              if (named) {
                stream.id = named[1];
                clearTimeout(unnamed);
                resolve(stream);
              }
            }
            for (let at = 0; ; ) {
              const head = bytes.indexOf(HEAD, at);
              if (head === -1) {
                carry = Buffer.from(bytes.subarray(Math.max(at, bytes.length - HEAD.length)));
                break;
              }
              const end = bytes.indexOf(HEAD_END, head);
              if (end === -1) {
                carry = Buffer.from(bytes.subarray(head));
                break;
              }
              const { call, outcome } = JSON.parse(bytes.toString("latin1", head + 6, end + 1));
              onReply(call, outcome, bytes.toString("utf8", end + HEAD_END.length, Math.min(bytes.length, end + HEAD_END.length + 160)));
              at = end + HEAD_END.length;
            }
          });
          response.on("error", () => {});
        },
      );
      sent.on("error", (error) => (clearTimeout(unnamed), reject(error)));
      sent.end();
    });
  }

  /** Posts `cmd` with `payload` as the main window's call named `call`, its reply to go on `streamId`. */
  post(streamId, call, cmd, payload) {
    return this.send("/__tarnis__/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json", "Tarnis-Window": "main", "Tarnis-Webview": "main", "Tarnis-Reply-Stream": streamId, "Tarnis-Call": call },
      body: JSON.stringify({ cmd, payload }),
    });
  }

  close() {
    this.agent.destroy();
  }
}
