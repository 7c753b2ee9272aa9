// Check page: a character walking a route, end to end. The mannequin walks the smooth curve through the
// route's points at a steady pace, playing its walk: its feet must stay on the route, it must face the
// way it goes, step with alternate feet, and arrive at the last point in the time the pace gives. Click
// the ground to add points to the route and run it again.

import { useState } from "react";
import { Group, Vector3 } from "three";
import { ConstantSpeedPath, loadMannequin, pathLine, type Character, type Vec3, type Viewport } from "../../desks/stage";
import { mount } from "../DeskShell";
import { SmokePage, type SmokeRun } from "./SmokePage";

const SPEED = 1.6;
/** The longest step of the walk between two samples, in seconds, however far apart the drawn frames are. */
const SAMPLE_STEP = 1 / 30;
const START_ROUTE: Vec3[] = [
  [-2.2, 0, 1],
  [-0.6, 0, -0.9],
  [1, 0, -0.4],
  [2, 0, 1.2],
];
const CHECKS = ["人偶与路线就绪", "双脚沿着路线", "面朝前进方向", "走路时双脚轮流在前", "按步速到达终点"];

let route: Vec3[] = [...START_ROUTE];
let walker: Character | null = null;
let line: Group | null = null;
let onRouteChange: (points: number) => void = () => {};

function drawRoute(viewport: Viewport): void {
  if (line) viewport.discard(line);
  line = pathLine(route, "#facc15");
  viewport.helpers.add(line);
  viewport.invalidate();
  onRouteChange(route.length);
}

interface Sample {
  feet: Vector3;
  facing: Vector3;
  tangent: Vector3;
  lead: number;
}

async function run({ viewport, check }: SmokeRun): Promise<void> {
  viewport.setView({ position: [0, 6, 8], target: [0, 0.5, 0], fovDeg: 45 });
  drawRoute(viewport);
  let path: ConstantSpeedPath | null = null;
  if (
    !(await check(CHECKS[0], async () => {
      walker?.dispose();
      walker = await loadMannequin("mannequin-tall", "#22c55e");
      viewport.setContent(walker.root);
      path = ConstantSpeedPath.through(route);
      return `${route.length} 个点，长 ${path.length.toFixed(2)} m，步速 ${SPEED} m/s`;
    }))
  )
    return;
  const figure = walker as unknown as Character;
  const curve = path as unknown as ConstantSpeedPath;
  const samples: Sample[] = [];
  const began = performance.now();
  // The walk: each drawn frame moves the figure on by the time since the last one, in steps of at most
  // SAMPLE_STEP, each step sampled. Sampling only the drawn frames would judge the machine: at a frame a
  // second, as software drawing on a busy machine gives, the feet are seen four times in the walk and can
  // look as if they never took turns.
  let walked = 0;
  let lastStep = 0;
  let travelled = 0;
  const stepOn = (dt: number) => {
    travelled = Math.min(curve.length, travelled + dt * SPEED);
    walked += dt;
    lastStep = dt;
    const at = curve.pointAtDistance(travelled);
    const ahead = curve.pointAtDistance(Math.min(curve.length, travelled + 0.05)).sub(curve.pointAtDistance(Math.max(0, travelled - 0.05))).setY(0).normalize();
    figure.root.position.copy(at);
    figure.root.rotation.set(0, Math.atan2(ahead.x, ahead.z), 0);
    figure.update(dt);
    figure.root.updateMatrixWorld(true);
    const rig = figure.rig;
    const left = rig.jointPosition("leftFoot");
    const right = rig.jointPosition("rightFoot");
    const facing = rig.figureDirection(new Vector3(0, 0, 1)).setY(0).normalize();
    samples.push({ feet: left.clone().add(right).multiplyScalar(0.5).setY(0), facing, tangent: ahead, lead: left.sub(right).dot(facing) });
  };
  const arrived = await new Promise<number>((resolve) => {
    figure.play("walk", 0);
    const owner = {};
    const stop = viewport.onFrame((dt) => {
      for (let left = dt; left > 0 && travelled < curve.length; left -= SAMPLE_STEP) stepOn(Math.min(SAMPLE_STEP, left));
      if (travelled >= curve.length) {
        stop();
        viewport.animate(owner, false);
        resolve((performance.now() - began) / 1000);
      }
    });
    viewport.animate(owner, true);
  });
  const nearestOnRoute = (point: Vector3) => {
    let best = Infinity;
    for (let d = 0; d <= curve.length; d += 0.02) best = Math.min(best, curve.pointAtDistance(d).distanceTo(point));
    return best;
  };
  if (
    !(await check(CHECKS[1], () => {
      const off = Math.max(...samples.filter((_, i) => i % 3 === 0).map((s) => nearestOnRoute(s.feet)));
      if (off > 0.3) throw new Error(`双脚中点最远离路线 ${off.toFixed(2)} m`);
      return `最远离路线 ${(off * 100).toFixed(1)} cm（${samples.length} 个采样）`;
    }))
  )
    return;
  if (
    !(await check(CHECKS[2], () => {
      const worst = Math.max(...samples.map((s) => (s.facing.angleTo(s.tangent) * 180) / Math.PI));
      if (worst > 10) throw new Error(`最多偏 ${worst.toFixed(1)}°`);
      return `最多偏 ${worst.toFixed(1)}°`;
    }))
  )
    return;
  if (
    !(await check(CHECKS[3], () => {
      const front = Math.max(...samples.map((s) => s.lead));
      const back = Math.min(...samples.map((s) => s.lead));
      if (front < 0.15 || back > -0.15) throw new Error(`左脚最多领先 ${front.toFixed(2)} m，落后 ${(-back).toFixed(2)} m`);
      return `左脚最多领先 ${front.toFixed(2)} m，右脚 ${(-back).toFixed(2)} m`;
    }))
  )
    return;
  await check(CHECKS[4], () => {
    const end = figure.root.position.distanceTo(new Vector3(...route[route.length - 1]));
    const expected = curve.length / SPEED;
    if (end > 0.05) throw new Error(`停在离终点 ${end.toFixed(2)} m 处`);
    // The walk's own clock: it arrives on the step that carries it past the time the pace gives, however
    // long the frame that brought it took to come on a slow machine.
    if (walked < expected - 1e-6 || walked - lastStep > expected + 1e-6) throw new Error(`走了 ${walked.toFixed(2)} 秒，按步速应为 ${expected.toFixed(2)} 秒`);
    return `走了 ${walked.toFixed(2)} 秒（按步速 ${expected.toFixed(2)} 秒，实际 ${arrived.toFixed(2)} 秒），离终点 ${(end * 100).toFixed(1)} cm`;
  });
}

function prepare(viewport: Viewport) {
  // A click on the ground adds a point to the route.
  const stop = viewport.onClick((event) => {
    const hit = viewport.pick(event.clientX, event.clientY, [viewport.ground]);
    if (!hit) return;
    route = [...route, [Math.round(hit.point.x * 100) / 100, 0, Math.round(hit.point.z * 100) / 100]];
    drawRoute(viewport);
  });
  return () => {
    stop();
    walker?.dispose();
    walker = null;
  };
}

function RouteControls() {
  const [points, setPoints] = useState(route.length);
  onRouteChange = setPoints;
  return (
    <div className="flex items-center justify-between text-xs text-stone-400">
      <span>路线 {points} 个点（点地面添加）</span>
      <button
        className="rounded bg-stone-800 px-2 py-0.5 hover:bg-stone-700"
        onClick={() => {
          route = [...START_ROUTE];
          onRouteChange(route.length);
        }}
      >
        恢复默认路线
      </button>
    </div>
  );
}

mount(
  <SmokePage heading="路线行走自检" summary="人偶沿着路线走一遍，检查双脚在路线上、面朝前进方向、轮流迈步并按步速到达。" checks={CHECKS} run={run} prepare={prepare}>
    <RouteControls />
  </SmokePage>,
);
