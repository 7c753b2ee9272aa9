// A batch's settings being edited. 电商: the garment's pictures (required), the model's look, the scene,
// the lighting and style. 影视: the character (one of the project's character assets, or named and
// described), optional face and costume references, costume, era and style. Both: the aspect ratio,
// the image model (of those the user has switched on) and the pictures per shot.

import type { ProjectPlace } from "../../api/image-processing";
import { getAvailableImageModels } from "../../api/relay-ai";
import { useModelList } from "../account/use-model-list";
import { assetMedia } from "../assets/asset-kinds";
import type { LibraryAsset } from "../assets/use-assets";
import { ASPECT_RATIOS } from "../canvas/nodes/generated-image";
import { Choice, TextBox, TextField } from "./fields";
import { ECOM_BUILDS, MAX_PICTURES_PER_SHOT, type EcomSettings, type FilmSettings, type ModeSettings, type WorkbenchMode } from "./modes";
import { PicturePicker } from "./PicturePicker";
import { useWorkbenchText } from "./texts";

interface FormProps<S> {
  settings: S;
  onChange: (settings: S) => void;
  assets: LibraryAsset[];
  place: ProjectPlace;
}

function CommonSettings({ settings, onChange }: { settings: ModeSettings; onChange: (patch: Partial<ModeSettings>) => void }) {
  const t = useWorkbenchText();
  const models = useModelList(getAvailableImageModels);
  // A model chosen earlier and since switched off stays shown, so the choice is not changed unseen.
  const modelOptions = [...models, ...(settings.imageModel && !models.includes(settings.imageModel) ? [settings.imageModel] : [])];
  return (
    <div className="grid grid-cols-3 gap-2">
      <Choice label={t("aspectRatio")} name="workbench-aspect-ratio" value={settings.aspectRatio} options={ASPECT_RATIOS.map((r) => [r, r])} onChange={(aspectRatio) => onChange({ aspectRatio })} />
      <Choice
        label={t("imageModel")}
        name="workbench-image-model"
        value={settings.imageModel}
        options={[["", t("defaultModel")], ...modelOptions.map((m): [string, string] => [m, m])]}
        onChange={(imageModel) => onChange({ imageModel })}
      />
      <Choice
        label={t("picturesPerShot")}
        name="workbench-pictures-per-shot"
        value={String(settings.picturesPerShot)}
        options={Array.from({ length: MAX_PICTURES_PER_SHOT }, (_, i) => [String(i + 1), String(i + 1)])}
        onChange={(count) => onChange({ picturesPerShot: Number(count) })}
      />
    </div>
  );
}

function EcomSettingsForm({ settings, onChange, assets, place }: FormProps<EcomSettings>) {
  const t = useWorkbenchText();
  const set = (patch: Partial<EcomSettings>) => onChange({ ...settings, ...patch });
  return (
    <>
      <PicturePicker
        label={t("garments")}
        hint={t("garmentsHint")}
        pictures={settings.garments}
        assets={assets}
        place={place}
        firstKind="wardrobe"
        onAdd={(garment) => set({ garments: [...settings.garments, garment] })}
        onRemove={(index) => set({ garments: settings.garments.filter((_, i) => i !== index) })}
        testId="workbench-garments"
      />
      <div className="text-xs font-medium text-stone-300">{t("model")}</div>
      <div className="grid grid-cols-3 gap-2">
        <Choice label={t("gender")} name="workbench-gender" value={settings.gender} options={[["female", t("female")], ["male", t("male")]]} onChange={(gender) => set({ gender: gender === "male" ? "male" : "female" })} />
        <TextField label={t("age")} name="workbench-age" value={settings.age} onChange={(age) => set({ age })} />
        <Choice
          label={t("build")}
          name="workbench-build"
          value={settings.build}
          options={[...ECOM_BUILDS, ...(ECOM_BUILDS.includes(settings.build) ? [] : [settings.build])].map((b): [string, string] => [b, b])}
          onChange={(build) => set({ build })}
        />
      </div>
      <TextField label={t("appearance")} name="workbench-appearance" placeholder={t("appearancePlaceholder")} value={settings.appearance} onChange={(appearance) => set({ appearance })} />
      <TextField label={t("scene")} name="workbench-scene" value={settings.scene} onChange={(scene) => set({ scene })} />
      <TextField label={t("lighting")} name="workbench-lighting" value={settings.lighting} onChange={(lighting) => set({ lighting })} />
      <CommonSettings settings={settings} onChange={(patch) => set(patch as Partial<EcomSettings>)} />
    </>
  );
}

function FilmSettingsForm({ settings, onChange, assets, place }: FormProps<FilmSettings>) {
  const t = useWorkbenchText();
  const set = (patch: Partial<FilmSettings>) => onChange({ ...settings, ...patch });
  const characters = assets.filter((asset) => asset.type === "character");
  const character = settings.character;
  const pickCharacter = (assetId: string) => {
    const asset = characters.find((each) => each.id === assetId);
    if (!asset) return set({ character: { ...character, assetId: null, picture: null } });
    const media = assetMedia(asset, "image");
    set({
      character: {
        ...character,
        assetId: asset.id,
        name: asset.name,
        description: typeof asset.description === "string" ? asset.description : "",
        picture: media ? { imageUrl: media, previewImageUrl: media, name: asset.name, assetId: asset.id } : null,
      },
    });
  };
  return (
    <>
      <Choice
        label={t("character")}
        name="workbench-character"
        value={character.assetId ?? ""}
        options={[["", t("characterTyped")], ...characters.map((asset): [string, string] => [asset.id, asset.name])]}
        onChange={pickCharacter}
      />
      <div className="grid grid-cols-3 gap-2">
        <TextField label={t("characterName")} name="workbench-character-name" value={character.name} onChange={(name) => set({ character: { ...character, name } })} />
        <TextBox
          className="col-span-2"
          label={t("characterDescription")}
          name="workbench-character-description"
          value={character.description}
          onChange={(description) => set({ character: { ...character, description } })}
        />
      </div>
      <PicturePicker
        label={t("references")}
        pictures={settings.references}
        assets={assets}
        place={place}
        firstKind="character"
        onAdd={(picture) => set({ references: [...settings.references, { ...picture, kind: "face" }] })}
        onRemove={(index) => set({ references: settings.references.filter((_, i) => i !== index) })}
        extra={(_, index) => (
          <select
            className="mt-0.5 w-full rounded bg-stone-800 text-[11px]"
            aria-label={t("references")}
            value={settings.references[index].kind}
            onChange={(e) =>
              set({ references: settings.references.map((ref, i) => (i === index ? { ...ref, kind: e.target.value === "costume" ? "costume" : "face" } : ref)) })
            }
          >
            <option value="face">{t("face")}</option>
            <option value="costume">{t("costumeRef")}</option>
          </select>
        )}
        testId="workbench-references"
      />
      <div className="grid grid-cols-2 gap-2">
        <TextField label={t("costume")} name="workbench-costume" value={settings.costume} onChange={(costume) => set({ costume })} />
        <TextField label={t("era")} name="workbench-era" value={settings.era} onChange={(era) => set({ era })} />
      </div>
      <TextField label={t("style")} name="workbench-style" value={settings.style} onChange={(style) => set({ style })} />
      <CommonSettings settings={settings} onChange={(patch) => set(patch as Partial<FilmSettings>)} />
    </>
  );
}

export function SettingsForm({ mode, ...props }: FormProps<ModeSettings> & { mode: WorkbenchMode }) {
  return mode === "ecom" ? (
    <EcomSettingsForm {...(props as FormProps<EcomSettings>)} />
  ) : (
    <FilmSettingsForm {...(props as FormProps<FilmSettings>)} />
  );
}
