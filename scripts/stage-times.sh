# Sourced by scripts/test: `stage NAME command...` runs a stage and notes how long it took; a failing stage
# still gets its line before the script ends with its status. `stage_report FILE` prints the table and keeps
# it in FILE.
stage_lines=()
stage_start_all=$(date +%s)

stage_print() {
  local total=$(($(date +%s) - stage_start_all))
  printf '\nStage times (%s cores):\n' "$(nproc)"
  printf '  %s\n' "${stage_lines[@]}"
  printf '  %-10s %5d s  (%d min %02d s)\n' total "$total" $((total / 60)) $((total % 60))
}

stage() {
  local name="$1" begin status=0
  shift
  begin=$(date +%s)
  "$@" || status=$?
  stage_lines+=("$(printf '%-10s %5d s' "$name" $(($(date +%s) - begin)))")
  if ((status != 0)); then
    stage_lines+=("$(printf '%-10s failed with status %d' "$name" "$status")")
    stage_print >&2
    exit "$status"
  fi
}

stage_report() {
  stage_print | tee "$1"
}
