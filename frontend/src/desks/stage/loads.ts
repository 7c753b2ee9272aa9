// What a stage is still loading (figures, props, models, splat scenes), so pictures, exports and
// recordings can wait until everything shown has arrived, loads started meanwhile included.

export class Loads {
  private pending: Promise<unknown>[] = [];
  private unsettled = 0;
  private shownOn: HTMLElement | null = null;

  track<T>(load: Promise<T>): Promise<T> {
    this.pending.push(load);
    this.unsettled += 1;
    this.show();
    const settle = () => {
      this.unsettled -= 1;
      this.show();
    };
    void load.then(settle, settle);
    return load;
  }

  /** Says on `element` as `data-loads` how many loads are under way, for the page's host and tests. */
  showOn(element: HTMLElement): void {
    this.shownOn = element;
    this.show();
  }

  private show(): void {
    if (this.shownOn) this.shownOn.dataset.loads = String(this.unsettled);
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
