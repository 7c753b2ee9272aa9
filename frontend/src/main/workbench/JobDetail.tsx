// One job: its status and progress, what can be done with it (cancel, resume what is missing, keep as a
// plan, rename, edit its shots while it does not run, delete), its settings, and each shot with its
// pictures, its reason when it failed and a way to run it again.

import { useState } from "react";
import { useTaskStateText } from "../task-states";
import { Button } from "../ui/Modal";
import { RenameField } from "../ui/RenameField";
import { smallButton, StoredPicture } from "./fields";
import type { EcomSettings, FilmSettings } from "./modes";
import { progressOf, shotMissing, type Picture, type Shot, type WorkbenchJob } from "./records";
import { ShotListEditor } from "./ShotListEditor";
import { MODE_LABEL, useWorkbenchText } from "./texts";
import { usePlainError } from "../i18n";

interface Props {
  job: WorkbenchJob;
  /** Queued or generating in this page's runner. */
  active: boolean;
  canceling: boolean;
  onCancel: () => void;
  onResume: () => void;
  onRunShot: (shotId: string) => void;
  onSaveAsPlan: () => void;
  onRename: (name: string) => void;
  onShotsChange: (shots: Shot[]) => void;
  onDelete: () => void;
  onOpen: (picture: Picture, shot: Shot) => void;
}

export function ProgressBar({ job }: { job: WorkbenchJob }) {
  const t = useWorkbenchText();
  const progress = progressOf(job);
  const share = progress.pictures === 0 ? 0 : progress.picturesDone / progress.pictures;
  return (
    <div className="text-[11px] text-stone-400" data-testid="workbench-progress">
      <div className="h-1.5 w-full overflow-hidden rounded bg-stone-800">
        <div className="h-full bg-accent" style={{ width: `${Math.round(share * 100)}%` }} />
      </div>
      <span>
        {t("progressShots")} {progress.shotsDone}/{progress.shots} · {t("progressPictures")} {progress.picturesDone}/{progress.pictures}
      </span>
    </div>
  );
}

function SettingsSummary({ job }: { job: WorkbenchJob }) {
  const t = useWorkbenchText();
  const rows: Array<[string, string]> = [];
  const pictures: string[] = [];
  if (job.mode === "ecom") {
    const settings = job.settings as EcomSettings;
    pictures.push(...settings.garments.map((garment) => garment.previewImageUrl || garment.imageUrl));
    rows.push([t("model"), [settings.gender === "male" ? t("male") : t("female"), settings.age, settings.build, settings.appearance].filter(Boolean).join("，")]);
    rows.push([t("scene"), settings.scene], [t("lighting"), settings.lighting]);
  } else {
    const settings = job.settings as FilmSettings;
    const picture = settings.character.picture;
    pictures.push(...(picture ? [picture.previewImageUrl || picture.imageUrl] : []), ...settings.references.map((ref) => ref.previewImageUrl || ref.imageUrl));
    rows.push([t("character"), [settings.character.name, settings.character.description].filter(Boolean).join("：")]);
    rows.push([t("costume"), settings.costume], [t("era"), settings.era], [t("style"), settings.style]);
  }
  rows.push([t("aspectRatio"), job.settings.aspectRatio], [t("imageModel"), job.settings.imageModel || t("defaultModel")], [t("picturesPerShot"), String(job.settings.picturesPerShot)]);
  return (
    <details className="mb-3 rounded bg-stone-900 p-2 text-xs">
      <summary className="cursor-pointer text-stone-300">{t("settings")}</summary>
      <div className="mt-2 flex flex-wrap gap-2">
        {pictures.map((source, index) => (
          <StoredPicture key={`${source}-${index}`} source={source} alt={t("references")} className="h-16 w-16 rounded" />
        ))}
      </div>
      <table className="mt-2 w-full">
        <tbody>
          {rows
            .filter(([, value]) => value !== "")
            .map(([key, value]) => (
              <tr key={key}>
                <td className="w-24 py-0.5 pr-2 align-top text-stone-500">{key}</td>
                <td className="break-all py-0.5">{value}</td>
              </tr>
            ))}
        </tbody>
      </table>
    </details>
  );
}

export function JobDetail({ job, active, canceling, onCancel, onResume, onRunShot, onSaveAsPlan, onRename, onShotsChange, onDelete, onOpen }: Props) {
  const t = useWorkbenchText();
  const stateText = useTaskStateText();
  const plain = usePlainError();
  const [renaming, setRenaming] = useState(false);
  const [editing, setEditing] = useState(false);
  const progress = progressOf(job);
  const missing = job.shots.some((shot) => shotMissing(job, shot));
  const interrupted = job.status === "interrupted";

  return (
    <div
      className="max-w-4xl"
      data-testid="workbench-job"
      data-job-id={job.id}
      data-status={job.status}
      data-shots-done={progress.shotsDone}
      data-pictures-done={progress.picturesDone}
      data-canceling={canceling ? "true" : undefined}
    >
      <div className="mb-2 flex items-center gap-2">
        {renaming ? (
          <RenameField className="rounded bg-stone-800 px-2 py-1 text-sm" label={t("name")} name={job.name} onDone={() => setRenaming(false)} onRename={onRename} />
        ) : (
          <h3 className="text-base font-semibold">{job.name}</h3>
        )}
        <span className="rounded bg-stone-800 px-1.5 text-[11px] text-stone-300">{t(MODE_LABEL[job.mode])}</span>
        <span className="text-xs text-stone-300" data-testid="workbench-job-status">
          {canceling ? t("canceling") : stateText(job.status)}
        </span>
      </div>
      <ProgressBar job={job} />
      <div className="my-3 flex flex-wrap gap-2">
        {(active || interrupted) && (
          <Button disabled={canceling} onClick={onCancel}>
            {t("cancel")}
          </Button>
        )}
        {!active && missing && (
          <Button primary onClick={onResume}>
            {t("resume")}
          </Button>
        )}
        <Button onClick={onSaveAsPlan}>{t("saveAsPlan")}</Button>
        {!active && (
          <>
            <Button onClick={() => setRenaming(true)}>{t("rename")}</Button>
            <Button onClick={() => setEditing((open) => !open)}>{editing ? t("doneEditing") : t("editShots")}</Button>
            <Button onClick={onDelete}>{t("delete")}</Button>
          </>
        )}
      </div>
      <SettingsSummary job={job} />
      {editing && !active ? (
        <ShotListEditor
          shots={job.shots}
          onChange={onShotsChange}
          newShot={(): Shot => ({ id: crypto.randomUUID(), name: "", description: "", status: "pending", pictures: [], error: null })}
        />
      ) : (
        <ol className="space-y-2">
          {job.shots.map((shot, index) => (
            <li key={shot.id} className="rounded border border-stone-800 p-2" data-shot-id={shot.id} data-shot-status={shot.status} data-shot-name={shot.name}>
              <div className="flex items-center gap-2 text-sm">
                <span className="w-5 text-xs text-stone-500">{index + 1}</span>
                <span className="font-medium">{shot.name}</span>
                <span className="text-xs text-stone-400">{stateText(shot.status)}</span>
                <div className="flex-1" />
                {shot.status === "failed" && !active && (
                  <button type="button" className={smallButton} onClick={() => onRunShot(shot.id)}>
                    {t("runAgain")}
                  </button>
                )}
              </div>
              {shot.description && <p className="ml-7 text-xs text-stone-400">{shot.description}</p>}
              {shot.error && (
                <p className="ml-7 mt-1 break-all text-xs text-red-400" data-testid="shot-error">
                  {t("failedShot")}
                  {plain(shot.error)}
                </p>
              )}
              {shot.pictures.length > 0 && (
                <div className="ml-7 mt-2 flex flex-wrap gap-2">
                  {shot.pictures.map((picture) => (
                    <StoredPicture
                      key={picture.id}
                      source={picture.previewImageUrl || picture.imageUrl}
                      alt={`${shot.name} ${t("openLarge")}`}
                      className="h-28 w-28 rounded"
                      onClick={() => onOpen(picture, shot)}
                    />
                  ))}
                </div>
              )}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
