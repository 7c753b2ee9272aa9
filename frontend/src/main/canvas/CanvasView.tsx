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
  useReactFlow,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import "./canvas.css";
import { useContext } from "react";
import { LanguageContext, useText } from "../i18n";
import type { OpenProject } from "../projects/records";
import type { Viewport } from "../projects/viewport-writer";
import { loadSettings } from "../shell/settings";
import { CanvasNode } from "./CanvasNode";
import { FLOW_LABELS } from "./flow-labels";
import { NODE_LABELS, NODE_TYPE_NAMES, textFieldOf, type NodeTypeName } from "./node-types";
import { NODE_EDITORS } from "./nodes/editors";
import { NodeEnvContext } from "./nodes/NodeFrame";
import { withNodeData, type ShownCanvas } from "./canvas-edits";
import { GROUP_DEFAULT_SIZE, GROUP_TYPE, afterDrop } from "./grouping";
import { EPISODE_TYPE, SubCanvasContext, rememberEpisode, rememberedEpisode, subCanvasOf, withSubCanvas } from "./sub-canvas";
import { roomForGrowth } from "./grow-room";
import { nodeSize } from "./placement";
import { usePlacement } from "./use-placement";

const nodeTypes: NodeTypes = Object.fromEntries(NODE_TYPE_NAMES.map((name) => [name, NODE_EDITORS[name] ?? CanvasNode]));

// Changes that only reflect what the screen shows, not what the project holds.
function isContentChange(change: NodeChange | EdgeChange): boolean {
  if (change.type === "select") return false;
  // A size set by the user (a resized group) counts when the resize ends; measurements never do.
  if (change.type === "dimensions") return !!change.setAttributes && !change.resizing;
  if (change.type === "position") return !change.dragging; // the drop counts, not every frame of a drag
  return true;
}

// The nodes a measurement found taller than they were drawn before, with their earlier heights.
function grownHeights(changes: NodeChange[], before: Node[]): Map<string, number> {
  const grown = new Map<string, number>();
  for (const change of changes) {
    if (change.type !== "dimensions" || change.setAttributes || change.resizing || !change.dimensions) continue;
    const was = before.find((node) => node.id === change.id)?.measured?.height;
    if (was !== undefined && change.dimensions.height > was) grown.set(change.id, was);
  }
  return grown;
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

function episodeTitle(node: Node | undefined, language: "zh" | "en"): string {
  const title = typeof node?.data.title === "string" ? node.data.title.trim() : "";
  return title || NODE_LABELS.episodeSubCanvasNode[language];
}

export function CanvasView({ project, onContentChange, onViewportMove, registerCanvas, onAssetsChanged }: Props) {
  const text = useText();
  const language = useContext(LanguageContext);
  const flow = useReactFlow();
  // The episode whose own canvas is shown (null: the project's canvas); one shown before a redraw stays.
  const [episode, setEpisode] = useState<string | null>(() => {
    const id = rememberedEpisode(project.meta.id);
    return project.nodes.some((node) => node.id === id && node.type === EPISODE_TYPE) ? id : null;
  });
  const shownEpisode = useRef(episode);
  // The project's top-level canvas, whichever level is shown.
  const top = useRef({ nodes: project.nodes, edges: project.edges });
  const topViewport = useRef<FlowViewport>(project.viewport);
  const [nodes, setNodes] = useState<Node[]>(() =>
    episode ? subCanvasOf<Node, Edge>(project.nodes.find((node) => node.id === episode)).nodes : project.nodes,
  );
  const [edges, setEdges] = useState<Edge[]>(() =>
    episode ? subCanvasOf<Node, Edge>(project.nodes.find((node) => node.id === episode)).edges : project.edges,
  );
  const [newType, setNewType] = useState<NodeTypeName>("textAnnotationNode");
  const latest = useRef({ nodes, edges });
  latest.current = { nodes, edges };
  const { place, screen } = usePlacement();

  // The shown level's new content; inside an episode it is stored in the episode's node.
  const commit = useCallback(
    (nextNodes: Node[], nextEdges: Edge[]) => {
      latest.current = { nodes: nextNodes, edges: nextEdges };
      const inside = shownEpisode.current;
      top.current = inside
        ? { nodes: withSubCanvas(top.current.nodes, inside, nextNodes, nextEdges), edges: top.current.edges }
        : latest.current;
      onContentChange(top.current.nodes, top.current.edges);
    },
    [onContentChange],
  );

  const onNodesChange = useCallback(
    (changes: NodeChange[]) => {
      const applied = applyNodeChanges(changes, latest.current.nodes);
      // A node drawn taller than before takes the room below it: the nodes there move down.
      const pushed = roomForGrowth(applied, grownHeights(changes, latest.current.nodes));
      const next = pushed ?? applied;
      setNodes(next);
      if (pushed || changes.some(isContentChange)) commit(next, latest.current.edges);
      else {
        latest.current = { ...latest.current, nodes: next };
        if (!shownEpisode.current) top.current = latest.current;
      }
    },
    [commit],
  );

  const show = useCallback(
    (id: string | null, content: { nodes: Node[]; edges: Edge[] }, viewport: FlowViewport) => {
      shownEpisode.current = id;
      setEpisode(id);
      rememberEpisode(project.meta.id, id);
      latest.current = content;
      setNodes(content.nodes);
      setEdges(content.edges);
      void flow.setViewport(viewport);
    },
    [flow, project.meta.id],
  );
  const enterEpisode = useCallback(
    (id: string) => {
      const node = top.current.nodes.find((each) => each.id === id);
      if (shownEpisode.current || !node) return;
      topViewport.current = flow.getViewport();
      show(id, subCanvasOf<Node, Edge>(node), { x: 0, y: 0, zoom: 1 });
    },
    [flow, show],
  );
  const leaveEpisode = () => show(null, top.current, topViewport.current);
  const subCanvas = useMemo(() => ({ enter: enterEpisode }), [enterEpisode]);

  const onEdgesChange = useCallback(
    (changes: EdgeChange[]) => {
      const next = applyEdgeChanges(changes, latest.current.edges);
      setEdges(next);
      if (changes.some(isContentChange)) commit(latest.current.nodes, next);
    },
    [commit],
  );

  // A node dropped inside a group joins it; one dragged out of its group leaves it.
  const onNodeDragStop = useCallback(
    (_event: unknown, _node: Node, dragged: Node[]) => {
      let next: Node[] | null = null;
      for (const node of dragged) next = afterDrop(next ?? latest.current.nodes, node.id) ?? next;
      if (!next) return;
      setNodes(next);
      commit(next, latest.current.edges);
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
        const position = place(nodeSize(node), at, latest.current.nodes);
        replace([...latest.current.nodes, { ...node, position } as Node]);
      },
      // A node of the shown level, else (inside an episode) one of the project's canvas.
      patch: (nodeId, data) => {
        const next = withNodeData(latest.current.nodes, nodeId, data);
        if (next) replace(next);
        const onTop = next || !shownEpisode.current ? null : withNodeData(top.current.nodes, nodeId, data);
        if (onTop) {
          top.current = { nodes: onTop, edges: top.current.edges };
          onContentChange(onTop, top.current.edges);
        }
        return next !== null || onTop !== null;
      },
      screen,
    });
    return () => registerCanvas(null);
  }, [registerCanvas, commit, onContentChange, place, screen]);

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
    // A group is drawn at the size it is given; other nodes size themselves.
    const sized = newType === GROUP_TYPE ? GROUP_DEFAULT_SIZE : {};
    const node: Node = {
      id: `${newType}-${crypto.randomUUID()}`,
      type: newType,
      position: place(nodeSize({ type: newType, ...sized }), undefined, latest.current.nodes),
      data: { [textFieldOf(newType)]: "" },
      ...sized,
    };
    const next = [...latest.current.nodes, node];
    setNodes(next);
    commit(next, latest.current.edges);
  };

  const defaultViewport = useMemo(() => project.viewport, [project.meta.id]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <div className="relative h-full w-full" data-testid="canvas">
      <NodeEnvContext.Provider value={env}>
      <SubCanvasContext.Provider value={subCanvas}>
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={nodeTypes}
        onNodesChange={onNodesChange}
        onEdgesChange={onEdgesChange}
        onConnect={onConnect}
        onNodeDragStop={onNodeDragStop}
        defaultViewport={defaultViewport}
        onMove={(_event, viewport: FlowViewport) => {
          // An episode's canvas opens at its origin; only the project's own view is kept.
          if (!shownEpisode.current) onViewportMove(viewport);
        }}
        colorMode="dark"
        ariaLabelConfig={FLOW_LABELS[language]}
        deleteKeyCode={["Delete", "Backspace"]}
      >
        <Background />
        <Controls />
      </ReactFlow>
      </SubCanvasContext.Provider>
      </NodeEnvContext.Provider>
      <div className="absolute left-3 top-3 z-10 flex gap-2 rounded-md bg-stone-900/90 p-2 shadow" data-no-drag="true">
        <select
          aria-label="node type"
          className="rounded bg-stone-800 px-2 py-1 text-sm"
          value={newType}
          onChange={(event) => setNewType(event.target.value as NodeTypeName)}
        >
          {NODE_TYPE_NAMES.filter((name) => !(episode && name === EPISODE_TYPE)).map((name) => (
            <option key={name} value={name}>
              {NODE_LABELS[name][language]}
            </option>
          ))}
        </select>
        <button className="rounded bg-accent px-3 py-1 text-sm text-white" onClick={addNode}>
          {text("addNode")}
        </button>
      </div>
      {episode && (
        <div
          className="absolute left-1/2 top-3 z-10 flex -translate-x-1/2 items-center gap-2 rounded-md bg-stone-900/90 px-3 py-1.5 text-sm shadow"
          data-no-drag="true"
          data-testid="episode-bar"
          data-episode={episode}
        >
          <span className="text-stone-400">{project.meta.name}</span>
          <span className="text-stone-500">›</span>
          <span>{episodeTitle(top.current.nodes.find((node) => node.id === episode), language)}</span>
          <button className="ml-2 rounded bg-stone-700 px-2 py-0.5 text-xs" onClick={leaveEpisode}>
            {text("leaveEpisode")}
          </button>
        </div>
      )}
    </div>
  );
}
