import { useEffect } from "react";
import { opener } from "../../api/page-api";
import { useText, type TextKey, usePlainError } from "../i18n";
import type { UpdateFlow, UpdatePhase } from "../shell/update-flow";
import { Button, Modal } from "./Modal";

function megabytes(bytes: number): string {
  return (bytes / 1_048_576).toFixed(1);
}

function Progress({ downloaded, total }: { downloaded: number; total: number }) {
  const percent = total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 0;
  return (
    <div className="mt-3" data-testid="update-progress">
      <div className="h-2 w-full overflow-hidden rounded bg-stone-800">
        <div className="h-full bg-accent" style={{ width: `${percent}%` }} />
      </div>
      <p className="mt-1 text-xs text-stone-400">
        {megabytes(downloaded)} / {total > 0 ? megabytes(total) : "?"} MB ({percent}%)
      </p>
    </div>
  );
}

const PHASE_TEXT: Partial<Record<UpdatePhase["kind"], TextKey>> = {
  downloading: "downloading",
  verifying: "verifying",
  complete: "downloadComplete",
  cancelled: "downloadCancelled",
  mismatch: "checksumMismatch",
  installing: "installing",
};

export function UpdateDialog({ flow, phase, onClose }: { flow: UpdateFlow; phase: UpdatePhase; onClose: () => void }) {
  const text = useText();
  const plain = usePlainError();
  const { info } = flow;

  useEffect(() => {
    void flow.open();
  }, [flow]);

  const download = () => void flow.download();
  const install = () => void flow.install();
  const cancel = () => void flow.cancel();

  // The one action Enter takes in each phase.
  const primary: { label: TextKey; run: () => void } | null = (() => {
    switch (phase.kind) {
      case "available":
      case "cancelled":
      case "failed":
      case "mismatch":
        return { label: "download", run: download };
      case "resumable":
        return { label: "resumeDownload", run: download };
      case "complete":
        return { label: "install", run: install };
      default:
        return null;
    }
  })();
  const canCancel = phase.kind === "downloading" || phase.kind === "resumable";

  return (
    <Modal
      title={text("update")}
      testId="update-dialog"
      onConfirm={primary?.run}
      onCancel={onClose}
      actions={
        <>
          {canCancel && <Button onClick={cancel}>{text("cancelDownload")}</Button>}
          <Button onClick={onClose}>{text("later")}</Button>
          {primary && (
            <Button primary onClick={primary.run} testId="update-primary">
              {text(primary.label)}
            </Button>
          )}
        </>
      }
    >
      <p>
        {text("currentVersion")}: {info.currentVersion} → {text("latestVersion")}: <strong>{info.latestVersion}</strong>
      </p>
      {info.releaseNotesUrl && (
        <button className="mt-1 text-xs text-accent hover:underline" onClick={() => void opener.openUrl(info.releaseNotesUrl!).catch(() => undefined)}>
          {text("releaseNotes")}
        </button>
      )}
      {(phase.kind === "downloading" || phase.kind === "resumable") && <Progress downloaded={phase.downloaded} total={phase.total} />}
      <p className="mt-3 text-xs" data-testid="update-phase" data-phase={phase.kind}>
        {phase.kind === "failed" ? (
          <span className="text-red-400">
            {text("downloadFailed")}
            {plain(phase.error)}
          </span>
        ) : PHASE_TEXT[phase.kind] ? (
          <span className={phase.kind === "mismatch" ? "text-red-400" : "text-stone-300"}>{text(PHASE_TEXT[phase.kind]!)}</span>
        ) : null}
      </p>
    </Modal>
  );
}
