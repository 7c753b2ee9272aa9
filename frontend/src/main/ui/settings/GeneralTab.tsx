import { useText, type TextKey } from "../../i18n";
import type { Settings } from "../../shell/settings";
import { Field, inputClass, Toggle } from "./fields";

// The channel's value is what the update check sends; its name is what the user reads.
export const UPDATE_CHANNELS: ReadonlyArray<[string, TextKey]> = [
  ["stable", "channelStable"],
  ["beta", "channelBeta"],
];

export function GeneralTab({ settings, onChange }: { settings: Settings; onChange: (next: Settings) => void }) {
  const text = useText();
  return (
    <div>
      <Field label={text("interfaceLanguage")}>
        <select
          name="language"
          className={inputClass}
          value={settings.language}
          onChange={(e) => onChange({ ...settings, language: e.target.value === "en" ? "en" : "zh" })}
        >
          <option value="zh">中文</option>
          <option value="en">English</option>
        </select>
      </Field>
      <Field label={text("accentColor")}>
        <input
          type="color"
          name="accent-color"
          className="mt-1 block h-8 w-16 rounded bg-stone-800"
          value={settings.accentColor}
          onChange={(e) => onChange({ ...settings, accentColor: e.target.value.toUpperCase() })}
        />
      </Field>
      <Toggle
        name="check-update-on-launch"
        label={text("checkUpdateOnLaunch")}
        checked={settings.checkUpdateOnLaunch}
        onChange={(on) => onChange({ ...settings, checkUpdateOnLaunch: on })}
      />
      <Toggle
        name="update-dialog-enabled"
        label={text("updateDialogEnabled")}
        checked={settings.updateDialogEnabled}
        onChange={(on) => onChange({ ...settings, updateDialogEnabled: on })}
      />
      <Field label={text("updateChannel")}>
        <select
          name="update-channel"
          className={inputClass}
          value={settings.updateChannel}
          onChange={(e) => onChange({ ...settings, updateChannel: e.target.value })}
        >
          {UPDATE_CHANNELS.map(([channel, name]) => (
            <option key={channel} value={channel}>
              {text(name)}
            </option>
          ))}
        </select>
      </Field>
    </div>
  );
}
