// Local paths as the pages pass them on.

/**
 * A path with its backslashes turned into "/" when it comes in Windows form ("C:\…", "\\server\…"), where
 * they separate folders. Any other path keeps them: on this platform a backslash is part of a name, and a
 * path the back end gave ("/home/ann/my\projects/…") names its file only as written.
 */
export function windowsFormSlashed(path: string): string {
  return /^([a-zA-Z]:[\\/]|\\\\)/.test(path) ? path.replace(/\\/g, "/") : path;
}
