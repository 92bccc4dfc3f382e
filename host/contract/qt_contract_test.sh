#!/bin/bash
# Runs the Qt contract suite in a virtual display: once with no tray host
# (a minimised window must stay reachable), then the tray case again with
# one (wmdocker). Skipped (77) when Xvfb is missing.
set -u
test=$1
command -v Xvfb >/dev/null || { echo "skipped: Xvfb missing"; exit 77; }
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
docker=
cleanup() {
  [ -n "$docker" ] && kill "$docker" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL the virtual display did not start"; exit 1; }
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
mkdir -p "$work/run" && chmod 700 "$work"
# A private session bus where there is one to be had: no desktop panel's
# StatusNotifier host takes the icon.
bus=()
command -v dbus-run-session >/dev/null && bus=(dbus-run-session --)

"${bus[@]}" "$test" || exit 1
if ! command -v wmdocker >/dev/null || ! command -v xdotool >/dev/null; then
  echo "no tray host (wmdocker, xdotool): the tray case ran without a tray only"
  exit 0
fi
wmdocker -iconsize 32 >/dev/null 2>&1 &
docker=$!
for _ in $(seq 100); do
  id=$(xdotool search --name '^Docker$' 2>/dev/null | head -1)
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "${id:-}" ] || { echo "FAIL the tray host did not start"; exit 1; }
xdotool windowmap "$id"
RB_CONTRACT_EXPECT_TRAY=1 "${bus[@]}" "$test" --gtest_filter='*Tray*'
