# Sourced by scripts/test and scripts/sanitize: runs the steps of a run as named stages and keeps the time
# of each, so a run ends with one table of them. The outermost script prints it. Also how many tests run at once.
if [ -z "${QC_STAGE_TIMES:-}" ]; then
  QC_STAGE_TIMES=$(mktemp)
  export QC_STAGE_TIMES
  qc_stage_owner=1
fi

# stage NAME COMMAND...: runs the command, prints and keeps its time; returns its status.
stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  echo "==== stage: $name"
  "$@" || rc=$?
  local line
  line=$(printf '%-14s %6d s' "$name" "$((SECONDS - start))")
  [ "$rc" -eq 0 ] || line="$line  (failed: $rc)"
  echo "==== $line"
  echo "$line" >>"$QC_STAGE_TIMES"
  return "$rc"
}

# Prints the table once, from the script that started it.
stage_summary() {
  [ -n "${qc_stage_owner:-}" ] || return 0
  echo "==== stage times"
  cat "$QC_STAGE_TIMES"
  rm -f "$QC_STAGE_TIMES"
}

# How many tests run at once: two per CPU this run may use, at most 6. A test mostly waits (for the server,
# the window, the X server), so one per CPU left them idle much of the time.
test_jobs() {
  local jobs=$(($(nproc) * 2))
  [ "$jobs" -gt 6 ] && jobs=6
  echo "$jobs"
}
