// The Jimeng side of the open project's canvas: what a generation needs to place and fill its nodes, and
// the resume of the generations the canvas still waits for, when the project opens and whenever the
// Jimeng sign-in changes.

import { useEffect, useMemo, useRef } from "react";
import { jimengAuthStatus, jimengCanvasCreate, jimengError, jimengResourceUpload } from "../../api/jimeng";
import { hasGlobalApi, listen, type Unlisten } from "../../api/page-api";
import type { CanvasEdits } from "../canvas/canvas-edits";
import { storedImage } from "../canvas/nodes/generated-image";
import { resumeOnCanvas, type CanvasJimengDeps } from "./canvas-generation";
import { waitingSubmitIds } from "./canvas-nodes";
import { jimengBackend } from "./backend";

export interface CanvasProject {
  id: string;
  name: string;
  rootPath: string | null;
}

export function useJimengCanvas(project: CanvasProject | null, canvas: CanvasEdits): CanvasJimengDeps {
  const place = { projectRoot: project?.rootPath ?? null, projectId: project?.id ?? null };
  const deps = useMemo<CanvasJimengDeps>(
    () => ({
      backend: jimengBackend,
      canvas,
      storage: localStorage,
      createCanvas: jimengCanvasCreate,
      upload: jimengResourceUpload,
      storeImage: (source) => storedImage(source, place),
    }),
    [canvas, place.projectId, place.projectRoot], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // Submissions already picked up in this session, so a second trigger does not wait for them twice.
  const started = useRef(new Set<string>());
  const projectId = project?.id ?? null;
  useEffect(() => {
    if (!projectId || !hasGlobalApi()) return;
    let current = true;
    const resume = async () => {
      // Nothing waits: no need to ask the tool anything.
      if (waitingSubmitIds(canvas.nodes(projectId) ?? []).size === 0) return;
      try {
        const auth = (await jimengAuthStatus()) as { loggedIn?: boolean } | null;
        if (current && auth?.loggedIn) await resumeOnCanvas(projectId, deps, started.current);
      } catch (error) {
        console.warn("Jimeng resume skipped:", jimengError(error).message);
      }
    };
    void resume();
    let stop: Unlisten | null = null;
    listen("jimeng://auth-changed", () => void resume()).then(
      (unlisten) => (current ? (stop = unlisten) : unlisten()),
      (error) => console.warn("cannot follow jimeng://auth-changed:", jimengError(error).message),
    );
    return () => {
      current = false;
      stop?.();
    };
  }, [projectId, deps, canvas]);

  return deps;
}
