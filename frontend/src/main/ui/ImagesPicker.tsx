// Reference images picked from the disk: a button and the names chosen, in the page's own words, in place
// of the engine's file input, which speaks the system's language ("Choose Files / no files selected").

import { useRef } from "react";
import { useText } from "../i18n";

interface Props {
  label: string;
  files: File[];
  onChange: (files: File[]) => void;
}

export function ImagesPicker({ label, files, onChange }: Props) {
  const text = useText();
  const input = useRef<HTMLInputElement>(null);
  return (
    <div className="flex flex-col gap-0.5 text-xs text-stone-400">
      <span>{label}</span>
      <div className="flex items-center gap-2">
        <input
          ref={input}
          type="file"
          accept="image/*"
          multiple
          className="hidden"
          aria-label={label}
          onChange={(event) => {
            onChange([...(event.target.files ?? [])]);
            // The same files chosen again still count as a choice.
            event.target.value = "";
          }}
        />
        <button type="button" className="shrink-0 rounded bg-stone-800 px-2 py-0.5 text-stone-200" onClick={() => input.current?.click()}>
          {text("chooseImages")}
        </button>
        <span className="truncate" data-testid="images-chosen">
          {files.length === 0
            ? text("noImagesChosen")
            : text("imagesChosen")
                .replace("{n}", String(files.length))
                .replace("{names}", () => files.map((file) => file.name).join(text("nameSeparator")))}
        </span>
      </div>
    </div>
  );
}
