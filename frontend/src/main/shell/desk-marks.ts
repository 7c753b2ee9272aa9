// Which entries of the director chooser have their window open: the five desks, the AI director desk
// ("director") and the voice studio ("voice"). Read when the chooser opens and again while it stays open,
// so windows opened or closed meanwhile show.

import { useEffect, useState } from "react";
import { errorText, hasGlobalApi, windowByLabel } from "../../api/page-api";
import { DESK_WINDOWS } from "./desks";

export const AI_DIRECTOR_LABEL = "director";
export const VOICE_STUDIO_LABEL = "voice";
export const CHOOSER_LABELS = [...Object.values(DESK_WINDOWS).map((desk) => desk.label), AI_DIRECTOR_LABEL, VOICE_STUDIO_LABEL];

const REFRESH_MS = 1000;

export async function openChooserLabels(): Promise<Set<string>> {
  const found = await Promise.all(CHOOSER_LABELS.map(async (label) => ((await windowByLabel(label)) ? label : null)));
  return new Set(found.filter((label): label is string => label !== null));
}

export function useOpenMarks(chooserOpen: boolean): Set<string> {
  const [open, setOpen] = useState<Set<string>>(new Set());
  useEffect(() => {
    if (!chooserOpen || !hasGlobalApi()) return;
    let gone = false;
    const refresh = () =>
      openChooserLabels().then(
        (labels) => !gone && setOpen(labels),
        (error) => console.warn("failed to read the open windows:", errorText(error)),
      );
    void refresh();
    const timer = setInterval(refresh, REFRESH_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, [chooserOpen]);
  return open;
}
