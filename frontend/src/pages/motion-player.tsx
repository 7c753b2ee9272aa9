import { useEffect, useRef } from "react";
import { PerspectiveCamera } from "three";
import { errorText } from "../api/page-api";
import { postToHost } from "../desks/messages";
import { applyView, loadKitModel, loadMannequin, PLAIN_LOOK, StageView, type Viewport } from "../desks/stage";
import { composeFrame } from "../desks/storyboard/frame-art";
import { FRAME_HEIGHT, FRAME_WIDTH, lookOf, type StoryFrame } from "../desks/storyboard/frames";
import { acceptMotionMessage, MOTION_ENDED, MOTION_PLAY, MOTION_READY, runAt, viewAt, type MotionMessage } from "../desks/storyboard/motion";
import { environmentOf } from "../desks/storyboard/pictures";
import { CRATE, DEFAULT_CAMERA, isPerson } from "../desks/storyboard/scene";
import { SceneStage } from "../desks/storyboard/scene-stage";
import { recordScene } from "../desks/video/take";
import { mount } from "./DeskShell";

// Plays what the storyboard tool sends: each frame's scene through its camera move, people walking and
// playing their clips, in the frame's look with its drawings and captions over it; then holds the last
// picture and tells the tool that the run has ended. Played, the run keeps real time; recorded, it is
// rendered frame by frame at a fixed size, whatever size the frame is shown at, and the end hands the
// tool the MP4.

const RECORDING = { width: 1280, height: Math.round((1280 * FRAME_HEIGHT) / FRAME_WIDTH) };
const SHOWN_CONTEXT: CanvasRenderingContext2DSettings = { willReadFrequently: true };

interface Run {
  frames: StoryFrame[];
  runId: number;
  /** Seconds since the run started; null while its models load. */
  t: number | null;
  shown: number;
  overlay: HTMLCanvasElement | null;
  ended: boolean;
  /** Rendered frame by frame into an MP4 rather than played in real time. */
  recording: boolean;
}

const tellTool = (message: MotionMessage) => postToHost(message);

/** Loads every model the frames use, so the run does not stall on a load halfway. */
async function preload(frames: readonly StoryFrame[]): Promise<void> {
  const models = new Set(frames.flatMap((f) => f.scene.props.map((p) => p.model)));
  await Promise.allSettled([...models].filter((m) => m !== CRATE).map((m) => (isPerson({ model: m }) ? loadMannequin(m) : loadKitModel(m))));
}

function MotionPlayer() {
  const shown = useRef<HTMLCanvasElement | null>(null);

  const onReady = (view: Viewport) => {
    const scene = new SceneStage(view);
    const camera = new PerspectiveCamera(50, RECORDING.width / RECORDING.height, 0.05, 1000);
    view.lookFrom(camera);
    applyView(camera, DEFAULT_CAMERA);
    let run: Run | null = null;

    const showFrame = (current: Run, index: number, fraction: number) => {
      const frame = current.frames[index];
      if (current.shown !== index) {
        current.shown = index;
        scene.show(frame.scene);
        view.setEnvironment(environmentOf(frame.scene));
        view.setLook(lookOf(frame));
        current.overlay = composeFrame(frame, null, RECORDING.width, RECORDING.height, true);
      }
      scene.setMoment(fraction, fraction * frame.duration);
      applyView(camera, viewAt(frame.from, frame.to, fraction));
    };

    const stopFrame = view.onFrame((dt) => {
      const current = run;
      if (!current || current.t === null || current.ended) return;
      current.t += dt;
      const at = runAt(current.frames, current.t);
      if (at) return showFrame(current, at.index, at.fraction);
      showFrame(current, current.frames.length - 1, 1);
      current.ended = true;
      view.animate(current, false);
      // A recorded run's end is told with its video.
      if (!current.recording) tellTool({ type: MOTION_ENDED, payload: { runId: current.runId } });
    });

    // The frame's drawings and captions over a picture of the stage.
    const drawOver = (picture: HTMLCanvasElement, overlay: HTMLCanvasElement | null) => {
      const context = picture.getContext("2d", SHOWN_CONTEXT);
      if (overlay && context) context.drawImage(overlay, 0, 0, picture.width, picture.height);
    };

    // What the frame shows: the live view with the drawings over it.
    const stopDrawn = view.onDrawn(() => {
      const target = shown.current;
      const context = target?.getContext("2d", SHOWN_CONTEXT);
      if (!target || !context) return;
      context.drawImage(view.canvas, 0, 0, target.width, target.height);
      drawOver(target, run?.overlay ?? null);
    });

    const record = async (current: Run) => {
      const total = current.frames.reduce((sum, f) => sum + f.duration, 0);
      try {
        const video = await recordScene(view, total, { size: RECORDING, camera: () => camera, overlay: (picture) => drawOver(picture, current.overlay) });
        tellTool({ type: MOTION_ENDED, payload: { runId: current.runId, video: video.blob } });
      } catch (error) {
        tellTool({ type: MOTION_ENDED, payload: { runId: current.runId, error: errorText(error) } });
      } finally {
        current.ended = true;
        view.animate(current, false);
      }
    };

    const onMessage = (event: MessageEvent) => {
      const message = acceptMotionMessage(event, { origin: location.origin, peer: window.parent });
      if (message?.type !== MOTION_PLAY) return;
      const frames = Array.isArray(message.payload?.frames) ? message.payload.frames : [];
      if (run) view.animate(run, false);
      const recording = message.payload?.record === true;
      const current: Run = { frames, runId: message.payload?.runId ?? 0, t: null, shown: -1, overlay: null, ended: frames.length === 0, recording };
      run = current;
      if (frames.length === 0) {
        tellTool({ type: MOTION_ENDED, payload: { runId: current.runId } });
        return;
      }
      void preload(frames)
        .then(async () => {
          showFrame(current, 0, 0);
          await Promise.all([scene.ready(), view.lighting.ready()]);
        })
        .then(() => {
          if (run !== current) return;
          current.t = 0;
          view.animate(current, true);
          if (recording) void record(current);
        });
    };
    window.addEventListener("message", onMessage);
    if (window.parent !== window) tellTool({ type: MOTION_READY });
    return () => {
      window.removeEventListener("message", onMessage);
      stopFrame();
      stopDrawn();
      view.setLook(PLAIN_LOOK);
      scene.dispose();
    };
  };

  useEffect(() => {
    const canvas = shown.current;
    if (canvas) Object.assign(canvas, RECORDING);
  }, []);

  return (
    <div className="relative h-full w-full overflow-hidden bg-black">
      <canvas ref={shown} data-testid="motion-recording" className="absolute inset-0 h-full w-full object-contain" />
      {/* The view renders at the recording's size, away from sight; the picture above shows it. */}
      <div className="pointer-events-none fixed flex" style={{ left: -RECORDING.width - 100, top: 0, width: RECORDING.width, height: RECORDING.height }} aria-hidden>
        <StageView onReady={onReady} testId="motion-canvas" />
      </div>
    </div>
  );
}

mount(<MotionPlayer />);
