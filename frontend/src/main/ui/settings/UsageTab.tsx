import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../../api/page-api";
import { getPriceInfo, getUserLogs, getUserUsageStats, topup } from "../../../api/relay-ai";
import { listIn, refusalOf, scalarFields } from "../../account/relay-replies";
import { useText } from "../../i18n";
import { Button } from "../Modal";
import { Field, FieldTable, inputClass, Status } from "./fields";

const PAGE_SIZE = 20;

export function UsageTab({ onBalanceChanged }: { onBalanceChanged: () => void }) {
  const text = useText();
  const [stats, setStats] = useState<Array<[string, string]>>([]);
  const [prices, setPrices] = useState<Array<[string, string]>>([]);
  const [page, setPage] = useState(1);
  const [logs, setLogs] = useState<unknown[]>([]);
  const [key, setKey] = useState("");
  const [status, setStatus] = useState({ text: "", failed: false });

  const loadStats = useCallback(() => {
    getUserUsageStats().then(
      (reply) => setStats(scalarFields(reply)),
      (error) => setStatus({ text: errorText(error), failed: true }),
    );
  }, []);

  useEffect(() => {
    loadStats();
    getPriceInfo().then(
      (reply) => setPrices(scalarFields(reply)),
      (error) => console.warn("failed to read prices:", errorText(error)),
    );
  }, [loadStats]);

  useEffect(() => {
    getUserLogs({ p: page, page_size: PAGE_SIZE }).then(
      (reply) => setLogs(listIn(reply)),
      (error) => setStatus({ text: errorText(error), failed: true }),
    );
  }, [page]);

  const redeem = async () => {
    try {
      const reply = await topup(key);
      const refusal = refusalOf(reply);
      if (refusal) throw new Error(refusal);
      setKey("");
      setStatus({ text: text("topupDone"), failed: false });
      loadStats();
      onBalanceChanged();
    } catch (error) {
      setStatus({ text: errorText(error), failed: true });
    }
  };

  return (
    <div>
      <h3 className="mb-1 font-semibold">{text("usageStats")}</h3>
      <FieldTable rows={stats} empty={text("noModels")} />
      <Field label={text("topupKey")}>
        <form
          className="flex gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            if (key.trim() !== "") void redeem();
          }}
        >
          <input name="topup-key" className={inputClass} value={key} onChange={(e) => setKey(e.target.value)} />
          <Button type="submit" primary disabled={key.trim() === ""}>
            {text("topup")}
          </Button>
        </form>
      </Field>
      <Status text={status.text} failed={status.failed} />
      <h3 className="mb-1 mt-4 font-semibold">{text("prices")}</h3>
      <FieldTable rows={prices} empty={text("noModels")} />
      <h3 className="mb-1 mt-4 font-semibold">{text("usageLogs")}</h3>
      <ul className="mb-2 max-h-48 overflow-y-auto text-xs" data-testid="usage-logs">
        {logs.length === 0 && <li className="text-stone-500">{text("noModels")}</li>}
        {logs.map((entry, index) => (
          <li key={index} className="border-b border-stone-800 py-1">
            {scalarFields(entry)
              .map(([name, value]) => `${name}: ${value}`)
              .join(" · ")}
          </li>
        ))}
      </ul>
      <div className="flex gap-2">
        <Button disabled={page <= 1} onClick={() => setPage(page - 1)}>
          {text("previousPage")}
        </Button>
        <span className="self-center text-xs text-stone-400">{page}</span>
        <Button disabled={logs.length < PAGE_SIZE} onClick={() => setPage(page + 1)}>
          {text("nextPage")}
        </Button>
      </div>
    </div>
  );
}
