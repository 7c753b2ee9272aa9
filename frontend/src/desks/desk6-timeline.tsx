// The master desk's timeline: a ruler with the playhead, one track per actor and camera with its keys as
// diamonds. A click on a track seeks and selects it; a key is selected by a click, dragged along its
// track, and deleted with the Delete key.

import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { typingIn } from "./held-keys";
import type { KeyRef, Track } from "./desk6-edits";
import type { DeskScene } from "./desk6-stage";

interface Props {
  scene: DeskScene;
  time: number;
  selected: Track | null;
  selectedKey: KeyRef | null;
  onSeek: (t: number) => void;
  onSelect: (track: Track, key: KeyRef | null) => void;
  /** `done` at the end of a drag, so the drag is one undoable step; gives the key's place after the move. */
  onMoveKey: (key: KeyRef, t: number, done: boolean) => KeyRef;
  onDeleteKey: (key: KeyRef) => void;
}

const sameTrack = (a: Track | null, b: Track | null) => !!a && !!b && a.kind === b.kind && a.id === b.id;

export function Desk6Timeline({ scene, time, selected, selectedKey, onSeek, onSelect, onMoveKey, onDeleteKey }: Props) {
  // Every track lies under the ruler, so the ruler's width measures time for all of them.
  const ruler = useRef<HTMLDivElement | null>(null);
  const dragging = useRef<KeyRef | null>(null);
  const latest = useRef({ selectedKey, onDeleteKey });
  latest.current = { selectedKey, onDeleteKey };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (typingIn(event.target) || (event.key !== "Delete" && event.key !== "Backspace")) return;
      const key = latest.current.selectedKey;
      if (!key) return;
      event.preventDefault();
      latest.current.onDeleteKey(key);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const timeAt = (clientX: number) => {
    const rect = ruler.current?.getBoundingClientRect();
    if (!rect || rect.width === 0) return 0;
    return Math.min(scene.duration, Math.max(0, ((clientX - rect.left) / rect.width) * scene.duration));
  };
  const percent = (t: number) => `${(t / scene.duration) * 100}%`;

  const tracks: Array<Track & { name: string; keys: number[]; color: string }> = [
    ...scene.actors.map((a) => ({ kind: "actor" as const, id: a.id, name: a.name, keys: a.keys.map((k) => k.t), color: a.color })),
    ...scene.cameras.map((c) => ({ kind: "camera" as const, id: c.id, name: c.name, keys: c.keys.map((k) => k.t), color: "#38bdf8" })),
  ];

  const startDrag = (event: ReactPointerEvent, key: KeyRef) => {
    event.stopPropagation();
    event.currentTarget.setPointerCapture(event.pointerId);
    dragging.current = key;
    onSelect(key, key);
  };
  // A key passing another changes its place in the track: the drag follows it.
  const drag = (event: ReactPointerEvent) => {
    if (dragging.current) dragging.current = onMoveKey(dragging.current, timeAt(event.clientX), false);
  };
  const endDrag = (event: ReactPointerEvent) => {
    if (!dragging.current) return;
    onMoveKey(dragging.current, timeAt(event.clientX), true);
    dragging.current = null;
  };

  // A label every second on a short scene, every five on a long one.
  const step = scene.duration > 20 ? 5 : 1;
  const ticks = Array.from({ length: Math.floor(scene.duration / step) + 1 }, (_, i) => i * step);
  const playhead = <div className="pointer-events-none absolute inset-y-0 w-px bg-red-500" style={{ left: percent(time) }} />;
  // The ruler and the tracks scroll as one, so they have the same width with or without a scrollbar; each
  // keeps room at both ends of its time for half a label or a key, so that neither end is cut.
  return (
    <div className="flex max-h-44 flex-col overflow-y-auto overflow-x-hidden text-xs select-none" data-testid="timeline">
      <div className="sticky top-0 z-10 flex bg-stone-950">
        <div className="w-28 shrink-0" />
        <div className="h-4 flex-1 cursor-pointer border-b border-stone-700" onPointerDown={(e) => onSeek(timeAt(e.clientX))}>
          <div ref={ruler} className="relative mx-3 h-full" data-testid="timeline-ruler">
            {ticks.map((s) => (
              <span key={s} className="absolute -translate-x-1/2 text-[10px] leading-4 text-stone-500" style={{ left: percent(s) }}>
                {s}s
              </span>
            ))}
            {playhead}
          </div>
        </div>
      </div>
      {tracks.map((track) => (
        <div key={`${track.kind}-${track.id}`} className={`flex h-6 shrink-0 items-center ${sameTrack(selected, track) ? "bg-stone-800" : ""}`}>
          <button className="flex w-28 shrink-0 items-center gap-1 truncate px-1 text-left" onClick={() => onSelect(track, null)}>
            <span className={`h-2 w-2 shrink-0 ${track.kind === "camera" ? "" : "rounded-full"}`} style={{ background: track.color }} />
            <span className="truncate">{track.name}</span>
          </button>
          <div
            className="h-full flex-1 cursor-pointer border-b border-stone-800"
            data-track={`${track.kind}:${track.id}`}
            onPointerDown={(e) => {
              onSelect(track, null);
              onSeek(timeAt(e.clientX));
            }}
            onPointerMove={drag}
            onPointerUp={endDrag}
          >
            <div className="relative mx-3 h-full">
              {track.keys.map((t, index) => {
                const key: KeyRef = { kind: track.kind, id: track.id, index };
                const chosen = sameTrack(selectedKey, key) && selectedKey?.index === index;
                return (
                  <span
                    key={index}
                    role="button"
                    aria-label={`${track.name} ${t.toFixed(2)}s`}
                    data-key-time={t.toFixed(2)}
                    className={`absolute top-1/2 h-3 w-3 -translate-x-1/2 -translate-y-1/2 rotate-45 cursor-ew-resize border ${chosen ? "border-white bg-amber-300" : "border-stone-900 bg-amber-500"}`}
                    style={{ left: percent(t) }}
                    onPointerDown={(e) => startDrag(e, key)}
                    onPointerMove={drag}
                    onPointerUp={endDrag}
                  />
                );
              })}
              {playhead}
            </div>
          </div>
        </div>
      ))}
    </div>
  );
}
