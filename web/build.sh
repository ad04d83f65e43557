#!/usr/bin/env bash
# Builds the browser edition: the programs as WebAssembly modules (emscripten) and the static
# site in <build>/web (its build files stay in <build>/web-cmake). Used by `make web`,
# `make web-dist` and the native build's browser tests.
#   [WEB_EXAMPLES=folder] web/build.sh [build-folder] [dist]
# WEB_EXAMPLES names the folder whose files every visitor gets (default: examples/); with
# `dist`, the site is also packed as <build>/vexa-lab-web-<version>.zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
target=${2:-}
jobs=${JOBS:-2}
examples=$(realpath -m "${WEB_EXAMPLES:-$root/examples}")
if [ ! -d "$examples" ]; then
  echo "make web: WEB_EXAMPLES=$examples is not a folder" >&2
  exit 1
fi

if ! command -v emcmake >/dev/null; then
  echo "make web: emscripten is not installed (apt-get install emscripten)" >&2
  exit 1
fi
if [ ! -d "$root/web/node_modules/@xterm/xterm" ]; then
  echo "make web: the site's npm packages are missing; run: npm ci --prefix web" >&2
  exit 1
fi

# Debian's emscripten runs its JavaScript optimizer with the system's acorn.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
export EMCC_CORES="$jobs"
# An emscripten whose library cache is not prebuilt builds it on first use: keep that cache in
# the build folder, where it can be written.
if [ -z "${EM_CACHE:-}" ] && ! [ -w "$(em-config CACHE 2>/dev/null || echo /)" ] &&
   ! [ -f "$(em-config CACHE 2>/dev/null)/sysroot_install.stamp" ]; then
  export EM_CACHE="$build/emscripten-cache"
fi

mkdir -p "$build"
if ! emcmake cmake -S "$root" -B "$build/web-cmake" -DCMAKE_BUILD_TYPE=Release \
       -DVEXA_SITE_DIR="$build/web" -DVEXA_WEB_EXAMPLES="$examples" \
       >"$build/web-configure.log" 2>&1; then
  cat "$build/web-configure.log" >&2
  exit 1
fi
cmake --build "$build/web-cmake" -j "$jobs"
if [ "$target" = dist ]; then
  cmake --build "$build/web-cmake" --target site_archive
  ls "$build"/vexa-lab-web-*.zip | sed 's|^|made |'
fi
