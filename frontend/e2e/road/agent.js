// The end-to-end driver inside the real window's pages (added at document start after the page API, only
// when the program runs with its test switch). Each of the program's own pages asks the run's driver
// server for its next step by its window label, does it on the page's DOM and posts the outcome back.
// The steps are the few the shared page steps need (the same ones the browser run does with Playwright);
// the page's policy allows no eval, so nothing but these named steps can run.
(() => {
  const DRIVER = "__E2E_DRIVER__";
  if (location.protocol !== "app:") return;
  const internals = window.__TARNIS_INTERNALS__;
  const label = internals?.metadata?.currentWindow?.label;
  if (!label) return;
  // No update dialog in the way of the run (as the browser run's main page).
  if (!localStorage.getItem("tarnis.settings.v1")) {
    localStorage.setItem("tarnis.settings.v1", JSON.stringify({ checkUpdateOnLaunch: false }));
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const visible = (element) => element.getClientRects().length > 0;
  const textOf = (element) => (element.textContent ?? "").replace(/\s+/g, " ").trim();
  const nameOf = (element) => element.getAttribute("aria-label") ?? textOf(element);
  // The elements `selector` finds whose text holds `text` (equals it with `exact`), in document order.
  const matches = (selector, { text, exact } = {}) =>
    Array.from(document.querySelectorAll(selector)).filter((element) => {
      if (text === undefined) return true;
      const shown = exact ? nameOf(element) : textOf(element);
      return exact ? shown === text : shown.includes(text);
    });
  const describe = (selector, options) => `${selector}${options?.text !== undefined ? ` with text "${options.text}"` : ""}`;

  // A step's limit only bounds a hang (as STEP_MS in programs.mjs).
  const STEP_MS = 60_000;

  async function first(selector, options = {}, timeout = STEP_MS) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const found = matches(selector, options).find((element) => !options.visible || visible(element));
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`no ${describe(selector, options)} within ${timeout} ms`);
      await sleep(50);
    }
  }

  // React keeps its own copy of a field's value: set it through the element's native setter, then
  // announce the change the way typing would.
  function setValue(element, value) {
    const prototype = Object.getPrototypeOf(element);
    Object.getOwnPropertyDescriptor(prototype, "value").set.call(element, value);
    element.dispatchEvent(new Event(element.tagName === "SELECT" ? "change" : "input", { bubbles: true }));
  }

  // A media element's story for a failure's message: each of its events with its state then.
  const MEDIA_EVENTS = ["loadstart", "loadedmetadata", "loadeddata", "canplay", "canplaythrough", "play", "playing", "waiting", "stalled", "suspend", "pause", "seeking", "seeked", "emptied", "abort", "error", "ended"];
  function follow(element) {
    const started = Date.now();
    const story = [];
    const note = (what) => {
      const state = `ready ${element.readyState}, network ${element.networkState}, time ${element.currentTime.toFixed(2)}`;
      story.push(`${Date.now() - started} ms ${what}: ${state}${element.paused ? ", paused" : ""}${element.isConnected ? "" : ", out of the page"}`);
    };
    for (const name of MEDIA_EVENTS) element.addEventListener(name, () => note(name));
    const fail = (what) => {
      note("given up");
      throw new Error(`${what} (${element.currentSrc})\n${story.join("\n")}`);
    };
    return { element, story, note, fail };
  }

  // Waits until `ready()`: it fails on the element's error, or when the player has not moved for a step's
  // limit (its time, its states, its events): a slow machine's player takes as long as it keeps moving.
  async function mediaUntil({ element, story, fail }, ready, what) {
    let seen = null;
    let since = Date.now();
    while (!ready()) {
      if (element.error) fail(`media error ${element.error.code} (${element.error.message})`);
      const now = [element.currentTime, element.readyState, element.networkState, element.seeking, story.length].join();
      if (now !== seen) {
        seen = now;
        since = Date.now();
      } else if (Date.now() - since > STEP_MS) {
        fail(`${what}: the player did not move for ${STEP_MS} ms`);
      }
      await sleep(50);
    }
  }

  const heard = {};
  const seeks = {};
  const steps = {
    async fill(selector, value, options) {
      setValue(await first(selector, options), value);
    },
    async select(selector, value) {
      setValue(await first(selector), value);
    },
    async click(selector, options) {
      const element = await first(selector, { ...options, visible: true });
      element.scrollIntoView({ block: "center" });
      element.click();
    },
    async check(selector, options) {
      const element = await first(selector, options);
      if (!element.checked) element.click();
    },
    async waitFor(selector, options = {}) {
      if (options.state === "detached") {
        const deadline = Date.now() + (options.timeout ?? STEP_MS);
        while (matches(selector, options).length > 0) {
          if (Date.now() > deadline) throw new Error(`${describe(selector, options)} still there`);
          await sleep(50);
        }
        return;
      }
      await first(selector, options, options.timeout ?? STEP_MS);
    },
    async attribute(selector, name, options) {
      return (await first(selector, options)).getAttribute(name);
    },
    async value(selector, options) {
      return (await first(selector, options)).value;
    },
    // Whether the element is the page's focused one, which keys typed now reach.
    async focused(selector) {
      return document.activeElement === (await first(selector));
    },
    // Where the element is on the screen (the window's place plus the element's place in the page).
    async box(selector) {
      const rect = (await first(selector)).getBoundingClientRect();
      return { x: window.screenX + rect.x, y: window.screenY + rect.y, width: rect.width, height: rect.height };
    },
    async style(selector, property) {
      return getComputedStyle(await first(selector)).getPropertyValue(property);
    },
    // Whether the element's content runs out of its box, across or down.
    async overflow(selector) {
      const element = await first(selector);
      return { across: element.scrollWidth > element.clientWidth + 1, down: element.scrollHeight > element.clientHeight + 1 };
    },
    async loadedImages(selector) {
      return matches(selector).filter((image) => image.complete && image.naturalWidth > 0).length;
    },
    // Plays the media element muted until its time passes one second, then seeks it to its middle:
    // where it played, how long it is and where the seek landed. It waits as long as the player moves.
    async playMedia(selector) {
      const element = await first(selector);
      element.muted = true;
      const followed = follow(element);
      await mediaUntil(followed, () => element.readyState >= 1 && Number.isFinite(element.duration), "no duration");
      followed.note("play()");
      await element.play().catch((error) => followed.fail(`play() refused: ${error.message}`));
      await mediaUntil(followed, () => element.currentTime > 1, "not past one second");
      const played = element.currentTime;
      element.pause();
      element.currentTime = element.duration / 2;
      await mediaUntil(followed, () => !element.seeking && element.readyState >= 2, "no frame at the seek");
      return { played, duration: element.duration, at: element.currentTime, src: element.currentSrc };
    },
    // Seeks the element `selector` finds to `seconds` the moment it comes into the page, before it has
    // loaded (one a later step brings); seekLanded waits for the seek to land.
    armSeek(selector, seconds) {
      if (document.querySelector(selector)) throw new Error(`${selector} is in the page already`);
      const observer = new MutationObserver(() => {
        const element = document.querySelector(selector);
        if (!element) return;
        observer.disconnect();
        element.muted = true;
        const followed = follow(element);
        const readyAtSeek = element.readyState;
        followed.note(`seek to ${seconds}`);
        element.currentTime = seconds;
        seeks[selector] = { element, followed, readyAtSeek };
      });
      observer.observe(document, { childList: true, subtree: true });
    },
    // Where the seek armSeek made landed, with a frame shown there, and the ready state it was made in.
    async seekLanded(selector, seconds) {
      const deadline = Date.now() + STEP_MS;
      while (!seeks[selector]) {
        if (Date.now() > deadline) throw new Error(`no ${selector} came within ${STEP_MS} ms`);
        await sleep(50);
      }
      const { element, followed, readyAtSeek } = seeks[selector];
      const landed = () => !element.seeking && element.readyState >= 2 && Math.abs(element.currentTime - seconds) < 0.3;
      await mediaUntil(followed, landed, `no frame at ${seconds} s`);
      return { at: element.currentTime, readyAtSeek, duration: element.duration, src: element.currentSrc };
    },
    invoke(cmd, args) {
      return window.__TARNIS__.core.invoke(cmd, args);
    },
    async listen(event) {
      heard[event] ??= [];
      await window.__TARNIS__.event.listen(event, (message) => heard[event].push(message.payload));
    },
    async heard(event) {
      return heard[event] ?? [];
    },
  };

  async function post(path, body) {
    const response = await fetch(`${DRIVER}${path}`, { method: "POST", body: JSON.stringify(body) });
    return response.json();
  }

  async function serve() {
    const page = `${Date.now()}-${Math.random()}`;
    for (;;) {
      let step;
      try {
        step = await post("/next", { window: label, page });
      } catch {
        await sleep(200);
        continue;
      }
      if (!step) continue;
      let outcome;
      try {
        const value = await steps[step.op](...step.args);
        outcome = { id: step.id, ok: true, value: value ?? null };
      } catch (error) {
        outcome = { id: step.id, ok: false, error: String(error?.message ?? error) };
      }
      await post("/done", outcome).catch(() => undefined);
    }
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", () => void serve());
  else void serve();
})();
