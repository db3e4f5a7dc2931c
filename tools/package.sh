#!/usr/bin/env bash
# Builds the Debian package veltrane_<version>_<arch>.deb (CPack's DEB generator) in the build
# folder and prints its path: the plug-ins in /usr/lib/vst3 and /usr/lib/lv2, the programs and
# velrender in /usr/bin, the presets under /usr/share, the manual in /usr/share/doc/veltrane.
# Install it with: sudo apt-get install ./build-release/veltrane_*.deb
#   tools/package.sh        (COMPRESSION=gzip packs faster than the default xz)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-release # the folder of the release and plugins presets (CMakePresets.json)
JOBS=${JOBS:-2}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache} CCACHE_BASEDIR=$PWD
# An existing build keeps its choice of tests and benchmarks (tools/test.sh's, in CI); a
# fresh one is the plug-ins and programs alone.
[ -f "$BUILD/CMakeCache.txt" ] || cmake --preset plugins > /dev/null
cmake --build --preset plugins -j"$JOBS"
rm -f "$BUILD"/veltrane_*.deb
options=(-G DEB)
[ -n "${COMPRESSION:-}" ] && options+=(-D CPACK_DEBIAN_COMPRESSION_TYPE="$COMPRESSION")
(cd "$BUILD" && cpack "${options[@]}" > cpack.log 2>&1) || { cat "$BUILD/cpack.log"; exit 1; }
ls "$PWD/$BUILD"/veltrane_*.deb
