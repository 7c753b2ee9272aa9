// A storyboard sheet to generate: its grid for a number of frames, the pixel size and ratio asked of the
// image model, and the prompt made from the shots.

export const FRAME_COUNTS = [4, 6, 8, 9, 12, 16] as const;

const GRIDS: Record<number, { rows: number; cols: number }> = {
  4: { rows: 2, cols: 2 },
  6: { rows: 2, cols: 3 },
  8: { rows: 2, cols: 4 },
  9: { rows: 3, cols: 3 },
  12: { rows: 3, cols: 4 },
  16: { rows: 4, cols: 4 },
};

/** The grid of a sheet of `frames` frames: one of the fixed grids, else the nearest square one. */
export function sheetGrid(frames: number): { rows: number; cols: number } {
  if (GRIDS[frames]) return GRIDS[frames];
  const count = Math.max(1, Math.round(frames) || 1);
  const cols = Math.ceil(Math.sqrt(count));
  return { rows: Math.ceil(count / cols), cols };
}

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

/** The sheet's size in pixels (its longer side `longSide`, both multiples of 16) and its reduced ratio. */
export function sheetSize(grid: { rows: number; cols: number }, frameRatio: string, longSide = 2048): { size: string; aspectRatio: string } {
  const [fw, fh] = frameRatio.split(":").map(Number);
  const w = grid.cols * (fw > 0 ? fw : 1);
  const h = grid.rows * (fh > 0 ? fh : 1);
  const scale = longSide / Math.max(w, h);
  const round16 = (value: number) => Math.max(16, Math.round((value * scale) / 16) * 16);
  const divisor = gcd(w, h);
  return { size: `${round16(w)}x${round16(h)}`, aspectRatio: `${w / divisor}:${h / divisor}` };
}

/** What the image model is asked for: one sheet of the grid, its frames in reading order. */
export function sheetPrompt(shots: string[], frames: number, frameRatio: string): string {
  const { rows, cols } = sheetGrid(frames);
  const listed = shots.slice(0, frames).map((shot, index) => `${index + 1}. ${shot}`);
  return [
    `一张分镜宫格图：${rows} 行 ${cols} 列共 ${frames} 格，每格画面比例 ${frameRatio}，格与格之间用细白线分开，从左到右、从上到下按镜头顺序排列。`,
    ...listed,
  ].join("\n");
}
