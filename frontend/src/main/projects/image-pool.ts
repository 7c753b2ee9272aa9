// Pictures a project keeps once in its image pool (`imagePool` of its saved history) and names from its
// nodes and undo steps as "__img_ref__:N". The canvas shows and uses the pool's pictures; the project keeps
// the references: a value is written back as its reference as long as it is still that reference's picture.

import type { Node } from "@xyflow/react";

export const POOL_REF_PREFIX = "__img_ref__:";

/** The pictures of a pool as stored: its text entries, which an index counts alone. */
export const poolPictures = (pool: readonly unknown[]): string[] => pool.filter((entry): entry is string => typeof entry === "string");

/** The pool index a value names: the prefix, an optional "+", then decimal digits; null for anything else. */
export function poolIndex(value: unknown): number | null {
  if (typeof value !== "string" || !value.startsWith(POOL_REF_PREFIX)) return null;
  const digits = value.slice(POOL_REF_PREFIX.length).replace(/^\+/, "");
  return /^[0-9]+$/.test(digits) ? Number(digits) : null;
}

/** True for a value that is meant as a pool reference, whether or not the pool holds it. */
export const looksLikePoolRef = (value: unknown): value is string =>
  typeof value === "string" && value.startsWith(POOL_REF_PREFIX);

/** The pool's picture for a reference it holds; any other value, an unheld reference included, unchanged. */
export function resolvePoolRef<T>(value: T, pool: readonly string[]): T | string {
  const index = poolIndex(value);
  return index !== null && index < pool.length ? pool[index] : value;
}

type Data = Record<string, unknown>;
const IMAGE_KEYS = ["imageUrl", "previewImageUrl"] as const;
const isObject = (value: unknown): value is Data => !!value && typeof value === "object" && !Array.isArray(value);

/** The node's data with `map` applied to its image values (its own and its frames'); the same object when nothing changes. */
function mapImages(data: Data, map: (value: unknown, path: string) => unknown): Data {
  let next: Data | null = null;
  const set = (key: string, value: unknown) => {
    next ??= { ...data };
    next[key] = value;
  };
  for (const key of IMAGE_KEYS) {
    if (!(key in data)) continue;
    const mapped = map(data[key], key);
    if (mapped !== data[key]) set(key, mapped);
  }
  if (Array.isArray(data.frames)) {
    let frames: unknown[] | null = null;
    data.frames.forEach((frame, i) => {
      let mapped: unknown = frame;
      if (isObject(frame)) mapped = mapImages(frame, (value, key) => map(value, `frames.${i}.${key}`));
      else if (typeof frame === "string") mapped = map(frame, `frames.${i}`);
      if (mapped !== frame) {
        frames ??= [...(data.frames as unknown[])];
        frames[i] = mapped;
      }
    });
    if (frames) set("frames", frames);
  }
  return next ?? data;
}

/** The pool references a node holds, by where they are. */
function refsOf(node: Node): Map<string, string> {
  const found = new Map<string, string>();
  if (isObject(node.data)) mapImages(node.data, (value, path) => (looksLikePoolRef(value) && found.set(path, value), value));
  return found;
}

/**
 * The nodes as the canvas shows and uses them: every reference the pool holds replaced by its picture. A
 * reference the pool does not hold stays, and is shown as a missing picture. Nodes without references are
 * the same objects.
 */
export function showPoolImages(nodes: Node[], pool: readonly string[]): Node[] {
  if (pool.length === 0) return nodes;
  let changed = false;
  const shown = nodes.map((node) => {
    if (!isObject(node.data)) return node;
    const data = mapImages(node.data, (value) => resolvePoolRef(value, pool));
    if (data === node.data) return node;
    changed = true;
    return { ...node, data };
  });
  return changed ? shown : nodes;
}

/**
 * The canvas's nodes as the project keeps them: where the node of the same id held a reference and the
 * canvas still has that reference's picture (or the reference itself), the reference is kept; anything the
 * user changed is kept as changed.
 */
export function keepPoolRefs(next: Node[], kept: Node[], pool: readonly string[]): Node[] {
  const refsById = new Map<string, Map<string, string>>();
  for (const node of kept) {
    const refs = refsOf(node);
    if (refs.size > 0) refsById.set(node.id, refs);
  }
  if (refsById.size === 0) return next;
  return next.map((node) => {
    const refs = refsById.get(node.id);
    if (!refs || !isObject(node.data)) return node;
    const data = mapImages(node.data, (value, path) => {
      const ref = refs.get(path);
      return ref !== undefined && (value === ref || value === resolvePoolRef(ref, pool)) ? ref : value;
    });
    return data === node.data ? node : { ...node, data };
  });
}
