// The Jimeng submission a generated node waits for, shown on the node: how far it is, the approval its
// run stopped for (批准 gives it, up to the minimum the tool named), and 放弃 while it is unfinished.

import { chainError, giveUpSubmission } from "../../jimeng/chain";
import { SETTLED, failedData, finishedData } from "../../jimeng/canvas-nodes";
import { approveSubmission } from "../../jimeng/ledger";
import type { UpscaleChoice } from "../../jimeng/upscale";
import { jimengBackend } from "../../jimeng/backend";
import { useTexts, usePlainError } from "../../i18n";
import { SecondaryButton, textField, useAction, useNodeGraph, type NodeData } from "./NodeFrame";

const zh = {
  waiting: "即梦：等待结果…",
  stillRunning: "即梦：仍在进行（未丢失），下次打开时继续查询",
  needsApproval: "即梦：需要批准积分上限至少 {n}（未扣费）",
  needsApprovalUnknown: "即梦：需要更高的积分上限（未扣费）",
  approve: "批准 {n} 积分",
  giveUp: "放弃",
  givenUp: "即梦：已放弃",
  failed: "即梦：失败：",
};
const en: typeof zh = {
  waiting: "Jimeng: waiting for the result…",
  stillRunning: "Jimeng: still running (not lost), asked again at the next open",
  needsApproval: "Jimeng: approve a credit ceiling of at least {n} (nothing charged)",
  needsApprovalUnknown: "Jimeng: needs a higher credit ceiling (nothing charged)",
  approve: "Approve {n} credits",
  giveUp: "Give up",
  givenUp: "Jimeng: given up",
  failed: "Jimeng: failed: ",
};

type StoreImage = (source: string) => Promise<Record<string, unknown>>;
const shownAsItIs: StoreImage = async (source) => ({ imageUrl: source, previewImageUrl: source });

/** `storeImage`: how the node keeps an image it is given (an image node's own store). */
export function JimengStatus({ id, data, storeImage = shownAsItIs }: { id: string; data: NodeData; storeImage?: StoreImage }) {
  const t = useTexts({ zh, en });
  const plain = usePlainError();
  const { update } = useNodeGraph(id);
  // Giving up stays possible while an approval runs.
  const approving = useAction();
  const givingUp = useAction();
  const submitId = textField(data, "jimengSubmitId");
  const status = textField(data, "jimengStatus");
  if (!submitId || status === "succeeded") return null;
  const open = !SETTLED.includes(status);
  const minimum = typeof data.jimengMinimumCeiling === "number" ? data.jimengMinimumCeiling : undefined;
  const kind = textField(data, "jimengKind", "image");

  const giveUp = () =>
    givingUp.run(t("giveUp"), async () => {
      await giveUpSubmission(jimengBackend, submitId);
      update({ jimengStatus: "canceled", jimengError: "" });
    });
  const approve = (ceiling: number) =>
    approving.run(t("approve").replace("{n}", String(ceiling)), async () => {
      update({ jimengStatus: "submitted", jimengError: "" });
      try {
        const upscale = data.jimengUpscale as UpscaleChoice | undefined;
        const result = await approveSubmission(jimengBackend, submitId, ceiling, upscale);
        update(await finishedData(kind, result, storeImage));
      } catch (failure) {
        const stopped = chainError(failure);
        update(failedData(stopped));
        if (stopped.kind !== "canceled") throw stopped;
      }
    });

  const said =
    status === "pendingApproval"
      ? minimum === undefined
        ? t("needsApprovalUnknown")
        : t("needsApproval").replace("{n}", String(minimum))
      : status === "recoverable"
        ? t("stillRunning")
        : status === "canceled"
          ? t("givenUp")
          : status === "failed"
            ? `${t("failed")}${plain(textField(data, "jimengError"))}`
            : t("waiting");
  return (
    <div className="flex flex-col gap-1 rounded bg-stone-800/60 p-2 text-xs" data-jimeng-status={status} data-jimeng-submit={submitId}>
      <span className={status === "failed" ? "text-red-400" : status === "pendingApproval" ? "text-amber-300" : "text-stone-300"}>{said}</span>
      {open && (
        <div className="flex justify-end gap-2">
          {status === "pendingApproval" && minimum !== undefined && (
            <SecondaryButton disabled={!!approving.busy || !!givingUp.busy} onClick={() => void approve(minimum)}>
              {t("approve").replace("{n}", String(minimum))}
            </SecondaryButton>
          )}
          <SecondaryButton disabled={!!givingUp.busy} onClick={() => void giveUp()}>
            {t("giveUp")}
          </SecondaryButton>
        </div>
      )}
      {[approving.error, givingUp.error].map(
        (error, at) =>
          error && (
            <span key={at} className="text-red-400" role="alert">
              {plain(error)}
            </span>
          ),
      )}
    </div>
  );
}
