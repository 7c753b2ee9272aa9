// The ✕'s road out of the main window, for the title bar and for a page that asked the user first.

import { currentWindow } from "../../api/page-api";
import { saveBeforeExit } from "../../api/save-before-exit";

/** What waits to be saved is written first; a page that asks the user keeps the window meanwhile. */
export async function closeMainWindow(): Promise<void> {
  if ((await saveBeforeExit({ canAsk: true })) === "cancel") return;
  await currentWindow().close();
}
