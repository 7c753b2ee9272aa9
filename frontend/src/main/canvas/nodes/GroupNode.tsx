// A group: a named, resizable area of the canvas. A node dropped inside it becomes its child and moves
// with it; dissolving the group leaves its children where they are.

import { memo, useContext } from "react";
import { NodeResizer, useReactFlow, type Node, type NodeProps } from "@xyflow/react";
import { LanguageContext } from "../../i18n";
import { dissolveGroup } from "../grouping";
import { NODE_LABELS } from "../node-types";
import { textField, useNodeGraph } from "./NodeFrame";
import { useNodeText } from "./node-texts";

function GroupNodeView({ id, data, selected }: NodeProps) {
  const t = useNodeText();
  const language = useContext(LanguageContext);
  const flow = useReactFlow();
  const { update } = useNodeGraph(id);
  return (
    <div
      className={`h-full w-full rounded-lg border-2 border-dashed bg-stone-800/25 ${selected ? "border-accent" : "border-stone-600"}`}
      data-node-type="groupNode"
    >
      <NodeResizer minWidth={200} minHeight={120} isVisible={selected} lineClassName="!border-accent" handleClassName="!bg-accent" />
      <div className="flex items-center gap-2 px-2 py-1">
        <input
          className="nodrag min-w-0 flex-1 rounded bg-transparent px-1 text-sm font-medium text-stone-200 outline-none focus:bg-stone-800"
          aria-label={t("groupName")}
          placeholder={NODE_LABELS.groupNode[language]}
          value={textField(data, "label")}
          onChange={(event) => update({ label: event.target.value })}
        />
        <button
          type="button"
          className="nodrag text-xs text-stone-400 hover:text-stone-100"
          onClick={() => flow.setNodes((nodes) => dissolveGroup(nodes, id) as Node[])}
        >
          {t("dissolveGroup")}
        </button>
      </div>
    </div>
  );
}

export const GroupNode = memo(GroupNodeView);
