import { useEffect, useState } from "react";
import { errorText } from "../../../api/page-api";
import { getRelayServerUrl } from "../../../api/relay";
import {
  getAvailableImageModels,
  getAvailableTextModels,
  getAvailableVideoModels,
  getModelSwitches,
} from "../../../api/relay-ai";
import { onModelListsChanged } from "../../account/model-lists";
import { applyProviderKey, hasProviderKey, KEYED_PROVIDERS, type KeyedProvider } from "../../account/provider-keys";
import { useText, type TextKey } from "../../i18n";
import { IMAGE_HOST_FORMAT, checkedImageHost } from "../../skills/skill-records";
import type { Settings } from "../../shell/settings";
import { Button } from "../Modal";
import { Field, inputClass, Status } from "./fields";

const PROVIDER_NAMES: Record<KeyedProvider, string> = {
  volcengine: "Volcengine 火山引擎",
  siliconflow: "SiliconFlow 硅基流动",
  autodl: "AutoDL",
};

interface ModelGroup {
  title: TextKey;
  enabled: string[];
  disabled: string[];
}

async function loadModelGroups(): Promise<ModelGroup[]> {
  const [text, image, video] = await Promise.all([getAvailableTextModels(), getAvailableImageModels(), getAvailableVideoModels()]);
  const [textSwitches, imageSwitches, videoSwitches] = await Promise.all(
    ["text", "image", "video"].map((type) => getModelSwitches(type)),
  );
  return [
    { title: "textModels", enabled: text, disabled: textSwitches.disabled },
    { title: "imageModels", enabled: image, disabled: imageSwitches.disabled },
    { title: "videoModels", enabled: video, disabled: videoSwitches.disabled },
  ];
}

function ProviderKey({ provider }: { provider: KeyedProvider }) {
  const text = useText();
  const [value, setValue] = useState("");
  const [status, setStatus] = useState({ text: hasProviderKey(provider) ? text("keySet") : "", failed: false });
  const apply = async () => {
    try {
      await applyProviderKey(provider, value);
      setValue("");
      setStatus({ text: value.trim() === "" ? text("keyCleared") : text("keyApplied"), failed: false });
    } catch (error) {
      setStatus({ text: errorText(error), failed: true });
    }
  };
  return (
    <Field label={`${PROVIDER_NAMES[provider]} · ${text("apiKey")}`}>
      <form
        className="flex gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          void apply();
        }}
      >
        <input
          type="password"
          name={`api-key-${provider}`}
          autoComplete="off"
          className={inputClass}
          value={value}
          onChange={(e) => setValue(e.target.value)}
        />
        <Button type="submit">{text("apply")}</Button>
      </form>
      <Status text={status.text} failed={status.failed} />
    </Field>
  );
}

/** Where skills and mirror jobs upload their reference pictures: one address for both. */
function ImageHost({ settings, onChange }: { settings: Settings; onChange: (next: Settings) => void }) {
  const text = useText();
  const [value, setValue] = useState(settings.imageHostUrl);
  const [status, setStatus] = useState({ text: "", failed: false });
  const save = () => {
    try {
      onChange({ ...settings, imageHostUrl: checkedImageHost(value) });
      setStatus({ text: text("saved"), failed: false });
    } catch (error) {
      setStatus({ text: errorText(error), failed: true });
    }
  };
  return (
    <Field label={text("imageHostAddress")}>
      <form
        className="flex gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          save();
        }}
      >
        <input name="image-host-url" className={inputClass} placeholder={IMAGE_HOST_FORMAT} value={value} onChange={(e) => setValue(e.target.value)} />
        <Button type="submit">{text("save")}</Button>
      </form>
      <p className="mt-1 text-xs text-stone-400">{text("imageHostHint")}</p>
      <Status text={status.text} failed={status.failed} />
    </Field>
  );
}

export function ModelsTab({ signedIn, settings, onChange }: { signedIn: boolean; settings: Settings; onChange: (next: Settings) => void }) {
  const text = useText();
  const [relayUrl, setRelayUrl] = useState("");
  const [groups, setGroups] = useState<ModelGroup[]>([]);

  useEffect(() => {
    void getRelayServerUrl().then(setRelayUrl, (error) => setRelayUrl(errorText(error)));
    const read = () => void loadModelGroups().then(setGroups, (error) => console.warn("failed to read the model lists:", errorText(error)));
    read();
    return onModelListsChanged(read);
  }, []);

  return (
    <div>
      <Field label={text("relayAddress")}>
        <input readOnly name="relay-address" className={inputClass} value={relayUrl} />
      </Field>
      <ImageHost settings={settings} onChange={onChange} />
      <h3 className="mb-1 mt-4 font-semibold">{text("providerKeys")}</h3>
      <p className="mb-1 text-xs text-stone-400">{text("providerKeyHint")}</p>
      <p className="mb-2 text-xs text-stone-400" data-testid="generation-road" data-road={signedIn ? "relay" : "provider"}>
        {text(signedIn ? "roadRelay" : "roadProvider")}
      </p>
      {KEYED_PROVIDERS.map((provider) => (
        <ProviderKey key={provider} provider={provider} />
      ))}
      <div className="mt-4 grid grid-cols-3 gap-3" data-testid="model-lists">
        {groups.map((group) => (
          <div key={group.title}>
            <h3 className="mb-1 text-xs font-semibold text-stone-400">{text(group.title)}</h3>
            <ul className="text-xs">
              {group.enabled.length === 0 && <li className="text-stone-500">{text("noModels")}</li>}
              {group.enabled.map((model) => (
                <li key={model}>{model}</li>
              ))}
              {group.disabled.map((model) => (
                <li key={`off-${model}`} className="text-stone-500 line-through">
                  {model} ({text("disabledModels")})
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
    </div>
  );
}
