// The desk's camera panels: each scene camera as a small live view of what it sees, with its focal
// length, a look through it, and a capture. The views follow the stage: they are drawn again shortly
// after the stage draws, at most a few times a second, so an idle desk draws nothing.

import { useEffect, useRef } from "react";
import { FOCAL_RANGE, type DeskCamera } from "./doc";
import type { DirectorStage } from "./stage-scene";
import type { Viewport } from "../stage";

export const PANEL_SIZE = { width: 224, height: 126 };
// While figures play their clips the view draws every frame; the panels follow a few times a second.
const REFRESH_GAP_MS = 250;

interface Props {
  viewport: Viewport | null;
  stage: DirectorStage | null;
  cameras: readonly DeskCamera[];
  selectedId: string | null;
  lookingThrough: string | null;
  busy: boolean;
  onSelect(id: string): void;
  onLookThrough(id: string | null): void;
  onFocalLength(id: string, mm: number, done: boolean): void;
  onCapture(id: string): void;
}

export function CameraPanels({ viewport, stage, cameras, selectedId, lookingThrough, busy, onSelect, onLookThrough, onFocalLength, onCapture }: Props) {
  const canvases = useRef(new Map<string, HTMLCanvasElement>());

  useEffect(() => {
    if (!viewport || !stage) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let last = 0;
    const draw = () => {
      timer = null;
      last = performance.now();
      for (const [id, canvas] of canvases.current) {
        const camera = stage.cameraOf(id);
        if (camera) viewport.renderToCanvas({ ...PANEL_SIZE, camera, reuseShadows: true }, canvas);
      }
    };
    const schedule = () => {
      if (timer) return;
      timer = setTimeout(draw, Math.max(30, REFRESH_GAP_MS - (performance.now() - last)));
    };
    // The desk's own camera moving changes nothing the panels show, unless something plays meanwhile.
    const stop = viewport.onFrame(() => (!viewport.cameraMoving || viewport.animating) && schedule());
    schedule();
    return () => {
      stop();
      if (timer) clearTimeout(timer);
    };
  }, [viewport, stage, cameras]);

  const button = "rounded bg-stone-800 px-2 py-0.5 text-xs hover:bg-stone-700 disabled:opacity-40";
  return (
    <div className="flex flex-col gap-3" data-testid="camera-panels">
      {cameras.map((camera) => (
        <div key={camera.id} className={`flex flex-col gap-1 rounded p-1 ${selectedId === camera.id ? "ring-1 ring-sky-400" : ""}`} data-testid={`camera-panel-${camera.name}`}>
          <canvas
            ref={(element) => {
              if (element) canvases.current.set(camera.id, element);
              else canvases.current.delete(camera.id);
            }}
            width={PANEL_SIZE.width}
            height={PANEL_SIZE.height}
            className="w-full cursor-pointer rounded border border-stone-700 bg-black"
            style={{ aspectRatio: `${PANEL_SIZE.width} / ${PANEL_SIZE.height}` }}
            onClick={() => onSelect(camera.id)}
          />
          <div className="flex items-center justify-between gap-1 text-xs">
            <span className="truncate">{camera.name}</span>
            <span className="flex gap-1">
              <button
                className={button}
                aria-pressed={lookingThrough === camera.id}
                onClick={() => onLookThrough(lookingThrough === camera.id ? null : camera.id)}
                title="在主视图里从这台摄影机看"
              >
                {lookingThrough === camera.id ? "返回" : "取景"}
              </button>
              <button className={button} disabled={busy} onClick={() => onCapture(camera.id)} data-testid={`capture-${camera.name}`}>
                截图
              </button>
            </span>
          </div>
          <label className="flex items-center gap-2 text-xs text-stone-400">
            焦距
            <input
              type="range"
              min={FOCAL_RANGE[0]}
              max={FOCAL_RANGE[1]}
              value={camera.focalLength}
              onChange={(event) => onFocalLength(camera.id, Number(event.target.value), false)}
              onPointerUp={(event) => onFocalLength(camera.id, Number((event.target as HTMLInputElement).value), true)}
              aria-label={`${camera.name} 焦距`}
              className="min-w-0 flex-1"
            />
            <span className="w-12 text-right tabular-nums">{Math.round(camera.focalLength)} mm</span>
          </label>
        </div>
      ))}
    </div>
  );
}
