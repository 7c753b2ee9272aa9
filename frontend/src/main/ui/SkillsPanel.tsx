import { useEffect, useMemo, useRef, useState } from "react";
import { errorText, listen } from "../../api/page-api";
import { useModelList } from "../account/use-model-list";
import { getRelayServerUrl } from "../../api/relay";
import {
  getAvailableImageModels,
  getAvailableTextModels,
  relayOpenStream,
  relayProtocol,
  relayStreamTicket,
  skillAction,
  skillArtifacts,
  skillListSkills,
  skillMytasks,
  skillScenes,
  skillStatus,
  skillSubmit,
  skillTaskAssets,
  skillUi,
} from "../../api/relay-ai";
import { useText } from "../i18n";
import { useTaskStateText } from "../task-states";
import { connectPush } from "../skills/push";
import {
  addSubmittedTask,
  rememberLocalFile,
  skillAssetUrl,
  skillSubmission,
  updateTask,
  uploadReferenceImages,
  MAX_LOCAL_TASKS,
} from "../skills/skill-records";
import {
  assetUrls,
  readArtifacts,
  readFields,
  readMode,
  readScenes,
  readSkills,
  readTasks,
  submittedTaskId,
  type SkillArtifact,
  type SkillField,
  type SkillInfo,
  type SkillScene,
} from "../skills/skill-replies";
import { SkillTaskFollower, type FollowEnd, type SkillTask } from "../skills/task-follower";
import { ImagesPicker } from "./ImagesPicker";

interface Props {
  projectId: string | null;
  imageHostUrl: string;
  onError: (message: string) => void;
}

/** A model of one kind for the skill, or the relay's own choice. */
function ModelPicker(props: { label: string; name: string; models: string[]; value: string; onChange: (model: string) => void }) {
  const text = useText();
  return (
    <label className="flex flex-col gap-0.5 text-xs text-stone-400">
      {props.label}
      <select name={props.name} className="rounded bg-stone-800 px-2 py-1 text-sm text-stone-100" value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        <option value="">{text("relayChooses")}</option>
        {props.models.map((model) => (
          <option key={model} value={model}>
            {model}
          </option>
        ))}
      </select>
    </label>
  );
}

export function SkillsPanel({ projectId, imageHostUrl, onError }: Props) {
  const text = useText();
  const stateText = useTaskStateText();
  const [skills, setSkills] = useState<SkillInfo[]>([]);
  const [skill, setSkill] = useState("");
  const [fields, setFields] = useState<SkillField[]>([]);
  const [mode, setMode] = useState("auto");
  const [values, setValues] = useState<Record<string, string>>({});
  const [images, setImages] = useState<File[]>([]);
  // Empty: the relay's own choice.
  const [imageModel, setImageModel] = useState("");
  const [llmModel, setLlmModel] = useState("");
  const imageModels = useModelList(getAvailableImageModels);
  const textModels = useModelList(getAvailableTextModels);
  const [tasks, setTasks] = useState<SkillTask[]>([]);
  const [followed, setFollowed] = useState<string | null>(null);
  const [waiting, setWaiting] = useState<string | null>(null);
  const [push, setPush] = useState(false);
  const [assets, setAssets] = useState<string[]>([]);
  const [scenes, setScenes] = useState<SkillScene[]>([]);
  const [artifacts, setArtifacts] = useState<SkillArtifact[]>([]);
  const [busy, setBusy] = useState(false);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  const reloadTasks = async () => setTasks(readTasks(await skillMytasks(MAX_LOCAL_TASKS)).slice(0, MAX_LOCAL_TASKS));

  const follower = useMemo(
    () =>
      new SkillTaskFollower({
        status: skillStatus,
        reloadTasks,
        onTask: (task) => setTasks((all) => updateTask(all, task)),
        onEnd: (end: FollowEnd) => {
          if (end.kind === "rateLimited" || end.kind === "error") onErrorRef.current(end.message);
          if (end.kind === "waiting") setWaiting(end.task.taskId);
          if (end.kind === "finished") void showAssets(end.task.taskId);
        },
      }),
    [],
  );

  // A finished task shows its files and its artifacts; either may fail alone.
  const showAssets = async (taskId: string) => {
    const base = await getRelayServerUrl().catch(() => "");
    try {
      setAssets(assetUrls(await skillTaskAssets(taskId)).map((url) => skillAssetUrl(url, base)));
    } catch (error) {
      console.warn("skill_task_assets failed:", errorText(error));
    }
    try {
      setArtifacts(readArtifacts(await skillArtifacts(taskId)).map((a) => (a.url && base ? { ...a, url: skillAssetUrl(a.url, base) } : a)));
    } catch (error) {
      console.warn("skill_artifacts failed:", errorText(error));
    }
  };

  useEffect(() => {
    void skillListSkills().then(
      (reply) => setSkills(readSkills(reply)),
      (error) => onErrorRef.current(errorText(error)),
    );
    void reloadTasks().catch((error) => console.warn("skill_mytasks failed:", errorText(error)));
    const connection = connectPush(
      { protocol: relayProtocol, ticket: relayStreamTicket, listen, openStream: relayOpenStream },
      () => follower.refreshNow(),
      (on) => {
        setPush(on);
        follower.setPush(on);
      },
    );
    return () => {
      connection.stop();
      follower.stop();
    };
  }, [follower]);

  const choose = async (id: string) => {
    setSkill(id);
    setValues({});
    setScenes([]);
    if (!id) return setFields([]);
    try {
      const ui = await skillUi(id);
      setFields(readFields(ui));
      setMode(readMode(ui));
    } catch (error) {
      onError(errorText(error));
    }
    // The scenes are a help, not a need: a skill without them still takes its form.
    try {
      setScenes(readScenes(await skillScenes(id)));
    } catch (error) {
      console.warn("skill_scenes failed:", errorText(error));
    }
  };

  const follow = (taskId: string) => {
    setFollowed(taskId);
    setWaiting(null);
    setAssets([]);
    setArtifacts([]);
    follower.follow(taskId);
  };

  const submit = async () => {
    if (!skill || busy) return;
    setBusy(true);
    try {
      // Reference images first: without an image host the job is refused before anything is sent.
      const referenceImages = await uploadReferenceImages(imageHostUrl, images);
      referenceImages.forEach((url, i) =>
        rememberLocalFile(localStorage, skill, { name: images[i].name, url, size: images[i].size, addedAt: Date.now() }),
      );
      const reply = await skillSubmit(skillSubmission({ skill, mode, intent: values, imageModel, llmModel, projectId, referenceImages }));
      const taskId = submittedTaskId(reply);
      setTasks((all) => addSubmittedTask(all, taskId, { skill }));
      setImages([]);
      follow(taskId);
    } catch (error) {
      onError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const act = async (action: "cancel" | "confirm", taskId: string) => {
    try {
      await skillAction({ action, taskId });
      follow(taskId);
    } catch (error) {
      onError(errorText(error));
    }
  };

  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="skills-panel">
      <div className="flex items-center justify-between">
        <h3 className="font-semibold">{text("skills")}</h3>
        <span className={`text-xs ${push ? "text-emerald-400" : "text-stone-500"}`} data-push={push}>
          {text("pushOn")} {push ? "●" : "○"}
        </span>
      </div>
      <select className="rounded bg-stone-800 px-2 py-1" value={skill} onChange={(e) => void choose(e.target.value)}>
        <option value="">{text("skillPick")}</option>
        {skills.map((s) => (
          <option key={s.id} value={s.id}>
            {s.title}
          </option>
        ))}
      </select>
      {skill && scenes.length > 0 && (
        <div className="flex flex-wrap gap-1" data-testid="skill-scenes">
          {scenes.map((scene) => (
            <button
              key={scene.id}
              className="rounded bg-stone-800 px-2 py-0.5 text-xs hover:bg-stone-700"
              title={scene.description}
              onClick={() => setValues({ ...values, ...scene.intent })}
            >
              {scene.title}
            </button>
          ))}
        </div>
      )}
      {skill &&
        fields.map((field) => (
          <label key={field.name} className="flex flex-col gap-0.5">
            <span className="text-xs text-stone-400">{field.label}</span>
            {field.multiline ? (
              <textarea
                className="h-20 rounded bg-stone-800 p-1"
                value={values[field.name] ?? ""}
                onChange={(e) => setValues({ ...values, [field.name]: e.target.value })}
              />
            ) : (
              <input
                className="rounded bg-stone-800 px-2 py-1"
                value={values[field.name] ?? ""}
                onChange={(e) => setValues({ ...values, [field.name]: e.target.value })}
              />
            )}
          </label>
        ))}
      {skill && (
        <>
          <ModelPicker label={text("skillImageModel")} name="skill-image-model" models={imageModels} value={imageModel} onChange={setImageModel} />
          <ModelPicker label={text("skillTextModel")} name="skill-text-model" models={textModels} value={llmModel} onChange={setLlmModel} />
          <ImagesPicker label={text("referenceImages")} files={images} onChange={setImages} />
          {images.length > 0 && !imageHostUrl.trim() && (
            <p className="text-xs text-amber-300" data-testid="skill-no-image-host">
              {text("skillNeedsImageHost")}
            </p>
          )}
          <button className="self-end rounded bg-stone-700 px-3 py-0.5" disabled={busy} onClick={() => void submit()}>
            {text("submit")}
          </button>
        </>
      )}
      <h4 className="border-t border-stone-800 pt-2 text-xs text-stone-400">{text("myTasks")}</h4>
      <ul className="flex flex-col gap-1">
        {tasks.map((task) => (
          <li key={task.taskId} data-task={task.taskId} className="flex items-center gap-1 text-xs">
            <button
              className={`min-w-0 flex-1 truncate rounded px-1 text-left ${followed === task.taskId ? "bg-stone-800" : ""}`}
              onClick={() => follow(task.taskId)}
            >
              {String(task.skill ?? task.taskId)} · {stateText(task.status)} · {Math.round(task.progress)}%
            </button>
            {waiting === task.taskId && (
              <button className="text-emerald-400" onClick={() => void act("confirm", task.taskId)}>
                {text("confirm")}
              </button>
            )}
            {!["done", "failed", "cancelled"].includes(task.status) && (
              <button className="text-red-400" onClick={() => void act("cancel", task.taskId)}>
                {text("cancel")}
              </button>
            )}
          </li>
        ))}
      </ul>
      {artifacts.length > 0 && (
        <ul className="flex flex-col gap-1 text-xs" data-testid="skill-artifacts">
          {artifacts.map((artifact, index) => (
            <li key={index} className="rounded bg-stone-800 p-1">
              <span className="text-stone-400">{artifact.kind} · </span>
              {artifact.url ? (
                <a href={artifact.url} target="_blank" rel="noreferrer" className="text-accent hover:underline">
                  {artifact.name}
                </a>
              ) : (
                <span>{artifact.name}</span>
              )}
              {artifact.content && <pre className="mt-1 max-h-32 overflow-auto whitespace-pre-wrap">{artifact.content}</pre>}
            </li>
          ))}
        </ul>
      )}
      {assets.length > 0 && (
        <div className="grid grid-cols-3 gap-1">
          {assets.map((url) => (
            <img key={url} src={url} className="rounded" alt="" />
          ))}
        </div>
      )}
    </div>
  );
}
