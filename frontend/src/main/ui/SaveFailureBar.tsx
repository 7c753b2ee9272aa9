// The projects whose last save failed, shown under the title bar until a save of each succeeds: a save
// that fails must never go unnoticed while the user keeps editing.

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
  // Laid over the top of the content, which stays where it is: the next click must land where the user aimed.
  return (
    <div className="relative z-40 h-0 shrink-0">
    <div role="alert" className="absolute inset-x-0 top-0 border-b border-red-900 bg-red-950/95 px-3 py-1.5 text-sm text-red-100 shadow-lg" data-testid="save-failures">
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
    </div>
  );
}
