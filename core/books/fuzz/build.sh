#!/bin/sh
# Builds every libFuzzer target in the address-sanitizer build of the project
# (cmake/Sanitizers.cmake) into $1 (default /tmp/mirel-fuzz) and runs those of
# core/books for $2 seconds each (default 0: build only) on their seeds, for
# runs longer than the test suite's. Example: core/books/fuzz/build.sh /tmp/fz 600
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-/tmp/mirel-fuzz}
seconds=${2:-0}
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DMIREL_SANITIZE=address -DMIREL_BUILD_TESTS=OFF -DMIREL_BUILD_WEB=OFF \
  -DMIREL_BUILD_DESKTOP=OFF >/dev/null
cmake --build "$out" --target mirel_fuzz_targets
[ "$seconds" -gt 0 ] || exit 0
for target in book section_document text_import; do
  seeds=$(find "$root/testdata/books" -type f)
  if [ -f "$root/core/books/fuzz/$target.seeds" ]; then
    seeds=$(cd "$root" && grep -v '^#' "core/books/fuzz/$target.seeds" | while read -r g; do
      ls $g 2>/dev/null; done | sed "s|^|$root/|")
  fi
  # shellcheck disable=SC2086
  "$root/fuzz/run_target.sh" "$out/books_${target}_fuzz" "$seconds" "$out/runs/$target" $seeds
done
