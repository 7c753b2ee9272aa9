import { describe, expect, it } from "vitest";
import { DialogStack, dialogKeyAction } from "./dialog-keys";

const both = { confirm: true, cancel: true };

describe("dialog keys", () => {
  it.each([
    ["Enter in a text field", { key: "Enter", isComposing: false, targetTag: "INPUT" }, both, "confirm"],
    ["Enter on the dialog", { key: "Enter", isComposing: false, targetTag: "DIV" }, both, "confirm"],
    ["Escape anywhere", { key: "Escape", isComposing: false, targetTag: "TEXTAREA" }, both, "cancel"],
    ["Enter while an input method composes", { key: "Enter", isComposing: true, targetTag: "INPUT" }, both, null],
    ["Escape while an input method composes", { key: "Escape", isComposing: true, targetTag: "INPUT" }, both, null],
    ["Enter in a multi-line field", { key: "Enter", isComposing: false, targetTag: "TEXTAREA" }, both, null],
    ["Enter on a focused button", { key: "Enter", isComposing: false, targetTag: "BUTTON" }, both, null],
    ["Enter without a confirm action", { key: "Enter", isComposing: false, targetTag: "DIV" }, { confirm: false, cancel: true }, null],
    ["Enter in a settings field", { key: "Enter", isComposing: false, targetTag: "INPUT" }, { ...both, enterFromFields: false }, null],
    ["another key", { key: "a", isComposing: false, targetTag: "INPUT" }, both, null],
  ])("%s", (_name, facts, can, action) => {
    expect(dialogKeyAction(facts, can)).toBe(action);
  });

  it("lets only the topmost dialog answer", () => {
    const stack = new DialogStack();
    const below = stack.push();
    const above = stack.push();
    expect([stack.isTop(below), stack.isTop(above)]).toEqual([false, true]);
    stack.remove(above);
    expect(stack.isTop(below)).toBe(true);
  });
});
