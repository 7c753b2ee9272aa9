import { useEffect, useRef } from "react";
import { DEFAULT_ENVIRONMENT } from "../desks/block-world";
import { postToHost } from "../desks/messages";
import { SceneCanvas } from "../desks/SceneCanvas";
import { storyFramePicture } from "../desks/storyboard/draw";
import type { StoryFrame } from "../desks/storyboard/frames";
import { acceptMotionMessage, MOTION_ENDED, MOTION_PLAY, MOTION_READY, runAt, type MotionMessage } from "../desks/storyboard/motion";
import { DEFAULT_CAMERA } from "../desks/storyboard/scene";
import { mount } from "./DeskShell";

// Plays what the storyboard tool sends: each frame's camera move in turn, then holds the last picture and
// tells the tool that the run has ended (the tool stops its recording on that).

interface Run {
  frames: StoryFrame[];
  runId: number;
  start: number;
  ended: boolean;
}

const tellTool = (message: MotionMessage) => postToHost(message);

function MotionPlayer() {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const run = useRef<Run | null>(null);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const message = acceptMotionMessage(event, { origin: location.origin, peer: window.parent });
      if (message?.type !== MOTION_PLAY) return;
      const frames = Array.isArray(message.payload?.frames) ? message.payload.frames : [];
      run.current = { frames, runId: message.payload?.runId ?? 0, start: performance.now(), ended: frames.length === 0 };
      if (frames.length === 0) tellTool({ type: MOTION_ENDED, payload: { runId: run.current.runId } });
    };
    window.addEventListener("message", onMessage);
    if (window.parent !== window) tellTool({ type: MOTION_READY });
    return () => window.removeEventListener("message", onMessage);
  }, []);

  const frame = () => {
    const current = run.current;
    if (!current || current.frames.length === 0) return { boxes: [], view: DEFAULT_CAMERA, environment: DEFAULT_ENVIRONMENT };
    const at = runAt(current.frames, (performance.now() - current.start) / 1000);
    if (!at && !current.ended) {
      current.ended = true;
      tellTool({ type: MOTION_ENDED, payload: { runId: current.runId } });
    }
    return storyFramePicture(current.frames[at?.index ?? current.frames.length - 1], at?.fraction ?? 1, false);
  };

  return (
    <div className="flex h-full flex-col bg-black">
      <SceneCanvas canvasRef={canvasRef} frame={frame} testId="motion-canvas" />
    </div>
  );
}

mount(<MotionPlayer />);
