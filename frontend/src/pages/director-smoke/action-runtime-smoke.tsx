// Check page: an action clip played on a character, end to end. The kit mannequin plays its walk; the
// same walk is moved onto a figure imported with other bone names; both must step (the feet take turns
// in front), and the imported figure's feet must follow the mannequin's. Both keep walking in the view.

import { Quaternion, Vector3 } from "three";
import { mixamoFigureGlb } from "../../desks/director/smoke/rigs";
import { MANNEQUIN_CLIPS, characterFromModel, loadMannequin, parseModel, type Character, type HumanoidBone } from "../../desks/stage";
import { mount } from "../DeskShell";
import { SmokePage, type SmokeRun } from "./SmokePage";

const CHECKS = ["人偶带着 idle、walk、run、sit", "走路时双脚轮流在前", "走路动作换到导入的骨骼上", "导入角色的脚步跟人偶一致", "两个角色在视图里走起来"];
const SAMPLES = 16;

/** How far a joint is in front of the figure (its own forward axis), per metre of figure. */
function ahead(character: Character, joint: HumanoidBone): number {
  const rig = character.rig;
  rig.root.updateMatrixWorld(true);
  const turn = rig.root.getWorldQuaternion(new Quaternion()).multiply(rig.frame).invert();
  return rig.jointPosition(joint).sub(rig.root.getWorldPosition(new Vector3())).applyQuaternion(turn).z / (rig.size * rig.root.getWorldScale(new Vector3()).x);
}

/** The left foot's lead over the right through one cycle of a clip. */
function strides(character: Character, clip: string): number[] {
  const duration = character.clip(clip)!.duration;
  return Array.from({ length: SAMPLES }, (_, i) => {
    character.poseAt(clip, (duration * i) / SAMPLES);
    return ahead(character, "leftFoot") - ahead(character, "rightFoot");
  });
}

function takesTurns(lead: number[]): string {
  const front = Math.max(...lead);
  const back = Math.min(...lead);
  if (front < 0.15 || back > -0.15) throw new Error(`左脚领先最多 ${front.toFixed(2)}，落后最多 ${(-back).toFixed(2)}（每米身高）`);
  return `左脚最多领先 ${front.toFixed(2)}，右脚最多领先 ${(-back).toFixed(2)}（每米身高）`;
}

let walkers: Character[] = [];
// The owner of the view's animation while the figures walk.
const WALKING = {};

async function run({ viewport, check }: SmokeRun): Promise<void> {
  viewport.setView({ position: [3.2, 1.5, 3.2], target: [0, 0.9, 0], fovDeg: 40 });
  viewport.clearContent();
  let kit: Character | null = null;
  const hasClips = await check(CHECKS[0], async () => {
    kit = await loadMannequin("mannequin-slim", "#ef4444");
    const missing = MANNEQUIN_CLIPS.filter((clip) => !kit!.clipNames.includes(clip));
    if (missing.length > 0) throw new Error(`缺少 ${missing.join("、")}`);
    return kit.clipNames.join("、");
  });
  if (!hasClips) return;
  const mannequin = kit as unknown as Character;
  let kitStrides: number[] = [];
  if (!(await check(CHECKS[1], () => takesTurns((kitStrides = strides(mannequin, "walk")))))) return;
  let imported: Character | null = null;
  if (
    !(await check(CHECKS[2], async () => {
      imported = await characterFromModel(await parseModel(await mixamoFigureGlb(), "mixamo-figure.glb"));
      if (!imported.clipNames.includes("walk")) throw new Error("导入角色没有拿到走路动作");
      return `${imported.rig.mapping.convention.label}：${imported.clipNames.join("、")}`;
    }))
  )
    return;
  const figure = imported as unknown as Character;
  if (
    !(await check(CHECKS[3], () => {
      const theirs = strides(figure, "walk");
      takesTurns(theirs);
      const apart = Math.max(...theirs.map((lead, i) => Math.abs(lead - kitStrides[i])));
      if (apart > 0.01) throw new Error(`脚步最多相差 ${apart.toFixed(3)}（每米身高）`);
      return `最多相差 ${(apart * 1000).toFixed(1)} ‰`;
    }))
  )
    return;
  await check(CHECKS[4], async () => {
    walkers = [mannequin, figure];
    mannequin.root.position.set(-0.7, 0, 0);
    figure.root.position.set(0.7, 0, 0);
    viewport.setContent(mannequin.root, figure.root);
    for (const walker of walkers) walker.play("walk", 0);
    viewport.animate(WALKING, true);
    // Frames come as fast as the browser draws them: the feet must move (a minute only bounds a hang).
    const start = ahead(figure, "leftFoot");
    for (let waited = 0; Math.abs(ahead(figure, "leftFoot") - start) < 1e-3; waited += 100) {
      if (waited > 60_000) throw new Error("画面里的脚没有动");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return "播放中";
  });
}

function prepare(viewport: SmokeRun["viewport"]) {
  const off = viewport.onFrame((dt) => walkers.forEach((walker) => walker.update(dt)));
  return () => {
    off();
    viewport.animate(WALKING, false);
    walkers.forEach((walker) => walker.dispose());
    walkers = [];
  };
}

mount(<SmokePage heading="动作运行自检" summary="人偶播放走路动作，再把同一动作换到按 Mixamo 命名骨骼的导入角色上，检查脚步。" checks={CHECKS} run={run} prepare={prepare} />);
