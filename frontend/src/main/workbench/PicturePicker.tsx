// Pictures a batch sends as references (garments, a character's face or costume): picked from the
// project's asset library, or from files, which are stored in the project first as upload nodes store
// theirs. Each is shown with a way to remove it, and with `extra` beside it (a kind to choose).

import { useContext, useRef, useState, type ReactNode } from "react";
import { prepareNodeImageBinary, type ProjectPlace } from "../../api/image-processing";
import { plainError } from "../../shared/plain-errors";
import { ASSET_KINDS, assetMedia } from "../assets/asset-kinds";
import type { LibraryAsset } from "../assets/use-assets";
import { uploadableImage } from "../canvas/nodes/image-file";
import { uploadError } from "../canvas/nodes/upload-errors";
import { LanguageContext } from "../i18n";
import { smallButton, StoredPicture } from "./fields";
import type { PictureRef } from "./modes";
import { useWorkbenchText } from "./texts";

const IMAGE_KINDS = ASSET_KINDS.filter((kind) => kind.media === "image");

/** The library's pictures, those of `firstKind` first; each as the reference it becomes when picked. */
export function libraryPictures(assets: LibraryAsset[], firstKind?: string): Array<{ asset: LibraryAsset; picture: PictureRef }> {
  const kindOrder = (type: string) => (type === firstKind ? -1 : IMAGE_KINDS.findIndex((kind) => kind.type === type));
  return assets
    .filter((asset) => IMAGE_KINDS.some((kind) => kind.type === asset.type))
    .flatMap((asset) => {
      const media = assetMedia(asset, "image");
      return media ? [{ asset, picture: { imageUrl: media, previewImageUrl: media, name: asset.name, assetId: asset.id } }] : [];
    })
    .sort((a, b) => kindOrder(a.asset.type) - kindOrder(b.asset.type));
}

interface Props {
  label: string;
  hint?: string;
  pictures: PictureRef[];
  assets: LibraryAsset[];
  place: ProjectPlace;
  /** The library kind offered first (the wardrobe for garments). */
  firstKind?: string;
  onAdd: (picture: PictureRef) => void;
  onRemove: (index: number) => void;
  extra?: (picture: PictureRef, index: number) => ReactNode;
  testId: string;
}

export function PicturePicker({ label, hint, pictures, assets, place, firstKind, onAdd, onRemove, extra, testId }: Props) {
  const t = useWorkbenchText();
  const language = useContext(LanguageContext);
  const [browsing, setBrowsing] = useState(false);
  const [reading, setReading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const offered = libraryPictures(assets, firstKind);

  const addFiles = async (files: File[]) => {
    setError(null);
    setReading(true);
    try {
      for (const file of files) {
        try {
          const { bytes, extension } = await uploadableImage(file, () => undefined);
          const stored = await prepareNodeImageBinary(bytes, extension, place);
          onAdd({ imageUrl: stored.imagePath, previewImageUrl: stored.previewImagePath, name: file.name });
        } catch (failure) {
          setError(plainError(uploadError(failure, language, file.name), language));
        }
      }
    } finally {
      setReading(false);
    }
  };

  return (
    <div className="mb-3" data-testid={testId}>
      <div className="text-xs text-stone-400">{label}</div>
      {hint && <div className="text-[11px] text-stone-500">{hint}</div>}
      <ul className="mt-1 flex flex-wrap gap-2">
        {pictures.map((picture, index) => (
          <li key={`${picture.imageUrl}-${index}`} className="w-24 rounded border border-stone-800 p-1 text-[11px]" data-picked={picture.imageUrl}>
            <StoredPicture source={picture.previewImageUrl || picture.imageUrl} alt={picture.name ?? label} className="h-20 w-full rounded" />
            <div className="truncate text-stone-400" title={picture.name}>
              {picture.name}
            </div>
            {extra?.(picture, index)}
            <button type="button" className="text-stone-400 hover:text-red-400" onClick={() => onRemove(index)}>
              {t("removePicture")}
            </button>
          </li>
        ))}
      </ul>
      <div className="mt-1 flex gap-2">
        <button type="button" className={smallButton} aria-expanded={browsing} onClick={() => setBrowsing((open) => !open)}>
          {t("fromLibrary")}
        </button>
        <button type="button" className={smallButton} disabled={reading} onClick={() => input.current?.click()}>
          {reading ? t("reading") : t("fromFile")}
        </button>
        <input
          ref={input}
          type="file"
          multiple
          accept="image/*,.heic,.heif"
          className="hidden"
          aria-label={`${label} ${t("fromFile")}`}
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []);
            event.target.value = "";
            if (files.length > 0) void addFiles(files);
          }}
        />
      </div>
      {error && (
        <p className="mt-1 text-xs text-red-400" role="alert">
          {error}
        </p>
      )}
      {browsing && (
        <ul className="mt-2 grid max-h-56 grid-cols-4 gap-2 overflow-auto rounded bg-stone-900 p-2" data-testid={`${testId}-library`}>
          {offered.length === 0 && <li className="col-span-4 text-xs text-stone-500">{t("noImageAssets")}</li>}
          {offered.map(({ asset, picture }) => (
            <li key={asset.id}>
              <button
                type="button"
                className="w-full text-left text-[11px]"
                data-asset-id={asset.id}
                onClick={() => {
                  onAdd(picture);
                  setBrowsing(false);
                }}
              >
                <StoredPicture source={picture.imageUrl} alt={asset.name} className="h-16 w-full rounded" />
                <span className="block truncate text-stone-300">{asset.name}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
