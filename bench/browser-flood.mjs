#!/usr/bin/env node
// A keyed client floods browser mode with large replies while another is served: the first posts
// read_text_file calls of a 16 MiB file from eight loops, each with an event stream of its own that it
// reads, as fast as the bridge takes them (a refused call is posted again), for 30 s; the second posts a
// call of a small file every 200 ms on its own stream, from a thread of its own, and times each until its
// reply. Samples the resident
// memory of tarnis-headless meanwhile. Prints one JSON line: the resident memory idle and at its peak, the
// replies and bytes the flood got, and the second client's latencies.
// Usage: node bench/browser-flood.mjs BUILD_DIR [--smoke]   (BUILD_DIR holds tarnis-headless and fake-relay;
//        a figure that means something needs a build without sanitizers)

import { readFileSync, writeFileSync } from "node:fs";
import { Agent, request as httpRequest } from "node:http";
import { join } from "node:path";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { e2e, smoke, startBackEnd } from "./e2e-run.mjs";

const FILE_BYTES = smoke ? 1 << 20 : 16 << 20;
const LOOPS = Number(process.env.TARNIS_FLOOD_LOOPS ?? 8);  // 0: the second client alone, for a baseline
const FLOOD_MS = smoke ? 3_000 : 30_000;
const SECOND_EVERY_MS = 200;

let target;
let cookie = "";
const agent = new Agent({ keepAlive: true, maxSockets: 64 });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function residentMiB() {
  const status = readFileSync(`/proc/${headless.child.pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

function send(path, { method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const sent = httpRequest(
      { host: "127.0.0.1", port: target.port, path, method, agent, headers: { Host: target.host, Cookie: cookie, ...headers } },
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

// An event stream of its own: resolves once it has named itself; then the head line of each reply message
// goes to `onReply` with the start of the reply's text, and the bytes read to `onBytes`. Reply texts are
// searched as bytes, never kept.
const HEAD = Buffer.from('data: {"call":"');
const HEAD_END = Buffer.from('}\ndata: ');

function openStream(onReply, onBytes) {
  return new Promise((resolve, reject) => {
    const unnamed = setTimeout(() => reject(new Error("an event stream not named within 60 s")), 60_000);
    const sent = httpRequest(
      { host: "127.0.0.1", port: target.port, path: "/__tarnis__/events?scope=browser", agent: false, headers: { Host: target.host, Cookie: cookie } },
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

function post(streamId, call, path) {
  return send("/__tarnis__/invoke", {
    method: "POST",
    headers: { "Content-Type": "application/json", "Tarnis-Window": "main", "Tarnis-Webview": "main", "Tarnis-Reply-Stream": streamId, "Tarnis-Call": call },
    body: JSON.stringify({ cmd: "read_text_file", payload: { path } }),
  });
}

// The second client, on a thread of its own so that reading the flood never delays its timing.
if (!isMainThread) {
  target = new URL(workerData.url);
  cookie = workerData.cookie;
  const sentAt = new Map();
  const latencies = [];
  const failures = [];
  const stream = await openStream((call, outcome, text) => {
    if (!sentAt.has(call)) return;
    latencies.push(performance.now() - sentAt.get(call));
    if (outcome !== "resolve") failures.push(text.slice(0, 120));
    sentAt.delete(call);
  });
  const started = performance.now();
  for (let n = 0; performance.now() - started < workerData.ms; ++n) {
    sentAt.set(`s${n}`, performance.now());
    const { status } = await post(stream.id, `s${n}`, workerData.file);
    if (status !== 202) failures.push(`posted: ${status}`);
    await sleep(SECOND_EVERY_MS);
  }
  await sleep(1500);
  parentPort.postMessage({ latencies, failures, unanswered: sentAt.size });
  process.exit(0);
}

const folders = e2e.freshFolders();
const bigFile = join(folders.root, "big.txt");
const smallFile = join(folders.root, "small.txt");
writeFileSync(bigFile, "x".repeat(FILE_BYTES));
writeFileSync(smallFile, "small file\n".repeat(100));

const { relay, headless } = await startBackEnd(folders);
const results = { fileBytes: FILE_BYTES, loops: LOOPS, floodMs: FLOOD_MS };
target = new URL(headless.url);

try {
  const swapped = await send(`/?tarnis-key=${headless.key}`);
  cookie = String(swapped.headers["set-cookie"]).split(";")[0];
  await sleep(1000);
  results.idleRssMiB = residentMiB();

  let stop = false;
  let peak = results.idleRssMiB;
  const sampler = (async () => {
    while (!stop) {
      peak = Math.max(peak, residentMiB());
      await sleep(50);
    }
  })();

  const flood = { posted: 0, busy: 0, resolved: 0, rejected: 0, bytes: 0, errors: new Set() };
  const loops = [];
  for (let loop = 0; loop < LOOPS; ++loop) {
    const stream = await openStream(
      (_call, outcome, text) => {
        if (outcome === "resolve") flood.resolved += 1;
        else {
          flood.rejected += 1;
          flood.errors.add(text.slice(0, 140));
        }
      },
      (bytes) => (flood.bytes += bytes),
    );
    loops.push(
      (async () => {
        for (let n = 0; !stop; ++n) {
          const { status } = await post(stream.id, `f${loop}x${n}`, bigFile);
          if (status === 202) flood.posted += 1;
          else {
            flood.busy += 1;
            await sleep(5);
          }
        }
      })(),
    );
  }

  // The second client, once the flood runs.
  await sleep(Math.min(2000, FLOOD_MS / 3));
  const second = await new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), {
      argv: process.argv.slice(2),
      workerData: { url: headless.url, cookie, file: smallFile, ms: FLOOD_MS - 2000 },
    });
    worker.on("message", resolve);
    worker.on("error", reject);
    worker.on("exit", (code) => reject(new Error(`the second client ended (${code}) without its figures`)));
  });
  const latencies = second.latencies;
  stop = true;
  await Promise.all(loops);
  await sampler;

  latencies.sort((a, b) => a - b);
  Object.assign(results, {
    peakRssMiB: Math.round(peak),
    peakOverIdleMiB: Math.round(peak - results.idleRssMiB),
    floodPosted: flood.posted,
    floodRefusedBusy: flood.busy,
    floodResolved: flood.resolved,
    floodRejected: flood.rejected,
    floodRejections: [...flood.errors],
    floodMiB: Math.round(flood.bytes / (1 << 20)),
    secondCalls: latencies.length,
    secondUnanswered: second.unanswered,
    secondFailures: second.failures,
    secondP50Ms: Math.round(latencies[Math.floor(latencies.length / 2)] ?? NaN),
    secondMaxMs: Math.round(latencies.at(-1) ?? NaN),
  });
  results.idleRssMiB = Math.round(results.idleRssMiB);
} catch (error) {
  results.error = `${error.stack}\n${headless.stderrTail?.().slice?.(-2000) ?? ""}`;
} finally {
  agent.destroy();
  await headless.stop();
  relay.stop();
}
console.log(JSON.stringify(results));
process.exit(results.error ? 1 : 0);
