#!/usr/bin/env bash
# Real-window checks of the Windows programs under Wine in a virtual display:
#   - resourcebox.exe shows the main window, titled as the Linux program's,
#     at the layout's size, with its toolbar, category tree and both lists;
#     its icon docks in a tray host; minimised it goes to the tray, a
#     double-click on the icon brings it back, a right-click opens the tray
#     menu; Alt+F4 asks the save question and ends it;
#   - update.exe without up.dll beside it shows only its refusal box and
#     ends when that is closed; with it, runs its check and ends;
#   - a host program that loads up.dll gets the module's window (and its
#     check's box) before LoadLibrary returns, and can call the export from
#     a second thread.
# The windows are read from outside (win_inspect.exe, Win32 messages);
# screenshots land in the work folder for a person to look at.
#   wine_smoke.sh <MinGW build folder> <work folder>
# Exit 77 (skipped) when Wine, Xvfb, xdotool or the MinGW build is missing.
set -uo pipefail
mingw=${1:?MinGW build folder}
work=${2:?work folder}
for f in "$mingw/bin/resourcebox.exe" "$mingw/bin/update.exe" "$mingw/bin/up.dll" \
  "$mingw/tests/win_module_host.exe"; do
  [ -f "$f" ] || { echo "skipped: $f missing (build the MinGW build first)"; exit 77; }
done
# shellcheck source=tests/win32/wine_env.sh
. "$(dirname "$0")/wine_env.sh"

# The programs in a folder of their own, without the update module.
app=$work/app
rm -rf "$app" && mkdir -p "$app"
cp "$bin/resourcebox.exe" "$bin/update.exe" "$app/"
wineserver -p 60  # keep the server up between the short runs below

# ---- resourcebox.exe ---------------------------------------------------------
# A tray host; without a window manager its window must be mapped by hand.
docker=""
docker_pid=""
if command -v wmdocker >/dev/null; then
  wmdocker -iconsize 32 >/dev/null 2>&1 &
  docker_pid=$!
  on_exit 'kill "$docker_pid" 2>/dev/null'
  for _ in $(seq 50); do
    docker=$(xdotool search --name '^Docker$' 2>/dev/null | head -1)
    [ -n "$docker" ] && break
    sleep 0.1
  done
  [ -n "$docker" ] && xdotool windowmap "$docker"
fi
# A list saved by an earlier version in the Windows folder (GBK, CR LF),
# and no list of this version yet: it is taken over at start.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/resourcebox
# No catalogs kept from an earlier run: the order of the hits below and the
# offline note depend on what is kept.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/resourcebox
printf '[记录1]\r\n记录=2\r\n[资源表1]\r\n内容=甲教程\r\n大小=10KB\r\n进度=0/0\r\n下载状态=未完成\r\n[资源表2]\r\n内容=乙工具\r\n大小=20KB\r\n进度=0/0\r\n下载状态=已下载完毕\r\n' |
  iconv -f UTF-8 -t GBK >"$WINEPREFIX/drive_c/windows/情况.ini"
title="Kovrin宝盒 V1.0"
start=$(date +%s%N)
zh wine "$app/resourcebox.exe" >/dev/null 2>&1 &
rb_pid=$!
shown=""
for _ in $(seq 1500); do
  if zh xdotool search --name "^${title}\$" >/dev/null 2>&1; then
    shown=$(date +%s%N)
    break
  fi
  sleep 0.05
done
check "main window \"$title\" appears" test -n "$shown"
[ -n "$shown" ] && echo "start-up: $(((shown - start) / 1000000)) ms (process start to window shown)"
tree_shows() {  # pattern; 0 when `inspect tree` of the main window shows it within 20 s
  for _ in $(seq 100); do
    tree=$(inspect tree "$title")
    grep -q "$1" <<<"$tree" && return 0
    sleep 0.2
  done
  return 1
}
# Ready when the earlier list is in.
tree_shows "class=SysListView32 .*rows=2 columns=8"
echo "$tree" >"$work/resourcebox-controls.txt"
check "window at 860x540" grep -q "^window .* rect=50,50,860,540 " <<<"$tree"
check "toolbar with 8 buttons" grep -q "class=ToolbarWindow32 .*buttons=8" <<<"$tree"
check "category tree with its items" grep -Eq "class=SysTreeView32 .*items=[1-9]" <<<"$tree"
# The catalog list lies under the download list until a category is opened,
# and is made then.
check "the catalog list is not made while the download list covers it" \
  bash -c '! grep -q "class=SysListView32 .*columns=4" <<<"$1"' _ "$tree"
check "download list with 8 columns (4 hidden), the earlier list's 2 rows in it" \
  grep -q "class=SysListView32 .*rows=2 columns=8" <<<"$tree"
check "the earlier list now kept in the user's folder" \
  cmp -s "$WINEPREFIX/drive_c/windows/情况.ini" "$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/resourcebox/情况.ini 2>/dev/null | head -1)"
check "the browser page's controls are not made before it shows" \
  bash -c '! grep -q "class=RbBrowser" <<<"$0"' "$tree"
# Several rows at once: the download list takes Ctrl-click (rows 0 and 1,
# below the header; the view keeps the selection, asked by LVM messages).
check "the download list allows several rows" \
  grep -q "class=SysListView32 .*columns=8 .*multiselect=1" <<<"$tree"
list_at=$(awk -F'rect=' '/class=SysListView32 .*columns=8/ {split($2, r, ","); print r[1] + 60, r[2]; exit}' <<<"$tree")
xdotool mousemove ${list_at% *} $((${list_at#* } + 30)) click 1
xdotool mousemove ${list_at% *} $((${list_at#* } + 48)) keydown ctrl click 1 keyup ctrl
check "Ctrl-click adds a second row to the selection" \
  tree_shows "class=SysListView32 .*columns=8 selected=2 multiselect=1"
import -window root "$work/resourcebox.png"
# Tab goes from control to control, Shift+Tab back, as in any dialog.
focus_is() {  # class; 0 when the focus lands on a control of that class within 10 s
  for _ in $(seq 50); do
    inspect focus "$title" | grep -q "^focus class=$1 " && return 0
    sleep 0.2
  done
  return 1
}
search_box=$(awk -F'rect=' '/class=Edit .*visible=1/ {split($2, r, ","); print r[1] + 5, r[2] + 5; exit}' <<<"$tree")
xdotool mousemove ${search_box% *} ${search_box#* } click 1
if focus_is Edit; then
  xdotool key Tab
  check "Tab moves the focus on from the search box" focus_is '[^E][a-zA-Z0-9]*'
  xdotool key shift+Tab
  check "Shift+Tab brings it back" focus_is Edit
else
  check "a click puts the focus in the search box" false
fi
# The toolbar's second button (平台首页) turns to the browser page, where the
# system's browser control is hosted (blank under Wine: no HTML engine).
xdotool mousemove 166 130 click 1
check "the toolbar turns to the browser page" tree_shows "class=RbBrowser .*visible=1"
community=${RB_TEST_COMMUNITY_BASE_URL:-http://127.0.0.1:18081/}
check "the browser box, made when its page first shows, got the community page" \
  tree_shows "class=RbBrowser .*text=\"${community}ekovrin/\""
check "the browser control is hosted in the browser box" tree_shows "class=Shell Embedding"
# The browser control renders pages in the newest document mode the system
# has (the program's name under the current user's feature settings).
document_mode() {
  wine reg query 'HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION' \
    /v resourcebox.exe 2>/dev/null | grep -q 'REG_DWORD *0x2af9'
}
check "the browser control is asked for the newest document mode" document_mode
import -window root "$work/resourcebox-browser.png"


visible() { inspect top | grep -q "title=\"$title\""; }
until_state() {  # wanted (0 visible, 1 hidden); 0 when reached within 20 s
  for _ in $(seq 100); do
    if visible; then [ "$1" = 0 ] && return 0; else [ "$1" = 1 ] && return 0; fi
    sleep 0.2
  done
  return 1
}
# The icons the tray host holds now. Wine's notification area may come up
# after the program and announce itself (TaskbarCreated), and the program
# then adds its icon again: the one found first may be gone.
tray_icons() { xwininfo -children -id "$docker" 2>/dev/null | awk '/^ +0x/ {print $1}'; }
# Double-clicks the tray icon until the window is back (0) or five rounds
# went unanswered (1); `icon` is then the one that answered. On a loaded
# machine the tray host may have missed the first icon altogether: after a
# round without an answer the check announces the taskbar, as Explorer does
# when it starts, and the program adds its icon again.
tray_restore() {
  local candidate round
  for round in 1 2 3 4 5; do
    [ "$round" -gt 1 ] && inspect taskbar-created && sleep 0.5
    for candidate in $(tray_icons); do
      xdotool mousemove --window "$candidate" 8 8 click --repeat 2 --delay 80 1
      for _ in $(seq 10); do
        if visible; then
          icon=$candidate
          return 0
        fi
        sleep 0.2
      done
    done
  done
  return 1
}
# The caption's minimise box (picture button at 772,1 29x18), wherever the
# window is now (a restore from the tray centres it).
minimise() {
  local at
  at=$(inspect tree "$title" | awk -F'rect=' '/^window/ {split($2, r, ","); print r[1] "," r[2]}')
  xdotool mousemove $((${at%,*} + 786)) $((${at#*,} + 10)) click 1
}
if [ -n "$docker" ]; then
  icon=$(xwininfo -children -id "$docker" 2>/dev/null | awk '/^ +0x/ {print $1; exit}')
  check "tray icon docked in the tray host" test -n "$icon"
  import -window root "$work/resourcebox-tray.png"
  # The caption's minimise box (picture button at 772,1 29x18).
  xdotool mousemove 836 60 click 1
  check "minimised, the window goes to the tray" until_state 1
  if [ -n "$icon" ]; then
    # On a loaded machine the tray host may still be embedding the icon: a
    # click then is lost, as a user's would be, and the user clicks again.
    for _ in $(seq 50); do
      xwininfo -id "$icon" 2>/dev/null | grep -q IsViewable && break
      sleep 0.2
    done
    check "a double-click on the tray icon brings it back" tray_restore
    menu=no
    for _ in 1 2 3 4 5; do
      xdotool mousemove --window "$icon" 8 8 click 3
      for _ in $(seq 20); do
        inspect top | grep -q 'class=#32768' && menu=yes && break
        sleep 0.2
      done
      [ "$menu" = yes ] && break
    done
    check "a right-click opens the tray menu" test "$menu" = yes
    import -window root "$work/resourcebox-traymenu.png"
    xdotool key Escape
    for _ in $(seq 50); do
      inspect top | grep -q 'class=#32768' || break
      sleep 0.2
    done
    # A taskbar made anew (Explorer restarted) gets the icon again, and it
    # still brings the window back.
    minimise
    until_state 1
    inspect taskbar-created
    again=""
    for _ in $(seq 50); do
      again=$(xwininfo -children -id "$docker" 2>/dev/null | awk '/^ +0x/ {print $1; exit}')
      [ -n "$again" ] && [ "$again" != "$icon" ] && break
      sleep 0.2
    done
    check "the tray icon is added again when the taskbar is made anew" test -n "$again"
    icon=${again:-$icon}
    check "the icon added again brings the window back" tray_restore
  fi
  # A second start while the window hides in the tray brings the running
  # copy's window back and ends; the list stays the first copy's.
  minimise
  until_state 1
  zh wine "$app/resourcebox.exe" >/dev/null 2>&1 &
  second=$!
  second_ended=no
  for _ in $(seq 150); do
    kill -0 "$second" 2>/dev/null || { second_ended=yes; break; }
    sleep 0.2
  done
  check "a second start ends at once" test "$second_ended" = yes
  check "and brings the running copy's window back" until_state 0
  check "one main window only" test "$(inspect top | grep -c "title=\"$title\"")" = 1
fi
# A catalog from the demo content server, fetched through WinINet: the
# toolbar's third button (Tamsk资源) loads one into the catalog list. The
# server starts only now, after the start-up's version check.
# Puts the first hit of the results list onto the download list ("添加资源"
# confirms), turns to the download page (the toolbar's first button) and
# starts the new row, the list's $1-th, from its task menu ("开始任务");
# 1 when the hit was not added.
start_first_hit() {
  local rows=$1 hit row
  tree=$(inspect tree "$title")
  hit=$(awk -F'rect=' '/class=SysListView32 .*visible=1 .*columns=6/ {split($2, r, ","); print r[1] + 60, r[2] + 26; exit}' <<<"$tree")
  xdotool mousemove ${hit% *} ${hit#* } click --repeat 2 --delay 80 1
  wait_for 'title="添加资源"' 20 || return 1
  inspect ok "添加资源"
  xdotool mousemove $((${at%,*} + 45)) $((${at#*,} + 80)) click 1
  tree_shows "class=SysListView32 .*visible=1 rows=$rows columns=8"
  row=$(awk -F'rect=' -v n="$rows" '/class=SysListView32 .*columns=8/ {split($2, r, ","); print r[1] + 60, r[2] + 26 + (n - 1) * 15; exit}' <<<"$tree")
  xdotool mousemove ${row% *} ${row#* } click --repeat 2 --delay 80 1
  wait_for 'class=#32768' 10 && xdotool key Down Return
}
serve=$(cd "$(dirname "$0")/../.." && pwd)/demo/serve.sh
# Packages come slowly (32 KB/s), so a download is seen running.
if command -v lighttpd >/dev/null && "$serve" start --dir "$work/site" --rate 32 >/dev/null 2>&1; then
  # The window may have moved (a restore from the tray centres it).
  at=$(inspect tree "$title" | awk -F'rect=' '/^window/ {split($2, r, ","); print r[1] "," r[2]}')
  # A toolbar button's hover text, given by the window when the tip asks.
  xdotool mousemove $((${at%,*} + 188)) $((${at#*,} + 80)) mousemove_relative 2 0
  check "the toolbar button's hover text shows" wait_for 'class=tooltips_class32 title="聚集精品资源"' 10
  xdotool mousemove $((${at%,*} + 190)) $((${at#*,} + 80)) click 1
  rows=""
  for _ in $(seq 100); do
    rows=$(inspect tree "$title" | grep -o "class=SysListView32 .*rows=[1-9][0-9]* columns=4")
    [ -n "$rows" ] && break
    sleep 0.1
  done
  check "a catalog from the content server fills the catalog list (${rows##*rows=})" test -n "$rows"
  xdotool mousemove 640 700  # no tooltip over the list in the picture
  sleep 0.5
  import -window root "$work/resourcebox-catalog.png"
  # A search of every category: tick 全部分类, type into the search box,
  # Enter; the hits (fetched through WinINet) fill the results list, whose
  # six columns tell it from the catalog list's four.
  tree=$(inspect tree "$title")
  box=$(awk -F'rect=' '/class=Button .*text="全部分类"/ {split($2, r, ","); print r[1] + 8, r[2] + 10; exit}' <<<"$tree")
  check "the 全部分类 check box is on the catalog page" test -n "$box"
  if [ -n "$box" ]; then
    xdotool mousemove ${box% *} ${box#* } click 1
    check "a click ticks it" tree_shows 'class=Button .*text="全部分类" checked'
    search=$(awk -F'rect=' '/class=Edit .*visible=1/ {split($2, r, ","); print r[1] + 20, r[2] + 10; exit}' <<<"$tree")
    xdotool mousemove ${search% *} ${search#* } click 1
    # "APK" names one package (APK签名助手, 720 KB, about 22 s at 32 KB/s)
    # in a catalog not kept yet, so it is fetched for the search.
    xdotool type --delay 50 APK
    xdotool key Return
    check "a search of every category lists hits from the server" \
      tree_shows "class=SysListView32 .*visible=1 rows=1 columns=6"
    import -window root "$work/resourcebox-search-all.png"
    if start_first_hit 3; then
      check "a running download shows its rate and time left" \
        tree_shows 'class=Static .*text="[0-9.]* [KM]*B/s'
      import -window root "$work/resourcebox-rate.png"
      # Into the tray while it runs: its end is told in a balloon by the
      # tray icon (a tooltip window, whose text WM_GETTEXT gives).
      [ -n "$docker" ] && minimise && until_state 1
      package() { ls "$app"/*/*.zip 2>/dev/null | head -1; }
      for _ in $(seq 600); do [ -n "$(package)" ] && break; sleep 0.2; done
      check "the package arrives whole and passes the zip check" \
        bash -c '[ -n "$0" ] && ! ls "$1"/*/*.damaged >/dev/null 2>&1' "$(package)" "$app"
      if [ -n "$docker" ]; then
        check "in the tray, the end is told in a balloon" \
          wait_for 'class=tooltips_class32 title="资源已下载完毕：APK签名助手"' 20
        import -window root "$work/resourcebox-balloon.png"
        # Wine's tray never tells a click on a balloon (NIN_BALLOONUSERCLICK);
        # the contract check posts that message. Back from the tray here.
        tray_restore
      fi
    else
      check "a hit goes onto the download list" false
    fi
  fi
  "$serve" stop --dir "$work/site" >/dev/null 2>&1
  # The server gone, the same catalog again: the kept copy, with its note.
  xdotool mousemove $((${at%,*} + 190)) $((${at#*,} + 80)) click 1
  check "without the server the kept catalog shows with its offline note" \
    tree_shows 'class=Static .*visible=1 text="离线内容，更新于 '
  import -window root "$work/resourcebox-offline.png"
  # Two rows at once: the first and the new one, Ctrl-click, "删除任务" from
  # the list menu (its second item), one question for both.
  xdotool mousemove $((${at%,*} + 45)) $((${at#*,} + 80)) click 1
  tree_shows "class=SysListView32 .*visible=1 rows=3 columns=8"
  first=$(awk -F'rect=' '/class=SysListView32 .*columns=8/ {split($2, r, ","); print r[1] + 60, r[2] + 26; exit}' <<<"$(inspect tree "$title")")
  xdotool mousemove ${first% *} ${first#* } click 1
  xdotool mousemove ${first% *} $((${first#* } + 30)) keydown ctrl click 1 keyup ctrl
  tree_shows "class=SysListView32 .*columns=8 selected=2"
  xdotool click 3
  wait_for 'class=#32768' 10 && xdotool key Down Down Return
  check "deleting two rows asks once, naming both" wait_for 'title="删除任务" .*static="是否删除选中的2个任务"' 20
  inspect ok "删除任务"
  check "and both rows go" tree_shows "class=SysListView32 .*visible=1 rows=1 columns=8"
  # A package that is not a zip: the server back (at full speed), the same
  # hit's package now an error page of its size, sent with status 200. Its
  # row ends "下载失败：文件已损坏" and the bytes are kept as <file>.damaged.
  if "$serve" start --dir "$work/site" --rate 0 >/dev/null 2>&1; then
    python3 - "$work/site/content" <<'EOF'
import os, sys
name = "APK签名助手.zip".encode("gbk")
for root, _, files in os.walk(os.fsencode(sys.argv[1])):
    if name in files:
        path = os.path.join(root, name)
        page = b"<html><body>500 Internal Server Error</body></html>"
        size = os.path.getsize(path)
        with open(path, "wb") as f:
            f.write(page + b" " * (size - len(page)))
EOF
    xdotool mousemove $((${at%,*} + 190)) $((${at#*,} + 80)) click 1
    tree_shows "class=SysListView32 .*visible=1 .*columns=4"
    search=$(awk -F'rect=' '/class=Edit .*visible=1/ {split($2, r, ","); print r[1] + 20, r[2] + 10; exit}' <<<"$tree")
    xdotool mousemove ${search% *} ${search#* } click 1 key End BackSpace BackSpace BackSpace
    xdotool type --delay 50 APK
    xdotool key Return
    tree_shows "class=SysListView32 .*visible=1 rows=1 columns=6"
    if start_first_hit 2; then
      check "a package that is not a zip ends 下载失败：文件已损坏" \
        tree_shows 'class=Static .*visible=1 text="下载失败：文件已损坏"'
      check "and its bytes are kept aside as <file>.damaged, no package left" \
        bash -c '{ ls "$0"/*/"APK签名助手(1).zip.damaged" && ! ls "$0"/*/"APK签名助手(1).zip"; } >/dev/null 2>&1' "$app"
      import -window root "$work/resourcebox-damaged.png"
    else
      check "the hit goes onto the download list again" false
    fi
    "$serve" stop --dir "$work/site" >/dev/null 2>&1
  fi
else
  echo "skip a catalog from the content server: lighttpd or the demo server is missing"
fi

# The system's close command (WM_CLOSE: Alt+F4, the taskbar's "关闭窗口")
# goes where the caption's close box goes (the same handler; the minimise
# box above shows the picture buttons work): asked whether to save the
# list, "yes": the list is written and the program ends.
inspect close "$title"
asked=no
for _ in $(seq 100); do
  inspect top | grep -q 'title="保存" .*static="是否保存下载页面的资源信息"' && asked=yes && break
  sleep 0.2
done
check "Alt+F4 asks whether to save the list" test "$asked" = yes
# While the question waits, the tray icon's commands wait too: its menu (and
# the 退出 in it) does not open under the box.
if [ -n "${icon:-}" ]; then
  xdotool mousemove --window "$icon" 8 8 click 3
  menu=no
  for _ in $(seq 10); do
    inspect top | grep -q 'class=#32768' && menu=yes && break
    sleep 0.2
  done
  check "the tray menu does not open under the question" test "$menu" = no
  [ "$menu" = yes ] && xdotool key Escape
fi
inspect ok "保存"
ended=no
for _ in $(seq 100); do
  kill -0 "$rb_pid" 2>/dev/null || { ended=yes; break; }
  sleep 0.1
done
check "closing ends the program" test "$ended" = yes
saved=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/resourcebox/情况.ini 2>/dev/null | head -1)
check "the list saved in the user's folder, in GBK" \
  grep -q "$(printf '内容=乙工具' | iconv -f UTF-8 -t GBK)" "$saved"
[ -n "$docker_pid" ] && kill "$docker_pid" 2>/dev/null
wineserver -k
wineserver -w 2>/dev/null

# ---- update.exe without up.dll -------------------------------------------------
wineserver -p 60
zh wine "$app/update.exe" >/dev/null 2>&1 &
updater=$!
box=""
for _ in $(seq 600); do
  box=$(inspect top | grep 'title="更新"')
  [ -n "$box" ] && break
  sleep 0.1
done
check "refusal box shown" grep -q 'static="up.dll更新补丁已被破环，请到官方论坛手动下载宝盒"' <<<"$box"
check "no updater window" bash -c "! grep -q 'Kovrin宝盒更新检测' <<<\"\$0\"" "$(inspect top)"
import -window root "$work/update-refusal.png"
inspect ok "更新"
ended=no
for _ in $(seq 100); do
  if ! kill -0 "$updater" 2>/dev/null; then
    ended=yes
    break
  fi
  sleep 0.1
done
check "update.exe ends once the box is closed" test "$ended" = yes

# ---- update.exe with up.dll beside it ---------------------------------------------
# Its window runs the check; with no version record to be had it says so and
# the program closes its window and ends.
cp "$bin/up.dll" "$app/"
zh wine "$app/update.exe" >/dev/null 2>&1 &
updater=$!
box=""
for _ in $(seq 300); do
  box=$(inspect top | grep 'title="更新"')
  [ -n "$box" ] && break
  sleep 0.2
done
check "with up.dll the updater's check runs and tells that no version record came" \
  grep -q 'static="无法获取更新信息，请检查网络或到官方论坛手动下载宝盒"' <<<"$box"
import -window root "$work/update-check.png"
inspect ok "更新"
ended=no
for _ in $(seq 100); do
  kill -0 "$updater" 2>/dev/null || { ended=yes; break; }
  sleep 0.1
done
check "then update.exe ends" test "$ended" = yes

# ---- up.dll in a host program ----------------------------------------------------
module_window="Kovrin宝盒更新检测"
no_version='static="无法获取更新信息，请检查网络或到官方论坛手动下载宝盒"'
mod=$work/module
rm -rf "$mod" && mkdir -p "$mod"
cp "$bin/up.dll" "$mingw/tests/win_module_host.exe" "$mod/"
(cd "$mod" && zh wine win_module_host.exe >"$work/module-host.txt" 2>/dev/null) &
host=$!
# Nothing runs under the loader lock: LoadLibrary returns at once, and the
# host's threads start and end freely while the module's own thread shows
# the window, whose creation runs the check (its box comes first).
check "LoadLibrary returns at once" wait_file "$work/module-host.txt" loaded
check "the host starts and ends a thread meanwhile" \
  wait_file "$work/module-host.txt" "a thread started and ended"
check "the check runs after loading and tells that no version record came" \
  wait_for "$no_version"
import -window root "$work/module-load-box.png"
inspect ok "更新"
check "then the module window shows" wait_for "title=\"$module_window\""
import -window root "$work/module-load.png"
check "the export, called meanwhile, waits for that window" \
  bash -c "! grep -q 'export returned' '$work/module-host.txt'"
inspect close "$module_window"
check "the export, called from a second thread, runs the check again" wait_for "$no_version"
inspect ok "更新"
check "and shows the window again" wait_for "title=\"$module_window\""
inspect close "$module_window"
check "the export returns once the window is closed" \
  wait_file "$work/module-host.txt" "export returned"
wait "$host"
check "the host program ends normally" test $? = 0

# With a new version announced and its package served, the module downloads
# while its window shows: the bar moves, and the package arrives whole. The
# demo server signs the record with the demo key, which the build carries,
# so CNG verifies it and the module calls it the update.
if command -v lighttpd >/dev/null &&
  "$serve" start --dir "$work/site" --announce V2.1 >/dev/null 2>&1; then
  rm -rf "$mod" && mkdir -p "$mod"
  cp "$bin/up.dll" "$mingw/tests/win_module_host.exe" "$mod/"
  (cd "$mod" && zh wine win_module_host.exe >"$work/module-host.txt" 2>/dev/null) &
  host=$!
  check "with a version announced the module window shows" wait_for "title=\"$module_window\""
  moved=""
  for _ in $(seq 300); do
    moved=$(inspect tree "$module_window" | grep -o "class=msctls_progress32 .*pos=[1-9][0-9]*")
    [ -n "$moved" ] && break
    sleep 0.1
  done
  check "the progress bar moves while the window shows (${moved##*pos=} KB)" test -n "$moved"
  import -window root "$work/module-download.png"
  check "the package arrives, its signed record verified, and the module says so" \
    wait_for 'static="Kovrin宝盒已经更新完毕"'
  package=$(printf 'Kovrin宝盒.zip' | iconv -f UTF-8 -t GBK)
  check "the package is the served one, byte for byte" \
    cmp -s "$mod/Kovrin宝盒.zip" "$work/site/content/$package"
  wineserver -k 2>/dev/null  # the host waits for its export; ending it is enough here
  wait "$host" 2>/dev/null
  "$serve" stop --dir "$work/site" >/dev/null 2>&1
else
  echo "skip the module's download: lighttpd or the demo server is missing"
fi

# ---- the core's text, INI, path and crypto tests on Windows --------------------------
# GBK both ways, Chinese file names, atomic replacement, under code page 936;
# digests and signature checks on CNG.
# Two cases are left out here: they tell running from ended processes by
# process ids that Wine does not have (no system process 4) or answers
# differently from Windows for an id nobody holds.
if [ -f "$mingw/tests/win_common_test.exe" ]; then
  zh wine "$mingw/tests/win_common_test.exe" \
    --gtest_filter=-IniFileTest.ReaderNeverSeesATornTemporaryFile:IniFileTest.SaveClearsOnlyLeftoversOfEndedSaves \
    >"$work/win_common_test.txt" 2>&1
  status=$?
  check "the core's text, INI, path and crypto tests pass on Windows" test "$status" = 0
  [ "$status" = 0 ] || tr -d '\r' <"$work/win_common_test.txt" | grep FAILED
fi

[ "$fail" = 0 ] && echo "all Wine checks passed; screenshots in $work"
exit "$fail"
