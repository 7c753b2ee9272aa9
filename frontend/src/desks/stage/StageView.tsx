// The one React component every desk page mounts for its 3D view. It makes the viewport when it mounts,
// hands it to the page, and releases it (renderer, controls, GPU resources) when it unmounts.

import { useEffect, useRef, type ReactNode } from "react";
import { Viewport, type ViewportOptions } from "./viewport";

interface Props {
  /** Read once, when the view is made. */
  options?: ViewportOptions;
  /** The page fills the stage here; what it returns runs before the viewport goes. */
  onReady: (viewport: Viewport) => void | (() => void);
  /** Put on the canvas, for tests. */
  testId?: string;
  /** Extra classes for the box the view fills (it grows in a flex row or column by default). */
  className?: string;
  /** Drawn over the view (labels, overlays). */
  children?: ReactNode;
}

export function StageView({ options, onReady, testId, className, children }: Props) {
  const holder = useRef<HTMLDivElement | null>(null);
  const ready = useRef(onReady);
  ready.current = onReady;
  const initial = useRef(options);

  useEffect(() => {
    const box = holder.current;
    if (!box) return;
    const viewport = new Viewport(box, initial.current);
    if (testId) viewport.canvas.dataset.testid = testId;
    const cleanup = ready.current(viewport);
    viewport.invalidate();
    return () => {
      cleanup?.();
      viewport.dispose();
    };
  }, [testId]);

  return (
    <div ref={holder} className={className} style={{ position: "relative", overflow: "hidden", flex: "1 1 0%", minWidth: 0, minHeight: 0 }}>
      {children}
    </div>
  );
}
