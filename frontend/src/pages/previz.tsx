import { useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { errorText } from "../api/page-api";
import { phonePilot } from "../api/phone-pilot";
import { DEFAULT_ENVIRONMENT, type Vec3 } from "../desks/block-world";
import { useHeldKeys } from "../desks/held-keys";
import { MP4_UNSUPPORTED_HINT, VIEWFINDER_MP4_TYPES } from "../desks/media";
import { CameraDrive } from "../desks/previz/camera-drive";
import { gltfBounds } from "../desks/previz/model-bounds";
import { ModelStore, type StoredModel } from "../desks/previz/model-store";
import { PhonePanel } from "../desks/previz/PhonePanel";
import { PhonePilotLoop, type DeskRecorder, type PilotView } from "../desks/previz/phone-loop";
import { previewJpeg } from "../desks/previz/preview";
import { saveCanvasScreenshot, saveTake, startTake, type Take } from "../desks/recorder";
import type { Box } from "../desks/render3d";
import { SceneCanvas } from "../desks/SceneCanvas";
import { showToast } from "../desks/toast";
import { DeskShell, brandParam, mount } from "./DeskShell";

const brand = brandParam();
const heading = brand ? `${brand} · 预演导演台` : "3D 预演导演台";
document.title = heading;

// The set: a room with furniture and props, in metres.
const box = (min: Vec3, size: Vec3, color: string): Box => ({ min, size, color });
const FURNITURE: Box[] = [
  box([-4, 0, -6], [8, 3, 0.2], "#d6d3d1"),
  box([-4.2, 0, -6], [0.2, 3, 8], "#e7e5e4"),
  box([-2.5, 0, -5.2], [2.4, 0.45, 0.9], "#6d28d9"),
  box([-2.5, 0.45, -5.5], [2.4, 0.5, 0.25], "#5b21b6"),
  box([-1.9, 0, -3.6], [1.2, 0.4, 0.6], "#92400e"),
  box([1.5, 0, -4.2], [1.4, 0.75, 0.8], "#a16207"),
  box([1.7, 0, -3.2], [0.45, 0.9, 0.45], "#78350f"),
  box([2.5, 0, -3.2], [0.45, 0.9, 0.45], "#78350f"),
  box([3.2, 0, -5.8], [0.6, 2.2, 0.5], "#57534e"),
  box([-3.6, 0, -1.5], [0.3, 1.6, 0.3], "#facc15"),
];

interface PlacedModel {
  key: string;
  name: string;
  size: number;
  box: Box;
}

// An imported model stands on the floor by its bounding box, scaled so that its longest side is sensible
// whatever units the file uses.
function placeModel(model: StoredModel, slot: number): PlacedModel {
  const bounds = gltfBounds(model.bytes);
  const raw: Vec3 = bounds ? [0, 1, 2].map((i) => bounds.max[i] - bounds.min[i]) as Vec3 : [1, 1, 1];
  const longest = Math.max(...raw, 1e-6);
  const factor = longest > 3 ? 3 / longest : longest < 0.1 ? 0.5 / longest : 1;
  const size = raw.map((v) => Math.max(0.05, v * factor)) as Vec3;
  const x = -3 + (slot % 5) * 1.5;
  const z = -1 - Math.floor(slot / 5) * 1.5;
  return { key: model.key, name: model.name, size: model.size, box: box([x - size[0] / 2, 0, z - size[2] / 2], size, "#38bdf8") };
}

function stamp(): string {
  const d = new Date();
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
}

function Previz() {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const drive = useRef(new CameraDrive([0, 1.6, 3], 0, -8));
  const lastStep = useRef(performance.now());
  const take = useRef<Take | null>(null);
  const [recording, setRecording] = useState(false);
  const [models, setModels] = useState<PlacedModel[]>([]);
  const modelsRef = useRef(models);
  modelsRef.current = models;
  const store = useRef<Promise<ModelStore> | null>(null);
  const [view, setView] = useState<PilotView | null>(null);

  const recorder = useMemo<DeskRecorder>(
    () => ({
      isRecording: () => take.current !== null,
      start: () => {
        const canvas = canvasRef.current;
        const started = canvas ? startTake(canvas, VIEWFINDER_MP4_TYPES) : null;
        if (!started) {
          showToast(MP4_UNSUPPORTED_HINT, "failure");
          return false;
        }
        take.current = started;
        setRecording(true);
        return true;
      },
      stop: async () => {
        const finished = take.current;
        if (!finished) return;
        take.current = null;
        setRecording(false);
        void saveTake(finished, `previz-${stamp()}.mp4`);
      },
    }),
    [],
  );

  const loop = useMemo(
    () =>
      new PhonePilotLoop(phonePilot, {
        recorder,
        capturePreview: () => (canvasRef.current ? previewJpeg(canvasRef.current) : null),
        onFrame: (frame) => void drive.current.applyFrame(frame),
        onChange: setView,
      }),
    [recorder],
  );

  // On opening, take over a bridge that already runs; leaving the page clears the loops only.
  useEffect(() => {
    void loop.adopt();
    return () => loop.dispose();
  }, [loop]);

  const screenshot = () => saveCanvasScreenshot(canvasRef.current);

  // Imported models come back from the browser's store each time the desk opens.
  const openStore = () => (store.current ??= ModelStore.open());
  useEffect(() => {
    if (typeof indexedDB === "undefined") return;
    openStore()
      .then((opened) => opened.list())
      .then((list) => setModels(list.map(placeModel)))
      .catch((error) => showToast(`读取已导入模型失败：${errorText(error)}`, "failure"));
  }, []);

  const importModels = async (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = Array.from(event.target.files ?? []);
    event.target.value = "";
    for (const file of chosen) {
      try {
        const stored = await (await openStore()).put(file);
        setModels((list) => [...list, placeModel(stored, list.length)]);
      } catch (error) {
        showToast(`导入 ${file.name} 失败：${errorText(error)}`, "failure");
      }
    }
  };

  const removeModel = async (key: string) => {
    try {
      await (await openStore()).remove(key);
      setModels((list) => list.filter((m) => m.key !== key));
    } catch (error) {
      showToast(`删除失败：${errorText(error)}`, "failure");
    }
  };

  // Keys: WASD/QE move and the arrows turn the camera by hand; the phone takes over with its next pose.
  const keys = useHeldKeys(() => void screenshot());

  const steer = (dt: number) => {
    const k = keys.current;
    if (k.size === 0) return;
    const held = (plus: string, minus: string) => (k.has(plus) ? 1 : 0) - (k.has(minus) ? 1 : 0);
    const yaw = held("arrowleft", "arrowright");
    const pitch = held("arrowup", "arrowdown");
    if (yaw !== 0 || pitch !== 0) drive.current.turnBy(yaw * 90 * dt, pitch * 90 * dt);
    const metres = 3 * dt;
    drive.current.moveBy(held("w", "s") * metres, held("d", "a") * metres, held("e", "q") * metres);
  };

  const frame = () => {
    const now = performance.now();
    const dt = Math.min(0.1, Math.max(0, (now - lastStep.current) / 1000));
    lastStep.current = now;
    steer(dt);
    drive.current.step(dt);
    return { boxes: [...FURNITURE, ...modelsRef.current.map((m) => m.box)], view: drive.current.view(), environment: DEFAULT_ENVIRONMENT };
  };

  const toggleRecording = async () => {
    if (take.current) await recorder.stop();
    else recorder.start();
  };

  return (
    <DeskShell heading={heading} summary="家具与道具、导入模型与手机机位。" full>
      <SceneCanvas canvasRef={canvasRef} frame={frame} testId="previz-canvas" />
      <aside className="flex w-80 shrink-0 flex-col overflow-y-auto border-l border-stone-800 bg-stone-900 text-stone-200">
        <section className="flex flex-col gap-2 p-3 text-sm">
          <div className="flex gap-2">
            <button className="rounded bg-stone-700 px-3 py-1" onClick={() => void screenshot()}>
              截图 (F2)
            </button>
            <button className="rounded bg-stone-700 px-3 py-1" data-recording={recording} onClick={() => void toggleRecording()}>
              {recording ? "■ 停止录制" : "● 录制"}
            </button>
          </div>
          <p className="text-xs text-stone-500">WASD 移动，Q/E 升降，方向键转向。</p>
        </section>
        <section className="flex flex-col gap-2 border-t border-stone-800 p-3 text-sm">
          <h2 className="font-semibold">导入模型</h2>
          <input type="file" accept=".glb,.gltf,model/gltf-binary,model/gltf+json" multiple onChange={(event) => void importModels(event)} />
          <ul className="flex flex-col gap-1 text-xs" data-testid="imported-models">
            {models.map((model) => (
              <li key={model.key} className="flex items-center gap-2">
                <span className="flex-1 truncate" title={model.key}>
                  {model.name} · {(model.size / 1024).toFixed(0)} KB
                </span>
                <button className="text-red-400" onClick={() => void removeModel(model.key)}>
                  删除
                </button>
              </li>
            ))}
          </ul>
        </section>
        <PhonePanel loop={loop} view={view ?? loop.state} />
      </aside>
    </DeskShell>
  );
}

mount(<Previz />);
