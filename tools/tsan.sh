#!/usr/bin/env bash
# Builds the host validation, the CLAP host tests and the suite's own bundles with
# ThreadSanitizer in build-tsan/ and runs every host validation and CLAP host test
# (automation from another thread while audio runs, the lifecycles and editors, state,
# latency) under it, with a virtual X server where there is one. Any report that
# tests/tsan.supp does not match fails its test.
#   tools/tsan.sh       (the tsan preset of CMakePresets.json)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache} CCACHE_BASEDIR=$PWD
cmake --preset tsan > /dev/null
cmake --build --preset tsan -j"${JOBS:-2}"
# LV2 hosts scan ~/.lv2 too: a home of the run's own keeps installed copies out of it.
TESTHOME=$(mktemp -d)
trap 'rm -rf "$TESTHOME"' EXIT
run=(ctest --preset tsan -j"${JOBS:-2}")
if command -v xvfb-run > /dev/null; then
  HOME="$TESTHOME" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${run[@]}"
else
  HOME="$TESTHOME" "${run[@]}"
fi
