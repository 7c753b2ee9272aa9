// What the canvas benchmark runs inside a page (handed to page.evaluate, so each function stands alone).

/**
 * Milliseconds until the canvas's nodes are drawn: every node React Flow has put into the page is shown
 * (it keeps a node hidden until it has measured it), there are at least `atLeast` of them, the same
 * number two frames running, and a frame with them has been drawn. Timed from a click on `clickSelector`,
 * the act that opens the canvas, or without one from the page's navigation.
 */
export async function msUntilNodesDrawn([atLeast, clickSelector]) {
  const started = clickSelector ? performance.now() : 0;
  if (clickSelector) document.querySelector(clickSelector).click();
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  let previous = -1;
  for (;;) {
    await frame();
    const nodes = [...document.querySelectorAll(".react-flow__node")];
    const shown = nodes.filter((node) => node.style.visibility !== "hidden").length;
    if (shown === nodes.length && shown >= atLeast && shown === previous) break;
    previous = shown === nodes.length ? shown : -1;
    if (performance.now() - started > 60_000) throw new Error(`only ${shown} of ${nodes.length} nodes shown`);
  }
  return performance.now() - started;
}

/**
 * Frame times while the canvas is dragged (one mouse move a frame, as a hand on the mouse gives) and then
 * zoomed with the wheel (one notch a frame): the median and the 95th percentile of the frame-to-frame
 * time, in milliseconds, over `frames` frames of each.
 */
export async function panAndZoomFrameTimes(frames) {
  const pane = document.querySelector(".react-flow__pane");
  const box = pane.getBoundingClientRect();
  let x = box.left + box.width / 2;
  let y = box.top + box.height / 2;
  const mouse = (type, target = pane) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0, buttons: type === "mouseup" ? 0 : 1 }));
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const figures = (times) => {
    const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
    return { p50: gaps[Math.floor(gaps.length / 2)], p95: gaps[Math.floor(gaps.length * 0.95)] };
  };
  const transform = () => document.querySelector(".react-flow__viewport").style.transform;

  const before = transform();
  let moved = false;
  mouse("mousedown");
  const panTimes = [await frame()];
  for (let i = 0; i < frames; i += 1) {
    x += i < frames / 2 ? -6 : 6;
    y += i < frames / 2 ? -3 : 3;
    mouse("mousemove", window);
    panTimes.push(await frame());
    moved ||= transform() !== before;
  }
  mouse("mouseup", window);
  const panned = moved;
  moved = false;

  const zoomTimes = [await frame()];
  for (let i = 0; i < frames; i += 1) {
    pane.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: x, clientY: y, deltaMode: 0, deltaY: i < frames / 2 ? -40 : 40 }));
    zoomTimes.push(await frame());
    moved ||= transform() !== before;
  }
  return { pan: figures(panTimes), zoom: figures(zoomTimes), panned, zoomed: moved };
}

/**
 * Watches for the next save of the project after the next key press (the calls kept by the e2e helpers'
 * recordCalls): window.__benchSave resolves with the key's wall-clock time and the milliseconds from the
 * key to the save's post and to its answer.
 */
export function watchNextSave() {
  const first = window.__e2eCalls.length;
  let keyAt;
  addEventListener("keydown", () => (keyAt = performance.now()), { capture: true, once: true });
  const started = performance.now();
  window.__benchSave = new Promise((resolve, reject) => {
    const poll = () => {
      const save = window.__e2eCalls
        .slice(first)
        .find((call) => keyAt !== undefined && call.at >= keyAt && call.text.startsWith('{"cmd":"upsert_project_record"'));
      if (save?.answeredAt !== undefined) {
        resolve({ keyEpochMs: performance.timeOrigin + keyAt, postedMs: save.at - keyAt, answeredMs: save.answeredAt - keyAt });
      }
      else if (performance.now() - started > 120_000) reject(new Error("no save of the project within 120 s of the edit"));
      else setTimeout(poll, 50);
    };
    poll();
  });
}

/**
 * (The real window, whose pages the e2e agent drives.) Keeps every call of the page, with the page's clock
 * at its post and at its answer, in window.__e2eCalls, as recordCalls does for Chromium.
 */
export function keepCalls() {
  window.__e2eCalls = [];
  const channel = window.webkit.messageHandlers.tarnis;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (message) => {
    const call = { text: typeof message === "string" ? message : "", at: performance.now() };
    window.__e2eCalls.push(call);
    const answered = () => (call.answeredAt = performance.now());
    return post(message).then(
      (reply) => (answered(), reply),
      (error) => {
        answered();
        throw error;
      },
    );
  };
}

/** (The real window.) Types `text` at the end of the field `selector` finds: a key press, then its input. */
export function typeInto(selector, text) {
  const field = document.querySelector(selector);
  field.focus();
  field.dispatchEvent(new KeyboardEvent("keydown", { key: text, bubbles: true }));
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set.call(field, field.value + text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

/** (The real window.) What watchNextSave found. */
export function nextSave() {
  return window.__benchSave;
}
