#!/bin/sh
# Builds the libFuzzer targets of core/dictionary in the address-sanitizer build of
# the project (cmake/Sanitizers.cmake) into $1 (default /tmp/mirel-dictionary-fuzz), and
# runs each for $2 seconds (default 0: build only) on a corpus seeded from
# testdata/dictionary. Example: core/dictionary/fuzz/build.sh /tmp/fz 60
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-/tmp/mirel-dictionary-fuzz}
seconds=${2:-0}
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DMIREL_SANITIZE=address -DMIREL_BUILD_TESTS=OFF -DMIREL_BUILD_WEB=OFF \
  -DMIREL_BUILD_DESKTOP=OFF >/dev/null
targets="stardict dictzip mdict lzo sanitize"
for target in $targets; do cmake --build "$out" --target "dictionary_${target}_fuzz"; done
if [ "$seconds" -gt 0 ]; then
  for target in $targets; do
    corpus="$out/corpus-$target"
    mkdir -p "$corpus"
    case "$target" in
      stardict) python3 "$root/core/dictionary/fuzz/stardict_seed.py" "$corpus/seed" ;;
      dictzip) python3 "$root/core/dictionary/fuzz/stardict_seed.py" "$out/unused" "$corpus/seed.dz" ;;
      mdict) cp "$root"/testdata/dictionary/*.mdx "$root"/testdata/dictionary/*.mdd "$corpus"/ ;;
      sanitize) printf '<div class="x"><a href="entry://a">a</a><img src="a.png"><b style="color:red">b</b></div>' >"$corpus/seed.html" ;;
    esac
    "$out/dictionary_${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$out/$target-" "$corpus"
  done
fi
