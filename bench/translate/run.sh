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
build="${1:-$root/build-bench}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREL_BUILD_WEB=OFF \
    -DMIREL_BUILD_DESKTOP=OFF -DMIREL_BUILD_TESTS=OFF >/dev/null
fi
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
  echo "warning: $build is not a Release build; the numbers will be low" >&2
fi
cmake --build "$build" --target bench_translate >/dev/null
"$build/bench/bench_translate"
