import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../api/page-api";
import { getAvailableImageModels, getAvailableTextModels, getAvailableVideoModels } from "../../api/relay-ai";
import { useText, usePlainError } from "../i18n";
import {
  loadJobs,
  loadPlans,
  newestFirst,
  newJob,
  newPlan,
  refreshVideoJob,
  removeJob,
  removePlan,
  runJob,
  savePlan,
  WORKBENCH_MODES,
  type MwJob,
  type MwPlan,
  type WorkbenchMode,
} from "../workbench/workbench";
import { useTaskStateText } from "../task-states";
import { Button } from "./Modal";
import { inputClass } from "./settings/fields";

const MODEL_LISTS: Record<WorkbenchMode, () => Promise<string[]>> = {
  text: getAvailableTextModels,
  image: getAvailableImageModels,
  video: getAvailableVideoModels,
};

interface Draft {
  mode: WorkbenchMode;
  name: string;
  model: string;
  prompt: string;
  notes: string;
}

const EMPTY_DRAFT: Draft = { mode: "text", name: "", model: "", prompt: "", notes: "" };

function replaceById<T extends { id: string; updatedAt: number }>(list: T[], item: T): T[] {
  return newestFirst([item, ...list.filter((entry) => entry.id !== item.id)]);
}

function JobResult({ job }: { job: MwJob }) {
  const plain = usePlainError();
  if (job.error) return <p className="mt-1 break-all text-xs text-red-400">{plain(job.error)}</p>;
  if (!job.result) return null;
  if (job.mode === "image") return <img src={job.result} alt={job.name} className="mt-2 max-h-40 rounded" />;
  if (job.mode === "video") return <video src={job.result} controls className="mt-2 max-h-40 rounded" />;
  return <p className="mt-1 whitespace-pre-wrap text-xs text-stone-300">{job.result}</p>;
}

export function WorkbenchView({ projectId, onError }: { projectId: string; onError: (message: string) => void }) {
  const text = useText();
  const stateText = useTaskStateText();
  const [jobs, setJobs] = useState<MwJob[]>([]);
  const [plans, setPlans] = useState<MwPlan[]>([]);
  const [draft, setDraft] = useState<Draft>(EMPTY_DRAFT);
  const [models, setModels] = useState<string[]>([]);

  useEffect(() => {
    loadJobs(projectId).then(setJobs, (error) => onError(errorText(error)));
    loadPlans(projectId).then(setPlans, (error) => onError(errorText(error)));
  }, [projectId, onError]);

  useEffect(() => {
    void MODEL_LISTS[draft.mode]().then(setModels);
  }, [draft.mode]);

  const showJob = useCallback((job: MwJob) => setJobs((all) => replaceById(all, job)), []);
  const set = (patch: Partial<Draft>) => setDraft({ ...draft, ...patch });
  const fields = () => ({ mode: draft.mode, name: draft.name.trim() || draft.prompt.slice(0, 20), model: draft.model, prompt: draft.prompt });

  const run = (job: MwJob) => void runJob(job, showJob).catch((error) => onError(errorText(error)));
  const keepPlan = async () => {
    try {
      const plan = await savePlan(newPlan(projectId, { ...fields(), notes: draft.notes }, Date.now()));
      setPlans((all) => replaceById(all, plan));
    } catch (error) {
      onError(errorText(error));
    }
  };
  const remove = async (kind: "job" | "plan", id: string) => {
    try {
      if (kind === "job") {
        await removeJob(id);
        setJobs((all) => all.filter((job) => job.id !== id));
      } else {
        await removePlan(id);
        setPlans((all) => all.filter((plan) => plan.id !== id));
      }
    } catch (error) {
      onError(errorText(error));
    }
  };

  return (
    <div className="flex h-full gap-4 overflow-hidden p-4" data-testid="workbench">
      <section className="w-80 shrink-0 overflow-y-auto">
        <select name="workbench-mode" className={inputClass} value={draft.mode} onChange={(e) => set({ mode: e.target.value as WorkbenchMode, model: "" })}>
          {WORKBENCH_MODES.map((mode) => (
            <option key={mode} value={mode}>
              {text(`${mode}Models` as "textModels")}
            </option>
          ))}
        </select>
        <select name="workbench-model" className={inputClass} value={draft.model} onChange={(e) => set({ model: e.target.value })}>
          <option value="">—</option>
          {models.map((model) => (
            <option key={model} value={model}>
              {model}
            </option>
          ))}
        </select>
        <input name="workbench-name" placeholder={text("name")} className={inputClass} value={draft.name} onChange={(e) => set({ name: e.target.value })} />
        <textarea name="workbench-prompt" rows={6} className={inputClass} value={draft.prompt} onChange={(e) => set({ prompt: e.target.value })} />
        <input name="workbench-notes" placeholder={text("notes")} className={inputClass} value={draft.notes} onChange={(e) => set({ notes: e.target.value })} />
        <div className="mt-2 flex gap-2">
          <Button primary disabled={draft.prompt.trim() === ""} onClick={() => run(newJob(projectId, fields(), null, Date.now()))}>
            {text("newJob")}
          </Button>
          <Button disabled={draft.prompt.trim() === ""} onClick={() => void keepPlan()}>
            {text("newPlan")}
          </Button>
        </div>
        <h3 className="mb-1 mt-5 text-sm font-semibold">{text("plans")}</h3>
        <ul data-testid="workbench-plans">
          {plans.length === 0 && <li className="text-xs text-stone-500">{text("noPlans")}</li>}
          {plans.map((plan) => (
            <li key={plan.id} className="border-b border-stone-800 py-1 text-xs">
              <div className="font-medium">{plan.name}</div>
              <div className="text-stone-500">
                {plan.mode} · {plan.model || "—"} · {new Date(plan.updatedAt).toLocaleString()}
              </div>
              <div className="mt-1 flex gap-3">
                <button className="text-accent hover:underline" onClick={() => setDraft({ mode: plan.mode, name: plan.name, model: plan.model, prompt: plan.prompt, notes: plan.notes })}>
                  {text("open")}
                </button>
                <button className="text-accent hover:underline" onClick={() => run(newJob(projectId, plan, plan.id, Date.now()))}>
                  {text("newJob")}
                </button>
                <button className="text-stone-400 hover:text-red-400" onClick={() => void remove("plan", plan.id)}>
                  {text("delete")}
                </button>
              </div>
            </li>
          ))}
        </ul>
      </section>
      <section className="min-w-0 flex-1 overflow-y-auto">
        <h3 className="mb-1 text-sm font-semibold">{text("jobs")}</h3>
        <ul data-testid="workbench-jobs">
          {jobs.length === 0 && <li className="text-xs text-stone-500">{text("noJobs")}</li>}
          {jobs.map((job) => (
            <li key={job.id} className="mb-2 rounded bg-stone-900 p-3 text-sm" data-status={job.status}>
              <div className="flex items-center gap-2">
                <span className="font-medium">{job.name}</span>
                <span className="text-xs text-stone-500">
                  {text(`${job.mode}Models` as "textModels")} · {job.model || "—"} · {text("status")}: {stateText(job.status)} · {new Date(job.updatedAt).toLocaleString()}
                </span>
                <div className="flex-1" />
                {job.status === "submitted" && (
                  <button className="text-xs text-accent hover:underline" onClick={() => void refreshVideoJob(job).then(showJob, (error) => onError(errorText(error)))}>
                    {text("refresh")}
                  </button>
                )}
                {job.status !== "running" && (
                  <button className="text-xs text-accent hover:underline" onClick={() => run(job)}>
                    ▶
                  </button>
                )}
                <button className="text-xs text-stone-400 hover:text-red-400" onClick={() => void remove("job", job.id)}>
                  {text("delete")}
                </button>
              </div>
              <p className="mt-1 line-clamp-2 text-xs text-stone-400">{job.prompt}</p>
              <JobResult job={job} />
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
