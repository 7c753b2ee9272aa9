import { useEffect, useState } from "react";
import { appInfo, dialog, dialogTitle, errorText, files, hasGlobalApi, inBrowserMode } from "../../../api/page-api";
import { getRelayServerUrl } from "../../../api/relay";
import { getRecentLogs, getRuntimeSystemInfo } from "../../../api/shell";
import { downloadText } from "../../../desks/recorder";
import { useText, usePlainError } from "../../i18n";
import { diagnosticFileName, diagnosticReport } from "../../shell/diagnostics";
import { Button } from "../Modal";
import { FieldTable, Status } from "./fields";

/** The report's facts as they stand now; each one that cannot be read says why instead. */
async function buildReport(signedIn: boolean, plain: (error: unknown) => string): Promise<{ text: string; at: Date }> {
  const read = <T,>(value: Promise<T>) => value.catch((error: unknown) => `（读取失败：${plain(error)}）`);
  const [appName, version, system, relayUrl, log] = await Promise.all([
    read(appInfo.name()),
    read(appInfo.version()),
    read(getRuntimeSystemInfo()),
    read(getRelayServerUrl()),
    read(getRecentLogs()),
  ]);
  const at = new Date();
  const text = diagnosticReport({ appName, version, system, browserMode: inBrowserMode(), relayUrl, signedIn, log, at });
  return { text, at };
}

/** Copies text; where the clipboard interface is refused, through a selected text field. */
async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch (error) {
    console.warn("clipboard write refused, copying through a selection:", errorText(error));
  }
  const field = Object.assign(document.createElement("textarea"), { value: text });
  document.body.append(field);
  field.select();
  const copied = document.execCommand("copy");
  field.remove();
  if (!copied) throw new Error("剪贴板不可用");
}

export function AboutTab({ signedIn }: { signedIn: boolean }) {
  const text = useText();
  const plain = usePlainError();
  const [values, setValues] = useState<string[]>([]);
  const [status, setStatus] = useState({ text: "", failed: false });

  useEffect(() => {
    if (!hasGlobalApi()) return;
    void (async () => {
      const read = (value: Promise<string>) => value.catch(plain);
      const [name, version, framework, identifier] = await Promise.all([
        read(appInfo.name()),
        read(appInfo.version()),
        read(appInfo.frameworkVersion()),
        read(appInfo.identifier()),
      ]);
      const system = await getRuntimeSystemInfo().then(
        (info) => `${info.osName} ${info.osVersion} (build ${info.osBuild})`,
        plain,
      );
      setValues([name, version, framework, identifier, system]);
    })();
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const labels = [text("appName"), text("appVersion"), text("frameworkVersion"), text("identifier"), text("system")];
  const rows = values.map((value, index): [string, string] => [labels[index], value]);

  const attempt = async (action: () => Promise<string | null>) => {
    try {
      const said = await action();
      if (said) setStatus({ text: said, failed: false });
    } catch (error) {
      setStatus({ text: errorText(error), failed: true });
    }
  };
  const copy = () =>
    attempt(async () => {
      await copyText((await buildReport(signedIn, plain)).text);
      return text("diagnosticsCopied");
    });
  // The desktop program asks where to save; a browser downloads the file.
  const save = () =>
    attempt(async () => {
      const report = await buildReport(signedIn, plain);
      const name = diagnosticFileName(report.at);
      if (inBrowserMode() || !hasGlobalApi()) {
        downloadText(report.text, name, "text/plain;charset=utf-8");
        return text("diagnosticsDownloaded");
      }
      const target = await dialog.save({ title: dialogTitle(text("saveDiagnostics")), defaultPath: name, filters: [{ name: text("textFiles"), extensions: ["txt"] }] });
      if (!target) return null;
      await files.writeTextFile(target, report.text);
      return `${text("savedTo")}${target}`;
    });

  return (
    <div data-testid="about">
      <FieldTable rows={rows} empty="—" />
      <div className="flex gap-2">
        <Button onClick={() => void copy()}>{text("copyDiagnostics")}</Button>
        <Button onClick={() => void save()}>{text("saveDiagnostics")}</Button>
      </div>
      <p className="mt-1 text-xs text-stone-500">{text("diagnosticsHint")}</p>
      <Status text={status.text} failed={status.failed} />
    </div>
  );
}
