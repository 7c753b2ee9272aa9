import { describe, expect, it } from "vitest";
import { SceneClock } from "./clock";

describe("the scene clock", () => {
  it("keeps real time however slowly frames come, starting afresh after a pause", () => {
    const clock = new SceneClock();
    // Frames of a software-drawn view: a quarter and half a second apart move the scene as far.
    expect([0, 250, 750, 760].map((now) => clock.tick(1000 + now))).toEqual([0, 0.25, 0.5, 0.01]);
    clock.pause();
    expect([clock.tick(9000), clock.tick(9100)]).toEqual([0, 0.1]);
  });

  it("stands still for the drawn frames while a take holds it, one take at a time", () => {
    const clock = new SceneClock();
    const take = {};
    clock.tick(0);
    clock.tick(100);
    clock.hold(take);
    expect(clock.held).toBe(true);
    expect(clock.tick(500)).toBe(0);
    expect(() => clock.hold({})).toThrow("已有一段录制正在进行");
    clock.release({});
    expect(clock.held).toBe(true);
    clock.release(take);
    // The time the take took is not played again.
    expect([clock.tick(5000), clock.tick(5040)]).toEqual([0, 0.04]);
  });
});
