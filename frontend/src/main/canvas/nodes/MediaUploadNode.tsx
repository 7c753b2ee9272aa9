// Audio and video put on the canvas: a file picked or dropped on the node is filed into the project's
// asset library (its stored file and its library entry, its progress shown while it is sent), played on
// the node (a video with its first frame as poster) and handed on (a video as a reference video, audio as
// reference audio).

import { memo, useContext, useRef, useState, type DragEvent } from "react";
import type { NodeProps } from "@xyflow/react";
import { prepareNodeImageSource } from "../../../api/image-processing";
import { errorText } from "../../../api/page-api";
import { fileMediaAsset } from "../../assets/media-asset";
import { UploadProgress } from "../../assets/UploadProgress";
import { uploads, useUploads } from "../../assets/uploads";
import { NodeFrame, SecondaryButton, textField, useAction, useNodeEnv, useNodeGraph, useProjectPlace } from "./NodeFrame";
import { useNodeText } from "./node-texts";
import { LanguageContext } from "../../i18n";
import { AudioPlayer } from "./VoiceGenNode";
import { uploadError } from "./upload-errors";
import { VideoPlayer } from "./VideoPlayer";

interface MediaKindOfNode {
  accept: string;
  /** The library kind the file is filed under. */
  assetType: string;
  key: "audioUrl" | "videoUrl";
}

const KINDS: Record<string, MediaKindOfNode> = {
  audioUploadNode: { accept: "audio/*", assetType: "voice_tone", key: "audioUrl" },
  uploadVideoNode: { accept: "video/*", assetType: "video_segment", key: "videoUrl" },
};

/** The first frame of a video file as a PNG data URL; null when the page cannot draw it. */
async function posterOf(file: File): Promise<string | null> {
  const url = URL.createObjectURL(file);
  try {
    const video = document.createElement("video");
    video.muted = true;
    video.preload = "auto";
    video.src = url;
    await new Promise<void>((resolve, reject) => {
      video.onloadeddata = () => resolve();
      video.onerror = () => reject(new Error("the video cannot be decoded"));
    });
    // A frame just after the start: the very first may still be black.
    await new Promise<void>((resolve) => {
      video.onseeked = () => resolve();
      video.currentTime = Math.min(0.1, (video.duration || 0) / 2);
    });
    const canvas = document.createElement("canvas");
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext("2d");
    if (!context || canvas.width === 0 || canvas.height === 0) return null;
    context.drawImage(video, 0, 0);
    return canvas.toDataURL("image/png");
  } catch (error) {
    console.warn("no poster frame for the video:", errorText(error));
    return null;
  } finally {
    URL.revokeObjectURL(url);
  }
}

function MediaUploadNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const language = useContext(LanguageContext);
  const env = useNodeEnv();
  const place = useProjectPlace();
  const { update } = useNodeGraph(id);
  const { busy, error, notice, run } = useAction();
  const [over, setOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const kind = KINDS[type as string];
  const source = textField(data, kind.key);
  // Kept by the page, not the node: a node drawn again while its file is on its way still shows it.
  const [sending] = useUploads({ owner: id });

  const file = (chosen: File) =>
    !sending &&
    run(t("uploading"), async () => {
      if (!env.projectId) throw new Error("no project is open");
      // What the file is, its content decides (see library-file), not the type its name was given.
      const ticket = uploads.begin(env.projectId, kind.assetType, chosen, id);
      if (!ticket) throw new Error(`${chosen.name}: ${t("alreadyUploading")}`);
      const filed = await fileMediaAsset(env.projectId, kind.assetType, chosen, ticket.progress)
        .catch((error: unknown) => Promise.reject(uploadError(error, language, chosen.name)))
        .finally(ticket.end);
      const poster = kind.key === "videoUrl" ? await posterOf(chosen) : null;
      // The poster is stored with the project like any node image.
      const stored = poster ? (await prepareNodeImageSource(poster, place)).imagePath : "";
      update({ [kind.key]: filed.ref, assetId: filed.asset.id, fileName: chosen.name, previewImageUrl: stored });
      env.assetsChanged();
      return t("savedToAssets");
    });

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setOver(false);
    const dropped = event.dataTransfer.files?.[0];
    if (dropped) void file(dropped);
  };

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error} notice={notice} width="w-72">
      <div
        className={`flex flex-col items-center gap-2 rounded border border-dashed p-3 text-xs ${over ? "border-accent bg-stone-800" : "border-stone-600"}`}
        onDragOver={(event) => {
          event.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={onDrop}
        data-testid="media-drop"
      >
        <span className="text-stone-400">{t("dropMedia")}</span>
        <input
          ref={input}
          type="file"
          accept={kind.accept}
          className="hidden"
          aria-label={t("chooseMedia")}
          onChange={(event) => {
            const chosen = event.target.files?.[0];
            event.target.value = "";
            if (chosen) void file(chosen);
          }}
        />
        <SecondaryButton disabled={!!busy || !!sending || !env.projectId} onClick={() => input.current?.click()}>
          {t("chooseMedia")}
        </SecondaryButton>
      </div>
      {sending && <UploadProgress upload={sending} />}
      {textField(data, "fileName") && <span className="truncate text-xs text-stone-400">{textField(data, "fileName")}</span>}
      {source && kind.key === "audioUrl" && <AudioPlayer source={source} />}
      {source && kind.key === "videoUrl" && <VideoPlayer source={source} poster={textField(data, "previewImageUrl") || null} />}
    </NodeFrame>
  );
}

export const MediaUploadNode = memo(MediaUploadNodeView);
