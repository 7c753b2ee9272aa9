// The start that the benchmarks driving the program's pages through the e2e helpers share: the build
// folder named first on their command line (BUILD_DIR, default build-bench) and the smoke pass, the e2e
// helpers loaded for that folder, and the back end they time: the fake relay and tarnis-headless pointed
// at it, serving frontend/dist (built beforehand).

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
