#!/usr/bin/env bash
# Cached translations through the command bridge beside a bare SQLite point
# read of the same keys, and the cache cleanup of 100,001 entries.
#
# usage: bench/translate/run.sh [BUILD_DIR]
# BUILD_DIR (default build-bench) is configured as a Release build when it does
# not exist yet; timing an unoptimised build would say nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/../release_build.sh"
build="${1:-$root/build-bench}"

release_build "$build" -DMIREL_BUILD_WEB=OFF
cmake --build "$build" --target bench_translate >/dev/null
"$build/bench/bench_translate"
