#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) on the C++ files a change touches:
# those that differ from BASE (default: the upstream branch when HEAD is
# ahead of it, else the last commit), and those changed in the work tree.
#   scripts/tidy.sh BUILD_DIR [BASE]
# BUILD_DIR holds compile_commands.json of a Linux build. Windows-only files
# are left to the MinGW build's warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/tidy.sh BUILD_DIR [BASE]}
base=${2:-}
if [ -z "$base" ]; then
  if git rev-parse -q --verify '@{upstream}' >/dev/null 2>&1 &&
     [ "$(git rev-parse HEAD)" != "$(git rev-parse '@{upstream}')" ]; then
    base=$(git merge-base HEAD '@{upstream}')
  elif git rev-parse -q --verify HEAD~1 >/dev/null; then
    base=HEAD~1
  else
    echo "tidy: no earlier commit to compare with; nothing to check"
    exit 0
  fi
fi
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }

mapfile -t files < <(
  { git diff --name-only --diff-filter=d "$base" -- '*.cpp'; git ls-files --others --exclude-standard -- '*.cpp'; } |
    sort -u | grep -v -E '(^|/)(host/win32|host/wininet|tests/win32)/|_win32\.cpp$|crypto_cng\.cpp$|^fuzz/' || true)
# Only files the build compiles (a file of a binding not built is skipped).
checked=()
for f in "${files[@]}"; do
  grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && checked+=("$f")
done
if [ ${#checked[@]} -eq 0 ]; then
  echo "tidy: no changed C++ file since $base"
  exit 0
fi
echo "tidy: ${#checked[@]} file(s) changed since $(git rev-parse --short "$base")"
status=0
for f in "${checked[@]}"; do
  clang-tidy -p "$build" --quiet "$f" 2>/dev/null || status=1
done
exit $status
