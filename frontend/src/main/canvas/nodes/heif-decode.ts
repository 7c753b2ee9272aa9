// HEIF decoding with libheif compiled to WebAssembly. The decoder (about 2 MB) is loaded the first time a
// HEIF photo arrives, not with the page.

export interface DecodedImage {
  width: number;
  height: number;
  /** RGBA, 4 bytes a pixel, rows from the top. */
  data: Uint8ClampedArray;
}

interface HeifImage {
  get_width(): number;
  get_height(): number;
  display(target: DecodedImage, done: (result: DecodedImage | null) => void): void;
  free?(): void;
}

interface LibHeif {
  HeifDecoder: new () => { decode(bytes: Uint8Array): HeifImage[] };
}

let library: Promise<LibHeif> | null = null;

function loadLibrary(): Promise<LibHeif> {
  library ??= import("libheif-js/libheif-wasm/libheif-bundle.mjs").then(
    ({ default: create }) =>
      new Promise<LibHeif>((resolve) => {
        // The runtime may finish starting before the factory returns (no module to hand on yet) or after.
        let started = false;
        let module: LibHeif | null = null;
        module = create({
          onRuntimeInitialized: () => {
            started = true;
            if (module) resolve(module);
          },
        }) as LibHeif;
        if (started) resolve(module);
      }),
  );
  return library;
}

/** The first (primary) image of a HEIF file; throws when the file holds none or cannot be decoded. */
export async function decodeHeif(bytes: Uint8Array): Promise<DecodedImage> {
  const lib = await loadLibrary();
  const images = new lib.HeifDecoder().decode(bytes);
  const image = images[0];
  if (!image) throw new Error("the HEIF file holds no image");
  try {
    const width = image.get_width();
    const height = image.get_height();
    const target: DecodedImage = { width, height, data: new Uint8ClampedArray(width * height * 4) };
    return await new Promise<DecodedImage>((resolve, reject) =>
      image.display(target, (result) => (result ? resolve(result) : reject(new Error("HEIF decoding failed")))),
    );
  } finally {
    for (const each of images) each.free?.();
  }
}
