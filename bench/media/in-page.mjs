// The media benchmark's steps inside the real window's main page (each function stands alone: the agent
// gets its source). A video is played from a local file in one of two ways: from the media server's
// address (convertFileSrc(path, "media")), or as a blob: address of the file's bytes fetched whole first
// (by the asset scheme), which is what a page does when its player cannot read the file's own address.

/** Starts the video of `path` in `mode` ("server" or "blob"); resolves with the times to its first frame. */
export async function startVideo(mode, path) {
  const began = performance.now();
  const core = window.__TARNIS__.core;
  let src;
  let fetchedMs = null;
  if (mode === "server") {
    src = core.convertFileSrc(path, "media");
  } else {
    const response = await fetch(core.convertFileSrc(path));
    if (!response.ok) throw new Error(`fetch ${response.status}`);
    src = URL.createObjectURL(await response.blob());
    fetchedMs = performance.now() - began;
  }
  const video = document.createElement("video");
  video.muted = true;
  video.style.cssText = "position:fixed;left:0;top:0;width:320px;height:180px;z-index:9999";
  document.body.append(video);
  window.__benchVideo = video;
  const framed = new Promise((resolve, reject) => {
    video.addEventListener("error", () => reject(new Error(`media error ${video.error?.code}: ${video.error?.message}`)), { once: true });
    if (video.requestVideoFrameCallback) video.requestVideoFrameCallback(() => resolve());
    else video.addEventListener("playing", () => resolve(), { once: true });
  });
  video.src = src;
  await video.play();
  await framed;
  return { firstFrameMs: performance.now() - began, fetchedMs, duration: video.duration };
}

/** Seeks the started video to one second before its end; resolves with the time until a frame is there. */
export async function seekToEnd() {
  const video = window.__benchVideo;
  video.pause();
  const began = performance.now();
  const seeked = new Promise((resolve) => video.addEventListener("seeked", resolve, { once: true }));
  video.currentTime = Math.max(0, video.duration - 1);
  await seeked;
  while (video.readyState < 2) await new Promise((resolve) => setTimeout(resolve, 20));
  return { seekMs: performance.now() - began, at: video.currentTime };
}

/** Removes the started video (and lets its blob go). */
export async function dropVideo() {
  const video = window.__benchVideo;
  if (!video) return;
  const src = video.src;
  video.pause();
  video.removeAttribute("src");
  video.load();
  video.remove();
  if (src.startsWith("blob:")) URL.revokeObjectURL(src);
  window.__benchVideo = null;
}
