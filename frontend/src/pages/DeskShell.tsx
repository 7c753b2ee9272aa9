import type { ReactNode } from "react";
import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { hasGlobalApi } from "../api/page-api";
import { onSaveBeforeExit } from "../api/save-before-exit";
import { EndedNotice, useWindowClosed } from "../shared/ended-notice";
import "../shared/styles.css";

// A desk writes its work as it changes. Listening to the end lets the end leave the field being typed in
// first, which commits the name typed there (a scene's, an actor's), and wait until it is written.
const nothingMoreToWrite = async () => undefined;

// The frame every desk page shares until its own editor arrives: its heading, what it is for, and a note
// when the page runs away from the program (opened as a plain web page), where its work stays in this
// browser and nothing reaches the project or the asset library.
// A desk with its own editor passes `full` and fills the area below the heading itself; what it is for
// then stands beside the heading, where it covers nothing of the editor.
export function DeskShell({
  heading,
  logo,
  summary,
  full,
  children,
}: {
  heading: string;
  logo?: string;
  summary: string;
  full?: boolean;
  children?: ReactNode;
}) {
  const windowClosed = useWindowClosed();
  useEffect(() => onSaveBeforeExit(nothingMoreToWrite), []);
  return (
    <div className="flex h-full flex-col">
      {windowClosed && (
        <EndedNotice
          testId="window-closed"
          heading="这个窗口已经关闭"
          hint="这个页面已经不能再用了。要接着用这个导演台，请在主窗口的「导演台」里重新打开它。"
        />
      )}
      <header className="flex h-12 items-center gap-3 border-b border-stone-800 bg-stone-900 px-4">
        {logo && <span className="flex h-7 w-7 items-center justify-center rounded bg-accent font-bold text-white">{logo}</span>}
        <h1 className="shrink-0 text-base font-semibold" data-testid="desk-heading">
          {heading}
        </h1>
        {full && (
          <p className="min-w-0 truncate text-xs text-stone-500" data-testid="desk-summary">
            {summary}
          </p>
        )}
        {!hasGlobalApi() && (
          <span className="ml-auto shrink-0 text-xs text-amber-300" data-testid="desk-connection" title="素材库、项目与 AI 生成都要在程序里打开这个导演台才能用">
            未连接程序：作品只保存在这个浏览器里
          </span>
        )}
      </header>
      {full ? (
        <main className="flex min-h-0 flex-1">
          {children}
        </main>
      ) : (
        <main className="flex flex-1 flex-col items-center justify-center gap-4 p-8 text-stone-400">
          <p className="max-w-xl text-center text-sm">{summary}</p>
          {children}
        </main>
      )}
    </div>
  );
}

export function mount(page: ReactNode): void {
  createRoot(document.getElementById("root")!).render(<StrictMode>{page}</StrictMode>);
}

/** The brand name a desk window was opened with ("" when none). */
export function brandParam(): string {
  return (new URLSearchParams(location.search).get("brand") ?? "").trim();
}
