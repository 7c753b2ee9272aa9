// The kit in the front-end build: `vite build` writes every kit file into dist/ (embedded like the pages'
// own files), and the development server serves them from memory.

import type { Plugin } from "vite";
import { KIT_FOLDER } from "../src/desks/stage/kit-manifest";
import { buildKit, type Kit } from "./build";

export function modelKit(): Plugin {
  let kit: Promise<Kit> | null = null;
  const once = () => (kit ??= buildKit());
  return {
    name: "tarnis-model-kit",
    async generateBundle() {
      for (const [path, source] of (await once()).files) {
        this.emitFile({ type: "asset", fileName: `${KIT_FOLDER}/${path}`, source });
      }
    },
    configureServer(server) {
      server.middlewares.use(async (request, response, next) => {
        const prefix = `/${KIT_FOLDER}/`;
        const path = request.url?.split("?")[0] ?? "";
        if (!path.startsWith(prefix)) return next();
        const bytes = (await once()).files.get(decodeURIComponent(path.slice(prefix.length)));
        if (!bytes) return next();
        response.setHeader("Content-Type", path.endsWith(".json") ? "application/json" : "application/octet-stream");
        response.end(bytes);
      });
    },
  };
}
