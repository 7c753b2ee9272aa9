// For tests: the workspace on real folders, through the same operations the file-system plug-in offers.

import { mkdir, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import type { WorkspaceFiles } from "./folders";

export const diskFiles: WorkspaceFiles = {
  exists: async (path) => stat(path).then(() => true, () => false),
  mkdirAll: async (path) => void (await mkdir(path, { recursive: true })),
  readDir: async (path) =>
    (await readdir(path, { withFileTypes: true })).map((e) => ({
      name: e.name,
      isDirectory: e.isDirectory(),
      isFile: e.isFile(),
      isSymlink: e.isSymbolicLink(),
    })),
  readTextFile: (path) => readFile(path, "utf8"),
  writeTextFile: (path, data) => writeFile(path, data),
  remove: (path, options = {}) => rm(path, { recursive: !!options.recursive }),
};
