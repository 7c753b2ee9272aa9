// A name edited in place: Enter or leaving the field keeps the new name (trimmed, when it is not empty
// and differs), Escape drops it. Either way the field is done.

export function RenameField({
  name,
  label,
  className,
  onRename,
  onDone,
}: {
  name: string;
  label: string;
  className: string;
  onRename: (name: string) => void;
  onDone: () => void;
}) {
  return (
    <input
      className={className}
      aria-label={label}
      autoFocus
      defaultValue={name}
      onKeyDown={(event) => {
        if (event.key === "Enter") event.currentTarget.blur();
        if (event.key === "Escape") onDone();
      }}
      onBlur={(event) => {
        const typed = event.target.value.trim();
        onDone();
        if (typed && typed !== name) onRename(typed);
      }}
    />
  );
}
