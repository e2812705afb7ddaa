#!/usr/bin/env bash
# Section loaded → words painted, 100 KB chapters in en/ja/zh, through the
# loopback bridge beside the same job in page JavaScript (Intl.Segmenter).
#
# usage: bench/word-layer/run.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build-bench-web) is configured as a Release build with
# the interface when it does not exist yet.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/../release_build.sh"
build="${1:-$root/build-bench-web}"
runs="${2:-5}"

release_build "$build"
cmake --build "$build" --target mirel-cli >/dev/null
node "$here/bench.mjs" "$build/cli/mirel-cli" "$runs"
