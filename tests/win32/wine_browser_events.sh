#!/usr/bin/env bash
# The browser box's event sink (win_browser_events_test.exe) under Wine with
# code page 936: refused addresses, new windows and the link to the
# system's browser control.
# Usage: wine_browser_events.sh <mingw build dir> <work dir>
set -u
mingw=$(cd "${1:?mingw build dir}" && pwd)
work=${2:?work dir}
test_exe=$mingw/tests/win_browser_events_test.exe
[ -f "$test_exe" ] ||
  { echo "skipped: $test_exe missing (build the MinGW build first)"; exit 77; }
# shellcheck source=tests/win32/wine_env.sh
source "$(dirname "$0")/wine_env.sh"

zh wine "$test_exe" >"$work/win_browser_events_test.txt" 2>&1
status=$?
tr -d '\r' <"$work/win_browser_events_test.txt" | grep -E '^\[ *(OK|FAILED|SKIPPED|PASSED) *\]|Failure|Expected|Which is|Value of' 
check "the browser box's event sink passes on Windows" test "$status" = 0
exit "$fail"
