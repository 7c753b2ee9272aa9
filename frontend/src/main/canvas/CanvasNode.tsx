import { memo, useContext } from "react";
import { Handle, Position, useReactFlow, type NodeProps } from "@xyflow/react";
import { LanguageContext } from "../i18n";
import { NODE_LABELS, textFieldOf, type NodeTypeName } from "./node-types";

// One node of the canvas. Each type's own editor comes with its feature; until then every node shows
// its type and edits its text, and keeps every other field of its data untouched.
function CanvasNodeView({ id, type, data, selected }: NodeProps) {
  const language = useContext(LanguageContext);
  const { updateNodeData } = useReactFlow();
  const field = textFieldOf(type);
  const value = typeof data[field] === "string" ? (data[field] as string) : "";
  const label = NODE_LABELS[type as NodeTypeName]?.[language] ?? type;
  return (
    <div
      className={`w-64 rounded-lg border bg-stone-900 text-stone-100 shadow-lg ${selected ? "border-accent" : "border-stone-700"}`}
      data-node-type={type}
    >
      <Handle type="target" position={Position.Left} />
      <div className="rounded-t-lg bg-stone-800 px-3 py-1.5 text-xs font-medium text-stone-300">{label}</div>
      <textarea
        className="nodrag nowheel block h-24 w-full resize-none bg-transparent p-3 text-sm outline-none"
        aria-label={`${type} ${field}`}
        value={value}
        onChange={(event) => updateNodeData(id, { [field]: event.target.value })}
      />
      <Handle type="source" position={Position.Right} />
    </div>
  );
}

export const CanvasNode = memo(CanvasNodeView);
