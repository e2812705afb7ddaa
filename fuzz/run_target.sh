#!/bin/sh
# Runs one libFuzzer target for SECONDS on a fresh copy of its seeds, so the
# inputs a run finds never leak into the next run or the source tree.
# Fails when the target crashes, leaks, hangs past -timeout or outgrows
# -rss_limit_mb; the input that did it is kept in WORKDIR.
#   run_target.sh BINARY SECONDS WORKDIR [SEED_FILE...]
set -eu
binary=$1
seconds=$2
work=$3
shift 3
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
for seed in "$@"; do
  cp "$seed" "$work/corpus/"
done
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# A library may reserve far more than it touches (libarchive's 7-Zip reader
# callocs up to 100,000,000 entries as a small header asks); outside the
# sanitizer that costs address space only, inside it the shadow of the whole
# block. Such a request fails here as it may on a real machine, and the code
# must cope with the failure; what grows resident still meets -rss_limit_mb.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=2048${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# A fixed seed walks the same inputs on every run, so the test command does
# not turn red at random on a machine that merely got further; set
# MIREL_FUZZ_SEED (0 = random) or run longer with core/books/fuzz/build.sh to
# explore further.
exec "$binary" -seed="${MIREL_FUZZ_SEED:-1}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus"
