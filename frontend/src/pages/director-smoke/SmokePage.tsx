// The frame of the 3D director desk's check pages: a stage, the checks of one capability run end to end
// as soon as the stage is there, each with its outcome, and one verdict (pass or fail) over them all.
// A check that fails stops the run: the ones after it are shown as not run.

import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { StageView, type Viewport, type ViewportOptions } from "../../desks/stage";
import { DeskShell } from "../DeskShell";
import { plainErrorWithDetail } from "../../shared/plain-errors";

export type Outcome = "waiting" | "running" | "pass" | "fail" | "skipped";

interface CheckRow {
  name: string;
  outcome: Outcome;
  detail?: string;
}

export interface SmokeRun {
  viewport: Viewport;
  /** Runs one check; resolves false (and marks the rest as not run) when it fails or takes too long. */
  check(name: string, body: () => Promise<string | void> | string | void, timeoutMs?: number): Promise<boolean>;
  /** Set when the page goes or the run is started again: long checks stop early. */
  readonly stopped: boolean;
}

interface Props {
  heading: string;
  summary: string;
  /** The checks by name, in order, so the list shows from the start. */
  checks: readonly string[];
  options?: ViewportOptions;
  /** Sets the stage up once; what it returns runs when the page goes. */
  prepare?(viewport: Viewport): void | (() => void);
  run(run: SmokeRun): Promise<void>;
  /** Extra content under the checks (a picture made, a file chooser). */
  children?: ReactNode;
  /** Shown over the stage (a page framed for the check). */
  overlay?: ReactNode;
}

const OUTCOME_TEXT: Record<Outcome, string> = { waiting: "等待", running: "进行中", pass: "通过", fail: "失败", skipped: "未运行" };
const OUTCOME_COLOUR: Record<Outcome, string> = {
  waiting: "text-stone-500",
  running: "text-amber-300",
  pass: "text-emerald-400",
  fail: "text-red-400",
  skipped: "text-stone-500",
};

export function SmokePage({ heading, summary, checks, options, prepare, run, children, overlay }: Props) {
  const [rows, setRows] = useState<CheckRow[]>(() => checks.map((name) => ({ name, outcome: "waiting" })));
  const [verdict, setVerdict] = useState<"running" | "pass" | "fail">("running");
  const [viewport, setViewport] = useState<Viewport | null>(null);
  const generation = useRef(0);

  const start = useCallback(
    async (view: Viewport) => {
      const mine = ++generation.current;
      const stopped = () => generation.current !== mine;
      setVerdict("running");
      setRows(checks.map((name) => ({ name, outcome: "waiting" })));
      const set = (name: string, row: Partial<CheckRow>) => !stopped() && setRows((list) => list.map((r) => (r.name === name ? { ...r, ...row } : r)));
      let failed = false;
      const smoke: SmokeRun = {
        viewport: view,
        get stopped() {
          return stopped();
        },
        async check(name, body, timeoutMs = 180_000) {
          if (failed || stopped()) return false;
          set(name, { outcome: "running" });
          try {
            let timer: ReturnType<typeof setTimeout> | undefined;
            const late = new Promise<never>((_, reject) => (timer = setTimeout(() => reject(new Error(`超过 ${timeoutMs / 1000} 秒没有完成`)), timeoutMs)));
            const detail = await Promise.race([Promise.resolve().then(body), late]).finally(() => clearTimeout(timer));
            set(name, { outcome: "pass", detail: detail || undefined });
            return true;
          } catch (error) {
            failed = true;
            // A library's own reason, when the failure carries one, beneath the plain words.
            const said = error instanceof Error && "detail" in error ? plainErrorWithDetail(error) : error instanceof Error ? error.message : String(error);
            set(name, { outcome: "fail", detail: said });
            return false;
          }
        },
      };
      try {
        await run(smoke);
      } catch (error) {
        failed = true;
        console.warn("check run stopped:", error);
      }
      if (stopped()) return;
      setRows((list) => list.map((r) => (r.outcome === "waiting" || r.outcome === "running" ? { ...r, outcome: "skipped" } : r)));
      const allPassed = !failed;
      setVerdict(allPassed ? "pass" : "fail");
    },
    [checks, run],
  );

  const onReady = (view: Viewport) => {
    const cleanup = prepare?.(view);
    setViewport(view);
    void start(view);
    return () => {
      generation.current++;
      cleanup?.();
      setViewport(null);
    };
  };

  useEffect(() => () => void generation.current++, []);

  return (
    <DeskShell heading={heading} summary={summary} full>
      <StageView onReady={onReady} testId="smoke-canvas" options={options}>
        {overlay}
      </StageView>
      <aside className="flex w-80 shrink-0 flex-col gap-3 overflow-y-auto border-l border-stone-800 p-3 text-sm">
        <p className="text-xs text-stone-400">{summary}</p>
        <div
          className={`rounded px-3 py-2 text-center text-lg font-semibold ${verdict === "pass" ? "bg-emerald-900 text-emerald-200" : verdict === "fail" ? "bg-red-900 text-red-200" : "bg-stone-800 text-amber-200"}`}
          data-testid="smoke-result"
          data-result={verdict}
        >
          {verdict === "pass" ? "通过 PASS" : verdict === "fail" ? "失败 FAIL" : "检查中…"}
        </div>
        <ol className="flex flex-col gap-2" data-testid="smoke-checks">
          {rows.map((row) => (
            <li key={row.name} className="flex flex-col" data-outcome={row.outcome}>
              <span className="flex justify-between gap-2">
                <span>{row.name}</span>
                <span className={OUTCOME_COLOUR[row.outcome]}>{OUTCOME_TEXT[row.outcome]}</span>
              </span>
              {row.detail && <span className="break-all text-xs text-stone-400">{row.detail}</span>}
            </li>
          ))}
        </ol>
        <button className="rounded bg-stone-800 px-2 py-1 text-xs hover:bg-stone-700 disabled:opacity-40" disabled={!viewport || verdict === "running"} onClick={() => viewport && void start(viewport)}>
          重新运行
        </button>
        {children}
      </aside>
    </DeskShell>
  );
}
