// The canvas benchmarks' frame figures over several rounds of panAndZoomFrameTimes (in-page.mjs).

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The median of each figure over `rounds`; panned and zoomed when every round was. */
export function medianOfRounds(rounds) {
  const figure = (motion) => ({ p50: median(rounds.map((r) => r[motion].p50)), p95: median(rounds.map((r) => r[motion].p95)) });
  return { pan: figure("pan"), zoom: figure("zoom"), panned: rounds.every((r) => r.panned), zoomed: rounds.every((r) => r.zoomed) };
}
