// Check page: the Gaussian-splat experiment. A splat scene (a sample made in the page, or the user's own
// file) is read by the splat renderer, which decodes and sorts in a worker it starts from a blob address
// (our content-security policy must let it), and drawn on the desks' stage with the meshes: it passes
// when the splats change the picture where they stand.

import { useState, type ChangeEvent } from "react";
import { Vector3 } from "three";
import type { SplatMesh } from "@sparkjsdev/spark";
import { sampleSplatBall } from "../../desks/splat-sample";
import { SPLAT_EXTENSIONS, SplatLayer, type Viewport } from "../../desks/stage";
import { mount } from "../DeskShell";
import { SmokePage, type SmokeRun } from "./SmokePage";

document.title = "高斯泼溅实验";

const CHECKS = ["渲染器在舞台上启动", "读入并解码泼溅场景", "泼溅画在舞台上"];
const SAMPLE_NAME = "sample.splat";
/** The share of the view's middle the splats must change. */
const DRAWN_SHARE = 0.02;

/** What the run reads: the sample until the user chooses a file of their own. */
let source: { bytes: () => Uint8Array | ArrayBuffer; name: string } = { bytes: sampleSplatBall, name: SAMPLE_NAME };
let layer: SplatLayer | null = null;
let shown: SplatMesh | null = null;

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

async function run(smoke: SmokeRun): Promise<void> {
  const { viewport, check } = smoke;
  if (!(await check(CHECKS[0], async () => void (layer ??= await SplatLayer.attach(viewport))))) return;
  if (shown) layer!.discard(shown);
  shown = null;
  let mesh: SplatMesh | null = null;
  const { bytes, name } = source;
  if (
    !(await check(CHECKS[1], async () => {
      const started = performance.now();
      mesh = await layer!.load(bytes(), name);
      return `${name}：${mesh.numSplats} 个泼溅，${Math.round(performance.now() - started)} ms`;
    }))
  )
    return;
  const splats = mesh as unknown as SplatMesh;
  await check(CHECKS[2], async () => {
    const box = splats.getBoundingBox();
    const centre = box.getCenter(new Vector3());
    const size = Math.max(0.1, box.getSize(new Vector3()).length());
    viewport.setView({ position: [centre.x, centre.y + size * 0.35, centre.z + size * 1.1], target: centre.toArray() as [number, number, number] });
    viewport.useOrbit(centre.toArray() as [number, number, number]);
    splats.visible = false;
    viewport.content.add(splats);
    shown = splats;
    await frame();
    const without = pixelsOf(viewport);
    splats.visible = true;
    // The renderer sorts in its worker: the splats show within a few frames.
    let share = 0;
    for (let tries = 0; tries < 120 && share < DRAWN_SHARE && !smoke.stopped; tries++) {
      await frame();
      share = changedShare(without, pixelsOf(viewport));
    }
    viewport.invalidate();
    if (share < DRAWN_SHARE) throw new Error(`泼溅读入了，但画面只变了 ${(share * 100).toFixed(1)}%`);
    return `画面中部变了 ${(share * 100).toFixed(1)}%`;
  });
}

function prepare(): () => void {
  return () => {
    layer?.dispose();
    layer = null;
    shown = null;
  };
}

function OwnFile() {
  const [chosen, setChosen] = useState<string | null>(null);
  const choose = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    const bytes = await file.arrayBuffer();
    // A copy each run: the renderer may hand the bytes over to its worker.
    source = { bytes: () => bytes.slice(0), name: file.name };
    setChosen(file.name);
  };
  return (
    <section className="flex flex-col gap-1 border-t border-stone-800 pt-2 text-xs">
      <label className="cursor-pointer rounded bg-stone-800 px-2 py-1 text-center hover:bg-stone-700">
        换一个泼溅文件试试（{SPLAT_EXTENSIONS.join("、")}）
        <input type="file" accept={SPLAT_EXTENSIONS.join(",")} hidden onChange={(event) => void choose(event)} />
      </label>
      {chosen && <p className="text-stone-300">已选 {chosen}：点“重新运行”检查它。</p>}
    </section>
  );
}

mount(
  <SmokePage
    heading="高斯泼溅实验"
    summary="用导演台的泼溅渲染器读入一个高斯泼溅场景，画在舞台上，与模型同台。"
    checks={CHECKS}
    options={{ environment: { sky: "studio", fog: 0, ambient: 0.6, sun: 0.6 } }}
    run={run}
    prepare={prepare}
  >
    <OwnFile />
  </SmokePage>,
);
