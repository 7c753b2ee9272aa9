// The model workbench (模特工作台) of the open project: its jobs and plans on the left, newest first, and
// on the right a new job or plan being set up, or the chosen job with its shots and pictures. Jobs run in
// the page's one runner, which goes on while this view is closed; the view shows the runner's copy of
// every job it holds and the stored one of the others.

import { useCallback, useEffect, useRef, useState } from "react";
import type { ProjectPlace } from "../../api/image-processing";
import { errorText } from "../../api/page-api";
import { onSaveBeforeExit } from "../../api/save-before-exit";
import type { LibraryAsset } from "../assets/use-assets";
import type { InsertedNode } from "../canvas/nodes/asset-saved";
import { useTimeText } from "../i18n";
import { Button, Modal } from "../ui/Modal";
import { freshDraft, JobEditor } from "./JobEditor";
import { JobDetail } from "./JobDetail";
import type { WorkbenchMode } from "./modes";
import { draftFrom, newJob, newPlan, type Draft } from "./plans";
import { PictureViewer } from "./PictureViewer";
import { newestFirst, type ForeignEntry, type JobEntry, type Picture, type PlanEntry, type Shot, type WorkbenchJob, type WorkbenchPlan } from "./records";
import { loadJobs, loadPlans, removeJob, removePlan, saveJob, savePlan, workbenchRunner } from "./store";
import { MODE_LABEL, useWorkbenchText } from "./texts";
import { JobList, PlanList } from "./WorkbenchLists";

type Pane = { kind: "editor"; draft: Draft; purpose: "job" | "plan" } | { kind: "job"; id: string } | null;

interface Props {
  projectId: string;
  projectRoot: string | null;
  assets: LibraryAsset[];
  onPlace: (node: InsertedNode) => boolean;
  onAssetsChanged: () => void;
  onError: (message: string) => void;
}

const entryId = (entry: JobEntry | PlanEntry) => (entry.kind === "job" ? entry.job.id : entry.kind === "plan" ? entry.plan.id : entry.id);
const entryTime = (entry: JobEntry | PlanEntry) => (entry.kind === "job" ? entry.job.updatedAt : entry.kind === "plan" ? entry.plan.updatedAt : entry.updatedAt);

const sortedEntries = <E extends JobEntry | PlanEntry>(list: E[]) =>
  newestFirst(list.map((each) => ({ each, updatedAt: entryTime(each) }))).map(({ each }) => each);

const replaced = <E extends JobEntry | PlanEntry>(list: E[], entry: E): E[] =>
  sortedEntries([entry, ...list.filter((each) => entryId(each) !== entryId(entry))]);

// The stored jobs with the runner's copies in place of those it holds.
function withRunnerCopies(projectId: string, entries: JobEntry[]): JobEntry[] {
  const held = workbenchRunner.held().filter((job) => job.projectId === projectId);
  return held.reduce((list, job) => replaced(list, { kind: "job", job }), entries.filter((entry) => !workbenchRunner.holds(entryId(entry))));
}

export function WorkbenchView({ projectId, projectRoot, assets, onPlace, onAssetsChanged, onError }: Props) {
  const t = useWorkbenchText();
  const timeText = useTimeText();
  const [jobs, setJobs] = useState<JobEntry[]>([]);
  const [plans, setPlans] = useState<PlanEntry[]>([]);
  const [pane, setPane] = useState<Pane>(null);
  const [opened, setOpened] = useState<{ picture: Picture; name: string; mode: WorkbenchMode } | null>(null);
  const [deleting, setDeleting] = useState<{ what: "job" | "plan"; id: string; name: string } | null>(null);
  const [, setCancelRevision] = useState(0);
  const place: ProjectPlace = { projectRoot, projectId };
  const placeRef = useRef(place);
  placeRef.current = place;

  const fail = useCallback((error: unknown) => onError(errorText(error)), [onError]);

  useEffect(() => {
    setJobs([]);
    setPlans([]);
    setPane(null);
    let current = true;
    loadJobs(projectId).then((entries) => current && setJobs(sortedEntries(withRunnerCopies(projectId, entries))), fail);
    loadPlans(projectId).then((entries) => current && setPlans(sortedEntries(entries)), fail);
    const stop = workbenchRunner.subscribe({
      changed: (job) => {
        if (job.projectId !== projectId) return;
        setJobs((list) => replaced(list, { kind: "job", job }));
        setCancelRevision((n) => n + 1);
      },
      saveFailed: (job, error) => job.projectId === projectId && onError(`${t("saveFailed")}${error}`),
    });
    return () => {
      current = false;
      stop();
    };
    // The lists are read again for another project only, not when the texts change language.
  }, [projectId, fail]);

  const defaultName = (mode: WorkbenchMode, what: "job" | "plan") =>
    `${t(MODE_LABEL[mode])}${what === "plan" ? t("plan") : ""} ${timeText(Date.now())}`;

  const showJob = (job: WorkbenchJob) => setJobs((list) => replaced(list, { kind: "job", job }));
  const showPlan = (plan: WorkbenchPlan) => setPlans((list) => replaced(list, { kind: "plan", plan }));

  const start = async (draft: Draft) => {
    const job = newJob(projectId, { ...draft, name: draft.name.trim() || defaultName(draft.mode, "job") }, Date.now());
    setPane({ kind: "job", id: job.id });
    await workbenchRunner.start(job, placeRef.current).catch(fail);
  };

  const keepPlan = async (draft: Draft) => {
    try {
      const plan = await savePlan(newPlan(projectId, { ...draft, name: draft.name.trim() || defaultName(draft.mode, "plan") }, Date.now()));
      showPlan(plan);
    } catch (error) {
      fail(error);
    }
  };

  // A job that does not run is saved by the view; one the runner holds only through the runner.
  const saveShown = async (job: WorkbenchJob) => {
    if (workbenchRunner.holds(job.id)) return;
    try {
      const saved = await saveJob(job);
      // Started meanwhile: the runner's copy is the one to show.
      if (!workbenchRunner.holds(job.id)) showJob(saved);
    } catch (error) {
      fail(error);
    }
  };

  // Shot edits show at once and are saved once the typing pauses.
  const shotSave = useRef<{ timer: number; job: WorkbenchJob } | null>(null);
  const flushShotSave = async () => {
    const pending = shotSave.current;
    if (!pending) return;
    window.clearTimeout(pending.timer);
    shotSave.current = null;
    await saveShown(pending.job);
  };
  useEffect(() => () => void flushShotSave(), [projectId]);
  // Every way of ending writes them first.
  const flushOnExit = useRef(flushShotSave);
  flushOnExit.current = flushShotSave;
  useEffect(() => onSaveBeforeExit(() => flushOnExit.current()), []);
  const editShots = (job: WorkbenchJob, shots: Shot[]) => {
    const edited = { ...job, shots };
    setJobs((list) => list.map((entry) => (entry.kind === "job" && entry.job.id === job.id ? { kind: "job", job: edited } : entry)));
    if (shotSave.current) window.clearTimeout(shotSave.current.timer);
    shotSave.current = { job: edited, timer: window.setTimeout(flushShotSave, 500) };
  };

  const run = (job: WorkbenchJob, shotIds: string[] | null = null) => {
    void flushShotSave();
    void workbenchRunner.start(job, placeRef.current, shotIds).catch(fail);
  };
  // A failed shot runs alone when nothing else waits; else the job resumes all it is missing.
  const runShot = (job: WorkbenchJob, shotId: string) =>
    run(job, job.shots.some((shot) => shot.id !== shotId && shot.status === "pending") ? null : [shotId]);
  const cancel = (job: WorkbenchJob) => {
    if (workbenchRunner.holds(job.id)) void workbenchRunner.cancel(job.id).catch(fail);
    else void saveShown({ ...job, status: "canceled" });
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    const { what, id } = deleting;
    setDeleting(null);
    try {
      if (what === "job") {
        // Shot edits still waiting to be saved would bring the job back.
        if (shotSave.current?.job.id === id) {
          window.clearTimeout(shotSave.current.timer);
          shotSave.current = null;
        }
        await removeJob(id);
        setJobs((list) => list.filter((entry) => entryId(entry) !== id));
        setPane((shown) => (shown?.kind === "job" && shown.id === id ? null : shown));
      } else {
        await removePlan(id);
        setPlans((list) => list.filter((entry) => entryId(entry) !== id));
      }
    } catch (error) {
      fail(error);
    }
  };
  const askDeleteForeign = (what: "job" | "plan") => (entry: ForeignEntry) => setDeleting({ what, id: entry.id, name: entry.name });

  const shownJob = pane?.kind === "job" ? jobs.find((entry): entry is { kind: "job"; job: WorkbenchJob } => entry.kind === "job" && entry.job.id === pane.id)?.job : undefined;

  return (
    <div className="flex h-full gap-4 overflow-hidden p-4" data-testid="workbench">
      <section className="flex w-72 shrink-0 flex-col gap-2 overflow-y-auto">
        <div className="flex items-center gap-2">
          <h3 className="flex-1 text-sm font-semibold">{t("jobs")}</h3>
          <Button primary onClick={() => setPane({ kind: "editor", draft: freshDraft(pane?.kind === "editor" ? pane.draft.mode : "ecom"), purpose: "job" })}>
            {t("newJob")}
          </Button>
        </div>
        <JobList
          entries={jobs}
          selectedId={pane?.kind === "job" ? pane.id : null}
          isCanceling={(id) => workbenchRunner.isCanceling(id)}
          onSelect={(id) => setPane({ kind: "job", id })}
          onDeleteForeign={askDeleteForeign("job")}
        />
        <div className="mt-4 flex items-center gap-2">
          <h3 className="flex-1 text-sm font-semibold">{t("plans")}</h3>
          <Button onClick={() => setPane({ kind: "editor", draft: freshDraft("ecom"), purpose: "plan" })}>{t("newPlan")}</Button>
        </div>
        <PlanList
          entries={plans}
          onStart={(plan) => setPane({ kind: "editor", draft: draftFrom(plan, "", plan.id), purpose: "job" })}
          onRename={(plan, name) => void savePlan({ ...plan, name }).then(showPlan, fail)}
          onDelete={(plan) => setDeleting({ what: "plan", id: plan.id, name: plan.name })}
          onDeleteForeign={askDeleteForeign("plan")}
        />
      </section>
      <section className="min-w-0 flex-1 overflow-y-auto">
        {pane?.kind === "editor" && (
          <JobEditor
            draft={pane.draft}
            purpose={pane.purpose}
            assets={assets}
            place={place}
            onChange={(draft) => setPane({ ...pane, draft })}
            onStart={start}
            onSavePlan={async (draft) => {
              await keepPlan(draft);
              if (pane.purpose === "plan") setPane(null);
            }}
            onClose={() => setPane(null)}
          />
        )}
        {shownJob && (
          <JobDetail
            job={shownJob}
            active={workbenchRunner.holds(shownJob.id)}
            canceling={workbenchRunner.isCanceling(shownJob.id)}
            onCancel={() => cancel(shownJob)}
            onResume={() => run(shownJob)}
            onRunShot={(shotId) => runShot(shownJob, shotId)}
            onSaveAsPlan={() => void keepPlan(draftFrom(shownJob, shownJob.name, null))}
            onRename={(name) => void saveShown({ ...shownJob, name })}
            onShotsChange={(shots) => editShots(shownJob, shots)}
            onDelete={() => setDeleting({ what: "job", id: shownJob.id, name: shownJob.name })}
            onOpen={(picture, shot) => setOpened({ picture, name: `${shownJob.name} · ${shot.name}`, mode: shownJob.mode })}
          />
        )}
      </section>
      {opened && (
        <PictureViewer
          picture={opened.picture}
          name={opened.name}
          mode={opened.mode}
          projectId={projectId}
          onPlace={onPlace}
          onAssetsChanged={onAssetsChanged}
          onClose={() => setOpened(null)}
        />
      )}
      {deleting && (
        <Modal
          title={`${t("delete")}：${deleting.name}`}
          onConfirm={() => void confirmDelete()}
          onCancel={() => setDeleting(null)}
          actions={
            <>
              <Button onClick={() => setDeleting(null)}>{t("cancel")}</Button>
              <Button primary onClick={() => void confirmDelete()}>
                {t("delete")}
              </Button>
            </>
          }
        >
          {deleting.name}
        </Modal>
      )}
    </div>
  );
}
