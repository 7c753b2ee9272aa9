// The kit's materials, by name: colours (sRGB) and how rough, metallic, glowing or see-through each is.

export interface MaterialSpec {
  color: string;
  roughness: number;
  metalness?: number;
  /** 0 … 1; below 1 the material blends. */
  opacity?: number;
  /** Glows in its own colour (bulbs, screens). */
  emissive?: boolean;
}

export const MATERIALS = {
  wood: { color: "#9a6a3c", roughness: 0.65 },
  darkWood: { color: "#5b3a22", roughness: 0.6 },
  lightWood: { color: "#d1ab78", roughness: 0.7 },
  fabricBlue: { color: "#4a6fa5", roughness: 0.95 },
  fabricRed: { color: "#9b3b3b", roughness: 0.95 },
  fabricOlive: { color: "#6b7b4b", roughness: 0.95 },
  fabricGrey: { color: "#8a8d93", roughness: 0.95 },
  linen: { color: "#e4dccb", roughness: 0.9 },
  white: { color: "#f0eee8", roughness: 0.5 },
  paint: { color: "#dcd6cb", roughness: 0.85 },
  brick: { color: "#a5543b", roughness: 0.9 },
  stone: { color: "#b5b0a4", roughness: 0.9 },
  metal: { color: "#a8adb3", roughness: 0.35, metalness: 0.85 },
  darkMetal: { color: "#3b3e44", roughness: 0.45, metalness: 0.7 },
  chrome: { color: "#d8dde2", roughness: 0.15, metalness: 1 },
  black: { color: "#222326", roughness: 0.6 },
  rubber: { color: "#1b1b1c", roughness: 0.9 },
  glass: { color: "#a9d5ee", roughness: 0.05, opacity: 0.35 },
  carPaint: { color: "#b8322a", roughness: 0.3, metalness: 0.4 },
  busPaint: { color: "#e0b020", roughness: 0.4, metalness: 0.2 },
  teal: { color: "#2f8f8a", roughness: 0.5 },
  light: { color: "#fff1c4", roughness: 0.3, emissive: true },
  redLight: { color: "#e0302a", roughness: 0.3, emissive: true },
  screen: { color: "#26435e", roughness: 0.2, emissive: true },
  leaf: { color: "#4a8a3f", roughness: 0.85 },
  darkLeaf: { color: "#2f5e2c", roughness: 0.85 },
  bark: { color: "#6b4a2f", roughness: 0.95 },
  soil: { color: "#3d2b1f", roughness: 1 },
  terracotta: { color: "#b8623c", roughness: 0.85 },
  paper: { color: "#f4f0e6", roughness: 0.9 },
  bookRed: { color: "#a3322e", roughness: 0.7 },
  bookBlue: { color: "#2e4f8f", roughness: 0.7 },
  bookGreen: { color: "#3b6e45", roughness: 0.7 },
  bookOchre: { color: "#c08a2e", roughness: 0.7 },
  ceramic: { color: "#eae6dc", roughness: 0.3 },
  coffee: { color: "#3b2214", roughness: 0.2 },
  leather: { color: "#6e3f22", roughness: 0.55 },
  /** The mannequins' body and ball joints. */
  body: { color: "#d8b48a", roughness: 0.6 },
  joint: { color: "#8c6a48", roughness: 0.5 },
} satisfies Record<string, MaterialSpec>;

export type MaterialName = keyof typeof MATERIALS;
