// What a check page made, handed over only when the user asks: a check page is a test of the desk's
// delivery and must not file its test pictures and takes into the project the user works in.

import { useState } from "react";
import { errorText } from "../../api/page-api";

interface Offer {
  /** The button's text: what delivering does here. */
  label: string;
  /** Delivers; resolves with what to show once done. */
  deliver(): Promise<string>;
}

let offered: (offer: Offer) => void = () => {};

/** Shows the delivery button under the checks. */
export function offerDelivery(offer: Offer): void {
  offered(offer);
}

export function Delivery() {
  const [offer, setOffer] = useState<Offer | null>(null);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  offered = (next) => {
    setOffer(() => next);
    setOutcome(null);
  };
  if (!offer) return null;
  const deliver = async () => {
    setBusy(true);
    try {
      setOutcome({ ok: true, text: await offer.deliver() });
    } catch (error) {
      setOutcome({ ok: false, text: errorText(error) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex flex-col gap-1 text-xs">
      <button className="rounded bg-stone-800 px-2 py-1 hover:bg-stone-700 disabled:opacity-40" disabled={busy} onClick={() => void deliver()} data-testid="smoke-deliver">
        {offer.label}
      </button>
      {outcome && (
        <p className={outcome.ok ? "text-emerald-400" : "text-red-400"} data-testid="smoke-delivered" data-ok={outcome.ok}>
          {outcome.text}
        </p>
      )}
    </div>
  );
}
