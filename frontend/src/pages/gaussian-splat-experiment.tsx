import { useRef, useState, type ChangeEvent } from "react";
import { Vector3 } from "three";
import type { SplatMesh } from "@sparkjsdev/spark";
import { errorText } from "../api/page-api";
import { sampleSplatBall } from "../desks/splat-sample";
import { SPLAT_EXTENSIONS, SplatLayer, StageView, type Viewport } from "../desks/stage";
import { DeskShell, mount } from "./DeskShell";

// The 3D director desk's Gaussian-splat experiment: a splat scene (a sample made in the page, or the
// user's own file) loaded by the splat renderer in its worker and drawn on the desks' stage with the
// meshes; it passes when the splats change the picture where they stand.

document.title = "高斯泼溅实验";

type Verdict = { result: "running" | "pass" | "fail"; text: string };

/** The share of pixels of the view's middle that differ between two pictures of it. */
function changedShare(a: ImageData, b: ImageData): number {
  let changed = 0;
  let count = 0;
  for (let y = Math.floor(a.height * 0.25); y < a.height * 0.75; y++) {
    for (let x = Math.floor(a.width * 0.25); x < a.width * 0.75; x++) {
      const i = (y * a.width + x) * 4;
      if (Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]) > 30) changed++;
      count++;
    }
  }
  return changed / Math.max(1, count);
}

function pixelsOf(view: Viewport): ImageData {
  view.render();
  const copy = document.createElement("canvas");
  copy.width = view.canvas.width;
  copy.height = view.canvas.height;
  const context = copy.getContext("2d")!;
  context.drawImage(view.canvas, 0, 0);
  return context.getImageData(0, 0, copy.width, copy.height);
}

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

function SplatExperiment() {
  const viewport = useRef<Viewport | null>(null);
  const layer = useRef<SplatLayer | null>(null);
  const shown = useRef<SplatMesh | null>(null);
  const [verdict, setVerdict] = useState<Verdict>({ result: "running", text: "准备中…" });
  const [details, setDetails] = useState<string[]>([]);

  /** Loads `bytes` as the scene on show and checks that it draws. */
  const run = async (bytes: Uint8Array | ArrayBuffer, name: string) => {
    const view = viewport.current;
    if (!view) return;
    setVerdict({ result: "running", text: `读取 ${name}…` });
    const started = performance.now();
    try {
      layer.current ??= await SplatLayer.attach(view);
      if (shown.current) layer.current.discard(shown.current);
      shown.current = null;
      const mesh = await layer.current.load(bytes, name);
      const loadedMs = Math.round(performance.now() - started);
      const box = mesh.getBoundingBox();
      const centre = box.getCenter(new Vector3());
      const size = Math.max(0.1, box.getSize(new Vector3()).length());
      view.setView({ position: [centre.x, centre.y + size * 0.35, centre.z + size * 1.1], target: centre.toArray() as [number, number, number] });
      view.useOrbit(centre.toArray() as [number, number, number]);
      mesh.visible = false;
      view.content.add(mesh);
      shown.current = mesh;
      await frame();
      const without = pixelsOf(view);
      mesh.visible = true;
      // The renderer sorts in its worker: the splats show within a few frames.
      let share = 0;
      for (let tries = 0; tries < 120 && share < 0.02; tries++) {
        await frame();
        share = changedShare(without, pixelsOf(view));
      }
      view.invalidate();
      setDetails([`文件：${name}`, `泼溅数：${mesh.numSplats}`, `读取与解码：${loadedMs} ms`, `画面变化：${(share * 100).toFixed(1)}%`]);
      setVerdict(share >= 0.02 ? { result: "pass", text: "通过：泼溅已由渲染器读入并画在舞台上" } : { result: "fail", text: "失败：泼溅读入了，但画面没有变化" });
    } catch (error) {
      setDetails([`文件：${name}`]);
      setVerdict({ result: "fail", text: `失败：${errorText(error)}` });
    }
  };

  const onReady = (view: Viewport) => {
    viewport.current = view;
    view.setEnvironment({ sky: "studio", fog: 0, ambient: 0.6, sun: 0.6 });
    void run(sampleSplatBall(), "sample.splat");
    return () => {
      layer.current?.dispose();
      layer.current = null;
      viewport.current = null;
    };
  };

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (file) await run(await file.arrayBuffer(), file.name);
  };

  const colour = verdict.result === "pass" ? "bg-green-700" : verdict.result === "fail" ? "bg-red-700" : "bg-stone-700";
  return (
    <DeskShell heading="高斯泼溅实验" summary="用导演台的泼溅渲染器读入并绘制一个高斯泼溅场景。" full>
      <StageView testId="splat-canvas" onReady={onReady} />
      <aside className="flex w-80 shrink-0 flex-col gap-3 border-l border-stone-800 bg-stone-900 p-3 text-sm text-stone-200">
        <p className={`rounded px-3 py-2 font-semibold text-white ${colour}`} data-testid="smoke-result" data-result={verdict.result}>
          {verdict.text}
        </p>
        <ul className="flex flex-col gap-1 text-xs text-stone-400">
          {details.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
        <label className="flex flex-col gap-1 text-xs">
          换一个泼溅文件试试（{SPLAT_EXTENSIONS.join("、")}）
          <input type="file" accept={SPLAT_EXTENSIONS.join(",")} onChange={(event) => void chooseFile(event)} />
        </label>
        <button className="rounded bg-stone-700 px-3 py-1 text-xs" onClick={() => void run(sampleSplatBall(), "sample.splat")}>
          重新运行示例
        </button>
      </aside>
    </DeskShell>
  );
}

mount(<SplatExperiment />);
