// An image put on the canvas: a picked file (HEIF photos decoded in the page) or an address, stored in
// the project with a preview; it can be cropped to a ratio.

import { memo, useContext, useRef } from "react";
import type { NodeProps } from "@xyflow/react";
import { prepareNodeImageBinary, prepareNodeImageSource, readImageFileBytes } from "../../../api/image-processing";
import { dialog, dialogTitle, hasNativeDialogs } from "../../../api/page-api";
import { bytesOfBase64 } from "../../../desks/base64";
import { CropControl } from "./crop-tool";
import { uploadableImage } from "./image-file";
import { uploadError } from "./upload-errors";
import {
  AddressField,
  ImagePreview,
  NodeFrame,
  SecondaryButton,
  textField,
  useAction,
  useNodeGraph,
  useProjectPlace,
} from "./NodeFrame";
import { useNodeText } from "./node-texts";
import { LanguageContext } from "../../i18n";

const DISK_IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff", "heic", "heif"];

function UploadNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const language = useContext(LanguageContext);
  const { update } = useNodeGraph(id);
  const place = useProjectPlace();
  const { busy, error, run } = useAction();
  const input = useRef<HTMLInputElement>(null);
  const imageUrl = textField(data, "imageUrl");

  const stored = (prepared: { imagePath: string; previewImagePath: string; aspectRatio: string }) =>
    update({ imageUrl: prepared.imagePath, previewImageUrl: prepared.previewImagePath, aspectRatio: prepared.aspectRatio });

  const store = async (file: File) => {
    const { bytes, extension } = await uploadableImage(file, () => undefined);
    stored(await prepareNodeImageBinary(bytes, extension, place));
    update({ fileName: file.name });
  };
  // Whatever stops a picture from coming in is said in the user's words.
  const taking = (action: () => Promise<void>, fileName?: string) =>
    run(t("preparing"), () => action().catch((error: unknown) => Promise.reject(uploadError(error, language, fileName))));
  const pick = (file: File) => taking(() => store(file), file.name);

  // A picture opened from disk through the system's file dialog, read by the back end.
  const fromDisk = () =>
    taking(async () => {
      if (!hasNativeDialogs()) throw new Error(t("noNativeDialogs"));
      const chosen = await dialog.open({ title: dialogTitle(t("openFromDisk")), multiple: false, filters: [{ name: t("imagesFilter"), extensions: DISK_IMAGE_EXTENSIONS }] });
      if (typeof chosen !== "string" || chosen === "") return;
      const read = await readImageFileBytes(chosen);
      const name = chosen.split(/[\\/]/).pop() || "image";
      await store(new File([bytesOfBase64(read.base64)], name, { type: read.mimeType }));
    });

  const fromAddress = (address: string) =>
    taking(async () => {
      if (!address) throw new Error(t("source"));
      stored(await prepareNodeImageSource(address, place));
    });

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error} width="w-72">
      <input
        ref={input}
        type="file"
        accept="image/*,.heic,.heif"
        className="hidden"
        aria-label={t("chooseImage")}
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (file) void pick(file);
        }}
      />
      <div className="flex gap-2">
        <SecondaryButton disabled={!!busy} onClick={() => input.current?.click()}>
          {t("chooseImage")}
        </SecondaryButton>
        <SecondaryButton disabled={!!busy} onClick={() => void fromDisk()}>
          {t("openFromDisk")}
        </SecondaryButton>
      </div>
      <AddressField label={t("source")} disabled={!!busy} take={fromAddress} />
      <ImagePreview source={textField(data, "previewImageUrl") || imageUrl || null} alt={textField(data, "fileName")} />
      {imageUrl && (
        <CropControl
          source={imageUrl}
          onCropped={(path) => update({ imageUrl: path, previewImageUrl: path, aspectRatio: undefined })}
        />
      )}
    </NodeFrame>
  );
}

export const UploadNode = memo(UploadNodeView);
