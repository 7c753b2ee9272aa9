// The 3D director desk's scene presets in the front-end build: `vite build` writes each preset in the
// desk's packing, with the list the desk reads first, among the pages' own files; the development server
// serves the same from memory.

import type { Plugin } from "vite";
import { PRESET_FOLDER, PRESET_EXTENSION, PRESET_INDEX, packPreset, type PresetIndexEntry } from "../src/desks/director/preset-pack";
import { scenePresets } from "./scene-presets";

export function presetFiles(): Map<string, Uint8Array> {
  const files = new Map<string, Uint8Array>();
  const index: PresetIndexEntry[] = [];
  scenePresets().forEach((preset, i) => {
    const file = `${String(i + 1).padStart(3, "0")}-${preset.id}${PRESET_EXTENSION}`;
    files.set(file, packPreset(preset));
    index.push({ id: preset.id, name: preset.name, file });
  });
  files.set(PRESET_INDEX, new TextEncoder().encode(JSON.stringify(index, null, 1)));
  return files;
}

export function scenePresetFiles(): Plugin {
  let files: Map<string, Uint8Array> | null = null;
  const once = () => (files ??= presetFiles());
  return {
    name: "tarnis-scene-presets",
    generateBundle() {
      for (const [path, source] of once()) this.emitFile({ type: "asset", fileName: `${PRESET_FOLDER}/${path}`, source });
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const prefix = `/${PRESET_FOLDER}/`;
        const path = request.url?.split("?")[0] ?? "";
        const bytes = path.startsWith(prefix) ? once().get(decodeURIComponent(path.slice(prefix.length))) : undefined;
        if (!bytes) return next();
        response.setHeader("Content-Type", path.endsWith(".json") ? "application/json" : "application/octet-stream");
        response.end(bytes);
      });
    },
  };
}
