// The files on their way into the asset libraries: each one's name and how much of it has been read and
// handed on to be sent, for the library and the upload node that started it to show while a large video
// takes its time. The same file (name, size, modification time) is never filed twice into the same
// project and kind at once: choosing it again while it is on its way starts nothing.

import { useMemo, useSyncExternalStore } from "react";
import type { LongText } from "../../api/page-api";

export interface Upload {
  id: string;
  projectId: string;
  /** The library kind the file is filed under. */
  type: string;
  fileName: string;
  /** What started it: "library", or the id of the node it was chosen in. */
  owner: string;
  /** Characters of the file's text handed on to be sent, of `total` (0 until sending begins). */
  sent: number;
  total: number;
}

/** One upload under way: its progress reported, then ended however it went. */
export interface UploadTicket {
  readonly id: string;
  progress: (sent: number, total: number) => void;
  end: () => void;
}

const sameFile = (file: File) => `${file.name}\u0000${file.size}\u0000${file.lastModified}`;

export class Uploads {
  private list: readonly Upload[] = [];
  private readonly files = new Map<string, string>();
  private readonly listeners = new Set<() => void>();
  private next = 0;

  readonly snapshot = (): readonly Upload[] => this.list;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Starts showing the upload of `file`; null when the same file is on its way into this project and kind already. */
  begin(projectId: string, type: string, file: File, owner: string): UploadTicket | null {
    const key = `${projectId}\u0000${type}\u0000${sameFile(file)}`;
    if (this.files.has(key)) return null;
    const id = `upload-${++this.next}`;
    this.files.set(key, id);
    this.change([...this.list, { id, projectId, type, fileName: file.name, owner, sent: 0, total: 0 }]);
    let ended = false;
    return {
      id,
      progress: (sent, total) => {
        if (!ended) this.change(this.list.map((upload) => (upload.id === id ? { ...upload, sent, total } : upload)));
      },
      end: () => {
        if (ended) return;
        ended = true;
        this.files.delete(key);
        this.change(this.list.filter((upload) => upload.id !== id));
      },
    };
  }

  private change(list: readonly Upload[]): void {
    this.list = list;
    for (const listener of this.listeners) listener();
  }
}

/** The uploads of this page. */
export const uploads = new Uploads();

/** The uploads under way into `projectId`, or those one owner started; kept up to date. */
export function useUploads(where: { projectId?: string; owner?: string }): Upload[] {
  const list = useSyncExternalStore(uploads.subscribe, uploads.snapshot);
  const { projectId, owner } = where;
  return useMemo(
    () => list.filter((upload) => (projectId === undefined || upload.projectId === projectId) && (owner === undefined || upload.owner === owner)),
    [list, projectId, owner],
  );
}

/** Whole percent of an upload handed on; 0 before its size is known. */
export function percentOf(upload: Pick<Upload, "sent" | "total">): number {
  return upload.total > 0 ? Math.min(100, Math.floor((upload.sent * 100) / upload.total)) : 0;
}

/** `text`, each piece counted as it is taken to be sent: `onSent` hears the characters taken so far. */
export function countedPieces(text: LongText, onSent: (sent: number, total: number) => void): LongText {
  return {
    length: text.length,
    pieces: {
      async *[Symbol.asyncIterator]() {
        let sent = 0;
        onSent(0, text.length);
        for await (const piece of text.pieces) {
          yield piece;
          sent += piece.length;
          onSent(sent, text.length);
        }
      },
    },
  };
}
