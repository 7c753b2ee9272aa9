// Test support: a Jimeng back end whose answers are scripted per call (the last repeats; an Error rejects
// with its JSON-tagged text as the commands do); every call is recorded in order. The ledger answers
// "prepare" from the script, "list" with `ledgerList` and "get" with the record `ledgerList` holds under
// that id (else the script's `ledgerGet`); its other actions answer {}.

import type { JimengBackend } from "./chain";

type Script = Partial<Record<keyof JimengBackend, Array<unknown | ((args: unknown) => unknown)>>> & {
  ledgerList?: unknown;
  ledgerGet?: Record<string, unknown>;
};

const listed = (list: unknown): unknown[] => {
  const found = Array.isArray(list) ? list : list && typeof list === "object" ? Object.values(list).find(Array.isArray) : undefined;
  return (found as unknown[] | undefined) ?? [];
};

export const tagged = (value: Record<string, unknown>) => new Error(JSON.stringify(value));

export function backend(script: Script = {}) {
  const calls: Array<[string, ...unknown[]]> = [];
  const defaults: Record<keyof JimengBackend, unknown> = {
    nodeCreate: { nodeId: "n1" },
    quote: { items: [{ nodeId: "n1", price: 12 }], total: 12, requiresConfirmation: true },
    ledger: { record: { submitId: "s1" } },
    confirm: { creditConfirmationToken: "tok" },
    run: { submitId: "s1" },
    wait: { status: "succeeded", resourceIds: ["r1", "r2"] },
    status: { status: "running" },
    download: { path: "/tmp/x.png" },
    upscale: { status: "succeeded", resourceIds: ["u1"] },
  };
  const answer =
    (name: keyof JimengBackend) =>
    async (...args: unknown[]) => {
      calls.push([name, ...args]);
      if (name === "ledger" && args[0] === "list") return script.ledgerList ?? [];
      if (name === "ledger" && args[0] === "get") {
        const { submitId } = args[1] as { submitId: string };
        const record = listed(script.ledgerList).find((r) => (r as { submitId?: string }).submitId === submitId);
        return { record: record ?? script.ledgerGet?.[submitId] ?? null };
      }
      if (name === "ledger" && args[0] !== "prepare") return {};
      const list = script[name];
      const next = list ? (list.length > 1 ? list.shift() : list[0]) : defaults[name];
      const value = typeof next === "function" ? (next as (a: unknown) => unknown)(args[0]) : next;
      if (value instanceof Error) throw value.message;
      return value;
    };
  const api = Object.fromEntries(Object.keys(defaults).map((k) => [k, answer(k as keyof JimengBackend)])) as unknown as JimengBackend;
  return { api, calls };
}
