#!/usr/bin/env bash
# The suite's VST3, LV2 and CLAP bundles built with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, VELTRANE_ASAN_BUNDLES: the sanitizer runtime linked shared) and hosted by JUCE's VST3
# and LV2 hosts and the tests' CLAP host: the host validation, load and CLAP host tests of the
# same build, under a virtual X server. Any sanitizer report fails it.
#   tools/host-check-asan.sh        (the asan-bundles preset of CMakePresets.json)
# Ardour 7.3's headless tool cannot take part: with a sanitizer runtime preloaded it hangs in
# glibc's gettext lock while it starts (ARDOUR::init), before it loads any plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache} CCACHE_BASEDIR=$PWD
command -v clang++ > /dev/null || { echo "host check: clang++ is needed (Debian: apt-get install clang)"; exit 2; }
[ -f build-asan-bundles/CMakeCache.txt ] || cmake --preset asan-bundles > /dev/null
# The LV2 build runs a helper that loads the plug-in to write its description; its exit is
# checked for leaks below, with the hosts, not here.
ASAN_OPTIONS=detect_leaks=0 cmake --build --preset asan-bundles -j"$JOBS"
# The tests host the build's own bundles (no VELTRANE_PLUGIN_PREFIX), in a home of their own.
testhome=$(mktemp -d)
trap 'rm -rf "$testhome"' EXIT
unset VELTRANE_PLUGIN_PREFIX
HOME="$testhome" UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan-host.supp" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --preset asan-bundles
