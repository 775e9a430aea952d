#!/usr/bin/env bash
# Dashboard benchmark of the console, side by side with a peer in the same run:
#  - CPU: the share of one core that the console and all its helper processes (WebEngine's renderers,
#    GPU and utility processes) take while the live dashboard shows, with the server writing a statistics
#    record every second and the console reading it every second; the peer is `top -b -d 1` over the
#    same seconds. CPU time comes from /proc/PID/stat of every process of the tree, so other load on the
#    machine changes it less than a wall-clock reading would.
#  - Memory: the PSS (proportional set size, /proc/PID/smaps_rollup) summed over the same processes after
#    every page has been visited: dashboard, LOG, ANALYSIS, CONSOLE, FAC, and the dashboard again.
# Results are for comparison between builds, not pass/fail.
#  - With --away the windows are taken with the LOG page shown instead: the console left on another page.
#   bench/dashboard.sh [--build DIR] [--seconds N] [--windows N] [--settle SECONDS] [--away]
# It starts the simulator on the server's own ports (holding /tmp/qc-fixed-ports.lock) and a private Xvfb,
# which has no GPU: WebEngine and Qt draw in software there. Run it inside `unshare -n` when other programs
# may use those ports. Needs Xvfb, xdotool and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build SECONDS_PER_WINDOW=30 WINDOWS=3 SETTLE=15 AWAY=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD=$2; shift 2;;
    --seconds) SECONDS_PER_WINDOW=$2; shift 2;;
    --windows) WINDOWS=$2; shift 2;;
    --settle) SETTLE=$2; shift 2;;
    --away) AWAY=1; shift;;
    *) echo "unknown option $1"; exit 2;;
  esac
done
APP=$BUILD/quorvel-console SIM=$BUILD/fms-sim
[ -x "$APP" ] && [ -x "$SIM" ] || { echo "build first: $APP and $SIM are needed"; exit 2; }
for t in Xvfb xdotool top python3; do command -v $t >/dev/null || { echo "missing $t"; exit 2; }; done

. "$(dirname "$0")/common.sh"
bench_begin dashboard
bench_display "${BENCH_DISPLAY:-200}"
export QTWEBENGINE_DISABLE_SANDBOX=1
bench_sim --user admin --password bench-pw --interval 1

# What a process of the tree is: the console itself or one of WebEngine's process types.
role() {
  local t
  t=$(tr '\0' '\n' </proc/"$1"/cmdline 2>/dev/null | sed -n 's/^--type=//p' | head -1)
  # Processes forked from the zygote keep its command line.
  if [ "$t" = zygote ] && [ "$(role "$(sed 's/^.*) //' /proc/"$1"/stat 2>/dev/null | awk '{print $2}')")" = zygote ]; then t=renderer; fi
  echo "${t:-console}"
}
# User plus system CPU time of one process, in clock ticks (fields 14 and 15 after the command name).
ticks() { sed 's/^.*) //' /proc/"$1"/stat 2>/dev/null | awk '{print $12 + $13}' || echo 0; }
tree_ticks() {
  local sum=0 t
  for p in $(tree "$1"); do t=$(ticks "$p"); sum=$(( sum + ${t:-0} )); done
  echo "$sum"
}
# Ticks per role, one "role ticks" line each.
role_ticks() {
  for p in $(tree "$1"); do echo "$(role "$p") $(ticks "$p")"; done | awk '{s[$1] += $2} END {for (r in s) print r, s[r]}'
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
HZ=$(getconf CLK_TCK)

bench_console_login admin bench-pw
# The charts fill two seconds after their seven pages have loaded; then the live refresh runs alone.
sleep "$SETTLE"
if [ -n "$AWAY" ]; then at 36 93; sleep 3; fi

shares=() peers=()
for w in $(seq "$WINDOWS"); do
  top -b -d 1 >/dev/null & TOP_PID=$!
  sleep 1
  a0=$(tree_ticks "$APP_PID") p0=$(ticks "$TOP_PID") r0=$(role_ticks "$APP_PID") t0=$(now_ms)
  sleep "$SECONDS_PER_WINDOW"
  a1=$(tree_ticks "$APP_PID") p1=$(ticks "$TOP_PID") r1=$(role_ticks "$APP_PID") t1=$(now_ms)
  kill "$TOP_PID"; wait "$TOP_PID" 2>/dev/null || true
  ms=$(( t1 - t0 ))
  share=$(awk -v t=$(( a1 - a0 )) -v hz="$HZ" -v ms="$ms" 'BEGIN {printf "%.2f", 100 * t / hz / (ms / 1000)}')
  peer=$(awk -v t=$(( p1 - p0 )) -v hz="$HZ" -v ms="$ms" 'BEGIN {printf "%.2f", 100 * t / hz / (ms / 1000)}')
  shares+=("$share") peers+=("$peer")
  echo "window $w: console tree ${share} % of one core, top -b -d 1 ${peer} % (${ms} ms)"
  join <(echo "$r0" | sort) <(echo "$r1" | sort) | while read -r r b e; do
    awk -v r="$r" -v t=$(( e - b )) -v hz="$HZ" -v ms="$ms" 'BEGIN {printf "  %-16s %6.2f %%\n", r, 100 * t / hz / (ms / 1000)}'
  done
done
median() { printf "%s\n" "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
share=$(median "${shares[@]}") peer=$(median "${peers[@]}")
echo "dashboard_cpu_percent_median=$share top_cpu_percent_median=$peer ratio=$(awk -v a="$share" -v b="$peer" 'BEGIN {if (b > 0) printf "%.1f", a / b; else print "inf"}')"

# Every page once, then the dashboard again; each page is left time to load and draw.
for y in 93 149 217 273 25; do at 36 "$y"; sleep 6; done
sleep 5
total=0
echo "processes of the console after every page:"
for p in $(tree "$APP_PID"); do
  pss=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
  [ -n "$pss" ] || pss=0
  printf "  %7d  %7d kB  %s\n" "$p" "$pss" "$(role "$p")"
  total=$(( total + pss ))
done
echo "pss_after_every_page_kb=$total ($(( total / 1024 )) MB)"
# PSS divides a shared library's pages among every process on the machine that maps them, so other
# programs using the same libraries (another WebEngine program, parallel tests) make the figure above
# smaller. The tree's distinct resident pages are its PSS as if it ran alone.
alone=$(python3 - "$(tree "$APP_PID")" <<'PY'
import struct, sys
pages = set()
for pid in sys.argv[1].split():
    try:
        ranges, current = [], None
        for line in open(f"/proc/{pid}/smaps"):
            field = line.split()
            if not field[0].endswith(":") and "-" in field[0]:
                start, end = (int(x, 16) for x in field[0].split("-"))
                current = [start, end, 0]
                ranges.append(current)
            elif field[0] == "Rss:" and current:
                current[2] = int(field[1])
        with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            for start, end, rss in ranges:
                if rss == 0:
                    continue
                pagemap.seek(start // 4096 * 8)
                for (entry,) in struct.iter_unpack("<Q", pagemap.read((end - start) // 4096 * 8)):
                    if entry >> 63:
                        pages.add(entry & ((1 << 55) - 1))
    except OSError:
        pass
# Without the right to read page frames every frame reads as 0.
print(len(pages) * 4 if pages - {0} else "")
PY
)
if [ -n "$alone" ]; then
  echo "pss_alone_after_every_page_kb=$alone ($(( alone / 1024 )) MB)"
else
  echo "pss_alone_after_every_page_kb: not measured (reading page frames needs root)"
fi
