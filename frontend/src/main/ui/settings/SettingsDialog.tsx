import { useState } from "react";
import type { PromptTemplateView } from "../../account/relay-replies";
import { useText, type TextKey } from "../../i18n";
import { useComfyEnabled } from "../../shell/capabilities";
import type { Settings } from "../../shell/settings";
import { Button, Modal } from "../Modal";
import { AboutTab } from "./AboutTab";
import { ComfyTab } from "./ComfyTab";
import { GeneralTab } from "./GeneralTab";
import { ModelsTab } from "./ModelsTab";
import { TemplatesTab } from "./TemplatesTab";
import { UsageTab } from "./UsageTab";

type Tab = "general" | "models" | "comfy" | "templates" | "usage" | "about";

const TABS: Array<[Tab, TextKey]> = [
  ["general", "settingsGeneral"],
  ["models", "settingsModels"],
  ["comfy", "settingsComfy"],
  ["templates", "settingsTemplates"],
  ["usage", "settingsUsage"],
  ["about", "settingsAbout"],
];

interface Props {
  settings: Settings;
  onChange: (next: Settings) => void;
  templates: PromptTemplateView[];
  onTemplatesSynced: () => Promise<void>;
  signedIn: boolean;
  onBalanceChanged: () => void;
  onClose: () => void;
}

export function SettingsDialog(props: Props) {
  const text = useText();
  const [tab, setTab] = useState<Tab>("general");
  const comfyEnabled = useComfyEnabled();
  // The account tabs need a signed-in user; the ComfyUI tab a device with ComfyUI enabled.
  const tabs = TABS.filter(([id]) => (props.signedIn || (id !== "templates" && id !== "usage")) && (comfyEnabled || id !== "comfy"));
  return (
    <Modal
      wide
      testId="settings-dialog"
      title={text("settings")}
      onConfirm={props.onClose}
      onCancel={props.onClose}
      enterFromFields={false}
      actions={
        <Button primary onClick={props.onClose}>
          {text("ok")}
        </Button>
      }
    >
      <div className="flex min-h-[22rem] gap-4">
        <nav className="flex w-36 shrink-0 flex-col gap-1">
          {tabs.map(([id, label]) => (
            <button
              key={id}
              data-tab={id}
              className={`rounded px-2 py-1.5 text-left ${tab === id ? "bg-stone-800 text-stone-100" : "hover:bg-stone-800/60"}`}
              onClick={() => setTab(id)}
            >
              {text(label)}
            </button>
          ))}
        </nav>
        <div className="min-w-0 flex-1">
          {tab === "general" && <GeneralTab settings={props.settings} onChange={props.onChange} />}
          {tab === "models" && <ModelsTab signedIn={props.signedIn} settings={props.settings} onChange={props.onChange} />}
          {tab === "comfy" && comfyEnabled && <ComfyTab settings={props.settings} onChange={props.onChange} />}
          {tab === "templates" && <TemplatesTab templates={props.templates} onSynced={props.onTemplatesSynced} />}
          {tab === "usage" && <UsageTab onBalanceChanged={props.onBalanceChanged} />}
          {tab === "about" && <AboutTab signedIn={props.signedIn} />}
        </div>
      </div>
    </Modal>
  );
}
