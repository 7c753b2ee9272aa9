import { useContext, useEffect, useRef, useState } from "react";
import {
  comfyMirrorCancel,
  comfyMirrorChannelConfig,
  comfyMirrorDownload,
  comfyMirrorFreeGpu,
  comfyMirrorPing,
  comfyMirrorRun,
  comfyMirrorTaskStatus,
} from "../../api/generation";
import { errorText } from "../../api/page-api";
import { LanguageContext, useText } from "../i18n";
import { useTaskStateText } from "../task-states";
import { payloadOf, refusalOf } from "../account/relay-replies";
import { mirrorReplyView } from "../comfy/mirror-replies";
import { mirrorOutputs, waitForMirrorTask } from "../comfy/mirror-wait";
import { uploadReferenceImages } from "../skills/skill-records";
import { ImagesPicker } from "./ImagesPicker";
import { FieldTable } from "./settings/fields";

interface Props {
  comfyUrl: string;
  imageHostUrl: string;
  onError: (message: string) => void;
}

// What was asked of the mirror, named by the words that head its answer.
type Asked = "mirrorAnswered" | "gpuFreed" | "channelConfig";

/** The parameters typed as a JSON object (none typed: an empty one); null when the text is no JSON object. */
function parseObject(textValue: string): Record<string, unknown> | null {
  if (!textValue.trim()) return {};
  let value: unknown;
  try {
    value = JSON.parse(textValue);
  } catch {
    return null;
  }
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function ComfyMirrorPanel({ comfyUrl, imageHostUrl, onError }: Props) {
  const text = useText();
  const language = useContext(LanguageContext);
  const stateText = useTaskStateText();
  const [baseUrl, setBaseUrl] = useState(comfyUrl);
  const [workflow, setWorkflow] = useState("");
  const [params, setParams] = useState("");
  const [images, setImages] = useState<File[]>([]);
  // The relay's last answer as it came; what of it is shown follows the language.
  const [answer, setAnswer] = useState<{ asked: Asked; reply: unknown } | null>(null);
  const [taskId, setTaskId] = useState<string | null>(null);
  const [state, setState] = useState("");
  const [results, setResults] = useState<Array<{ name: string; src: string }>>([]);
  const [running, setRunning] = useState(false);
  const abandoned = useRef(false);
  // A closed panel stops following its task (the task itself runs on).
  useEffect(() => () => void (abandoned.current = true), []);

  const report = (error: unknown) => onError(errorText(error));
  // A refusal inside a successful call is the call's failure.
  const ask = (asked: Asked, work: () => Promise<unknown>) => () =>
    void work()
      .then((reply) => {
        const refusal = refusalOf(reply);
        if (refusal) throw new Error(refusal);
        setAnswer({ asked, reply });
      })
      .catch(report);
  const answered = answer && mirrorReplyView(answer.reply, language);

  const run = async () => {
    setRunning(true);
    try {
      const parsed = parseObject(params);
      if (parsed === null) throw new Error(text("mirrorParamsNotObject"));
      const refs = await uploadReferenceImages(imageHostUrl, images);
      const reply = payloadOf(
        await comfyMirrorRun({
          base_url: baseUrl.trim(),
          workflow: workflow.trim(),
          params: parsed,
          refs,
          segment_refs: [],
        }),
      );
      const id = reply.task_id ?? reply.taskId;
      if (typeof id !== "string" && typeof id !== "number") throw new Error(text("mirrorNoTask"));
      const task = String(id);
      setTaskId(task);
      setResults([]);
      setState("queued");
      abandoned.current = false;
      const done = await waitForMirrorTask(task, {
        status: comfyMirrorTaskStatus,
        onStatus: (status) => setState(status.state),
        abandoned: () => abandoned.current,
      });
      if (!done) return;
      const files = [];
      for (const output of mirrorOutputs(done)) {
        const base64 = await comfyMirrorDownload(task, output.filename, output.subfolder);
        files.push({ name: output.filename, src: `data:image/png;base64,${base64}` });
      }
      setResults(files);
    } catch (error) {
      report(error);
      setState("");
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="comfy-mirror-panel">
      <h3 className="font-semibold">{text("comfyMirror")}</h3>
      <input className="rounded bg-stone-800 px-2 py-1" placeholder="http://127.0.0.1:8188" aria-label={text("comfyAddress")} value={baseUrl} onChange={(e) => setBaseUrl(e.target.value)} />
      <div className="flex gap-1 text-xs">
        <button className="rounded bg-stone-800 px-2 py-0.5" onClick={ask("mirrorAnswered", () => comfyMirrorPing(baseUrl.trim()))}>
          {text("mirrorPing")}
        </button>
        <button className="rounded bg-stone-800 px-2 py-0.5" onClick={ask("gpuFreed", () => comfyMirrorFreeGpu(baseUrl.trim()))}>
          {text("freeGpu")}
        </button>
        <button className="rounded bg-stone-800 px-2 py-0.5" onClick={ask("channelConfig", () => comfyMirrorChannelConfig())}>
          {text("channelConfig")}
        </button>
      </div>
      {answer && answered && (
        <div className="max-h-48 overflow-auto rounded bg-stone-950 p-1 text-xs" data-testid="mirror-answer" data-asked={answer.asked}>
          <div className="mb-1 font-semibold">{text(answer.asked)}</div>
          {/* A test or a release that answers no settings needs no word on them. */}
          {(answered.rows.length > 0 || answer.asked === "channelConfig") && <FieldTable rows={answered.rows} empty={text("mirrorNoSettings")} />}
          {answered.unread > 0 && <p className="text-stone-500">{text("mirrorUnread").replace("{n}", String(answered.unread))}</p>}
        </div>
      )}
      <textarea className="h-28 rounded bg-stone-800 p-1 font-mono text-xs" placeholder={text("mirrorWorkflow")} aria-label={text("mirrorWorkflow")} value={workflow} onChange={(e) => setWorkflow(e.target.value)} />
      <textarea className="h-12 rounded bg-stone-800 p-1 font-mono text-xs" placeholder={text("mirrorParams")} aria-label={text("mirrorParams")} value={params} onChange={(e) => setParams(e.target.value)} />
      <ImagesPicker label={text("referenceImages")} files={images} onChange={setImages} />
      <div className="flex items-center gap-2">
        <button className="rounded bg-stone-700 px-3 py-0.5" disabled={running} onClick={() => void run()}>
          {text("submit")}
        </button>
        {taskId && state && <span className="text-xs text-stone-400">{taskId} · {stateText(state)}</span>}
        {taskId && running && (
          <button
            className="text-xs text-red-400"
            onClick={() => void comfyMirrorCancel(taskId).then(() => setState("cancelling"), report)}
          >
            {text("cancel")}
          </button>
        )}
      </div>
      <div className="grid grid-cols-2 gap-1">
        {results.map((file) => (
          <a key={file.name} href={file.src} download={file.name}>
            <img src={file.src} alt={file.name} className="rounded" />
          </a>
        ))}
      </div>
    </div>
  );
}
