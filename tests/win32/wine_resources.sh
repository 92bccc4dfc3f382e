#!/usr/bin/env bash
# Resource checks of resourcebox.exe under Wine in a virtual display:
#   - every window the main window opens without a server (the video
#     catalog window, the training window, the about box) is opened and
#     closed 20 times;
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

gone() {  # pattern in `inspect top`[, seconds]; 0 when it is no longer there in time
  local i
  for ((i = 0; i < ${2:-30} * 5; i++)); do
    inspect top | grep -q "$1" || return 0
    sleep 0.2
  done
  return 1
}
# The same for a window with that title, asked of the X server: much
# quicker than starting a Windows program for each look, which matters in
# 60 rounds on a loaded machine.
x_shown() { zh xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
x_wait() {  # title[, seconds]; 0 when a window of that title shows in time
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    x_shown "$1" && return 0
    sleep 0.1
  done
  return 1
}
x_gone() {  # title[, seconds]; 0 when no window of that title shows in time
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    x_shown "$1" || return 0
    sleep 0.1
  done
  return 1
}
counts() { inspect objects "$title"; }

# ---- opening and closing the windows 20 times, at 100 % ------------------------
set_dpi 96
check "main window \"$title\" appears" start_program

# The video catalog window: the toolbar's 视频教育 button (sent as the
# toolbar sends it, wherever the button lies at that scale), answering "no"
# to the question whether to minimise the main window; closed by its own
# close box (a picture button at 678,3 29x18 of the frameless window).
video='class=RbWindow title="" '
open_video() {
  local line
  inspect toolbar "$title" 7
  x_wait "是否最小化" || return 1
  inspect no "是否最小化"
  for _ in $(seq 100); do
    line=$(inspect top | grep -m1 "$video") && break
    sleep 0.2
  done
  [ -n "$line" ] || return 1
  read -r vx vy <<<"$(sed 's/.* rect=\([-0-9]*\),\([-0-9]*\),.*/\1 \2/' <<<"$line")"
}
close_video() {
  xdotool mousemove $((vx + 692)) $((vy + 12)) click 1
  gone "$video" 20
}

# The training window: a double-click on the category tree's second item.
open_training() {
  if [ -z "${tree_at:-}" ]; then
    local tree row
    tree=$(inspect tree "$title" | grep -m1 'class=SysTreeView32')
    row=$(sed 's/.*itemheight=\([0-9]*\).*/\1/' <<<"$tree")
    read -r tx ty <<<"$(sed 's/.* rect=\([-0-9]*\),\([-0-9]*\),.*/\1 \2/' <<<"$tree")"
    tree_at="$((tx + 40)) $((ty + 2 + row + row / 2))"
  fi
  # shellcheck disable=SC2086
  xdotool mousemove $tree_at click --repeat 2 --delay 80 1
  x_wait "$training"
}
close_training() {
  inspect close "$training"
  x_gone "$training"
}

# The about box: 关于作者, the tray menu's first item. Without a tray host
# Wine shows the tray icon in a window of its own ("Wine System Tray", the
# first icon in its client area below its caption).
about="关于作者"
open_about() {
  local attempt menu
  x_wait "Wine System Tray" 10 || return 1
  # A click lost on a loaded machine (the menu not up yet, or closed by the
  # tray's own focus change) is tried again, as a user would.
  for attempt in 1 2 3 4 5; do
    xdotool mousemove 13 32 click 3
    menu=""
    for _ in $(seq 10); do
      menu=$(inspect top | grep -m1 'class=#32768') && break
      sleep 0.2
    done
    if [ -n "$menu" ]; then
      read -r ux uy <<<"$(sed 's/.* rect=\([-0-9]*\),\([-0-9]*\),.*/\1 \2/' <<<"$menu")"
      xdotool mousemove $((ux + 30)) $((uy + 12)) click 1
      x_wait "$about" 5 && return 0
    fi
    xdotool key Escape
    echo "  the tray menu's click was lost (attempt $attempt)"
  done
  return 1
}
close_about() {
  inspect close "$about"
  x_gone "$about"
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

for window in video training about; do
  before=$(counts)
  first=""
  last=""
  tree_at=""
  check "the $window window opens and closes $rounds times" cycle "$window"
  check "GDI objects and windows after $rounds rounds of the $window window as after one" \
    test -n "$first" -a "$first" = "$last"
done
stop_program() {
  inspect close "$title"
  wait_for 'title="保存"' 20 && inspect no "保存"
  wait_ended "$rb_pid" 20 || kill "$rb_pid" 2>/dev/null
}
stop_program

# ---- at 150 % -------------------------------------------------------------------
# 860x540 at 150 % is larger than the 1280x800 screen: the window is made
# as large as the work area allows, inside it, its close box on screen.
set_dpi 144
check "at 150 %: main window appears" start_program
sleep 1  # the first paint, for the picture
tree=$(inspect tree "$title")
echo "$tree" >"$work/resources-150-controls.txt"
read -r wx wy ww wh ax ay aw ah <<<"$(awk '/^window/ {
  match($0, / rect=[-0-9,]+/); split(substr($0, RSTART + 6, RLENGTH - 6), r, ",");
  match($0, / workarea=[-0-9,]+/); split(substr($0, RSTART + 10, RLENGTH - 10), a, ",");
  print r[1], r[2], r[3], r[4], a[1], a[2], a[3], a[4] }' <<<"$tree")"
echo "  at 150 %: window $wx,$wy ${ww}x$wh, work area $ax,$ay ${aw}x$ah"
check "at 150 %: the window is larger than at 100 % (scaled)" test "${ww:-0}" -gt 1200
check "at 150 %: the window lies within the work area" \
  test "${wx:-0}" -ge "${ax:-1}" -a "${wy:-0}" -ge "${ay:-1}" \
  -a $((${wx:-0} + ${ww:-9999})) -le $((${ax:-0} + ${aw:-0})) \
  -a $((${wy:-0} + ${wh:-9999})) -le $((${ay:-0} + ${ah:-0}))
# The close box: the caption's picture button farthest right.
close_box=$(grep 'class=Button ' <<<"$tree" | sed 's/.* rect=\([-0-9,]*\) .*/\1/' |
  awk -F, -v top="${wy:-0}" '$2 < top + 40 { print $1 + $3, $0 }' | sort -n | tail -1 | cut -d' ' -f2)
read -r bx by bw bh <<<"${close_box//,/ }"
echo "  at 150 %: close box ${bx:-?},${by:-?} ${bw:-?}x${bh:-?}"
check "at 150 %: the close box is on screen, at its scaled size" \
  test -n "$close_box" -a "${bx:-0}" -ge 0 -a "${by:-0}" -ge 0 \
  -a $((${bx:-0} + ${bw:-0})) -le 1280 -a $((${by:-0} + ${bh:-0})) -le 800 -a "${bw:-0}" -ge 40
import -window root "$work/resources-150.png"
check "at 150 %: the video catalog window opens, on screen" open_video
video_at=$(inspect top | grep "$video" | head -1 | sed 's/.* rect=\([-0-9,]*\).*/\1/')
echo "  at 150 %: video catalog window at $video_at"
read -r vx vy vw vh <<<"${video_at//,/ }"
check "at 150 %: the video catalog window lies on the screen, scaled" \
  test "${vx:-0}" -ge 0 -a "${vy:-0}" -ge 0 -a $((${vx:-0} + ${vw:-9999})) -le 1280 \
  -a $((${vy:-0} + ${vh:-9999})) -le 800 -a "${vw:-0}" -gt 1000
import -window root "$work/resources-150-video.png"
stop_program
set_dpi 96

[ "$fail" = 0 ] && echo "all resource checks passed; screenshots in $work"
exit "$fail"
