# Shared by scripts/run and scripts/test: installs what the build needs on a
# Debian 12 machine and builds into ./build (scripts/run only the programs).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${MIREL_BUILD_DIR:-$ROOT/build}"

# What building and running Mirel needs.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git ca-certificates curl
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libbrotli-dev
  libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev
  nodejs npm
  fonts-dejavu-core
  libsecret-1-dev gnome-keyring
  libicu-dev libxml2-dev libarchive-dev libmobi-dev libpoppler-cpp-dev
  libpoppler-private-dev
  wordnet-base espeak-ng
  libgumbo-dev
)
# What only the test suites need on top: GoogleTest, Chromium for the pages,
# Xvfb for the window, a sample dictionary, clang and its linker for the
# sanitizer builds and clang-format for the style check.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11
  chromium
  stardict-czech
  clang libclang-rt-14-dev lld clang-format
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_debian_packages PACKAGE...
install_debian_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # A machine that already has Node.js from elsewhere keeps it.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    local filtered=()
    for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
    missing=("${filtered[@]+"${filtered[@]}"}")
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  local major
  major="$(node -p 'process.versions.node.split(".")[0]')"
  if [ "$major" -lt 20 ]; then
    echo "Mirel's interface build needs Node.js 20 or newer (found $(node --version))." >&2
    exit 1
  fi
}

install_npm_packages() {
  local stamp="$ROOT/web/node_modules/.mirel-lock-stamp"
  local want
  want="$(sha256sum "$ROOT/web/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "Installing npm packages (web/package-lock.json)"
    (cd "$ROOT/web" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
}

# configure_build [CMAKE_OPTION...]
configure_build() {
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  # Optimised, with line tables: enough for a backtrace, while full debug
  # information makes the template-heavy sources far slower to compile.
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DMIREL_WERROR="$werror" "$@" >/dev/null
}

# What runs, and nothing else: the window, mirel-cli, mirel-service and the
# interface bundle they embed, built without the test suites. scripts/test
# builds the rest into the same folder and redoes none of this.
build_programs() {
  configure_build -DMIREL_BUILD_TESTS=OFF
  cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target mirel mirel-cli mirel-service
}

build_all() {
  configure_build -DMIREL_BUILD_TESTS=ON
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}

# prepare programs | all
prepare() {
  if [ "$1" = programs ]; then
    install_debian_packages "${RUN_PACKAGES[@]}"
    install_npm_packages
    build_programs
  else
    install_debian_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    install_npm_packages
    build_all
  fi
}
