#!/usr/bin/env bash
# Builds the Debian package veltrane_<version>_<arch>.deb (CPack's DEB generator) in the build
# folder and prints its path: the plug-ins in /usr/lib/vst3 and /usr/lib/lv2, the programs and
# velrender in /usr/bin, the presets under /usr/share, the manual in /usr/share/doc/veltrane.
# Install it with: sudo apt-get install ./build-release/veltrane_*.deb
#   tools/package.sh        (BUILD=folder packages that build folder, default build-release;
#                            COMPRESSION=gzip packs faster than the default xz)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-release}
JOBS=${JOBS:-2}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache} CCACHE_BASEDIR=$PWD
if [ -f "$BUILD/CMakeCache.txt" ]; then
  # An existing build keeps its choice of tests and benchmarks (tools/test.sh's, in CI).
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release > /dev/null
else
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELTRANE_TESTS=OFF -DVELTRANE_BENCH=OFF > /dev/null
fi
cmake --build "$BUILD" -j"$JOBS"
rm -f "$BUILD"/veltrane_*.deb
options=(-G DEB)
[ -n "${COMPRESSION:-}" ] && options+=(-D CPACK_DEBIAN_COMPRESSION_TYPE="$COMPRESSION")
(cd "$BUILD" && cpack "${options[@]}" > cpack.log 2>&1) || { cat "$BUILD/cpack.log"; exit 1; }
ls "$PWD/$BUILD"/veltrane_*.deb
