#!/usr/bin/env bash
# Figures of resourcebox.exe under Wine in a virtual display (a bench, not a
# test: it prints what it saw and asserts nothing), all from one run:
#   - start-up: `wine` started until the main window is on screen, against
#     win_bare_window.exe (a window of the same size and style, nothing
#     else, from the same toolchain) started the same way; the two taken in
#     turn, median of --runs each, and their ratio; and beside them
#     win_layout_window.exe (the main window's layout through the program's
#     own window services, no program behind it), which tells the window's
#     own cost from the program's start-up work;
#   - memory after 10 s idle: private bytes (committed private memory) of
#     the program and of the bare window;
#   - GDI and USER objects after idle and after the video window was opened
#     and closed once and 20 times (`inspect objects`; "n/a" where missing);
#   - saving a 5,000-row list: Alt+F4 answered 是, until the list file is
#     replaced and until the program is gone;
#   - a large catalog (--catalog-lines, from bench/catalog/make_catalog.py,
#     served by the demo server in place of the one the toolbar's third
#     button loads): the longest freeze of the window while it loads, the
#     memory it adds, and the search that leaves 10 rows, in the words of
#     tests/gui/measure.py.
# Freezes are timed from outside: the longest round trip of WM_NULL sent to
# the main window (`inspect ping`) while the catalog loads.
#   measure_wine.sh <MinGW build folder> <work folder> [--runs N] [--catalog-lines N]
#                   [--map-watch PROGRAM]
# Start-ups are timed by rb_map_watch (bench/gui: the X server's own map
# event) when found, by default in build-test/bench and build/bench, else by
# looking every 20 ms.
# Exit 77 (skipped) when Wine, Xvfb, xdotool or the MinGW build is missing.
set -uo pipefail
mingw=${1:?MinGW build folder}
work=${2:?work folder}
shift 2
runs=7
lines=1000000
map_watch=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --catalog-lines) lines=$2; shift 2 ;;
    --map-watch) map_watch=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
for f in "$mingw/bin/resourcebox.exe" "$mingw/tests/win_bare_window.exe" \
  "$mingw/tests/win_layout_window.exe"; do
  [ -f "$f" ] || { echo "skipped: $f missing (build the MinGW build first)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
if [ -z "$map_watch" ]; then
  for w in "$repo/build-test/bench/rb_map_watch" "$repo/build/bench/rb_map_watch"; do
    [ -x "$w" ] && { map_watch=$w; break; }
  done
fi
# shellcheck source=tests/win32/wine_env.sh
. "$here/wine_env.sh"

app=$work/app
rm -rf "$app" && mkdir -p "$app"
cp "$bin/resourcebox.exe" "$mingw/tests/win_bare_window.exe" "$mingw/tests/win_layout_window.exe" \
  "$app/"
# As shipped: the Release build links them without symbols, and Wine's
# loader pays for a RelWithDebInfo build's 30 MB of debug sections.
strip=$(command -v x86_64-w64-mingw32-strip || true)
[ -n "$strip" ] && "$strip" "$app/resourcebox.exe" "$app/win_bare_window.exe" \
  "$app/win_layout_window.exe"
title="Kovrin宝盒 V1.0"
bare_title="bare Win32 window"
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/resourcebox "$WINEPREFIX/drive_c/windows/情况.ini"
wineserver -p  # one server for the whole run: no run pays for starting it

# Starts a program in the Chinese locale in the background, `started` its
# process (not a shell around it, so that it can be ended by its id).
launch() {
  LOCPATH=$work/locale LC_ALL=zh_CN.UTF-8 wine "$@" >/dev/null 2>&1 &
  started=$!
  disown "$started"  # ended with kill -9 below: no job notices
}
# Starts the program and waits until its window titled $1 is on screen;
# `shown_ms` holds the milliseconds that took (empty: it never showed).
time_start() {
  local name=$1 start
  shift
  shown_ms=""
  if [ -n "$map_watch" ]; then
    # It says "ready" once listening, then the seconds of the map.
    local watch_log=$work/map-watch.txt watcher _ real
    : >"$watch_log"
    "$map_watch" "$name" 60 >"$watch_log" 2>/dev/null &
    watcher=$!
    for _ in $(seq 500); do
      grep -q '^ready' "$watch_log" && break
      kill -0 "$watcher" 2>/dev/null || break
      sleep 0.01
    done
    start=$(date +%s%N)
    launch "$@"
    wait "$watcher"
    read -r _ real < <(sed -n 2p "$watch_log")
    [ -n "$real" ] || return 1
    shown_ms=$(awk -v r="$real" -v s="$start" 'BEGIN {printf "%d", r * 1000 - s / 1e6}')
    return 0
  fi
  start=$(date +%s%N)
  launch "$@"
  for _ in $(seq 3000); do
    if zh xdotool search --onlyvisible --name "^${name}\$" >/dev/null 2>&1; then
      shown_ms=$((($(date +%s%N) - start) / 1000000))
      return 0
    fi
    sleep 0.02
  done
  return 1
}
end_started() {
  kill -9 "$started" 2>/dev/null
  wait_ended "$started" 20
  # The window gone from the display too, before the next start is timed.
  for _ in $(seq 100); do
    inspect top | grep -q "title=\"$1\"" || return 0
    sleep 0.1
  done
}
median() { sort -n | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]}'; }
seconds() { awk -v ms="$1" 'BEGIN {printf "%.2f", ms / 1000}'; }
mb() { awk -v b="$1" 'BEGIN {printf "%.0f", b / 1048576}'; }
private_bytes() { inspect memory "$1" | sed -n 's/^private=//p'; }
objects() {
  local line
  line=$(inspect objects "$1" | grep -o 'gdi=[0-9]* user=[0-9]*')
  echo "${line:-n/a}"
}
window_at() {  # "x y" of the window titled $1
  inspect top | grep -F "title=\"$1\"" | head -1 | sed -n 's/.* rect=\([-0-9]*\),\([-0-9]*\),.*/\1 \2/p'
}
click() { xdotool mousemove "$1" "$2" click 1; }

# ---- start-up -------------------------------------------------------------
# A first start of each, not counted: Wine's own services come up with it.
for exe in win_bare_window.exe win_layout_window.exe resourcebox.exe; do
  name=$bare_title
  [ "$exe" = resourcebox.exe ] && name=$title
  time_start "$name" "$app/$exe"
  end_started "$name"
done
bare_ms=()
layout_ms=()
rb_ms=()
for ((i = 0; i < runs; i++)); do
  time_start "$bare_title" "$app/win_bare_window.exe" && bare_ms+=("$shown_ms")
  end_started "$bare_title"
  # Titled like the program: gone (with its window) before it starts.
  time_start "$title" "$app/win_layout_window.exe" && layout_ms+=("$shown_ms")
  end_started "$title"
  time_start "$title" "$app/resourcebox.exe" && rb_ms+=("$shown_ms")
  end_started "$title"
done
if [ ${#rb_ms[@]} -gt 0 ] && [ ${#bare_ms[@]} -gt 0 ]; then
  rb_med=$(printf '%s\n' "${rb_ms[@]}" | median)
  bare_med=$(printf '%s\n' "${bare_ms[@]}" | median)
  rb_sorted=$(printf '%s\n' "${rb_ms[@]}" | sort -n)
  bare_sorted=$(printf '%s\n' "${bare_ms[@]}" | sort -n)
  echo "start-up to window shown: median $(seconds "$rb_med") s, min $(seconds "$(head -1 <<<"$rb_sorted")") s," \
    "max $(seconds "$(tail -1 <<<"$rb_sorted")") s (${#rb_ms[@]} runs)"
  echo "bare Win32 window of the same size: median $(seconds "$bare_med") s," \
    "min $(seconds "$(head -1 <<<"$bare_sorted")") s, max $(seconds "$(tail -1 <<<"$bare_sorted")") s"
  echo "start-up ratio to a bare Win32 window: $(awk -v a="$rb_med" -v b="$bare_med" 'BEGIN {printf "%.2f", a / b}')"
else
  echo "start-up: a window never showed (resourcebox ${#rb_ms[@]}, bare ${#bare_ms[@]} of $runs runs)"
fi
if [ ${#rb_ms[@]} -gt 0 ] && [ ${#layout_ms[@]} -gt 0 ]; then
  rb_med=$(printf '%s\n' "${rb_ms[@]}" | median)
  layout_med=$(printf '%s\n' "${layout_ms[@]}" | median)
  layout_sorted=$(printf '%s\n' "${layout_ms[@]}" | sort -n)
  echo "the main window's layout alone: median $(seconds "$layout_med") s," \
    "min $(seconds "$(head -1 <<<"$layout_sorted")") s, max $(seconds "$(tail -1 <<<"$layout_sorted")") s"
  echo "start-up ratio to the layout alone: $(awk -v a="$rb_med" -v b="$layout_med" 'BEGIN {printf "%.2f", a / b}')"
fi

# ---- memory and objects while idle ------------------------------------------
time_start "$bare_title" "$app/win_bare_window.exe"
sleep 10
bare_private=$(private_bytes "$bare_title")
end_started "$bare_title"
if ! time_start "$title" "$app/resourcebox.exe"; then
  echo "the main window never showed: no further figures"
  exit 1
fi
rb_pid=$started
sleep 10
idle_private=$(private_bytes "$title")
echo "memory after 10 s idle: private bytes of the program $(mb "${idle_private:-0}") MB" \
  "(a bare Win32 window $(mb "${bare_private:-0}") MB)"
echo "GDI/USER objects after 10 s idle: $(objects "$title")"

# ---- the video window, opened and closed 20 times ----------------------------
# Its toolbar button is the main toolbar's eighth (the buttons share the
# toolbar's 592 px evenly, from x 11); the program asks first whether to
# minimise the main window (no), and the video window (frameless, without
# a title) closes through its own close box (678,3 29x18).
video_line() { inspect top | grep 'class=RbWindow title="" '; }
cycles=0
for ((i = 0; i < 20; i++)); do
  read -r x y <<<"$(window_at "$title")"
  [ -n "${x:-}" ] || break
  click $((x + 11 + 7 * 74 + 37)) $((y + 80))
  wait_for 'title="是否最小化"' 20 || break
  inspect no "是否最小化"
  opened=""
  for _ in $(seq 100); do
    opened=$(video_line) && break
    sleep 0.2
  done
  [ -n "$opened" ] || break
  read -r vx vy <<<"$(sed -n 's/.* rect=\([-0-9]*\),\([-0-9]*\),.*/\1 \2/p' <<<"$opened")"
  click $((vx + 692)) $((vy + 12))
  closed=no
  for _ in $(seq 100); do
    video_line >/dev/null || { closed=yes; break; }
    sleep 0.2
  done
  [ "$closed" = yes ] || break
  cycles=$((cycles + 1))
  # The goal compares the last count with the one after the first cycle
  # (what the first opening makes and keeps for good is not a leak).
  if [ "$cycles" = 1 ]; then first_cycle=$(objects "$title"); fi
done
echo "GDI/USER objects after the video window was opened and closed once: ${first_cycle:-none}"
echo "GDI/USER objects after the video window was opened and closed $cycles times:" \
  "$(objects "$title")"

# ---- saving a 5,000-row list ---------------------------------------------------
# The list written as an earlier run would have left it, the program started
# with it, closed with Alt+F4 and "是" (Return on the question's default
# button): how long until the list file is replaced, and until the program
# is gone.
end_started "$title"
list_rows=5000
saved_list=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming 2>/dev/null | head -1)/resourcebox/情况.ini
mkdir -p "$(dirname "$saved_list")"
awk -v n="$list_rows" 'BEGIN {
  printf "[记录1]\r\n记录=%d\r\n", n
  for (i = 1; i <= n; i++)
    printf "[资源表%d]\r\n内容=资源%05d\r\n大小=100KB\r\n进度=0/0\r\n下载状态=未完成\r\n目录=jar\r\n", i, i
}' | iconv -f UTF-8 -t GBK >"$saved_list"
if time_start "$title" "$app/resourcebox.exe"; then
  for _ in $(seq 300); do
    inspect tree "$title" | grep -q "class=SysListView32 .*rows=$list_rows columns=8" && break
    sleep 0.2
  done
  before_save=$(stat -c '%i %s %Y' "$saved_list")
  inspect close "$title"
  wait_for 'title="保存"' 20
  sleep 0.5
  since=$(date +%s%N)
  xdotool key Return
  written_ms=""
  gone_ms=""
  for _ in $(seq 3000); do
    now=$(date +%s%N)
    if [ -z "$written_ms" ] && [ "$(stat -c '%i %s %Y' "$saved_list" 2>/dev/null)" != "$before_save" ]; then
      written_ms=$(((now - since) / 1000000))
    fi
    if ! kill -0 "$started" 2>/dev/null; then
      gone_ms=$(((now - since) / 1000000))
      break
    fi
    sleep 0.01
  done
  echo "save of a $list_rows-row list: written $(seconds "${written_ms:-0}") s after 是," \
    "program gone after $(seconds "${gone_ms:-0}") s ($(grep -c '^\[' "$saved_list") sections saved)"
  end_started "$title"
else
  echo "save of a $list_rows-row list: the main window never showed"
fi
rm -f "$saved_list"
time_start "$title" "$app/resourcebox.exe" || { echo "the main window never showed again"; exit 1; }

# ---- a large catalog ----------------------------------------------------------
serve=$repo/demo/serve.sh
if ! command -v lighttpd >/dev/null || ! "$serve" start --dir "$work/site" --rate 0 >/dev/null 2>&1; then
  echo "no catalog figures: lighttpd or the demo server is missing (or its ports are taken)"
  exit 0
fi
on_exit '"$serve" stop --dir "$work/site" >/dev/null 2>&1'
served=$work/site/content/kovrinjichushenru/123.txt
python3 "$repo/bench/catalog/make_catalog.py" --lines "$lines" --out "$work/catalog.txt" >/dev/null
mv "$work/catalog.txt" "$served"
catalog_rows() {  # rows of the catalog list (the one of 4 columns)
  inspect tree "$title" | sed -n 's/.*class=SysListView32 .*rows=\([0-9]*\) columns=4.*/\1/p' | head -1
}
# Waits until the catalog list holds rows=$1 (or, with "not", anything
# else) and the program's private bytes stayed within 1 MB over 2 s;
# `settled_private` holds them then.
settle() {
  local i last now
  for ((i = 0; i < 600; i++)); do
    now=$(catalog_rows)
    if { [ "$1" = not ] && [ -n "$now" ] && [ "$now" != "$2" ]; } || [ "$now" = "$1" ]; then break; fi
    sleep 0.2
  done
  last=$(private_bytes "$title")
  for ((i = 0; i < 150; i++)); do
    sleep 2
    now=$(private_bytes "$title")
    if [ -n "$now" ] && [ -n "$last" ] && [ $((now > last ? now - last : last - now)) -lt 1048576 ]; then
      settled_private=$now
      return 0
    fi
    last=$now
  done
  settled_private=$now
}
stop_file=$work/ping-stop
wine_stop_file="Z:${stop_file//\//\\}"
start_ping() {
  rm -f "$stop_file" "$work/ping.txt"
  LOCPATH=$work/locale LC_ALL=zh_CN.UTF-8 wine "$work/inspect.exe" ping "$title" "$wine_stop_file" \
    >"$work/ping.txt" 2>/dev/null &
  pinger=$!
  sleep 1  # its first answers in before the measured step starts
}
stop_ping() {
  touch "$stop_file"
  wait_ended "$pinger" 60
  wait "$pinger" 2>/dev/null
  tr -d '\r' <"$work/ping.txt" | sed -n 's/^longest=\([0-9.]*\).*/\1/p'
}

before=$(private_bytes "$title")
start_ping
read -r x y <<<"$(window_at "$title")"
since=$(date +%s%N)
click $((x + 11 + 2 * 74 + 37)) $((y + 80))  # Tamsk资源
settle "$lines"
took=$(awk -v ns="$(($(date +%s%N) - since))" 'BEGIN {printf "%.1f", ns / 1e9}')
freeze=$(stop_ping)
loaded=$settled_private
awk -v n="$lines" -v size="$(stat -c %s "$served")" -v f="${freeze:-0}" -v t="$took" \
  -v b="$before" -v l="$loaded" 'BEGIN {
    printf "%d-line catalog (%.0f MB): longest freeze while it loads %.2f s (settled after %.1f s); memory added %.0f MB (%.2f KB a row)\n",
      n, size / 1e6, f, t, (l - b) / 1048576, (l - b) / 1024 / n }'
echo "(rows in the catalog list: $(catalog_rows))"

# The search box and its button lie on the tab page beside the lists.
tree=$(inspect tree "$title")
box=$(grep 'class=Edit .*visible=1' <<<"$tree" | head -1 | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p')
button=$(grep 'class=Button .*text="查找"' <<<"$tree" | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p')
centre() { awk -F, '{printf "%d %d", $1 + $3 / 2, $2 + $4 / 2}' <<<"$1"; }
read -r bx by <<<"$(centre "$box")"
click "$bx" "$by"
xdotool type --delay 20 res012345  # 10 lines of make_catalog.py's catalog
sleep 1
start_ping
read -r bx by <<<"$(centre "$button")"
click "$bx" "$by"
# A catalog too short for the key finds nothing, and says so in a box.
for _ in $(seq 600); do
  rows=$(catalog_rows)
  [ -n "$rows" ] && [ "$rows" != "$lines" ] && break
  inspect top | grep -q 'title="查询"' && break
  sleep 0.2
done
if inspect top | grep -q 'title="查询"'; then
  stop_ping >/dev/null
  inspect ok "查询"
  echo "search: nothing found (a catalog of $lines lines has no res012345)"
else
  settle not "$lines"
  busy=$(stop_ping)
  awk -v rows="$(catalog_rows)" -v f="${busy:-0}" -v b="$before" -v s="$settled_private" 'BEGIN {
      printf "search leaving %d rows: window busy %.2f s; memory added after it %.0f MB\n",
        rows, f, (s - b) / 1048576 }'
fi
kill -9 "$rb_pid" 2>/dev/null
exit 0
