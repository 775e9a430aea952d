#!/usr/bin/env bash
# Idle cost of the console, per thread, after a sequence of pages: what the console's threads (and its
# renderers') take while it sits on the last page of the sequence with nothing to do. By default: log in,
# STATS 15 s, CONSOLE 6 s, STATS 6 s, then LOG, where the windows are taken; --pages gives another
# sequence (e.g. without CONSOLE, the reference).
#  - CPU: the time on a CPU of every thread of the console's process tree (/proc/PID/task/TID/schedstat, in
#    nanoseconds: clock ticks are too coarse for threads that run a fraction of a millisecond at a time),
#    summed per process role and thread name, as a share of one core.
#  - Wake-ups: the voluntary context switches of the same threads per second (/proc/.../status), which
#    counts a thread woken for a frame whatever the machine's load makes each wake-up cost.
# Results are for comparison between builds, not pass/fail.
#   bench/idle-pages.sh [--build DIR] [--pages "STATS:15 CONSOLE:6 STATS:6 LOG"] [--seconds N]
#                       [--windows N] [--settle SECONDS] [--top N]
# Pages: STATS, LOG, ANALYSIS, CONSOLE, FAC, each optionally with the seconds it stays (the last one's
# time is the settle time before the windows). It starts the simulator on the server's own ports and a
# private Xvfb; run it inside `unshare -n` (BENCH_OWN_NETWORK=1 then skips the ports' lock):
#   unshare -n bash -c 'ip link set lo up && BENCH_OWN_NETWORK=1 bench/idle-pages.sh'
# Needs Xvfb, xdotool and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build PAGES="STATS:15 CONSOLE:6 STATS:6 LOG" SECONDS_PER_WINDOW=20 WINDOWS=3 SETTLE=10 TOPN=8
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD=$2; shift 2;;
    --pages) PAGES=$2; shift 2;;
    --seconds) SECONDS_PER_WINDOW=$2; shift 2;;
    --windows) WINDOWS=$2; shift 2;;
    --settle) SETTLE=$2; shift 2;;
    --top) TOPN=$2; shift 2;;
    *) echo "unknown option $1"; exit 2;;
  esac
done
APP=$BUILD/quorvel-console SIM=$BUILD/fms-sim
[ -x "$APP" ] && [ -x "$SIM" ] || { echo "build first: $APP and $SIM are needed"; exit 2; }
for t in Xvfb xdotool python3; do command -v $t >/dev/null || { echo "missing $t"; exit 2; }; done

. "$(dirname "$0")/common.sh"
bench_begin idle-pages
bench_display "${BENCH_DISPLAY:-300}"
export QTWEBENGINE_DISABLE_SANDBOX=1
bench_sim --user admin --password bench-pw

bench_console_login admin bench-pw
sleep 5
# The sidebar's buttons, by their centres.
for step in $PAGES; do
  page=${step%%:*} stay=${step#*:}
  [ "$stay" = "$step" ] && stay=$SETTLE
  case "$page" in
    STATS) y=25;; LOG) y=93;; ANALYSIS) y=149;; CONSOLE) y=217;; FAC) y=273;;
    *) echo "unknown page $page"; exit 2;;
  esac
  echo "page $page, ${stay} s"
  at 36 "$y"
  sleep "$stay"
done

# One line per thread of the tree: "pid:tid role thread-name nanoseconds-on-cpu voluntary-switches".
snapshot() {
  python3 - "$(tree "$APP_PID")" <<'PY'
import os, sys
def role(pid):
    try:
        args = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
    except OSError:
        return "gone"
    kinds = [a[7:].decode() for a in args if a.startswith(b"--type=")]
    kind = kinds[0] if kinds else "console"
    # Processes forked from the zygote keep its command line.
    if kind == "zygote":
        try:
            parent = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1]
            if role(parent) == "zygote":
                kind = "renderer"
        except OSError:
            pass
    return kind
for pid in sys.argv[1].split():
    r = role(pid)
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        continue
    for tid in tids:
        try:
            name = open(f"/proc/{pid}/task/{tid}/comm").read().strip().replace(" ", "_")
            ns = int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0])
            status = open(f"/proc/{pid}/task/{tid}/status").read()
        except OSError:
            continue
        switches = next(int(l.split()[1]) for l in status.splitlines() if l.startswith("voluntary_ctxt_switches"))
        print(f"{pid}:{tid} {r} {name} {ns} {switches}")
PY
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

totals=() consoles=() vizs=() wakes=()
for w in $(seq "$WINDOWS"); do
  s0=$(snapshot) t0=$(now_ms)
  sleep "$SECONDS_PER_WINDOW"
  s1=$(snapshot) t1=$(now_ms)
  if ! kill -0 "$APP_PID" 2>/dev/null || [ -z "$s0" ] || [ -z "$s1" ]; then
    echo "the console ended during window $w"; tail -20 "$TMP/app.log"; exit 1
  fi
  ms=$(( t1 - t0 ))
  # Threads present at both ends, summed per role and name.
  out=$(join <(echo "$s0" | sort) <(echo "$s1" | sort) | awk -v ms="$ms" '
    # Joined: key, then role, name, nanoseconds, switches at the start and the same at the end.
    {k = $2 " " $3; cpu[k] += $8 - $4; wake[k] += $9 - $5; byrole[$2] += $8 - $4; all += $8 - $4}
    END {
      f = 100 / (ms * 1e6)
      printf "total %.2f\n", all * f
      for (r in byrole) printf "role %s %.2f\n", r, byrole[r] * f
      for (k in cpu) printf "thread %s %.2f %.1f\n", k, cpu[k] * f, wake[k] / (ms / 1000)
    }')
  total=$(echo "$out" | awk '$1 == "total" {print $2}')
  console=$(echo "$out" | awk '$1 == "role" && $2 == "console" {print $3}')
  viz=$(echo "$out" | awk '$1 == "thread" && $2 == "console" && $3 ~ /^VizCompositor/ {s += $4} END {printf "%.2f", s}')
  wake=$(echo "$out" | awk '$1 == "thread" && $2 == "console" && $3 ~ /^VizCompositor/ {s += $5} END {printf "%.1f", s}')
  totals+=("$total") consoles+=("${console:-0}") vizs+=("$viz") wakes+=("$wake")
  echo "window $w (${ms} ms): console tree ${total} % of one core"
  echo "$out" | awk '$1 == "role" {printf "  %-16s %6.2f %%\n", $2, $3}'
  echo "  busiest threads (role, name, % of one core, wake-ups/s):"
  echo "$out" | awk '$1 == "thread"' | sort -k4,4gr -k5,5gr | head -"$TOPN" |
    awk '{printf "    %-10s %-24s %6.2f %%  %6.1f/s\n", $2, $3, $4, $5}'
done
median() { printf "%s\n" "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "pages: $PAGES"
echo "idle_tree_percent_median=$(median "${totals[@]}") idle_console_process_percent_median=$(median "${consoles[@]}") viz_compositor_percent_median=$(median "${vizs[@]}") viz_compositor_wakeups_per_s_median=$(median "${wakes[@]}")"
