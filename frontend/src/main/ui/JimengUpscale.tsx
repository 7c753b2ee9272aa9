// The Jimeng panel's upscale: an image the chain made on the project's Jimeng canvas (by its title),
// 标准 or 专业 (with resolution and detail), and the credit ceiling the user confirms; while it waits the
// panel says so, and its result lands beside the image on the canvas.

import { useReducer, useState } from "react";
import { jimengError } from "../../api/jimeng";
import { useText, useTexts } from "../i18n";
import { upscaleOnCanvas, type CanvasJimengDeps } from "../jimeng/canvas-generation";
import { upscaleChoices } from "../jimeng/canvas-nodes";
import { chainError } from "../jimeng/chain";
import { DETAIL_RANGE, UPSCALE_RESOLUTIONS, upscaleOptions, type UpscaleChoice } from "../jimeng/upscale";
import { NumberField } from "../../shared/number-field";

const zh = {
  pickImage: "选择即梦画布上的图片",
  noImages: "画布上还没有即梦生成完成的图片",
  normal: "标准",
  pro: "专业",
  resolution: "分辨率",
  detail: "细节",
  ceiling: "积分上限",
  ceilingHint: "0 = 不扣费；需要更多时节点上会请你批准",
  confirmText: "超分「{title}」：{mode}，最多扣 {ceiling} 积分。确认提交？",
  step_prepare: "正在登记…",
  step_upscale: "正在超分，等待即梦完成…",
  step_status: "超分仍在进行，继续查询…",
  step_wait: "超分仍在进行，继续等待…",
  step_download: "正在下载结果…",
  done: "超分完成，结果已放到画布",
};
const en: typeof zh = {
  pickImage: "Pick an image of the Jimeng canvas",
  noImages: "No finished Jimeng image on the canvas yet",
  normal: "Standard",
  pro: "Pro",
  resolution: "Resolution",
  detail: "Detail",
  ceiling: "Credit ceiling",
  ceilingHint: "0 = nothing charged; the node asks you to approve more when needed",
  confirmText: "Upscale “{title}”: {mode}, at most {ceiling} credits. Submit?",
  step_prepare: "Registering…",
  step_upscale: "Upscaling, waiting for Jimeng…",
  step_status: "Still upscaling, asking again…",
  step_wait: "Still upscaling, waiting on…",
  step_download: "Downloading the result…",
  done: "Upscaled: the result is on the canvas",
};
type Key = keyof typeof zh;

interface Props {
  project: { id: string; name: string };
  jimeng: CanvasJimengDeps;
  onError: (message: string) => void;
  /** Told when an upscale ended, however it ended. */
  onEnded: () => void;
}

const field = "rounded bg-stone-800 px-2 py-1 text-xs";

export function JimengUpscale({ project, jimeng, onError, onEnded }: Props) {
  const text = useTexts({ zh, en });
  const common = useText();
  // The canvas as it stands at each drawing, drawn again when the picker is reached for.
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const images = upscaleChoices(jimeng.canvas.nodes(project.id) ?? []);
  const [nodeId, setNodeId] = useState("");
  const [choice, setChoice] = useState<Required<UpscaleChoice>>({ mode: "normal", resolution: "4K", detail: 50 });
  const [ceiling, setCeiling] = useState(0);
  const [asking, setAsking] = useState(false);
  const [state, setState] = useState<{ step: string } | { done: true } | null>(null);
  const picked = images.find((image) => image.id === nodeId);
  const options = upscaleOptions(choice);
  const running = state !== null && "step" in state;

  const upscale = async () => {
    setAsking(false);
    setState({ step: "prepare" });
    try {
      await upscaleOnCanvas({ project, nodeId, choice: options, creditCeiling: ceiling }, { ...jimeng, onStep: (step) => setState({ step }) });
      setState({ done: true });
    } catch (error) {
      setState(null);
      const failure = chainError(error);
      if (failure.kind !== "canceled") onError(failure.message || jimengError(error).message);
    } finally {
      onEnded();
    }
  };

  const modeText = options.mode === "pro" ? `${text("pro")} ${options.resolution} · ${text("detail")} ${options.detail}` : text("normal");
  const stepText = (step: string) => (`step_${step}` in zh ? text(`step_${step}` as Key) : `${step}…`);
  return (
    <div className="flex flex-col gap-1 text-xs" data-testid="jimeng-upscale-form">
      <span className="text-stone-400">{common("upscale")}</span>
      <select className={field} value={nodeId} onFocus={redraw} onPointerDown={redraw} onChange={(e) => setNodeId(e.target.value)} data-testid="jimeng-upscale-node">
        <option value="">{images.length ? text("pickImage") : text("noImages")}</option>
        {images.map((image) => (
          <option key={image.id} value={image.id}>
            {image.title}
          </option>
        ))}
      </select>
      <div className="flex flex-wrap items-center gap-1">
        <select
          className={field}
          aria-label={common("upscale")}
          value={choice.mode}
          onChange={(e) => setChoice({ ...choice, mode: e.target.value as UpscaleChoice["mode"] })}
          data-testid="jimeng-upscale-mode"
        >
          <option value="normal">{text("normal")}</option>
          <option value="pro">{text("pro")}</option>
        </select>
        {choice.mode === "pro" && (
          <>
            <select
              className={field}
              aria-label={text("resolution")}
              value={choice.resolution}
              onChange={(e) => setChoice({ ...choice, resolution: e.target.value as (typeof UPSCALE_RESOLUTIONS)[number] })}
              data-testid="jimeng-upscale-resolution"
            >
              {UPSCALE_RESOLUTIONS.map((resolution) => (
                <option key={resolution}>{resolution}</option>
              ))}
            </select>
            <label className="flex items-center gap-1 text-stone-400">
              {text("detail")}
              <NumberField
                label={text("detail")}
                className={`${field} w-12`}
                integer
                min={DETAIL_RANGE.min}
                max={DETAIL_RANGE.max}
                value={choice.detail}
                onChange={(detail) => setChoice({ ...choice, detail })}
                testId="jimeng-upscale-detail"
              />
            </label>
          </>
        )}
      </div>
      <label className="flex items-center gap-1 text-stone-400" title={text("ceilingHint")}>
        {text("ceiling")}
        <NumberField label={text("ceiling")} className={`${field} w-16`} integer min={0} value={ceiling} onChange={setCeiling} testId="jimeng-upscale-ceiling" />
        <button className="ml-auto rounded bg-stone-700 px-2 py-0.5" disabled={!picked || running || asking} onClick={() => setAsking(true)} data-testid="jimeng-upscale">
          {common("upscale")}
        </button>
      </label>
      {asking && picked && (
        <div className="rounded bg-stone-800 p-2" data-testid="jimeng-upscale-confirm">
          {text("confirmText").replace("{title}", picked.title).replace("{mode}", modeText).replace("{ceiling}", String(ceiling))}
          <div className="mt-1 flex justify-end gap-2">
            <button onClick={() => setAsking(false)}>{common("cancel")}</button>
            <button className="rounded bg-stone-700 px-2" onClick={() => void upscale()}>
              {common("confirm")}
            </button>
          </div>
        </div>
      )}
      {state && (
        <div className={"step" in state ? "text-amber-300" : "text-emerald-400"} data-testid="jimeng-upscale-state" data-state={"step" in state ? "waiting" : "done"}>
          {"step" in state ? stepText(state.step) : text("done")}
        </div>
      )}
    </div>
  );
}
