// A video shown on the page from what a node or asset stores: played with its controls, kept playing and
// seeking as asked (steady-playback), and, when the page cannot play it (its file is gone, its format
// unknown to the web view), a message under the player that says so instead of an empty frame that never
// starts.

import { useState, type SyntheticEvent } from "react";
import { useDisplayUrl } from "./NodeFrame";
import { useNodeText } from "./node-texts";
import { steadyPlayback } from "./steady-playback";

// How far into the video the opening picture is taken from.
const FIRST_FRAME_AT_S = 0.1;

/**
 * Shows the video's opening picture before it is played. A card loads no more than the video's length (a
 * library holds many), and a player that has read only that much need not draw any picture: stepping a
 * hair into the video once its length is known makes the player fetch and draw that frame.
 */
function stepToFirstFrame(event: SyntheticEvent<HTMLVideoElement>) {
  const video = event.currentTarget;
  if (!video.paused || video.currentTime > 0) return;
  const length = video.duration;
  video.currentTime = Number.isFinite(length) && length > 0 ? Math.min(FIRST_FRAME_AT_S, length / 2) : FIRST_FRAME_AT_S;
}

export function VideoPlayer({
  source,
  poster = null,
  className = "w-full rounded bg-black",
  firstFrame = false,
  failureOver = false,
}: {
  source: string;
  poster?: string | null;
  className?: string;
  /** Show the opening picture until it is played (a library card), rather than a black box. */
  firstFrame?: boolean;
  /** Lay the line that says it cannot be played over the player, in a box that keeps its size (a library card). */
  failureOver?: boolean;
}) {
  const t = useNodeText();
  const url = useDisplayUrl(source, "video");
  const posterUrl = useDisplayUrl(poster, "image");
  // The address that failed: a new source gets its own try.
  const [failed, setFailed] = useState<string | null>(null);
  // The address whose opening picture is drawn.
  const [framed, setFramed] = useState<string | null>(null);
  if (!url) return null;
  return (
    <>
      <video
        ref={steadyPlayback}
        className={className}
        src={url}
        poster={posterUrl ?? undefined}
        controls
        data-video-source={source}
        onError={() => setFailed(url)}
        {...(firstFrame && {
          preload: "metadata",
          onLoadedMetadata: stepToFirstFrame,
          onLoadedData: () => setFramed(url),
          "data-first-frame": framed === url ? "shown" : "waiting",
        })}
      />
      {failed === url && (
        <div className={`rounded bg-stone-800 p-2 text-xs text-amber-300 ${failureOver ? "absolute inset-x-0 bottom-0" : ""}`} role="alert" data-video-unplayable={source}>
          {t("videoUnplayable")}
        </div>
      )}
    </>
  );
}
