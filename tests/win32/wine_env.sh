# Shared set-up of the Wine checks, sourced by each of them after it set
# `mingw` (the MinGW build folder) and `work` (its own work folder):
#   - a Wine prefix for a Chinese program in the work folder (made once):
#     code page 936 from a zh_CN.UTF-8 locale compiled there, SimSun
#     replaced by a CJK face, no window-manager decoration;
#   - a virtual display (Xvfb, 1280x800) ended with the script;
#   - helpers: zh (run in that locale), check (report a condition),
#     inspect (win_inspect.exe), wait_for / wait_file / wait_ended (wait on
#     a state, never on a fixed delay).
# Exits 77 (skipped) when Wine, Xvfb, xdotool or the MinGW build is missing.
# shellcheck shell=bash
bin=$mingw/bin
for tool in wine wineboot wineserver Xvfb xdotool xwininfo import localedef iconv; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -f "$mingw/tests/win_inspect.exe" ] ||
  { echo "skipped: $mingw/tests/win_inspect.exe missing (build the MinGW build first)"; exit 77; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64

# zh_CN.UTF-8, compiled into the work folder (the system is left as it is):
# Wine takes code page 936 from it and names its X windows in UTF-8, which
# xdotool matches.
if [ ! -d "$work/locale/zh_CN.UTF-8" ]; then
  mkdir -p "$work/locale"
  localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" 2>/dev/null ||
    { echo "skipped: cannot compile the zh_CN.UTF-8 locale"; exit 77; }
fi
zh() { LOCPATH=$work/locale LC_ALL=zh_CN.UTF-8 "$@"; }

fail=0
check() {  # description, condition...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}

if [ ! -f "$WINEPREFIX/.rb-ready" ]; then
  rm -rf "$WINEPREFIX"
  zh wineboot -i >/dev/null 2>&1
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n"SimSun"="WenQuanYi Micro Hei"\n' \
    >"$work/setup.reg"
  zh wine regedit /S "$work/setup.reg" >/dev/null 2>&1
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
  wineserver -w
  touch "$WINEPREFIX/.rb-ready"
fi

# The file goes first: a number left by an earlier run could be read before
# the new server's shell has emptied it.
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL the virtual display did not start"; exit 1; }
export DISPLAY=:$(cat "$work/display")
# Scripts that start more (a tray host) add to this through `on_exit`.
exit_steps=()
on_exit() { exit_steps+=("$*"); }
cleanup() {
  local step
  for step in "${exit_steps[@]}"; do eval "$step"; done
  wineserver -k 2>/dev/null
  kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT

cp "$mingw/tests/win_inspect.exe" "$work/inspect.exe"
inspect() { zh wine "$work/inspect.exe" "$@" 2>/dev/null | tr -d '\r'; }

wait_for() {  # pattern in `inspect top`[, seconds]; 0 when it shows up in time
  local i
  for ((i = 0; i < ${2:-60} * 5; i++)); do
    inspect top | grep -q "$1" && return 0
    sleep 0.2
  done
  return 1
}
wait_file() {  # file, text[, seconds]; 0 when the file holds the text in time
  local i
  for ((i = 0; i < ${3:-30} * 10; i++)); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_ended() {  # pid[, seconds]; 0 when that process ended in time
  local i
  for ((i = 0; i < ${2:-10} * 10; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
