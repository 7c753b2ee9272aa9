// The upload benchmark's steps inside the real window's main page (each function stands alone: the agent
// gets its source). The chosen file is made first as a File of the page (its bytes fetched from the media
// server), so that what is timed and measured after it is the upload alone, as a user's chosen file.

/** Keeps the file at `path` as the File a user would choose; resolves with its size. */
export async function prepareFile(path, name, type) {
  const response = await fetch(window.__TARNIS__.core.convertFileSrc(path, "media"));
  if (!response.ok) throw new Error(`fetch ${response.status}`);
  window.__benchFile = new File([await response.blob()], name, { type });
  return window.__benchFile.size;
}

/** Chooses the prepared file in the last upload node of `type`, as the file dialog would. */
export async function chooseFile(type) {
  const inputs = document.querySelectorAll(`[data-node-type="${type}"] input[type="file"]`);
  const input = inputs[inputs.length - 1];
  const chosen = new DataTransfer();
  chosen.items.add(window.__benchFile);
  input.files = chosen.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  return true;
}
