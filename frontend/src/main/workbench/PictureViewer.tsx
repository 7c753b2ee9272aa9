// A picture a shot made, opened large: from here it goes onto the canvas as an upload node, or into the
// project's asset library under a kind the user picks.

import { useContext, useState } from "react";
import { upsertAsset } from "../../api/asset-library";
import { plainError } from "../../shared/plain-errors";
import { ASSET_KINDS, assetToRecord } from "../assets/asset-kinds";
import type { InsertedNode } from "../canvas/nodes/asset-saved";
import { LanguageContext } from "../i18n";
import { Button, Modal } from "../ui/Modal";
import { StoredPicture } from "./fields";
import type { WorkbenchMode } from "./modes";
import type { Picture } from "./records";
import { useWorkbenchText } from "./texts";

const IMAGE_KINDS = ASSET_KINDS.filter((kind) => kind.media === "image");

/** The upload node a picture becomes on the canvas. */
export function uploadNodeFor(picture: Picture, name: string, newId: () => string = () => crypto.randomUUID()): InsertedNode {
  return {
    id: `uploadNode-${newId()}`,
    type: "uploadNode",
    data: { imageUrl: picture.imageUrl, previewImageUrl: picture.previewImageUrl || picture.imageUrl, fileName: name },
  };
}

interface Props {
  picture: Picture;
  /** The job's and the shot's names, which name the picture wherever it goes. */
  name: string;
  mode: WorkbenchMode;
  projectId: string;
  onPlace: (node: InsertedNode) => boolean;
  onAssetsChanged: () => void;
  onClose: () => void;
}

export function PictureViewer({ picture, name, mode, projectId, onPlace, onAssetsChanged, onClose }: Props) {
  const t = useWorkbenchText();
  const language = useContext(LanguageContext);
  const [kind, setKind] = useState(mode === "film" ? "character" : "reference");
  const [said, setSaid] = useState<{ text: string; failed: boolean } | null>(null);

  const place = () => setSaid(onPlace(uploadNodeFor(picture, name)) ? { text: t("placedOnCanvas"), failed: false } : null);
  const file = async () => {
    try {
      const asset = { id: crypto.randomUUID(), projectId, type: kind, name, imageUrl: picture.imageUrl, previewImageUrl: picture.previewImageUrl, source: "workbench" };
      await upsertAsset(assetToRecord(asset, Date.now()));
      onAssetsChanged();
      setSaid({ text: t("addedToLibrary"), failed: false });
    } catch (error) {
      setSaid({ text: plainError(error, language), failed: true });
    }
  };

  return (
    <Modal
      title={name}
      wide
      testId="workbench-picture"
      onCancel={onClose}
      actions={
        <>
          <select className="rounded bg-stone-800 px-2 text-sm" aria-label={t("libraryKind")} value={kind} onChange={(e) => setKind(e.target.value)}>
            {IMAGE_KINDS.map((each) => (
              <option key={each.type} value={each.type}>
                {each[language]}
              </option>
            ))}
          </select>
          <Button onClick={() => void file()}>{t("toLibrary")}</Button>
          <Button onClick={place}>{t("toCanvas")}</Button>
          <Button primary onClick={onClose}>
            {t("close")}
          </Button>
        </>
      }
    >
      <StoredPicture source={picture.imageUrl} alt={name} className="max-h-[65vh] w-full rounded" />
      {said && (
        <p className={`mt-2 text-xs ${said.failed ? "text-red-400" : "text-emerald-400"}`} role="status">
          {said.text}
        </p>
      )}
    </Modal>
  );
}
