// Gaussian splats on a stage, drawn by the splat renderer for three.js together with the meshes (sorted
// with them by depth). The renderer is loaded only by views that show splats, one per view, and asks the
// view to draw again whenever its background sorting has a new order. Its sorting follows the camera it
// last drew through: pictures through another camera of the same splats show them as sorted for the view.

import type { SplatFileType, SplatMesh, SparkRenderer } from "@sparkjsdev/spark";
import { WITH_CONTENT, type Viewport } from "./viewport";

/** The splat files a user can bring, by extension. */
export const SPLAT_EXTENSIONS = [".ply", ".spz", ".splat", ".ksplat"] as const;

type SplatKind = "ply" | "spz" | "splat" | "ksplat";

/** The file type of a splat file's name; anything else is refused with the reason. */
export function splatKindOf(name: string): SplatKind {
  const lower = name.split(/[?#]/)[0].toLowerCase();
  const found = SPLAT_EXTENSIONS.find((extension) => lower.endsWith(extension));
  if (!found) throw new Error(`不支持的高斯泼溅格式：${name}（可用 ${SPLAT_EXTENSIONS.join("、")}）`);
  return found.slice(1) as SplatKind;
}

export const isSplatFile = (name: string) => SPLAT_EXTENSIONS.some((extension) => name.toLowerCase().endsWith(extension));

/**
 * A splat file that does not decode: damaged, or not the format its name says. Users are told in plain
 * words; the renderer's own reason is kept as `detail`, for a line of its own beneath them.
 */
export class UnreadableSplat extends Error {
  readonly detail: string;
  constructor(cause: unknown) {
    super("splat file unreadable", { cause });
    this.name = "UnreadableSplat";
    // One short line: the reason may quote the file.
    this.detail = (cause instanceof Error ? cause.message : String(cause)).replace(/\s+/g, " ").trim().slice(0, 160);
  }
}

type Spark = typeof import("@sparkjsdev/spark");

let spark: Promise<Spark> | null = null;
const loadSpark = () => (spark ??= import("@sparkjsdev/spark"));

export class SplatLayer {
  private disposed = false;

  private constructor(
    private readonly viewport: Viewport,
    private readonly library: Spark,
    readonly renderer: SparkRenderer,
  ) {}

  /** The splat renderer of `viewport`, made once per view. */
  static async attach(viewport: Viewport): Promise<SplatLayer> {
    const library = await loadSpark();
    const renderer = new library.SparkRenderer({ renderer: viewport.renderer, onDirty: () => viewport.invalidate() });
    renderer.name = "splat-renderer";
    // Pictures of other content (thumbnails) leave its sorting for this view as it is.
    renderer.userData[WITH_CONTENT] = true;
    viewport.scene.add(renderer);
    return new SplatLayer(viewport, library, renderer);
  }

  /**
   * Reads a splat file's bytes into a splat object (not yet on the stage). Decoding runs in the
   * renderer's worker; a file that does not decode, or holds no splats, is refused as UnreadableSplat.
   */
  async load(bytes: ArrayBuffer | Uint8Array, fileName: string): Promise<SplatMesh> {
    if (this.disposed) throw new Error("the view is gone");
    const kind = splatKindOf(fileName);
    const fileType = this.library.SplatFileType[kind.toUpperCase() as keyof typeof this.library.SplatFileType] as SplatFileType;
    const mesh = new this.library.SplatMesh({ fileBytes: bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), fileType, fileName });
    try {
      await mesh.initialized;
    } catch (error) {
      mesh.dispose();
      throw new UnreadableSplat(error);
    }
    if (mesh.numSplats === 0) {
      mesh.dispose();
      throw new UnreadableSplat(new Error("no splats in the file"));
    }
    mesh.name = fileName;
    this.viewport.invalidate();
    return mesh;
  }

  /** Takes a splat object off the stage and releases what it holds. */
  discard(mesh: SplatMesh): void {
    this.viewport.discard(mesh);
    mesh.dispose();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.renderer.removeFromParent();
    this.renderer.dispose();
  }
}
