#!/usr/bin/env bash
# Builds the Debian package (tools/package.sh) and checks it as a user gets it: installs it with
# apt-get, finds the plug-ins with lv2ls and with JUCE's VST3 scan of /usr/lib/vst3, renders
# through each with /usr/bin/velrender, and removes the package again, also when a check fails.
# Needs root and the build's tests (tools/test.sh builds them); CI runs it after the tests.
# Skipped (77, or VELTRANE_SKIP_STATUS) without root or where a veltrane package is installed
# already (the check would remove it).
#   tools/package-check.sh     (the package of build-release/, the release preset's folder)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-release
skip() {
  echo "package check skipped: $1"
  exit "${VELTRANE_SKIP_STATUS:-77}"
}
[ "$(id -u)" = 0 ] || skip "needs root (apt-get install)"
dpkg -s veltrane > /dev/null 2>&1 && skip "a veltrane package is installed on this machine"
scan=$PWD/$BUILD/tests/host/vst3_scan
[ -x "$scan" ] || { echo "package check: $scan is missing (build with the tests: tools/test.sh)"; exit 1; }
started=$(date +%s)

# gzip: the check packs in a few seconds instead of about 80.
COMPRESSION=gzip bash tools/package.sh > /dev/null
deb=$(ls "$PWD/$BUILD"/veltrane_*.deb)
version=$(dpkg-deb -f "$deb" Version)
work=$(mktemp -d)
cleanup() {
  apt-get purge -y veltrane > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y --no-install-recommends "$deb" > "$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  exit 1
fi

status=0
fail() {
  echo "package check: $*"
  status=1
}
mapfile -t plugins < <(awk '!/^#/ { print $1 }' "$BUILD/plugins.txt")
for p in "${plugins[@]}"; do
  for f in "/usr/lib/lv2/$p.lv2/manifest.ttl" "/usr/lib/vst3/$p.vst3/Contents/x86_64-linux/$p.so" "/usr/bin/$p"; do
    [ -e "$f" ] || fail "$f is not installed"
  done
done
for f in /usr/bin/velrender /usr/share/doc/veltrane/README.md /usr/share/doc/veltrane/copyright; do
  [ -e "$f" ] || fail "$f is not installed"
done

# LV2 hosts find the plug-ins where they look by default (a home of the check's own: no ~/.lv2).
lv2=$(env -u LV2_PATH HOME="$work" lv2ls)
/usr/bin/velrender quorrel --dry "$work/input.wav" > /dev/null
# A VST3 host's scan of /usr/lib/vst3.
vst3=$(HOME="$work" "$scan" /usr/lib/vst3)
for p in "${plugins[@]}"; do
  uri=https://veltrane.invalid/plugins/$p
  grep -qx "$uri" <<< "$lv2" || fail "lv2ls does not list $uri"
  # Read whole before grep: grep -q stops at the first match, and lv2info, still writing the
  # presets of a large bundle, would die of SIGPIPE and fail the pipe.
  info=$(env -u LV2_PATH HOME="$work" lv2info "$uri" 2>&1 || true)
  grep -q "Bundle: *file:///usr/lib/lv2/$p.lv2/" <<< "$info" || fail "$uri is not found in /usr/lib/lv2"
  printf -v line '++%s\tVeltrane\t%s\t/usr/lib/vst3/%s.vst3' "$p" "$version" "$p"
  grep -qxF "$line" <<< "$vst3" || fail "the VST3 scan does not find $p $version in /usr/lib/vst3"
  # The generated demo signal through the plug-in (revolva plays it from a layer): a sound
  # file that is not silent.
  options=()
  [ "$p" = revolva ] && options=(--layer-file 1="$work/input.wav" --set play1=1)
  if /usr/bin/velrender "$p" "${options[@]}" "$work/$p.wav" > "$work/velrender.log" 2>&1; then
    peak=$(sox "$work/$p.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
    awk -v v="$peak" 'BEGIN { exit !(v > 0.01) }' || fail "/usr/bin/velrender $p rendered silence"
  else
    fail "/usr/bin/velrender $p failed: $(cat "$work/velrender.log")"
  fi
done

size=$(du -h "$deb" | cut -f1)
installed=$(dpkg-query -W -f '${Installed-Size}' veltrane)
apt-get purge -y veltrane > /dev/null
[ -e /usr/lib/lv2/quorrel.lv2 ] || [ -e /usr/bin/velrender ] && fail "files are left after removing the package"
dpkg -s veltrane > /dev/null 2>&1 && fail "the package is still installed"
if [ $status = 0 ]; then
  echo "package check: $(basename "$deb") ($size, $((installed / 1024)) MiB installed) installed with apt-get;" \
    "lv2ls and the VST3 scan found ${#plugins[@]} plug-ins each, velrender rendered through each; removed;" \
    "$(($(date +%s) - started)) s"
fi
exit $status
