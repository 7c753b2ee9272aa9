// One chapter of a comic work: its board of panels (descriptions in reading order), its ending note, each
// panel's image versions (a new one written from an image on the canvas, any one made current) and the
// chapter exported as one page into its "exports" folder.

import { useCallback, useEffect, useState } from "react";
import { mergeStoryboardImages, saveImageSourceToDirectory } from "../../api/image-processing";
import { errorText } from "../../api/page-api";
import { ImagePreview } from "../canvas/nodes/NodeFrame";
import { joinPath, appFiles } from "../workspace/folders";
import {
  addPanel,
  addPanelVersion,
  exportChapter,
  listExports,
  panelDir,
  readBoard,
  readChapterEnd,
  readVersions,
  setCurrentVersion,
  writeBoard,
  writeChapterEnd,
  type Board,
  type PanelVersions,
  type SaveImage,
} from "../workspace/comic-chapters";
import { useComicText } from "./comic-texts";

/** An image on the canvas that can become a panel version. */
export interface CanvasImage {
  label: string;
  source: string;
}

interface Props {
  dir: string;
  readingDirection: string;
  canvasImages: () => CanvasImage[];
  onError: (message: string) => void;
}

const saveImage: SaveImage = (source, targetDir, name) => saveImageSourceToDirectory(source, targetDir, name);

// The exported page: the panels side by side on white, without frame numbers or notes.
const mergePage = async (layout: { frames: string[]; rows: number; cols: number }) =>
  (
    await mergeStoryboardImages({
      frameSources: layout.frames,
      rows: layout.rows,
      cols: layout.cols,
      cellGap: 16,
      outerPadding: 24,
      noteHeight: 0,
      fontSize: 24,
      backgroundColor: "#ffffff",
      maxDimension: 4096,
      showFrameIndex: false,
      showFrameNote: false,
      imageFit: "contain",
      frameIndexPrefix: "",
      textColor: "#222222",
      frameNotes: [],
    })
  ).imagePath;

export function ComicChapter({ dir, readingDirection, canvasImages, onError }: Props) {
  const text = useComicText();
  const [board, setBoard] = useState<Board | null>(null);
  const [ending, setEnding] = useState("");
  const [versions, setVersions] = useState<Record<string, PanelVersions>>({});
  const [exports, setExports] = useState<string[]>([]);
  const [notice, setNotice] = useState("");

  const attempt = useCallback(
    async (action: () => Promise<void>) => {
      setNotice("");
      try {
        await action();
      } catch (error) {
        onError(errorText(error));
      }
    },
    [onError],
  );

  const reload = useCallback(
    () =>
      attempt(async () => {
        const read = await readBoard(appFiles, dir);
        const lists: Record<string, PanelVersions> = {};
        for (const panel of read.panels) lists[panel.id] = await readVersions(appFiles, panelDir(dir, panel.id));
        setBoard(read);
        setVersions(lists);
        setEnding((await readChapterEnd(appFiles, dir)).summary);
        setExports(await listExports(appFiles, dir));
      }),
    [attempt, dir],
  );
  useEffect(() => void reload(), [reload]);

  if (!board) return null;
  // The board is saved with the panels' descriptions as typed; a new panel keeps what was typed so far.
  const saveBoard = async () => {
    await writeBoard(appFiles, dir, board);
    setNotice(text("saved"));
  };
  // What changes the panels' folders reads the board again; the descriptions typed so far are saved first.
  const keepingBoard = async (action: () => Promise<unknown>) => {
    await writeBoard(appFiles, dir, board);
    await action();
    await reload();
  };
  const newPanel = () => keepingBoard(() => addPanel(appFiles, dir, ""));
  const saveEnding = async () => {
    await writeChapterEnd(appFiles, dir, { version: 1, chapter: board.chapter, summary: ending });
    setNotice(text("saved"));
  };
  const describe = (id: string, description: string) =>
    setBoard({ ...board, panels: board.panels.map((panel) => (panel.id === id ? { ...panel, description } : panel)) });

  return (
    <div className="flex flex-col gap-2 text-xs" data-testid="comic-chapter" data-chapter-dir={dir}>
      <div className="flex items-center justify-between">
        <span className="text-stone-400">{text("board")}</span>
        <div className="flex gap-1">
          <button className="rounded bg-stone-800 px-2 py-0.5" onClick={() => void attempt(saveBoard)}>
            {text("saveBoard")}
          </button>
          <button className="rounded bg-stone-800 px-2 py-0.5" onClick={() => void attempt(newPanel)}>
            + {text("addPanel")}
          </button>
        </div>
      </div>
      {board.panels.map((panel) => (
        <PanelRow
          key={panel.id}
          dir={dir}
          id={panel.id}
          description={panel.description}
          onDescribe={(value) => describe(panel.id, value)}
          versions={versions[panel.id]}
          canvasImages={canvasImages}
          onWriteVersion={(source) => attempt(() => keepingBoard(() => addPanelVersion(appFiles, dir, panel.id, source, saveImage)))}
          onMakeCurrent={(versionId) => attempt(() => keepingBoard(() => setCurrentVersion(appFiles, dir, panel.id, versionId)))}
        />
      ))}
      <label className="flex flex-col gap-1 text-stone-400">
        {text("chapterEnd")}
        <textarea
          className="h-16 rounded bg-stone-800 p-2 text-stone-100"
          aria-label={text("chapterEnd")}
          value={ending}
          onChange={(e) => setEnding(e.target.value)}
        />
      </label>
      <div className="flex flex-wrap justify-end gap-1">
        <button className="rounded bg-stone-800 px-2 py-0.5" onClick={() => void attempt(saveEnding)}>
          {text("saveChapterEnd")}
        </button>
        <button
          className="rounded bg-stone-700 px-2 py-0.5"
          onClick={() =>
            void attempt(async () => {
              const path = await exportChapter(appFiles, dir, readingDirection, mergePage, saveImage);
              setExports(await listExports(appFiles, dir));
              setNotice(`${text("exported")}${path}`);
            })
          }
        >
          {text("exportChapter")}
        </button>
      </div>
      {exports.length > 0 && (
        <div className="flex flex-col gap-1" data-testid="comic-exports">
          <span className="text-stone-400">{text("exports")}</span>
          {exports.map((name) => (
            <span key={name} className="truncate">
              {name}
            </span>
          ))}
        </div>
      )}
      {notice && <p className="text-emerald-400" role="status">{notice}</p>}
    </div>
  );
}

interface PanelProps {
  dir: string;
  id: string;
  description: string;
  onDescribe: (value: string) => void;
  versions: PanelVersions | undefined;
  canvasImages: () => CanvasImage[];
  onWriteVersion: (source: string) => Promise<void>;
  onMakeCurrent: (versionId: string) => Promise<void>;
}

function PanelRow({ dir, id, description, onDescribe, versions, canvasImages, onWriteVersion, onMakeCurrent }: PanelProps) {
  const text = useComicText();
  const [choices, setChoices] = useState<CanvasImage[] | null>(null);
  const list = versions?.versions ?? [];
  const current = list.find((entry) => entry.id === versions?.current);
  return (
    <div className="flex flex-col gap-1 rounded border border-stone-800 p-2" data-panel-id={id}>
      <div className="flex items-center gap-1">
        <span className="w-6 text-stone-500">{id}</span>
        <input
          className="min-w-0 flex-1 rounded bg-stone-800 px-2 py-0.5"
          aria-label={text("panelDescription")}
          placeholder={text("panelDescription")}
          value={description}
          onChange={(e) => onDescribe(e.target.value)}
        />
      </div>
      {current ? (
        <ImagePreview source={joinPath(panelDir(dir, id), current.file)} alt={`${id} ${current.id}`} />
      ) : (
        <span className="text-stone-500">{text("noVersion")}</span>
      )}
      {list.length > 0 && (
        <div className="flex flex-wrap gap-1" aria-label={text("versions")}>
          {list.map((entry) => (
            <button
              key={entry.id}
              data-version={entry.id}
              className={`rounded px-1.5 py-0.5 ${entry.id === versions?.current ? "bg-accent text-white" : "bg-stone-800"}`}
              title={entry.id === versions?.current ? text("current") : text("makeCurrent")}
              onClick={() => void onMakeCurrent(entry.id)}
            >
              {entry.id}
            </button>
          ))}
        </div>
      )}
      {choices === null ? (
        <button className="self-start text-stone-400 hover:text-stone-100" onClick={() => setChoices(canvasImages())}>
          {text("fromNode")}
        </button>
      ) : choices.length === 0 ? (
        <span className="text-stone-500">{text("noImageNodes")}</span>
      ) : (
        <select
          className="rounded bg-stone-800 px-1 py-0.5"
          aria-label={text("chooseNode")}
          value=""
          onChange={(e) => {
            const chosen = choices[Number(e.target.value)];
            setChoices(null);
            if (chosen) void onWriteVersion(chosen.source);
          }}
        >
          <option value="">{text("chooseNode")}</option>
          {choices.map((choice, index) => (
            <option key={index} value={index}>
              {choice.label}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}
