# Sourced by the bench scripts: a private temporary folder cleaned at exit, a private X display, the
# simulator on the server's fixed ports, and the process tree of the console.

# bench_begin NAME: the temporary folder $TMP and the list $PIDS of processes killed at exit.
bench_begin() {
  TMP=$(mktemp -d "/tmp/qc-bench-$1.XXXXXX")
  PIDS=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$TMP"
}

# bench_display FIRST: a private Xvfb on a display number from FIRST on.
bench_display() {
  command -v Xvfb >/dev/null || { echo "missing Xvfb"; exit 2; }
  local d=$(( $1 + RANDOM % 50 ))
  Xvfb ":$d" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & PIDS+=($!)
  export DISPLAY=":$d"
  sleep 1
}

# bench_sim [ARGUMENTS...]: the simulator under $TMP/sim, once it is ready. It takes the server's fixed
# ports, so it first waits for other users of them to finish, unless BENCH_OWN_NETWORK says the run has a
# network namespace of its own.
bench_sim() {
  if [ -z "${BENCH_OWN_NETWORK:-}" ]; then
    exec 9>/tmp/qc-fixed-ports.lock
    flock 9
  fi
  mkdir -p "$TMP/sim"
  "$SIM" --root "$TMP/sim" "$@" >"$TMP/sim.log" 2>&1 & PIDS+=($!)
  for _ in $(seq 100); do grep -q "fms-sim ready" "$TMP/sim.log" && break; sleep 0.1; done
  grep -q "fms-sim ready" "$TMP/sim.log" || { echo "the simulator did not start"; cat "$TMP/sim.log"; exit 1; }
}

# The process and every process it started (WebEngine runs its helpers as children and grandchildren).
tree() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
