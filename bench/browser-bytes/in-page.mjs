// What the bytes benchmark runs inside a page (handed to page.evaluate, so each function stands alone).

/**
 * Makes a JPEG photo of about `target` bytes (a noisy picture, which JPEG cannot shrink much) and keeps it
 * in the page as a file to choose; answers its size.
 */
export async function photoOfSize(target) {
  const QUALITY = 0.92;
  const noisy = (width, height) => {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d");
    const image = context.createImageData(width, height);
    let seed = 12345;
    for (let i = 0; i < image.data.length; i += 4) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      image.data[i] = (i >> 4) & 0xff;
      image.data[i + 1] = seed >>> 24;
      image.data[i + 2] = (seed >>> 16) & 0xff;
      image.data[i + 3] = 255;
    }
    context.putImageData(image, 0, 0);
    return canvas.convertToBlob({ type: "image/jpeg", quality: QUALITY });
  };
  // What a pixel costs in a small sample sets the size of the photo.
  const sample = await noisy(256, 256);
  const width = Math.round(Math.sqrt(((target / sample.size) * 256 * 256 * 3) / 2));
  const photo = await noisy(width, Math.round((width * 2) / 3));
  window.__benchFiles = { ...window.__benchFiles, photo: new File([photo], "photo.jpg", { type: "image/jpeg" }) };
  return photo.size;
}

/** Keeps a video file of `size` bytes (random bytes: only filed, never played) in the page to choose. */
export function videoOfSize(size) {
  const bytes = new Uint8Array(size);
  for (let at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(size, at + 65536)));
  // It opens as an MP4 does (its "ftyp" box): the page takes a video only when its first bytes open as one.
  bytes.set([0, 0, 0, 24, ...new TextEncoder().encode("ftypisom"), 0, 0, 2, 0, ...new TextEncoder().encode("isommp41")]);
  window.__benchFiles = { ...window.__benchFiles, video: new File([bytes], "take.mp4", { type: "video/mp4" }) };
  return size;
}

/**
 * Milliseconds from choosing the kept file `name` on the file input of the last node of `nodeType` until
 * `shownSelector` inside that node matches (by `shown(element)` when given).
 */
export async function chooseUntilShown([nodeType, name, shownSelector, shownImage]) {
  const node = [...document.querySelectorAll(`[data-node-type="${nodeType}"]`)].pop();
  const input = node.querySelector('input[type="file"]');
  const chosen = new DataTransfer();
  chosen.items.add(window.__benchFiles[name]);
  input.files = chosen.files;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const started = performance.now();
  input.dispatchEvent(new Event("change", { bubbles: true }));
  for (;;) {
    await frame();
    const shown = node.querySelector(shownSelector);
    if (shown && (!shownImage || (shown.complete && shown.naturalWidth > 0))) break;
    const error = node.querySelector('[role="alert"]');
    if (error) throw new Error(`${nodeType}: ${error.textContent}`);
    if (performance.now() - started > 300_000) throw new Error(`${nodeType}: nothing shown after 300 s`);
  }
  return performance.now() - started;
}

/**
 * Milliseconds the kept photo takes to reach the back end as the upload node hands it on
 * (prepare_node_image_binary) with its bytes as a JSON list of numbers, the road it took before bytes
 * travelled as bytes, until its preview is drawn.
 */
export async function photoAsNumbers(projectId) {
  const started = performance.now();
  const bytes = Array.from(new Uint8Array(await window.__benchFiles.photo.arrayBuffer()));
  const prepared = await window.__TARNIS_INTERNALS__.invoke("prepare_node_image_binary", {
    bytes,
    extension: "jpg",
    maxPreviewDimension: 512,
    projectRoot: null,
    projectId,
  });
  const preview = new Image();
  preview.src = window.__TARNIS__.core.convertFileSrc(prepared.previewImagePath);
  await preview.decode();
  return performance.now() - started;
}
