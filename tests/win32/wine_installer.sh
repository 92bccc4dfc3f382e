#!/usr/bin/env bash
# The Windows installer under Wine in a virtual display, for the current
# user and for all users in turn:
#   - a silent install puts the three programs and the uninstaller in the
#     mode's folder, a Start-menu shortcut to resourcebox.exe and an
#     uninstall entry that records the folder and the mode;
#   - the installed program, started through its shortcut, shows its main
#     window and ends through its save question;
#   - a silent uninstall (the entry's own command) removes all of that and
#     leaves the download list, downloaded resources and update packages;
#   - with both installs at once each uninstaller removes its own; a
#     folder given with /D is used;
#   - started normally, the installer speaks Chinese (screenshots of its
#     first pages in the work folder, for a person to look at).
#   wine_installer.sh <MinGW build folder> <work folder>
# Takes the build's setup.exe, building it first when it is missing or
# older than the programs (the windows_setup target). Exit 77 (skipped) when
# makensis, Wine, Xvfb, xdotool or the MinGW build is missing.
set -uo pipefail
mingw=${1:?MinGW build folder}
work=${2:?work folder}
command -v makensis >/dev/null || { echo "skipped: makensis missing (Debian's nsis)"; exit 77; }
for f in "$mingw/bin/resourcebox.exe" "$mingw/bin/update.exe" "$mingw/bin/up.dll"; do
  [ -f "$f" ] || { echo "skipped: $f missing (build the MinGW build first)"; exit 77; }
done
grep -q '^RB_MAKENSIS:FILEPATH=/' "$mingw/CMakeCache.txt" 2>/dev/null || {
  echo "skipped: $mingw has no windows_setup target (configure it again with makensis installed)"
  exit 77
}
mkdir -p "$work"
# Up to date after the MinGW build's default target; then this does nothing.
cmake --build "$mingw" --target windows_setup >"$work/build.txt" 2>&1 ||
  { cat "$work/build.txt"; echo "FAIL building the installer"; exit 1; }
setup=$(ls -t "$mingw"/resourcebox-*-windows-x64-setup.exe 2>/dev/null | head -1)
[ -n "$setup" ] || { echo "FAIL no setup.exe in $mingw"; exit 1; }
version=${setup##*/resourcebox-}
version=${version%%-*}
# shellcheck source=tests/win32/wine_env.sh
. "$(dirname "$0")/wine_env.sh"
echo "installer: $setup"

user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming 2>/dev/null | head -1)
user_dir=${user_dir%/AppData/Roaming}
product="Kovrin宝盒"
title="Kovrin宝盒 V1.0"
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\resourcebox'
list_dir=$user_dir/AppData/Roaming/resourcebox
resources="Kovrin宝盒资源"
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }

# A value of the uninstall entry, as `reg` prints it (code page 936).
reg_value() {  # root (HKCU or HKLM), value name
  zh wine reg query "$1\\$key" /v "$2" 2>/dev/null | tr -d '\r' | iconv -f GBK -t UTF-8 |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
entry_gone() { ! zh wine reg query "$1\\$key" >/dev/null 2>&1; }
# Every Wine process of this prefix has ended (the server then goes too).
all_ended() { timeout 60 wineserver -w; }
main_window_gone() { ! inspect top | grep -q "title=\"$title\""; }
wait_until() {  # seconds, command...; 0 when the command holds in time
  local i limit=$1
  shift
  for ((i = 0; i < limit * 5; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# One round: install silently in a mode, check, run, uninstall, check.
round() {  # mode (CurrentUser or AllUsers), root, program folder, Start-menu folder
  local mode=$1 root=$2 dir=$3 menu=$4
  local link="$menu/$product.lnk"
  echo "---- installed for ${mode} ----"
  zh wine "$setup" /S "/$mode" >/dev/null 2>&1
  check "the silent install ends without error" test $? = 0
  local f
  for f in resourcebox.exe update.exe up.dll; do
    check "$f installed, the build's own" cmp -s "$bin/$f" "$dir/$f"
  done
  check "the uninstaller installed" test -f "$dir/uninstall.exe"
  check "a Start-menu shortcut \"$product\"" test -s "$link"
  check "an uninstall entry named \"$product\"" test "$(reg_value "$root" DisplayName)" = "$product"
  check "the entry gives the version $version" test "$(reg_value "$root" DisplayVersion)" = "$version"
  local location
  location=$(reg_value "$root" InstallLocation)
  # The link keeps the target's path in UTF-16 too: ASCII once the zero
  # bytes are gone.
  check "the shortcut leads to the installed program" \
    grep -qaF "$location\\resourcebox.exe" <(tr -d '\0' <"$link")
  check "the entry records the folder ($location)" \
    test "$(zh wine winepath -u "$location" 2>/dev/null)" -ef "$dir"
  local quiet
  quiet=$(reg_value "$root" QuietUninstallString)
  check "the entry's silent uninstall names the mode ($quiet)" grep -q "uninstall.exe\" /$mode /S$" <<<"$quiet"

  # The shortcut starts the installed program, which takes the user's list
  # (GBK, CR LF); asked whether to save it at the end, "yes".
  rm -rf "$list_dir"
  mkdir -p "$list_dir"
  printf '[记录1]\r\n记录=2\r\n[资源表1]\r\n内容=甲教程\r\n大小=10KB\r\n进度=0/0\r\n下载状态=未完成\r\n[资源表2]\r\n内容=乙工具\r\n大小=20KB\r\n进度=0/0\r\n下载状态=已下载完毕\r\n' |
    iconv -f UTF-8 -t GBK >"$list_dir/情况.ini"
  zh wine start /unix "$link" >/dev/null 2>&1
  check "the program, started through the shortcut, shows \"$title\"" wait_for "title=\"$title\"" 90
  check "with the user's list in it" \
    grep -q "class=SysListView32 .*rows=2 columns=8" <(inspect tree "$title")
  import -window root "$work/installed-$mode.png"
  # While it runs its files cannot be replaced or removed: neither the
  # installer nor the uninstaller starts. The uninstaller runs in place for
  # its exit code (_?=, which takes no quotes: the folder without blanks).
  zh wine "$setup" /S "/$mode" >/dev/null 2>&1
  check "a silent install while the program runs gives up (exit code 2)" test $? = 2
  if [[ $location != *" "* ]]; then
    zh wine "$dir/uninstall.exe" /S "/$mode" "_?=$location" >/dev/null 2>&1
    check "so does a silent uninstall (exit code 2)" test $? = 2
  fi
  check "the files and the entry stay" \
    test -f "$dir/up.dll" -a -f "$link" -a "$(reg_value "$root" DisplayName)" = "$product"
  # Emptied meanwhile: what is there at the end, the program wrote.
  : >"$list_dir/情况.ini"
  inspect close "$title"
  check "closing asks whether to save the list" \
    wait_for 'title="保存" .*static="是否保存下载页面的资源信息"' 30
  inspect ok "保存"
  check "and the program ends" wait_until 30 main_window_gone
  check "the list saved in the user's folder" \
    wait_file "$list_dir/情况.ini" "$(gbk 内容=乙工具)"
  check "no Windows program left running" all_ended

  # The user's things: the list, a resource downloaded beside the program (a
  # folder it can write) and one in Downloads (where it goes otherwise), an
  # update package; and the updater's lock file, which is the program's.
  mkdir -p "$dir/$resources" "$user_dir/Downloads/$resources"
  head -c 100000 /dev/urandom >"$dir/$resources/$(gbk 甲教程).zip"
  head -c 100000 /dev/urandom >"$user_dir/Downloads/$resources/$(gbk 乙工具).zip"
  head -c 100000 /dev/urandom >"$dir/$(gbk Kovrin宝盒V2.0).zip"
  : >"$dir/.resourcebox-update.lock"
  local kept
  kept=$(cd / && md5sum "$list_dir/情况.ini" "$dir/$resources"/* \
    "$user_dir/Downloads/$resources"/* "$dir"/*.zip)

  # What Windows runs for a silent removal; the uninstaller works on from a
  # copy of itself, so the state is waited on.
  local args=${quiet##*\" }
  # shellcheck disable=SC2086  # the entry's arguments, one word each
  zh wine "$dir/uninstall.exe" $args >/dev/null 2>&1
  check "the uninstall entry removed" wait_until 60 entry_gone "$root"
  check "and the uninstaller ends" all_ended
  for f in resourcebox.exe update.exe up.dll uninstall.exe .resourcebox-update.lock; do
    check "$f removed" test ! -e "$dir/$f"
  done
  check "the shortcut removed" test ! -e "$link"
  check "the list, the downloaded resources and the update package kept, unchanged" \
    bash -c 'test "$(cd / && md5sum "${@:2}" 2>/dev/null)" = "$1"' _ "$kept" \
    "$list_dir/情况.ini" "$dir/$resources"/* "$user_dir/Downloads/$resources"/* "$dir"/*.zip
  # Without them, nothing of the install is left: not even its folder.
  rm -rf "${dir:?}/$resources" "$dir"/*.zip
  zh wine "$setup" /S "/$mode" >/dev/null 2>&1
  # shellcheck disable=SC2086
  zh wine "$dir/uninstall.exe" $args >/dev/null 2>&1
  wait_until 60 entry_gone "$root"
  all_ended
  check "uninstalled again with nothing of the user's there, the folder goes too" test ! -e "$dir"
  [ -e "$dir" ] && ls -la "$dir"
  check "the list still kept" test -s "$list_dir/情况.ini"
}

user_install=$user_dir/AppData/Local/Programs/resourcebox
user_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
all_install="$WINEPREFIX/drive_c/Program Files/resourcebox"
all_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
round CurrentUser HKCU "$user_install" "$user_menu"
round AllUsers HKLM "$all_install" "$all_menu"

# ---- both at once --------------------------------------------------------------
# Each uninstaller removes its own install, though the registry, asked
# first for the user's, would offer that one.
echo "---- installed for the user and for all users at once ----"
zh wine "$setup" /S /CurrentUser >/dev/null 2>&1
zh wine "$setup" /S /AllUsers >/dev/null 2>&1
check "both installed" test -f "$user_install/resourcebox.exe" -a -f "$all_install/resourcebox.exe"
zh wine "$all_install/uninstall.exe" /S >/dev/null 2>&1
check "the all-users uninstaller, given no mode, removes the all-users entry" \
  wait_until 60 entry_gone HKLM
all_ended
check "its files and its shortcut" test ! -e "$all_install" -a ! -e "$all_menu/$product.lnk"
check "and leaves the user's install, shortcut and entry" \
  test -f "$user_install/resourcebox.exe" -a -f "$user_menu/$product.lnk" \
  -a "$(reg_value HKCU DisplayName)" = "$product"
zh wine "$user_install/uninstall.exe" /S >/dev/null 2>&1
check "whose own uninstaller then removes it" wait_until 60 entry_gone HKCU
all_ended
check "its files and its shortcut" test ! -e "$user_install" -a ! -e "$user_menu/$product.lnk"

# ---- a folder of one's own ----------------------------------------------------------
echo "---- installed into a folder given with /D ----"
own="$WINEPREFIX/drive_c/rb-own"
zh wine "$setup" /S '/D=C:\rb-own' >/dev/null 2>&1
check "the programs in that folder" test -f "$own/resourcebox.exe" -a -f "$own/uninstall.exe"
check "which the entry records" test "$(reg_value HKCU InstallLocation)" = 'C:\rb-own'
zh wine "$own/uninstall.exe" /S >/dev/null 2>&1
wait_until 60 entry_gone HKCU
all_ended
check "and its uninstaller removes that folder" test ! -e "$own"

# ---- started normally --------------------------------------------------------
echo "---- the installer's pages ----"
setup_title="Kovrin宝盒 $version 安装"
zh wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
check "the installer's window \"$setup_title\" shows" wait_for "title=\"$setup_title\"" 60
check "its first page welcomes in Chinese" \
  wait_for "static=\"欢迎使用 Kovrin宝盒 $version 安装程序\"" 10
import -window root "$work/setup-welcome.png"
# Its "下一步" (IDOK): the administrator chooses for whom to install, the
# current user first.
inspect ok "$setup_title"
check "then the choice for whom" wait_for 'static="选择只为自己安装 Kovrin宝盒' 10
tree=$(inspect tree "$setup_title")
check "the current user preselected" grep -q 'text="只为我自己安装(&M)" checked' <<<"$tree"
check "all users offered" grep -Eq 'text="为本机所有用户安装\(&A\)"$' <<<"$tree"
import -window root "$work/setup-mode.png"
inspect close "$setup_title"
check "closing the installer ends it" wait_ended "$setup_pid" 30
check "and it installed nothing" entry_gone HKCU

[ "$fail" = 0 ] && echo "all installer checks passed; screenshots in $work"
exit "$fail"
