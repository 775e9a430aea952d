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

# bench_console_login NAME PASSWORD [TAG]: the console $APP (pid $APP_PID, window $W) started on $DISPLAY and
# logged in; at X Y clicks a point of the 1130 x 700 design area. A TAG gives the console a preferences
# folder and a log ($TMP/appTAG.log) of its own, for runs with more than one console.
bench_console_login() {
  XDG_DATA_HOME="$TMP/xdg${3:-}" "$APP" >"$TMP/app${3:-}.log" 2>&1 & APP_PID=$!
  PIDS+=($APP_PID)
  W=""
  for _ in $(seq 300); do
    W=$(xdotool search --onlyvisible --pid "$APP_PID" --name '^Quorvel Console$' 2>/dev/null | head -1 || true)
    [ -n "$W" ] && break
    sleep 0.1
  done
  [ -n "$W" ] || { echo "the window never showed"; tail -20 "$TMP/app${3:-}.log"; exit 1; }
  sleep 3
  # The design area starts below the menu bar when the window shows one.
  TOP=$(( $(xdotool getwindowgeometry --shell "$W" | sed -n 's/^HEIGHT=//p') - 700 ))
  [ "$TOP" -gt 0 ] || TOP=0
  at 619 405; xdotool key ctrl+a BackSpace; xdotool type --delay 15 -- "$1"
  at 619 457; xdotool type --delay 15 -- "$2"; xdotool key Return
}
at() { xdotool mousemove --window "$W" "$1" $(( $2 + TOP )) click 1; sleep 0.4; }

# The process and every process it started (WebEngine runs its helpers as children and grandchildren).
tree() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
