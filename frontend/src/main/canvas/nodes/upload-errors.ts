// What a user reads when a picture or media file cannot be taken in: the reason in plain words (see
// plain-errors), after the name of the file when the page put it in front of the reason.

import { errorText } from "../../../api/page-api";
import { plainError } from "../../../shared/plain-errors";
import type { Language } from "../../shell/settings";

/** The failure of taking in `fileName` (when one was chosen) in words a user understands. */
export function uploadError(error: unknown, language: Language, fileName?: string): Error {
  const reason = errorText(error);
  const named = fileName && reason.startsWith(`${fileName}: `);
  return new Error(named ? `${fileName}: ${plainError(reason.slice(fileName.length + 2), language)}` : plainError(reason, language));
}
