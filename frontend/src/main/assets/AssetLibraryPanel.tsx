// The asset library of the open project, by kind: each asset's name and its picture, video or voice shown
// from its stored file, files added from disk (each shown with its progress while it is on its way, the
// upload nodes' too), assets renamed, removed or put on the canvas.

import { useContext, useRef, useState } from "react";
import { useDisplayLookup } from "../canvas/nodes/NodeFrame";
import type { InsertedNode } from "../canvas/nodes/asset-saved";
import { LanguageContext } from "../i18n";
import { plainError } from "../../shared/plain-errors";
import { uploadError } from "../canvas/nodes/upload-errors";
import { VideoPlayer } from "../canvas/nodes/VideoPlayer";
import { AudioPlayer } from "../canvas/nodes/VoiceGenNode";
import { ASSET_KINDS, assetMedia, kindOf, type AssetKind } from "./asset-kinds";
import type { AssetsApi, LibraryAsset } from "./use-assets";
import { RenameField } from "../ui/RenameField";
import { listUnreadText } from "../projects/store-words";
import { UploadProgress } from "./UploadProgress";
import { uploads, useUploads } from "./uploads";

const labels = {
  zh: { title: "素材库", add: "添加文件…", remove: "删除", insert: "放到画布", rename: "重命名", unnamed: "未命名", empty: "这一类还没有素材", failed: "操作失败：" },
  en: { title: "Assets", add: "Add files…", remove: "Delete", insert: "Put on canvas", rename: "Rename", unnamed: "Unnamed", empty: "Nothing of this kind yet", failed: "Failed: " },
};

const ACCEPT: Record<string, string> = { image: "image/*", video: "video/*", audio: "audio/*" };

/** The canvas node an asset becomes when it is put on the canvas. */
export function nodeForAsset(asset: LibraryAsset, kind: AssetKind): InsertedNode | null {
  const media = assetMedia(asset, kind.media);
  if (!media) return null;
  const id = crypto.randomUUID();
  if (kind.media === "video") return { id: `exportVideoNode-${id}`, type: "exportVideoNode", data: { videoUrl: media, title: asset.name } };
  if (kind.media === "audio") {
    return { id: `audioUploadNode-${id}`, type: "audioUploadNode", data: { audioUrl: media, prompt: asset.name } };
  }
  return { id: `uploadNode-${id}`, type: "uploadNode", data: { imageUrl: media, previewImageUrl: media, fileName: asset.name } };
}

// A card's media keep one box while they are looked up, load and turn out unplayable: the card's buttons never
// move under a pointer pressing one, which would lose the click.
function AssetMedia({ asset, kind }: { asset: LibraryAsset; kind: AssetKind }) {
  const language = useContext(LanguageContext);
  const source = assetMedia(asset, kind.media);
  const { url, failure } = useDisplayLookup(source, kind.media);
  if (!url && failure) {
    // A file that could not be looked up says why, in the card's own box.
    return (
      <div className="flex h-24 items-center justify-center rounded bg-stone-800 px-2 text-center text-xs text-amber-300" data-asset-media-failure={source ?? ""}>
        {plainError(failure, language)}
      </div>
    );
  }
  if (!url) return <div className="flex h-24 items-center justify-center rounded bg-stone-800 text-xs text-stone-500">{kind[language]}</div>;
  if (kind.media === "video") {
    return (
      <div className="relative h-24">
        <VideoPlayer source={source!} className="h-full w-full rounded bg-black object-contain" firstFrame failureOver />
      </div>
    );
  }
  if (kind.media === "audio") {
    return (
      <div className="relative flex h-24 items-center">
        <AudioPlayer source={source!} failureOver />
      </div>
    );
  }
  return <img className="h-24 w-full rounded bg-stone-800 object-contain" src={url} alt={asset.name} data-asset-media={source ?? ""} />;
}

interface Props {
  projectId: string;
  library: AssetsApi;
  onInsert: (node: InsertedNode) => void;
  onClose: () => void;
}

export function AssetLibraryPanel({ projectId, library, onInsert, onClose }: Props) {
  const language = useContext(LanguageContext);
  const l = labels[language];
  const [type, setType] = useState(ASSET_KINDS[0].type);
  const [errors, setErrors] = useState<string[]>([]);
  // The asset whose name is being edited.
  const [renaming, setRenaming] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const kind = kindOf(type)!;
  const shown = library.assets.filter((asset) => asset.type === type);
  const onTheirWay = useUploads({ projectId });

  const attempt = async (action: () => Promise<void>) => {
    setErrors([]);
    try {
      await action();
    } catch (failure) {
      setErrors([plainError(failure, language)]);
    }
  };

  // Each chosen file is filed in turn, shown from the moment it is chosen; one that fails says why and the
  // others go on. A file already on its way into this kind is not started again.
  const addFiles = async (files: File[]) => {
    setErrors([]);
    const started = files.flatMap((file) => {
      const ticket = uploads.begin(projectId, type, file, "library");
      return ticket ? [{ file, ticket }] : [];
    });
    for (const { file, ticket } of started) {
      try {
        await library.addFile(type, file, ticket.progress);
      } catch (failure) {
        const said = plainError(uploadError(failure, language, file.name), language);
        setErrors((all) => [...all, said]);
      } finally {
        ticket.end();
      }
    }
  };

  return (
    <aside className="flex w-80 shrink-0 flex-col border-l border-stone-800 bg-stone-950" data-testid="asset-library" data-project-id={projectId}>
      <div className="flex items-center justify-between px-3 py-2">
        <h2 className="text-sm font-semibold">{l.title}</h2>
        <button className="text-stone-400 hover:text-stone-100" aria-label="close" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="flex flex-wrap gap-1 px-3 pb-2" role="tablist">
        {ASSET_KINDS.map((each) => (
          <button
            key={each.type}
            role="tab"
            aria-selected={each.type === type}
            className={`rounded px-2 py-0.5 text-xs ${each.type === type ? "bg-accent text-white" : "bg-stone-800 text-stone-300"}`}
            onClick={() => setType(each.type)}
          >
            {each[language]}
          </button>
        ))}
      </div>
      <div className="px-3 pb-2">
        <input
          ref={input}
          type="file"
          multiple
          accept={ACCEPT[kind.media]}
          className="hidden"
          aria-label={l.add}
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []);
            event.target.value = "";
            void addFiles(files);
          }}
        />
        <button className="w-full rounded bg-stone-800 px-2 py-1 text-sm hover:bg-stone-700" onClick={() => input.current?.click()}>
          {l.add}
        </button>
        {onTheirWay.length > 0 && (
          <div className="mt-2 space-y-1.5" data-testid="uploads">
            {onTheirWay.map((upload) => (
              <UploadProgress key={upload.id} upload={upload} />
            ))}
          </div>
        )}
        {errors.map((error, index) => (
          <div key={index} className="mt-1 text-xs text-red-400" role="alert">
            {l.failed + error}
          </div>
        ))}
      </div>
      <ul className="flex-1 space-y-2 overflow-auto px-3 pb-3">
        {shown.length === 0 &&
          (library.readFailure === null ? (
            <li className="text-xs text-stone-500">{l.empty}</li>
          ) : (
            <li className="text-xs text-amber-300" role="alert" data-list-unread>
              {listUnreadText("assets", library.readFailure, language)}
            </li>
          ))}
        {shown.map((asset) => (
          <li key={asset.id} className="rounded border border-stone-800 p-2" data-asset-id={asset.id}>
            <AssetMedia asset={asset} kind={kind} />
            {renaming === asset.id ? (
              <RenameField
                className="mt-1 w-full rounded bg-stone-800 px-1 text-sm text-stone-100 outline-none focus:ring-1 focus:ring-accent"
                label="asset name"
                name={asset.name}
                onDone={() => setRenaming(null)}
                onRename={(name) => void attempt(() => library.rename(asset, name))}
              />
            ) : (
              <p className="mt-1 truncate text-sm font-medium text-stone-100" title={asset.name} data-testid="asset-name">
                {asset.name || <span className="text-stone-500">{l.unnamed}</span>}
              </p>
            )}
            <div className="mt-1 flex gap-2">
              <button
                className="rounded bg-stone-800 px-2 py-0.5 text-xs hover:bg-stone-700"
                onClick={() => {
                  const node = nodeForAsset(asset, kind);
                  if (node) onInsert(node);
                }}
              >
                {l.insert}
              </button>
              <button className="rounded bg-stone-800 px-2 py-0.5 text-xs hover:bg-stone-700" onClick={() => setRenaming(asset.id)}>
                {l.rename}
              </button>
              <button className="rounded bg-stone-800 px-2 py-0.5 text-xs text-red-300 hover:bg-stone-700" onClick={() => void attempt(() => library.remove(asset.id))}>
                {l.remove}
              </button>
            </div>
          </li>
        ))}
      </ul>
    </aside>
  );
}
