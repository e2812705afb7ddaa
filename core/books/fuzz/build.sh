#!/bin/sh
# Builds the libFuzzer targets of core/books with clang (address and
# undefined-behaviour sanitizers) into $1 (default /tmp/mirel-books-fuzz), and
# runs each for $2 seconds (default 0: build only) on the corpus of
# testdata/books. Example: core/books/fuzz/build.sh /tmp/fz 30
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-/tmp/mirel-books-fuzz}
seconds=${2:-0}
mkdir -p "$out"
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I$root $(pkg-config --cflags libxml-2.0 libarchive icu-uc)"
libs="$(pkg-config --libs libxml-2.0 libarchive icu-uc icu-i18n)"
srcs=""
for f in "$root"/core/books/*.cc; do
  case "$f" in
    *_test.cc|*/books_commands.cc|*/section_server.cc) ;;
    *) srcs="$srcs $f" ;;
  esac
done
for target in book section_document text_import; do
  clang++ $flags $srcs "$root/core/books/fuzz/${target}_fuzz.cc" $libs -o "$out/${target}_fuzz"
done
if [ "$seconds" -gt 0 ]; then
  corpus="$out/corpus"
  mkdir -p "$corpus"
  cp "$root"/testdata/books/*.* "$root"/testdata/books/hostile/* "$corpus"/ 2>/dev/null || true
  for target in book section_document text_import; do
    "$out/${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$out/" "$corpus"
  done
fi
