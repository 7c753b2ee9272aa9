import { useCallback, useContext, useEffect, useState } from "react";
import {
  jimengAuthLogout,
  jimengAuthStart,
  jimengAuthStatus,
  jimengAuthWait,
  jimengCanvasLs,
  jimengCatalog,
  jimengCliInstall,
  jimengCliRemove,
  jimengCliStatus,
  jimengError,
  jimengVoices,
} from "../../api/jimeng";
import { listen, type Unlisten } from "../../api/page-api";
import type { GraphNode } from "../canvas/nodes/graph";
import { useDisplayUrl } from "../canvas/nodes/NodeFrame";
import { VideoPlayer } from "../canvas/nodes/VideoPlayer";
import { LanguageContext, useText, useTexts, usePlainError } from "../i18n";
import { useTaskStateText } from "../task-states";
import { generateOnCanvas, type CanvasJimengDeps } from "../jimeng/canvas-generation";
import { readCanvases, type JimengCanvas } from "../jimeng/canvas-map";
import { sourceImageFile } from "../jimeng/canvas-nodes";
import { chainError, type Quote } from "../jimeng/chain";
import { accountLine, madeFiles, madeLine, namedGroups, priceLine, unnamedLine, unreadableLine, type NamedGroup } from "../jimeng/panel-view";
import { JimengUnfinished } from "./JimengUnfinished";
import { JimengUpscale } from "./JimengUpscale";

interface Props {
  project: { id: string; name: string } | null;
  jimeng: CanvasJimengDeps;
  onError: (message: string) => void;
}

interface Status {
  installed: boolean;
  version?: string;
  updateAvailable?: boolean;
  latest?: { version: string } | null;
}
interface Auth {
  loggedIn: boolean;
  account?: unknown;
}
interface Progress {
  phase: string;
  downloaded: number;
  total: number;
  error?: string | null;
}

// What a generation makes, and how far its chain is, in the user's words.
const chainWords = {
  zh: {
    image: "图片",
    video: "视频",
    audio: "音频",
    create: "正在创建节点…",
    quote: "正在报价…",
    prepare: "正在登记…",
    confirm: "正在批准积分…",
    run: "正在提交…",
    status: "正在查询…",
    wait: "等待即梦完成…",
    download: "正在下载结果…",
  },
  en: {
    image: "Image",
    video: "Video",
    audio: "Audio",
    create: "Creating the node…",
    quote: "Quoting…",
    prepare: "Registering…",
    confirm: "Approving credits…",
    run: "Submitting…",
    status: "Asking…",
    wait: "Waiting for Jimeng…",
    download: "Downloading the result…",
  },
};
type ChainWord = keyof (typeof chainWords)["zh"];
const KINDS = ["image", "video", "audio"] as const;

const fail = (onError: (m: string) => void) => (error: unknown) => onError(jimengError(error).message);

// What the panel last showed: a finished generation's files, or a model or voice list's names.
type Shown = { made: string; files: string[] } | { list: "catalog" | "voices"; groups: NamedGroup[] | null };

// Canvas nodes whose image is a local file, offered as a generation's source.
function sourceChoices(nodes: GraphNode[] | null): Array<{ id: string; label: string }> {
  return (nodes ?? []).flatMap((node) => {
    const file = sourceImageFile(node);
    return file ? [{ id: node.id, label: file.split("/").pop() || node.id }] : [];
  });
}

export function JimengPanel({ project, jimeng, onError }: Props) {
  const plain = usePlainError();
  const text = useText();
  const language = useContext(LanguageContext);
  const words = useTexts(chainWords);
  const stepText = (step: string) => (step in chainWords.zh ? words(step as ChainWord) : `${step}…`);
  const stateText = useTaskStateText();
  const [status, setStatus] = useState<Status | null>(null);
  const [auth, setAuth] = useState<Auth | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [challenge, setChallenge] = useState<{ verificationUrl: string; userCode?: string } | null>(null);
  const [kind, setKind] = useState("image");
  const [prompt, setPrompt] = useState("");
  const [step, setStep] = useState("");
  const [quote, setQuote] = useState<{ quote: Quote; answer: (ok: boolean) => void } | null>(null);
  const [shown, setShown] = useState<Shown | null>(null);
  // Bumped when a generation or an upscale ends: the list of unfinished submissions is read again.
  const [ledgerRevision, setLedgerRevision] = useState(0);
  const ledgerChanged = () => setLedgerRevision((n) => n + 1);
  const [sourceNodeId, setSourceNodeId] = useState("");
  const [sources, setSources] = useState<Array<{ id: string; label: string }>>([]);
  const [canvases, setCanvases] = useState<JimengCanvas[] | null>(null);
  const report = fail(onError);
  const readSources = () => setSources(project ? sourceChoices(jimeng.canvas.nodes(project.id)) : []);
  useEffect(readSources, [project?.id, jimeng]);

  const readState = useCallback(async () => {
    try {
      const s = (await jimengCliStatus()) as Status;
      setStatus(s);
      setAuth(s.installed ? ((await jimengAuthStatus()) as Auth) : null);
    } catch (error) {
      report(error);
    }
  }, []);

  useEffect(() => {
    void readState();
    const stops: Array<Promise<Unlisten | null>> = [
      listen<Progress>("jimeng://cli-progress", setProgress).catch((e) => (console.warn("cli-progress:", e), null)),
      listen("jimeng://auth-changed", () => void readState()).catch((e) => (console.warn("auth-changed:", e), null)),
    ];
    return () => stops.forEach((stop) => void stop.then((unlisten) => unlisten?.()));
  }, [readState]);

  // Only the release the relay lists can be installed; a failed install leaves no progress behind.
  const listed = status?.latest?.version ?? null;
  const install = async () => {
    if (!listed) return;
    setProgress({ phase: "downloading", downloaded: 0, total: 0 });
    try {
      await jimengCliInstall(listed);
      await readState();
    } catch (error) {
      setProgress(null);
      report(error);
    }
  };

  const signIn = async () => {
    try {
      const start = (await jimengAuthStart()) as { deviceCode: string; verificationUrl: string; userCode?: string };
      setChallenge(start);
      await jimengAuthWait(start.deviceCode);
      await readState();
    } catch (error) {
      report(error);
    } finally {
      setChallenge(null);
    }
  };

  const generate = async () => {
    if (!project) return;
    try {
      // The generation lands on the canvas as a node of its own, filled when it ends.
      const result = await generateOnCanvas(
        { project, kind, prompt, ...(sourceNodeId ? { sourceNodeId } : {}) },
        {
          ...jimeng,
          acceptPrices: (q) => new Promise((resolve) => setQuote({ quote: q, answer: resolve })),
          onStep: setStep,
        },
      );
      setShown({ made: kind, files: madeFiles(result) });
    } catch (error) {
      // A submission the user gave up says nothing more.
      const failure = chainError(error);
      if (failure.kind !== "canceled") onError(failure.message);
    } finally {
      setStep("");
      setQuote(null);
      ledgerChanged();
    }
  };

  const answerQuote = (ok: boolean) => {
    quote?.answer(ok);
    setQuote(null);
  };

  const ready = !!status?.installed && !!auth?.loggedIn;
  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="jimeng-panel">
      <h3 className="font-semibold">{text("jimeng")}</h3>
      <div className="flex flex-wrap items-center gap-2 text-xs" data-installed={status?.installed ?? false}>
        <span className="whitespace-nowrap">{status?.installed ? `${text("installed")} ${status.version ?? ""}` : text("notInstalled")}</span>
        {status && (!status.installed || status.updateAvailable) &&
          (listed ? (
            <button className="rounded bg-stone-700 px-2" onClick={() => void install()} data-testid="jimeng-install">
              {text("install")} {listed}
            </button>
          ) : (
            <span className="text-stone-500" data-testid="jimeng-no-release">
              {text("noReleaseListed")}
            </span>
          ))}
        {status?.installed && (
          <button className="text-red-400" onClick={() => void jimengCliRemove().then(() => readState(), report)}>
            {text("remove")}
          </button>
        )}
      </div>
      {progress && progress.phase !== "completed" && (
        <div className="text-xs text-stone-400" data-progress={progress.phase}>
          {stateText(progress.phase)} {progress.total ? `${Math.round((progress.downloaded / progress.total) * 100)}%` : ""}
          {progress.error ? ` · ${plain(progress.error)}` : ""}
        </div>
      )}
      {status?.installed && (
        <div className="flex items-center gap-2 text-xs" data-logged-in={auth?.loggedIn ?? false}>
          <span data-testid="jimeng-account">{auth?.loggedIn ? accountLine(auth.account, language) : text("notSignedIn")}</span>
          {auth?.loggedIn ? (
            <button className="text-stone-400" onClick={() => void jimengAuthLogout().then(() => readState(), report)}>
              {text("signOut")}
            </button>
          ) : (
            <button className="rounded bg-stone-700 px-2" disabled={!!challenge} onClick={() => void signIn()}>
              {text("signIn")}
            </button>
          )}
        </div>
      )}
      {challenge && (
        <div className="rounded bg-stone-800 p-2 text-xs">
          <a href={challenge.verificationUrl} target="_blank" rel="noreferrer" className="break-all text-sky-400">
            {challenge.verificationUrl}
          </a>
          {challenge.userCode && <div className="mt-1 font-mono text-base">{challenge.userCode}</div>}
        </div>
      )}
      {ready && (
        <>
          <div className="flex gap-1 text-xs">
            <button
              className="rounded bg-stone-800 px-2 py-0.5"
              onClick={() => void jimengCatalog(kind).then((r) => setShown({ list: "catalog", groups: namedGroups(r) }), report)}
            >
              {text("catalog")}
            </button>
            <button
              className="rounded bg-stone-800 px-2 py-0.5"
              onClick={() => void jimengVoices().then((r) => setShown({ list: "voices", groups: namedGroups(r) }), report)}
            >
              {text("voices")}
            </button>
            <button
              className="rounded bg-stone-800 px-2 py-0.5"
              onClick={() => void jimengCanvasLs().then((r) => setCanvases(readCanvases(r, localStorage)), report)}
            >
              {text("jimengCanvases")}
            </button>
          </div>
          {canvases && (
            <ul className="flex flex-col gap-0.5 text-xs" data-testid="jimeng-canvases">
              {canvases.length === 0 && <li className="text-stone-500">{text("nothingYet")}</li>}
              {canvases.map((canvas) => (
                <li key={canvas.id} data-canvas={canvas.id} className={canvas.projectId && canvas.projectId === project?.id ? "text-emerald-400" : ""}>
                  {canvas.name}
                  {canvas.projectId && canvas.projectId === project?.id ? ` · ${text("jimengThisProject")}` : ""}
                </li>
              ))}
            </ul>
          )}
          <select className="rounded bg-stone-800 px-2 py-1" value={kind} onChange={(e) => setKind(e.target.value)} data-testid="jimeng-kind">
            {KINDS.map((each) => (
              <option key={each} value={each}>
                {words(each)}
              </option>
            ))}
          </select>
          <select
            className="rounded bg-stone-800 px-2 py-1 text-xs"
            value={sourceNodeId}
            onFocus={readSources}
            onChange={(e) => setSourceNodeId(e.target.value)}
            data-testid="jimeng-source"
          >
            <option value="">{text("noSourceImage")}</option>
            {sources.map((source) => (
              <option key={source.id} value={source.id}>
                {source.label}
              </option>
            ))}
          </select>
          <textarea className="h-20 rounded bg-stone-800 p-1" value={prompt} onChange={(e) => setPrompt(e.target.value)} data-testid="jimeng-prompt" />
          <button className="self-end rounded bg-stone-700 px-3 py-0.5" disabled={!project || !!step} onClick={() => void generate()} data-testid="jimeng-generate">
            {step ? stepText(step) : text("submit")}
          </button>
          {project && (
            <>
              <JimengUpscale project={project} jimeng={jimeng} onError={onError} onEnded={ledgerChanged} />
              <JimengUnfinished project={project} jimeng={jimeng} onError={onError} revision={ledgerRevision} />
            </>
          )}
        </>
      )}
      {quote && (
        <div className="rounded bg-stone-800 p-2 text-xs" data-testid="jimeng-quote">
          {quote.quote.items.map((item, index) => (
            <div key={item.nodeId || index} data-node-id={item.nodeId}>
              {priceLine(item, index, language)}
            </div>
          ))}
          <div className="font-semibold">
            {text("total")}: {quote.quote.total}
          </div>
          <div className="mt-1 flex justify-end gap-2">
            <button onClick={() => answerQuote(false)}>{text("cancel")}</button>
            <button className="rounded bg-stone-700 px-2" onClick={() => answerQuote(true)}>
              {text("confirm")}
            </button>
          </div>
        </div>
      )}
      {shown && (
        <div className="max-h-64 overflow-auto rounded bg-stone-950 p-1 text-xs" data-testid="jimeng-output">
          {"made" in shown ? (
            <>
              <div>{madeLine(shown.files, language)}</div>
              {shown.files.map((file) => (
                <MadeFile key={file} file={file} kind={shown.made} />
              ))}
            </>
          ) : shown.groups === null ? (
            <div>{unreadableLine(text(shown.list), language)}</div>
          ) : (
            <NameList groups={shown.groups} />
          )}
        </div>
      )}
    </div>
  );
}

/** A file a generation made, shown as what it is. */
function MadeFile({ file, kind }: { file: string; kind: string }) {
  const media = kind === "video" || kind === "audio" ? kind : "image";
  const url = useDisplayUrl(file, media);
  if (media === "video") return <VideoPlayer source={file} className="mt-1 w-full rounded bg-black" />;
  if (!url) return null;
  return media === "audio" ? (
    <audio className="mt-1 w-full" src={url} controls data-file={file} />
  ) : (
    <img className="mt-1 w-full rounded" src={url} alt={file.split("/").pop() ?? ""} data-file={file} />
  );
}

/** The names of a model or voice list, a model's voices under its name. */
function NameList({ groups }: { groups: NamedGroup[] }) {
  const text = useText();
  const language = useContext(LanguageContext);
  if (groups.every((group) => group.names.length === 0 && group.unnamed === 0)) return <div className="text-stone-500">{text("nothingYet")}</div>;
  return (
    <>
      {groups.map((group, index) => (
        <div key={group.title ?? index} className="mb-1">
          {group.title !== null && <div className="font-semibold">{group.title}</div>}
          <ul>
            {group.names.map((name, at) => (
              <li key={at}>{name}</li>
            ))}
          </ul>
          {group.unnamed > 0 && <div className="text-stone-500">{unnamedLine(group.unnamed, language)}</div>}
        </div>
      ))}
    </>
  );
}
