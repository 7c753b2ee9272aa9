// The free camera: the mouse looks around while the pointer is locked to the view, and held keys fly
// (W/S forwards and back, A/D sideways, Q/E down and up, arrows turn), in any mode, at constant speed.

import { Euler, Vector3 } from "three";
import { PointerLockControls } from "three/addons/controls/PointerLockControls.js";
import { typingIn } from "../held-keys";
import type { Viewport } from "./viewport";

const MOVE_KEYS = new Set(["w", "a", "s", "d", "q", "e", "arrowleft", "arrowright", "arrowup", "arrowdown"]);
const PITCH_LIMIT = 1.5;

export class FlyControls {
  readonly look: PointerLockControls;
  /** Units per second, and radians per second for the arrow keys. */
  speed = 6;
  turnSpeed = 1.5;
  private readonly held = new Set<string>();
  private readonly stopFrame: () => void;
  private readonly euler = new Euler(0, 0, 0, "YXZ");

  constructor(private readonly viewport: Viewport) {
    this.look = new PointerLockControls(viewport.camera, viewport.canvas);
    this.look.addEventListener("change", () => viewport.invalidate());
    window.addEventListener("keydown", this.down);
    window.addEventListener("keyup", this.up);
    window.addEventListener("blur", this.release);
    this.stopFrame = viewport.onFrame((dt) => this.step(dt));
  }

  /** Locks the pointer to the view: the mouse turns the camera until Escape. */
  lock(): void {
    this.look.lock();
  }

  get locked(): boolean {
    return this.look.isLocked;
  }

  private readonly down = (event: KeyboardEvent) => {
    if (typingIn(event.target) || event.ctrlKey || event.metaKey || event.altKey) return;
    const key = event.key.toLowerCase();
    if (!MOVE_KEYS.has(key)) return;
    if (key.startsWith("arrow")) event.preventDefault();
    this.held.add(key);
    this.viewport.animate(this, true);
  };

  private readonly up = (event: KeyboardEvent) => {
    this.held.delete(event.key.toLowerCase());
    if (this.held.size === 0) this.viewport.animate(this, false);
  };

  private readonly release = () => {
    this.held.clear();
    this.viewport.animate(this, false);
  };

  private step(dt: number): void {
    if (this.held.size === 0 || dt <= 0) return;
    const camera = this.viewport.camera;
    const k = this.held;
    this.euler.setFromQuaternion(camera.quaternion);
    if (k.has("arrowleft")) this.euler.y += this.turnSpeed * dt;
    if (k.has("arrowright")) this.euler.y -= this.turnSpeed * dt;
    if (k.has("arrowup")) this.euler.x = Math.min(PITCH_LIMIT, this.euler.x + this.turnSpeed * dt);
    if (k.has("arrowdown")) this.euler.x = Math.max(-PITCH_LIMIT, this.euler.x - this.turnSpeed * dt);
    this.euler.z = 0;
    camera.quaternion.setFromEuler(this.euler);
    // Flying keeps to the horizontal plane; Q and E rise and sink.
    const forward = new Vector3(-Math.sin(this.euler.y), 0, -Math.cos(this.euler.y));
    const right = new Vector3(Math.cos(this.euler.y), 0, -Math.sin(this.euler.y));
    const move = new Vector3();
    if (k.has("w")) move.add(forward);
    if (k.has("s")) move.sub(forward);
    if (k.has("d")) move.add(right);
    if (k.has("a")) move.sub(right);
    if (k.has("e")) move.y += 1;
    if (k.has("q")) move.y -= 1;
    if (move.lengthSq() > 0) camera.position.addScaledVector(move.normalize(), this.speed * dt);
    camera.updateMatrixWorld();
  }

  dispose(): void {
    this.stopFrame();
    this.viewport.animate(this, false);
    window.removeEventListener("keydown", this.down);
    window.removeEventListener("keyup", this.up);
    window.removeEventListener("blur", this.release);
    this.look.unlock();
    this.look.dispose();
  }
}
