// Export nodes: an image (its own or the first one wired in) saved to a chosen file, into a chosen folder,
// to Downloads or to the clipboard; a video (a desk recording, or the first one wired in) played, saved to a
// chosen file, to Downloads or into the project, shown in its folder (the saved copy's, else its own), or
// (a master-desk recording) opened again at its scene in the master desk. Saved files are named after the
// node or where the media came from.

import { memo, useContext } from "react";
import type { NodeProps } from "@xyflow/react";
import {
  copyImageSourceToClipboard,
  downloadAssetToPath,
  saveImageSourceToDirectory,
  saveImageSourceToDownloads,
  saveImageSourceToPath,
} from "../../../api/image-processing";
import { getVideoFileUrl } from "../../../api/asset-library";
import { dialog, dialogTitle, hasNativeDialogs } from "../../../api/page-api";
import { LanguageContext } from "../../i18n";
import { fileRemoteVideo } from "../../assets/media-asset";
import { openDesk } from "../../shell/desks";
import { showInFolder } from "../../shell/open-folder";
import { exportStem, sourceExtension } from "./export-name";
import { firstUpstream } from "./handed-on";
import { isAssetRef, localPathOf } from "./media-url";
import { joinPath } from "../../workspace/folders";
import {
  ImagePreview,
  NodeFrame,
  SecondaryButton,
  textField,
  useAction,
  useNodeEnv,
  useNodeGraph,
  useUpstreamImage,
  useUpstreamVideo,
  type NodeData,
} from "./NodeFrame";
import { useNodeText, type NodeTextKey } from "./node-texts";
import { VideoPlayer } from "./VideoPlayer";

interface Exported {
  source: string;
  /** The stem its file is saved under. */
  stem: string;
}

/**
 * What an export node saves: its own `key` when set, else the first one of `kind` wired in; named after
 * the node or the node it came from.
 */
function exported(
  t: (key: NodeTextKey) => string,
  own: NodeData,
  key: "imageUrl" | "videoUrl",
  wired: { node: { data: NodeData }; source: string } | null,
  fallback: string,
): Exported {
  const mine = textField(own, key);
  const source = mine || wired?.source;
  if (!source) throw new Error(t(key === "imageUrl" ? "noImage" : "noVideo"));
  return { source, stem: exportStem(own, mine ? null : (wired?.node.data ?? null), source, fallback) };
}

/** Refuses, in the page's words, where no file dialog can be shown. */
function needDialogs(t: (key: NodeTextKey) => string) {
  if (!hasNativeDialogs()) throw new Error(t("noNativeDialogs"));
}

/** Shows a file in its folder, else opens the folder; refused in the page's words where no folder window can open. */
const reveal = (t: (key: NodeTextKey) => string, target: { file?: string | null; folder?: string | null }) =>
  showInFolder(target, { noFolderWindow: t("noFolderWindow"), noFolder: t("noFolderToOpen") });

function ExportImageNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { update, graph } = useNodeGraph(id);
  const { busy, error, notice, run } = useAction();

  const image = () => {
    const { nodes, edges } = graph();
    return exported(t, data, "imageUrl", firstUpstream(id, nodes, edges, "images"), "image");
  };
  const upstream = useUpstreamImage(id);
  const shown = textField(data, "imageUrl") || upstream;

  const saved = async (path: string) => {
    update({ savedPath: path });
    return `${t("savedTo")}${path}`;
  };
  const saveAs = () =>
    run(t("saveAs"), async () => {
      const { source, stem } = image();
      needDialogs(t);
      const target = await dialog.save({ title: dialogTitle(t("saveAs")), defaultPath: `${stem}${sourceExtension(source, ".png")}`, filters: [{ name: "PNG", extensions: ["png"] }] });
      if (!target) return;
      return saved(await saveImageSourceToPath(source, target));
    });
  // The save adds the image's own extension to the names given here.
  const toFolder = () =>
    run(t("toFolder"), async () => {
      const { source, stem } = image();
      needDialogs(t);
      const folder = await dialog.open({ title: dialogTitle(t("toFolder")), directory: true, multiple: false });
      if (typeof folder !== "string" || folder === "") return;
      return saved(await saveImageSourceToDirectory(source, folder, stem));
    });
  const toDownloads = () =>
    run(t("toDownloads"), async () => {
      const { source, stem } = image();
      return saved(await saveImageSourceToDownloads(source, stem));
    });
  const copy = () =>
    run(t("copy"), async () => {
      await copyImageSourceToClipboard(image().source);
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
          <SecondaryButton disabled={!!busy} onClick={() => void run(t("reveal"), () => reveal(t, { file: savedPath }))}>
            {t("reveal")}
          </SecondaryButton>
        )}
      </div>
    </NodeFrame>
  );
}

function ExportVideoNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const env = useNodeEnv();
  const { update, graph } = useNodeGraph(id);
  const { busy, error, notice, run } = useAction();
  const wiredVideo = useUpstreamVideo(id);
  const videoUrl = textField(data, "videoUrl") || wiredVideo || "";
  const remote = /^https?:\/\//i.test(videoUrl);

  const video = () => {
    const { nodes, edges } = graph();
    return exported(t, data, "videoUrl", firstUpstream(id, nodes, edges, "videos"), "video");
  };
  const saved = (path: string) => {
    update({ savedPath: path });
    return `${t("savedTo")}${path}`;
  };
  // A remote video is downloaded to the file; a stored one is copied there as it is. Either is saved
  // under its container's extension: the name offered carries the stored file's, and a remote one's
  // only when its address names one (the back end adds or corrects it from the bytes).
  const saveAs = () =>
    run(t("saveAs"), async () => {
      const { source, stem } = video();
      needDialogs(t);
      const named = isAssetRef(source) ? await getVideoFileUrl(source) : source;
      const target = await dialog.save({ title: dialogTitle(t("saveAs")), defaultPath: `${stem}${sourceExtension(named, "")}` });
      if (!target) return;
      return saved(/^https?:\/\//i.test(source) ? await downloadAssetToPath(source, target) : await saveImageSourceToPath(source, target));
    });
  const toDownloads = () =>
    run(t("toDownloads"), async () => {
      const { source, stem } = video();
      return saved(await saveImageSourceToDownloads(source, stem));
    });
  // Filed among the project's video segments under the export's name, its file named by its container.
  const toProject = () =>
    run(t("downloadToProject"), async () => {
      if (!env.projectId) throw new Error("no project is open");
      const { source, stem } = video();
      const filed = await fileRemoteVideo(env.projectId, source, stem);
      env.assetsChanged();
      return saved(localPathOf(filed.file) ?? filed.file);
    });
  // The video where it was saved last, else where it is stored; with neither on this computer (a remote
  // video not saved yet, a stored file gone), the project's own folder is opened.
  const showFolder = () =>
    run(t("reveal"), async () => {
      const savedPath = textField(data, "savedPath");
      const { source } = video();
      const stored = savedPath ? null : isAssetRef(source) ? await getVideoFileUrl(source).catch(() => null) : source;
      const projectFolder = env.rootPath && env.projectId ? joinPath(env.rootPath, env.projectId) : null;
      await reveal(t, { file: savedPath || stored, folder: projectFolder });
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
        {videoUrl && (
          <SecondaryButton disabled={!!busy} onClick={() => void saveAs()}>
            {t("saveAs")}
          </SecondaryButton>
        )}
        {videoUrl && (
          <SecondaryButton disabled={!!busy} onClick={() => void toDownloads()}>
            {t("toDownloads")}
          </SecondaryButton>
        )}
        {remote && (
          <SecondaryButton disabled={!!busy} onClick={() => void toProject()}>
            {t("downloadToProject")}
          </SecondaryButton>
        )}
        {videoUrl && (
          <SecondaryButton disabled={!!busy} onClick={() => void showFolder()}>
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
