// The keys held down over a desk, for flying its camera by hand; F2 takes a screenshot. Keys typed into
// a field (text, a list to choose from, editable content) belong to the field.

import { useEffect, useRef } from "react";

/** Whether a key event's target is a field that uses the keys itself (arrows move within a <select>). */
export function typingIn(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));
}

export function useHeldKeys(onScreenshot: () => void): { current: Set<string> } {
  const keys = useRef(new Set<string>());
  const screenshot = useRef(onScreenshot);
  screenshot.current = onScreenshot;
  useEffect(() => {
    const held = keys.current;
    const down = (event: KeyboardEvent) => {
      if (typingIn(event.target)) return;
      if (event.key === "F2") {
        event.preventDefault();
        screenshot.current();
        return;
      }
      held.add(event.key.toLowerCase());
    };
    const up = (event: KeyboardEvent) => held.delete(event.key.toLowerCase());
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
    };
  }, []);
  return keys;
}
