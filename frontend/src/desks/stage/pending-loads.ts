// The loads a page's stage has under way (models, mannequins, splat scenes), so that pictures, exports
// and recordings can wait until everything shown has arrived, loads started meanwhile included.

export class PendingLoads {
  private pending: Promise<unknown>[] = [];

  add(load: Promise<unknown>): void {
    this.pending.push(load);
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
