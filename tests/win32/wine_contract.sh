#!/bin/bash
# The window services contract (host/contract) on the Win32 binding under
# Wine: win_contract_test.exe from the MinGW build, in a virtual display,
# with the shared Chinese set-up of the Wine checks.
#   wine_contract.sh <MinGW build folder> <work folder>
# Exits 77 (skipped) when Wine, Xvfb or the MinGW build is missing.
set -u
mingw=$(cd "$1" 2>/dev/null && pwd) || { echo "skipped: no MinGW build at $1"; exit 77; }
work=$2
[ -f "$mingw/tests/win_contract_test.exe" ] ||
  { echo "skipped: $mingw/tests/win_contract_test.exe missing (build the MinGW build first)"; exit 77; }
# shellcheck source=tests/win32/wine_env.sh
. "$(dirname "$0")/wine_env.sh"

cp "$mingw/tests/win_contract_test.exe" "$work/contract.exe"
zh wine "$work/contract.exe" >"$work/contract.txt" 2>&1
status=$?
tr -d '\r' <"$work/contract.txt" | grep -E '^\[ +(OK|FAILED|PASSED|SKIPPED) +\]|Failure|Expected|Which is|actual'
check "the window services contract holds on Win32" test "$status" = 0
exit "$fail"
