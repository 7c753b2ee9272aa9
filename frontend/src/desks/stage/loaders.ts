// One loader for every model a desk shows: the three.js loader picked by file type (glTF binary or text,
// FBX), each address parsed once and kept, and every placement given its own copy (skinned rigs
// included) with the file's animation clips.

import { LoadingManager, type AnimationClip, type Object3D } from "three";
import { FBXLoader } from "three/addons/loaders/FBXLoader.js";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { clone as cloneSkinned } from "three/addons/utils/SkeletonUtils.js";

export type ModelKind = "gltf" | "fbx";

export interface LoadedModel {
  root: Object3D;
  clips: AnimationClip[];
}

/** The loader for a file name or address, by its extension; anything else is refused with the reason. */
export function modelKindOf(name: string): ModelKind {
  const path = name.split(/[?#]/)[0].toLowerCase();
  if (path.endsWith(".glb") || path.endsWith(".gltf")) return "gltf";
  if (path.endsWith(".fbx")) return "fbx";
  throw new Error(`不支持的模型格式：${name}（可用 .glb、.gltf、.fbx）`);
}

/**
 * A model file that does not read: damaged, or not the format its name says. The loader's reason (which
 * may quote the file's bytes) is only its cause and never shown; users are told in plain words.
 */
export class UnreadableModel extends Error {
  constructor(cause: unknown) {
    super("model file unreadable", { cause });
    this.name = "UnreadableModel";
  }
}

/** Parses one model file's bytes; `baseUrl` resolves the files a text glTF names. */
export async function parseModel(bytes: ArrayBuffer, name: string, baseUrl = "", manager?: LoadingManager): Promise<LoadedModel> {
  const kind = modelKindOf(name);
  try {
    if (kind === "fbx") {
      const root = new FBXLoader(manager).parse(bytes, baseUrl);
      return { root, clips: root.animations };
    }
    const gltf = await new GLTFLoader(manager).parseAsync(bytes, baseUrl);
    return { root: gltf.scene, clips: gltf.animations };
  } catch (error) {
    throw new UnreadableModel(error);
  }
}

const cache = new Map<string, Promise<LoadedModel>>();

async function fetchModel(url: string): Promise<LoadedModel> {
  const reply = await fetch(url);
  if (!reply.ok) throw new Error(`模型读取失败（HTTP ${reply.status}）：${url}`);
  const base = url.slice(0, url.lastIndexOf("/") + 1);
  return parseModel(await reply.arrayBuffer(), url, base);
}

/** A copy of a model of its own; the meshes' geometry and materials stay shared with the cache. */
export function copyModel(model: LoadedModel): LoadedModel {
  const root = cloneSkinned(model.root);
  root.animations = model.clips;
  return { root, clips: model.clips };
}

/** Loads the model at `url` (once per address) and returns a copy for one placement. */
export async function loadModel(url: string): Promise<LoadedModel> {
  let pending = cache.get(url);
  if (!pending) {
    pending = fetchModel(url);
    cache.set(url, pending);
    // A failed address may work later (a file added, the network back): it is not kept.
    pending.catch(() => cache.delete(url));
  }
  return copyModel(await pending);
}

/** Loads a model from the user's file (or stored bytes) under `key`, once per key. */
export async function loadModelBytes(key: string, name: string, bytes: () => Promise<ArrayBuffer>): Promise<LoadedModel> {
  let pending = cache.get(key);
  if (!pending) {
    pending = bytes().then((data) => parseModel(data, name));
    cache.set(key, pending);
    pending.catch(() => cache.delete(key));
  }
  return copyModel(await pending);
}

/** Forgets a cached model (its file was replaced or deleted). */
export function forgetModel(key: string): void {
  cache.delete(key);
}
