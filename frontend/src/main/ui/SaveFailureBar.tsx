// The projects whose last save failed, shown until a save of each succeeds: a save that fails must never
// go unnoticed while the user keeps editing.

import { useText, usePlainError } from "../i18n";
import type { ProjectSummary } from "../projects/records";

interface Props {
  failures: ReadonlyMap<string, string>;
  projects: ProjectSummary[];
}

export function SaveFailureBar({ failures, projects }: Props) {
  const text = useText();
  const plain = usePlainError();
  if (failures.size === 0) return null;
  // Floats at the foot of the canvas's column, where no control lies, and lets every click through: the
  // title bar, the tabs, the rail and the project list stay usable, and nothing under it moves.
  return (
    <div
      role="alert"
      className="pointer-events-none absolute bottom-3 left-1/2 z-40 w-max max-w-[70%] -translate-x-1/2 rounded-md border border-red-900 bg-red-950/90 px-3 py-1.5 text-sm text-red-100 shadow-lg"
      data-testid="save-failures"
    >
      {[...failures].map(([projectId, reason]) => (
        <p key={projectId} data-save-failed={projectId} className="break-all">
          <span className="font-semibold">
            {text("saveFailed")}{projects.find((p) => p.id === projectId)?.name ?? projectId}
          </span>{" "}
          — {plain(reason)}
        </p>
      ))}
      <p className="text-xs text-red-300">{text("saveFailedHint")}</p>
    </div>
  );
}
