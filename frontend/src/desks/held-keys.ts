// The keys held down over a desk, for flying its camera by hand; F2 takes a screenshot. Keys typed into
// a text field belong to the field.

import { useEffect, useRef } from "react";

export function useHeldKeys(onScreenshot: () => void): { current: Set<string> } {
  const keys = useRef(new Set<string>());
  const screenshot = useRef(onScreenshot);
  screenshot.current = onScreenshot;
  useEffect(() => {
    const held = keys.current;
    const down = (event: KeyboardEvent) => {
      if (event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement) return;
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
