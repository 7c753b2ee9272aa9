// A click on a button while keys are still arriving waits for them. The real window's web view hands key
// presses to the page one at a time, each after the page took the last, and mouse presses beside them: a
// click right after fast typing reaches the page before the keys typed ahead of it. It would send the
// field cut short, and by moving the focus to the button it would hand the keys still coming to the
// button (a space clicks it again). So while typing goes on, a press on a button leaves the focus in the
// field, and the click happens once the keys have stopped coming, reading the field whole.

/** How long no key may come before typing counts as over. */
export const QUIET_MS = 300;
/** Drawn frames that pass with no key, besides the quiet time: a page busy drawing takes keys late. */
export const QUIET_FRAMES = 2;
/** A frame that never comes (a hidden page draws none) is waited for no longer than this. */
export const FRAME_LIMIT_MS = 250;

export interface GateClock {
  now(): number;
  frame(): Promise<void>;
  sleep(ms: number): Promise<void>;
}

export class TypingGate {
  private lastTyped = Number.NEGATIVE_INFINITY;
  private keys = 0;
  private readonly held = new Set<unknown>();

  constructor(private readonly clock: GateClock) {}

  /** A key or a text change reached a text field. */
  typed(): void {
    this.lastTyped = this.clock.now();
    this.keys += 1;
  }

  /** Whether keys came so lately that more may be on their way. */
  typing(): boolean {
    return this.clock.now() - this.lastTyped < QUIET_MS;
  }

  /**
   * Runs `click` once typing is over. A further click of the same `button` meanwhile is the same click:
   * it is dropped, and false says so.
   */
  hold(button: unknown, click: () => void): boolean {
    if (this.held.has(button)) return false;
    this.held.add(button);
    void this.settled().then(() => {
      this.held.delete(button);
      click();
    });
    return true;
  }

  /** Resolves once no key has come for `QUIET_FRAMES` frames and `QUIET_MS`. */
  async settled(): Promise<void> {
    for (;;) {
      const seen = this.keys;
      for (let frame = 0; frame < QUIET_FRAMES; frame++) await this.clock.frame();
      const left = this.lastTyped + QUIET_MS - this.clock.now();
      if (left > 0) await this.clock.sleep(left);
      if (this.keys === seen) return;
    }
  }
}

const TEXT_INPUTS = new Set(["text", "search", "url", "email", "password", "tel", "number", ""]);

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && TEXT_INPUTS.has(target.type);
}

function buttonOf(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? target.closest<HTMLElement>('button, [role="button"], input[type="submit"], input[type="button"]') : null;
}

const browserClock: GateClock = {
  now: () => performance.now(),
  frame: () =>
    new Promise((resolve) => {
      const limit = setTimeout(resolve, FRAME_LIMIT_MS);
      requestAnimationFrame(() => {
        clearTimeout(limit);
        resolve();
      });
    }),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

/** Puts the gate in front of every button of the page. */
export function installTypingGate(doc: Document = document, clock: GateClock = browserClock): TypingGate {
  const gate = new TypingGate(clock);
  const replayed = new WeakSet<Event>();
  for (const type of ["keydown", "keyup", "input", "compositionend"]) {
    doc.addEventListener(
      type,
      (event) => {
        if (isTextField(event.target)) gate.typed();
      },
      true,
    );
  }
  doc.addEventListener(
    "mousedown",
    (event) => {
      if (gate.typing() && buttonOf(event.target) && isTextField(doc.activeElement)) event.preventDefault();
    },
    true,
  );
  doc.addEventListener(
    "click",
    (event) => {
      const button = buttonOf(event.target);
      if (!button || replayed.has(event) || !gate.typing()) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      gate.hold(button, () => {
        const again = new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, view: doc.defaultView });
        replayed.add(again);
        button.dispatchEvent(again);
      });
    },
    true,
  );
  return gate;
}
