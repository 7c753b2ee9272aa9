// Builds the whole kit in memory: every model's GLB file, the two mannequins, the few CC0 sky
// environments, and the manifest that lists them. The build writes the files among the pages' own.

import { NodeIO } from "@gltf-transform/core";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { KIT_MANIFEST, type KitManifest, type KitModel } from "../src/desks/stage/kit-manifest";
import { MANNEQUINS, writeMannequin } from "./mannequin";
import { BUILDING } from "./models/building";
import type { KitEntry } from "./models/entry";
import { FURNITURE } from "./models/furniture";
import { LAMPS_AND_VEHICLES } from "./models/lamps-vehicles";
import { NATURE_AND_PROPS } from "./models/nature-props";
import { writeModel } from "./writer";

export const KIT_ENTRIES: readonly KitEntry[] = [...FURNITURE, ...BUILDING, ...LAMPS_AND_VEHICLES, ...NATURE_AND_PROPS];

/** Our sky names and the CC0 HDR environments (Poly Haven, via @pmndrs/assets) that stand for them. */
// (The package's own "sunset" is a city square; its golden-hour field reads as a sunset over an open set.)
export const SKY_SOURCES: Record<string, string> = { day: "sky", sunset: "sunrise", night: "night", studio: "studio" };

export interface Kit {
  manifest: KitManifest;
  /** Paths within the kit's folder and their bytes. */
  files: Map<string, Uint8Array>;
}

/** The EXR bytes of one of the package's environments (it ships them as base64 in a module). */
async function skyBytes(source: string): Promise<Uint8Array> {
  const require = createRequire(import.meta.url);
  const path = require.resolve(`@pmndrs/assets/hdri/${source}.exr.js`);
  const text = await readFile(path, "utf8");
  const base64 = /base64,([A-Za-z0-9+/=]+)/.exec(text)?.[1];
  if (!base64) throw new Error(`no EXR data in ${path}`);
  return new Uint8Array(Buffer.from(base64, "base64"));
}

export async function buildKit(): Promise<Kit> {
  const io = new NodeIO();
  const files = new Map<string, Uint8Array>();
  const models: KitModel[] = [];
  for (const item of KIT_ENTRIES) {
    const built = writeModel(item.id, item.build());
    const file = `models/${item.id}.glb`;
    files.set(file, await io.writeBinary(built.document));
    models.push({ id: item.id, category: item.category, name: item.name, file, bounds: built.bounds, parts: built.parts });
  }
  for (const mannequin of MANNEQUINS) {
    const built = writeMannequin(mannequin.id, mannequin.build);
    const file = `models/${mannequin.id}.glb`;
    files.set(file, await io.writeBinary(built.document));
    models.push({
      id: mannequin.id,
      category: "mannequins",
      name: mannequin.name,
      file,
      bounds: built.bounds,
      parts: built.parts,
      bones: built.bones,
      clips: built.clips,
    });
  }
  const skies: Record<string, string> = {};
  for (const [sky, source] of Object.entries(SKY_SOURCES)) {
    skies[sky] = `skies/${sky}.exr`;
    files.set(skies[sky], await skyBytes(source));
  }
  const manifest: KitManifest = { version: 1, models, skies };
  files.set(KIT_MANIFEST, new TextEncoder().encode(JSON.stringify(manifest, null, 1)));
  return { manifest, files };
}
