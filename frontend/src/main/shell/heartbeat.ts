// While signed in, the page asks the relay every minute whether the session still stands. An expired
// session signs the user out; a kicked or banned account closes the program after the user has had a
// moment to read why.

export const HEARTBEAT_INTERVAL_MS = 60_000;
export const EXIT_AFTER_NOTICE_MS = 3_000;

export type HeartbeatOutcome = "expired" | "kicked" | "banned";

export interface HeartbeatDeps {
  invoke: (cmd: string) => Promise<unknown>;
  /** Shows the notice for an outcome (title and text in heartbeatNotice). */
  notify: (outcome: HeartbeatOutcome) => void;
  signOut: () => void;
}

export const heartbeatNotice: Record<HeartbeatOutcome, { title: string; text: string }> = {
  expired: { title: "登录状态已失效", text: "请重新登录后继续使用。" },
  kicked: { title: "您已被管理员强制下线", text: "应用即将关闭，您可以重新打开并登录。" },
  banned: { title: "您的账号已被限制登录", text: "如需恢复请联系管理员。应用即将关闭。" },
};

function statusOf(reply: unknown): unknown {
  return reply && typeof reply === "object" ? (reply as { status?: unknown }).status : undefined;
}

/** Starts the heartbeat at once; the returned function stops its timers. */
export function startHeartbeat(deps: HeartbeatDeps): () => void {
  let stopped = false;

  const stopTimer = () => clearInterval(interval);

  const beat = async () => {
    let status: unknown;
    try {
      status = statusOf(await deps.invoke("check_heartbeat"));
    } catch {
      return; // a failed beat changes nothing; the next one asks again
    }
    if (stopped) return;
    if (status === "expired") {
      stopped = true;
      stopTimer();
      deps.notify("expired");
      deps.signOut();
    } else if (status === "kicked" || status === "banned") {
      stopped = true;
      stopTimer();
      deps.notify(status);
      setTimeout(() => void deps.invoke("exit_app").catch(() => undefined), EXIT_AFTER_NOTICE_MS);
    }
  };

  const interval = setInterval(() => void beat(), HEARTBEAT_INTERVAL_MS);
  void beat();
  return () => {
    // Leaving the signed-in state stops the beats, never an exit that was already announced.
    stopTimer();
    stopped = true;
  };
}
