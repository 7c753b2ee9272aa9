// The pose studio shown over the main application while a pose-studio node is edited: a sandboxed frame
// of the studio's page, lent the main page's file chooser, exchanging the pose with the node.

import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { targetOrigin } from "../../../desks/messages";
import { fileChooserIn } from "../../../desks/pose-studio/file-chooser";
import { createPoseStudioHost } from "../../../desks/pose-studio/host";
import { POSE_STUDIO_SANDBOX, POSE_STUDIO_URL, poseLoadOf } from "../../../desks/pose-studio/protocol";
import type { NodeData } from "./NodeFrame";

interface Props {
  nodeData: () => NodeData;
  update: (patch: NodeData) => void;
  close: () => void;
  closeLabel: string;
}

export function PoseStudioFrame({ nodeData, update, close, closeLabel }: Props) {
  const frame = useRef<HTMLIFrameElement>(null);
  // The latest callbacks, so the exchange set up once keeps talking to the node as it is now.
  const latest = useRef({ nodeData, update, close });
  latest.current = { nodeData, update, close };

  useEffect(() => {
    const element = frame.current;
    if (!element) return;
    element.poseStudioChooseFiles = fileChooserIn(document);
    const host = createPoseStudioHost(
      { origin: location.origin, frameWindow: () => element.contentWindow },
      {
        post: (message) => element.contentWindow?.postMessage(message, targetOrigin(location.origin)),
        nodeData: () => latest.current.nodeData(),
        update: (patch) => latest.current.update(patch),
        close: () => latest.current.close(),
      },
    );
    const listen = (event: MessageEvent) => host.onMessage({ origin: event.origin, source: event.source, data: event.data });
    window.addEventListener("message", listen);
    host.load(poseLoadOf(latest.current.nodeData()));
    return () => {
      window.removeEventListener("message", listen);
      delete element.poseStudioChooseFiles;
    };
  }, []);

  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-8" data-testid="pose-studio-overlay">
      {/* A way out when the studio cannot answer (a page that failed to load). */}
      <button
        type="button"
        className="absolute right-1.5 top-1.5 rounded bg-stone-800/80 px-2 text-stone-300 hover:text-white"
        aria-label={closeLabel}
        onClick={() => latest.current.close()}
      >
        ×
      </button>
      <div className="relative h-full w-full max-w-7xl overflow-hidden rounded-lg border border-stone-700 bg-stone-950 shadow-2xl">
        <iframe
          ref={frame}
          className="h-full w-full"
          src={POSE_STUDIO_URL}
          sandbox={POSE_STUDIO_SANDBOX}
          title="塔思 · 姿势台"
          data-testid="pose-studio-frame"
        />
      </div>
    </div>,
    document.body,
  );
}
