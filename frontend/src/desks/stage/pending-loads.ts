// The loads a page's stage has under way (models, mannequins, splat scenes), so that pictures, exports
// and recordings can wait until everything shown has arrived, loads started meanwhile included.

export class PendingLoads {
  private pending: Promise<unknown>[] = [];
  private unsettled = 0;

  add(load: Promise<unknown>): void {
    this.pending.push(load);
    const settle = () => (this.unsettled -= 1);
    void load.then(settle, settle);
    this.unsettled += 1;
  }

  /** Whether any load is still under way. */
  get busy(): boolean {
    return this.unsettled > 0;
  }

  /** Settles once every load added so far, and any added while waiting, has settled. */
  async settled(): Promise<void> {
    while (this.pending.length > 0) {
      const waiting = this.pending;
      this.pending = [];
      await Promise.allSettled(waiting);
    }
  }
}
