#!/usr/bin/env bash
# Book import over 200 generated EPUBs (three of them about 50 MB, full of
# images) beside calibre's ebook-meta reading metadata and cover from the same
# files, one file after another on the same machine. Prints books/s and MB/s
# for both, their ratio, and our peak memory for the whole run and for the
# largest file alone.
#
# usage: bench/import/run.sh [BUILD_DIR] [BOOK_DIR]
# Needs python3 and calibre (apt-get install calibre) for the peer.
# BUILD_DIR (default build-bench) is configured as a Release build when it
# does not exist yet. BOOK_DIR (default /tmp/mirel-bench-books) is generated
# once and reused.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/../release_build.sh"
build="${1:-$root/build-bench}"
books="${2:-/tmp/mirel-bench-books}"

release_build "$build" -DMIREL_BUILD_WEB=OFF
cmake --build "$build" --target bench_import -j2 >/dev/null
if [ ! -f "$books/book-199.epub" ]; then
  python3 "$here/make_epubs.py" "$books" 200 3 50
fi
if ! command -v ebook-meta >/dev/null; then
  echo "ebook-meta (calibre) is not installed" >&2
  exit 1
fi

ours="$("$build/bench/bench_import" "$books")"
echo "$ours"

covers="$(mktemp -d)"
trap 'rm -rf "$covers"' EXIT
start=$(date +%s.%N)
n=0
for book in "$books"/*.epub; do
  QT_QPA_PLATFORM=offscreen ebook-meta --get-cover="$covers/$n.img" "$book" >/dev/null 2>&1
  n=$((n + 1))
done
end=$(date +%s.%N)
peer="RESULT calibre $n $(echo "$end - $start" | bc)"
echo "$peer"
echo

printf '%s\n%s\n' "$ours" "$peer" | awk '
  $1 == "RESULT" && $2 == "mirel" { books = $3; ours = $4; mb = $5; peak = $6; largest = $7; base = $8 }
  $1 == "RESULT" && $2 == "calibre" { peerBooks = $3; peer = $4 }
  END {
    printf "%-8s %10s %10s\n", "", "books/s", "MB/s"
    printf "%-8s %10.1f %10.1f\n", "mirel", books / ours, mb / ours
    printf "%-8s %10.1f %10.1f\n", "calibre", peerBooks / peer, mb / peer
    printf "ratio (mirel / calibre throughput): %.1fx (target >= 10x)\n", (books / ours) / (peerBooks / peer)
    printf "peak memory: whole run %.1f MB; largest file alone %.1f MB (%.1f MB above the %.1f MB at rest)\n",
      peak / 1024, largest / 1024, (largest - base) / 1024, base / 1024
  }'
