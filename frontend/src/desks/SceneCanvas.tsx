// The desks' 3D view: a canvas that fills its box and redraws the current frame on every animation
// frame (so that recordings of it move), asking its owner what to draw.

import { useEffect, useRef, type MouseEvent as ReactMouseEvent } from "react";
import type { Environment } from "./block-world";
import { renderScene, type Box, type View } from "./render3d";

export interface Frame {
  boxes: readonly Box[];
  view: View;
  environment: Environment;
  /** Drawn over the scene: guides, captions. */
  overlay?: (context: CanvasRenderingContext2D) => void;
}

export function drawFrame(context: CanvasRenderingContext2D, { boxes, view, environment, overlay }: Frame): void {
  renderScene(context, boxes, view, environment);
  overlay?.(context);
}

interface Props {
  frame: () => Frame;
  canvasRef: { current: HTMLCanvasElement | null };
  onPointer?: (event: ReactMouseEvent<HTMLCanvasElement>, x: number, y: number) => void;
  testId?: string;
}

export function SceneCanvas({ frame, canvasRef, onPointer, testId }: Props) {
  const frameRef = useRef(frame);
  frameRef.current = frame;
  const holder = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const canvas = canvasRef.current;
    const box = holder.current;
    if (!canvas || !box) return;
    const fit = () => {
      canvas.width = Math.max(2, Math.floor(box.clientWidth));
      canvas.height = Math.max(2, Math.floor(box.clientHeight));
    };
    fit();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(fit);
    observer?.observe(box);
    let running = true;
    const tick = () => {
      if (!running) return;
      const context = canvas.getContext("2d");
      if (context) {
        drawFrame(context, frameRef.current());
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return () => {
      running = false;
      observer?.disconnect();
    };
  }, [canvasRef]);

  const pointer = (event: ReactMouseEvent<HTMLCanvasElement>) => {
    if (!onPointer) return;
    const rect = event.currentTarget.getBoundingClientRect();
    const sx = event.currentTarget.width / rect.width;
    const sy = event.currentTarget.height / rect.height;
    onPointer(event, (event.clientX - rect.left) * sx, (event.clientY - rect.top) * sy);
  };

  return (
    <div ref={holder} className="relative min-h-0 min-w-0 flex-1 overflow-hidden">
      <canvas
        ref={canvasRef}
        className="absolute inset-0 h-full w-full"
        data-testid={testId}
        onMouseDown={pointer}
        onContextMenu={(event) => event.preventDefault()}
      />
    </div>
  );
}
