#!/bin/sh
# The loopback case table on the WinINet transport under Wine: builds the
# Windows probe with MinGW-w64, prepares a Wine prefix of its own and runs
# the Linux-side driver, which starts the servers and checks the files.
#   wine_test.sh <source dir> <build dir> <driver program>
# Exits 77 (skipped) when wine or the cross compiler is missing.
set -eu
SRC=$1
BUILD=$2
DRIVER=$3
for tool in wine wineboot wineserver x86_64-w64-mingw32-g++-posix; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

PROBE_BUILD=$BUILD/wine-probe
cmake -S "$SRC" -B "$PROBE_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-w64.cmake" \
  -DRB_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$PROBE_BUILD" --target rb_wininet_probe -j2 >/dev/null

# Never the user's own prefix. Wine turns Windows file names into Unix ones
# with the locale's character set: without a UTF-8 locale that really exists
# (zh_CN.UTF-8 is usually not generated) a Chinese file name cannot be made.
export WINEPREFIX="$BUILD/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINEARCH=win64 LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# One server for all the probe runs; it ends 10 s after the last one.
wineserver -p10

RB_WININET_PROBE="$PROBE_BUILD/bin/rb_wininet_probe.exe" "$DRIVER"
