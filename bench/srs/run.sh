#!/usr/bin/env bash
# FSRS scheduling of 1,000,000 reviews in the core beside ts-fsrs 4.7.1 in Node
# doing the same formulas on the same workload (workload.md), in one run; then
# today's review queue over 100,000 cards against its 100 ms target.
# Prints reviews/s for both and their ratio, and both runs' totals, which
# agree closely but not exactly: the library rounds to 8 decimals, which now
# and then moves an interval across a rounding boundary.
#
# usage: bench/srs/run.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build-bench) is configured as a Release build when it does
# not exist yet; timing an unoptimised build would say nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/../release_build.sh"
build="${1:-$root/build-bench}"
runs="${2:-3}"

release_build "$build" -DMIREL_BUILD_WEB=OFF
cmake --build "$build" --target bench_srs >/dev/null
if [ ! -d "$root/core/srs/tools/node_modules/ts-fsrs" ]; then
  (cd "$root/core/srs/tools" && npm ci --silent)
fi

cpp="$("$build/bench/bench_srs" "$runs")"
node="$(node "$here/ts-fsrs.mjs" "$runs")"
echo "$cpp"
echo "$node"
echo
printf '%s\n%s\n' "$cpp" "$node" | awk '
  $1 == "RESULT" { rate[$2] = $3; stab[$2] = $4; days[$2] = $5 }
  END {
    printf "%-6s %14s %20s %14s\n", "", "reviews/s", "stability total", "days total"
    printf "%-6s %14.0f %20.3f %14d\n", "core", rate["cpp"], stab["cpp"], days["cpp"]
    printf "%-6s %14.0f %20.3f %14d\n", "node", rate["node"], stab["node"], days["node"]
    printf "core/node throughput: %.1fx (target: at least 10x)\n", rate["cpp"] / rate["node"]
    # The queue has no peer to compare with: its time against the 100 ms target.
    printf "queue of 100,000 cards: %.2f ms in memory (%.1f%% of the 100 ms target), %.1f ms read from the card database\n", rate["queue"], rate["queue"], rate["queue-store"]
  }'
