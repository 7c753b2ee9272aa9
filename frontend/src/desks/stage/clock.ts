// How scene time advances in a desk's view. Interactive play keeps real time: each drawn frame moves the
// scene by the time since the frame before, so a machine that draws slowly shows fewer frames of a scene
// that still lasts as long. A take holds the clock and steps it itself, one fixed step per frame it
// encodes, so a video's length never depends on how fast the machine draws.

export class SceneClock {
  private last = 0;
  private owner: object | null = null;

  /** The seconds the scene moves at the frame drawn at `now` (ms): 0 after a pause and while a take holds it. */
  tick(now: number): number {
    if (this.owner) {
      this.last = 0;
      return 0;
    }
    const dt = this.last > 0 ? Math.max(0, (now - this.last) / 1000) : 0;
    this.last = now;
    return dt;
  }

  /** Nothing moved for a while (nothing animated, or the page was hidden): the next frame starts afresh. */
  pause(): void {
    this.last = 0;
  }

  /** Gives the clock to a take; one take at a time. */
  hold(owner: object): void {
    if (this.owner && this.owner !== owner) throw new Error("已有一段录制正在进行");
    this.owner = owner;
    this.last = 0;
  }

  release(owner: object): void {
    if (this.owner === owner) this.owner = null;
  }

  get held(): boolean {
    return this.owner !== null;
  }
}
