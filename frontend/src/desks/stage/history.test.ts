import { describe, expect, it } from "vitest";
import { History, ValueEdit, type Edit } from "./history";

function counter() {
  const box = { value: 0 };
  const set = (n: number) => (box.value = n);
  const edit = (key: string, to: number) => new ValueEdit(key, set, box.value, to);
  return { box, edit };
}

describe("History", () => {
  it("undoes and redoes in order, and a new edit drops what was undone", () => {
    const { box, edit } = counter();
    const history = new History();
    history.execute(edit("a", 1));
    history.seal();
    history.execute(edit("a", 2));
    history.seal();
    expect(box.value).toBe(2);
    expect(history.undo()).toBe(true);
    expect(box.value).toBe(1);
    expect(history.redo()).toBe(true);
    expect(box.value).toBe(2);
    history.undo();
    history.undo();
    expect(box.value).toBe(0);
    expect(history.undo()).toBe(false);
    history.execute(edit("a", 5));
    expect(history.canRedo).toBe(false);
  });

  it("merges the steps of one gesture into one, and only edits of the same key", () => {
    const { box, edit } = counter();
    const history = new History();
    for (const to of [1, 2, 3]) history.execute(edit("drag", to));
    history.execute(edit("other", 9));
    history.seal();
    history.execute(edit("drag", 4));
    expect(box.value).toBe(4);
    history.undo();
    expect(box.value).toBe(9);
    history.undo();
    expect(box.value).toBe(3);
    history.undo();
    expect(box.value).toBe(0);
    expect(history.canUndo).toBe(false);
  });

  it("records edits that already took effect and keeps at most its limit", () => {
    const log: string[] = [];
    const edit = (name: string): Edit => ({ execute: () => log.push(`do ${name}`), undo: () => log.push(`undo ${name}`) });
    const history = new History(2);
    history.record(edit("a"));
    history.record(edit("b"));
    history.record(edit("c"));
    expect(log).toEqual([]);
    while (history.undo());
    expect(log).toEqual(["undo c", "undo b"]);
  });
});
