import { useCallback, useContext, useEffect, useState } from "react";
import { errorText } from "../../../api/page-api";
import { getPriceInfo, getUserInfo, getUserLogs, getUserUsageStats, topup } from "../../../api/relay-ai";
import { balanceOf, listIn, refusalOf } from "../../account/relay-replies";
import type { Row } from "../../account/relay-figures";
import { logLine, priceRows, usageRows } from "../../account/usage-view";
import { LanguageContext, useText } from "../../i18n";
import { Button } from "../Modal";
import { Field, FieldTable, inputClass, Status } from "./fields";

const PAGE_SIZE = 20;

export function UsageTab({ onBalanceChanged }: { onBalanceChanged: () => void }) {
  const text = useText();
  const language = useContext(LanguageContext);
  // The replies as they came; what of them is shown follows the language.
  const [stats, setStats] = useState<unknown>(null);
  const [balance, setBalance] = useState<string | null>(null);
  const [prices, setPrices] = useState<unknown>(null);
  const [page, setPage] = useState(1);
  const [logs, setLogs] = useState<unknown[]>([]);
  const [key, setKey] = useState("");
  const [status, setStatus] = useState({ text: "", failed: false });

  const loadStats = useCallback(() => {
    getUserUsageStats().then(setStats, (error) => setStatus({ text: errorText(error), failed: true }));
    getUserInfo().then(
      (reply) => setBalance(balanceOf(reply)),
      (error) => console.warn("failed to read the balance:", errorText(error)),
    );
  }, []);

  useEffect(() => {
    loadStats();
    getPriceInfo().then(
      setPrices,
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

  const statRows: Row[] = [...(balance === null ? [] : [[text("balance"), balance] as Row]), ...(stats === null ? [] : usageRows(stats, language))];
  return (
    <div>
      <h3 className="mb-1 font-semibold">{text("usageStats")}</h3>
      <FieldTable rows={statRows} empty={text("noModels")} testId="usage-stats" />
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
      <FieldTable rows={prices === null ? [] : priceRows(prices, language)} empty={text("noModels")} testId="usage-prices" />
      <h3 className="mb-1 mt-4 font-semibold">{text("usageLogs")}</h3>
      <ul className="mb-2 max-h-48 overflow-y-auto text-xs" data-testid="usage-logs">
        {logs.length === 0 && <li className="text-stone-500">{text("noModels")}</li>}
        {logs.map((entry, index) => (
          <li key={index} className="border-b border-stone-800 py-1">
            {logLine(entry, language)}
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
