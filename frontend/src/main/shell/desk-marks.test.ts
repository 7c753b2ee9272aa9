import { describe, expect, it, vi } from "vitest";

let openWindows = new Set<string>();
vi.mock("../../api/page-api", () => ({
  windowByLabel: vi.fn(async (label: string) => (openWindows.has(label) ? { label } : null)),
  hasGlobalApi: () => true,
  errorText: String,
  invoke: vi.fn(),
  emitTo: vi.fn(),
  createWebviewWindow: vi.fn(),
}));

const { CHOOSER_LABELS, openChooserLabels } = await import("./desk-marks");

describe("chooser marks", () => {
  it("cover the five desks, the AI director desk and the voice studio", () => {
    expect(CHOOSER_LABELS).toEqual(["director-viewfinder", "director-desk-3d", "sorn-director", "previz-studio", "director-desk-6", "director", "voice"]);
  });

  it("follow windows as they are opened and closed", async () => {
    openWindows = new Set(["main"]);
    expect(await openChooserLabels()).toEqual(new Set());
    openWindows = new Set(["main", "director-desk-3d", "voice"]);
    expect(await openChooserLabels()).toEqual(new Set(["director-desk-3d", "voice"]));
    openWindows = new Set(["main", "voice", "director"]);
    expect(await openChooserLabels()).toEqual(new Set(["voice", "director"]));
  });
});
