// The workbench's two lists, newest first: jobs with their status and progress, and plans with the way
// to start a job from each. A job or plan this page cannot open is listed by its name with the reason
// and can only be deleted.

import { useState } from "react";
import { useTimeText } from "../i18n";
import { useTaskStateText } from "../task-states";
import { RenameField } from "../ui/RenameField";
import { smallButton } from "./fields";
import { ProgressBar } from "./JobDetail";
import { progressOf, type ForeignEntry, type JobEntry, type PlanEntry, type WorkbenchPlan } from "./records";
import { foreignLabel, MODE_LABEL, useWorkbenchText } from "./texts";

function ForeignRow({ entry, onDelete }: { entry: ForeignEntry; onDelete: () => void }) {
  const t = useWorkbenchText();
  const { label, hint } = foreignLabel(entry, t);
  return (
    <li
      className="rounded border border-dashed border-stone-700 p-2 text-xs"
      data-foreign-id={entry.id}
      data-foreign-mode={entry.mode}
      data-foreign-reason={entry.reason}
      title={hint}
    >
      <div className="font-medium text-stone-300">{entry.name}</div>
      <div className="text-stone-500">{label}</div>
      <button type="button" className={`${smallButton} mt-1`} onClick={onDelete}>
        {t("delete")}
      </button>
    </li>
  );
}

export function JobList({
  entries,
  selectedId,
  isCanceling,
  onSelect,
  onDeleteForeign,
}: {
  entries: JobEntry[];
  selectedId: string | null;
  isCanceling: (jobId: string) => boolean;
  onSelect: (jobId: string) => void;
  onDeleteForeign: (entry: ForeignEntry) => void;
}) {
  const t = useWorkbenchText();
  const stateText = useTaskStateText();
  return (
    <ul className="space-y-2" data-testid="workbench-jobs">
      {entries.length === 0 && <li className="text-xs text-stone-500">{t("noJobs")}</li>}
      {entries.map((entry) => {
        if (entry.kind === "foreign") return <ForeignRow key={entry.id} entry={entry} onDelete={() => onDeleteForeign(entry)} />;
        const { job } = entry;
        const progress = progressOf(job);
        return (
          <li key={job.id}>
            <button
              type="button"
              className={`w-full rounded border p-2 text-left ${selectedId === job.id ? "border-accent bg-stone-900" : "border-stone-800 hover:bg-stone-900"}`}
              data-job-id={job.id}
              data-status={job.status}
              data-shots-done={progress.shotsDone}
              data-pictures-done={progress.picturesDone}
              aria-current={selectedId === job.id ? "true" : undefined}
              onClick={() => onSelect(job.id)}
            >
              <div className="flex items-center gap-2 text-sm">
                <span className="min-w-0 flex-1 truncate font-medium">{job.name}</span>
                <span className="shrink-0 rounded bg-stone-800 px-1 text-[10px] text-stone-300">{t(MODE_LABEL[job.mode])}</span>
              </div>
              <div className="mb-1 text-[11px] text-stone-400">{isCanceling(job.id) ? t("canceling") : stateText(job.status)}</div>
              <ProgressBar job={job} />
            </button>
          </li>
        );
      })}
    </ul>
  );
}

function PlanRow({ plan, onStart, onRename, onDelete }: { plan: WorkbenchPlan; onStart: () => void; onRename: (name: string) => void; onDelete: () => void }) {
  const t = useWorkbenchText();
  const timeText = useTimeText();
  const [renaming, setRenaming] = useState(false);
  return (
    <li className="rounded border border-stone-800 p-2 text-xs" data-plan-id={plan.id} data-plan-name={plan.name}>
      {renaming ? (
        <RenameField className="w-full rounded bg-stone-800 px-1 text-sm" label={t("planName")} name={plan.name} onDone={() => setRenaming(false)} onRename={onRename} />
      ) : (
        <div className="truncate text-sm font-medium" title={plan.name}>
          {plan.name}
        </div>
      )}
      <div className="text-stone-500">
        {t(MODE_LABEL[plan.mode])} · {plan.shots.length} {t("shots")} · {timeText(plan.updatedAt)}
      </div>
      <div className="mt-1 flex flex-wrap gap-1">
        <button type="button" className={smallButton} onClick={onStart}>
          {t("fromPlan")}
        </button>
        <button type="button" className={smallButton} onClick={() => setRenaming(true)}>
          {t("rename")}
        </button>
        <button type="button" className={smallButton} onClick={onDelete}>
          {t("delete")}
        </button>
      </div>
    </li>
  );
}

export function PlanList({
  entries,
  onStart,
  onRename,
  onDelete,
  onDeleteForeign,
}: {
  entries: PlanEntry[];
  onStart: (plan: WorkbenchPlan) => void;
  onRename: (plan: WorkbenchPlan, name: string) => void;
  onDelete: (plan: WorkbenchPlan) => void;
  onDeleteForeign: (entry: ForeignEntry) => void;
}) {
  const t = useWorkbenchText();
  return (
    <ul className="space-y-2" data-testid="workbench-plans">
      {entries.length === 0 && <li className="text-xs text-stone-500">{t("noPlans")}</li>}
      {entries.map((entry) =>
        entry.kind === "foreign" ? (
          <ForeignRow key={entry.id} entry={entry} onDelete={() => onDeleteForeign(entry)} />
        ) : (
          <PlanRow
            key={entry.plan.id}
            plan={entry.plan}
            onStart={() => onStart(entry.plan)}
            onRename={(name) => onRename(entry.plan, name)}
            onDelete={() => onDelete(entry.plan)}
          />
        ),
      )}
    </ul>
  );
}
