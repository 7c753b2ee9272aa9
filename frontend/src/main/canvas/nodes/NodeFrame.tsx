// What every node editor shares: the frame with its title and handles, the project the canvas belongs
// to, the node's own data, media shown through the framework, and one running action at a time with its
// error shown on the node.

import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { Handle, Position, useReactFlow, useStore, type Edge, type Node } from "@xyflow/react";
import { getAudioFileUrl, getImageFileUrl, getVideoFileUrl } from "../../../api/asset-library";
import { convertFileSrc, errorText, hasGlobalApi } from "../../../api/page-api";
import { useModelList } from "../../account/use-model-list";
import { LanguageContext, usePlainError } from "../../i18n";
import { NODE_LABELS, type NodeTypeName } from "../node-types";
import { upstreamImages, upstreamVideos } from "./handed-on";
import { displayUrl, immediateDisplayUrl, localPathOf, whyNotShown, type MediaKind } from "./media-url";
import { looksLikePoolRef } from "../../projects/image-pool";
import { useNodeText } from "./node-texts";
import { NumberField } from "../../../shared/number-field";

/** The project whose canvas the editors are on: where their images are stored. */
export interface NodeEnv {
  projectId: string | null;
  rootPath: string | null;
  comfyUrl: string;
  /** Tells the asset library that a node added assets to the project, so it shows them. */
  assetsChanged: () => void;
}

export const NodeEnvContext = createContext<NodeEnv>({ projectId: null, rootPath: null, comfyUrl: "", assetsChanged: () => undefined });

export const useNodeEnv = () => useContext(NodeEnvContext);

/** Where images made by a node are stored: the project's folder, else the application's. */
export function useProjectPlace() {
  const env = useNodeEnv();
  return { projectRoot: env.rootPath, projectId: env.projectId };
}

export type NodeData = Record<string, unknown>;

export const textField = (data: NodeData, key: string, fallback = "") =>
  typeof data[key] === "string" ? (data[key] as string) : fallback;
export const numberField = (data: NodeData, key: string, fallback: number) =>
  typeof data[key] === "number" && Number.isFinite(data[key]) ? (data[key] as number) : fallback;

/** The node's data setter and the graph as it stands when an action runs. */
export function useNodeGraph(id: string) {
  const flow = useReactFlow();
  const update = useCallback((patch: NodeData) => flow.updateNodeData(id, patch), [flow, id]);
  const graph = useCallback(() => ({ nodes: flow.getNodes(), edges: flow.getEdges() }), [flow]);
  const self = useCallback(() => flow.getNode(id), [flow, id]);
  const add = useCallback(
    (nodes: Node[], edges: Edge[] = []) => {
      if (nodes.length > 0) flow.addNodes(nodes);
      if (edges.length > 0) flow.addEdges(edges);
    },
    [flow],
  );
  return { update, graph, self, add };
}

const assetFileUrl = (kind: MediaKind, ref: string) =>
  kind === "video" ? getVideoFileUrl(ref) : kind === "audio" ? getAudioFileUrl(ref) : getImageFileUrl(ref);

const localFileSrc = (path: string, kind: MediaKind) => (hasGlobalApi() ? convertFileSrc(path, kind) : path);

/** The address a stored source is drawn from (null while resolving or when it names nothing), and why its lookup failed. */
export interface DisplayLookup {
  url: string | null;
  failure: unknown;
}

/**
 * The address a stored source is drawn from and why it could not be found. Only an asset file is looked up
 * after the first drawing: a canvas of hundreds of pictures draws each at once.
 */
export function useDisplayLookup(source: string | null | undefined, kind: MediaKind): DisplayLookup {
  const immediate = immediateDisplayUrl(source, kind, { convertFileSrc: localFileSrc });
  const [found, setFound] = useState<{ source: string; kind: MediaKind; url: string | null; failure: unknown } | null>(null);
  useEffect(() => {
    if (immediate !== undefined || !source) return;
    let current = true;
    displayUrl(source, kind, { convertFileSrc: localFileSrc, assetFileUrl }).then(
      (url) => current && setFound({ source, kind, url, failure: null }),
      (error) => {
        console.warn(`cannot show ${source}:`, errorText(error));
        if (current) setFound({ source, kind, url: null, failure: error });
      },
    );
    return () => {
      current = false;
    };
  }, [source, kind, immediate]);
  if (immediate !== undefined) return { url: immediate, failure: null };
  return found && found.source === source && found.kind === kind ? { url: found.url, failure: found.failure } : { url: null, failure: null };
}

/** The address a stored source is drawn from; null while resolving or when it names nothing. */
export function useDisplayUrl(source: string | null | undefined, kind: MediaKind): string | null {
  return useDisplayLookup(source, kind).url;
}

/**
 * Runs one action at a time: one started while another runs is dropped, however fast the presses came.
 * Its failure is shown on the node and logged. `run` tells whether it ran and succeeded.
 */
export function useAction() {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const running = useRef(false);
  const run = useCallback(async (label: string, action: () => Promise<string | void>) => {
    if (running.current) return false;
    running.current = true;
    setBusy(label);
    setError(null);
    setNotice(null);
    try {
      const said = await action();
      if (said) setNotice(said);
      return true;
    } catch (failure) {
      console.error(`${label} failed:`, errorText(failure));
      setError(errorText(failure));
      return false;
    } finally {
      running.current = false;
      setBusy(null);
    }
  }, []);
  return { busy, error, notice, run, setError };
}

interface FrameProps {
  type: string;
  selected: boolean;
  width?: string;
  busy?: string | null;
  error?: string | null;
  notice?: string | null;
  children: ReactNode;
}

export function NodeFrame({ type, selected, width = "w-80", busy, error, notice, children }: FrameProps) {
  const language = useContext(LanguageContext);
  const t = useNodeText();
  const plain = usePlainError();
  const label = NODE_LABELS[type as NodeTypeName]?.[language] ?? type;
  return (
    <div
      className={`${width} rounded-lg border bg-stone-900 text-stone-100 shadow-lg ${selected ? "border-accent" : "border-stone-700"}`}
      data-node-type={type}
      data-busy={busy ? "true" : "false"}
    >
      <Handle type="target" position={Position.Left} />
      <div className="flex items-center justify-between rounded-t-lg bg-stone-800 px-3 py-1.5 text-xs font-medium text-stone-300">
        <span>{label}</span>
        {busy && <span className="text-amber-300">{busy}</span>}
      </div>
      <div className="node-body nodrag nowheel flex flex-col gap-2 p-3 text-sm">{children}</div>
      {error && (
        <div className="px-3 pb-2 text-xs text-red-400" role="alert">
          {t("failed")}
          {plain(error)}
        </div>
      )}
      {notice && <div className="px-3 pb-2 text-xs text-emerald-400" role="status">{notice}</div>}
      <Handle type="source" position={Position.Right} />
    </div>
  );
}

const fieldClass = "w-full rounded bg-stone-800 px-2 py-1 text-sm outline-none focus:ring-1 focus:ring-accent";

export function TextArea({ label, value, onChange, rows = 3 }: { label: string; value: string; onChange: (v: string) => void; rows?: number }) {
  return (
    <textarea className={`${fieldClass} resize-none`} rows={rows} aria-label={label} placeholder={label} value={value} onChange={(e) => onChange(e.target.value)} />
  );
}

export function TextInput({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return <input className={fieldClass} aria-label={label} placeholder={label} value={value} onChange={(e) => onChange(e.target.value)} />;
}

/** An address typed into the node and handed to `take` by OK (trimmed); the field empties once it is taken. */
export function AddressField({ label, disabled, take }: { label: string; disabled: boolean; take: (address: string) => Promise<boolean> }) {
  const [address, setAddress] = useState("");
  return (
    <div className="flex gap-2">
      <TextInput label={label} value={address} onChange={setAddress} />
      <SecondaryButton disabled={disabled} onClick={() => void take(address.trim()).then((taken) => taken && setAddress(""))}>
        OK
      </SecondaryButton>
    </div>
  );
}

/** A count or a length in whole numbers (rows, an episode, seconds), typed freely and settled when left. */
export function NumberInput({ label, value, onChange, min = 0, max }: { label: string; value: number; onChange: (v: number) => void; min?: number; max?: number }) {
  return (
    <label className="flex items-center gap-2 text-xs text-stone-400">
      <span className="shrink-0 whitespace-nowrap">{label}</span>
      <NumberField label={label} className={`${fieldClass} w-16`} min={min} max={max} integer value={value} onChange={onChange} />
    </label>
  );
}

export function Select({ label, value, options, onChange }: { label: string; value: string; options: Array<[string, string]>; onChange: (v: string) => void }) {
  return (
    <select className={fieldClass} aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      {options.map(([key, text]) => (
        <option key={key} value={key}>
          {text}
        </option>
      ))}
    </select>
  );
}

export function ActionButton({ children, onClick, disabled }: { children: ReactNode; onClick: () => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      className="rounded bg-accent px-3 py-1 text-sm text-white hover:brightness-110 disabled:opacity-50"
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function SecondaryButton({ children, onClick, disabled }: { children: ReactNode; onClick: () => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      className="rounded bg-stone-700 px-2 py-1 text-xs text-stone-100 hover:bg-stone-600 disabled:opacity-50"
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/**
 * The model picker of a generating node, with the list `load` reads: only the picker redraws when the
 * list arrives, not the node around it.
 */
export function ModelSelect({ load, value, onChange }: { load: () => Promise<string[]>; value: string; onChange: (v: string) => void }) {
  const t = useNodeText();
  const models = useModelList(load);
  const options: Array<[string, string]> = [["", t("defaultModel")], ...models.map((m): [string, string] => [m, m])];
  return <Select label={t("model")} value={value} options={options} onChange={onChange} />;
}

export function ImagePreview({ source, alt }: { source: string | null; alt: string }) {
  const t = useNodeText();
  const url = useDisplayUrl(source, "image");
  // The address that did not show, and why: a file deleted since must not leave a broken-image icon alone.
  const [failed, setFailed] = useState<{ url: string; why: "gone" | "unreadable" } | null>(null);
  // A pool reference still here is one the project's image pool does not hold.
  if (looksLikePoolRef(source)) {
    return (
      <div className="rounded bg-stone-800 p-2 text-xs text-amber-300" role="alert" data-image-missing={source}>
        {t("imageMissing")}
      </div>
    );
  }
  if (!url) return null;
  if (failed?.url === url) {
    const path = source ? (localPathOf(source) ?? source) : "";
    return (
      <div className="rounded bg-stone-800 p-2 text-xs text-amber-300 [overflow-wrap:anywhere]" role="alert" data-image-not-shown={failed.why}>
        {t(failed.why === "gone" ? "imageFileGone" : "imageUnreadable")}
        {path && !path.startsWith("data:") && <span className="block select-text text-stone-400">{path}</span>}
      </div>
    );
  }
  return (
    <img
      className="max-h-64 w-full rounded object-contain"
      src={url}
      alt={alt}
      data-image-source={source ?? ""}
      onError={() => void whyNotShown(url, (address, init) => fetch(address, init)).then((why) => setFailed({ url, why }))}
    />
  );
}

/** The first image wired into a node, followed as the graph changes. */
export function useUpstreamImage(id: string): string | null {
  return useStore((state) => upstreamImages(id, state.nodes, state.edges)[0] ?? null);
}

/** The first video wired into a node, followed as the graph changes. */
export function useUpstreamVideo(id: string): string | null {
  return useStore((state) => upstreamVideos(id, state.nodes, state.edges)[0] ?? null);
}
