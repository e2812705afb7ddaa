#!/bin/sh
# Builds the libFuzzer targets of core/dictionary with clang (address and
# undefined-behaviour sanitizers) into $1 (default /tmp/mirel-dictionary-fuzz), and
# runs each for $2 seconds (default 0: build only) on a corpus seeded from
# testdata/dictionary. Example: core/dictionary/fuzz/build.sh /tmp/fz 60
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-/tmp/mirel-dictionary-fuzz}
seconds=${2:-0}
mkdir -p "$out"
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I$root $(pkg-config --cflags icu-uc gumbo zlib)"
libs="$(pkg-config --libs icu-uc gumbo zlib)"
# The readers and the HTML preparation need nothing of the catalogue,
# the store or the look-up: only their own files and the text helpers.
srcs=""
for f in stardict dictzip byte_source mdict lzo ripemd128 mdx_html sanitize; do
  srcs="$srcs $root/core/dictionary/$f.cc"
done
srcs="$srcs $root/core/lang/text.cc"
targets="stardict dictzip mdict lzo sanitize"
objs=""
for f in $srcs; do
  o="$out/$(basename "$f" .cc).o"
  clang++ $flags -c "$f" -o "$o"
  objs="$objs $o"
done
for target in $targets; do
  clang++ $flags $objs "$root/core/dictionary/fuzz/${target}_fuzz.cc" $libs -o "$out/${target}_fuzz"
done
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
    "$out/${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$out/$target-" "$corpus"
  done
fi
