// What a stage is still loading (figures, props, models, splat scenes), so pictures, exports and
// recordings can wait until everything shown has arrived, loads started meanwhile included.

export class Loads {
  private pending: Promise<unknown>[] = [];
  private unsettled = 0;

  track<T>(load: Promise<T>): Promise<T> {
    this.pending.push(load);
    this.unsettled += 1;
    const settle = () => (this.unsettled -= 1);
    void load.then(settle, settle);
    return load;
  }

  /** Whether any load is still under way. */
  get busy(): boolean {
    return this.unsettled > 0;
  }

  /** Settles once everything tracked so far, and anything tracked meanwhile, has loaded or failed. */
  async settled(): Promise<void> {
    while (this.pending.length > 0) {
      const batch = this.pending;
      this.pending = [];
      await Promise.allSettled(batch);
    }
  }
}
