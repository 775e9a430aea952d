#!/usr/bin/env bash
# ANALYSIS benchmark of the console, side by side with another build in the same run: the time from the click
# on ANALYSIS to the chart's last change on screen, with a year of statistics in Stats.log (a record every
# 30 s: 1,051,200 records, of which the chart shows the newest 10,000).
#  - The simulator's Stats.log is written beforehand: values that wander as a busy server's do, ending now.
#  - Each console runs on a display of its own and is logged in once. A visit is: LOG, a pause, then a click
#    on ANALYSIS; build/bench/qc-last-change makes the click and watches the chart's area of the window until
#    it shows more than one colour (the page without its chart is all background) and has then stayed the
#    same for 3 s (--quiet). The time printed is from the click to the area's last change.
#  - With --build DIR a console of that build runs beside this one, and the visits alternate between the
#    two (which one goes first alternates too), so both meet the same load on the machine.
#  - The first visit of each console (its web view's first page) is printed apart and left out of the medians.
#  - With --shots DIR each console's window is saved as DIR/this.png (and DIR/peer.png) after its last visit,
#    to compare the charts (needs ImageMagick's import).
# Results are for comparison between builds, not pass/fail.
#   bench/analysis.sh [--build DIR] [--runs N] [--settle SECONDS] [--pause SECONDS] [--quiet SECONDS]
#                     [--shots DIR]
# It starts the simulator on the server's own ports (holding /tmp/qc-fixed-ports.lock) and private Xvfb
# displays, which have no GPU: WebEngine and Qt draw in software there. Run it inside `unshare -n` when other
# programs may use those ports. Needs Xvfb, xdotool, python3 and this build's bench/qc-last-change.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build PEER="" RUNS=7 SETTLE=15 PAUSE=3 QUIET=3 SHOTS=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) PEER=$2; shift 2;;
    --runs) RUNS=$2; shift 2;;
    --settle) SETTLE=$2; shift 2;;
    --pause) PAUSE=$2; shift 2;;
    --quiet) QUIET=$2; shift 2;;
    --shots) SHOTS=$2; shift 2;;
    *) echo "unknown option $1"; exit 2;;
  esac
done
SIM=$BUILD/fms-sim PROBE=$BUILD/bench/qc-last-change
for app in "$BUILD/quorvel-console" ${PEER:+"$PEER/quorvel-console"} "$SIM" "$PROBE"; do
  [ -x "$app" ] || { echo "build first: $app is needed"; exit 2; }
done
for t in Xvfb xdotool python3 ${SHOTS:+import}; do command -v $t >/dev/null || { echo "missing $t"; exit 2; }; done

. "$(dirname "$0")/common.sh"
bench_begin analysis
export QTWEBENGINE_DISABLE_SANDBOX=1

# A year of records ending now, in the simulator's own line format; the simulator keeps a Stats.log it finds.
LOGS="$TMP/sim/FileMaker Server/Logs"
mkdir -p "$LOGS"
echo "writing a year of Stats.log..."
python3 - "$LOGS/Stats.log" <<'PY'
import random, sys, time
random.seed(2024)
step = 30
count = 365 * 86400 // step
start = int(time.time()) // step * step - (count - 1) * step
header = ("Timestamp\tNetwork KB/sec In\tNetwork KB/sec Out\tDisk KB/sec Read\tDisk KB/sec Written\tCache Hit %\t"
          "Cache Unsaved %\tPro Clients\tOpen Databases\tODBC/JDBC Clients\tWebDirect Clients\tCustom Web Clients\t"
          "Remote Calls/sec\tRemote Calls In Progress\tElapsed Time/call\tWait Time/call\tI/O Time/call\tGo Clients\n")
# Wandering columns: (position, low, high, step); the others are small client counts.
walks = [(1, 0, 900, 60), (2, 0, 2500, 150), (3, 0, 800, 40), (4, 0, 400, 20), (5, 90, 100, 1.5), (6, 0, 5, 0.5),
         (12, 0, 400, 20), (13, 0, 12, 1.5), (14, 50, 20000, 400), (15, 0, 3000, 60), (16, 0, 5000, 80)]
value = {p: (lo + hi) / 2 for p, lo, hi, _ in walks}
with open(sys.argv[1], "w") as out:
    out.write(header)
    lines = []
    for n in range(count):
        t = start + n * step
        tm = time.localtime(t)
        offset = tm.tm_gmtoff
        sign = "-" if offset < 0 else "+"
        offset = abs(offset)
        f = [time.strftime("%Y-%m-%d %H:%M:%S", tm) + ".000 %s%02d%02d" % (sign, offset // 3600, offset % 3600 // 60)]
        for p, lo, hi, st in walks:
            v = value[p] + (random.random() * 2 - 1) * st
            v += ((lo + hi) / 2 - v) * 0.05
            value[p] = min(hi, max(lo, v))
        row = [0] * 18
        for p, _, _, _ in walks:
            row[p] = round(value[p])
        row[7], row[8] = random.randrange(4, 8), 5
        row[9], row[10], row[11], row[17] = random.randrange(3), random.randrange(4), random.randrange(2), random.randrange(3)
        f += [str(v) for v in row[1:]]
        lines.append("\t".join(f))
        if len(lines) == 10000:
            out.write("\n".join(lines) + "\n")
            lines = []
    if lines:
        out.write("\n".join(lines) + "\n")
PY
echo "Stats.log: $(wc -l <"$LOGS/Stats.log") lines, $(( $(stat -c %s "$LOGS/Stats.log") / 1048576 )) MB"
# A long interval: no record is added, so no roll-over of the big log while the run lasts.
bench_sim --user admin --password bench-pw --interval 86400

# One console per side, each on a display of its own: NAME, DISPLAY, window, design-area top.
sides=(this)
[ -n "$PEER" ] && sides+=(peer)
declare -A APPS DISPLAYS WINDOWS TOPS
APPS[this]=$BUILD/quorvel-console
[ -n "$PEER" ] && APPS[peer]=$PEER/quorvel-console
base=200
for s in "${sides[@]}"; do
  bench_display "$base"
  base=$(( base + 60 ))
  APP=${APPS[$s]}
  bench_console_login admin bench-pw "-$s"
  DISPLAYS[$s]=$DISPLAY WINDOWS[$s]=$W TOPS[$s]=$TOP
done
# The dashboards fill after login; then the consoles have nothing left to do.
sleep "$SETTLE"

# The chart's area of the analysis page: the HTML viewer at 20, 20 of the page panel (73, 0), 1017 x 428.
visit() {  # visit SIDE: prints the probe's line
  local s=$1
  export DISPLAY=${DISPLAYS[$s]}
  W=${WINDOWS[$s]} TOP=${TOPS[$s]}
  at 36 93
  sleep "$PAUSE"
  "$PROBE" "$W" 36 $(( 149 + TOP )) 93 $(( 20 + TOP )) 1017 428 $(( QUIET * 1000 )) 60000
}
declare -A TIMES
for run in $(seq 0 "$RUNS"); do
  order=("${sides[@]}")
  [ $(( run % 2 )) -eq 1 ] && [ ${#sides[@]} -eq 2 ] && order=(peer this)
  for s in "${order[@]}"; do
    line=$(visit "$s") || { echo "run $run, $s: the chart never settled ($line)"; tail -20 "$TMP/app-$s.log"; exit 1; }
    ms=$(echo "$line" | sed -n 's/^last_change_ms=\([0-9]*\).*/\1/p')
    if [ "$run" -eq 0 ]; then
      echo "first visit, $s: click to chart ${ms} ms ($line)"
    else
      echo "run $run, $s: click to chart ${ms} ms ($line)"
      TIMES[$s]="${TIMES[$s]:-} $ms"
    fi
  done
done
if [ -n "$SHOTS" ]; then
  mkdir -p "$SHOTS"
  for s in "${sides[@]}"; do DISPLAY=${DISPLAYS[$s]} import -window "${WINDOWS[$s]}" "$SHOTS/$s.png"; done
fi
median() { printf "%s\n" "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
this=$(median ${TIMES[this]})
echo "analysis_click_to_chart_ms_median=$this (this build, $BUILD:${TIMES[this]})"
if [ -n "$PEER" ]; then
  peer=$(median ${TIMES[peer]})
  echo "peer_click_to_chart_ms_median=$peer ($PEER:${TIMES[peer]})"
  echo "ratio=$(awk -v a="$this" -v b="$peer" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "inf"}') (this build / peer)"
fi
