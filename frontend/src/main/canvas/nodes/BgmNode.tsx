// Background music: the relay composes for the script (written here or wired in); the task is followed
// until its audio is ready, which is then downloaded into the project's assets.

import { memo, useEffect, useRef } from "react";
import type { NodeProps } from "@xyflow/react";
import { downloadAudioFromUrl } from "../../../api/asset-library";
import { generateBgm, queryBgmStatus } from "../../../api/relay-ai";
import { withUpstreamText } from "./handed-on";
import { ActionButton, NodeFrame, TextArea, textField, useAction, useNodeEnv, useNodeGraph } from "./NodeFrame";
import { AudioPlayer } from "./VoiceGenNode";
import { useNodeText } from "./node-texts";
import { pollUntilDone } from "./poll";
import { bgmOutcome, bgmTaskId } from "./relay-replies";

export const BGM_POLL_INTERVAL_MS = 5_000;
export const BGM_POLL_TIMEOUT_MS = 15 * 60_000;

function BgmNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const env = useNodeEnv();
  const { update, graph } = useNodeGraph(id);
  const { busy, error, run } = useAction();
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const compose = () =>
    run(t("waitingMusic"), async () => {
      if (!env.projectId) throw new Error("no project is open");
      const { nodes, edges } = graph();
      const script = withUpstreamText(id, nodes, edges, textField(data, "script"));
      if (!script.trim()) throw new Error(t("script"));
      const started = await generateBgm(script);
      const taskId = bgmTaskId(started);
      // A reply that already carries the audio needs no waiting.
      const immediate = bgmOutcome(started);
      let remote: string;
      if (immediate.state === "done") remote = immediate.value;
      else if (!taskId) throw new Error("the music request named no task");
      else {
        update({ taskId });
        remote = await pollUntilDone(async () => bgmOutcome(await queryBgmStatus(taskId)), {
          intervalMs: BGM_POLL_INTERVAL_MS,
          timeoutMs: BGM_POLL_TIMEOUT_MS,
          cancelled: () => !alive.current,
        });
      }
      update({ remoteAudioUrl: remote, audioUrl: await downloadAudioFromUrl(env.projectId, remote) });
    });

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error}>
      <TextArea label={t("script")} rows={4} value={textField(data, "script")} onChange={(script) => update({ script })} />
      <ActionButton disabled={!!busy} onClick={() => void compose()}>
        {busy ?? t("music")}
      </ActionButton>
      {textField(data, "audioUrl") && <AudioPlayer source={textField(data, "audioUrl")} />}
    </NodeFrame>
  );
}

export const BgmNode = memo(BgmNodeView);
