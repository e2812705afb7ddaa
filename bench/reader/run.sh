#!/usr/bin/env bash
# The reader in Chromium over the loopback mode: route to first rendered page
# for a ~5 MB EPUB and a 300-page PDF, page-turn time, and the JS heap after
# 1,000 pages against after 10.
#
# usage: bench/reader/run.sh [BUILD_DIR] [RUNS]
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
