import { useEffect, useState } from "react";
import { errorText } from "../../../api/page-api";
import { getPromptBaseUrl, syncPromptTemplate } from "../../../api/relay-ai";
import { promptBaseOf, type PromptTemplateView } from "../../account/relay-replies";
import { useText } from "../../i18n";
import { Button } from "../Modal";
import { Field, inputClass, Status } from "./fields";

const EMPTY: PromptTemplateView = { templateKey: "", name: "", content: "", category: "" };

export function TemplatesTab({ templates, onSynced }: { templates: PromptTemplateView[]; onSynced: () => Promise<void> }) {
  const text = useText();
  const [editing, setEditing] = useState<PromptTemplateView>(templates[0] ?? EMPTY);
  const [status, setStatus] = useState({ text: "", failed: false });
  const set = (patch: Partial<PromptTemplateView>) => setEditing({ ...editing, ...patch });
  // Where the templates come from; undefined while asking, null when the relay names no address.
  const [base, setBase] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    let current = true;
    getPromptBaseUrl().then(
      (reply) => current && setBase(promptBaseOf(reply)),
      (error) => {
        console.warn("get_prompt_base_url failed:", errorText(error));
        if (current) setBase(null);
      },
    );
    return () => {
      current = false;
    };
  }, []);

  const sync = async () => {
    try {
      const key = editing.templateKey.trim() || crypto.randomUUID();
      await syncPromptTemplate(key, editing.name, editing.content, editing.category);
      setEditing({ ...editing, templateKey: key });
      await onSynced();
      setStatus({ text: text("saved"), failed: false });
    } catch (error) {
      setStatus({ text: errorText(error), failed: true });
    }
  };

  return (
    <div className="flex flex-col gap-2">
      {base !== undefined && (
        <p className="text-xs text-stone-400" data-testid="prompt-base">
          {text("templatesFrom")}
          {base ?? text("templatesFromRelay")}
        </p>
      )}
      <div className="flex gap-4">
        <ul className="w-44 shrink-0 text-xs" data-testid="template-list">
          {templates.length === 0 && <li className="text-stone-500">{text("noTemplates")}</li>}
          {templates.map((template) => (
            <li key={template.templateKey}>
              <button
                className={`w-full truncate rounded px-2 py-1 text-left ${template.templateKey === editing.templateKey ? "bg-stone-800" : "hover:bg-stone-800/60"}`}
                onClick={() => setEditing(template)}
              >
                {template.name || template.templateKey}
              </button>
            </li>
          ))}
          <li>
            <button className="mt-2 px-2 text-accent hover:underline" onClick={() => setEditing(EMPTY)}>
              + {text("newTemplate")}
            </button>
          </li>
        </ul>
        <div className="min-w-0 flex-1">
          <Field label={text("templateName")}>
            <input name="template-name" className={inputClass} value={editing.name} onChange={(e) => set({ name: e.target.value })} />
          </Field>
          <Field label={text("templateCategory")}>
            <input name="template-category" className={inputClass} value={editing.category} onChange={(e) => set({ category: e.target.value })} />
          </Field>
          <Field label={text("templateContent")}>
            <textarea name="template-content" rows={8} className={inputClass} value={editing.content} onChange={(e) => set({ content: e.target.value })} />
          </Field>
          <Button primary disabled={editing.name.trim() === ""} onClick={() => void sync()}>
            {text("sync")}
          </Button>
          <Status text={status.text} failed={status.failed} />
        </div>
      </div>
    </div>
  );
}
