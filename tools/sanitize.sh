#!/usr/bin/env bash
# Builds the engine, frame and processor tests (not the hosted ones) with clang's
# AddressSanitizer and UndefinedBehaviorSanitizer (the sanitize preset, in build-asan/) and runs
# them; any report fails the run. The same build holds the fuzz targets (tools/fuzz.sh runs
# them), whose kept regression inputs are replayed here too. Which programs run is the build's
# choice: it lists them in build-asan/tests/sanitizer-tests.txt.
#   tools/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-asan # the sanitize preset's folder (CMakePresets.json)
JOBS=${JOBS:-2}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache} CCACHE_BASEDIR=$PWD
command -v clang++ > /dev/null || { echo "sanitize: clang++ is needed (Debian: apt-get install clang libclang-rt-14-dev)"; exit 2; }
cmake --preset sanitize > /dev/null
cmake --build --preset sanitize -j"$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
# A line per program: its path, then (after a tab) its argument if any.
while IFS=$'\t' read -r exe argument; do
  name=$(basename "$exe")
  echo "sanitize: $name"
  [ -x "$exe" ] || { echo "sanitize: $exe was not built"; status=1; continue; }
  if ! VELTRANE_BUILD_DIR=$PWD/$BUILD "$exe" ${argument:+"$argument"} > "$BUILD/$name.log" 2>&1 < /dev/null; then
    echo "sanitize: $name failed:"; grep -E "ERROR|runtime error|FAILED|SUMMARY" "$BUILD/$name.log" | head -20; status=1
  fi
done < "$BUILD/tests/sanitizer-tests.txt"
exit $status
