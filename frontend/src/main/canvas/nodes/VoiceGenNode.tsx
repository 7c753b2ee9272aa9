// AI voice: a voice designed on the ComfyUI server from its name and description, stored as an asset
// file of the project and played from there.

import { memo, useState } from "react";
import type { NodeProps } from "@xyflow/react";
import { comfyuiGenerateVoice } from "../../../api/asset-library";
import { ActionButton, NodeFrame, TextArea, TextInput, textField, useAction, useDisplayUrl, useNodeEnv, useNodeGraph } from "./NodeFrame";
import { JimengStatus } from "./JimengStatus";
import { useComfyEnabled } from "../../shell/capabilities";
import { useNodeText } from "./node-texts";
import { steadyPlayback } from "./steady-playback";

/**
 * A sound played with its controls, kept playing and seeking as asked (steady-playback); when the page
 * cannot play it, a message under the player says so (`failureOver`: over the player, in a box that keeps
 * its size, a library card).
 */
export function AudioPlayer({ source, failureOver = false }: { source: string; failureOver?: boolean }) {
  const t = useNodeText();
  const url = useDisplayUrl(source, "audio");
  // The address that failed: a new source gets its own try.
  const [failed, setFailed] = useState<string | null>(null);
  if (!url) return null;
  return (
    <>
      <audio ref={steadyPlayback} className="w-full" src={url} controls data-audio-source={source} onError={() => setFailed(url)} />
      {failed === url && (
        <div className={`rounded bg-stone-800 p-2 text-xs text-amber-300 ${failureOver ? "absolute inset-x-0 bottom-0" : ""}`} role="alert" data-audio-unplayable={source}>
          {t("audioUnplayable")}
        </div>
      )}
    </>
  );
}

function VoiceGenNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const env = useNodeEnv();
  const { update } = useNodeGraph(id);
  const { busy, error, run } = useAction();
  const comfyUrl = textField(data, "comfyuiBaseUrl") || env.comfyUrl;
  const comfyEnabled = useComfyEnabled();

  const generate = () =>
    run(t("generating"), async () => {
      if (!env.projectId) throw new Error("no project is open");
      const voiceName = textField(data, "voiceName").trim();
      const voicePrompt = textField(data, "voicePrompt").trim();
      if (!voiceName || !voicePrompt) throw new Error(`${t("voiceName")} / ${t("voicePrompt")}`);
      if (!comfyUrl.trim()) throw new Error(t("comfyUrl"));
      const result = await comfyuiGenerateVoice(env.projectId, comfyUrl.trim(), voiceName, voicePrompt);
      update({ audioUrl: result.assetId, duration: result.duration });
    });

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error}>
      <TextInput label={t("voiceName")} value={textField(data, "voiceName")} onChange={(voiceName) => update({ voiceName })} />
      <TextArea label={t("voicePrompt")} value={textField(data, "voicePrompt")} onChange={(voicePrompt) => update({ voicePrompt })} />
      <TextInput label={t("comfyUrl")} value={comfyUrl} onChange={(comfyuiBaseUrl) => update({ comfyuiBaseUrl })} />
      {!comfyEnabled && <p className="text-xs text-amber-300">{t("comfyNotEnabled")}</p>}
      <ActionButton disabled={!!busy || !comfyEnabled} onClick={() => void generate()}>
        {busy ?? t("generate")}
      </ActionButton>
      {textField(data, "audioUrl") && <AudioPlayer source={textField(data, "audioUrl")} />}
      <JimengStatus id={id} data={data} />
    </NodeFrame>
  );
}

export const VoiceGenNode = memo(VoiceGenNodeView);
