// A file on its way into the asset library: its name, and a bar and percentage that move as it is sent.

import { percentOf, type Upload } from "./uploads";

export function UploadProgress({ upload }: { upload: Upload }) {
  const percent = percentOf(upload);
  return (
    <div
      role="progressbar"
      aria-label={upload.fileName}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      data-upload={upload.fileName}
      data-percent={percent}
      className="text-xs text-stone-300"
    >
      <div className="flex justify-between gap-2">
        <span className="truncate" title={upload.fileName}>
          {upload.fileName}
        </span>
        <span className="shrink-0 tabular-nums">{percent}%</span>
      </div>
      <div className="mt-0.5 h-1.5 w-full overflow-hidden rounded bg-stone-800">
        <div className="h-full bg-accent transition-[width]" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}
