// A small Gaussian-splat scene made in the page, in the plain ".splat" layout (per splat: position and
// scale as three 32-bit floats each, colour and opacity as four bytes, orientation as four bytes): a
// coloured ball, so a page can try the splat renderer without a file of its own.

const BYTES_PER_SPLAT = 32;

/** `count` splats on a ball of `radius` around `centre`, coloured by direction. */
export function sampleSplatBall(count = 4000, radius = 1, centre: [number, number, number] = [0, 1.2, 0]): Uint8Array {
  const bytes = new Uint8Array(count * BYTES_PER_SPLAT);
  const view = new DataView(bytes.buffer);
  // A golden-angle spiral spreads the points evenly over the ball.
  const golden = Math.PI * (3 - Math.sqrt(5));
  for (let i = 0; i < count; i++) {
    const y = 1 - (2 * (i + 0.5)) / count;
    const ring = Math.sqrt(1 - y * y);
    const a = golden * i;
    const direction = [Math.cos(a) * ring, y, Math.sin(a) * ring];
    const at = i * BYTES_PER_SPLAT;
    direction.forEach((d, axis) => view.setFloat32(at + axis * 4, centre[axis] + d * radius, true));
    for (let axis = 0; axis < 3; axis++) view.setFloat32(at + 12 + axis * 4, radius * 0.06, true);
    bytes.set(
      direction.map((d) => Math.round(127.5 + d * 127.5)),
      at + 24,
    );
    bytes[at + 27] = 255;
    // The identity orientation: w = 1 (stored as 255), x = y = z = 0 (stored as 128).
    bytes.set([255, 128, 128, 128], at + 28);
  }
  return bytes;
}
