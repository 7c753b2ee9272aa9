import { useEffect, useState } from "react";
import { appInfo, hasGlobalApi } from "../../../api/page-api";
import { getRuntimeSystemInfo } from "../../../api/shell";
import { useText, usePlainError } from "../../i18n";
import { FieldTable } from "./fields";

export function AboutTab() {
  const text = useText();
  const plain = usePlainError();
  const [values, setValues] = useState<string[]>([]);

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

  return (
    <div data-testid="about">
      <FieldTable rows={rows} empty="—" />
    </div>
  );
}
