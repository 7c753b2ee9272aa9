import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { errorText, hasGlobalApi } from "../api/page-api";
import { SKIES, type Sky } from "../desks/block-world";
import { deskCommands } from "../desks/commands";
import { hostBridgePresent, installHostBridge } from "../desks/host-bridge-page";
import { CAPTURES_SENT, postToHost } from "../desks/messages";
import { downloadText } from "../desks/recorder";
import { pointerRay } from "../desks/render3d";
import { SceneCanvas } from "../desks/SceneCanvas";
import { parseRuleFile, parseShotList, RULE_FILES, RULE_TYPES, rulePrompt, RULES_FOLDER, type AiRule } from "../desks/storyboard/ai-rules";
import { environmentOf, frameImage } from "../desks/storyboard/draw";
import { frameFromScene, frameImageName, framesFromShots } from "../desks/storyboard/frames";
import { orbitOfView, viewOfOrbit, type Orbit } from "../desks/storyboard/orbit";
import {
  newProp,
  parseSceneText,
  POSE_NAMES,
  POSES,
  PROP_KINDS,
  PROP_NAMES,
  SCENE_TEMPLATES,
  sceneBoxes,
  type Pose,
  type PropKind,
  type SceneProp,
  type SornScene,
} from "../desks/storyboard/scene";
import { appendToStoryboard, loadDeskScene, NO_LIBRARY, saveDeskScene, TOOL_PATH } from "../desks/storyboard/store";
import { jsonGenerator } from "../desks/text-model";
import { showToast } from "../desks/toast";
import { DeskShell, mount } from "./DeskShell";

const SKY_NAMES: Record<Sky, string> = { day: "白天", sunset: "黄昏", night: "夜晚", studio: "棚内" };

interface LoadedRule {
  fileName: string;
  text: string;
  rule: AiRule | null;
  error?: string;
}

async function loadRules(): Promise<LoadedRule[]> {
  return Promise.all(
    RULE_TYPES.map(async (type): Promise<LoadedRule> => {
      const fileName = RULE_FILES[type];
      try {
        const response = await fetch(RULES_FOLDER + fileName);
        if (!response.ok) throw new Error(`规则文件 ${fileName} 读取失败：HTTP ${response.status}`);
        const text = await response.text();
        return { fileName, text, rule: parseRuleFile(text, fileName) };
      } catch (error) {
        return { fileName, text: "", rule: null, error: errorText(error) };
      }
    }),
  );
}

function StoryboardDesk() {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [scene, setScene] = useState<SornScene>(() => loadDeskScene());
  const [selected, setSelected] = useState<string | null>(null);
  const [placingWalk, setPlacingWalk] = useState(false);
  const [rules, setRules] = useState<LoadedRule[]>([]);
  const [ruleType, setRuleType] = useState<AiRule["type"]>("scene");
  const [request, setRequest] = useState("");
  const [busy, setBusy] = useState(false);
  const [previous, setPrevious] = useState<SornScene | null>(null);
  const generate = useMemo(() => jsonGenerator(deskCommands, ""), []);

  const sceneRef = useRef(scene);
  sceneRef.current = scene;
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const orbit = orbitOfView(scene.camera);
  const prop = scene.props.find((p) => p.id === selected) ?? null;

  useEffect(() => saveDeskScene(scene), [scene]);
  useEffect(() => {
    void loadRules().then(setRules);
  }, []);

  const setOrbit = (change: Partial<Orbit>) => setScene((s) => ({ ...s, camera: viewOfOrbit({ ...orbitOfView(s.camera), ...change }) }));
  const updateProp = (id: string, change: Partial<SceneProp>) =>
    setScene((s) => ({ ...s, props: s.props.map((p) => (p.id === id ? { ...p, ...change } : p)) }));

  const addProp = (kind: PropKind) => {
    const added = newProp(kind, orbit.target[0], orbit.target[2]);
    setScene((s) => ({ ...s, props: [...s.props, added] }));
    setSelected(added.id);
  };

  const removeSelected = () => {
    if (!selected) return;
    setScene((s) => ({ ...s, props: s.props.filter((p) => p.id !== selected) }));
    setSelected(null);
  };

  // A click on the floor picks the prop nearest to it, or moves the chosen one there.
  const onPointer = (event: ReactMouseEvent<HTMLCanvasElement>, x: number, y: number) => {
    if (event.button !== 0) return;
    const canvas = event.currentTarget;
    const ray = pointerRay(sceneRef.current.camera, canvas.width, canvas.height, x, y);
    if (ray.direction[1] >= -1e-6) return;
    const t = -ray.origin[1] / ray.direction[1];
    const hit: [number, number] = [ray.origin[0] + ray.direction[0] * t, ray.origin[2] + ray.direction[2] * t];
    const current = selectedRef.current;
    if (current && placingWalk) {
      updateProp(current, { walkTo: hit });
      setPlacingWalk(false);
      return;
    }
    const near = sceneRef.current.props
      .map((p) => ({ p, d: Math.hypot(p.x - hit[0], p.z - hit[1]) }))
      .filter(({ p, d }) => d < 0.9 && p.id !== current)
      .sort((a, b) => a.d - b.d)[0];
    if (near) setSelected(near.p.id);
    else if (current) updateProp(current, { x: hit[0], z: hit[1] });
  };

  const runRule = async () => {
    const loaded = rules.find((r) => r.rule?.type === ruleType)?.rule;
    if (!loaded || !request.trim() || busy) return;
    setBusy(true);
    try {
      const reply = await generate(rulePrompt(loaded, request, scene), loaded.prompt);
      if (loaded.type === "shots") {
        const frames = framesFromShots(scene, parseShotList(reply));
        const total = appendToStoryboard(frames);
        showToast(`已加入 ${frames.length} 个分镜（故事板共 ${total} 格）`, "success");
      } else {
        const next = parseSceneText(reply);
        setPrevious(scene);
        setScene(next);
        setSelected(null);
        showToast(`[墨笺导演台] 已生成场景「${next.name}」`, "success");
      }
      setRequest("");
    } catch (error) {
      showToast(`[墨笺导演台] 生成失败：${errorText(error)}`, "failure");
    } finally {
      setBusy(false);
    }
  };

  const exportRules = () => {
    const ready = rules.filter((r) => r.text !== "");
    if (ready.length === 0) {
      showToast("[墨笺导演台] 规则文件还没读到", "failure");
      return;
    }
    for (const r of ready) downloadText(r.text, r.fileName);
  };

  const toStoryboard = () => {
    const total = appendToStoryboard([frameFromScene(scene, scene.name)]);
    showToast(`已拍成分镜（故事板共 ${total} 格）`, "success");
  };

  const sendStill = () => {
    if (!hostBridgePresent()) {
      showToast(NO_LIBRARY, "failure");
      return;
    }
    const dataUrl = frameImage({ ...frameFromScene(scene, scene.name), layers: { guides: false, caption: false } });
    postToHost({ type: CAPTURES_SENT, payload: { captures: [{ dataUrl, fileName: frameImageName(scene.name) }] } });
  };

  // The effect above has already saved the scene that is on screen.
  const openTool = () => {
    location.assign(TOOL_PATH);
  };

  const button = "rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40";
  const chosenRule = rules.find((r) => r.fileName === RULE_FILES[ruleType]);
  return (
    <DeskShell heading="墨笺导演台" summary="划拉几笔，镜头有了。" full>
      <aside className="flex w-60 shrink-0 flex-col gap-3 overflow-y-auto border-r border-stone-800 p-3 text-sm">
        <section className="flex flex-col gap-1">
          <h2 className="text-xs text-stone-400">场景模板</h2>
          {SCENE_TEMPLATES.map((template) => (
            <button
              key={template.name}
              className={button}
              onClick={() => {
                setPrevious(scene);
                setScene(template.build());
                setSelected(null);
              }}
            >
              {template.name}
            </button>
          ))}
        </section>
        <section className="flex flex-col gap-1">
          <h2 className="text-xs text-stone-400">道具与人物（点击放到画面中心）</h2>
          <div className="grid grid-cols-3 gap-1">
            {PROP_KINDS.map((kind) => (
              <button key={kind} className={button} onClick={() => addProp(kind)} data-testid={`add-${kind}`}>
                {PROP_NAMES[kind]}
              </button>
            ))}
          </div>
        </section>
        <section className="flex flex-col gap-1">
          <h2 className="text-xs text-stone-400">天色</h2>
          <select className="rounded bg-stone-800 px-1 py-0.5 text-xs" value={scene.sky} onChange={(e) => setScene((s) => ({ ...s, sky: e.target.value as Sky }))}>
            {SKIES.map((sky) => (
              <option key={sky} value={sky}>
                {SKY_NAMES[sky]}
              </option>
            ))}
          </select>
        </section>
        {prop && (
          <section className="flex flex-col gap-1 rounded border border-stone-700 p-2" data-testid="selected-prop">
            <h2 className="text-xs text-stone-400">选中：点地面移动它</h2>
            <input className="rounded bg-stone-800 px-1 text-xs" value={prop.label} onChange={(e) => updateProp(prop.id, { label: e.target.value })} aria-label="名字" />
            {prop.kind === "person" && (
              <>
                <div className="flex flex-wrap gap-1">
                  {POSES.map((pose: Pose) => (
                    <button key={pose} className={`${button} ${prop.pose === pose ? "ring-1 ring-accent" : ""}`} onClick={() => updateProp(prop.id, { pose })}>
                      {POSE_NAMES[pose]}
                    </button>
                  ))}
                </div>
                <button className={`${button} ${placingWalk ? "ring-1 ring-amber-400" : ""}`} onClick={() => setPlacingWalk((on) => !on)}>
                  {placingWalk ? "点地面设走位终点…" : "设走位终点"}
                </button>
                {prop.walkTo && (
                  <button className={button} onClick={() => updateProp(prop.id, { walkTo: undefined })}>
                    清除走位
                  </button>
                )}
              </>
            )}
            <input type="color" value={prop.color} onChange={(e) => updateProp(prop.id, { color: e.target.value })} aria-label="颜色" />
            <div className="flex gap-1">
              <button className={button} onClick={() => updateProp(prop.id, { rotation: (prop.rotation + 90) % 360 })}>
                转 90°
              </button>
              <button className={button} onClick={removeSelected}>
                删除
              </button>
              <button className={button} onClick={() => setSelected(null)}>
                取消选择
              </button>
            </div>
          </section>
        )}
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex items-center gap-2 border-b border-stone-800 px-3 py-1 text-xs">
          <input
            className="w-40 rounded bg-stone-800 px-1"
            value={scene.name}
            onChange={(e) => setScene((s) => ({ ...s, name: e.target.value }))}
            aria-label="场景名"
            data-testid="scene-name"
          />
          <span className="text-stone-500">{scene.props.length} 个道具</span>
          {busy && <span className="text-amber-300">生成中…</span>}
        </div>
        <SceneCanvas
          canvasRef={canvasRef}
          testId="sorn-canvas"
          onPointer={onPointer}
          frame={() => {
            const s = sceneRef.current;
            return { boxes: sceneBoxes(s, 0, selectedRef.current ?? undefined), view: s.camera, environment: environmentOf(s) };
          }}
        />
        <div className="grid grid-cols-4 gap-3 border-t border-stone-800 px-3 py-2 text-xs">
          {(
            [
              ["方位", "azimuth", -180, 180, 1],
              ["俯仰", "elevation", -10, 85, 1],
              ["距离", "distance", 1, 40, 0.1],
              ["视角", "fovDeg", 15, 100, 1],
            ] as const
          ).map(([label, key, min, max, step]) => (
            <label key={key} className="flex items-center gap-1">
              {label}
              <input type="range" className="flex-1" min={min} max={max} step={step} value={orbit[key]} onChange={(e) => setOrbit({ [key]: Number(e.target.value) })} />
            </label>
          ))}
        </div>
      </div>
      <aside className="flex w-64 shrink-0 flex-col gap-2 overflow-y-auto border-l border-stone-800 p-3 text-sm">
        <h2 className="text-xs text-stone-400">AI 生成</h2>
        <select className="rounded bg-stone-800 px-1 py-0.5 text-xs" value={ruleType} onChange={(e) => setRuleType(e.target.value as AiRule["type"])} aria-label="规则">
          {RULE_TYPES.map((type) => {
            const loaded = rules.find((r) => r.fileName === RULE_FILES[type]);
            return (
              <option key={type} value={type} disabled={!loaded?.rule}>
                {loaded?.rule?.name ?? RULE_FILES[type]}
              </option>
            );
          })}
        </select>
        {chosenRule?.error && <p className="text-xs text-red-400">{chosenRule.error}</p>}
        <textarea
          className="h-24 rounded bg-stone-800 p-1 text-xs"
          value={request}
          placeholder={ruleType === "shots" ? "这场戏发生了什么？会拆成分镜加入故事板" : "描述你要的场景"}
          onChange={(e) => setRequest(e.target.value)}
        />
        <button className={button} disabled={busy || !hasGlobalApi() || !chosenRule?.rule || !request.trim()} onClick={() => void runRule()}>
          生成
        </button>
        {previous && (
          <button
            className={button}
            onClick={() => {
              setScene(previous);
              setPrevious(null);
              setSelected(null);
            }}
          >
            撤回到上一个场景
          </button>
        )}
        <button className={button} onClick={exportRules} title="三份规则文件，可以拿去配合任何模型手动使用">
          导出 AI 规则文件
        </button>
        <h2 className="mt-3 text-xs text-stone-400">出镜</h2>
        <button className={button} onClick={toStoryboard}>
          拍成分镜
        </button>
        <button className={button} onClick={sendStill}>
          画面发到素材库
        </button>
        <button className="rounded bg-accent px-2 py-1 text-xs text-white" onClick={openTool} data-testid="open-storyboard">
          去故事板 →
        </button>
      </aside>
    </DeskShell>
  );
}

mount(<StoryboardDesk />);
installHostBridge("sorn");
