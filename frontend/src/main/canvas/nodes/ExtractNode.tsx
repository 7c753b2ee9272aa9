// The four extractions: characters, scenes, items or voices read from the script (written here or wired
// in) by the relay, listed on the node and filed into the asset library on request.

import { memo } from "react";
import type { NodeProps } from "@xyflow/react";
import { upsertAsset } from "../../../api/asset-library";
import { generateCharacterExtract, generateItemExtract, generateSceneExtract, generateVoiceExtract } from "../../../api/relay-ai";
import { upstreamText } from "./graph";
import { ActionButton, NodeFrame, SecondaryButton, TextArea, textField, useAction, useNodeEnv, useNodeGraph } from "./NodeFrame";
import { useNodeText } from "./node-texts";
import { EXTRACTION_ASSET_TYPE, extractedEntries, type ExtractedEntry, type ExtractionKind } from "./relay-replies";

const EXTRACTIONS: Record<string, { kind: ExtractionKind; call: (script: string) => Promise<unknown> }> = {
  extractCharacterNode: { kind: "character", call: generateCharacterExtract },
  extractSceneNode: { kind: "scene", call: generateSceneExtract },
  extractItemNode: { kind: "item", call: generateItemExtract },
  extractVoiceNode: { kind: "voice", call: generateVoiceExtract },
};

const entriesOf = (data: Record<string, unknown>): ExtractedEntry[] =>
  Array.isArray(data.entries) ? (data.entries as ExtractedEntry[]) : [];

function ExtractNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const env = useNodeEnv();
  const { update, graph } = useNodeGraph(id);
  const { busy, error, notice, run } = useAction();
  const extraction = EXTRACTIONS[type as string];
  const entries = entriesOf(data);

  const extract = () =>
    run(t("generating"), async () => {
      const { nodes, edges } = graph();
      const script = [upstreamText(id, nodes, edges), textField(data, "script")].filter((p) => p.trim()).join("\n\n");
      if (!script.trim()) throw new Error(t("script"));
      const found = extractedEntries(await extraction.call(script), extraction.kind);
      update({ entries: found });
      return found.length === 0 ? t("nothingFound") : undefined;
    });

  const file = () =>
    run(t("addToLibrary"), async () => {
      if (!env.projectId) throw new Error("no project is open");
      const now = Date.now();
      for (const entry of entries) {
        await upsertAsset({
          id: crypto.randomUUID(),
          projectId: env.projectId,
          type: EXTRACTION_ASSET_TYPE[extraction.kind],
          name: entry.name,
          dataJson: JSON.stringify({ description: entry.description, source: type }),
          createdAt: now,
          updatedAt: now,
        });
      }
      env.assetsChanged();
      return `${t("added")}${entries.length}`;
    });

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error} notice={notice}>
      <TextArea label={t("script")} rows={4} value={textField(data, "script")} onChange={(script) => update({ script })} />
      <ActionButton disabled={!!busy} onClick={() => void extract()}>
        {busy ?? t("extract")}
      </ActionButton>
      {entries.length > 0 && (
        <ul className="max-h-48 overflow-auto rounded bg-stone-800 p-2 text-xs">
          {entries.map((entry, index) => (
            <li key={index} className="py-0.5">
              <span className="font-medium">{entry.name}</span>
              {entry.description && <span className="text-stone-400">：{entry.description}</span>}
            </li>
          ))}
        </ul>
      )}
      {entries.length > 0 && (
        <SecondaryButton disabled={!!busy || !env.projectId} onClick={() => void file()}>
          {t("addToLibrary")}
        </SecondaryButton>
      )}
    </NodeFrame>
  );
}

export const ExtractNode = memo(ExtractNodeView);
