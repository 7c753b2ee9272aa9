import { describe, expect, it, vi } from "vitest";
import type { DownloadProgress, DownloadState, UpdateCheckResult } from "../../api/updater";
import { phaseOfState, UpdateFlow, type UpdatePhase, type UpdaterDeps } from "./update-flow";

const info: UpdateCheckResult = {
  hasUpdate: true,
  latestVersion: "1.0.20",
  currentVersion: "1.0.19",
  platformUrl: "https://updates.test/setup.exe",
  platformSha256: "ab12",
  platformSize: 1000,
  releaseNotesUrl: null,
  downloadToken: "tok",
};

const state = (status: string, downloadedBytes: number, version = "1.0.20"): DownloadState => ({
  version,
  url: "",
  totalBytes: 1000,
  downloadedBytes,
  status,
  expectedSha256: "ab12",
});

// An updater whose download runs until the test ends it, with the progress events the test sends.
function fakeUpdater(initial: DownloadState | null) {
  let current = initial;
  let progress: (p: DownloadProgress) => void = () => undefined;
  let finish: { resolve: (path: string) => void; reject: (error: unknown) => void } | null = null;
  const deps: { -readonly [K in keyof UpdaterDeps]: UpdaterDeps[K] } = {
    getDownloadState: vi.fn(async () => current),
    onDownloadProgress: vi.fn(async (handler: (p: DownloadProgress) => void) => {
      progress = handler;
      return () => (progress = () => undefined);
    }),
    downloadUpdate: vi.fn(
      () =>
        new Promise<string>((resolve, reject) => {
          finish = { resolve, reject };
        }),
    ),
    cancelDownload: vi.fn(async () => {
      if (current) current = { ...current, status: "cancelled" };
      return null;
    }),
    verifySha256: vi.fn(async () => true),
    installUpdate: vi.fn(async () => null),
  };
  return {
    deps,
    send: (p: Partial<DownloadProgress>) => progress({ version: "1.0.20", downloadedBytes: 0, totalBytes: 1000, status: "downloading", ...p }),
    setState: (next: DownloadState) => (current = next),
    finish: () => finish!,
  };
}

function flowOver(updater: ReturnType<typeof fakeUpdater>) {
  const phases: UpdatePhase[] = [];
  return { flow: new UpdateFlow(info, (p) => phases.push(p), updater.deps), phases };
}

describe("update states", () => {
  it.each([
    ["nothing downloaded", null, { kind: "available" }],
    ["a download with bytes already on disk", state("downloading", 400), { kind: "resumable", downloaded: 400, total: 1000 }],
    ["a download that had not begun", state("downloading", 0), { kind: "available" }],
    ["a complete download", state("completed", 1000), { kind: "complete" }],
    ["a cancelled download", state("cancelled", 300), { kind: "cancelled" }],
    ["an older version's download", state("completed", 1000, "1.0.18"), { kind: "available" }],
  ])("opening with %s", (_name, known, phase) => {
    expect(phaseOfState(known, "1.0.20")).toEqual(phase);
  });

  it("downloads with progress and ends complete, then installs after the checksum matches", async () => {
    const updater = fakeUpdater(null);
    const { flow, phases } = flowOver(updater);
    const done = flow.download();
    await vi.waitFor(() => expect(updater.deps.downloadUpdate).toHaveBeenCalledWith(info.platformUrl, "1.0.20", "ab12", "tok"));
    updater.send({ downloadedBytes: 500 });
    updater.send({ status: "completed", downloadedBytes: 1000 });
    updater.setState(state("completed", 1000));
    updater.finish().resolve("/tmp/setup.exe");
    expect(await done).toBe("/tmp/setup.exe");
    expect(phases).toContainEqual({ kind: "downloading", downloaded: 500, total: 1000 });
    expect(flow.phase).toEqual({ kind: "complete" });
    await flow.install();
    expect(updater.deps.verifySha256).toHaveBeenCalledWith("/tmp/setup.exe", "ab12");
    expect(updater.deps.installUpdate).toHaveBeenCalledWith("/tmp/setup.exe");
    expect(flow.phase).toEqual({ kind: "installing" });
  });

  it("reads a cancel from the download state, since the progress never reports one", async () => {
    const updater = fakeUpdater(state("downloading", 0));
    const { flow } = flowOver(updater);
    const done = flow.download();
    await vi.waitFor(() => expect(updater.deps.downloadUpdate).toHaveBeenCalled());
    updater.send({ downloadedBytes: 200 });
    await flow.cancel();
    updater.finish().reject("download stopped");
    expect(await done).toBeNull();
    expect(flow.phase).toEqual({ kind: "cancelled" });
  });

  it("a cancel of a download left from before is read from the state at once", async () => {
    const updater = fakeUpdater(state("downloading", 400));
    const { flow } = flowOver(updater);
    await flow.open();
    expect(flow.phase.kind).toBe("resumable");
    await flow.cancel();
    expect(flow.phase).toEqual({ kind: "cancelled" });
  });

  it("a failure that is no cancel shows its text", async () => {
    const updater = fakeUpdater(state("downloading", 0));
    const { flow } = flowOver(updater);
    const done = flow.download();
    await vi.waitFor(() => expect(updater.deps.downloadUpdate).toHaveBeenCalled());
    updater.finish().reject("HTTP 503");
    await done;
    expect(flow.phase).toEqual({ kind: "failed", error: "HTTP 503" });
  });

  it("never starts an installer whose checksum does not match", async () => {
    const updater = fakeUpdater(state("completed", 1000));
    updater.deps.verifySha256 = vi.fn(async () => false);
    updater.deps.downloadUpdate = vi.fn(async () => "/tmp/setup.exe");
    const { flow } = flowOver(updater);
    await flow.open();
    await flow.install();
    expect(flow.phase).toEqual({ kind: "mismatch" });
    expect(updater.deps.installUpdate).not.toHaveBeenCalled();
  });
});
