import { useText } from "../i18n";
import type { WorkspacePlace } from "../workspace/folders";

/** Where the script workspace and the comic studio work from, when Documents cannot hold them, and why. */
export function WorkspacePlaceNotice({ place }: { place: WorkspacePlace | null }) {
  const text = useText();
  if (!place?.unusable) return null;
  const unusable = place.unusable;
  return (
    <p className="text-xs text-amber-400" role="status" data-testid="workspace-elsewhere">
      {text("workspaceElsewhere")
        .replace("{reason}", () => unusable)
        .replace("{folder}", () => place.root)}
    </p>
  );
}
