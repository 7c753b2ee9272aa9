// The phone panel of the previsualisation desk: start or stop the bridge, the pairing QR code and
// addresses, the phone's link state, and the move sensitivity.

import { useState } from "react";
import { errorText, opener } from "../../api/page-api";
import { DEFAULT_PILOT_PORT, MAX_PILOT_PORT, MIN_PILOT_PORT, MOVE_SCALE, type PhonePilotLoop, type PilotView } from "./phone-loop";
import { NumberField } from "../../shared/number-field";
import { plainError } from "../../shared/plain-errors";

const qrImage = (svg: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;

export function PhonePanel({ loop, view }: { loop: PhonePilotLoop; view: PilotView }) {
  const [port, setPort] = useState(DEFAULT_PILOT_PORT);
  const [openError, setOpenError] = useState<string | null>(null);
  const address = view.address;
  const on = view.phase === "on";

  const openInBrowser = (url: string) => {
    setOpenError(null);
    opener.openUrl(url).catch((error) => setOpenError(errorText(error)));
  };

  return (
    <section className="flex flex-col gap-2 border-t border-stone-800 p-3 text-sm" data-testid="phone-panel" data-phase={view.phase}>
      <h2 className="font-semibold">手机机位</h2>
      <div className="flex items-center gap-2">
        <label className="flex items-center gap-1 text-stone-400">
          端口
          <NumberField
            label="端口"
            className="w-20 rounded bg-stone-800 px-1 py-0.5 text-stone-100"
            name="pilot-port"
            min={MIN_PILOT_PORT}
            max={MAX_PILOT_PORT}
            integer
            value={port}
            disabled={view.phase !== "off"}
            onChange={setPort}
          />
        </label>
        {on ? (
          <button className="rounded bg-stone-700 px-3 py-1" onClick={() => void loop.stop()}>
            停止手机机位
          </button>
        ) : (
          <button
            className="rounded bg-accent px-3 py-1 text-white disabled:opacity-50"
            disabled={view.phase === "starting"}
            onClick={() => void loop.start(port)}
          >
            {view.phase === "starting" ? "启动中…" : "启动手机机位"}
          </button>
        )}
      </div>
      {view.error && (
        <p className="text-red-400" role="alert" data-testid="pilot-error">
          {plainError(view.error)}
        </p>
      )}
      {on && address && (
        <>
          <img className="h-40 w-40 self-center rounded bg-white" src={qrImage(address.qrSvg)} alt="手机扫码配对" data-testid="pilot-qr" />
          <p className="text-xs text-stone-400">用手机扫码，或在同一局域网的手机浏览器打开：</p>
          <ul className="flex flex-col gap-1 break-all text-xs" data-testid="pilot-urls">
            {[address.url, ...address.urls.filter((url) => url !== address.url)].map((url) => (
              <li key={url} className="flex items-center gap-2">
                <code className="flex-1">{url}</code>
                <button className="shrink-0 text-accent underline" onClick={() => openInBrowser(url)}>
                  打开
                </button>
              </li>
            ))}
          </ul>
          {openError && <p className="text-red-400">{plainError(openError)}</p>}
          <dl className="grid grid-cols-2 gap-x-2 text-xs text-stone-300" data-testid="pilot-link">
            <dt>手机</dt>
            <dd data-connected={view.connected}>{view.connected ? "已连接" : "未连接"}</dd>
            <dt>延迟</dt>
            <dd>{view.ageMs === null ? "—" : `${view.ageMs} ms`}</dd>
            <dt>会话</dt>
            <dd className="truncate">{view.sessionId ?? "—"}</dd>
            <dt>观看预览</dt>
            <dd>{view.viewers}</dd>
            <dt>录制</dt>
            <dd>{view.recordingStatus ?? "—"}</dd>
          </dl>
        </>
      )}
      <label className="flex flex-col gap-1 text-stone-400">
        <span>
          移动灵敏度 <span className="text-stone-100">{view.moveScale.toFixed(1)}</span>
        </span>
        <input
          type="range"
          name="move-scale"
          min={MOVE_SCALE.min}
          max={MOVE_SCALE.max}
          step={MOVE_SCALE.step}
          value={view.moveScale}
          onChange={(event) => loop.setMoveScale(Number(event.target.value))}
        />
      </label>
    </section>
  );
}
