// Reading a file the user chose. A file removed or barred since it was chosen fails its read with the
// browser's NotFoundError or NotReadableError; a name typed in the file dialog that names no file comes
// as a file of no bytes whose read fails the same way, and so does a file whose name is not UTF-8. Those
// failures are said as this page says them, after the file's name, and a file of no bytes counts as empty
// only once it has been read.

const NOT_FOUND = "the file cannot be found";
const NOT_READABLE = "the file cannot be read";
const NAME_NOT_UTF8 = "the file's name is not UTF-8";
// A name that is not UTF-8 reaches the page with U+FFFD in its place, or as no name at all where the web
// view could not turn it into text: the file is there, but the browser looks for it under the name it was
// given, which names nothing.
const unnameable = (name: string) => name === "" || name.includes("\uFFFD");

/** The failure of reading `file` as the page words it; a failure that is no read failure as it came. */
export function chosenFileFailure(file: File, error: unknown): unknown {
  const name = error instanceof Error || error instanceof DOMException ? error.name : "";
  const unreadable = name === "NotFoundError" || name === "NotReadableError" || name === "SecurityError";
  if (unreadable && unnameable(file.name)) return new Error(`${file.name}: ${NAME_NOT_UTF8}`);
  if (name === "NotFoundError") return new Error(`${file.name}: ${NOT_FOUND}`);
  if (name === "NotReadableError" || name === "SecurityError") return new Error(`${file.name}: ${NOT_READABLE}`);
  return error;
}

/** `read` of the chosen file, its read failure said as the page says it. */
export async function readChosen<T>(file: File, read: () => Promise<T>): Promise<T> {
  try {
    return await read();
  } catch (error) {
    throw chosenFileFailure(file, error);
  }
}

/** Refuses a file of no bytes: as missing or unreadable when it cannot be read, otherwise as empty. */
export async function refuseEmpty(file: File): Promise<void> {
  if (file.size > 0) return;
  await readChosen(file, () => file.arrayBuffer());
  throw new Error(`${file.name}: the file is empty`);
}

/** `pieces` read from the chosen file one at a time, a read failure on the way said as the page says it. */
export function readingPieces(file: File, pieces: AsyncIterable<string>): AsyncIterable<string> {
  return {
    async *[Symbol.asyncIterator]() {
      try {
        yield* pieces;
      } catch (error) {
        throw chosenFileFailure(file, error);
      }
    },
  };
}
