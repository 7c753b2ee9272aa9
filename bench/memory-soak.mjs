#!/usr/bin/env node
// A long day's use in browser mode, for the program's resident memory: four loops, each round a project
// save with a graph of 1-3 MB, a read_text_file call of a 5-15 MB file and an image generated against the
// fake relay and made into a node's picture, all posted through the bridge with their replies on event
// streams of their own, as the pages do; then the program is left idle. Samples the resident memory of
// tarnis-headless every second. Prints one JSON line: resident memory at the start, at its peak, the lowest
// and highest of each fifth of the loop, at its end and after the idle, with the rounds done.
// Usage: node bench/memory-soak.mjs BUILD_DIR [--smoke] [--minutes M] [--idle-seconds S]
//        (5 minutes and 60 s by default, 5 s and 2 s in the smoke pass; a figure that means something
//        needs a build without sanitizers)

import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { BridgeClient } from "./bridge-client.mjs";
import { e2e, option, smoke, startBackEnd } from "./e2e-run.mjs";

const LOOP_MS = Number(option("--minutes") ?? (smoke ? 5 / 60 : 5)) * 60_000;
const IDLE_MS = Number(option("--idle-seconds") ?? (smoke ? 2 : 60)) * 1000;
const LOOPS = 4;
const FILE_MIB = smoke ? [1, 2] : [5, 8, 11, 15];
const GRAPH_MIB = smoke ? [0.1] : [1, 2, 3];
const REPLY_MS = 120_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const folders = e2e.freshFolders();
const files = FILE_MIB.map((mib) => {
  const path = join(folders.root, `text-${mib}.txt`);
  writeFileSync(path, "一段台词，写在剧本里。\n".repeat(Math.ceil((mib << 20) / 34)));
  return path;
});

const { relay, headless } = await startBackEnd(folders);
const client = new BridgeClient(headless.url);
const results = { loops: LOOPS, loopMinutes: LOOP_MS / 60_000, idleSeconds: IDLE_MS / 1000, fileMiB: FILE_MIB };

function residentMiB() {
  const status = readFileSync(`/proc/${headless.child.pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

// A caller of its own: its own event stream, and each call awaited until its reply, which fails the run
// when it is refused or does not come.
async function caller(name) {
  const waiting = new Map();
  const stream = await client.openStream((call, outcome, text) => {
    const settle = waiting.get(call);
    waiting.delete(call);
    settle?.(outcome === "resolve" ? null : text.slice(0, 200));
  });
  let count = 0;
  return async function invoke(cmd, payload) {
    for (;;) {
      const call = `${name}x${count++}`;
      const reply = new Promise((resolve) => waiting.set(call, resolve));
      const { status, body } = await client.post(stream.id, call, cmd, payload);
      if (status === 202) {
        let timer;
        const failure = await Promise.race([reply, new Promise((resolve) => (timer = setTimeout(resolve, REPLY_MS, `no reply within ${REPLY_MS} ms`)))]);
        clearTimeout(timer);
        if (failure !== null) throw new Error(`${cmd}: ${failure}`);
        return;
      }
      waiting.delete(call);
      // The bridge asks a stream that holds too many unsent replies to post again later.
      if (status !== 429 && status !== 503) throw new Error(`${cmd} posted: ${status} ${body.slice(0, 200)}`);
      await sleep(20);
    }
  };
}

// A graph of about `mib` MiB, as a canvas of nodes with long texts saves it.
function project(id, mib, round) {
  const text = `第${round}轮的分镜说明，`.repeat(64);
  const nodes = Array.from({ length: Math.ceil((mib * (1 << 20)) / (text.length * 3 + 200)) }, (_, n) => ({
    id: `node-${n}`,
    type: "textNode",
    position: { x: (n % 40) * 320, y: Math.floor(n / 40) * 240 },
    data: { text },
  }));
  const now = Date.now();
  return {
    id, name: `长时间使用 ${id}`, createdAt: now, updatedAt: now, nodeCount: nodes.length, rootPath: null, category: null,
    scriptProjectName: null, scriptProjectDir: null, comicProjectName: null, comicProjectDir: null,
    nodesJson: JSON.stringify(nodes), edgesJson: "[]", viewportJson: JSON.stringify({ x: 0, y: 0, zoom: 1 }),
    historyJson: JSON.stringify({ past: [], future: [], imagePool: [] }),
  };
}

const samples = [];
let sampling = true;
const sampler = (async () => {
  while (sampling) {
    samples.push({ at: performance.now(), mib: residentMiB() });
    await sleep(1000);
  }
})();

try {
  await client.swapKey(headless.key);
  const signIn = await caller("login");
  await signIn("login", { username: "demo", password: "demo" });
  await sleep(2000);
  results.startMiB = Math.round(residentMiB());

  const rounds = [];
  const loopStart = performance.now();
  const loopEnd = loopStart + LOOP_MS;
  await Promise.all(
    Array.from({ length: LOOPS }, async (_, loop) => {
      const invoke = await caller(`l${loop}`);
      const projectId = `soak-${loop}`;
      for (let round = 0; performance.now() < loopEnd; ++round) {
        await invoke("upsert_project_record", { record: project(projectId, GRAPH_MIB[round % GRAPH_MIB.length], round) });
        await invoke("read_text_file", { path: files[(round + loop) % files.length] });
        await invoke("generate_image", { request: { prompt: `雨夜的渡口，第${round}轮`, model: "", size: "", aspect_ratio: "16:9" } });
        await invoke("prepare_node_image_source", { source: `${relay.url}/media/image-1.png`, maxPreviewDimension: 512, projectRoot: null, projectId });
        rounds[loop] = round + 1;
      }
    }),
  );
  const loopSamples = samples.filter(({ at }) => at >= loopStart);
  results.rounds = rounds.reduce((sum, count) => sum + count, 0);
  results.endMiB = Math.round(residentMiB());
  await sleep(IDLE_MS);
  results.idleMiB = Math.round(residentMiB());
  results.peakMiB = Math.round(Math.max(...samples.map(({ mib }) => mib)));
  // The lowest and highest of each fifth of the loop: memory that levels off stops climbing in the lows.
  const fifth = Math.ceil(loopSamples.length / 5);
  results.fifths = Array.from({ length: 5 }, (_, n) => loopSamples.slice(n * fifth, (n + 1) * fifth).map(({ mib }) => mib))
    .filter((part) => part.length > 0)
    .map((part) => ({ lowMiB: Math.round(Math.min(...part)), highMiB: Math.round(Math.max(...part)) }));
} catch (error) {
  results.error = `${error.stack}\n${headless.stderr.slice(-2000)}`;
} finally {
  sampling = false;
  await sampler;
  client.close();
  await headless.stop();
  relay.stop();
}
console.log(JSON.stringify(results));
process.exit(results.error ? 1 : 0);
