// The start that the benchmarks driving the program's pages through the e2e helpers share: the build
// folder named first on their command line (BUILD_DIR, default build-bench) and the smoke pass, the e2e
// helpers loaded for that folder, and the back end they time: the fake relay and tarnis-headless pointed
// at it, serving frontend/dist (built beforehand).

import { spawnSync } from "node:child_process";
import { statSync } from "node:fs";
import { join, resolve } from "node:path";

const [buildArg, ...flags] = process.argv.slice(2);
export const smoke = flags.includes("--smoke");
// The e2e helpers take the build folder as they load.
process.env.TARNIS_BUILD_DIR = resolve(buildArg ?? "build-bench") + "/";
export const root = new URL("..", import.meta.url).pathname;
export const frontend = join(root, "frontend");
export const e2e = await import(join(frontend, "e2e/programs.mjs"));

/** The fake relay in `folders` and tarnis-headless pointed at it, run with `env` (the folders' by default). */
export async function startBackEnd(folders, env = folders.env) {
  const relay = await e2e.startFakeRelay(folders.env);
  const headless = await e2e.Headless.start(env, ["--relay-url", relay.url, "--front-end", join(frontend, "dist")]);
  return { relay, headless };
}

/** The value after `name` on the command line, if given. */
export function option(name) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : undefined;
}

/**
 * An H.264 MP4 of about `megabytes` at `path`: 640x360 noise at 40 Mbit/s, about 4.8 MB a second of video as
 * x264 keeps it. Its moov comes at the end, as many cameras write it, unless `faststart`. Returns its size.
 */
export function makeNoiseVideo(path, megabytes, { faststart = false } = {}) {
  const frames = Math.ceil((megabytes / 4.8) * 30);
  const mux = faststart ? "mp4mux faststart=true" : "mp4mux";
  const pipeline = `videotestsrc pattern=snow num-buffers=${frames} ! video/x-raw,width=640,height=360,framerate=30/1 ! x264enc speed-preset=ultrafast bitrate=40000 key-int-max=60 ! h264parse ! ${mux} ! filesink location=${path}`;
  const run = spawnSync("gst-launch-1.0", ["-q", ...pipeline.split(" ")], { encoding: "utf8", timeout: 30 * 60_000 });
  if (run.status !== 0) throw new Error(`gst-launch-1.0: ${run.stderr}`);
  return statSync(path).size;
}
