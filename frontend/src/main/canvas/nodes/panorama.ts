// Panoramas: what the image model is asked for when a panorama node is given a prompt, and where a
// panorama kept in the project lies (the store answers relative to a project's folder when it has one).

export const PANORAMA_SIZE = "2048x1024";
export const PANORAMA_RATIO = "2:1";

/** The request for one equirectangular panorama of the scene the prompt describes. */
export function panoramaRequest(prompt: string, model: string) {
  return {
    prompt: `${prompt.trim()}\n360° 全景图，等距柱状投影（2:1），水平环绕一周，左右两边无缝相接，地平线居中。`,
    model,
    size: PANORAMA_SIZE,
    aspect_ratio: PANORAMA_RATIO,
    reference_images: [] as string[],
  };
}

/** The whole path of a stored image: a path relative to the project's folder is joined to it. */
export function storedPath(reply: string, projectRoot: string | null): string {
  if (!projectRoot || /^(\/|[a-zA-Z]:[\\/])/.test(reply)) return reply;
  return `${projectRoot.replace(/[\\/]+$/, "")}/${reply.replace(/^[\\/]+/, "")}`;
}

/** The field of view of the panorama viewer, in degrees: its range and where it starts. */
export const PANORAMA_FOV = { min: 30, max: 110, initial: 75 };

export const clampFov = (fov: number) =>
  Math.min(PANORAMA_FOV.max, Math.max(PANORAMA_FOV.min, Number.isFinite(fov) ? Math.round(fov) : PANORAMA_FOV.initial));

/** The picture a captured view becomes: 16:9, like the viewer. */
export const CAPTURE_SIZE = { width: 1280, height: 720 };
