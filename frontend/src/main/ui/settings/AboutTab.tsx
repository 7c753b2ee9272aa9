import { useEffect, useState } from "react";
import { appInfo, errorText, hasGlobalApi } from "../../../api/page-api";
import { getRuntimeSystemInfo } from "../../../api/shell";
import { useText } from "../../i18n";
import { FieldTable } from "./fields";

export function AboutTab() {
  const text = useText();
  const [values, setValues] = useState<string[]>([]);

  useEffect(() => {
    if (!hasGlobalApi()) return;
    void (async () => {
      const read = (value: Promise<string>) => value.catch((error) => errorText(error));
      const [name, version, framework, identifier] = await Promise.all([
        read(appInfo.name()),
        read(appInfo.version()),
        read(appInfo.frameworkVersion()),
        read(appInfo.identifier()),
      ]);
      const system = await getRuntimeSystemInfo().then(
        (info) => `${info.osName} ${info.osVersion} (build ${info.osBuild})`,
        (error) => errorText(error),
      );
      setValues([name, version, framework, identifier, system]);
    })();
  }, []);

  const labels = [text("appName"), text("appVersion"), text("frameworkVersion"), text("identifier"), text("system")];
  const rows = values.map((value, index): [string, string] => [labels[index], value]);

  return (
    <div data-testid="about">
      <FieldTable rows={rows} empty="—" />
    </div>
  );
}
