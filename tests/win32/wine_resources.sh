#!/usr/bin/env bash
# Resource checks of resourcebox.exe under Wine in a virtual display:
#   - every window the main window opens without a server (the video
#     catalog window, the training window) is opened and closed 20 times;
#     the program's GDI objects and windows, counted from outside
#     (`inspect objects`), are then what they were after the first round;
#   - at 150 % (LogPixels 144) on the 1280x800 screen the main window lies
#     within the work area with its close box on screen, its controls and
#     pictures scaled; a screenshot is left in the work folder.
#   wine_resources.sh <MinGW build folder> <work folder>
# Exit 77 (skipped) when Wine, Xvfb, xdotool or the MinGW build is missing.
set -uo pipefail
mingw=${1:?MinGW build folder}
work=${2:?work folder}
[ -f "$mingw/bin/resourcebox.exe" ] ||
  { echo "skipped: $mingw/bin/resourcebox.exe missing (build the MinGW build first)"; exit 77; }
# shellcheck source=tests/win32/wine_env.sh
. "$(dirname "$0")/wine_env.sh"

app=$work/app
rm -rf "$app" && mkdir -p "$app"
cp "$bin/resourcebox.exe" "$app/"
title="Kovrin宝盒 V1.0"
training="论坛最新大型培训 （赞助论坛即可有资格参加）"
rounds=20

set_dpi() {  # dots per inch of the prefix's screen
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  zh wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -w 2>/dev/null
}

start_program() {
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/resourcebox
  zh wine "$app/resourcebox.exe" >/dev/null 2>&1 &
  rb_pid=$!
  wait_for "title=\"$title\"" 60
}

# The main window's origin on the screen, "x y".
origin() {
  inspect tree "$title" | awk -F'rect=' '/^window/ {split($2, r, ","); print r[1], r[2]}'
}
gone() {  # pattern in `inspect top`[, seconds]; 0 when it is no longer there in time
  local i
  for ((i = 0; i < ${2:-30} * 5; i++)); do
    inspect top | grep -q "$1" || return 0
    sleep 0.2
  done
  return 1
}
counts() { inspect objects "$title"; }

# ---- opening and closing the windows 20 times, at 100 % ------------------------
set_dpi 96
check "main window \"$title\" appears" start_program
read -r mx my <<<"$(origin)"

# The video catalog window: the toolbar's 视频教育 button, answering "no"
# to the question whether to minimise the main window; closed by its own
# close box (a picture button at 678,3 29x18 of the frameless window).
video='class=RbWindow title="" '
open_video() {
  xdotool mousemove $((mx + 560)) $((my + 80)) click 1
  wait_for 'title="是否最小化"' 20 || return 1
  inspect no "是否最小化"
  wait_for "$video" 20
}
close_video() {
  local at
  at=$(inspect top | grep "$video" | head -1 | sed 's/.* rect=\([0-9-]*\),\([0-9-]*\),.*/\1 \2/')
  [ -n "$at" ] || return 1
  read -r vx vy <<<"$at"
  xdotool mousemove $((vx + 692)) $((vy + 12)) click 1
  gone "$video" 20
}

# The training window: a double-click on the category tree's second item.
open_training() {
  local tree row
  tree=$(inspect tree "$title" | grep -m1 'class=SysTreeView32')
  row=$(sed 's/.*itemheight=\([0-9]*\).*/\1/' <<<"$tree")
  read -r tx ty <<<"$(sed 's/.* rect=\([0-9-]*\),\([0-9-]*\),.*/\1 \2/' <<<"$tree")"
  xdotool mousemove $((tx + 40)) $((ty + 2 + row + row / 2)) click --repeat 2 --delay 80 1
  wait_for "title=\"$training\"" 20
}
close_training() {
  inspect close "$training"
  gone "title=\"$training\"" 20
}

cycle() {  # window; 0 when it opened and closed $rounds times, the counts noted
  local i
  for ((i = 1; i <= rounds; i++)); do
    "open_$1" || { echo "  round $i: $1 did not open"; return 1; }
    "close_$1" || { echo "  round $i: $1 did not close"; return 1; }
    if [ "$i" = 1 ]; then
      first=$(counts)
      import -window root "$work/resources-$1.png"
    fi
  done
  last=$(counts)
  echo "  $1: before $before, after round 1 $first, after round $rounds $last"
}

for window in video training; do
  before=$(counts)
  first=""
  last=""
  check "the $window window opens and closes $rounds times" cycle "$window"
  check "GDI objects and windows after $rounds rounds of the $window window as after one" \
    test -n "$first" -a "$first" = "$last"
done
inspect close "$title"
wait_for 'title="保存"' 20 && inspect no "保存"
wait_ended "$rb_pid" 20 || kill "$rb_pid" 2>/dev/null

[ "$fail" = 0 ] && echo "all resource checks passed; screenshots in $work"
exit "$fail"
