// Image generation: a prompt with the images wired in as references, generated at once or submitted as
// a recorded job (which a reopened project reads back), then stored in the project with a preview.

import { memo, useEffect, useRef } from "react";
import type { NodeProps } from "@xyflow/react";
import { generateImage, getGenerateImageJob, submitGenerateImageJob } from "../../../api/generation";
import type { ProjectPlace } from "../../../api/image-processing";
import { getAvailableImageModels } from "../../../api/relay-ai";
import { ASPECT_RATIOS, imageRequest, storedImage } from "./generated-image";
import { upstreamImages, withUpstreamText } from "./handed-on";
import { JimengStatus } from "./JimengStatus";
import {
  ActionButton,
  ImagePreview,
  ModelSelect,
  NodeFrame,
  Select,
  TextArea,
  textField,
  useAction,
  useNodeGraph,
  useProjectPlace,
} from "./NodeFrame";
import { useNodeText } from "./node-texts";

/** The stored image for a node whose ratio is the user's choice, which the image made never replaces. */
async function generatedImage(source: string, place: ProjectPlace): Promise<Record<string, unknown>> {
  const { aspectRatio: _made, ...image } = await storedImage(source, place);
  return image;
}

function ImageGenNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { update, graph } = useNodeGraph(id);
  const place = useProjectPlace();
  const { busy, error, run } = useAction();
  const asJob = data.asJob === true;
  const jobId = textField(data, "jobId");
  const imageUrl = textField(data, "imageUrl");

  const generate = () =>
    run(t("generating"), async () => {
      const { nodes, edges } = graph();
      const prompt = withUpstreamText(id, nodes, edges, textField(data, "prompt"));
      if (!prompt.trim()) throw new Error(t("prompt"));
      const request = imageRequest(prompt, textField(data, "model"), textField(data, "aspectRatio", "1:1"), upstreamImages(id, nodes, edges));
      let source: string;
      if (asJob) {
        const submitted = await submitGenerateImageJob(request);
        if (submitted.record_error) console.warn("the image job was not recorded:", submitted.record_error);
        update({ jobId: submitted.job_id ?? "" });
        source = submitted.image_source;
      } else {
        source = await generateImage(request);
      }
      update(await generatedImage(source, place));
    });

  // A job whose image never reached the node (the page closed in between) is read back once.
  const resumed = useRef(false);
  useEffect(() => {
    if (resumed.current || !jobId || imageUrl) return;
    resumed.current = true;
    void run(t("jobPending"), async () => {
      const job = await getGenerateImageJob(jobId);
      if (job.error) throw new Error(job.error);
      if (job.result) update(await generatedImage(job.result, place));
    });
  }, [jobId, imageUrl, run, update, place, t]);

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error}>
      <TextArea label={t("prompt")} value={textField(data, "prompt")} onChange={(prompt) => update({ prompt })} />
      <div className="flex gap-2">
        <ModelSelect load={getAvailableImageModels} value={textField(data, "model")} onChange={(model) => update({ model })} />
        <Select
          label={t("aspectRatio")}
          value={textField(data, "aspectRatio", "1:1")}
          options={ASPECT_RATIOS.map((r) => [r, r])}
          onChange={(aspectRatio) => update({ aspectRatio })}
        />
      </div>
      <label className="flex items-center gap-2 text-xs text-stone-400">
        <input type="checkbox" checked={asJob} onChange={(e) => update({ asJob: e.target.checked })} />
        {t("asJob")}
      </label>
      <ActionButton disabled={!!busy} onClick={() => void generate()}>
        {busy ?? t("generate")}
      </ActionButton>
      <ImagePreview source={textField(data, "previewImageUrl") || imageUrl || null} alt={textField(data, "prompt")} />
      <JimengStatus id={id} data={data} storeImage={(source) => storedImage(source, place)} />
    </NodeFrame>
  );
}

export const ImageGenNode = memo(ImageGenNodeView);
