// What a stage is still loading (figures, props), so pictures and exports can wait until it is all there.

export class Loads {
  private pending: Promise<unknown>[] = [];

  track<T>(load: Promise<T>): Promise<T> {
    this.pending.push(load);
    return load;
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
