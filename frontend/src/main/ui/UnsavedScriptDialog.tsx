import { useSyncExternalStore } from "react";
import { useText } from "../i18n";
import { docPath, scriptEdits } from "../workspace/script-edits";
import { Button, Modal } from "./Modal";
import { docName } from "./ScriptPanel";

/** 保存 / 不保存 / 取消 for the script workspace's unsaved text, whenever closing asks; shown with the panel closed too. */
export function UnsavedScriptDialog() {
  const text = useText();
  const { question } = useSyncExternalStore(scriptEdits.subscribe, scriptEdits.snapshot);
  if (!question) return null;
  const docs = scriptEdits.unsaved(question.projectDir);
  return (
    <Modal
      title={text("unsavedAskTitle")}
      testId="unsaved-script-ask"
      onConfirm={() => question.answer("save")}
      onCancel={() => question.answer("cancel")}
      actions={
        <>
          <Button onClick={() => question.answer("cancel")}>{text("cancel")}</Button>
          <Button onClick={() => question.answer("discard")}>{text("dontSave")}</Button>
          <Button primary onClick={() => question.answer("save")}>
            {text("save")}
          </Button>
        </>
      }
    >
      <p>{text("unsavedAskText")}</p>
      <ul className="mt-2 list-disc pl-5">
        {docs.map((edit) => (
          <li key={docPath(edit.project.dir, edit.doc)}>{docName(edit.project, edit.doc)}</li>
        ))}
      </ul>
    </Modal>
  );
}
