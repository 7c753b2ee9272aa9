// Where node `i` of the benchmark's canvases stands: a grid 20 wide, with room for a node showing a picture.
export function gridPosition(i) {
  return { x: (i % 20) * 320, y: Math.floor(i / 20) * 420 };
}
