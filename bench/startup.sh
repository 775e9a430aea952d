#!/usr/bin/env bash
# Start-up benchmark of the console: the time from the process's start to the login page on screen (its
# card drawn, as the display shows it), and the memory (PSS, proportional set size) of the console and all
# its helper processes once idle. The time until the main window is mapped is shown beside it.
# Results are for comparison between builds, not pass/fail.
#   bench/startup.sh [--build DIR] [--runs N] [--idle SECONDS]
# It starts the simulator on the server's own ports (holding /tmp/qc-fixed-ports.lock) and, when no
# DISPLAY is set, a private Xvfb. Needs xdotool (and Xvfb without a DISPLAY), and the build's
# bench/qc-wait-pixel.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build RUNS=5 IDLE=5
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD=$2; shift 2;;
    --runs) RUNS=$2; shift 2;;
    --idle) IDLE=$2; shift 2;;
    *) echo "unknown option $1"; exit 2;;
  esac
done
APP=$BUILD/quorvel-console SIM=$BUILD/fms-sim PIXEL=$BUILD/bench/qc-wait-pixel
[ -x "$APP" ] && [ -x "$SIM" ] && [ -x "$PIXEL" ] || { echo "build first: $APP, $SIM and $PIXEL are needed"; exit 2; }
command -v xdotool >/dev/null || { echo "missing xdotool"; exit 2; }

. "$(dirname "$0")/common.sh"
bench_begin startup
[ -n "${DISPLAY:-}" ] || bench_display 150
export QTWEBENGINE_DISABLE_SANDBOX=1
bench_sim

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The login card's header and its colour once drawn. The 1130 x 700 design area sits at the window's bottom
# (below the menu bar when the window shows one): its y 150 is 550 up from the bottom edge.
CARD_X=552 CARD_Y=-550 CARD_COLOUR=25282D

times=() mapped=()
for run in $(seq "$RUNS"); do
  rm -rf "$TMP/xdg"; mkdir -p "$TMP/xdg"
  t0=$(now_ms)
  XDG_DATA_HOME="$TMP/xdg" "$APP" >"$TMP/app.log" 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 3000); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Quorvel Console$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  tm=$(now_ms)
  [ -n "$window" ] || { echo "run $run: the window never showed"; tail -20 "$TMP/app.log"; exit 1; }
  "$PIXEL" "$window" "$CARD_X" "$CARD_Y" "$CARD_COLOUR" 30000 ||
    { echo "run $run: the login page was never drawn"; tail -20 "$TMP/app.log"; exit 1; }
  t1=$(now_ms)
  mapped+=($(( tm - t0 )))
  times+=($(( t1 - t0 )))
  if [ "$run" -lt "$RUNS" ]; then
    kill -TERM "$pid"; wait "$pid" || true
    continue
  fi
  # The last run stays up until idle, then its memory is measured.
  sleep "$IDLE"
  total=0
  echo "processes of the console after ${IDLE} s idle:"
  for p in $(tree "$pid"); do
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    [ -n "$pss" ] || pss=0
    printf "  %7d  %6d kB  %s\n" "$p" "$pss" "$(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null | cut -c1-80)"
    total=$(( total + pss ))
  done
  kill -TERM "$pid"; wait "$pid" || true
done

sorted=($(printf "%s\n" "${times[@]}" | sort -n))
median=${sorted[$(( ${#sorted[@]} / 2 ))]}
msorted=($(printf "%s\n" "${mapped[@]}" | sort -n))
echo "start to window mapped, ms: ${mapped[*]} (median ${msorted[$(( ${#msorted[@]} / 2 ))]})"
echo "start to login page drawn, ms: ${times[*]}"
echo "startup_ms_min=${sorted[0]} startup_ms_median=$median startup_ms_max=${sorted[-1]}"
echo "idle_pss_total_kb=$total ($(( total / 1024 )) MB)"
