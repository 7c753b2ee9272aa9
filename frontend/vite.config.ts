import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { scenePresetFiles } from "./kit/scene-presets-plugin";
import { modelKit } from "./kit/vite-plugin";

// Every page is an entry of its own; their paths are fixed because the program embeds them under
// these exact names and opens windows and frames by them.
export const pages = {
  main: "index.html",
  director: "director.html",
  directorDesk: "director-desk/index.html",
  // The 3D desk's check pages, one capability each.
  directorExtensionVideo: "director-desk/extension-video-smoke.html",
  directorCharacterImport: "director-desk/character-import-smoke.html",
  directorActionRuntime: "director-desk/action-runtime-smoke.html",
  directorPanoramaExport: "director-desk/panorama-export-smoke.html",
  directorExtensionProtocol: "director-desk/extension-protocol-smoke.html",
  directorRouteAction: "director-desk/route-action-smoke.html",
  gaussianSplatExperiment: "director-desk/gaussian-splat-experiment.html",
  sorn: "sorn/index.html",
  sornStoryboard: "sorn/storyboard/index.html",
  sornMotionPlayer: "sorn/motion-player.html",
  previz: "previz/index.html",
  desk6: "desk6/index.html",
  poseStudio: "pose-studio/editor/freepose.html",
  kitGallery: "kit/gallery.html",
};

export default defineConfig({
  root: __dirname,
  base: "/",
  plugins: [react(), tailwindcss(), modelKit(), scenePresetFiles()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // The pages run in our own web view, never in an old browser.
    target: "es2022",
    // The splat renderer is one module of nearly 3 MB (its decoder is compiled in); it loads only where splats show.
    chunkSizeWarningLimit: 3072,
    rollupOptions: {
      input: Object.fromEntries(Object.entries(pages).map(([name, path]) => [name, resolve(__dirname, path)])),
      // three.js (with the add-ons the stage core uses) is one chunk that every desk page shares.
      output: { manualChunks: (id) => (id.includes("/node_modules/three/") ? "three" : undefined) },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "kit/**/*.test.ts"],
    environment: "node",
    // A test's limit only bounds a hang: a whole-megabyte case on two busy cores takes seconds.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // One test file per core: Vitest keeps a core back for itself by default, which on two cores halves
    // the run, while its own work between files is small.
    maxWorkers: availableParallelism(),
  },
});
