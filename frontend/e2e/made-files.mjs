// Files the tests and benchmarks make for themselves: a binary glTF of one mesh, Gaussian-splat scenes in
// the plain ".splat" layout, and a figure the 3D desk kept where it kept its figures before.

/** A binary glTF of one double-sided triangle mesh: `positions` as x, y, z triples, in a material of `rgba`. */
export function triangleGlb(positions, rgba = [0.9, 0.2, 0.6, 1]) {
  const points = new Float32Array(positions);
  const min = [0, 1, 2].map((axis) => Math.min(...positions.filter((_, i) => i % 3 === axis)));
  const max = [0, 1, 2].map((axis) => Math.max(...positions.filter((_, i) => i % 3 === axis)));
  const json = {
    asset: { version: "2.0" },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0, name: "shape" }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }],
    materials: [{ pbrMetallicRoughness: { baseColorFactor: rgba, metallicFactor: 0, roughnessFactor: 0.8 }, doubleSided: true }],
    accessors: [{ bufferView: 0, componentType: 5126, count: points.length / 3, type: "VEC3", min, max }],
    bufferViews: [{ buffer: 0, byteLength: points.byteLength }],
    buffers: [{ byteLength: points.byteLength }],
  };
  const text = JSON.stringify(json);
  const jsonChunk = Buffer.from(text.padEnd(Math.ceil(text.length / 4) * 4, " "));
  const binChunk = Buffer.from(points.buffer);
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(body.length, 0);
    head.writeUInt32LE(type, 4);
    return Buffer.concat([head, body]);
  };
  const body = Buffer.concat([chunk(0x4e4f534a, jsonChunk), chunk(0x004e4942, binChunk)]);
  const head = Buffer.alloc(12);
  head.writeUInt32LE(0x46546c67, 0);
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(12 + body.length, 8);
  return Buffer.concat([head, body]);
}

/**
 * `count` splats filling a ball of `radius` around `centre` (32 bytes each: position and scale as float
 * triples, colour and opacity bytes, orientation bytes), coloured warm to cool from bottom to top.
 */
export function splatBall(count, radius = 0.5, centre = [0, 0.8, 0]) {
  const bytes = Buffer.alloc(count * 32);
  let seed = 7;
  const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
  for (let i = 0; i < count; i++) {
    const at = i * 32;
    let p;
    do p = [random() * 2 - 1, random() * 2 - 1, random() * 2 - 1];
    while (Math.hypot(...p) > 1);
    p.forEach((v, axis) => bytes.writeFloatLE(centre[axis] + v * radius, at + axis * 4));
    const size = radius * Math.min(0.08, 2 / Math.cbrt(count));
    for (let axis = 0; axis < 3; axis++) bytes.writeFloatLE(size, at + 12 + axis * 4);
    const up = (p[1] + 1) / 2;
    bytes.set([Math.round(255 * (1 - up)), 90, Math.round(255 * up), 255, 255, 128, 128, 128], at + 24);
  }
  return bytes;
}

/**
 * `count` splats of `size` on a dome of `radius` round the origin (the upper half of a sphere), opaque, as
 * a captured surrounding would be: the far walls of a set, coloured by height. Without a size they just
 * close the dome.
 */
export function splatDome(count, radius = 30, size = Math.max(0.02, (radius * 3) / Math.sqrt(count))) {
  const bytes = Buffer.alloc(count * 32);
  const golden = Math.PI * (3 - Math.sqrt(5));
  for (let i = 0; i < count; i++) {
    const at = i * 32;
    const y = (i + 0.5) / count;
    const ring = Math.sqrt(1 - y * y);
    const a = golden * i;
    [Math.cos(a) * ring * radius, y * radius, Math.sin(a) * ring * radius].forEach((v, axis) => bytes.writeFloatLE(v, at + axis * 4));
    for (let axis = 0; axis < 3; axis++) bytes.writeFloatLE(size, at + 12 + axis * 4);
    bytes.set([Math.round(80 + 150 * y), Math.round(120 + 100 * (1 - y)), 200, 255, 255, 128, 128, 128], at + 24);
  }
  return bytes;
}

/**
 * Keeps a figure in the previsualisation desk's database and lists it as the 3D desk's, as the 3D desk did
 * before it had a database of its own; run in a page.
 */
export function keepOldFigure({ key, name, bytes }) {
  localStorage.setItem("tarnis.director-desk.figures.v1", JSON.stringify([{ key, name }]));
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open("tarnis-previz-assets", 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore("binary-assets");
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const model = { key, name, mimeType: "application/octet-stream", size: bytes.length, importedAt: 1, bytes: new Uint8Array(bytes).buffer };
      const writing = opening.result.transaction("binary-assets", "readwrite");
      writing.objectStore("binary-assets").put(model, key);
      writing.oncomplete = () => resolve(opening.result.close());
      writing.onerror = () => reject(writing.error);
    };
  });
}
