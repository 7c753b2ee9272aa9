// Previsualisation: opens the previsualisation desk for this project; the captures and recordings the
// desk files into the asset library come back on the canvas beside this node.

import { memo, useContext } from "react";
import type { NodeProps } from "@xyflow/react";
import { LanguageContext } from "../../i18n";
import { cachedBrand } from "../../shell/brand";
import { openDesk } from "../../shell/desks";
import { setDeskAnchor } from "../desk-anchor";
import { ActionButton, NodeFrame, TextArea, textField, useAction, useNodeEnv, useNodeGraph } from "./NodeFrame";
import { useNodeText } from "./node-texts";

function PrevizNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const env = useNodeEnv();
  const language = useContext(LanguageContext);
  const { update } = useNodeGraph(id);
  const { busy, error, run } = useAction();

  const open = () =>
    run(t("openPreviz"), async () => {
      if (env.projectId) setDeskAnchor(env.projectId, { nodeId: id, desk: "previz" });
      await openDesk("previz", { projectId: env.projectId, brandName: cachedBrand(localStorage).name, language });
      update({ openedAt: Date.now() });
    });

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error} width="w-72">
      <TextArea label={t("previzNotes")} rows={2} value={textField(data, "prompt")} onChange={(prompt) => update({ prompt })} />
      <ActionButton disabled={!!busy || !env.projectId} onClick={() => void open()}>
        {t("openPreviz")}
      </ActionButton>
      <p className="text-xs text-stone-400">{t("previzHint")}</p>
    </NodeFrame>
  );
}

export const PrevizNode = memo(PrevizNodeView);
