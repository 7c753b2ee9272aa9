// What the desks' media share: MP4 types and the names of the 3D desk's captures.

/** Whether a file type is MP4, whatever codecs it names. */
export function isMp4Type(type: string): boolean {
  return type.split(";")[0].trim().toLowerCase() === "video/mp4";
}

/** The 3D desk numbers its camera captures from 1 for the page's life. */
export function captureNamer(prefix = "director-capture-") {
  let next = 1;
  return () => `${prefix}${next++}.png`;
}
