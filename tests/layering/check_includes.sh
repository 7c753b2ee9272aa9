#!/usr/bin/env bash
# Keeps the source floors in order: core → platform → framework → subsystems → lib. A file may include
# its own floor and the floors below it, never one above.
set -euo pipefail
src="${1:?usage: check_includes.sh <src folder>}"
cd "$src"
grep -rH --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . | awk '
  function floor_of(folder) {
    if (folder == "core") return 0
    if (folder == "platform") return 1
    if (folder == "framework") return 2
    if (folder ~ /^(relay|ai|commands|director|director_service|jimeng|phone_pilot|sidecar|voice_service)$/) return 3
    if (folder ~ /^(lib|context|lib\.h)$/) return 4
    return -1
  }
  {
    colon = index($0, ":")
    file = substr($0, 3, colon - 3)
    split($0, quoted, "\"")
    included = quoted[2]
    folder = (file ~ /\//) ? substr(file, 1, index(file, "/") - 1) : "lib"
    own = floor_of(folder)
    if (own < 0) { print file ": folder \"" folder "\" has no floor; add it to check_includes.sh"; bad = 1; next }
    target = (included ~ /\//) ? substr(included, 1, index(included, "/") - 1) : included
    floor = floor_of(target)
    if (floor < 0 || floor > own) { print file " includes \"" included "\", a floor above its own"; bad = 1 }
  }
  END { exit bad }'
