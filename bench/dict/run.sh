#!/usr/bin/env bash
# The StarDict reader on Debian's stardict-xmlittre (about 120,000 headwords)
# beside sdcv answering the same 10,000 mixed words (present, other case,
# accented, absent; a fixed list drawn from the .idx) read from standard
# input in one process. Prints the import time (our dictionary is imported
# as the application does, which may store its data in short chunks) and
# the stored size, open time after the first key-index build,
# look-ups per second for both and their ratio, and our memory growth
# against the .idx size. Each side runs RUNS times; the best run counts.
#
# usage: bench/dict/run.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build-bench) is configured as a Release build when it
# does not exist yet. sdcv and stardict-xmlittre are installed with apt when
# missing (they are for this benchmark only).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/../release_build.sh"
build="${1:-$root/build-bench}"
runs="${2:-3}"
dic=/usr/share/stardict/dic

missing=()
command -v sdcv >/dev/null || missing+=(sdcv)
[ -f "$dic/XMLittre.idx" ] || missing+=(stardict-xmlittre)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

release_build "$build" -DMIREL_BUILD_WEB=OFF
cmake --build "$build" --parallel 2 --target bench_dict >/dev/null
bench="$build/bench/dict/bench_dict"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# One dictionary per folder: the system folder holds others too.
mkdir -p "$work/xmlittre" "$work/sdcv/dic"
for f in "$dic"/XMLittre.*; do
  ln -s "$f" "$work/xmlittre/"
  ln -s "$f" "$work/sdcv/dic/"
done
"$bench" words "$work/xmlittre" "$work/words.txt" 10000

# Look-ups are compared by CPU time (user + system): on a shared machine
# wall time mostly measures the neighbours.
best_ours=""
for _ in $(seq "$runs"); do
  out="$("$bench" run "$work/xmlittre" "$work/words.txt" "$work/run")"
  ms="$(awk '$1 == "lookup_cpu_ms" { print $2 }' <<<"$out")"
  if [ -z "$best_ours" ] || awk -v a="$ms" -v b="$best_ours" 'BEGIN { exit !(a < b) }'; then
    best_ours="$ms"
    ours="$out"
  fi
done
field() { awk -v k="$1" '$1 == k { print $2 }' <<<"$ours"; }

# sdcv reads words from standard input when it is not a terminal (its -n mode
# takes words only as arguments); -e keeps it to exact matches as ours does.
# Its own start-up (one word) is subtracted from the time for the list.
sdcv_run() {
  /usr/bin/time -f '%U %S' -o "$work/time.txt" \
    sdcv -e -0 -1 -x -u XMLittre --data-dir "$work/sdcv" <"$1" >"$work/sdcv.out" 2>/dev/null
  awk '{ printf "%.0f\n", ($1 + $2) * 1000 }' "$work/time.txt"
}
head -1 "$work/words.txt" >"$work/one.txt"
sdcv_run "$work/words.txt" >/dev/null  # its first run builds its own caches
sdcv_found="$(grep -c '^Found' "$work/sdcv.out" || true)"
best_sdcv=""
for _ in $(seq "$runs"); do
  ms="$(sdcv_run "$work/words.txt")"
  if [ -z "$best_sdcv" ] || [ "$ms" -lt "$best_sdcv" ]; then best_sdcv="$ms"; fi
done
startup="$(sdcv_run "$work/one.txt")"
sdcv_ms=$((best_sdcv > startup ? best_sdcv - startup : best_sdcv))

lookups="$(field lookups)"
idx="$(field idx_bytes)"
grow_kb=$(($(field rss_after_kb) - $(field rss_before_kb)))
awk -v open_first="$(field open_first_ms)" -v open="$(field open_ms)" -v n="$lookups" \
  -v ours_ms="$best_ours" -v ours_found="$(field found)" -v sdcv_ms="$sdcv_ms" \
  -v sdcv_found="$sdcv_found" -v startup="$startup" -v idx="$idx" -v grow="$grow_kb" \
  -v store_ms="$(field store_lookup_cpu_ms)" -v import_ms="$(field import_ms)" -v dict="$(field dict_bytes)" -v stored="$(field stored_dict_bytes)" 'BEGIN {
  printf "stardict-xmlittre, %d look-ups of mixed words\n", n
  printf "import (copy, short chunks, key index) %8.0f ms\n", import_ms
  printf "stored data %.1f MB for a %.1f MB .dict.dz  %8.2fx\n", stored / 1048576, dict / 1048576, stored / dict
  printf "open (first, building the key index)  %8.1f ms\n", open_first
  printf "open (later sessions)                 %8.1f ms   target < 300 ms\n", open
  printf "ours   %8.0f look-ups/s  (%.0f ms CPU, %d entries found)\n", n / (ours_ms / 1000), ours_ms, ours_found
  printf "sdcv   %8.0f look-ups/s  (%d ms CPU after %d ms start-up, %d words found)\n", n / (sdcv_ms / 1000), sdcv_ms, startup, sdcv_found
  printf "throughput ours / sdcv                %8.2fx   target >= 3x\n", sdcv_ms / ours_ms
  printf "  through the store (opens per read)    %8.2fx   (%.0f ms CPU)\n", sdcv_ms / store_ms, store_ms
  printf "memory growth %.1f MB for a %.1f MB .idx  %8.2fx   target < 2x\n", grow / 1024, idx / 1048576, grow * 1024 / idx
}'
