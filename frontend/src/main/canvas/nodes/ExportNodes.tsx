// Export nodes: an image (its own or the first one wired in) saved to a chosen file, into a chosen folder,
// to Downloads or to the clipboard; a video played, saved to a chosen file or into the project, shown in
// its folder, or (a master-desk recording) opened again at its scene in the master desk.

import { memo, useContext } from "react";
import type { NodeProps } from "@xyflow/react";
import {
  copyImageSourceToClipboard,
  downloadAssetToLocal,
  downloadAssetToPath,
  saveImageSourceToDirectory,
  saveImageSourceToDownloads,
  saveImageSourceToPath,
} from "../../../api/image-processing";
import { getVideoFileUrl } from "../../../api/asset-library";
import { dialog, opener } from "../../../api/page-api";
import { LanguageContext } from "../../i18n";
import { openDesk } from "../../shell/desks";
import { upstreamImages } from "./handed-on";
import { isAssetRef, localPathOf } from "./media-url";
import { ImagePreview, NodeFrame, SecondaryButton, textField, useAction, useNodeEnv, useNodeGraph, useUpstreamImage } from "./NodeFrame";
import { VideoPlayer } from "./VideoGenNode";
import { useNodeText } from "./node-texts";

/** The file name an export suggests: the node's title or the source's own name, else a default. */
export function suggestedName(source: string, fallback: string): string {
  const last = source.split(/[?#]/)[0].split(/[\\/]/).pop() ?? "";
  return /^[^<>:"|?*]+\.[a-z0-9]{2,5}$/i.test(last) ? decodeURIComponent(last) : fallback;
}

function ExportImageNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { update, graph } = useNodeGraph(id);
  const { busy, error, notice, run } = useAction();

  const source = () => {
    const { nodes, edges } = graph();
    const found = textField(data, "imageUrl") || upstreamImages(id, nodes, edges)[0];
    if (!found) throw new Error(t("noImage"));
    return found;
  };
  const upstream = useUpstreamImage(id);
  const shown = textField(data, "imageUrl") || upstream;

  const saved = async (path: string) => {
    update({ savedPath: path });
    return `${t("savedTo")}${path}`;
  };
  const saveAs = () =>
    run(t("saveAs"), async () => {
      const from = source();
      const target = await dialog.save({ defaultPath: suggestedName(from, "image.png"), filters: [{ name: "PNG", extensions: ["png"] }] });
      if (!target) return;
      return saved(await saveImageSourceToPath(from, target));
    });
  // The folder names the file after the image, without its extension (the save adds the image's own).
  const toFolder = () =>
    run(t("toFolder"), async () => {
      const from = source();
      const folder = await dialog.open({ directory: true, multiple: false });
      if (typeof folder !== "string" || folder === "") return;
      return saved(await saveImageSourceToDirectory(from, folder, suggestedName(from, "image.png").replace(/\.[^.]+$/, "")));
    });
  const toDownloads = () =>
    run(t("toDownloads"), async () => {
      const from = source();
      return saved(await saveImageSourceToDownloads(from, suggestedName(from, "image.png")));
    });
  const copy = () =>
    run(t("copy"), async () => {
      await copyImageSourceToClipboard(source());
      return t("copied");
    });

  const savedPath = textField(data, "savedPath");
  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error} notice={notice} width="w-72">
      <ImagePreview source={shown} alt="export" />
      <div className="flex flex-wrap gap-2">
        <SecondaryButton disabled={!!busy} onClick={() => void saveAs()}>
          {t("saveAs")}
        </SecondaryButton>
        <SecondaryButton disabled={!!busy} onClick={() => void toFolder()}>
          {t("toFolder")}
        </SecondaryButton>
        <SecondaryButton disabled={!!busy} onClick={() => void toDownloads()}>
          {t("toDownloads")}
        </SecondaryButton>
        <SecondaryButton disabled={!!busy} onClick={() => void copy()}>
          {t("copy")}
        </SecondaryButton>
        {savedPath && (
          <SecondaryButton onClick={() => void opener.revealItemInDir([savedPath])}>{t("reveal")}</SecondaryButton>
        )}
      </div>
    </NodeFrame>
  );
}

function ExportVideoNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const env = useNodeEnv();
  const { update } = useNodeGraph(id);
  const { busy, error, notice, run } = useAction();
  const videoUrl = textField(data, "videoUrl");
  const remote = /^https?:\/\//i.test(videoUrl);

  const saveAs = () =>
    run(t("saveAs"), async () => {
      const target = await dialog.save({ defaultPath: suggestedName(videoUrl, "video.mp4") });
      if (!target) return;
      const path = await downloadAssetToPath(videoUrl, target);
      update({ savedPath: path });
      return `${t("savedTo")}${path}`;
    });
  const toProject = () =>
    run(t("downloadToProject"), async () => {
      const path = await downloadAssetToLocal(videoUrl, env.rootPath, env.projectId);
      update({ savedPath: path });
      return `${t("savedTo")}${path}`;
    });
  // A stored video is shown where it lies.
  const reveal = () =>
    run(t("reveal"), async () => {
      const file = isAssetRef(videoUrl) ? await getVideoFileUrl(videoUrl) : videoUrl;
      const path = localPathOf(file);
      if (path) await opener.revealItemInDir([path]);
    });

  const language = useContext(LanguageContext);
  const sceneId = textField(data, "desk6SceneId");
  // A master-desk recording goes back to its scene in the master desk (focused when it is open).
  const openScene = () =>
    run(t("openInDesk6"), async () => {
      const sceneName = textField(data, "desk6SceneName");
      await openDesk("desk6", { projectId: env.projectId, brandName: "", language, scene: { sceneId, ...(sceneName ? { sceneName } : {}) } });
    });

  const scene = [data.desk6SceneName, data.desk6CameraName, data.desk6StageName].filter((v) => typeof v === "string" && v);
  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error} notice={notice}>
      {videoUrl ? <VideoPlayer source={videoUrl} /> : <div className="text-xs text-stone-500">{t("noVideo")}</div>}
      {scene.length > 0 && <div className="text-xs text-stone-400">{scene.join(" · ")}</div>}
      <div className="flex flex-wrap gap-2">
        {remote && (
          <SecondaryButton disabled={!!busy} onClick={() => void saveAs()}>
            {t("saveAs")}
          </SecondaryButton>
        )}
        {remote && (
          <SecondaryButton disabled={!!busy} onClick={() => void toProject()}>
            {t("downloadToProject")}
          </SecondaryButton>
        )}
        {videoUrl && !remote && (
          <SecondaryButton disabled={!!busy} onClick={() => void reveal()}>
            {t("reveal")}
          </SecondaryButton>
        )}
        {sceneId && (
          <SecondaryButton disabled={!!busy} onClick={() => void openScene()}>
            {t("openInDesk6")}
          </SecondaryButton>
        )}
      </div>
    </NodeFrame>
  );
}

export const ExportImageNode = memo(ExportImageNodeView);
export const ExportVideoNode = memo(ExportVideoNodeView);
