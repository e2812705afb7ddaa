#!/usr/bin/env bash
# analyzeText + vocabKey over 10 MB each of English, Japanese and Chinese,
# beside Node's Intl.Segmenter (same rules in JavaScript) and the bare ICU word
# iterator, in one run. Prints MB/s and the ratios.
#
# usage: bench/lang/run.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build-bench) is configured as a Release build when it does
# not exist yet; timing an unoptimised build would say nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/../release_build.sh"
build="${1:-$root/build-bench}"
runs="${2:-3}"
work="$build/bench-lang"

release_build "$build" -DMIREL_BUILD_WEB=OFF
if ! log="$(cmake --build "$build" --target bench_lang 2>&1)"; then
  echo "$log" >&2
  exit 1
fi
mkdir -p "$work"

results="$work/results.txt"
: >"$results"
for lang in en ja zh; do
  corpus="$work/corpus_$lang.txt"
  [ -s "$corpus" ] || node "$here/make_corpus.mjs" "$here/seed_$lang.txt" "$corpus"
  "$build/bench/bench_lang" "$lang" "$corpus" "$runs" | tee -a "$results"
  node "$here/segment.mjs" "$lang" "$corpus" "$runs" | tee -a "$results"
done

echo
awk '
  $1 == "RESULT" { mbps[$2, $3] = $4; tokens[$2, $3] = $5; langs[$2] = 1 }
  END {
    printf "%-5s %10s %10s %10s %10s %11s %10s %10s\n", "lang", "core MB/s", "node MB/s",
           "icu MB/s", "keys MB/s", "core/node", "icu/core", "icu/keys"
    n = split("en ja zh", order, " ")
    for (i = 1; i <= n; i++) {
      l = order[i]
      if (!(l in langs)) continue
      printf "%-5s %10.2f %10.2f %10.2f %10.2f %10.2fx %9.2fx %9.2fx\n", l, mbps[l, "core"],
             mbps[l, "node"], mbps[l, "icu"], mbps[l, "keys"], mbps[l, "core"] / mbps[l, "node"],
             mbps[l, "icu"] / mbps[l, "core"], mbps[l, "icu"] / mbps[l, "keys"]
      if (tokens[l, "core"] != tokens[l, "node"])
        printf "      (tokens: core %d, node %d; the two ICU versions may differ)\n",
               tokens[l, "core"], tokens[l, "node"]
    }
    print ""
    print "core = analyzeText + vocabKey; node = Intl.Segmenter + the same candidate and key rules;"
    print "icu = bare ICU word iterator; keys = segmentWords + vocabKey (no lemma candidates)."
    print "targets: core/node >= 3.00x, icu/core <= 1.30x"
  }' "$results"
