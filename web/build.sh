#!/usr/bin/env bash
# Builds the browser edition: the programs as WebAssembly modules (emscripten) and the static
# site in <build>/web. Used by `make web` and by the native build's browser tests.
#   web/build.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
jobs=${JOBS:-2}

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
       -DVEXA_SITE_DIR="$build/web" >"$build/web-configure.log" 2>&1; then
  cat "$build/web-configure.log" >&2
  exit 1
fi
cmake --build "$build/web-cmake" -j "$jobs"
