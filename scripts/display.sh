# Sourced by scripts/run and build/try-out. need_display NAME COMMAND: when no display can be opened, says
# so (as NAME) and names COMMAND, the same run under a virtual display, then exits 1; otherwise returns.
need_display() {
  local reason=""
  if [ -z "${WAYLAND_DISPLAY:-}" ]; then
    if [ -z "${DISPLAY:-}" ]; then
      reason="no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"
    elif command -v xdpyinfo >/dev/null && ! xdpyinfo >/dev/null 2>&1; then
      reason="cannot open the display $DISPLAY"
    fi
  fi
  [ -n "$reason" ] || return 0
  echo "$1: $reason; the try-out opens a window." >&2
  echo "On a machine without a graphical session run it under a virtual display: $2" >&2
  exit 1
}
