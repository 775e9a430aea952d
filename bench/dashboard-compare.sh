#!/usr/bin/env bash
# Two builds' dashboards side by side: bench/dashboard.sh runs for each at the same time, each in a network
# namespace of its own (both have the server's ports) with its own display, over the same seconds.
# On a shared or virtual machine the host's speed moves single figures by a factor of two or three from one
# minute to the next; two runs over the same seconds meet the same host, so the ratio between them holds
# where single figures do not.
#   bench/dashboard-compare.sh BUILD_A BUILD_B [dashboard.sh options: --windows N --seconds N --settle S]
# Needs root (unshare -n) and what dashboard.sh needs.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 BUILD_A BUILD_B [--windows N] [--seconds N] [--settle S]"; exit 2; }
A=$1 B=$2
shift 2
OUT=$(mktemp -d /tmp/qc-bench-compare.XXXXXX)
trap 'rm -rf "$OUT"' EXIT
side() {  # side BUILD DISPLAY LOG
  BENCH_OWN_NETWORK=1 BENCH_DISPLAY=$2 unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' \
    bench/dashboard.sh --build "$1" "${@:4}" >"$3" 2>&1
}
side "$A" 200 "$OUT/a" "$@" & PA=$!
side "$B" 260 "$OUT/b" "$@" & PB=$!
wait "$PA" || { echo "A failed:"; tail -20 "$OUT/a"; exit 1; }
wait "$PB" || { echo "B failed:"; tail -20 "$OUT/b"; exit 1; }
# "window N: console tree X % of one core, top -b -d 1 Y % (MS ms)"
windows() { sed -n 's/^window \([0-9]*\): console tree \([0-9.]*\) %.* \([0-9.]*\) % (.*/\1 \2 \3/p' "$1"; }
echo "A: $A"
echo "B: $B"
join <(windows "$OUT/a") <(windows "$OUT/b") | awk '
  {printf "window %s: A %6.2f %%  B %6.2f %%  B/A %.2f   (top beside A %.2f %%, beside B %.2f %%)\n", $1, $2, $4, $4 / $2, $3, $5
   a += $2; b += $4; n++}
  END {if (n) printf "mean over %d windows: A %.2f %%  B %.2f %%  B/A %.2f\n", n, a / n, b / n, b / a}'
for s in a b; do
  grep -E '^(pss_after_every_page_kb|pss_alone_after_every_page_kb)' "$OUT/$s" | sed "s/^/$(echo $s | tr ab AB): /"
done
