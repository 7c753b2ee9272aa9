// The storyboard tool's frame editor on Konva: the 3D render at the bottom, then the drawings and
// annotations, then the captions, each a layer that can be hidden; the composition guide over them.
// Items are drawn with the chosen tool and moved, scaled and turned with the transformer.

import type Konva from "konva";
import { useEffect, useRef, useState, type ComponentType } from "react";
import { Arrow, Ellipse, Image as KonvaImage, Layer, Line, Rect, Stage, Text, Transformer } from "react-konva";
import { captionBar, guideLines, itemShape, type ShapeKind, type ShapeSpec } from "./frame-art";
import { FRAME_HEIGHT, FRAME_WIDTH, ITEM_LAYERS, newItemId, type FrameItem, type ItemKind, type ItemLayer, type StoryFrame } from "./frames";

export type Tool = "select" | ItemKind;

export const TOOL_NAMES: Record<Tool, string> = { select: "选择", stroke: "画笔", arrow: "箭头", rect: "方框", ellipse: "圆圈", text: "文字" };
export const LAYER_NAMES: Record<ItemLayer, string> = { drawings: "绘图与批注", captions: "字幕" };

const COMPONENTS = { Line, Arrow, Rect, Ellipse, Text } as unknown as Record<ShapeKind, ComponentType<Record<string, unknown>>>;

function Shape({ spec, ...events }: { spec: ShapeSpec } & Record<string, unknown>) {
  const Component = COMPONENTS[spec.kind];
  return <Component {...spec.config} {...events} />;
}

interface Props {
  frame: StoryFrame;
  /** The frame's 3D render (any size: it is stretched over the frame). */
  render: HTMLCanvasElement | null;
  width: number;
  tool: Tool;
  layer: ItemLayer;
  color: string;
  strokeWidth: number;
  selectedId: string | null;
  onSelect: (id: string | null) => void;
  onAdd: (item: FrameItem) => void;
  /** `done` ends the gesture, so one drag is one undoable step. */
  onChange: (id: string, change: Partial<FrameItem>, done: boolean) => void;
}

export function FrameEditor({ frame, render, width, tool, layer, color, strokeWidth, selectedId, onSelect, onAdd, onChange }: Props) {
  const scale = width / FRAME_WIDTH;
  const height = Math.round(FRAME_HEIGHT * scale);
  const stage = useRef<Konva.Stage | null>(null);
  const transformer = useRef<Konva.Transformer | null>(null);
  const [draft, setDraft] = useState<FrameItem | null>(null);

  // The transformer holds the selected item, when it is on a layer that shows.
  useEffect(() => {
    const node = selectedId ? stage.current?.findOne(`#${selectedId}`) : null;
    transformer.current?.nodes(node && tool === "select" ? [node] : []);
    transformer.current?.getLayer()?.batchDraw();
  }, [selectedId, frame, tool]);

  const pointer = (): [number, number] | null => {
    const at = stage.current?.getPointerPosition();
    return at ? [at.x / scale, at.y / scale] : null;
  };

  const start = (event: Konva.KonvaEventObject<MouseEvent | TouchEvent>) => {
    if (tool === "select") {
      if (event.target === event.target.getStage() || event.target.name() === "render") onSelect(null);
      return;
    }
    const at = pointer();
    if (!at) return;
    const base = { id: newItemId(), layer, kind: tool, x: at[0], y: at[1], rotation: 0, scaleX: 1, scaleY: 1, color };
    if (tool === "text") {
      const item: FrameItem = { ...base, text: layer === "captions" ? "字幕" : "批注", fontSize: layer === "captions" ? 56 : 40 };
      onAdd(item);
      return;
    }
    if (tool === "stroke" || tool === "arrow") setDraft({ ...base, points: [0, 0, 0, 0], strokeWidth });
    else setDraft({ ...base, width: 1, height: 1, strokeWidth });
  };

  const move = () => {
    if (!draft) return;
    const at = pointer();
    if (!at) return;
    const dx = at[0] - draft.x;
    const dy = at[1] - draft.y;
    if (draft.kind === "stroke") setDraft({ ...draft, points: [...(draft.points ?? []), dx, dy] });
    else if (draft.kind === "arrow") setDraft({ ...draft, points: [0, 0, dx, dy] });
    else setDraft({ ...draft, width: Math.max(1, dx), height: Math.max(1, dy) });
  };

  const end = () => {
    if (!draft) return;
    setDraft(null);
    const span = draft.points ? Math.hypot(...draft.points.slice(-2)) : Math.min(draft.width ?? 0, draft.height ?? 0);
    // A click without a drag leaves nothing behind.
    if (span < 4) return;
    onAdd(draft);
  };

  const itemEvents = (item: FrameItem) => ({
    draggable: tool === "select",
    onMouseDown: (event: Konva.KonvaEventObject<MouseEvent>) => {
      if (tool !== "select") return;
      event.cancelBubble = true;
      onSelect(item.id);
    },
    onTap: () => tool === "select" && onSelect(item.id),
    onDragMove: (event: Konva.KonvaEventObject<DragEvent>) => onChange(item.id, { x: event.target.x(), y: event.target.y() }, false),
    onDragEnd: (event: Konva.KonvaEventObject<DragEvent>) => onChange(item.id, { x: event.target.x(), y: event.target.y() }, true),
    onTransformEnd: (event: Konva.KonvaEventObject<Event>) => {
      const node = event.target;
      onChange(item.id, { x: node.x(), y: node.y(), rotation: node.rotation(), scaleX: node.scaleX(), scaleY: node.scaleY() }, true);
    },
  });

  return (
    <div data-testid="frame-editor" className="shrink-0">
      <Stage
        ref={stage}
        width={width}
        height={height}
        onMouseDown={start}
        onTouchStart={start}
        onMouseMove={move}
        onTouchMove={move}
        onMouseUp={end}
        onTouchEnd={end}
        style={{ cursor: tool === "select" ? "default" : "crosshair" }}
      >
        <Layer scaleX={scale} scaleY={scale} listening={tool === "select"}>
          {frame.layers.render && render ? (
            <KonvaImage name="render" image={render} width={FRAME_WIDTH} height={FRAME_HEIGHT} />
          ) : (
            <Rect name="render" width={FRAME_WIDTH} height={FRAME_HEIGHT} fill="#292524" />
          )}
        </Layer>
        {ITEM_LAYERS.map((name) =>
          frame.layers[name] ? (
            <Layer key={name} scaleX={scale} scaleY={scale}>
              {name === "captions" && captionBar(frame).map((spec, i) => <Shape key={`caption-${i}`} spec={spec} />)}
              {frame.items
                .filter((item) => item.layer === name)
                .map((item) => (
                  <Shape key={item.id} spec={itemShape(item)} {...itemEvents(item)} />
                ))}
              {draft?.layer === name && <Shape spec={itemShape(draft)} listening={false} />}
              {name === layer && (
                <Transformer
                  ref={transformer}
                  rotateEnabled
                  keepRatio={false}
                  ignoreStroke
                  boundBoxFunc={(old, next) => (Math.abs(next.width) < 5 || Math.abs(next.height) < 5 ? old : next)}
                />
              )}
            </Layer>
          ) : null,
        )}
        {frame.layers.guides && (
          <Layer scaleX={scale} scaleY={scale} listening={false}>
            {guideLines(frame.composition).map((spec, i) => (
              <Shape key={i} spec={spec} />
            ))}
          </Layer>
        )}
      </Stage>
    </div>
  );
}
