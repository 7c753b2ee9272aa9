import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  Background,
  Controls,
  ReactFlow,
  addEdge,
  applyEdgeChanges,
  applyNodeChanges,
  type Connection,
  type Edge,
  type EdgeChange,
  type Node,
  type NodeChange,
  type NodeTypes,
  type Viewport as FlowViewport,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { useContext } from "react";
import { LanguageContext, useText } from "../i18n";
import type { OpenProject } from "../projects/records";
import type { Viewport } from "../projects/viewport-writer";
import { loadSettings } from "../shell/settings";
import { CanvasNode } from "./CanvasNode";
import { NODE_LABELS, NODE_TYPE_NAMES, textFieldOf, type NodeTypeName } from "./node-types";
import { NODE_EDITORS } from "./nodes/editors";
import { NodeEnvContext } from "./nodes/NodeFrame";
import { withNodeData, type ShownCanvas } from "./canvas-edits";
import { nodeRect } from "./placement";
import { usePlacement } from "./use-placement";

const nodeTypes: NodeTypes = Object.fromEntries(NODE_TYPE_NAMES.map((name) => [name, NODE_EDITORS[name] ?? CanvasNode]));

// Changes that only reflect what the screen shows, not what the project holds.
function isContentChange(change: NodeChange | EdgeChange): boolean {
  if (change.type === "select" || change.type === "dimensions") return false;
  if (change.type === "position") return !change.dragging; // the drop counts, not every frame of a drag
  return true;
}

interface Props {
  project: OpenProject;
  onContentChange: (nodes: Node[], edges: Edge[]) => void;
  onViewportMove: (viewport: Viewport) => void;
  /** Hands out the way to change this canvas from outside it (the asset library, desk saves, side panels). */
  registerCanvas?: (canvas: ShownCanvas | null) => void;
  /** A node added assets to the project. */
  onAssetsChanged?: () => void;
}

export function CanvasView({ project, onContentChange, onViewportMove, registerCanvas, onAssetsChanged }: Props) {
  const text = useText();
  const language = useContext(LanguageContext);
  const [nodes, setNodes] = useState<Node[]>(project.nodes);
  const [edges, setEdges] = useState<Edge[]>(project.edges);
  const [newType, setNewType] = useState<NodeTypeName>("textAnnotationNode");
  const latest = useRef({ nodes, edges });
  latest.current = { nodes, edges };
  const { place, screen } = usePlacement();

  const commit = useCallback(
    (nextNodes: Node[], nextEdges: Edge[]) => {
      latest.current = { nodes: nextNodes, edges: nextEdges };
      onContentChange(nextNodes, nextEdges);
    },
    [onContentChange],
  );

  const onNodesChange = useCallback(
    (changes: NodeChange[]) => {
      const next = applyNodeChanges(changes, latest.current.nodes);
      setNodes(next);
      if (changes.some(isContentChange)) commit(next, latest.current.edges);
      else latest.current = { ...latest.current, nodes: next };
    },
    [commit],
  );

  const onEdgesChange = useCallback(
    (changes: EdgeChange[]) => {
      const next = applyEdgeChanges(changes, latest.current.edges);
      setEdges(next);
      if (changes.some(isContentChange)) commit(latest.current.nodes, next);
    },
    [commit],
  );

  const onConnect = useCallback(
    (connection: Connection) => {
      const next = addEdge(connection, latest.current.edges);
      setEdges(next);
      commit(latest.current.nodes, next);
    },
    [commit],
  );

  useEffect(() => {
    if (!registerCanvas) return;
    const replace = (next: Node[]) => {
      setNodes(next);
      commit(next, latest.current.edges);
    };
    registerCanvas({
      insert: (node, at) => {
        const { width, height } = nodeRect({ position: { x: 0, y: 0 }, ...node });
        const position = place({ width, height }, at, latest.current.nodes);
        replace([...latest.current.nodes, { ...node, position } as Node]);
      },
      patch: (nodeId, data) => {
        const next = withNodeData(latest.current.nodes, nodeId, data);
        if (next) replace(next);
        return next !== null;
      },
      screen,
    });
    return () => registerCanvas(null);
  }, [registerCanvas, commit, place, screen]);

  const assetsChanged = useRef(onAssetsChanged);
  assetsChanged.current = onAssetsChanged;
  const env = useMemo(
    () => ({
      projectId: project.meta.id,
      rootPath: project.meta.rootPath,
      comfyUrl: loadSettings(localStorage).comfyUrl,
      assetsChanged: () => assetsChanged.current?.(),
    }),
    [project.meta.id, project.meta.rootPath],
  );

  const addNode = () => {
    const node: Node = {
      id: `${newType}-${crypto.randomUUID()}`,
      type: newType,
      position: place(nodeRect({ type: newType, position: { x: 0, y: 0 } }), undefined, latest.current.nodes),
      data: { [textFieldOf(newType)]: "" },
    };
    const next = [...latest.current.nodes, node];
    setNodes(next);
    commit(next, latest.current.edges);
  };

  const defaultViewport = useMemo(() => project.viewport, [project.meta.id]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <div className="relative h-full w-full" data-testid="canvas">
      <NodeEnvContext.Provider value={env}>
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={nodeTypes}
        onNodesChange={onNodesChange}
        onEdgesChange={onEdgesChange}
        onConnect={onConnect}
        defaultViewport={defaultViewport}
        onMove={(_event, viewport: FlowViewport) => onViewportMove(viewport)}
        colorMode="dark"
        deleteKeyCode={["Delete", "Backspace"]}
      >
        <Background />
        <Controls />
      </ReactFlow>
      </NodeEnvContext.Provider>
      <div className="absolute left-3 top-3 z-10 flex gap-2 rounded-md bg-stone-900/90 p-2 shadow" data-no-drag="true">
        <select
          aria-label="node type"
          className="rounded bg-stone-800 px-2 py-1 text-sm"
          value={newType}
          onChange={(event) => setNewType(event.target.value as NodeTypeName)}
        >
          {NODE_TYPE_NAMES.map((name) => (
            <option key={name} value={name}>
              {NODE_LABELS[name][language]}
            </option>
          ))}
        </select>
        <button className="rounded bg-accent px-3 py-1 text-sm text-white" onClick={addNode}>
          {text("addNode")}
        </button>
      </div>
    </div>
  );
}
