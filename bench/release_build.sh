# Sourced by the benchmarks' run.sh: `release_build BUILD_DIR [CMAKE_FLAG…]`
# configures BUILD_DIR as a Release build (no desktop window, no tests, plus
# the given flags) unless it exists, and warns when an existing one is not a
# Release build, whose numbers would be low.
release_build() {
  local build=$1
  shift
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREL_BUILD_DESKTOP=OFF \
      -DMIREL_BUILD_TESTS=OFF "$@" >/dev/null
  fi
  if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
    echo "warning: $build is not a Release build; the numbers will be low" >&2
  fi
}
