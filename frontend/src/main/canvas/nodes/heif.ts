// HEIF and HEIC photos (what phones take) are decoded in the page; every other image goes to the back end
// as it is. Recognised by the file's own type box, else by its name or type.

const HEIF_BRANDS = new Set(["heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"]);

function boxBrand(head: Uint8Array): string | null {
  if (head.length < 12) return null;
  const type = String.fromCharCode(head[4], head[5], head[6], head[7]);
  if (type !== "ftyp") return null;
  return String.fromCharCode(head[8], head[9], head[10], head[11]);
}

export function isHeif(fileName: string, mimeType: string, head: Uint8Array): boolean {
  const brand = boxBrand(head);
  if (brand !== null) return HEIF_BRANDS.has(brand);
  return /\.(heic|heif)$/i.test(fileName) || /^image\/hei[cf]/i.test(mimeType);
}

/** The extension an uploaded image is stored under: its own, lower-case, else "png". */
export function imageExtension(fileName: string): string {
  const match = /\.([a-z0-9]{1,5})$/i.exec(fileName);
  return match ? match[1].toLowerCase() : "png";
}
