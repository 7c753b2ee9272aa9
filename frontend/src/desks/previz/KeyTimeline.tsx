// The desk camera's timeline: a ruler to scrub with the playhead, and the camera's keyframes as diamonds
// that are chosen by a click and dragged along the ruler.

import { useRef, type PointerEvent as ReactPointerEvent } from "react";

interface Props {
  times: readonly number[];
  duration: number;
  time: number;
  selected: number | null;
  onSeek: (t: number) => void;
  onSelect: (index: number) => void;
  /** `done` at the end of a drag, so the drag is one undoable step. */
  onMoveKey: (index: number, t: number, done: boolean) => void;
}

export function KeyTimeline({ times, duration, time, selected, onSeek, onSelect, onMoveKey }: Props) {
  const ruler = useRef<HTMLDivElement | null>(null);
  const dragging = useRef<number | null>(null);
  const timeAt = (clientX: number) => {
    const rect = ruler.current?.getBoundingClientRect();
    if (!rect || rect.width === 0) return 0;
    return Math.round(Math.min(duration, Math.max(0, ((clientX - rect.left) / rect.width) * duration)) * 100) / 100;
  };
  const percent = (t: number) => `${(Math.min(t, duration) / duration) * 100}%`;

  const startDrag = (event: ReactPointerEvent, index: number) => {
    event.stopPropagation();
    event.currentTarget.setPointerCapture(event.pointerId);
    dragging.current = index;
    onSelect(index);
  };
  const drag = (event: ReactPointerEvent) => {
    if (dragging.current !== null) onMoveKey(dragging.current, timeAt(event.clientX), false);
  };
  const endDrag = (event: ReactPointerEvent) => {
    if (dragging.current === null) return;
    onMoveKey(dragging.current, timeAt(event.clientX), true);
    dragging.current = null;
  };

  // A label every second on a short take, every 5 or 10 on a long one.
  const step = duration > 60 ? 10 : duration > 20 ? 5 : 1;
  const ticks = Array.from({ length: Math.floor(duration / step) + 1 }, (_, i) => i * step);
  return (
    <div
      ref={ruler}
      className="relative h-9 cursor-pointer select-none rounded bg-stone-800"
      onPointerDown={(e) => onSeek(timeAt(e.clientX))}
      data-testid="key-timeline"
    >
      {ticks.map((s) => (
        <span key={s} className="absolute top-0 -translate-x-1/2 text-[10px] text-stone-500" style={{ left: percent(s) }}>
          {s}
        </span>
      ))}
      {times.map((t, i) => (
        <span
          key={i}
          role="button"
          title={`${t.toFixed(2)} 秒`}
          className={`absolute top-4 h-3 w-3 -translate-x-1/2 rotate-45 border ${i === selected ? "border-white bg-amber-400" : "border-amber-200 bg-amber-600"}`}
          style={{ left: percent(t) }}
          onPointerDown={(e) => startDrag(e, i)}
          onPointerMove={drag}
          onPointerUp={endDrag}
          data-key-index={i}
        />
      ))}
      <span className="pointer-events-none absolute inset-y-0 w-px bg-red-400" style={{ left: percent(time) }} />
    </div>
  );
}
