import { useState } from "react";
import { comfyMirrorIndexttsPower } from "../../../api/director";
import { setProviderBaseUrl } from "../../../api/generation";
import { errorText } from "../../../api/page-api";
import { useText } from "../../i18n";
import type { Settings } from "../../shell/settings";
import { Button } from "../Modal";
import { Field, inputClass, Status, Toggle } from "./fields";

export function ComfyTab({ settings, onChange }: { settings: Settings; onChange: (next: Settings) => void }) {
  const text = useText();
  const [comfyUrl, setComfyUrl] = useState(settings.comfyUrl);
  const [indexttsUrl, setIndexttsUrl] = useState(settings.indexttsUrl);
  const [status, setStatus] = useState({ text: "", failed: false });
  const report = (error: unknown) => setStatus({ text: errorText(error), failed: true });

  const save = async () => {
    const comfy = comfyUrl.trim();
    try {
      if (comfy !== "") await setProviderBaseUrl("comfyui", comfy);
      onChange({ ...settings, comfyUrl: comfy, indexttsUrl: indexttsUrl.trim() });
      setStatus({ text: text("saved"), failed: false });
    } catch (error) {
      report(error);
    }
  };

  // The switch also turns the service on or off on the server, when the user has named one.
  const switchIndextts = async (on: boolean) => {
    const server = (indexttsUrl.trim() || comfyUrl.trim());
    try {
      if (server !== "") setStatus({ text: await comfyMirrorIndexttsPower(server, on), failed: false });
      onChange({ ...settings, indexttsEnabled: on });
    } catch (error) {
      report(error);
    }
  };

  return (
    <form
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <Field label={text("comfyAddress")}>
        <input name="comfy-url" className={inputClass} placeholder="http://127.0.0.1:8188" value={comfyUrl} onChange={(e) => setComfyUrl(e.target.value)} />
      </Field>
      <Field label={text("indexttsAddress")}>
        <input name="indextts-url" className={inputClass} value={indexttsUrl} onChange={(e) => setIndexttsUrl(e.target.value)} />
      </Field>
      <Toggle name="indextts-enabled" label={text("indexttsEnabled")} checked={settings.indexttsEnabled} onChange={(on) => void switchIndextts(on)} />
      <Button type="submit" primary>
        {text("save")}
      </Button>
      <Status text={status.text} failed={status.failed} />
    </form>
  );
}
