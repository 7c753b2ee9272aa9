// Check page: character import, end to end. A rig file with Mixamo's bone names is made in the page and
// read by the same loader the desk uses for the user's files; its bones must map onto every joint, a
// pose preset must put its hand where it puts the kit mannequin's, and a creature without arms or legs
// must be refused, naming what it lacks. The user can try a file of their own below.

import { useState, type ChangeEvent } from "react";
import { Quaternion, Vector3 } from "three";
import { mixamoFigureGlb, tentacleGlb } from "../../desks/director/smoke/rigs";
import {
  HUMANOID_BONES,
  JOINT_LABELS,
  REQUIRED_JOINTS,
  Rig,
  RigError,
  characterFromModel,
  loadMannequin,
  parseModel,
  posePreset,
  presetPose,
  type Character,
  type HumanoidBone,
  type Viewport,
} from "../../desks/stage";
import { mount } from "../DeskShell";
import { SmokePage, type SmokeRun } from "./SmokePage";

const CHECKS = ["生成 Mixamo 命名的 GLB 角色", "用导入的加载器读取", "骨骼映射到全部人体关节", "姿势预设在导入角色上摆得一样", "拒绝不是人形的骨骼"];

/** Where a joint stands in the figure's own axes, per metre of figure. */
function inFigure(character: Character, joint: HumanoidBone): Vector3 {
  const rig = character.rig;
  rig.root.updateMatrixWorld(true);
  const turn = rig.root.getWorldQuaternion(new Quaternion()).multiply(rig.frame).invert();
  return rig.jointPosition(joint).sub(rig.root.getWorldPosition(new Vector3())).applyQuaternion(turn).divideScalar(rig.size * rig.root.getWorldScale(new Vector3()).x);
}

let shown: Character[] = [];

function place(viewport: Viewport, figures: Character[]): void {
  shown = figures;
  figures.forEach((figure, i) => (figure.root.position.x = (i - (figures.length - 1) / 2) * 1.2));
  viewport.setContent(...figures.map((figure) => figure.root));
}

async function run({ viewport, check }: SmokeRun): Promise<void> {
  viewport.setView({ position: [0, 1.4, 4.2], target: [0, 1, 0], fovDeg: 40 });
  viewport.clearContent();
  let bytes: ArrayBuffer | null = null;
  if (!(await check(CHECKS[0], async () => ((bytes = await mixamoFigureGlb()), `${(bytes.byteLength / 1024).toFixed(1)} KB`)))) return;
  let imported: Character | null = null;
  if (
    !(await check(CHECKS[1], async () => {
      const model = await parseModel(bytes!, "mixamo-figure.glb");
      imported = await characterFromModel(model);
      const names: string[] = [];
      model.root.traverse((object) => (object.type === "Bone" ? names.push(object.name) : undefined));
      return `${names.length} 根骨骼，例如 ${names.slice(0, 3).join("、")}`;
    }))
  )
    return;
  const figure = imported as unknown as Character;
  if (
    !(await check(CHECKS[2], () => {
      const mapping = figure.rig.mapping;
      const mapped = HUMANOID_BONES.filter((joint) => mapping.joints[joint]);
      if (mapped.length !== HUMANOID_BONES.length) throw new Error(`只映射了 ${mapped.length}/${HUMANOID_BONES.length} 个关节`);
      return `${mapped.length}/${HUMANOID_BONES.length} 个关节（${mapping.convention.label}）：左前臂 → ${mapping.joints.leftLowerArm}`;
    }))
  )
    return;
  if (
    !(await check(CHECKS[3], async () => {
      const kit = await loadMannequin("mannequin-slim", "#ef4444");
      const wave = presetPose(posePreset("wave")!);
      figure.hold(wave);
      kit.hold(wave);
      place(viewport, [figure, kit]);
      const apart = inFigure(figure, "rightHand").distanceTo(inFigure(kit, "rightHand"));
      if (apart > 0.02) throw new Error(`右手相差 ${(apart * 100).toFixed(1)} cm`);
      return `右手相差 ${(apart * 1000).toFixed(1)} mm`;
    }))
  )
    return;
  await check(CHECKS[4], async () => {
    const creature = await parseModel(await tentacleGlb(), "creature.glb");
    try {
      new Rig(creature.root);
    } catch (error) {
      if (error instanceof RigError && error.missing.includes("leftUpperArm")) return error.message;
      throw error;
    }
    throw new Error("没有骨骼可以映射的模型却被接受了");
  });
}

function OwnFile() {
  const [outcome, setOutcome] = useState<{ ok: boolean; lines: string[] } | null>(null);
  const choose = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    try {
      const model = await parseModel(await file.arrayBuffer(), file.name);
      const rig = new Rig(model.root);
      const lines = HUMANOID_BONES.map((joint) => `${JOINT_LABELS[joint]}：${rig.mapping.joints[joint] ?? (REQUIRED_JOINTS.includes(joint) ? "缺少" : "（无）")}`);
      setOutcome({ ok: true, lines: [`${file.name}：${rig.mapping.convention.label}`, ...lines] });
    } catch (error) {
      setOutcome({ ok: false, lines: [`${file.name}：${error instanceof Error ? error.message : String(error)}`] });
    }
  };
  return (
    <section className="flex flex-col gap-1 border-t border-stone-800 pt-2 text-xs">
      <label className="cursor-pointer rounded bg-stone-800 px-2 py-1 text-center hover:bg-stone-700">
        试试你自己的 FBX / GLB 角色
        <input type="file" accept=".glb,.gltf,.fbx" hidden onChange={(event) => void choose(event)} />
      </label>
      {outcome && (
        <ul className={outcome.ok ? "text-stone-300" : "text-red-400"} data-testid="own-rig">
          {outcome.lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
    </section>
  );
}

mount(
  <SmokePage
    heading="角色导入自检"
    summary="读入一个按 Mixamo 命名骨骼的 GLB 角色，检查骨骼映射、姿势与拒绝非人形骨骼。"
    checks={CHECKS}
    run={run}
    prepare={() => () => shown.forEach((figure) => figure.dispose())}
  >
    <OwnFile />
  </SmokePage>,
);
