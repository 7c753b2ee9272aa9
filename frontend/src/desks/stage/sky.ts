// The skies a stage can have and the plain-data `Environment` documents store (sky, and fog, ambient and
// sun strengths 0 … 1), with how each sky looks; the lighting turns them into three.js lights.

export type Sky = "day" | "sunset" | "night" | "studio";
export const SKIES: readonly Sky[] = ["day", "sunset", "night", "studio"];

export interface Environment {
  sky: Sky;
  fog: number;
  ambient: number;
  sun: number;
}

export const DEFAULT_ENVIRONMENT: Environment = { sky: "day", fog: 0, ambient: 0.5, sun: 0.8 };

interface SkyLook {
  /** Shown until the HDR has loaded, and always for the studio's plain backdrop. */
  background: string;
  fog: string;
  hemisphereSky: string;
  hemisphereGround: string;
  sunColor: string;
  /** Degrees above the horizon and around the vertical (0: from +z). */
  sunElevation: number;
  sunAzimuth: number;
  /** How strong full ambient, full sun and the sky's own light on surfaces are under this sky. */
  ambientScale: number;
  sunScale: number;
  environmentScale: number;
  exposure: number;
  /** The HDR is shown behind the stage; the studio keeps a plain backdrop and uses it for light only. */
  hdrBackground: boolean;
}

export const SKY_LOOKS: Record<Sky, SkyLook> = {
  day: {
    background: "#9cc7ee",
    fog: "#c9dcec",
    hemisphereSky: "#cfe6ff",
    hemisphereGround: "#77694f",
    sunColor: "#fff4e2",
    sunElevation: 55,
    sunAzimuth: 35,
    ambientScale: 0.9,
    sunScale: 2.4,
    environmentScale: 0.6,
    exposure: 1,
    hdrBackground: true,
  },
  sunset: {
    background: "#e79a68",
    fog: "#d99a77",
    hemisphereSky: "#ffb680",
    hemisphereGround: "#4a3444",
    sunColor: "#ff9d5c",
    sunElevation: 12,
    sunAzimuth: -60,
    ambientScale: 0.8,
    sunScale: 2.4,
    environmentScale: 0.6,
    exposure: 1.05,
    hdrBackground: true,
  },
  night: {
    background: "#0b1226",
    fog: "#0d1429",
    hemisphereSky: "#4a5f9c",
    hemisphereGround: "#0a0a14",
    sunColor: "#a9bcff",
    sunElevation: 40,
    sunAzimuth: 120,
    ambientScale: 0.6,
    sunScale: 0.9,
    environmentScale: 0.5,
    exposure: 1.2,
    hdrBackground: true,
  },
  studio: {
    background: "#3b3b3e",
    fog: "#3b3b3e",
    hemisphereSky: "#ffffff",
    hemisphereGround: "#505055",
    sunColor: "#ffffff",
    sunElevation: 50,
    sunAzimuth: 30,
    ambientScale: 0.7,
    sunScale: 1.7,
    environmentScale: 0.25,
    exposure: 1,
    hdrBackground: false,
  },
};

/** Fog strength 1 leaves about a tenth of a block's colour at 40 units. */
export const FOG_DENSITY_AT_FULL = 0.06;

/** Where the sun stands for a sky, as a unit vector towards it. */
export function sunDirection(sky: Sky): [number, number, number] {
  const look = SKY_LOOKS[sky];
  const elevation = (look.sunElevation * Math.PI) / 180;
  const azimuth = (look.sunAzimuth * Math.PI) / 180;
  return [Math.cos(elevation) * Math.sin(azimuth), Math.sin(elevation), Math.cos(elevation) * Math.cos(azimuth)];
}

