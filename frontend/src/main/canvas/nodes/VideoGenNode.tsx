// Video generation: a prompt with the images wired in as references; the task is followed until its
// video is ready (also after the project is reopened), and the video can be kept in the asset library.

import { memo, useCallback, useEffect, useRef } from "react";
import type { NodeProps } from "@xyflow/react";
import { fileRemoteVideo } from "../../assets/media-asset";
import { videoRequestKeys } from "../../account/provider-keys";
import { generateVideo, videoTaskStatus, type VideoTaskStatus } from "../../../api/generation";
import { getAvailableVideoModels } from "../../../api/relay-ai";
import { upstreamAudios, upstreamImages, upstreamVideos, withUpstreamText } from "./handed-on";
import {
  ActionButton,
  ModelSelect,
  NodeFrame,
  NumberInput,
  SecondaryButton,
  Select,
  TextArea,
  numberField,
  textField,
  useAction,
  useNodeEnv,
  useNodeGraph,
} from "./NodeFrame";
import { JimengStatus } from "./JimengStatus";
import { ASPECT_RATIOS } from "./generated-image";
import { VideoPlayer } from "./VideoPlayer";
import { useNodeText } from "./node-texts";
import { pollUntilDone, taskState, type PollOutcome } from "./poll";

export const VIDEO_POLL_INTERVAL_MS = 5_000;
export const VIDEO_POLL_TIMEOUT_MS = 30 * 60_000;
const RESOLUTIONS = ["480p", "720p", "1080p"];

function VideoGenNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const env = useNodeEnv();
  const { update, graph } = useNodeGraph(id);
  const { busy, error, notice, run } = useAction();
  const taskId = textField(data, "taskId");
  const videoUrl = textField(data, "videoUrl");
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const follow = useCallback(
    async (task: string) => {
      const status = await pollUntilDone<VideoTaskStatus>(
        async (): Promise<PollOutcome<VideoTaskStatus>> => {
          const reply = await videoTaskStatus(task);
          const state = taskState(reply.status);
          if (state === "done" && reply.video_url) return { state, value: reply };
          if (state === "done") return { state: "failed", message: "the task finished without a video" };
          if (state === "failed") return { state, message: reply.error_message || reply.status };
          return { state };
        },
        { intervalMs: VIDEO_POLL_INTERVAL_MS, timeoutMs: VIDEO_POLL_TIMEOUT_MS, cancelled: () => !alive.current },
      );
      update({ videoUrl: status.video_url, lastFrameUrl: status.last_frame_url || "" });
    },
    [update],
  );

  const generate = () =>
    run(t("waitingVideo"), async () => {
      const { nodes, edges } = graph();
      const prompt = withUpstreamText(id, nodes, edges, textField(data, "prompt"));
      if (!prompt.trim()) throw new Error(t("prompt"));
      const result = await generateVideo({
        model: textField(data, "model"),
        prompt,
        resolution: textField(data, "resolution", "720p"),
        aspect_ratio: textField(data, "aspectRatio", "16:9"),
        duration: numberField(data, "duration", 5),
        reference_images: upstreamImages(id, nodes, edges),
        reference_videos: upstreamVideos(id, nodes, edges),
        reference_audios: upstreamAudios(id, nodes, edges),
        ...videoRequestKeys(),
      });
      update({ taskId: result.task_id, videoUrl: "", lastFrameUrl: "" });
      await follow(result.task_id);
    });

  // A task still running when the project was closed is followed again.
  const resumed = useRef(false);
  useEffect(() => {
    if (resumed.current || !taskId || videoUrl) return;
    resumed.current = true;
    void run(t("waitingVideo"), () => follow(taskId));
  }, [taskId, videoUrl, follow, run, t]);

  // The file is stored first, then its library entry; only both together count as saved.
  const keep = () =>
    run(t("saveToAssets"), async () => {
      if (!env.projectId) throw new Error("no project is open");
      const name = textField(data, "prompt").trim().slice(0, 40) || t("videoAssetName");
      const filed = await fileRemoteVideo(env.projectId, videoUrl, name);
      update({ assetRef: filed.ref, assetId: filed.asset.id });
      env.assetsChanged();
      return t("savedToAssets");
    });

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error} notice={notice}>
      <TextArea label={t("prompt")} value={textField(data, "prompt")} onChange={(prompt) => update({ prompt })} />
      <ModelSelect load={getAvailableVideoModels} value={textField(data, "model")} onChange={(model) => update({ model })} />
      <div className="flex flex-wrap gap-2">
        <Select
          label={t("aspectRatio")}
          value={textField(data, "aspectRatio", "16:9")}
          options={ASPECT_RATIOS.map((r) => [r, r])}
          onChange={(aspectRatio) => update({ aspectRatio })}
        />
        <Select
          label={t("resolution")}
          value={textField(data, "resolution", "720p")}
          options={RESOLUTIONS.map((r) => [r, r])}
          onChange={(resolution) => update({ resolution })}
        />
        <NumberInput label={t("duration")} value={numberField(data, "duration", 5)} min={1} max={30} onChange={(duration) => update({ duration })} />
      </div>
      <ActionButton disabled={!!busy} onClick={() => void generate()}>
        {busy ?? t("generate")}
      </ActionButton>
      {videoUrl && <VideoPlayer source={videoUrl} />}
      {videoUrl && /^https?:/i.test(videoUrl) && (
        <SecondaryButton disabled={!!busy || !env.projectId} onClick={() => void keep()}>
          {t("saveToAssets")}
        </SecondaryButton>
      )}
      <JimengStatus id={id} data={data} />
    </NodeFrame>
  );
}

export const VideoGenNode = memo(VideoGenNodeView);
