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
import { join } from "node:path";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { BridgeClient } from "./bridge-client.mjs";
import { e2e, smoke, startBackEnd } from "./e2e-run.mjs";

const FILE_BYTES = smoke ? 1 << 20 : 16 << 20;
const LOOPS = Number(process.env.TARNIS_FLOOD_LOOPS ?? 8);  // 0: the second client alone, for a baseline
const FLOOD_MS = smoke ? 3_000 : 30_000;
const SECOND_EVERY_MS = 200;

let client;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function residentMiB() {
  const status = readFileSync(`/proc/${headless.child.pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

const post = (streamId, call, path) => client.post(streamId, call, "read_text_file", { path });

// The second client, on a thread of its own so that reading the flood never delays its timing.
if (!isMainThread) {
  client = new BridgeClient(workerData.url, workerData.cookie);
  const sentAt = new Map();
  const latencies = [];
  const failures = [];
  const stream = await client.openStream((call, outcome, text) => {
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
client = new BridgeClient(headless.url);

try {
  await client.swapKey(headless.key);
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
    const stream = await client.openStream(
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
      workerData: { url: headless.url, cookie: client.cookie, file: smallFile, ms: FLOOD_MS - 2000 },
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
  client.close();
  await headless.stop();
  relay.stop();
}
console.log(JSON.stringify(results));
process.exit(results.error ? 1 : 0);
