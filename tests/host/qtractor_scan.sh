#!/usr/bin/env bash
# Qtractor's plug-in scanner (Debian's qtractor) loads each .clap of the suite as Qtractor
# does when it looks for plug-ins, without a window, and lists it: name, audio ins:outs, MIDI
# ins:outs, parameters, flags. Each plug-in must be listed with two audio inputs and outputs,
# a MIDI input where it takes notes, its parameters and its editor.
#   qtractor_scan.sh NAME=BUILT_LIBRARY...   (the installed one under VELTRANE_PLUGIN_PREFIX wins)
set -uo pipefail
SCAN=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
if [ ! -x "$SCAN" ]; then
  echo "skipped: Qtractor's plug-in scanner is not installed (Debian: apt-get install qtractor)"
  exit 77
fi
# Parameters and MIDI inputs of each plug-in, as the processors declare them.
declare -A params=([quorrel]=10 [tonalith]=12 [durafold]=13 [revolva]=42)
declare -A midi=([quorrel]=0 [tonalith]=1 [durafold]=0 [revolva]=1)
failed=0
for entry in "$@"; do
  name=${entry%%=*}
  path=${entry#*=}
  if [ -n "${VELTRANE_PLUGIN_PREFIX:-}" ]; then
    path="$VELTRANE_PLUGIN_PREFIX/lib/clap/$name.clap"
  fi
  line=$(echo "CLAP:$path" | QT_QPA_PLATFORM=offscreen timeout 60 "$SCAN" 2>/dev/null | grep "^CLAP|" | head -1)
  echo "$name: ${line:-nothing listed}"
  IFS='|' read -r kind shown audio notes controls flags file index id <<< "$line"
  expected="CLAP ++$name 2:2 ${midi[$name]:-?}:0 ${params[$name]:-?}:0"
  if [ "$kind $shown $audio $notes $controls" != "$expected" ] || [[ ",$flags," != *,GUI,* ]] || [ "$file" != "$path" ]; then
    echo "  expected: $expected, flags with GUI, file $path"
    failed=1
  fi
done
exit $failed
