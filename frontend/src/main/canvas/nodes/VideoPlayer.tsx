// A video shown on the page from what a node or asset stores: played with its controls, and, when the
// page cannot play it (its file is gone, its format unknown to the web view), a message under the player
// that says so instead of an empty frame that never starts.

import { useState } from "react";
import { useDisplayUrl } from "./NodeFrame";
import { useNodeText } from "./node-texts";

export function VideoPlayer({ source, poster = null, className = "w-full rounded bg-black" }: { source: string; poster?: string | null; className?: string }) {
  const t = useNodeText();
  const url = useDisplayUrl(source, "video");
  const posterUrl = useDisplayUrl(poster, "image");
  // The address that failed: a new source gets its own try.
  const [failed, setFailed] = useState<string | null>(null);
  if (!url) return null;
  return (
    <>
      <video className={className} src={url} poster={posterUrl ?? undefined} controls data-video-source={source} onError={() => setFailed(url)} />
      {failed === url && (
        <div className="rounded bg-stone-800 p-2 text-xs text-amber-300" role="alert" data-video-unplayable={source}>
          {t("videoUnplayable")}
        </div>
      )}
    </>
  );
}
