// The file chooser the main application lends the pose studio frame: a function set on the frame element,
// called with a callback and options, that opens a hidden file input for images (several at once, or a
// whole folder) in the main page and hands the chosen files to the callback.

export interface ChooseFilesOptions {
  directory?: boolean;
}

export type ChooseFiles = (callback: (files: File[]) => void, options?: ChooseFilesOptions) => void;

declare global {
  interface HTMLIFrameElement {
    poseStudioChooseFiles?: ChooseFiles;
  }
}

export function fileChooserIn(doc: Document): ChooseFiles {
  return (callback, options = {}) => {
    const input = doc.createElement("input");
    input.type = "file";
    input.accept = "image/*";
    input.multiple = true;
    if (options.directory) input.webkitdirectory = true;
    input.hidden = true;
    input.addEventListener(
      "change",
      () => {
        // A folder brings every file in it; the accept filter only applies to single files.
        const files = Array.from(input.files ?? []).filter((file) => file.type.startsWith("image/"));
        input.remove();
        callback(files);
      },
      { once: true },
    );
    input.addEventListener("cancel", () => input.remove(), { once: true });
    doc.body.append(input);
    input.click();
  };
}

/** The chooser the framing page lends, else one of the studio's own page (opened on its own). */
export function studioFileChooser(): ChooseFiles {
  const frame = window.frameElement as HTMLIFrameElement | null;
  return frame?.poseStudioChooseFiles ?? fileChooserIn(document);
}
