// The settings a storyboard node merges its frames with. The sheet draws each frame's number in a dark
// box and each note on a dark band over the bottom of its cell (notes sit over the cell while
// `noteHeight` is 0), so the text is light.

export const MERGE_DEFAULTS = {
  cellGap: 12,
  outerPadding: 24,
  noteHeight: 0,
  fontSize: 28,
  backgroundColor: "#ffffff",
  maxDimension: 4096,
  showFrameIndex: true,
  imageFit: "cover",
  frameIndexPrefix: "#",
  textColor: "#f8fafc",
};
