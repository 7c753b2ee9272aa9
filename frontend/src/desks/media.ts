// What the desks' media share: MP4 types and the names of the 3D desk's captures.

/** Whether a file type is MP4, whatever codecs it names. */
export function isMp4Type(type: string): boolean {
  return type.split(";")[0].trim().toLowerCase() === "video/mp4";
}

export const CAPTURE_PREFIX = "director-capture-";

/**
 * The asset names of a listing of the project captures are filed in, one asset a line after its id:
 * "  [project/id] name (type)".
 */
export function assetNamesOfListing(listing: string): string[] {
  const names: string[] = [];
  for (const line of listing.split("\n")) {
    const found = /^ {2}\[[^\]]*\] (.*) \([^()]*\)$/.exec(line);
    if (found) names.push(found[1]);
  }
  return names;
}

/** The number of a capture's asset name ("director-capture-12" → 12); null for any other name. */
export function captureNumberOf(name: string, prefix = CAPTURE_PREFIX): number | null {
  if (!name.startsWith(prefix)) return null;
  const digits = name.slice(prefix.length).replace(/\.png$/i, "");
  return /^\d{1,9}$/.test(digits) ? Number(digits) : null;
}

/**
 * Names the 3D desk's captures so that they continue from the captures the project holds already (read
 * by `existingNames` before each one), never repeating one: not after a reload, not while a capture of
 * this page is not listed yet, and not for captures taken at once. A listing that fails leaves the page
 * counting on from its own last.
 */
export function captureNamer(existingNames: () => Promise<readonly string[]>, prefix = CAPTURE_PREFIX) {
  let last = 0;
  return async () => {
    try {
      for (const name of await existingNames()) last = Math.max(last, captureNumberOf(name, prefix) ?? 0);
    } catch (error) {
      console.warn("the project's assets could not be read for the capture's name:", error);
    }
    last += 1;
    return `${prefix}${last}.png`;
  };
}
