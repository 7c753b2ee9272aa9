// The project's unfinished Jimeng submissions, as the ledger lists them for its Jimeng canvas: how far
// each is, the approval one waits for, and 放弃 to give it up (its nodes then stop waiting). Read again
// whenever the page writes the ledger, so a submission approved or given up on its node leaves the list.

import { useCallback, useEffect, useRef, useState } from "react";
import { jimengError } from "../../api/jimeng";
import { useTexts } from "../i18n";
import { giveUpOnCanvas, type CanvasJimengDeps } from "../jimeng/canvas-generation";
import { mappedCanvas } from "../jimeng/canvas-map";
import { onLedgerWrite } from "../jimeng/chain";
import { minimumCeilingOf, unfinishedOn, type LedgerRecord } from "../jimeng/ledger";

const zh = {
  title: "未完成的提交",
  none: "没有未完成的提交",
  refresh: "刷新",
  giveUp: "放弃",
  atLeast: "需批准至少 {n} 积分",
  submitted: "已提交",
  prepared: "已登记",
  confirmed: "已批准",
  recoverable: "仍在进行",
  pendingapproval: "等待批准",
};
const en: typeof zh = {
  title: "Unfinished submissions",
  none: "No unfinished submission",
  refresh: "Refresh",
  giveUp: "Give up",
  atLeast: "approve at least {n} credits",
  submitted: "submitted",
  prepared: "registered",
  confirmed: "approved",
  recoverable: "still running",
  pendingapproval: "waiting for approval",
};
type Key = keyof typeof zh;

interface Props {
  project: { id: string };
  jimeng: CanvasJimengDeps;
  onError: (message: string) => void;
  /** A change of it reads the ledger again (a generation or upscale ended). */
  revision: number;
}

export function JimengUnfinished({ project, jimeng, onError, revision }: Props) {
  const text = useTexts({ zh, en });
  const [records, setRecords] = useState<LedgerRecord[] | null>(null);
  const [givingUp, setGivingUp] = useState<string | null>(null);
  // Reads may overlap: only the latest one is shown.
  const latestRead = useRef(0);
  const read = useCallback(async () => {
    const canvas = mappedCanvas(jimeng.storage, project.id);
    const readNumber = ++latestRead.current;
    try {
      const unfinished = canvas ? unfinishedOn(await jimeng.backend.ledger("list", {}), canvas) : [];
      if (readNumber === latestRead.current) setRecords(unfinished);
    } catch (error) {
      onError(jimengError(error).message);
    }
  }, [project.id, jimeng]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => void read(), [read, revision]);
  // A node's approval or give-up, or a run that moved on, changes what is unfinished.
  useEffect(() => onLedgerWrite(() => void read()), [read]);

  const giveUp = async (submitId: string) => {
    setGivingUp(submitId);
    try {
      await giveUpOnCanvas(project.id, submitId, jimeng);
    } catch (error) {
      onError(jimengError(error).message);
    } finally {
      setGivingUp(null);
      await read();
    }
  };

  const statusText = (status: string) => (status.toLowerCase() in zh ? text(status.toLowerCase() as Key) : status);
  return (
    <div className="flex flex-col gap-1 text-xs" data-testid="jimeng-unfinished" data-loaded={records !== null}>
      <div className="flex items-center justify-between text-stone-400">
        <span>{text("title")}</span>
        <button onClick={() => void read()}>{text("refresh")}</button>
      </div>
      {records?.length === 0 && <span className="text-stone-500">{text("none")}</span>}
      {records?.map((record) => {
        const minimum = minimumCeilingOf(record);
        const waitsForApproval = record.status.toLowerCase() === "pendingapproval";
        return (
          <div key={record.submitId} className="flex items-center gap-2 rounded bg-stone-800 px-2 py-1" data-submit-id={record.submitId} data-status={record.status}>
            <span className="min-w-0 flex-1 truncate" title={record.submitId}>
              {typeof record.title === "string" && record.title ? record.title : record.submitId}
            </span>
            <span className={waitsForApproval ? "text-amber-300" : "text-stone-400"}>
              {statusText(record.status)}
              {waitsForApproval && minimum !== undefined ? ` · ${text("atLeast").replace("{n}", String(minimum))}` : ""}
            </span>
            <button className="text-red-400" disabled={givingUp !== null} onClick={() => void giveUp(record.submitId)}>
              {text("giveUp")}
            </button>
          </div>
        );
      })}
    </div>
  );
}
