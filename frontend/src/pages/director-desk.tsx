import { useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { errorText, hasGlobalApi } from "../api/page-api";
import { DEFAULT_ENVIRONMENT, type Vec3 } from "../desks/block-world";
import { deskCommands } from "../desks/commands";
import { installHostBridge } from "../desks/host-bridge-page";
import { captureNamer, MP4_UNSUPPORTED_HINT, VIEWFINDER_MP4_TYPES } from "../desks/media";
import { base64OfDataUrl, CAPTURES_SENT, postToHost } from "../desks/messages";
import { saveTake, startTake } from "../desks/recorder";
import { renderScene, type Box, type View } from "../desks/render3d";
import { SceneCanvas } from "../desks/SceneCanvas";
import { showToast } from "../desks/toast";
import { DeskShell, mount } from "./DeskShell";

interface Character {
  name: string;
  position: Vec3;
  turn: number;
  armRaise: number;
  color: string;
  holding: boolean;
}

interface Preset {
  name: string;
  characters: Character[];
  props: Box[];
}

const PRESETS: Preset[] = [
  {
    name: "对话",
    characters: [
      { name: "甲", position: [-1.2, 0, 0], turn: 90, armRaise: 20, color: "#3b82f6", holding: false },
      { name: "乙", position: [1.2, 0, 0], turn: -90, armRaise: 0, color: "#ef4444", holding: true },
    ],
    props: [{ min: [-0.5, 0, -0.5], size: [1, 0.8, 1], color: "#a16207" }],
  },
  {
    name: "追逐",
    characters: [
      { name: "甲", position: [-3, 0, 1], turn: 90, armRaise: 60, color: "#3b82f6", holding: false },
      { name: "乙", position: [2, 0, -1], turn: 90, armRaise: 80, color: "#ef4444", holding: false },
    ],
    props: [
      { min: [4, 0, -3], size: [1, 3, 1], color: "#57534e" },
      { min: [-5, 0, 2], size: [2, 1, 1], color: "#78716c" },
    ],
  },
  {
    name: "对峙",
    characters: [
      { name: "甲", position: [-2.5, 0, 0], turn: 90, armRaise: 90, color: "#3b82f6", holding: true },
      { name: "乙", position: [2.5, 0, 0], turn: -90, armRaise: 90, color: "#ef4444", holding: true },
    ],
    props: [],
  },
];

const CAMERAS: Array<{ name: string; view: View }> = [
  { name: "全景", view: { position: [0, 4, 9], target: [0, 1, 0] } },
  { name: "近景 A", view: { position: [-4, 2, 3], target: [1, 1.4, 0] } },
  { name: "近景 B", view: { position: [4, 2, 3], target: [-1, 1.4, 0] } },
];

// A figure of boxes: legs, body, head and two arms, turned about its own vertical axis; boxes stay
// axis-aligned, so a turn picks the nearest quarter.
function figure(c: Character): Box[] {
  const quarter = ((Math.round(c.turn / 90) % 4) + 4) % 4;
  const facingX = quarter === 1 || quarter === 3;
  const [x, , z] = c.position;
  const across = (offset: number): Vec3 => (facingX ? [x - 0.15, 0, z + offset] : [x + offset, 0, z - 0.15]);
  const limb = (offset: number, y: number, size: Vec3): Box => {
    const base = across(offset);
    return { min: [base[0], y, base[2]], size: facingX ? [size[2], size[1], size[0]] : size, color: c.color };
  };
  const armLift = Math.max(0, Math.min(1, c.armRaise / 90));
  const boxes: Box[] = [
    limb(-0.25, 0, [0.2, 0.8, 0.3]),
    limb(0.05, 0, [0.2, 0.8, 0.3]),
    limb(-0.3, 0.8, [0.6, 0.7, 0.3]),
    { ...limb(-0.15, 1.55, [0.3, 0.3, 0.3]), color: "#f5d0b0" },
    limb(-0.5, 0.85 + 0.6 * armLift, [0.15, 0.6, 0.3]),
    limb(0.35, 0.85 + 0.6 * armLift, [0.15, 0.6, 0.3]),
  ];
  if (c.holding) boxes.push({ ...limb(0.35, 0.75 + 0.6 * armLift, [0.15, 0.15, 0.6]), color: "#facc15" });
  return boxes;
}

const CAPTURE_SIZE: [number, number] = [1280, 720];

function captureView(view: View, boxes: readonly Box[]): string {
  const canvas = document.createElement("canvas");
  [canvas.width, canvas.height] = CAPTURE_SIZE;
  renderScene(canvas.getContext("2d")!, boxes, view, DEFAULT_ENVIRONMENT);
  return canvas.toDataURL("image/png");
}

const nextCaptureName = captureNamer();

function CameraPanel({ name, view, boxes }: { name: string; view: View; boxes: () => readonly Box[] }) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const capture = async () => {
    const fileName = nextCaptureName();
    try {
      await deskCommands.saveScreenshot(base64OfDataUrl(captureView(view, boxes())), fileName);
      showToast(`${name}：${fileName} 已保存到资产库`, "success");
    } catch (error) {
      showToast(`截图保存失败：${errorText(error)}`, "failure");
    }
  };
  return (
    <div className="flex flex-col gap-1">
      <div className="flex h-28 w-full overflow-hidden rounded border border-stone-700">
        <SceneCanvas canvasRef={canvasRef} frame={() => ({ boxes: boxes(), view, environment: DEFAULT_ENVIRONMENT })} />
      </div>
      <div className="flex items-center justify-between text-xs">
        <span>{name}</span>
        <button className="rounded bg-stone-800 px-2 py-0.5 hover:bg-stone-700" onClick={() => void capture()} data-testid={`capture-${name}`}>
          截图
        </button>
      </div>
    </div>
  );
}

function Desk3D() {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [preset, setPreset] = useState(0);
  const [characters, setCharacters] = useState<Character[]>(PRESETS[0].characters);
  const [recording, setRecording] = useState(false);
  const orbit = useRef({ angle: 0, height: 4, distance: 9, drag: null as null | { x: number; angle: number } });
  const state = useRef({ characters, props: PRESETS[preset].props });
  state.current = { characters, props: PRESETS[preset].props };

  const boxes = () => [...state.current.props, ...state.current.characters.flatMap(figure)];
  const mainView = (): View => {
    const o = orbit.current;
    return { position: [Math.sin(o.angle) * o.distance, o.height, Math.cos(o.angle) * o.distance], target: [0, 1, 0] };
  };

  const choosePreset = (index: number) => {
    setPreset(index);
    setCharacters(PRESETS[index].characters);
  };

  const pose = (index: number, change: Partial<Character>) =>
    setCharacters((list) => list.map((c, i) => (i === index ? { ...c, ...change } : c)));

  // All camera panels at once, handed to the host bridge as one message.
  const sendAll = () =>
    postToHost({
      type: CAPTURES_SENT,
      payload: { captures: CAMERAS.map((camera) => ({ dataUrl: captureView(camera.view, boxes()), fileName: nextCaptureName() })) },
    });

  // A reference video: one slow orbit of the stage.
  const exportReference = async () => {
    const canvas = canvasRef.current;
    if (!canvas || recording) return;
    const take = startTake(canvas, VIEWFINDER_MP4_TYPES);
    if (!take) {
      showToast(MP4_UNSUPPORTED_HINT, "failure");
      return;
    }
    setRecording(true);
    const start = orbit.current.angle;
    const began = performance.now();
    await new Promise<void>((resolve) => {
      const spin = (now: number) => {
        const t = (now - began) / 4000;
        orbit.current.angle = start + t * Math.PI * 2;
        if (t < 1) requestAnimationFrame(spin);
        else resolve();
      };
      requestAnimationFrame(spin);
    });
    await saveTake(take, `reference-${Date.now()}.mp4`, { saved: "参考视频已保存到资产库", failed: "参考视频保存失败" });
    setRecording(false);
  };

  const onPointer = (event: ReactMouseEvent<HTMLCanvasElement>) => {
    const o = orbit.current;
    o.drag = { x: event.clientX, angle: o.angle };
    const move = (e: MouseEvent) => {
      if (o.drag) o.angle = o.drag.angle - (e.clientX - o.drag.x) * 0.01;
    };
    const up = () => {
      o.drag = null;
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40";
  return (
    <DeskShell heading="3D导演台 Demo" summary="可摆姿势的角色、道具与场景预设、机位面板与参考视频导出。" full>
      <aside className="flex w-56 shrink-0 flex-col gap-3 overflow-y-auto border-r border-stone-800 p-3 text-sm">
        <section className="flex flex-col gap-1">
          <h2 className="text-xs text-stone-400">场景预设</h2>
          <div className="flex flex-wrap gap-1">
            {PRESETS.map((p, i) => (
              <button key={p.name} className={button} aria-pressed={preset === i} onClick={() => choosePreset(i)}>
                {p.name}
              </button>
            ))}
          </div>
        </section>
        {characters.map((c, i) => (
          <section key={c.name} className="flex flex-col gap-1 text-xs">
            <h2 className="text-stone-400">角色 {c.name}</h2>
            <label className="flex items-center gap-2">
              朝向
              <input type="range" min={-180} max={180} step={90} value={c.turn} onChange={(e) => pose(i, { turn: Number(e.target.value) })} />
            </label>
            <label className="flex items-center gap-2">
              抬手
              <input type="range" min={0} max={90} value={c.armRaise} onChange={(e) => pose(i, { armRaise: Number(e.target.value) })} />
            </label>
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={c.holding} onChange={(e) => pose(i, { holding: e.target.checked })} />
              手持道具
            </label>
          </section>
        ))}
        <button className={button} disabled={recording} onClick={() => void exportReference()}>
          {recording ? "录制中…" : "导出参考视频"}
        </button>
      </aside>
      <SceneCanvas canvasRef={canvasRef} onPointer={onPointer} frame={() => ({ boxes: boxes(), view: mainView(), environment: DEFAULT_ENVIRONMENT })} />
      <aside className="flex w-64 shrink-0 flex-col gap-3 overflow-y-auto border-l border-stone-800 p-3 text-sm">
        <h2 className="text-xs text-stone-400">机位面板</h2>
        {CAMERAS.map((camera) => (
          <CameraPanel key={camera.name} name={camera.name} view={camera.view} boxes={boxes} />
        ))}
        <button className={button} disabled={!hasGlobalApi()} onClick={sendAll}>
          全部机位发到资产库
        </button>
      </aside>
    </DeskShell>
  );
}

mount(<Desk3D />);
installHostBridge("desk3d");
