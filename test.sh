#!/usr/bin/env bash
# Builds and runs every test: the Windows programs (MinGW-w64 cross build,
# checked under Wine by the normal build's tests), the normal build (with the
# real program and its smoke tests in a virtual display), then the core and
# bindings under AddressSanitizer+UndefinedBehaviorSanitizer and under
# ThreadSanitizer, and a short fuzzing run.
#   ./test.sh            everything
#   ./test.sh quick      the normal build and its tests only
# First installs the Debian packages it needs that are missing
# (scripts/packages.txt; RB_NO_INSTALL=1 skips that). The tests build into
# build-test with the smoke-test hook (RB_TEST_HOOKS) on; build/ (run.sh's)
# stays the shipped form without it.
set -euo pipefail
# The window checks look windows up by their Chinese titles (xdotool's regular
# expressions), which needs a UTF-8 locale; C.UTF-8 is always there on Debian.
export LC_ALL=C.UTF-8
cd "$(dirname "$0")"
JOBS=${JOBS:-$(nproc)}
mode=${1:-all}

step() { printf '\n=== %s ===\n' "$*"; }

configure_build() {  # dir, cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

if [ "${RB_NO_INSTALL:-0}" != 1 ]; then
  step "packages"
  scripts/install-deps.sh test
fi

step "format"
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
else
  # Not a git checkout (an unpacked archive): every source file.
  find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
    xargs clang-format --dry-run -Werror
fi

if [ "$mode" != quick ]; then
step "Windows programs (MinGW-w64)"
# resourcebox.exe, update.exe and up.dll in build-mingw/bin; the Wine checks
# among the tests below run them (skipped when there is no such build).
configure_build build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DRB_CORE_ONLY=OFF
fi

step "build"
configure_build build-test -DRB_TEST_HOOKS=ON -DRB_MINGW_BUILD_DIR="$PWD/build-mingw"
step "clang-tidy (the files this change touches)"
scripts/tidy.sh build-test
step "tests"
(cd build-test && ctest --output-on-failure -j "$JOBS")

[ "$mode" = quick ] && exit 0

step "AddressSanitizer + UndefinedBehaviorSanitizer"
configure_build build-asan -DRB_SANITIZE=address -DRB_WITH_QT=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$JOBS" -LE gui)

step "ThreadSanitizer"
configure_build build-tsan -DRB_SANITIZE=thread -DRB_WITH_QT=OFF
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$JOBS" -LE gui)

if [ -x fuzz/run.sh ]; then
  step "fuzzing (short run)"
  fuzz/run.sh 15
fi
step "Debian package of the shipped form (build/)"
configure_build build -DRB_TEST_HOOKS=OFF
(cd build && cpack -G DEB >/dev/null)
deb=$(ls -t build/resourcebox_*.deb)
deb=${deb%%$'\n'*}  # the newest
# The listing is read whole: grep -q stopping early would break dpkg-deb's pipe.
contents=$(dpkg-deb --contents "$deb")
grep -q '/usr/lib/resourcebox/resourcebox$' <<<"$contents"
grep -q '/usr/lib/resourcebox/resourcebox-browser.so$' <<<"$contents"
# Its dependencies resolve on this system (a dry run of apt-get install ./file.deb).
apt-get install -s "./$deb" >/dev/null
echo "$deb"

step "all tests passed"
