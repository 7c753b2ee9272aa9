// A new job or plan being set up: its mode, name, settings and shot list. A job starts from here (it is
// queued at once); the same settings and shots can be kept as a plan instead.

import { useState } from "react";
import type { ProjectPlace } from "../../api/image-processing";
import type { LibraryAsset } from "../assets/use-assets";
import { Button } from "../ui/Modal";
import { TextField } from "./fields";
import { defaultSettings, defaultShots, missingForStart, WORKBENCH_MODES, type WorkbenchMode } from "./modes";
import type { Draft } from "./plans";
import { SettingsForm } from "./SettingsForm";
import { ShotListEditor } from "./ShotListEditor";
import { MODE_LABEL, useWorkbenchText } from "./texts";

/** A fresh draft of the mode: its default settings and shot list. */
export function freshDraft(mode: WorkbenchMode): Draft {
  return { mode, name: "", settings: defaultSettings(mode), shots: defaultShots(mode), planId: null };
}

const MODE_HINT = { ecom: "modeEcomHint", film: "modeFilmHint" } as const;

interface Props {
  draft: Draft;
  /** What the editor makes: a job (which can also be kept as a plan), or only a plan. */
  purpose: "job" | "plan";
  assets: LibraryAsset[];
  place: ProjectPlace;
  onChange: (draft: Draft) => void;
  onStart: (draft: Draft) => Promise<void>;
  onSavePlan: (draft: Draft) => Promise<void>;
  onClose: () => void;
}

export function JobEditor({ draft, purpose, assets, place, onChange, onStart, onSavePlan, onClose }: Props) {
  const t = useWorkbenchText();
  const [busy, setBusy] = useState(false);
  const missing = missingForStart(draft.mode, draft.settings, draft.shots);
  const act = async (action: (draft: Draft) => Promise<void>) => {
    setBusy(true);
    try {
      await action(draft);
    } finally {
      setBusy(false);
    }
  };
  const switchMode = (mode: WorkbenchMode) => {
    if (mode !== draft.mode) onChange({ ...draft, mode, settings: defaultSettings(mode), shots: defaultShots(mode) });
  };

  return (
    <div className="max-w-3xl" data-testid="workbench-editor" data-mode={draft.mode} data-purpose={purpose}>
      <div className="mb-3 flex items-center gap-2">
        <h3 className="text-sm font-semibold">{purpose === "plan" ? t("newPlan") : t("newJob")}</h3>
        <div className="flex-1" />
        <button type="button" className="text-stone-400 hover:text-stone-100" aria-label={t("close")} onClick={onClose}>
          ×
        </button>
      </div>
      <div className="mb-3 flex gap-2" role="radiogroup" aria-label="mode">
        {WORKBENCH_MODES.map((mode) => (
          <button
            key={mode}
            type="button"
            role="radio"
            aria-checked={draft.mode === mode}
            data-mode-choice={mode}
            className={`flex-1 rounded border px-3 py-2 text-left ${draft.mode === mode ? "border-accent bg-stone-800" : "border-stone-800 hover:bg-stone-900"}`}
            onClick={() => switchMode(mode)}
          >
            <div className="text-sm font-medium">{t(MODE_LABEL[mode])}</div>
            <div className="text-[11px] text-stone-400">{t(MODE_HINT[mode])}</div>
          </button>
        ))}
      </div>
      <TextField label={purpose === "plan" ? t("planName") : t("name")} name="workbench-name" value={draft.name} onChange={(name) => onChange({ ...draft, name })} />
      <h4 className="mb-1 mt-3 text-xs font-semibold text-stone-300">{t("settings")}</h4>
      <SettingsForm mode={draft.mode} settings={draft.settings} onChange={(settings) => onChange({ ...draft, settings })} assets={assets} place={place} />
      <h4 className="mb-1 mt-3 text-xs font-semibold text-stone-300">{t("shots")}</h4>
      <ShotListEditor
        shots={draft.shots}
        onChange={(shots) => onChange({ ...draft, shots })}
        newShot={() => ({ id: crypto.randomUUID(), name: "", description: "" })}
        defaults={() => defaultShots(draft.mode)}
      />
      {missing && (
        <p className="mt-3 text-xs text-amber-400" data-testid="workbench-missing">
          {t(missing)}
        </p>
      )}
      <div className="mt-3 flex gap-2">
        {purpose === "job" ? (
          <>
            <Button primary disabled={busy || missing !== null} onClick={() => void act(onStart)}>
              {t("start")}
            </Button>
            <Button disabled={busy} onClick={() => void act(onSavePlan)}>
              {t("saveAsPlan")}
            </Button>
          </>
        ) : (
          <Button primary disabled={busy} onClick={() => void act(onSavePlan)}>
            {t("savePlan")}
          </Button>
        )}
      </div>
    </div>
  );
}
